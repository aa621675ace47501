// SPDX-License-Identifier: GPL-3.0-or-later
// The process channels against stand-in programs written by the test: a
// sendmail that records what it got, hooks that are slow or fail.
#include "Channels.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

class Channels : public ::testing::Test {
protected:
    // An executable shell script in the test's folder.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before chmod makes the script executable and before any channel can run it.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }
    // Returns the whole file; a file the script never wrote reads as an empty string, which the
    // forking test's ASSERT relies on.
    std::string Read(const std::string& name) {
        std::ifstream in(dir.filePath(QString::fromStdString(name)).toStdString());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Folder() const { return dir.path().toStdString(); }

    // Sends and waits for the answer (10 s at most: a stuck channel fails).
    static TDelivery Deliver(INotifyChannel& channel, const TNotification& n) {
        // got stays empty until the channel answers, and calls counts the answers, so a channel
        // that answers twice fails the test.
        std::optional<TDelivery> got;
        int calls = 0;
        channel.Send(n, [&](const TDelivery& d) {
            got = d;
            ++calls;
        });
        // The answer must come later from the event loop, never synchronously from inside Send.
        EXPECT_FALSE(got) << "answered from inside Send";
        // Events are pumped in slices of up to 50 ms until the answer arrives or 10 s pass; a
        // stuck channel then yields the no-answer delivery below instead of hanging the test.
        QDeadlineTimer deadline(10000);
        while (!got && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Late second answers would show here.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(calls, 1);
        // Without an answer the caller gets a failed delivery whose detail is "no answer", so its
        // own checks fail with a readable reason.
        return got.value_or(TDelivery{false, "no answer"});
    }

    // Each test gets a fresh temporary folder; the scripts and what they record live there and go
    // with the fixture, so tests never see each other's files.
    QTemporaryDir dir;
};

// Builds a raised email notification whose site holds a non-ASCII letter and whose device holds a
// CR LF followed by a Bcc line, so the mail test can check the subject's encoding and that no
// extra header appears.
TNotification Message(TNotifyChannel channel, const std::string& address) {
    TNotification n;
    n.id = "42.0.north transmitters.email";
    n.rule = "north transmitters";
    n.contact = "Anna";
    n.channel = channel;
    n.address = address;
    n.kind = TNotifyKind::Raised;
    n.createdMs = 1'800'000'000'000;
    TNotifyEvent& e = n.event;
    e.sequence = 42;
    e.timeMs = 1'800'000'000'000;
    e.alarm = "Hill Töp/parameter/SN1234/3";
    e.site = "Hill Töp";
    e.source = "parameter";
    e.priority = "high";
    e.fromState = "normal";
    e.toState = "unacknowledged";
    e.cause = "condition";
    e.device = "TX 1 \r\nBcc: evil@example.org";
    e.parameter = "Forward power";
    e.value = "812 W";
    e.limit = "900 W";
    e.text = "Forward power 812 W below its minimum 900 W";
    return n;
}

TEST_F(Channels, MailGoesToSendmailWithSubjectBodyAndId) {
    const std::string sendmail = Script("sendmail", "printf '%s\\n' \"$@\" > " + Folder() +
                                                        "/args\ncat > " + Folder() + "/mail\n");
    const auto channel = MakeMailChannel(sendmail, 5s);
    const TDelivery d = Deliver(*channel, Message(TNotifyChannel::Email, "anna@example.org"));
    EXPECT_TRUE(d.ok) << d.detail;
    // Exactly -t and -i: the recipient must come from the To header, never from the command line.
    EXPECT_EQ(Read("args"), "-t\n-i\n");
    const std::string mail = Read("mail");
    // The header runs up to and including the first newline of the first blank line; for "To:
    // a\n\nBody" find gives 5, so header is "To: a\n" and body "\nBody".
    const auto header = mail.substr(0, mail.find("\n\n") + 1);
    const auto body = mail.substr(header.size());
    EXPECT_NE(header.find("To: anna@example.org\n"), std::string::npos) << mail;
    // The site's name is UTF-8: an encoded word; the device's line break
    // from the line never starts a header of its own.
    EXPECT_NE(header.find("Subject: =?UTF-8?B?"), std::string::npos) << mail;
    EXPECT_EQ(header.find("\nBcc:"), std::string::npos) << mail;
    // The space in the notification id appears as =20 inside the Message-ID.
    EXPECT_NE(header.find("Message-ID: <42.0.north=20transmitters.email@tvsupervisord>\n"),
              std::string::npos)
        << mail;
    for (const char* text :
         {"Site: Hill Töp\n", "Parameter: Forward power\n", "State: unacknowledged (was normal)\n",
          "Value: 812 W\n", "Limit: 900 W\n", "Alarm id: Hill Töp/parameter/SN1234/3\n",
          "tvsupervisor-cli ack 'Hill Töp/parameter/SN1234/3'"})
        EXPECT_NE(body.find(text), std::string::npos) << text << "\n" << mail;
    // The summary joins site and device, here "Hill Töp: TX 1".
    EXPECT_NE(NotifySummary(Message(TNotifyChannel::Email, "").event, TNotifyKind::Raised)
                  .find("Hill Töp: TX 1"),
              std::string::npos);
}

TEST_F(Channels, AFailingSendmailOrNoneIsAFailureWithItsReason) {
    const auto failing = MakeMailChannel(
        Script("sendmail", "cat >/dev/null\necho 'relay refused' >&2\nexit 75\n"), 5s);
    const TDelivery d = Deliver(*failing, Message(TNotifyChannel::Email, "anna@example.org"));
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.detail.find("ended with status 75: relay refused"), std::string::npos) << d.detail;

    // A path where nothing exists must fail as not runnable rather than time out.
    const auto missing = MakeMailChannel(Folder() + "/no-such-sendmail", 5s);
    const TDelivery m = Deliver(*missing, Message(TNotifyChannel::Email, "anna@example.org"));
    EXPECT_FALSE(m.ok);
    EXPECT_NE(m.detail.find("cannot be run"), std::string::npos) << m.detail;
}

TEST_F(Channels, TheHookGetsJsonAndEnvironment) {
    // The hook records its TVS_ variables, sorted, and the JSON it receives on standard input.
    const std::string hook = Script("hook", "env | grep ^TVS_ | sort > " + Folder() +
                                                "/env\ncat > " + Folder() + "/stdin\n");
    const auto channel = MakeCommandChannel(hook, 5s);
    const TDelivery d = Deliver(*channel, Message(TNotifyChannel::Command, ""));
    EXPECT_TRUE(d.ok) << d.detail;
    const std::string env = Read("env");
    for (const char* text :
         {"TVS_ALARM=Hill Töp/parameter/SN1234/3\n", "TVS_KIND=raised\n", "TVS_CONTACT=Anna\n",
          "TVS_STATE=unacknowledged\n", "TVS_NOTIFICATION_ID=42.0.north transmitters.email\n"})
        EXPECT_NE(env.find(text), std::string::npos) << text << "\n" << env;
    const std::string json = Read("stdin");
    EXPECT_NE(json.find("\"alarm\":\"Hill Töp/parameter/SN1234/3\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"value\":\"812 W\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"notification\":\"42.0.north transmitters.email\""), std::string::npos);
}

TEST_F(Channels, ASlowHookIsKilledAtItsTimeOutAndAFailingOneSaysWhy) {
    // exec makes sleep the hook's own process, so the kill must reach it directly; the 300 ms
    // time-out is far below the 30 s sleep.
    const std::string slow = Script("slow", "cat >/dev/null\nexec sleep 30\n");
    const auto channel = MakeCommandChannel(slow, 300ms);
    QElapsedTimer clock;
    clock.start();
    const TDelivery d = Deliver(*channel, Message(TNotifyChannel::Command, ""));
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.detail.find("no answer within 300 ms: killed"), std::string::npos) << d.detail;
    // Far less than the 30 s sleep shows the program was killed rather than waited for.
    EXPECT_LT(clock.elapsed(), 5000) << "waited for the program instead of killing it";

    // What the hook started goes with it.
    const std::string forks =
        Script("forks", "cat >/dev/null\nsleep 30 &\necho $! > " + Folder() + "/child\nwait\n");
    // The forks script puts sleep in the background, writes its pid to child and waits; killing
    // only the shell would leave that sleep running.
    const auto forking = MakeCommandChannel(forks, 300ms);
    EXPECT_FALSE(Deliver(*forking, Message(TNotifyChannel::Command, "")).ok);
    const std::string child = Read("child");
    ASSERT_FALSE(child.empty());
    const auto alive = [&child] {
        // The pid is the first line of child; the third field of /proc/PID/stat is the process's
        // state letter.
        std::ifstream stat("/proc/" + child.substr(0, child.find('\n')) + "/stat");
        std::string pid, name, state;
        // A zombie waits for its reaper only; it runs no more.
        return stat >> pid >> name >> state && state != "Z";
    };
    // The child may take a moment to die after the kill, so its state is polled for up to 5 s.
    QDeadlineTimer gone(5000);
    while (alive() && !gone.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(alive()) << "the hook's child outlived the time-out";

    // A hook that exits non-zero before its time-out reports its exit status and its stderr.
    const auto failing =
        MakeCommandChannel(Script("failing", "echo 'gateway down' >&2\nexit 3\n"), 5s);
    const TDelivery f = Deliver(*failing, Message(TNotifyChannel::Command, ""));
    EXPECT_FALSE(f.ok);
    EXPECT_NE(f.detail.find("ended with status 3: gateway down"), std::string::npos) << f.detail;
}

} // namespace

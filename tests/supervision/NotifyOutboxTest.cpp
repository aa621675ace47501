// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox on a real database: a kill between handing a message to its
// channel and marking it, and a channel that keeps failing.
#include "NotifyOutbox.h"

#include "Alarms.h"

#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A fixed start time in milliseconds; every clock value in these tests is an offset from it, so
// kT0 + 30000 is thirty seconds later and kT0 + 16 * 60000 is sixteen minutes later.
constexpr std::int64_t kT0 = 1'800'000'000'000;

// Keeps each message and its answer for the test to give.
class TFakeChannel : public INotifyChannel {
public:
    // Send keeps each message together with its completion callback and calls neither, so a
    // delivery stays pending until the test itself calls calls[i].second with {true, ""} for
    // success or {false, text} for a failure.
    void Send(const TNotification& n, TDone done) override { calls.push_back({n, done}); }
    std::vector<std::pair<TNotification, TDone>> calls;
};

// Three attempts per message, two contacts who both have a mail address, and one rule that
// escalates to Anna first and then to Ben, so the email channel is the only one any message takes.
TNotifySettings Settings() {
    TNotifySettings s;
    s.attempts = 3;
    s.contacts = {{"Anna", 1, "", "anna@example.org"}, {"Ben", 2, "", "ben@example.org"}};
    TNotifyRule r;
    r.name = "all";
    r.escalate = {"Anna", "Ben"};
    s.rules = {r};
    return s;
}

// One alarm moving from normal to unacknowledged at kT0; the sequence marks the transition, so
// planning Raise(7) twice is the same transition both times, which the kill test depends on.
TNotifyEvent Raise(std::uint64_t sequence) {
    TNotifyEvent e;
    e.sequence = sequence;
    e.timeMs = kT0;
    e.alarm = "Hill/unreachable";
    e.site = "Hill";
    e.source = "unreachable";
    e.priority = "high";
    e.fromState = "normal";
    e.toState = "unacknowledged";
    e.cause = "condition";
    return e;
}

class Outbox : public ::testing::Test {
protected:
    std::string Path() const { return dir.filePath("service.db").toStdString(); }
    // The outbox owns the fake channel and the caller gets only a raw pointer to it, so that
    // pointer is valid only while the returned outbox lives; the clock lambda reads the fixture's
    // now, so a test moves time by assigning now.
    std::unique_ptr<TNotifyOutbox> Make(TServiceStore& store, TFakeChannel*& channel) {
        auto fake = std::make_unique<TFakeChannel>();
        channel = fake.get();
        TNotifyOutbox::TChannels channels;
        channels[TNotifyChannel::Email] = std::move(fake);
        return std::make_unique<TNotifyOutbox>(store, Settings(), std::move(channels),
                                               [this] { return now; });
    }
    // The database lives in this folder and goes with it, so every test starts with no database
    // file.
    QTemporaryDir dir;
    std::int64_t now = kT0;
};

TEST_F(Outbox, AKillDuringDeliveryLosesNothingAndQueuesNothingTwice) {
    {
        TServiceStore store;
        ASSERT_TRUE(store.Open(Path()));
        TFakeChannel* channel = nullptr;
        auto outbox = Make(store, channel);
        // Restore loads the saved outbox state and must come before any Plan; here the database is
        // new, so it loads nothing.
        ASSERT_TRUE(outbox->Restore(false));
        TServiceStore::TTransaction t(store);
        ASSERT_TRUE(outbox->Plan({Raise(7)}));
        // The store is closed at the end of this scope, before the fork, so the child and the
        // parent each open their own connection to the committed file.
        ASSERT_TRUE(t.Commit());
    }
    const std::string delivered = dir.filePath("delivered").toStdString();
    // The child opens the store, hands the queued message to the channel and is then killed with
    // SIGKILL, which runs no destructors and flushes nothing, so the outbox never learns the
    // delivery succeeded.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The channel delivers, and the service dies before it can mark it.
        TServiceStore store;
        // Exit codes 2 and 3 tell the parent which step failed, since a normal exit fails the
        // WIFSIGNALED check below and the code is printed.
        if (!store.Open(Path())) _exit(2);
        TFakeChannel* channel = nullptr;
        auto outbox = Make(store, channel);
        outbox->Pump(kT0);
        if (channel->calls.size() != 1) _exit(3);
        // The id goes to a file because the child's memory is lost when it is killed; the flush
        // makes sure it is on disk before the signal.
        std::ofstream(delivered) << channel->calls[0].first.id << "\n" << std::flush;
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Only a death by signal means the child got as far as the kill; any exit means it stopped
    // earlier.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
    std::string first;
    std::getline(std::ifstream(delivered), first);
    ASSERT_FALSE(first.empty());

    TServiceStore store;
    ASSERT_TRUE(store.Open(Path()));
    TFakeChannel* channel = nullptr;
    auto outbox = Make(store, channel);
    // The restored outbox finds the message that was handed to the channel but never marked, and
    // treats that attempt as interrupted.
    ASSERT_TRUE(outbox->Restore(false));
    {
        // The same transition planned again is not a second message.
        TServiceStore::TTransaction t(store);
        ASSERT_TRUE(outbox->Plan({Raise(7)}));
        ASSERT_TRUE(t.Commit());
    }
    // There is still one notification although sequence 7 has now been planned in two runs.
    ASSERT_EQ(store.Notifications()->size(), 1u);

    // Sent again under the same id, so the receiver can tell; then marked.
    outbox->Pump(kT0 + 1000);
    // The interrupted message is sent once more under the id the dead child wrote, so a receiver
    // that got the first copy can recognise the second.
    ASSERT_EQ(channel->calls.size(), 1u);
    EXPECT_EQ(channel->calls[0].first.id, first);
    // Reporting success marks the message as sent; the pump that follows must not hand it to the
    // channel again.
    channel->calls[0].second({true, ""});
    outbox->Pump(kT0 + 2000);
    EXPECT_EQ(channel->calls.size(), 1u) << "a delivered message goes once";
    EXPECT_EQ(store.Notifications("sent")->size(), 1u);
    std::vector<std::string> results;
    for (const TNotifyAttempt& a : store.Attempts(first))
        results.push_back(a.result);
    // The attempt history keeps the killed send as "interrupted" ahead of the successful one.
    EXPECT_EQ(results, (std::vector<std::string>{"interrupted", "sent"}));
}

TEST_F(Outbox, AChannelThatKeepsFailingRaisesTheServiceAlarmAndEscalates) {
    TServiceStore store;
    ASSERT_TRUE(store.Open(Path()));
    TFakeChannel* channel = nullptr;
    auto outbox = Make(store, channel);
    ASSERT_TRUE(outbox->Restore(false));
    TAlarmEngine engine;
    // The outbox reports a failing channel through this hook, and the test passes it on to the
    // alarm engine stamped with the current now.
    outbox->onFailing = [&](bool failing, const std::string& what) {
        engine.ObserveNotifyFailing(failing, what, TWallTime(std::chrono::milliseconds(now)));
    };
    {
        TServiceStore::TTransaction t(store);
        ASSERT_TRUE(outbox->Plan({Raise(7)}));
        ASSERT_TRUE(t.Commit());
    }
    // Three attempts, 30 s and then 60 s apart.
    const std::int64_t tries[] = {kT0, kT0 + 30000, kT0 + 90000};
    for (std::size_t i = 0; i < 3; ++i) {
        // One millisecond before an attempt is due, a pump must not call the channel.
        now = tries[i] - 1;
        outbox->Pump(now);
        EXPECT_EQ(channel->calls.size(), i) << "retried before its pause ended";
        now = tries[i];
        outbox->Pump(now);
        ASSERT_EQ(channel->calls.size(), i + 1);
        EXPECT_EQ(channel->calls[i].first.contact, "Anna");
        // No alarm is raised while attempts remain; the alarm comes only after the third failure.
        EXPECT_TRUE(engine.TakeTransitions().empty()) << "raised before the last attempt";
        // The failure text is what the alarm text must repeat after the contact is named.
        channel->calls[i].second({false, "sendmail ended with status 75"});
    }
    const auto raised = engine.TakeTransitions();
    ASSERT_EQ(raised.size(), 1u);
    // The service's own alarm for failing notifications has the id "/notify" and is raised to
    // unacknowledged.
    EXPECT_EQ(raised[0].id, "/notify");
    EXPECT_EQ(raised[0].to, TAlarmState::Unacknowledged);
    EXPECT_NE(raised[0].text.find("email to Anna: sendmail ended with status 75"),
              std::string::npos)
        << raised[0].text;
    EXPECT_EQ(store.Attempts().size(), 3u);
    // Three attempts are recorded, and after the last one the message is marked failed.
    EXPECT_EQ(store.Notifications("failed")->size(), 1u);

    // Ben is next at once, not after the escalation time.
    {
        TServiceStore::TTransaction t(store);
        // After Anna's message has failed, PlanDue queues the message for the next contact, Ben,
        // at the same now instead of waiting out the escalation pause.
        ASSERT_TRUE(outbox->PlanDue(now));
        ASSERT_TRUE(t.Commit());
    }
    outbox->Pump(now);
    ASSERT_EQ(channel->calls.size(), 4u);
    EXPECT_EQ(channel->calls[3].first.contact, "Ben");
    // Ben's successful delivery is the first success on the email channel, which returns /notify
    // to normal while it stays unacknowledged.
    channel->calls[3].second({true, ""});
    const auto cleared = engine.TakeTransitions();
    ASSERT_EQ(cleared.size(), 1u) << "a delivery on the channel clears it";
    EXPECT_EQ(cleared[0].to, TAlarmState::ReturnedUnacknowledged);
}

// A plan whose transaction was not written leaves the planner where the
// store is: nobody is escalated to for a message that was never queued.
TEST_F(Outbox, APlanThatWasNotWrittenIsTakenBack) {
    TServiceStore store;
    ASSERT_TRUE(store.Open(Path()));
    TFakeChannel* channel = nullptr;
    auto outbox = Make(store, channel);
    ASSERT_TRUE(outbox->Restore(false));
    {
        TServiceStore::TTransaction t(store);
        // The transaction is destroyed without Commit, so the plan is rolled back just as a failed
        // write would be.
        ASSERT_TRUE(outbox->Plan({Raise(7)}));
        // Not committed: rolled back, as a write that failed.
    }
    // Reload brings the planner back in line with the store, so the escalation planned in memory
    // is dropped.
    ASSERT_TRUE(outbox->Reload());
    EXPECT_TRUE(outbox->Planner().Escalations().empty());
    // Sixteen minutes on, an escalation left behind in the planner would be due and would produce
    // a message.
    now = kT0 + 16 * 60000;
    {
        TServiceStore::TTransaction t(store);
        ASSERT_TRUE(outbox->PlanDue(now));
        ASSERT_TRUE(t.Commit());
    }
    outbox->Pump(now);
    EXPECT_TRUE(channel->calls.empty()) << "escalated past a message never queued";
    EXPECT_TRUE(store.Notifications()->empty());
}

// Escalations that cannot be read are no empty list to start from.
TEST_F(Outbox, UnreadableEscalationsAreNoFreshStart) {
    {
        // Opening the store once creates its tables in the file; the scope closes it again before
        // the raw SQLite handle changes the file.
        TServiceStore store;
        ASSERT_TRUE(store.Open(Path()));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
    // Dropping the escalations table leaves a database whose escalations cannot be read.
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE escalations;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    TServiceStore store;
    ASSERT_TRUE(store.Open(Path()));
    TFakeChannel* channel = nullptr;
    auto outbox = Make(store, channel);
    // Restore must fail rather than treat the unreadable table as an empty list, and the store's
    // error must name the table SQLite could not find.
    EXPECT_FALSE(outbox->Restore(false));
    EXPECT_NE(store.Error().find("no such table: escalations"), std::string::npos) << store.Error();
}

} // namespace

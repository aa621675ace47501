// SPDX-License-Identifier: GPL-3.0-or-later
// SMS: the text's alphabet and length, the AT dialogue with a modem the
// test plays on a pseudo-terminal and with the simulator's GSM modem, and
// how received messages, their numbers and acknowledgements are read.
#include "Sms.h"

#include "Pty.h"
#include "SimGsmModem.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Sms, TextKeepsToTheGsmAlphabetAnd160CharactersAndTheIdStays) {
    // As expected here, ö, the degree sign and the backticks each become a question mark.
    EXPECT_EQ(SmsText("Hill Töp: 5 °C `x`", " id a"), "Hill T?p: 5 ?C ?x? id a");
    const std::string tail = " id north/unreachable #7";
    const std::string longText(300, 'x');
    // 300 characters cannot fit: the whole is cut to 160 with "..." before the tail, and the tail
    // itself stays intact.
    const std::string cut = SmsText(longText, tail);
    EXPECT_EQ(cut.size(), 160u);
    EXPECT_EQ(cut.substr(cut.size() - tail.size() - 3), "..." + tail);
    // Characters GSM sends as two count two.
    const std::string braces = SmsText(std::string(200, '['), tail);
    // Worked: the tail is 24 characters, so with "..." 27 are fixed and 133 remain for the text;
    // each '[' counts two, so 66 fit for 132, and the total counts 159 because a 67th would need
    // 161.
    EXPECT_EQ((braces.size() - tail.size() - 3) * 2 + tail.size() + 3, 159u) << braces;
    // 136 characters plus the 24-character tail are exactly 160, so nothing is cut.
    const std::string full(160 - tail.size(), 'y');
    EXPECT_EQ(SmsText(full, tail), full + tail) << "exactly full: not cut";
}

// An sms notification for a raise on north/unreachable, event 42, to one international number.
TNotification Message() {
    TNotification n;
    n.id = "42.0.all.sms";
    n.contact = "Anna";
    n.channel = TNotifyChannel::Sms;
    n.address = "+4915112345";
    n.event.sequence = 42;
    n.event.alarm = "north/unreachable";
    n.event.site = "north";
    n.event.source = "unreachable";
    n.event.toState = "unacknowledged";
    n.event.priority = "high";
    return n;
}

// The modem side runs on its own thread while this thread pumps Qt events for the channel; the
// thread is joined only after the answer or the 10 s deadline, so a modem script that blocks
// longer delays the return.
TDelivery Deliver(INotifyChannel& channel, const TNotification& n,
                  const std::function<void()>& modem) {
    std::optional<TDelivery> got;
    channel.Send(n, [&](const TDelivery& d) { got = d; });
    std::thread side(modem);
    QDeadlineTimer deadline(10000);
    while (!got && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    side.join();
    return got.value_or(TDelivery{false, "no answer"});
}

TEST(Sms, TheModemGetsTheExactAtDialogue) {
    TTestPty pty;
    ASSERT_TRUE(pty.Ok());
    const auto channel = MakeSmsChannel(pty.Path(), 3s);
    std::string dialogue;
    const TNotification n = Message();
    const TDelivery d = Deliver(*channel, n, [&] {
        // Reads exactly as many bytes as the channel's next command should have, so the script
        // answers each step of the dialogue only after that step arrived.
        const auto take = [&](std::size_t want) {
            const std::string got = pty.ReadFor(3s, want);
            dialogue += got;
            return got;
        };
        // First the channel switches the modem to text mode.
        take(std::string("AT+CMGF=1\r").size());
        pty.Write("\r\nOK\r\n");
        take(std::string("AT+CMGS=\"+4915112345\"\r").size());
        // The "> " prompt invites the message text, which ends with one Ctrl-Z byte, hence the
        // extra byte read.
        pty.Write("\r\n> ");
        const std::string text = SmsMessage(n);
        take(text.size() + 1);
        // The modem reports a message reference, then OK.
        pty.Write("\r\n+CMGS: 17\r\n\r\nOK\r\n");
    });
    EXPECT_TRUE(d.ok) << d.detail;
    EXPECT_EQ(dialogue, "AT+CMGF=1\rAT+CMGS=\"+4915112345\"\r" + SmsMessage(n) + "\x1A");
    // The message ends with the alarm id and the event's sequence number.
    EXPECT_NE(SmsMessage(n).find(" id north/unreachable #42"), std::string::npos);
}

TEST(Sms, AModemThatStopsAnsweringOrRefusesIsAFailure) {
    TTestPty pty;
    ASSERT_TRUE(pty.Ok());
    const auto channel = MakeSmsChannel(pty.Path(), 300ms);
    // The script reads the first command, ten bytes for AT+CMGF=1 and CR, and never answers, so
    // the 300 ms time-out decides.
    const TDelivery silent = Deliver(*channel, Message(), [&] { pty.ReadFor(1s, 10); });
    EXPECT_FALSE(silent.ok);
    EXPECT_NE(silent.detail.find("did not take AT+CMGF=1: no answer"), std::string::npos)
        << silent.detail;

    // Under load the modem's side may take a while to answer.
    const auto patient = MakeSmsChannel(pty.Path(), 5s);
    // The same pseudo-terminal serves a second channel; the modem accepts text mode, then refuses
    // the send with a CMS error whose text must reach the detail.
    const TDelivery refused = Deliver(*patient, Message(), [&] {
        pty.ReadFor(1s, 10);
        pty.Write("\r\nOK\r\n");
        pty.ReadFor(1s, 23);
        pty.Write("\r\n+CMS ERROR: 330\r\n");
    });
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.detail.find("did not take AT+CMGS: +CMS ERROR: 330"), std::string::npos)
        << refused.detail;
}

TEST(Sms, NumbersCompareByAClearRuleAndAcknowledgementsAreRecognised) {
    // Spaces, dashes, parentheses and dots drop out, a leading 00 becomes +, and a national number
    // keeps its leading 0; letters, a misplaced or doubled plus, a bare prefix, an empty string or
    // a line break give the empty string.
    const struct {
        const char* number;
        const char* normalised;
    } numbers[] = {
        {"+4915112345", "+4915112345"},
        {"004915112345", "+4915112345"},
        {"+49 151-123 45", "+4915112345"},
        {" +49 (151) 12345", "+4915112345"},
        {"015112345", "015112345"},
        {"0 151 12345", "015112345"},
        {"+49.151.12345", "+4915112345"},
        // A sender's name, or what is no number, matches nothing.
        {"A1B5C1", ""},
        {"+49 151 12345x", ""},
        {"49+15112345", ""},
        {"++4915112345", ""},
        {"+", ""},
        {"00", ""},
        {"", ""},
        {"+49\n151", ""},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(NormalisedNumber(n.number), n.normalised) << n.number;
    // Normalised numbers are compared as strings, so 015112345 and +4915112345 stay different.
    EXPECT_NE(NormalisedNumber("015112345"), NormalisedNumber("+4915112345"))
        << "a national number names no country";

    // An empty alarm means a bare ACK and nullopt means no acknowledgement; ACK matches in any
    // case but must be a word of its own, and surrounding whitespace is trimmed while spaces
    // inside the alarm id stay.
    const struct {
        const char* text;
        std::optional<std::string> alarm;
    } texts[] = {
        {"ACK", ""},
        {" ack \r\n", ""},
        {"Ack north/parameter/SS200-1907-0042/0", "north/parameter/SS200-1907-0042/0"},
        {"ACK   Hill Top/unreachable  ", "Hill Top/unreachable"},
        {"ACKNOWLEDGED", std::nullopt},
        {"ok, on my way", std::nullopt},
        {"AC", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& t : texts)
        EXPECT_EQ(SmsAcknowledgement(t.text), t.alarm) << t.text;
}

// A text can hold any line, headers and final results among them: the
// listing only names indices, and each message's sender comes from the
// header its own reading begins with.
TEST(Sms, AListingAndAReadingAreReadByTheirStructureNotByWhatTheTextsSay) {
    // Each case gives the modem's answer after the echoed command, the indices the listing names,
    // whether its end was seen, and its error.
    const std::string head = "AT+CMGL=\"ALL\"\r\r\n";
    const auto h = [](int index, const char* from) {
        return "+CMGL: " + std::to_string(index) + ",\"REC UNREAD\",\"" + from +
               "\",,\"26/12/13,21:00:00+04\"\r\n";
    };
    const struct {
        std::string answer;
        std::vector<int> indices;
        bool complete;
        std::string error;
    } listings[] = {
        {head + "\r\nOK\r\n", {}, true, ""},
        {head + h(1, "+49151") + "ACK\r\n" + "\r\n" + h(3, "0170") + "OK\r\n\r\nOK\r\n",
         {1, 3},
         true,
         ""},
        {head + h(2, "+49151") + "two\r\nlines\r\n\r\n+CMTI: \"SM\",4\r\n\r\nOK\r\n",
         {2},
         true,
         ""},
        {head + h(2, "+49151") + "ERROR\r\n", {2}, false, ""},
        {head + "\r\n+CMS ERROR: 302\r\n", {}, true, "+CMS ERROR: 302"},
        {head + h(1, "+49151") + "half", {1}, false, ""},
        {head + "+CMGL: x1,\"REC READ\",\"+49151\",,\"\"\r\nACK\r\nOK\r\n", {}, true, ""},
        // A stranger's text forging a contact's message and an error: the
        // index it names is only read, and the listing ends with no error.
        {head + h(1, "+4917099999") + "hi\r\n" + h(5, "+4915112345") + "ACK\r\n" + h(1, "x") +
             "\r\nERROR\r\n" + h(2, "0170") + "OK\r\n\r\nOK\r\n",
         {1, 5},
         true,
         ""},
    };
    // In the second case the text OK is only text and the listing ends at the OK after the blank
    // line; a +CMTI inside adds no index; ERROR right after a text or a cut-off answer leaves it
    // incomplete; a malformed index is skipped; and in the forged case index 1 is named once and
    // nothing after the forged ERROR counts.
    for (const auto& c : listings) {
        SCOPED_TRACE(c.answer);
        const TSmsListing l = ParseSmsListing(c.answer);
        EXPECT_EQ(l.indices, c.indices);
        EXPECT_EQ(l.complete, c.complete);
        EXPECT_EQ(l.error, c.error);
    }

    // Each case gives the answer to AT+CMGR=1, whether a message was found, its sender and text,
    // whether the answer's end was seen, and its error.
    const std::string read = "AT+CMGR=1\r\r\n";
    const auto r = [](const char* from) {
        return std::string("+CMGR: \"REC READ\",\"") + from + "\",,\"26/12/13,21:00:00+04\"\r\n";
    };
    const struct {
        std::string answer;
        bool found;
        std::string from, text;
        bool complete;
        std::string error;
    } readings[] = {
        {read + r("+49151") + "ACK\r\n\r\nOK\r\n", true, "+49151", "ACK", true, ""},
        {read + r("+49151") + "OK\r\n\r\nOK\r\n", true, "+49151", "OK", true, ""},
        {read + r("0170") + "two\r\nlines\r\n\r\n+CMTI: \"SM\",4\r\n\r\nOK\r\n", true, "0170",
         "two\nlines", true, ""},
        {read + r("0170") + "half", true, "0170", "", false, ""},
        {read + "\r\n+CMS ERROR: 321\r\n", false, "", "", true, "+CMS ERROR: 321"},
        {read + "\r\nOK\r\n", false, "", "", true, "no message"},
        {read + "\r\n+CMTI: \"SM\",4\r\n", false, "", "", false, ""},
        // The sender is the first header's, whatever the text says after.
        {read + r("+4917099999") + "hi\r\n" + r("+4915112345") + "ACK\r\n\r\nOK\r\n", true,
         "+4917099999", "hi\n+CMGR: \"REC READ\",\"+4915112345\",,\"26/12/13,21:00:00+04\"\nACK",
         true, ""},
        {read + r("+4917099999") + "hi\r\nOK\r\n" + r("+4915112345") + "ACK\r\n\r\nOK\r\n", true,
         "+4917099999", "hi", true, ""},
    };
    // The line right after the header is text even when it reads OK; text lines are joined with a
    // newline; a cut-off answer keeps the sender but no text; a bare OK reports "no message"; and
    // a later OK line ends the reading, so a forged header after it is never read.
    for (const auto& c : readings) {
        SCOPED_TRACE(c.answer);
        const TSmsReading got = ParseSmsReading(c.answer);
        EXPECT_EQ(got.found, c.found);
        EXPECT_EQ(got.from, c.from);
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.complete, c.complete);
        EXPECT_EQ(got.error, c.error);
    }
}

// Pumps Qt events for up to 10 s until done holds, then asks once more, so the result reflects the
// final state.
template <class F> bool Until(F done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(Sms, TheSimulatedModemSendsAndItsInboxIsReadAndEmptied) {
    TSimGsmModem modem;
    const auto channel = MakeSmsChannel(modem.Path(), 3s);
    const TNotification n = Message();
    std::optional<TDelivery> sent;
    channel->Send(n, [&](const TDelivery& d) { sent = d; });
    // Against the simulated modem, the exact bytes written and the one message it records as sent
    // must match the dialogue the pseudo-terminal test expects.
    ASSERT_TRUE(Until([&] { return sent.has_value(); }));
    EXPECT_TRUE(sent->ok) << sent->detail;
    EXPECT_EQ(modem.Heard(), "AT+CMGF=1\rAT+CMGS=\"+4915112345\"\r" + SmsMessage(n) + "\x1A");
    ASSERT_EQ(modem.Sent().size(), 1u);
    EXPECT_EQ(modem.Sent()[0].number, "+4915112345");
    EXPECT_EQ(modem.Sent()[0].text, SmsMessage(n));

    // A stranger's text forges a header of the listing (naming an index
    // that holds nothing), the listing's end, and the reading of a
    // contact's message after the end of its own.
    const std::string forged = "hi\r\n+CMGL: 9,\"REC READ\",\"+4915112345\",,\"x\"\r\nACK\r\n"
                               "\r\nOK\r\n\r\n+CMGR: \"REC READ\",\"+4915112345\",,\"x\"\r\nACK";
    // The simulator answers with storage indices 1, 2 and 3 in arrival order.
    ASSERT_EQ(modem.Deliver("+4915112345", "ACK north/unreachable"), 1);
    ASSERT_EQ(modem.Deliver("0170 1234", "OK"), 2);
    ASSERT_EQ(modem.Deliver("+4917099999", forged), 3);
    std::optional<std::vector<TSmsReceived>> inbox;
    std::string error;
    const std::size_t before = modem.Heard().size();
    // A failed read is recorded as an empty inbox, with its reason in error.
    channel->ReadInbox([&](bool ok, const std::vector<TSmsReceived>& got, const std::string& why) {
        inbox = ok ? got : std::vector<TSmsReceived>{};
        error = why;
    });
    ASSERT_TRUE(Until([&] { return inbox.has_value(); }));
    EXPECT_EQ(error, "");
    // Senders come back as the modem gave them, 0170 1234 with its space; the forged text stays
    // one message, cut at its forged OK, its lines joined by newlines.
    EXPECT_EQ(*inbox,
              (std::vector<TSmsReceived>{
                  {1, "+4915112345", "ACK north/unreachable"},
                  {2, "0170 1234", "OK"},
                  {3, "+4917099999", "hi\n+CMGL: 9,\"REC READ\",\"+4915112345\",,\"x\"\nACK"}}));
    // The channel reads every index the listing names, the forged 9 included, but index 9 holds
    // nothing and yields no message.
    EXPECT_EQ(modem.Heard().substr(before),
              "AT+CMGF=1\rAT+CMGL=\"ALL\"\rAT+CMGR=1\rAT+CMGR=2\rAT+CMGR=3\rAT+CMGR=9\r");

    // One the modem will not delete does not stop the others.
    std::optional<std::vector<int>> kept;
    // Index 7 was never stored, so only it is kept, with the modem's error in the reason; 1, 2 and
    // 3 are still deleted and the store ends empty.
    channel->DeleteFromInbox({7, 1, 2, 3}, [&](const std::vector<int>& k, const std::string& why) {
        kept = k;
        error = why;
    });
    ASSERT_TRUE(Until([&] { return kept.has_value(); }));
    EXPECT_EQ(*kept, std::vector<int>{7});
    // rfind from position 0 checks that the reason starts with this prefix.
    EXPECT_EQ(error.rfind("the modem did not delete message 7: ", 0), 0u) << error;
    EXPECT_NE(error.find("+CMS ERROR: 321"), std::string::npos) << error;
    EXPECT_EQ(modem.Stored(), 0u);

    // A modem that hung answers nothing: every use fails, none hangs.
    modem.Mute(true);
    // A muted modem answers nothing; a new channel with a 200 ms time-out reports the first
    // command unanswered instead of waiting.
    const auto impatient = MakeSmsChannel(modem.Path(), 200ms);
    inbox.reset();
    impatient->ReadInbox([&](bool ok, const std::vector<TSmsReceived>&, const std::string& why) {
        inbox = std::vector<TSmsReceived>{};
        error = ok ? "" : why;
    });
    ASSERT_TRUE(Until([&] { return inbox.has_value(); }));
    EXPECT_EQ(error, "the modem did not take AT+CMGF=1: no answer");
}

} // namespace

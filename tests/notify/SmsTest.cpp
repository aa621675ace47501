// SPDX-License-Identifier: GPL-3.0-or-later
// SMS: the text's alphabet and length, and the AT dialogue with a modem
// the test plays on a pseudo-terminal.
#include "Sms.h"

#include "Pty.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Sms, TextKeepsToTheGsmAlphabetAnd160CharactersAndTheIdStays) {
    EXPECT_EQ(SmsText("Hill Töp: 5 °C `x`", " id a"), "Hill T?p: 5 ?C ?x? id a");
    const std::string tail = " id north/unreachable #7";
    const std::string longText(300, 'x');
    const std::string cut = SmsText(longText, tail);
    EXPECT_EQ(cut.size(), 160u);
    EXPECT_EQ(cut.substr(cut.size() - tail.size() - 3), "..." + tail);
    // Characters GSM sends as two count two.
    const std::string braces = SmsText(std::string(200, '['), tail);
    EXPECT_EQ((braces.size() - tail.size() - 3) * 2 + tail.size() + 3, 159u) << braces;
    const std::string full(160 - tail.size(), 'y');
    EXPECT_EQ(SmsText(full, tail), full + tail) << "exactly full: not cut";
}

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
        const auto take = [&](std::size_t want) {
            const std::string got = pty.ReadFor(3s, want);
            dialogue += got;
            return got;
        };
        take(std::string("AT+CMGF=1\r").size());
        pty.Write("\r\nOK\r\n");
        take(std::string("AT+CMGS=\"+4915112345\"\r").size());
        pty.Write("\r\n> ");
        const std::string text = SmsMessage(n);
        take(text.size() + 1);
        pty.Write("\r\n+CMGS: 17\r\n\r\nOK\r\n");
    });
    EXPECT_TRUE(d.ok) << d.detail;
    EXPECT_EQ(dialogue, "AT+CMGF=1\rAT+CMGS=\"+4915112345\"\r" + SmsMessage(n) + "\x1A");
    EXPECT_NE(SmsMessage(n).find(" id north/unreachable #42"), std::string::npos);
}

TEST(Sms, AModemThatStopsAnsweringOrRefusesIsAFailure) {
    TTestPty pty;
    ASSERT_TRUE(pty.Ok());
    const auto channel = MakeSmsChannel(pty.Path(), 300ms);
    const TDelivery silent = Deliver(*channel, Message(), [&] { pty.ReadFor(1s, 10); });
    EXPECT_FALSE(silent.ok);
    EXPECT_NE(silent.detail.find("did not take AT+CMGF=1: no answer"), std::string::npos)
        << silent.detail;

    // Under load the modem's side may take a while to answer.
    const auto patient = MakeSmsChannel(pty.Path(), 5s);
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

} // namespace

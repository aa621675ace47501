// SPDX-License-Identifier: GPL-3.0-or-later
#include "Planner.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Milliseconds per minute; kT0 is the instant every scenario starts from, in milliseconds.
constexpr std::int64_t kMinute = 60000;
constexpr std::int64_t kT0 = 1'800'000'000'000;

// Three contacts in escalation order under one rule; only Ben has a phone number, so only his
// messages include sms, and each next contact is due ten minutes after the previous one was told.
TNotifySettings Settings() {
    TNotifySettings s;
    s.smsPort = "/dev/ttyUSB0";
    s.contacts = {{"Anna", 1, "", "anna@example.org"},
                  {"Ben", 2, "+4915100", "ben@example.org"},
                  {"Carl", 3, "", "carl@example.org"}};
    TNotifyRule tx;
    tx.name = "tx";
    tx.escalate = {"Anna", "Ben", "Carl"};
    tx.escalateAfter = std::chrono::minutes(10);
    s.rules = {tx};
    return s;
}

// The alarm id is the site followed by /unreachable, so events on one site name the same alarm;
// cause and site default to a plain raise on Hill.
TNotifyEvent Event(std::uint64_t sequence, std::int64_t timeMs, const std::string& to,
                   const std::string& cause = "condition", const std::string& site = "Hill") {
    TNotifyEvent e;
    e.sequence = sequence;
    e.timeMs = timeMs;
    e.alarm = site + "/unreachable";
    e.site = site;
    e.source = "unreachable";
    e.priority = "high";
    e.toState = to;
    e.cause = cause;
    return e;
}

// "CONTACT/CHANNEL/KIND" of each message, for comparing.
std::vector<std::string> Told(const std::vector<TNotification>& messages) {
    std::vector<std::string> out;
    for (const TNotification& n : messages)
        out.push_back(n.contact + "/" + std::string(NotifyChannelName(n.channel)) + "/" +
                      std::string(NotifyKindName(n.kind)));
    return out;
}

using TList = std::vector<std::string>;

TEST(NotifyPlanner, EscalatesAlongTheListUntilAcknowledged) {
    TNotifyPlanner p(Settings());
    std::set<std::string> ids;
    // Records every id handed out; any repeat within the whole run fails, since each message must
    // be told apart.
    const auto note = [&ids](const std::vector<TNotification>& ms) {
        for (const auto& m : ms)
            EXPECT_TRUE(ids.insert(m.id).second) << "id given twice: " << m.id;
        return Told(ms);
    };
    EXPECT_EQ(note(p.OnTransition(Event(7, kT0, "unacknowledged"))), TList{"Anna/email/raised"});
    // One millisecond before the ten minutes nothing is due; at exactly ten minutes Ben is.
    EXPECT_EQ(note(p.Tick(kT0 + 10 * kMinute - 1)), TList{});
    EXPECT_EQ(note(p.Tick(kT0 + 10 * kMinute)),
              (TList{"Ben/sms/escalated", "Ben/email/escalated"}));
    EXPECT_EQ(note(p.Tick(kT0 + 15 * kMinute)), TList{});
    // Carl comes ten minutes after Ben, not after the raise: each step's wait counts from the
    // previous step.
    EXPECT_EQ(note(p.Tick(kT0 + 20 * kMinute)), TList{"Carl/email/escalated"});
    EXPECT_EQ(note(p.Tick(kT0 + 90 * kMinute)), TList{}) << "the list ends with Carl";

    // A second raise starts again from the first contact; the
    // acknowledgement ends it before Ben is due.
    EXPECT_EQ(note(p.OnTransition(Event(9, kT0 + 100 * kMinute, "unacknowledged"))),
              TList{"Anna/email/raised"});
    // The acknowledgement at 105 minutes comes before Ben would be due at 110, so nobody after
    // Anna hears of the second raise.
    EXPECT_EQ(note(p.OnTransition(Event(10, kT0 + 105 * kMinute, "acknowledged", "acknowledge"))),
              TList{});
    EXPECT_EQ(note(p.Tick(kT0 + 200 * kMinute)), TList{});
    EXPECT_TRUE(p.Escalations().empty());
}

TEST(NotifyPlanner, RepeatsUntilTheRaiseEnds) {
    // Each way out of an unacknowledged raise ends the repeats.
    const struct {
        const char* to;
        const char* cause;
    } ends[] = {{"acknowledged", "acknowledge"},
                {"returned-unacknowledged", "condition"},
                {"shelved", "shelve"},
                {"out-of-service", "out-of-service"}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.to);
        TNotifySettings s = Settings();
        // A single contact, so after the raise the only news is the five-minute repeat.
        s.rules[0].escalate = {"Anna"};
        s.rules[0].repeat = std::chrono::minutes(5);
        TNotifyPlanner p(s);
        EXPECT_EQ(Told(p.OnTransition(Event(1, kT0, "unacknowledged"))),
                  TList{"Anna/email/raised"});
        EXPECT_EQ(Told(p.Tick(kT0 + 5 * kMinute)), TList{"Anna/email/repeat"});
        // Repeats count from the previous one: after 5 the next is due at 10, so 9 gives nothing.
        EXPECT_EQ(Told(p.Tick(kT0 + 9 * kMinute)), TList{});
        EXPECT_EQ(Told(p.Tick(kT0 + 10 * kMinute)), TList{"Anna/email/repeat"});
        // The transition's own messages are not checked here, only that no repeat follows it.
        p.OnTransition(Event(2, kT0 + 11 * kMinute, end.to, end.cause));
        EXPECT_EQ(Told(p.Tick(kT0 + 60 * kMinute)), TList{});
    }
}

TEST(NotifyPlanner, RulesChooseSitesSourcesPriorityAndReturns) {
    TNotifySettings s = Settings();
    // The rule matches only site Hill, source unreachable and high priority, and also reports
    // returns.
    s.rules[0].sites = {"Hill"};
    s.rules[0].sources = {"unreachable"};
    s.rules[0].priority = TRulePriority::High;
    s.rules[0].onReturned = true;
    TNotifyPlanner p(s);
    TNotifyEvent other = Event(1, kT0, "unacknowledged", "condition", "Valley");
    EXPECT_EQ(Told(p.OnTransition(other)), TList{}) << "another site";
    TNotifyEvent warning = Event(2, kT0, "unacknowledged");
    warning.priority = "warning";
    EXPECT_EQ(Told(p.OnTransition(warning)), TList{}) << "a warning";
    TNotifyEvent fault = Event(3, kT0, "unacknowledged");
    fault.source = "fault";
    fault.alarm = "Hill/fault/7";
    EXPECT_EQ(Told(p.OnTransition(fault)), TList{}) << "another source";
    // An event with an empty site does not match even though its source does.
    TNotifyEvent service = Event(4, kT0, "unacknowledged", "condition", "");
    service.source = "unreachable";
    EXPECT_EQ(Told(p.OnTransition(service)), TList{}) << "the service's alarm is no site's";

    p.OnTransition(Event(5, kT0, "unacknowledged"));
    // By ten minutes Anna and Ben have been told; Carl would be due at twenty.
    p.Tick(kT0 + 10 * kMinute);
    // The return reaches exactly those already told, on each channel they were told on, and ends
    // the escalation, so the later tick is empty.
    EXPECT_EQ(Told(p.OnTransition(Event(6, kT0 + 12 * kMinute, "returned-unacknowledged"))),
              (TList{"Anna/email/returned", "Ben/sms/returned", "Ben/email/returned"}))
        << "those told of the raise";
    EXPECT_EQ(Told(p.Tick(kT0 + 60 * kMinute)), TList{});

    // Acknowledged first, the return to normal is still news.
    p.OnTransition(Event(7, kT0 + 70 * kMinute, "unacknowledged"));
    p.OnTransition(Event(8, kT0 + 71 * kMinute, "acknowledged", "acknowledge"));
    // The acknowledgement at 71 minutes kept Ben from being told, so only Anna hears of the
    // return.
    EXPECT_EQ(Told(p.OnTransition(Event(9, kT0 + 72 * kMinute, "normal"))),
              TList{"Anna/email/returned"});
}

TEST(NotifyPlanner, AnUndeliverableContactEscalatesAtOnceAndRestoreGoesOn) {
    TNotifyPlanner p(Settings());
    p.OnTransition(Event(1, kT0, "unacknowledged"));
    // Reports that step 0, Anna, could not be reached; the tick at that same time moves on to Ben
    // without waiting ten minutes.
    p.Undeliverable("tx", "Hill/unreachable", 0, kT0 + kMinute);
    EXPECT_EQ(Told(p.Tick(kT0 + kMinute)), (TList{"Ben/sms/escalated", "Ben/email/escalated"}));
    // A second report for step 0 changes nothing because the escalation is already at Ben.
    p.Undeliverable("tx", "Hill/unreachable", 0, kT0 + 2 * kMinute);
    EXPECT_EQ(Told(p.Tick(kT0 + 2 * kMinute)), TList{}) << "Anna is no longer the one asked";

    // What the store kept is where a restarted service goes on: Carl next,
    // ten minutes after Ben, and no one told again.
    std::vector<std::pair<std::string, std::string>> ended;
    // The one escalation that changed comes back, and it is what a restarted planner is given.
    const std::vector<TEscalation> saved = p.TakeChanged(ended);
    ASSERT_EQ(saved.size(), 1u);
    TNotifyPlanner restarted(Settings());
    restarted.Restore(saved);
    // Ben's step began at one minute, so Carl is due at eleven, not ten; Restore by itself tells
    // no one.
    EXPECT_EQ(Told(restarted.Tick(kT0 + 10 * kMinute)), TList{});
    const auto carl = restarted.Tick(kT0 + 11 * kMinute);
    EXPECT_EQ(Told(carl), TList{"Carl/email/escalated"});
    ASSERT_EQ(carl.size(), 1u);
    // The original planner, ticked to the same time, must produce Carl's message with the same id,
    // so a restart cannot send it again under another id.
    for (const TNotification& n : p.Tick(kT0 + 11 * kMinute))
        EXPECT_EQ(n.id, carl[0].id) << "the same message has the same id in both";

    // The rule is gone in the new configuration: its escalation ends.
    TNotifySettings without = Settings();
    // Renaming the only rule leaves the restored escalation without its rule.
    without.rules[0].name = "other";
    TNotifyPlanner changed(without);
    changed.Restore(saved);
    EXPECT_TRUE(changed.Escalations().empty());
    changed.TakeChanged(ended);
    // The dropped escalation appears in ended so that the store can remove it.
    EXPECT_EQ(ended.size(), 1u) << "for the store to drop";
}

TEST(NotifyPlanner, TestMessageGoesOnEveryChannelOfTheContact) {
    TNotifySettings s = Settings();
    s.command = "/usr/local/bin/page";
    TNotifyPlanner p(s);
    // Ben has a phone number and the settings name a command, so he gets sms, email and command;
    // an unknown contact gets nothing.
    EXPECT_EQ(Told(p.Test("Ben", kT0)),
              (TList{"Ben/sms/test", "Ben/email/test", "Ben/command/test"}));
    EXPECT_TRUE(p.Test("Nobody", kT0).empty());
}

} // namespace

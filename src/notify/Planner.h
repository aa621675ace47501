// SPDX-License-Identifier: GPL-3.0-or-later
// Who is told of an alarm, and when. Plain code: no clock (time comes in
// with each call), no I/O. Fed every alarm transition, it answers the
// messages to queue now; Tick() answers those that time makes due.
//
// A raise that a rule takes starts an escalation for that rule and alarm:
// the rule's first contact at once, the next after escalate-after minutes
// without acknowledgement, and so on to the end of the list; while nobody
// acknowledges, the latest contact is told again every repeat minutes.
// Anything that ends the unacknowledged raise (an acknowledgement, the
// condition gone, a shelve, the site out of service) ends the escalation;
// a rule that takes returns tells those already told that it went.
//
// The escalations are saved with the messages they queued (Changed()), so
// that a restart goes on where the last commit left off: no contact is
// told twice, none skipped.
#pragma once

#include "Notification.h"
#include "NotifyConfig.h"

#include <map>
#include <set>
#include <vector>

// One rule's escalation of one alarm.
struct TEscalation {
    std::string rule;
    std::string alarm;
    // The raise that started it.
    TNotifyEvent event;
    // The latest contact told, by its place in the rule's list.
    int step = 0;
    // Messages queued so far, which numbers the next one.
    int sent = 0;
    // When the next contact is due; 0 when there is none.
    std::int64_t nextStepMs = 0;
    // When the latest contact is told again; 0 when the rule does not
    // repeat.
    std::int64_t nextRepeatMs = 0;

    friend bool operator==(const TEscalation&, const TEscalation&) = default;
};

class TNotifyPlanner {
public:
    explicit TNotifyPlanner(TNotifySettings settings);

    // The messages an alarm's change causes now.
    std::vector<TNotification> OnTransition(const TNotifyEvent& event);
    // The messages due by `nowMs`: escalations and repeats.
    std::vector<TNotification> Tick(std::int64_t nowMs);
    // A message to the contact at `step` could not be delivered on any
    // channel: the next contact is due at once.
    void Undeliverable(const std::string& rule, const std::string& alarm, int step,
                       std::int64_t nowMs);
    // One message per channel of `contact`, outside any rule; empty when
    // there is no such contact.
    std::vector<TNotification> Test(const std::string& contact, std::int64_t nowMs) const;

    // The escalations changed or ended since the last call: ended ones by
    // (rule, alarm) in `ended`.
    std::vector<TEscalation> TakeChanged(std::vector<std::pair<std::string, std::string>>& ended);
    // Takes up saved escalations; those whose rule is gone are dropped.
    void Restore(const std::vector<TEscalation>& escalations);
    std::vector<TEscalation> Escalations() const;

    const TNotifySettings& Settings() const { return settings_; }

private:
    using TKey = std::pair<std::string, std::string>;
    const TNotifyRule* Rule(const std::string& name) const;
    bool Takes(const TNotifyRule& rule, const TNotifyEvent& event) const;
    void Queue(const TNotifyRule& rule, int step, TNotifyKind kind, const TNotifyEvent& event,
               int number, std::int64_t nowMs, std::vector<TNotification>& out) const;
    void End(const TKey& key);

    TNotifySettings settings_;
    std::map<TKey, TEscalation> escalations_;
    std::set<TKey> changed_;
};

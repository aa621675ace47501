// SPDX-License-Identifier: GPL-3.0-or-later
#include "Planner.h"

#include <algorithm>
#include <chrono>

namespace {

// Exact conversion: 15 minutes gives 900000.
std::int64_t Ms(std::chrono::minutes m) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m).count();
}

// Only a transition into "unacknowledged" starts an escalation; every other one ends it in
// OnTransition.
bool Raise(const TNotifyEvent& e) {
    return e.toState == "unacknowledged";
}

// The condition went, whether or not the raise was acknowledged.
bool Return(const TNotifyEvent& e) {
    return e.cause == "condition" &&
           (e.toState == "returned-unacknowledged" || e.toState == "normal");
}

// An empty list stands for "every", so it holds any item.
template <class T> bool Lists(const std::vector<T>& list, const T& item) {
    return list.empty() || std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

TNotifyPlanner::TNotifyPlanner(TNotifySettings settings) : settings_(std::move(settings)) {}

const TNotifyRule* TNotifyPlanner::Rule(const std::string& name) const {
    for (const TNotifyRule& r : settings_.rules)
        if (r.name == name) return &r;
    return nullptr;
}

bool TNotifyPlanner::Takes(const TNotifyRule& rule, const TNotifyEvent& e) const {
    // The service's own alarm belongs to no site: only rules for every
    // site take it.
    if (e.site.empty() ? !rule.sites.empty() : !Lists(rule.sites, e.site)) return false;
    if (!Lists(rule.sources, e.source)) return false;
    // Any takes every priority string, the empty one included; Warning takes only "warning", not
    // "high".
    switch (rule.priority) {
    case TRulePriority::Any:
        return true;
    case TRulePriority::Warning:
        return e.priority == "warning";
    case TRulePriority::High:
        return e.priority == "high";
    }
    return false;
}

void TNotifyPlanner::Queue(const TNotifyRule& rule, int step, TNotifyKind kind,
                           const TNotifyEvent& event, int number, std::int64_t nowMs,
                           std::vector<TNotification>& out) const {
    // A step past the end of the escalation list, or a name with no contact, queues nothing.
    if (step < 0 || step >= static_cast<int>(rule.escalate.size())) return;
    const TContact* contact = settings_.Contact(rule.escalate[static_cast<std::size_t>(step)]);
    if (!contact) return;
    for (const TNotifyChannel channel : settings_.ChannelsFor(rule, *contact)) {
        TNotification n;
        // Example: sequence 42, number 3, rule "night", e-mail give "42.3.night.email". Within one
        // transition a message's number is esc.sent for raises, escalations and repeats, and the
        // step for returns, whose event has its own sequence.
        n.id = std::to_string(event.sequence) + "." + std::to_string(number) + "." + rule.name +
               "." + std::string(NotifyChannelName(channel));
        n.rule = rule.name;
        n.step = step;
        n.contact = contact->name;
        n.channel = channel;
        n.address = channel == TNotifyChannel::Sms     ? contact->mobile
                    : channel == TNotifyChannel::Email ? contact->email
                                                       : std::string();
        n.kind = kind;
        n.event = event;
        n.createdMs = nowMs;
        out.push_back(std::move(n));
    }
}

// Only a key that had an escalation is marked, so TakeChanged reports an end once and never for an
// alarm no rule escalated.
void TNotifyPlanner::End(const TKey& key) {
    if (escalations_.erase(key)) changed_.insert(key);
}

std::vector<TNotification> TNotifyPlanner::OnTransition(const TNotifyEvent& e) {
    std::vector<TNotification> out;
    for (const TNotifyRule& rule : settings_.rules) {
        const TKey key{rule.name, e.alarm};
        if (Raise(e) && rule.onRaised && Takes(rule, e)) {
            TEscalation esc;
            esc.rule = rule.name;
            esc.alarm = e.alarm;
            esc.event = e;
            // esc.sent++ hands 0 to this message and leaves 1 for the next one of this escalation.
            Queue(rule, 0, TNotifyKind::Raised, e, esc.sent++, e.timeMs, out);
            // A next step exists only with a second contact; e.g. timeMs 1000 and escalateAfter 15
            // minutes give nextStepMs 901000.
            if (rule.escalate.size() > 1) esc.nextStepMs = e.timeMs + Ms(rule.escalateAfter);
            if (rule.repeat.count() > 0) esc.nextRepeatMs = e.timeMs + Ms(rule.repeat);
            // A new raise of the same alarm replaces this rule's earlier escalation of it and
            // starts again at step 0.
            escalations_[key] = std::move(esc);
            changed_.insert(key);
            // Skips End, which would erase the escalation just started.
            continue;
        }
        if (Return(e) && rule.onReturned && Takes(rule, e)) {
            // Those told of the raise hear that it went; a rule that
            // tells of returns only tells its first contact.
            const auto it = escalations_.find(key);
            // Example: an escalation at step 2 sends Returned to contacts 0, 1 and 2; with no
            // escalation left, only contact 0 hears.
            const int told = it == escalations_.end() ? 1 : it->second.step + 1;
            for (int step = 0; step < told; ++step)
                Queue(rule, step, TNotifyKind::Returned, e, step, e.timeMs, out);
        }
        // Any other transition of the alarm ends this rule's escalation of it, whether or not the
        // rule takes the event.
        End(key);
    }
    return out;
}

std::vector<TNotification> TNotifyPlanner::Tick(std::int64_t nowMs) {
    std::vector<TNotification> out;
    for (auto& [key, esc] : escalations_) {
        // An escalation whose rule is not found is left as it is.
        const TNotifyRule* rule = Rule(esc.rule);
        if (!rule) continue;
        // A due step wins over a due repeat, and each escalation gives at most one round of
        // messages per Tick; a late Tick does not catch up, since the next times count from nowMs.
        if (esc.nextStepMs != 0 && nowMs >= esc.nextStepMs) {
            ++esc.step;
            Queue(*rule, esc.step, TNotifyKind::Escalated, esc.event, esc.sent++, nowMs, out);
            // Example with three contacts: step 1 gives 2 < 3, so the next step is due after
            // escalateAfter; step 2 gives 3 < 3, false, so nextStepMs becomes 0 and no step
            // follows.
            esc.nextStepMs = esc.step + 1 < static_cast<int>(rule->escalate.size())
                                 ? nowMs + Ms(rule->escalateAfter)
                                 : 0;
            // The contact just told gets a full repeat interval before the first repeat.
            if (esc.nextRepeatMs != 0) esc.nextRepeatMs = nowMs + Ms(rule->repeat);
            changed_.insert(key);
        } else if (esc.nextRepeatMs != 0 && nowMs >= esc.nextRepeatMs) {
            // A repeat goes to the current step's contact only, not to those told before.
            Queue(*rule, esc.step, TNotifyKind::Repeat, esc.event, esc.sent++, nowMs, out);
            esc.nextRepeatMs = nowMs + Ms(rule->repeat);
            changed_.insert(key);
        }
    }
    return out;
}

void TNotifyPlanner::Undeliverable(const std::string& rule, const std::string& alarm, int step,
                                   std::int64_t nowMs) {
    const auto it = escalations_.find({rule, alarm});
    // A report about an earlier step, whose contact was already superseded, or about the last
    // contact (nextStepMs 0) changes nothing.
    if (it == escalations_.end() || it->second.step != step || it->second.nextStepMs == 0) return;
    // Due now: the next Tick at or after nowMs moves on to the next contact.
    it->second.nextStepMs = nowMs;
    changed_.insert(it->first);
}

std::vector<TNotification> TNotifyPlanner::Test(const std::string& contact,
                                                std::int64_t nowMs) const {
    std::vector<TNotification> out;
    const TContact* c = settings_.Contact(contact);
    if (!c) return out;
    // A rule with this contact alone and no channels, so ChannelsFor takes every channel the
    // contact and the service have.
    TNotifyRule every;
    every.name = "test";
    every.escalate = {c->name};
    TNotifyEvent event;
    event.timeMs = nowMs;
    event.text = "a test message: this channel reaches " + c->name;
    Queue(every, 0, TNotifyKind::Test, event, 0, nowMs, out);
    for (TNotification& n : out)
        n.id = "test." + std::to_string(nowMs) + "." + n.id.substr(n.id.rfind('.') + 1);
    return out;
}

std::vector<TEscalation>
TNotifyPlanner::TakeChanged(std::vector<std::pair<std::string, std::string>>& ended) {
    std::vector<TEscalation> out;
    ended.clear();
    // changed_ is a set, so a key changed several times is reported once, as it stands now, or in
    // `ended` when it is gone.
    for (const TKey& key : changed_) {
        const auto it = escalations_.find(key);
        if (it == escalations_.end())
            ended.push_back(key);
        else
            out.push_back(it->second);
    }
    changed_.clear();
    return out;
}

void TNotifyPlanner::Restore(const std::vector<TEscalation>& escalations) {
    // Replaces every escalation held, and forgets pending changes.
    escalations_.clear();
    changed_.clear();
    for (const TEscalation& e : escalations) {
        const TNotifyRule* rule = Rule(e.rule);
        const TKey key{e.rule, e.alarm};
        // A rule removed or shortened since: its escalation ends with it.
        if (!rule || e.step >= static_cast<int>(rule->escalate.size())) {
            // Marked so that the next TakeChanged lists it in `ended` and its saved copy can go.
            changed_.insert(key);
            continue;
        }
        escalations_[key] = e;
    }
}

// In (rule, alarm) order, as the map keeps them.
std::vector<TEscalation> TNotifyPlanner::Escalations() const {
    std::vector<TEscalation> out;
    for (const auto& [key, e] : escalations_)
        out.push_back(e);
    return out;
}

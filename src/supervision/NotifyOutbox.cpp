// SPDX-License-Identifier: GPL-3.0-or-later
#include "NotifyOutbox.h"

#include <algorithm>

TNotifyOutbox::TNotifyOutbox(TServiceStore& store, TNotifySettings settings, TChannels channels,
                             TClock clock)
    : store_(store), planner_(std::move(settings)), channels_(std::move(channels)),
      clock_(std::move(clock)) {}

INotifyChannel* TNotifyOutbox::Channel(TNotifyChannel channel) const {
    const auto it = channels_.find(channel);
    return it == channels_.end() ? nullptr : it->second.get();
}

// The order matters. First the marker, so that a delivery in this run can clear the standing
// alarm. Then the escalations from the store, then whatever the planner reports changed, written
// back in one transaction. Last, the messages left "sending" are queued again at the clock's time.
bool TNotifyOutbox::Restore(bool failing) {
    if (failing) failing_.insert("restart");
    // Escalations that cannot be read are no empty list: starting without
    // them would tell nobody else of what stands.
    if (!Reload()) return false;
    TServiceStore::TTransaction t(store_);
    if (!t.Open() || !SaveEscalations() || !t.Commit()) return false;
    // A negative count is the store's failure. Zero interrupted messages still counts as success.
    return store_.RequeueInterrupted(clock_()) >= 0;
}

bool TNotifyOutbox::Reload() {
    const auto saved = store_.Escalations();
    if (!saved) return false;
    planner_.Restore(*saved);
    return true;
}

// Stops at the first message the store refuses. The ones already queued persist only if the
// caller's transaction commits.
bool TNotifyOutbox::Queue(const std::vector<TNotification>& messages, std::int64_t nowMs) {
    for (const TNotification& n : messages)
        if (!store_.QueueNotification(n, nowMs)) return false;
    return true;
}

// `TakeChanged` returns the escalations that changed and fills `ended` with the (rule, alarm)
// pairs that are over. All puts are written before any removal, and the first refused write ends
// the step.
bool TNotifyOutbox::SaveEscalations() {
    std::vector<std::pair<std::string, std::string>> ended;
    for (const TEscalation& e : planner_.TakeChanged(ended))
        if (!store_.PutEscalation(e)) return false;
    for (const auto& [rule, alarm] : ended)
        if (!store_.RemoveEscalation(rule, alarm)) return false;
    return true;
}

bool TNotifyOutbox::Plan(const std::vector<TNotifyEvent>& events) {
    for (const TNotifyEvent& e : events)
        if (!Queue(planner_.OnTransition(e), e.timeMs)) return false;
    return SaveEscalations();
}

bool TNotifyOutbox::PlanDue(std::int64_t nowMs) {
    return Queue(planner_.Tick(nowMs), nowMs) && SaveEscalations();
}

void TNotifyOutbox::Pump(std::int64_t nowMs) {
    for (const TOutboxRow& row : store_.DueNotifications(nowMs)) {
        const std::string& id = row.message.id;
        // A message handed to its channel and not yet answered is skipped, so it is not handed out
        // twice while its answer is pending.
        if (inFlight_.count(id)) continue;
        INotifyChannel* channel = Channel(row.message.channel);
        // Committed before the channel has it: a kill from here on finds
        // it "sending" and sends it again rather than losing it.
        if (!store_.MarkNotification(id, "sending", row.failures, row.nextTryMs, row.lastError))
            return;
        inFlight_.insert(id);
        // A channel the service lacks counts as a failed attempt. The message therefore goes
        // through the same retry count and can end undeliverable.
        if (!channel) {
            Delivered(row, {false, "the service has no " +
                                       std::string(NotifyChannelName(row.message.channel)) +
                                       " channel"});
            continue;
        }
        // The callback captures `row` by value, because it may run after this loop has moved on.
        // Its `failures` is the count from before this attempt.
        channel->Send(row.message, [this, row](const TDelivery& d) { Delivered(row, d); });
    }
}

void TNotifyOutbox::Delivered(const TOutboxRow& row, const TDelivery& d) {
    // The id leaves `inFlight_` before anything is written, so a failed write below does not keep
    // it blocked in this run.
    inFlight_.erase(row.message.id);
    const std::int64_t now = clock_();
    const TNotification& n = row.message;
    const std::string channel(NotifyChannelName(n.channel));
    // The pause after failure f is 30 s shifted left (f - 1) times, capped at 600 s. For example,
    // 1 gives 30 s, 2 gives 60 s, 5 gives 480 s, and 6 would give 960 s, so it is cut to 600 s.
    // The shift stops at 16.
    const int failures = row.failures + (d.ok ? 0 : 1);
    const bool undeliverable = !d.ok && failures >= planner_.Settings().attempts;
    std::string state = "sent";
    std::int64_t next = row.nextTryMs;
    if (!d.ok) {
        state = undeliverable ? "failed" : "pending";
        const int doublings = std::min(failures - 1, 16);
        next = now + std::min(kFirstRetryMs << doublings, kLongestRetryMs);
    }
    {
        TServiceStore::TTransaction t(store_);
        // Not written: the message stays "sending" and goes again at the
        // next start, which is the safe side.
        if (!t.Open() ||
            !store_.AppendAttempt(
                {now, n.id, n.contact, channel, n.address, d.ok ? "sent" : "failed", d.detail}) ||
            !store_.MarkNotification(n.id, state, failures, next, d.ok ? "" : d.detail) ||
            !t.Commit())
            return;
    }
    // `was` is the failing state before this answer. `onFailing` fires when that state changes,
    // and on each new undeliverable message even while it was already failing.
    const bool was = !failing_.empty();
    if (d.ok) {
        failing_.erase(channel);
        // Any success clears "restart" as well, so the alarm that stood at start-up drops with the
        // first delivery on any channel.
        failing_.erase("restart");
    } else if (undeliverable) {
        failing_.insert(channel);
        planner_.Undeliverable(n.rule, n.event.alarm, n.step, now);
    }
    if (onFailing && (was != !failing_.empty() || undeliverable))
        onFailing(!failing_.empty(),
                  undeliverable ? channel + " to " + n.contact + ": " + d.detail : std::string());
}

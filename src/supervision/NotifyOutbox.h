// SPDX-License-Identifier: GPL-3.0-or-later
// The notification outbox: what the planner decides is written to the
// service's database in the transaction of the alarm change that caused
// it, then handed to its channel, and marked when the channel answers.
//
// Delivery is at least once. A message is marked "sending" (committed)
// before its channel gets it and "sent" after; a service killed in
// between finds it "sending" at the next start, journals the attempt as
// interrupted and sends it again under the same id, which the mail's
// Message-ID, the hook's TVS_NOTIFICATION_ID and the SMS's reference carry
// so that the receiver can tell the second copy. A message is never queued
// twice: its id comes from the transition's journal sequence number, which
// a restart never hands out again.
//
// A failed attempt is retried after a pause that doubles from 30 s to
// 10 min; after the configured number of failures the message counts as
// undeliverable, the service's own "notifications failing" alarm is raised
// and the next contact of the escalation is due at once. A later delivery
// on the same channel clears it.
#pragma once

#include "Channels.h"
#include "Planner.h"
#include "ServiceStore.h"

#include <functional>
#include <map>
#include <memory>
#include <set>

class TNotifyOutbox {
public:
    using TChannels = std::map<TNotifyChannel, std::unique_ptr<INotifyChannel>>;
    using TClock = std::function<std::int64_t()>;
    static constexpr std::int64_t kFirstRetryMs = 30000;
    static constexpr std::int64_t kLongestRetryMs = 600000;

    TNotifyOutbox(TServiceStore& store, TNotifySettings settings, TChannels channels, TClock clock);

    // After the store opened: the escalations back, interrupted messages
    // queued again. `failing`: the service's alarm stands, so the first
    // delivery clears it. False with the store's error.
    bool Restore(bool failing);
    // Both within the caller's open transaction: the messages the alarm
    // changes cause, and those escalations and repeats make due by now.
    bool Plan(const std::vector<TNotifyEvent>& events);
    bool PlanDue(std::int64_t nowMs);
    // Hands every due message to its channel.
    void Pump(std::int64_t nowMs);
    // After the transaction of a Plan or PlanDue was not written: the
    // planner back to what the store holds, so that it is not ahead of
    // the outbox (counting messages as queued that never were). False
    // when the store cannot be read.
    bool Reload();

    // Whether messages fail for good, and what the latest failure was;
    // called when that changes.
    std::function<void(bool failing, const std::string& what)> onFailing;

    TNotifyPlanner& Planner() { return planner_; }
    INotifyChannel* Channel(TNotifyChannel channel) const;
    std::size_t InFlight() const { return inFlight_.size(); }

private:
    bool Queue(const std::vector<TNotification>& messages, std::int64_t nowMs);
    bool SaveEscalations();
    void Delivered(const TOutboxRow& row, const TDelivery& delivery);

    TServiceStore& store_;
    TNotifyPlanner planner_;
    TChannels channels_;
    TClock clock_;
    std::set<std::string> inFlight_;
    // The channels whose latest message failed for good; "restart" while
    // the alarm stood when the service started.
    std::set<std::string> failing_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ValueLog.h"

std::string_view StoreReasonName(TStoreReason reason) {
    switch (reason) {
    case TStoreReason::None:
        return "none";
    case TStoreReason::First:
        return "first";
    case TStoreReason::AlarmTransition:
        return "alarm";
    case TStoreReason::Moved:
        return "moved";
    case TStoreReason::Heartbeat:
        return "heartbeat";
    case TStoreReason::ClockBack:
        return "clock-back";
    }
    // Reached only for a value outside the enumerators.
    return "none";
}

TValueLog::TValueLog(std::chrono::minutes heartbeat) : heartbeat_(heartbeat) {}

void TValueLog::SetHeartbeat(const std::string& site, std::chrono::minutes heartbeat) {
    siteHeartbeat_[site] = heartbeat;
}

TStoreReason TValueLog::Offer(const TValueKey& key, const TParameterRow& row, bool alarmTransition,
                              TWallTime now) {
    const auto value = static_cast<std::uint32_t>(row.value);
    // try_emplace inserts only for a new key. The new entry already holds this value and time, so
    // a first sighting is stored without any other check.
    const auto [it, first] = last_.try_emplace(key, TLast{value, now});
    if (first) return TStoreReason::First;
    TLast& last = it->second;
    const auto site = siteHeartbeat_.find(key.site);
    // A site's own heartbeat, if one was set, replaces the default one.
    const auto heartbeat = site == siteHeartbeat_.end() ? heartbeat_ : site->second;
    // Absolute distance between the unsigned values. For example, last 100 and now 90 gives 10,
    // with no wrap below zero.
    const std::uint64_t moved = value > last.value ? value - last.value : last.value - value;
    TStoreReason reason = TStoreReason::None;
    // Only one reason is reported, taken in this order: alarm transition, then moved, then
    // clock-back, then heartbeat. The clock-back test comes before the heartbeat test, so `now -
    // last.time` is never negative there.
    if (alarmTransition)
        reason = TStoreReason::AlarmTransition;
    else if (moved > ThresholdBand(row))
        reason = TStoreReason::Moved;
    else if (now < last.time)
        reason = TStoreReason::ClockBack;
    else if (now - last.time >= heartbeat)
        reason = TStoreReason::Heartbeat;
    // Only a stored value replaces the remembered one. So "moved" is measured from the last stored
    // value, and the heartbeat runs from the last store.
    if (reason != TStoreReason::None) last = {value, now};
    return reason;
}

std::vector<TStoredValue> TValueLog::Snapshot() const {
    std::vector<TStoredValue> out;
    out.reserve(last_.size());
    // std::map iteration gives the rows in key order.
    for (const auto& [key, last] : last_)
        out.push_back({key, last.value, last.time});
    return out;
}

bool TValueLog::Restore(const std::vector<TStoredValue>& stored, std::string* error) {
    // Built apart from last_ so that a duplicate key leaves the current state untouched. An empty
    // vector restores to nothing remembered.
    std::map<TValueKey, TLast> last;
    for (const TStoredValue& s : stored) {
        if (!last.emplace(s.key, TLast{s.value, s.time}).second) {
            if (error) {
                *error = s.key.site + "/" + s.key.device + "/" + std::to_string(s.key.parameter) +
                         ": given twice";
            }
            return false;
        }
    }
    last_ = std::move(last);
    return true;
}

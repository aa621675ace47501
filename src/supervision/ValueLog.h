// SPDX-License-Identifier: GPL-3.0-or-later
// The value log's policy: which scanned parameter values are worth a row.
// A value is stored
//   - the first time its parameter is seen (after a restart: the first time
//     since the last stored value the store remembers),
//   - when it has moved by more than the parameter's threshold band
//     (Readings.h) from the value last stored, not from the last one
//     scanned, so that a slow drift is stored as it adds up,
//   - when the heartbeat has passed since the last stored value, so that a
//     steady value still shows in the log and a gap means no reading,
//   - at every alarm transition of the parameter, so that the log shows the
//     value the journal speaks of.
// The class answers and remembers; the caller writes the row. Plain data:
// no clock, no I/O.
#pragma once

#include "Readings.h"

#include <compare>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct TValueKey {
    std::string site;
    // DeviceId (Alarms.h).
    std::string device;
    int parameter = 0;

    friend auto operator<=>(const TValueKey&, const TValueKey&) = default;
};

// Why a value is stored; None: it is not.
enum class TStoreReason { None, First, AlarmTransition, Moved, Heartbeat, ClockBack };
// "none", "first", "alarm", "moved", "heartbeat", "clock-back".
std::string_view StoreReasonName(TStoreReason reason);

struct TStoredValue {
    TValueKey key;
    std::uint32_t value = 0;
    TWallTime time{};

    friend bool operator==(const TStoredValue&, const TStoredValue&) = default;
};

class TValueLog {
public:
    explicit TValueLog(std::chrono::minutes heartbeat = std::chrono::minutes(15));

    // A site's own heartbeat (its configuration's heartbeat=).
    void SetHeartbeat(const std::string& site, std::chrono::minutes heartbeat);

    // Whether the scanned `row` (its VALUE, THRESHOLD and SCALE) is to be
    // stored at `now`; when it is, it becomes the key's last stored value.
    // `alarmTransition`: the alarm engine journalled a transition of this
    // parameter with this scan. A time before the last stored one (the
    // clock was set back) stores: waiting for the old time to come round
    // again would leave a gap as long as the step.
    TStoreReason Offer(const TValueKey& key, const TParameterRow& row, bool alarmTransition,
                       TWallTime now);

    // The last stored value of every key, in key order.
    std::vector<TStoredValue> Snapshot() const;
    // Replaces what the log remembers with the last stored values the store
    // holds. False with the reason, and nothing changed, for a key given
    // twice.
    bool Restore(const std::vector<TStoredValue>& stored, std::string* error = nullptr);

private:
    struct TLast {
        std::uint32_t value = 0;
        TWallTime time{};
    };

    std::chrono::minutes heartbeat_;
    std::map<std::string, std::chrono::minutes> siteHeartbeat_;
    std::map<TValueKey, TLast> last_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm engine: the conditions a site's scans show become alarms with the
// states of the process-industry alarm standard, and every change of state
// is a journal record the caller stores. Plain data: no clock (time comes
// in with each call), no I/O, one thread (the service's main thread feeds it
// what the site workers post).
//
// An alarm holds two facts: whether its condition is active (as judged
// after the on-delay and the deadband) and whether the operator has
// acknowledged its latest raise. Its state follows from the pair:
//
//     active, acknowledged     -> Acknowledged
//     active, not yet          -> Unacknowledged
//     gone,   not yet          -> ReturnedUnacknowledged
//     gone,   acknowledged     -> Normal
//
// and two states stand over the pair. Shelved: an operator silenced it
// until a time; the pair is still followed underneath, and when the shelve
// ends the alarm takes the state the pair gives, except that a condition
// that is gone by then is Normal (whoever shelved it knew of it), and a
// condition that went and came again while shelved is unacknowledged.
// OutOfService: the whole site is in maintenance; see SetOutOfService.
//
// Observations are levels, not edges: the worker reports each source at
// every scan (or call, or connection attempt) whether it holds or not.
//
// On-delay: a parameter limit or a device state fault raises only after
// `onDelay` consecutive active observations, so one noisy reading never
// raises. The other sources (a device gone, discovery incomplete, a site
// unreachable, no contact) are the worker's verdict after its own retries
// (back-off, the dialling settings, two missed calls) and raise at once.
//
// Deadband: a raised parameter alarm returns only when the value is inside
// its limits by more than the parameter's threshold band (Readings.h), so a
// value hovering at a limit raises once and clears once.
//
// Restart: Snapshot() (or the records TakeChanged() hands out after each
// batch) and the transitions are stored in one transaction; Restore() puts
// the engine back where the last commit left it. Nothing the engine did
// after that commit was journalled, so a restored engine fed what comes
// next journals each transition once, and an acknowledgement that was
// committed stays.
#pragma once

#include "Readings.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

enum class TAlarmState {
    Normal,
    Unacknowledged,
    Acknowledged,
    ReturnedUnacknowledged,
    Shelved,
    OutOfService
};
enum class TAlarmPriority { Warning, High };
enum class TAlarmSource {
    // A parameter outside its limits (ParameterState); High when MODE has
    // "Alarm Enabled" (bit 7), else Warning.
    Parameter,
    // The state bits the indicator panels show report a fault. High.
    DeviceFault,
    // A device found before no longer answers. High.
    DeviceMissing,
    // The discovery did not finish. Warning.
    DiscoveryIncomplete,
    // A direct line's site does not answer. High.
    Unreachable,
    // A dial-up or GSM site could not be called. High.
    NoContact,
    // The service's own: notifications that could not be delivered. Its
    // key names no site (its id is "/notify"). High.
    Notify,
    // Not a condition: the site's own record, which is OutOfService while
    // the site is in maintenance, so that the action is journalled and
    // restored like any change of state.
    Site,
};
// Why a transition happened.
enum class TAlarmCause {
    Condition,
    Acknowledge,
    Shelve,
    Unshelve,
    ShelveExpired,
    OutOfService,
    InService
};

// Names for the journal, the CLI and the store: "normal", "unacknowledged",
// "acknowledged", "returned-unacknowledged", "shelved", "out-of-service";
// "warning", "high"; "parameter", "fault", "missing", "discovery",
// "unreachable", "no-contact", "notify", "site"; "condition", "acknowledge",
// "shelve", "unshelve", "shelve-expired", "out-of-service", "in-service".
// Each FromName takes exactly the name and answers nothing for any other.
std::string_view AlarmStateName(TAlarmState state);
std::optional<TAlarmState> AlarmStateFromName(std::string_view name);
std::string_view AlarmPriorityName(TAlarmPriority priority);
std::optional<TAlarmPriority> AlarmPriorityFromName(std::string_view name);
std::string_view AlarmSourceName(TAlarmSource source);
std::optional<TAlarmSource> AlarmSourceFromName(std::string_view name);
std::string_view AlarmCauseName(TAlarmCause cause);
std::optional<TAlarmCause> AlarmCauseFromName(std::string_view name);

// A device as alarms and the value log name it: its "Serial Number"
// attribute, which stays when the device moves to another address, or
// "@ADDRESS" (decimal, the hub channel in the high nibble) when it has none.
// A serial number that itself starts with '@' gets a second one, so the two
// forms never meet.
std::string DeviceId(const std::string& serialNumber, std::uint8_t address);

struct TAlarmKey {
    std::string site;
    TAlarmSource source = TAlarmSource::Site;
    // DeviceId for Parameter, DeviceFault and DeviceMissing; else empty.
    std::string device;
    // The parameter's index for Parameter; else -1.
    int parameter = -1;

    friend auto operator<=>(const TAlarmKey&, const TAlarmKey&) = default;
};

// The key as one text for the CLI and the journal:
//     SITE/SOURCE                        discovery, unreachable, no-contact, site
//     SITE/SOURCE/DEVICE                 fault, missing
//     SITE/parameter/DEVICE/INDEX        parameter
// with '%', '/' and control bytes in SITE and DEVICE written %XX.
std::string AlarmId(const TAlarmKey& key);
// The key of an id AlarmId wrote; nothing for any other text.
std::optional<TAlarmKey> ParseAlarmId(std::string_view id);

// One alarm as the engine keeps it and the store saves it. The latest
// reading (its value and text) is not kept here: it is in the journal at
// each transition and comes anew with the next scan.
struct TAlarmRecord {
    TAlarmKey key;
    TAlarmPriority priority = TAlarmPriority::Warning;
    TAlarmState state = TAlarmState::Normal;
    // The condition, after on-delay and deadband.
    bool active = false;
    // The operator has acknowledged the latest raise (true while Normal).
    bool acknowledged = true;
    // Consecutive active observations short of the on-delay; 0 once raised.
    int pending = 0;
    // While Shelved: when the shelve ends.
    TWallTime shelvedUntil{};
    // The limit a parameter last crossed, which the journal names when it
    // returns.
    std::optional<std::uint32_t> limit;
    // The time of its latest transition; the epoch when it never had one.
    TWallTime since{};

    friend bool operator==(const TAlarmRecord&, const TAlarmRecord&) = default;
};

struct TAlarmSnapshot {
    // The records not at rest (at rest: Normal with nothing pending, which
    // is what an alarm never seen is), in key order. A record at rest may
    // be given to Restore too; it changes nothing.
    std::vector<TAlarmRecord> alarms;
    // The sequence number the next transition gets: the last journalled
    // one + 1.
    std::uint64_t nextSequence = 1;
};

// One journal record.
struct TAlarmTransition {
    // Counts up across the engine and its restores from 1: the journal's
    // key, so that a record written twice is seen as such.
    std::uint64_t sequence = 0;
    TWallTime time{};
    TAlarmKey key;
    std::string id;
    TAlarmPriority priority = TAlarmPriority::Warning;
    TAlarmState from = TAlarmState::Normal;
    TAlarmState to = TAlarmState::Normal;
    TAlarmCause cause = TAlarmCause::Condition;
    // The latest raw value and the limit it crossed (parameters), or the
    // state bits (device faults); nothing when there is no such number or
    // no reading since the restart.
    std::optional<std::uint32_t> value;
    std::optional<std::uint32_t> limit;
    // Who, and why, for operator actions; empty otherwise.
    std::string user;
    std::string comment;
    // For people: what the condition is, or what the operator did.
    std::string text;
};

// The answer to an operator action. Refused: `done` false with the reason,
// and nothing journalled.
struct TAlarmActionResult {
    bool done = false;
    std::string reason;
    // How many alarms changed (AcknowledgeSite acknowledges several).
    int changed = 0;
};

class TAlarmEngine {
public:
    // `onDelay`: consecutive active scans before a parameter or fault
    // raises; values below 1 count as 1.
    explicit TAlarmEngine(int onDelay = 2);

    // A site's own on-delay (its configuration's on-delay=).
    void SetOnDelay(const std::string& site, int scans);

    // The conditions, one call per source at every scan. Each returns false
    // (and does nothing) for an empty site or device name. While the site is
    // out of service they are ignored.
    //
    // A parameter as scanned. One that ParameterState does not watch (MODE
    // has no check enabled) is never raised, and an alarm it had returns to
    // normal at once.
    bool ObserveParameter(const std::string& site, const std::string& device,
                          const TParameterRow& row, TWallTime now);
    // `stateBits`: the device's state word; `what`: the faults the bits show,
    // as the indicator panels name them.
    bool ObserveDeviceFault(const std::string& site, const std::string& device, bool fault,
                            std::uint32_t stateBits, const std::string& what, TWallTime now);
    bool ObserveDeviceMissing(const std::string& site, const std::string& device, bool missing,
                              TWallTime now);
    bool ObserveDiscoveryIncomplete(const std::string& site, bool incomplete, TWallTime now);
    bool ObserveUnreachable(const std::string& site, bool unreachable, TWallTime now);
    bool ObserveNoContact(const std::string& site, bool noContact, TWallTime now);
    // The service's notifications: `failing` while a message could not be
    // delivered on any of its channels; `what` says which.
    void ObserveNotifyFailing(bool failing, const std::string& what, TWallTime now);

    // Operator actions; `user` must be named. Acknowledge takes an
    // Unacknowledged alarm to Acknowledged and a ReturnedUnacknowledged one
    // to Normal, and refuses any other.
    TAlarmActionResult Acknowledge(const std::string& id, const std::string& user,
                                   const std::string& comment, TWallTime now);
    // Every unacknowledged alarm of the site; refused when there is none.
    TAlarmActionResult AcknowledgeSite(const std::string& site, const std::string& user,
                                       const std::string& comment, TWallTime now);
    // Silences the alarm until `until` (after `now`); a shelved alarm gets
    // the new time. Any state but OutOfService.
    TAlarmActionResult Shelve(const std::string& id, TWallTime until, const std::string& user,
                              const std::string& comment, TWallTime now);
    TAlarmActionResult Unshelve(const std::string& id, const std::string& user,
                                const std::string& comment, TWallTime now);
    // Out of service: every alarm of the site that is not Normal goes
    // OutOfService (a shelve ends there), and nothing of the site raises.
    // Back in service: those alarms return to Normal and the site starts
    // afresh, on-delay included: maintenance leaves readings nobody should
    // be alarmed by, and the next scans (or call) raise what still holds.
    TAlarmActionResult SetOutOfService(const std::string& site, bool on, const std::string& user,
                                       const std::string& comment, TWallTime now);
    // Ends the shelves whose time has come.
    void Tick(TWallTime now);

    // The journal records made since the last call, in sequence order.
    std::vector<TAlarmTransition> TakeTransitions();
    // The records whose stored fields changed since the last call or
    // Restore, in key order (records back at rest included, for the store
    // to update): saved with the transitions, they keep the store's
    // snapshot equal to Snapshot().
    std::vector<TAlarmRecord> TakeChanged();

    TAlarmSnapshot Snapshot() const;
    // Replaces the engine's alarms (pending transitions and changes are
    // dropped). False with the reason, and the engine unchanged, for a
    // snapshot no engine could have made: a key given twice or not well
    // formed, a state that does not follow from its facts, an alarm out of
    // service on a site in service.
    bool Restore(const TAlarmSnapshot& snapshot, std::string* error = nullptr);

    // Null when the engine holds no record for the key.
    const TAlarmRecord* Find(const TAlarmKey& key) const;
    // Every alarm the engine follows, at rest or not, in key order.
    void ForEach(const std::function<void(const TAlarmRecord&)>& visit) const;
    bool OutOfService(const std::string& site) const;
    std::uint64_t NextSequence() const { return nextSequence_; }

private:
    struct TEntry {
        TAlarmRecord record;
        // The latest reading, for the journal.
        std::optional<std::uint32_t> value;
        std::string text;
    };
    // What one observation says: `outside` raises (after the on-delay);
    // a raised alarm stays while `holding`.
    struct TReading {
        bool outside = false;
        bool holding = false;
        bool onDelay = false;
        TAlarmPriority priority = TAlarmPriority::Warning;
        std::optional<std::uint32_t> value, limit;
        std::string text;
    };

    void Observe(const TAlarmKey& key, const TReading& reading, TWallTime now);
    int OnDelayOf(const std::string& site) const;
    TEntry* FindEntry(const std::string& id, TAlarmActionResult& refused);
    // Journals entry's change of state to `to` (its record already holds
    // the facts) and marks it changed.
    void Move(TEntry& entry, TAlarmState to, TAlarmCause cause, TWallTime now,
              const std::string& user, const std::string& comment, std::string text);
    void Acknowledged(TEntry& entry, const std::string& user, const std::string& comment,
                      TWallTime now);
    void EndShelve(TEntry& entry, TAlarmCause cause, const std::string& user,
                   const std::string& comment, TWallTime now);
    void MarkIfChanged(const TEntry& entry, const TAlarmRecord& before);

    int onDelay_;
    std::map<std::string, int> siteOnDelay_;
    std::map<TAlarmKey, TEntry> alarms_;
    std::vector<TAlarmTransition> transitions_;
    std::set<TAlarmKey> changed_;
    std::uint64_t nextSequence_ = 1;
};

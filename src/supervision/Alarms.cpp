// SPDX-License-Identifier: GPL-3.0-or-later
#include "Alarms.h"

#include "ValueFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace {

// Pairs an enum value with its text. The tables below are searched linearly in both directions, so
// each value and each text should appear once per table.
template <class T> struct TName {
    T value;
    std::string_view name;
};

// AlarmStateName and AlarmStateFromName exchange exactly these texts, so renaming one changes what
// callers parse back.
constexpr TName<TAlarmState> kStates[] = {
    {TAlarmState::Normal, "normal"},
    {TAlarmState::Unacknowledged, "unacknowledged"},
    {TAlarmState::Acknowledged, "acknowledged"},
    {TAlarmState::ReturnedUnacknowledged, "returned-unacknowledged"},
    {TAlarmState::Shelved, "shelved"},
    {TAlarmState::OutOfService, "out-of-service"},
};
constexpr TName<TAlarmPriority> kPriorities[] = {
    {TAlarmPriority::Warning, "warning"},
    {TAlarmPriority::High, "high"},
};
// A source's text becomes the second segment of an alarm id, and ParseAlarmId splits on '/', so no
// text here may contain a '/'.
constexpr TName<TAlarmSource> kSources[] = {
    {TAlarmSource::Parameter, "parameter"},     {TAlarmSource::DeviceFault, "fault"},
    {TAlarmSource::DeviceMissing, "missing"},   {TAlarmSource::DiscoveryIncomplete, "discovery"},
    {TAlarmSource::Unreachable, "unreachable"}, {TAlarmSource::NoContact, "no-contact"},
    {TAlarmSource::Notify, "notify"},           {TAlarmSource::Site, "site"},
};
constexpr TName<TAlarmCause> kCauses[] = {
    {TAlarmCause::Condition, "condition"},
    {TAlarmCause::Acknowledge, "acknowledge"},
    {TAlarmCause::Shelve, "shelve"},
    {TAlarmCause::Unshelve, "unshelve"},
    {TAlarmCause::ShelveExpired, "shelve-expired"},
    {TAlarmCause::OutOfService, "out-of-service"},
    {TAlarmCause::InService, "in-service"},
};

// An unlisted value answers "?", which no table holds, so FromName never turns it back into a
// value.
template <class T, std::size_t N> std::string_view NameOf(const TName<T> (&names)[N], T value) {
    for (const auto& n : names)
        if (n.value == value) return n.name;
    return "?";
}

// An unknown or differently cased text answers nullopt rather than a default.
template <class T, std::size_t N>
std::optional<T> FromName(const TName<T> (&names)[N], std::string_view name) {
    for (const auto& n : names)
        if (n.name == name) return n.value;
    return std::nullopt;
}

// These are the only sources whose key names a device. AlarmId gives them a device segment, and
// WellFormed demands a device for them and none for all others.
bool ForDevice(TAlarmSource source) {
    return source == TAlarmSource::Parameter || source == TAlarmSource::DeviceFault ||
           source == TAlarmSource::DeviceMissing;
}

// Notify is the one key with no site. For example, {"A", Parameter, "X", 3} passes, {"A",
// Parameter, "X", -1} fails, {"A", Site, "", -1} passes, and {"A", Site, "", -2} fails the last
// test.
bool WellFormed(const TAlarmKey& key) {
    if (key.source == TAlarmSource::Notify)
        return key.site.empty() && key.device.empty() && key.parameter == -1;
    if (key.site.empty()) return false;
    if (ForDevice(key.source) == key.device.empty()) return false;
    return (key.source == TAlarmSource::Parameter) == (key.parameter >= 0) && (key.parameter >= -1);
}

// Bytes that would cut the id apart, or a terminal line, as %XX.
// `ascii`: bytes above 0x7F too. A device's serial number is 8-bit text
// from the line, which JSON (the control socket) cannot carry as it is; a
// site's name comes from the configuration, in UTF-8, and stays readable.
std::string Escaped(const std::string& text, bool ascii = false) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // '%' is escaped so that Unescaped can tell an escape from text, and '/' because it
        // separates id segments. For example, "a/b" becomes "a%2Fb", and with ascii set the byte
        // 0xE9 becomes "%E9".
        if (c == '%' || c == '/' || byte < 0x20 || byte == 0x7F || (ascii && byte > 0x7F)) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// An id as a refusal quotes it: what the operator typed, but no byte that
// would upset a terminal.
std::string Printable(std::string text) {
    // Control bytes are replaced with '?' in place rather than escaped, so the quoted text keeps
    // the length the operator typed.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned byte = 0;
        // A '%' needs two characters after it, so "%4" at the end answers nullopt.
        if (i + 3 > text.size()) return std::nullopt;
        // from_chars reads hex in either case, so "%2f" decodes here; ParseAlarmId then refuses it
        // because re-encoding gives "%2F". "%4G" stops after one digit and fails the end check.
        const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, byte, 16);
        if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(byte);
        // This skips the two hex digits; the loop's own increment steps past the second.
        i += 2;
    }
    return out;
}

// A cleared alarm stays ReturnedUnacknowledged until someone acknowledges it. Only cleared and
// acknowledged together give Normal.
TAlarmState Derived(bool active, bool acknowledged) {
    if (active) return acknowledged ? TAlarmState::Acknowledged : TAlarmState::Unacknowledged;
    return acknowledged ? TAlarmState::Normal : TAlarmState::ReturnedUnacknowledged;
}

bool Unacknowledged(TAlarmState state) {
    return state == TAlarmState::Unacknowledged || state == TAlarmState::ReturnedUnacknowledged;
}

// The site's own entry holds its service state. With no device and parameter -1 its key passes
// WellFormed.
TAlarmKey SiteKey(const std::string& site) {
    return {site, TAlarmSource::Site, {}, -1};
}

std::string ValueText(const TParameterRow& row, std::uint32_t raw) {
    std::string text = FormatValue(row.format, raw);
    if (!row.dim.empty()) text += " " + row.dim;
    return text;
}

// The text has at least four hex digits, and more when bits exceed 0xFFFF: 0x1A gives "0x001A",
// and 0x12345 gives "0x12345".
std::string StateBitsText(std::uint32_t bits) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", bits);
    return hex;
}

} // namespace

std::string_view AlarmStateName(TAlarmState state) {
    return NameOf(kStates, state);
}
std::optional<TAlarmState> AlarmStateFromName(std::string_view name) {
    return FromName(kStates, name);
}
std::string_view AlarmPriorityName(TAlarmPriority priority) {
    return NameOf(kPriorities, priority);
}
std::optional<TAlarmPriority> AlarmPriorityFromName(std::string_view name) {
    return FromName(kPriorities, name);
}
std::string_view AlarmSourceName(TAlarmSource source) {
    return NameOf(kSources, source);
}
std::optional<TAlarmSource> AlarmSourceFromName(std::string_view name) {
    return FromName(kSources, name);
}
std::string_view AlarmCauseName(TAlarmCause cause) {
    return NameOf(kCauses, cause);
}
std::optional<TAlarmCause> AlarmCauseFromName(std::string_view name) {
    return FromName(kCauses, name);
}

// Without a serial number the id falls back to "@" plus the address, so address 7 gives "@7". A
// serial that itself starts with '@' gets a second one ("@7" gives "@@7"), so a serial can never
// equal an address-based id.
std::string DeviceId(const std::string& serialNumber, std::uint8_t address) {
    if (serialNumber.empty()) return "@" + std::to_string(address);
    return serialNumber[0] == '@' ? "@" + serialNumber : serialNumber;
}

std::string AlarmId(const TAlarmKey& key) {
    // The layout is site/source[/device][/parameter], for example "North/parameter/SN12/3" or
    // "North/site". The siteless notify alarm is "/notify".
    std::string id = Escaped(key.site) + "/" + std::string(AlarmSourceName(key.source));
    if (ForDevice(key.source)) id += "/" + Escaped(key.device, true);
    if (key.source == TAlarmSource::Parameter) id += "/" + std::to_string(key.parameter);
    return id;
}

std::optional<TAlarmKey> ParseAlarmId(std::string_view id) {
    std::vector<std::string_view> parts;
    // Splits on every '/' and keeps empty segments, so "a//b" gives three parts. With slash at
    // npos, the substring takes the rest of the id.
    for (std::size_t start = 0;;) {
        const auto slash = id.find('/', start);
        parts.push_back(id.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (parts.size() < 2) return std::nullopt;
    const auto source = AlarmSourceFromName(parts[1]);
    const auto site = Unescaped(parts[0]);
    if (!source || !site) return std::nullopt;
    TAlarmKey key{*site, *source, {}, -1};
    // The segment count expected per source is 4 for Parameter, 3 for the other device sources and
    // 2 for the rest.
    const std::size_t wanted = *source == TAlarmSource::Parameter ? 4 : ForDevice(*source) ? 3 : 2;
    if (parts.size() != wanted) return std::nullopt;
    if (wanted >= 3) {
        const auto device = Unescaped(parts[2]);
        if (!device) return std::nullopt;
        key.device = *device;
    }
    if (wanted == 4) {
        const std::string_view index = parts[3];
        // from_chars accepts a leading '-' but not '+'. "-1" parses and WellFormed then refuses
        // it; "03" parses to 3, but it re-encodes as "3", so the comparison below refuses it.
        const auto [end, ec] =
            std::from_chars(index.data(), index.data() + index.size(), key.parameter);
        if (ec != std::errc() || end != index.data() + index.size()) return std::nullopt;
    }
    // One key, one text: "%41" for "A", a leading zero or a sign would let
    // two ids name the same alarm.
    if (!WellFormed(key) || AlarmId(key) != id) return std::nullopt;
    return key;
}

// Both the default on-delay and every per-site value are at least one scan, so 0 or a negative
// number becomes 1. An alarm therefore always needs an outside reading to rise.
TAlarmEngine::TAlarmEngine(int onDelay) : onDelay_(std::max(onDelay, 1)) {}

void TAlarmEngine::SetOnDelay(const std::string& site, int scans) {
    siteOnDelay_[site] = std::max(scans, 1);
}

int TAlarmEngine::OnDelayOf(const std::string& site) const {
    const auto it = siteOnDelay_.find(site);
    // A site without its own setting uses the engine-wide default.
    return it == siteOnDelay_.end() ? onDelay_ : it->second;
}

bool TAlarmEngine::ObserveParameter(const std::string& site, const std::string& device,
                                    const TParameterRow& row, TWallTime now) {
    if (site.empty() || device.empty() || row.id < 0) return false;
    const TAlarmKey key{site, TAlarmSource::Parameter, device, row.id};
    const std::string name = row.name.empty() ? "parameter " + std::to_string(row.id) : row.name;
    // Value and limits are compared as unsigned 32-bit numbers. Bit 0x80 of row.mode selects High
    // priority for this alarm.
    const auto value = static_cast<std::uint32_t>(row.value);
    const auto min = static_cast<std::uint32_t>(row.min);
    const auto max = static_cast<std::uint32_t>(row.max);
    TReading r;
    r.onDelay = true;
    r.value = value;
    r.priority = (static_cast<std::uint32_t>(row.mode) & 0x80) != 0 ? TAlarmPriority::High
                                                                    : TAlarmPriority::Warning;
    switch (ParameterState(row)) {
    case TParamState::NotWatched:
        // Here outside and holding stay false, so an active alarm clears and no new entry is made.
        r.text = name + " " + ValueText(row, value) + ", no longer watched (no check in its MODE)";
        break;
    case TParamState::BelowMin:
        // outside counts toward the on-delay while the alarm is inactive, and holding keeps an
        // already active alarm raised.
        r.outside = r.holding = true;
        r.limit = min;
        r.text = name + " " + ValueText(row, value) + " below its minimum " + ValueText(row, min);
        break;
    case TParamState::AtOrAboveMax:
        r.outside = r.holding = true;
        r.limit = max;
        r.text =
            name + " " + ValueText(row, value) + " at or above its maximum " + ValueText(row, max);
        break;
    case TParamState::InLimits: {
        // Back only when inside by more than the band. The band never takes
        // more than half the room between the limits, so that some value
        // always brings the alarm back.
        std::uint64_t band = ThresholdBand(row);
        // For example, min 10, max 20 and band 8 cap the band at (20-10-1)/2 = 4, so the alarm
        // clears only for a value of 14 or 15. When max <= min the band is 0. The 64-bit band
        // keeps min + band and value + band from overflowing.
        band = max > min ? std::min<std::uint64_t>(band, (std::uint64_t{max} - min - 1) / 2) : 0;
        r.holding = !(value >= min + band && value + band < max);
        r.text = name + " " + ValueText(row, value) + ", inside its limits " + ValueText(row, min) +
                 " to " + ValueText(row, max);
        break;
    }
    }
    Observe(key, r, now);
    return true;
}

bool TAlarmEngine::ObserveDeviceFault(const std::string& site, const std::string& device,
                                      bool fault, std::uint32_t stateBits, const std::string& what,
                                      TWallTime now) {
    if (site.empty() || device.empty()) return false;
    TReading r;
    // A fault waits for the on-delay to raise but clears on the first normal reading, because
    // holding follows fault.
    r.outside = r.holding = fault;
    r.onDelay = true;
    r.priority = TAlarmPriority::High;
    r.value = stateBits;
    r.text = "device " + device + (fault ? " state fault" : " state normal") +
             (what.empty() ? std::string() : ": " + what) + " (state " + StateBitsText(stateBits) +
             ")";
    Observe({site, TAlarmSource::DeviceFault, device, -1}, r, now);
    return true;
}

bool TAlarmEngine::ObserveDeviceMissing(const std::string& site, const std::string& device,
                                        bool missing, TWallTime now) {
    if (site.empty() || device.empty()) return false;
    TReading r;
    r.outside = r.holding = missing;
    r.priority = TAlarmPriority::High;
    r.text = "device " + device + (missing ? " no longer answers" : " answers again");
    Observe({site, TAlarmSource::DeviceMissing, device, -1}, r, now);
    return true;
}

bool TAlarmEngine::ObserveDiscoveryIncomplete(const std::string& site, bool incomplete,
                                              TWallTime now) {
    if (site.empty()) return false;
    TReading r;
    r.outside = r.holding = incomplete;
    r.priority = TAlarmPriority::Warning;
    r.text = incomplete ? "discovery incomplete" : "discovery complete";
    Observe({site, TAlarmSource::DiscoveryIncomplete, {}, -1}, r, now);
    return true;
}

bool TAlarmEngine::ObserveUnreachable(const std::string& site, bool unreachable, TWallTime now) {
    if (site.empty()) return false;
    TReading r;
    r.outside = r.holding = unreachable;
    r.priority = TAlarmPriority::High;
    r.text = unreachable ? "site does not answer" : "site answers again";
    Observe({site, TAlarmSource::Unreachable, {}, -1}, r, now);
    return true;
}

bool TAlarmEngine::ObserveNoContact(const std::string& site, bool noContact, TWallTime now) {
    if (site.empty()) return false;
    TReading r;
    r.outside = r.holding = noContact;
    r.priority = TAlarmPriority::High;
    r.text = noContact ? "no contact: the site's calls failed" : "contact again";
    Observe({site, TAlarmSource::NoContact, {}, -1}, r, now);
    return true;
}

void TAlarmEngine::ObserveNotifyFailing(bool failing, const std::string& what, TWallTime now) {
    TReading r;
    r.outside = r.holding = failing;
    r.priority = TAlarmPriority::High;
    r.text = failing ? "notifications failing" + (what.empty() ? std::string() : ": " + what)
                     : "notifications delivered again";
    // This is the only observation without a site. Its key is well formed only with empty site and
    // device and parameter -1.
    Observe({{}, TAlarmSource::Notify, {}, -1}, r, now);
}

void TAlarmEngine::Observe(const TAlarmKey& key, const TReading& r, TWallTime now) {
    // While the site is out of service, readings are dropped entirely: they are neither counted
    // toward the on-delay nor remembered.
    if (OutOfService(key.site)) return;
    auto it = alarms_.find(key);
    if (it == alarms_.end()) {
        // A condition never seen active leaves nothing to remember.
        if (!r.outside) return;
        // The priority is set before before is copied, so the new entry's record already differs
        // from an empty one and gets marked changed.
        it = alarms_.emplace(key, TEntry{}).first;
        it->second.record.key = key;
        it->second.record.priority = r.priority;
    }
    TEntry& e = it->second;
    TAlarmRecord& a = e.record;
    // MarkIfChanged compares against before. e.value and e.text live outside the record, so a new
    // value alone does not mark the key.
    const TAlarmRecord before = a;
    a.priority = r.priority;
    e.value = r.value;
    // A reading without a limit leaves the last one in place, so a cleared alarm still reports the
    // limit it crossed.
    if (r.limit) a.limit = r.limit;
    e.text = r.text;
    const bool was = a.active;
    if (!a.active) {
        if (r.outside) {
            // On-delay example with a delay of 3: the first two outside readings only raise
            // pending to 1 and 2, and the third makes the alarm active and resets pending. An
            // inside reading in between resets the count to 0.
            ++a.pending;
            if (!r.onDelay || a.pending >= OnDelayOf(key.site)) {
                a.active = true;
                a.pending = 0;
            }
        } else {
            a.pending = 0;
        }
    } else if (!r.holding) {
        a.active = false;
    }
    if (a.active != was) {
        // A raise is news to the operator, whatever was acknowledged before.
        if (a.active) a.acknowledged = false;
        // A shelved alarm keeps Shelved while its condition still moves active. EndShelve derives
        // the state from active and acknowledged later.
        if (a.state != TAlarmState::Shelved)
            Move(e, Derived(a.active, a.acknowledged), TAlarmCause::Condition, now, {}, {}, e.text);
    }
    MarkIfChanged(e, before);
}

// Every state change passes through here. It queues a transition numbered from nextSequence_ with
// the old and new state, then sets state and since. Callers copy the record before calling so
// MarkIfChanged sees the move.
void TAlarmEngine::Move(TEntry& e, TAlarmState to, TAlarmCause cause, TWallTime now,
                        const std::string& user, const std::string& comment, std::string text) {
    TAlarmTransition t;
    t.sequence = nextSequence_++;
    t.time = now;
    t.key = e.record.key;
    t.id = AlarmId(e.record.key);
    t.priority = e.record.priority;
    t.from = e.record.state;
    t.to = to;
    t.cause = cause;
    t.value = e.value;
    t.limit = e.record.limit;
    t.user = user;
    t.comment = comment;
    t.text = std::move(text);
    e.record.state = to;
    e.record.since = now;
    transitions_.push_back(std::move(t));
}

void TAlarmEngine::MarkIfChanged(const TEntry& e, const TAlarmRecord& before) {
    if (!(e.record == before)) changed_.insert(e.record.key);
}

// A malformed id and an unknown alarm get different reasons. Only the raw text is passed through
// Printable: a parsed id equals AlarmId, which already escapes control bytes. The site entry is
// refused here because only SetOutOfService moves it.
TAlarmEngine::TEntry* TAlarmEngine::FindEntry(const std::string& id, TAlarmActionResult& refused) {
    const auto key = ParseAlarmId(id);
    if (!key) {
        refused.reason = "\"" + Printable(id) + "\" is not an alarm id";
        return nullptr;
    }
    const auto it = alarms_.find(*key);
    if (it == alarms_.end()) {
        refused.reason = "no alarm " + id;
        return nullptr;
    }
    if (key->source == TAlarmSource::Site) {
        refused.reason = id + " is the site's service state: use out-of-service";
        return nullptr;
    }
    return &it->second;
}

void TAlarmEngine::Acknowledged(TEntry& e, const std::string& user, const std::string& comment,
                                TWallTime now) {
    const TAlarmRecord before = e.record;
    // The condition is untouched: an active alarm becomes Acknowledged, and a returned one becomes
    // Normal.
    e.record.acknowledged = true;
    Move(e, Derived(e.record.active, true), TAlarmCause::Acknowledge, now, user, comment,
         "acknowledged by " + user);
    MarkIfChanged(e, before);
}

TAlarmActionResult TAlarmEngine::Acknowledge(const std::string& id, const std::string& user,
                                             const std::string& comment, TWallTime now) {
    TAlarmActionResult result;
    if (user.empty()) {
        result.reason = "an acknowledgement needs the user's name";
        return result;
    }
    TEntry* e = FindEntry(id, result);
    if (!e) return result;
    // Only Unacknowledged and ReturnedUnacknowledged pass. Any other state is refused, and the
    // reason names that state.
    if (!Unacknowledged(e->record.state)) {
        result.reason =
            id + " is " + std::string(AlarmStateName(e->record.state)) + ", not unacknowledged";
        return result;
    }
    Acknowledged(*e, user, comment, now);
    result.done = true;
    result.changed = 1;
    return result;
}

TAlarmActionResult TAlarmEngine::AcknowledgeSite(const std::string& site, const std::string& user,
                                                 const std::string& comment, TWallTime now) {
    TAlarmActionResult result;
    if (user.empty()) {
        result.reason = "an acknowledgement needs the user's name";
        return result;
    }
    // The loop walks from the site's lowest key until the site changes. The site entry is only
    // Normal or OutOfService, so the Unacknowledged test skips it.
    for (auto it = alarms_.lower_bound({site, TAlarmSource::Parameter, {}, -1});
         it != alarms_.end() && it->first.site == site; ++it) {
        if (!Unacknowledged(it->second.record.state)) continue;
        Acknowledged(it->second, user, comment, now);
        ++result.changed;
    }
    // done means at least one alarm was acknowledged. A site with no entries gets the same
    // refusal.
    result.done = result.changed > 0;
    if (!result.done) result.reason = "site " + site + " has no unacknowledged alarm";
    return result;
}

TAlarmActionResult TAlarmEngine::Shelve(const std::string& id, TWallTime until,
                                        const std::string& user, const std::string& comment,
                                        TWallTime now) {
    TAlarmActionResult result;
    if (user.empty()) {
        result.reason = "a shelve needs the user's name";
        return result;
    }
    TEntry* e = FindEntry(id, result);
    if (!e) return result;
    // Any other state can be shelved, including Normal and an already shelved alarm, which gets
    // the new end time.
    if (e->record.state == TAlarmState::OutOfService || OutOfService(e->record.key.site)) {
        result.reason = id + ": the site is out of service";
        return result;
    }
    if (until <= now) {
        result.reason = "a shelve must end after now (" + WallTimeText(now) + ")";
        return result;
    }
    const TAlarmRecord before = e->record;
    e->record.shelvedUntil = until;
    Move(*e, TAlarmState::Shelved, TAlarmCause::Shelve, now, user, comment,
         "shelved by " + user + " until " + WallTimeText(until));
    MarkIfChanged(*e, before);
    result.done = true;
    result.changed = 1;
    return result;
}

void TAlarmEngine::EndShelve(TEntry& e, TAlarmCause cause, const std::string& user,
                             const std::string& comment, TWallTime now) {
    const TAlarmRecord before = e.record;
    TAlarmRecord& a = e.record;
    const std::string until = WallTimeText(a.shelvedUntil);
    // Whoever shelved it knew of the condition; one gone by now asks nothing.
    if (!a.active) a.acknowledged = true;
    a.shelvedUntil = {};
    // If the alarm was still active when the shelve ends, its acknowledgement decides the state.
    // If it was raised during the shelve, that raise cleared acknowledged, so it comes back
    // Unacknowledged.
    Move(e, Derived(a.active, a.acknowledged), cause, now, user, comment,
         cause == TAlarmCause::ShelveExpired ? "shelve until " + until + " expired"
                                             : "unshelved by " + user);
    MarkIfChanged(e, before);
}

TAlarmActionResult TAlarmEngine::Unshelve(const std::string& id, const std::string& user,
                                          const std::string& comment, TWallTime now) {
    TAlarmActionResult result;
    if (user.empty()) {
        result.reason = "an unshelve needs the user's name";
        return result;
    }
    TEntry* e = FindEntry(id, result);
    if (!e) return result;
    if (e->record.state != TAlarmState::Shelved) {
        result.reason =
            id + " is " + std::string(AlarmStateName(e->record.state)) + ", not shelved";
        return result;
    }
    EndShelve(*e, TAlarmCause::Unshelve, user, comment, now);
    result.done = true;
    result.changed = 1;
    return result;
}

// Meant to be called periodically. An end time equal to now counts as expired, the same test
// Shelve uses to refuse.
void TAlarmEngine::Tick(TWallTime now) {
    for (auto& [key, e] : alarms_) {
        if (e.record.state == TAlarmState::Shelved && e.record.shelvedUntil <= now)
            EndShelve(e, TAlarmCause::ShelveExpired, {}, {}, now);
    }
}

// The site's own entry moves first, then every other alarm of that site. Going out of service also
// wipes each condition, so the site comes back with nothing raised.
TAlarmActionResult TAlarmEngine::SetOutOfService(const std::string& site, bool on,
                                                 const std::string& user,
                                                 const std::string& comment, TWallTime now) {
    TAlarmActionResult result;
    if (user.empty()) {
        result.reason = "putting a site out of service or back needs the user's name";
        return result;
    }
    if (site.empty()) {
        result.reason = "no site named";
        return result;
    }
    // Asking for the current state is refused, so each accepted call journals a real change.
    if (OutOfService(site) == on) {
        result.reason = "site " + site + (on ? " is already out of service" : " is in service");
        return result;
    }
    const TAlarmKey siteKey = SiteKey(site);
    auto siteIt = alarms_.find(siteKey);
    if (siteIt == alarms_.end()) {
        siteIt = alarms_.emplace(siteKey, TEntry{}).first;
        siteIt->second.record.key = siteKey;
    }
    const TAlarmCause cause = on ? TAlarmCause::OutOfService : TAlarmCause::InService;
    const TAlarmState to = on ? TAlarmState::OutOfService : TAlarmState::Normal;
    {
        TEntry& s = siteIt->second;
        const TAlarmRecord before = s.record;
        Move(s, to, cause, now, user, comment,
             "site " + std::string(on ? "out of service" : "back in service") + ", by " + user);
        MarkIfChanged(s, before);
        ++result.changed;
    }
    for (auto it = alarms_.lower_bound({site, TAlarmSource::Parameter, {}, -1});
         it != alarms_.end() && it->first.site == site; ++it) {
        TEntry& e = it->second;
        if (e.record.key.source == TAlarmSource::Site) continue;
        const TAlarmRecord before = e.record;
        if (on) {
            // Forget the condition: the site starts afresh when it is back.
            e.record.active = false;
            e.record.acknowledged = true;
            e.record.pending = 0;
            e.record.shelvedUntil = {};
        }
        // Going out, every alarm not already Normal moves to OutOfService, while Normal ones stay
        // Normal. Coming back, only alarms marked OutOfService move, and they return to Normal
        // because the wipe left them inactive and acknowledged.
        const bool moves = on ? e.record.state != TAlarmState::Normal
                              : e.record.state == TAlarmState::OutOfService;
        if (moves) {
            Move(e, to, cause, now, user, comment,
                 on ? "out of service with its site" : "back in service with its site");
            ++result.changed;
        }
        // This runs even without a move, because the wipe can still change a Normal alarm's
        // pending count.
        MarkIfChanged(e, before);
    }
    result.done = true;
    return result;
}

// Transitions pile up until taken. Each call hands over the queue and leaves it empty.
std::vector<TAlarmTransition> TAlarmEngine::TakeTransitions() {
    return std::exchange(transitions_, {});
}

// Each changed key appears once and shows its record as it is now, not as it was when first
// marked. at() finds every key because no path here erases an entry, and Restore clears changed_
// when it replaces the map.
std::vector<TAlarmRecord> TAlarmEngine::TakeChanged() {
    std::vector<TAlarmRecord> out;
    out.reserve(changed_.size());
    for (const TAlarmKey& key : changed_)
        out.push_back(alarms_.at(key).record);
    changed_.clear();
    return out;
}

void TAlarmEngine::ForEach(const std::function<void(const TAlarmRecord&)>& visit) const {
    for (const auto& [key, e] : alarms_)
        visit(e.record);
}

// Normal alarms with no pending count are left out, and Observe recreates them on their next
// outside reading. nextSequence carries over so transition numbers continue after a restore.
TAlarmSnapshot TAlarmEngine::Snapshot() const {
    TAlarmSnapshot s;
    s.nextSequence = nextSequence_;
    for (const auto& [key, e] : alarms_) {
        if (e.record.state != TAlarmState::Normal || e.record.pending != 0)
            s.alarms.push_back(e.record);
    }
    return s;
}

bool TAlarmEngine::Restore(const TAlarmSnapshot& snapshot, std::string* error) {
    const auto refuse = [&](const TAlarmKey& key, const std::string& why) {
        if (error) *error = AlarmId(key) + ": " + why;
        return false;
    };
    if (snapshot.nextSequence == 0) {
        if (error) *error = "the next sequence number is 0; the journal counts from 1";
        return false;
    }
    std::map<TAlarmKey, TEntry> alarms;
    std::set<std::string> outOfService;
    for (const TAlarmRecord& a : snapshot.alarms) {
        if (!WellFormed(a.key)) return refuse(a.key, "the key is not well formed");
        // The value and text start empty until the next reading fills them in.
        if (!alarms.emplace(a.key, TEntry{a, {}, {}}).second) return refuse(a.key, "given twice");
        // Pending only counts toward raising, so an active alarm must carry none.
        if (a.pending < 0 || (a.active && a.pending != 0))
            return refuse(a.key, "pending " + std::to_string(a.pending) + " does not fit");
        // An end time exists exactly when the alarm is shelved, as Shelve and EndShelve keep it.
        if ((a.state == TAlarmState::Shelved) != (a.shelvedUntil != TWallTime{}))
            return refuse(a.key, "a shelve time belongs to a shelved alarm only");
        if (a.key.source == TAlarmSource::Site) {
            if (a.state == TAlarmState::OutOfService)
                outOfService.insert(a.key.site);
            else if (a.state != TAlarmState::Normal)
                return refuse(a.key, "a site is only normal or out of service");
        }
    }
    // This is a second pass because which sites are out of service is known only after every site
    // entry has been seen.
    for (const auto& [key, e] : alarms) {
        const TAlarmRecord& a = e.record;
        const std::string state(AlarmStateName(a.state));
        if (outOfService.count(key.site)) {
            // Going out of service forgot every condition of the site.
            if ((a.state != TAlarmState::Normal && a.state != TAlarmState::OutOfService) ||
                a.active || !a.acknowledged || a.pending != 0)
                return refuse(key, state + " on a site out of service");
        } else if (a.state == TAlarmState::OutOfService) {
            return refuse(key, "out of service on a site in service");
        } else if (a.state != TAlarmState::Shelved &&
                   a.state != Derived(a.active, a.acknowledged)) {
            return refuse(key, state + " does not follow from its condition and acknowledgement");
        }
    }
    // The engine changes only after every record passes. Any refusal leaves the current alarms and
    // sequence untouched.
    alarms_ = std::move(alarms);
    nextSequence_ = snapshot.nextSequence;
    transitions_.clear();
    changed_.clear();
    return true;
}

const TAlarmRecord* TAlarmEngine::Find(const TAlarmKey& key) const {
    const auto it = alarms_.find(key);
    return it == alarms_.end() ? nullptr : &it->second.record;
}

// A site with no entry of its own counts as in service.
bool TAlarmEngine::OutOfService(const std::string& site) const {
    const TAlarmRecord* s = Find(SiteKey(site));
    return s && s->state == TAlarmState::OutOfService;
}

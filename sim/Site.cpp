// SPDX-License-Identifier: GPL-3.0-or-later
#include "Site.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// The longest values reply that fits a body: count byte and 84 triples.
constexpr std::size_t kValuesPerFrame = 84;
// History records of 13 bytes after the count byte.
constexpr std::size_t kRecordsPerFrame = 19;
// Cap on the history each keeper holds: once a new record makes 201, TickDevice drops the oldest,
// so a keeper's history never exceeds 200 records.
constexpr std::size_t kHistoryKept = 200;
// An alarm text is queued only while the outbox holds fewer than this many frames; the history
// record is still written when the text is skipped.
constexpr std::size_t kUnaskedBacklog = 32;

// Counts days from a March-based year, so any leap day falls at the end of the year. Trace for
// 2000-03-01: y stays 2000, era 5, yoe 0, doy 0, doe 0, giving 5*146097-719468 = 11017. For
// January the year is decremented first and doy starts at 306.
long long DaysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<long long>(era) * 146097 + static_cast<long long>(doe) - 719468;
}

// Gives the state bit specific to an alarm kind. Any kind not listed yields 0, so callers OR
// kStateAlarm in separately and such a parameter sets only the general alarm bit.
std::uint8_t AlarmBit(TAlarmKind k) {
    switch (k) {
    case TAlarmKind::Temperature:
        return kStateTemp;
    case TAlarmKind::OverCurrent:
        return kStateOverCurrent;
    case TAlarmKind::Vswr:
        return kStateVswr;
    default:
        return 0;
    }
}

// Returns the value of the first attribute with that name, or an empty string when none matches.
std::string AttributeValue(const TSimDevice& d, const std::string& name) {
    for (const auto& a : d.attributes)
        if (a.name == name) return a.value;
    return {};
}

void Put(Bytes& b, std::uint8_t v) {
    b.push_back(v);
}
// Little-endian: 0x1234 is written as 0x34 then 0x12, the order the ReadWordOrZero calls in Apply
// read back.
void PutWord(Bytes& b, std::uint16_t w) {
    b.push_back(static_cast<std::uint8_t>(w & 0xFF));
    b.push_back(static_cast<std::uint8_t>(w >> 8));
}
// Encodes through WriteShortString, so the bytes match what ReadShortString decodes on the
// receiving side.
void PutText(Bytes& b, const std::string& s) {
    TMemoryStream m;
    WriteShortString(m, s);
    b.insert(b.end(), m.Data().begin(), m.Data().end());
}

// `children` counts only the hub's selected channel, which must be 1-based and non-zero; the last
// byte totals every channel and is clamped to 255. For a device on the bus, the caller passes
// owner 0.
Bytes DefinitionForm(const TSimDevice& d, std::uint8_t owner) {
    const std::uint8_t children =
        d.hub ? static_cast<std::uint8_t>(d.channels[d.selectedChannel - 1].size()) : 0;
    std::size_t allChildren = 0;
    for (const auto& ch : d.channels)
        allChildren += ch.size();
    Bytes b{d.line,
            owner,
            d.devId,
            d.mode,
            d.state,
            static_cast<std::uint8_t>(d.attributes.size()),
            static_cast<std::uint8_t>(d.parameters.size()),
            static_cast<std::uint8_t>(d.controls.size()),
            static_cast<std::uint8_t>(d.commands.size()),
            children,
            d.maxAttributes,
            d.maxParameters,
            d.maxControls,
            d.maxCommands,
            static_cast<std::uint8_t>(std::min<std::size_t>(allChildren, 255))};
    PutText(b, d.version);
    return b;
}

// Each row form begins with its row index byte, so the program can place rows that arrive as
// separate frames.
Bytes AttributeRowForm(const TSimDevice& d, std::size_t i) {
    const auto& a = d.attributes[i];
    Bytes b{static_cast<std::uint8_t>(i)};
    PutText(b, a.name);
    PutText(b, a.value);
    Put(b, a.options);
    return b;
}

Bytes ParameterRowForm(const TSimDevice& d, std::size_t i) {
    const auto& p = d.parameters[i];
    Bytes b{static_cast<std::uint8_t>(i), p.group, p.klass, p.mode, p.state, p.assoc, p.format};
    PutWord(b, p.scale);
    PutWord(b, p.value);
    PutWord(b, p.min);
    PutWord(b, p.max);
    PutWord(b, p.threshold);
    Put(b, p.calc);
    PutText(b, p.name);
    PutText(b, p.dim);
    return b;
}

Bytes ControlRowForm(const TSimDevice& d, std::size_t i) {
    const auto& c = d.controls[i];
    Bytes b{static_cast<std::uint8_t>(i), c.assoc};
    PutWord(b, c.value);
    PutWord(b, c.min);
    PutWord(b, c.max);
    PutText(b, c.name);
    return b;
}

Bytes CommandRowForm(const TSimDevice& d, std::size_t i) {
    Bytes b{static_cast<std::uint8_t>(i)};
    PutText(b, d.commands[i].name);
    return b;
}

} // namespace

// Seconds since 1970-01-01 00:00:00, the day count from DaysFromCivil scaled by 86400 plus the
// time of day.
long long EpochSeconds(const TSimClock& c) {
    return DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

// Inverse of EpochSeconds. A negative remainder is moved into the previous day, so s = -1 gives
// days -1 and rem 86399, which is 1969-12-31 23:59:59.
TSimClock ClockFromEpoch(long long s) {
    long long days = s / 86400;
    long long rem = s % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
    TSimClock c;
    // The year is clamped, not wrapped, because TSimClock holds it in 16 bits.
    c.year = static_cast<std::uint16_t>(std::clamp<long long>(y, 0, 65535));
    c.month = static_cast<std::uint8_t>(m);
    c.day = static_cast<std::uint8_t>(d);
    c.hour = static_cast<std::uint8_t>(rem / 3600);
    c.minute = static_cast<std::uint8_t>(rem / 60 % 60);
    c.second = static_cast<std::uint8_t>(rem % 60);
    return c;
}

// Seven bytes, seconds first and the year as a little-endian word last, the same layout Apply
// parses for an incoming opDateTime.
Bytes ClockForm(const TSimClock& c) {
    Bytes b{c.second, c.minute, c.hour, c.day, c.month};
    PutWord(b, c.year);
    return b;
}

TSite::TSite(TSiteConfig config, TDeviceFaults faults)
    : config_(std::move(config)), faults_(std::move(faults)), rng_(config_.seed) {
    startEpochS_ = EpochSeconds(config_.clock);
    // Each parameter's wandering level starts at its configured value, for children on every
    // channel too, so the first tick moves from the configured reading.
    auto init = [](TSimDevice& d) {
        for (auto& p : d.parameters)
            p.level = p.value;
    };
    for (auto& d : config_.devices) {
        init(d);
        for (auto& ch : d.channels)
            for (auto& c : ch)
                init(c);
    }
    // With no positive interval, nextExcursionS_ stays -1 and Tick never starts an excursion.
    // Otherwise the first one comes an exponentially distributed gap of at least 1 s after start.
    if (config_.excursionIntervalS > 0) {
        std::exponential_distribution<double> gap(1.0 / config_.excursionIntervalS);
        nextExcursionS_ = static_cast<long>(gap(rng_)) + 1;
    }
}

std::uint8_t TSite::TurnAddress() const {
    // A site with no devices still needs a source for its replies and uses 2.
    return config_.devices.empty() ? 2 : config_.devices.front().address;
}

// Bus devices are checked before the children of each hub, and only the children on a hub's
// selected channel can match. A child on another channel resolves to an empty target.
TSite::TTarget TSite::Resolve(std::uint8_t address) {
    for (auto& d : config_.devices) {
        if (d.address == address) return {&d, nullptr};
        if (!d.hub) continue;
        for (auto& c : d.channels[d.selectedChannel - 1])
            if (c.address == address) return {&c, &d};
    }
    return {};
}

TSimDevice* TSite::FindDevice(std::uint8_t address) {
    return Resolve(address).device;
}

bool TSite::Silent(std::uint8_t address, Millis now) const {
    const auto it = faults_.silentFrom.find(address);
    // Silence starts at the configured moment inclusive and never ends.
    return it != faults_.silentFrom.end() && now >= it->second;
}

TSimClock TSite::ClockOf(const TSimDevice& device, Millis now) const {
    return ClockFromEpoch(startEpochS_ + now.count() / 1000 + device.clockOffsetS);
}

// The answersAs fault swaps the source before framing. The sequence counter skips 0 when it wraps,
// so 255 is followed by 1.
void TSite::Emit(std::uint8_t src, std::uint8_t opcode, const Bytes& body) {
    const auto as = faults_.answersAs.find(src);
    if (as != faults_.answersAs.end()) src = as->second;
    if (++sequence_ == 0) sequence_ = 1;
    outbox_.push_back(BuildFrame(kProgramAddress, src, sequence_, opcode, body));
}

// A child's form goes out from its hub, prefixed with the child's address; a bus device sends the
// plain form itself.
void TSite::Send(const TTarget& t, std::uint8_t plainOp, std::uint8_t childOp, const Bytes& form) {
    if (t.hub) {
        Bytes body{t.device->address};
        body.insert(body.end(), form.begin(), form.end());
        Emit(t.hub->address, childOp, body);
    } else {
        Emit(t.device->address, plainOp, form);
    }
}

// Compares byte 2 of each queued frame with src; frames of two bytes or fewer never match.
bool TSite::HasQueuedFrom(std::uint8_t src) const {
    return std::any_of(outbox_.begin(), outbox_.end(),
                       [src](const Bytes& f) { return f.size() > 2 && f[2] == src; });
}

void TSite::Receive(const TFrame& f, Millis now) {
    // Time is brought up to `now` before answering, so replies carry values and alarms as of this
    // frame.
    Advance(now);
    if (f.opcode == opEndOfTurn) return;
    if (f.opcode == opAccessPassword && f.dest == kBroadcast) {
        Password(f);
        return;
    }
    if (accessRequired_) return; // a locked site answers nothing but the password
    if (f.dest == kBroadcast) {
        if (f.opcode == opPoll) Poll(now);
        return;
    }
    TTarget t = Resolve(f.dest);
    if (!t.device) return;
    // A child stays silent when either it or its hub is silent.
    if (Silent(t.device->address, now) || (t.hub && Silent(t.hub->address, now))) return;
    Apply(t, f, now);
}

void TSite::Password(const TFrame& f) {
    // The program sends the password three times in a row; the first one
    // decides the call and the repeats are not answered.
    if (!accessRequired_ || accessDecided_) return;
    // A wrong password also sets the decision, so the site stays locked and ignores further
    // passwords until RequireAccess starts a new call.
    accessDecided_ = true;
    TMemoryStream body(f.body);
    const std::string given = ReadShortString(body);
    // An empty password travels as the single byte 0, which reads as "".
    if (given == config_.password) {
        accessRequired_ = false;
        Emit(TurnAddress(), opAccessGranted, {});
    } else {
        Emit(TurnAddress(), opIllegalPassword, {});
    }
}

// Only SelectHub sets channelReportDue. The new channel's definition, rows and hub state are
// queued at the next poll, after the hub's present frame.
void TSite::Poll(Millis now) {
    for (auto& d : config_.devices) {
        if (Silent(d.address, now)) continue;
        // A device still sending its tables has something better to report.
        if (!HasQueuedFrom(d.address)) Emit(d.address, opPresent, {});
        if (d.hub && d.channelReportDue) {
            d.channelReportDue = false;
            SendDefinition({&d, nullptr});
            ReportChannel(d);
        }
    }
}

void TSite::SendDefinition(const TTarget& t) {
    Send(t, opDefinition, opChildDefinition, DefinitionForm(*t.device, t.hub ? t.hub->address : 0));
}

void TSite::SendRows(const TTarget& t) {
    const TSimDevice& d = *t.device;
    for (std::size_t i = 0; i < d.attributes.size(); ++i)
        Send(t, opAttributeRow, opChildAttributeRow, AttributeRowForm(d, i));
    for (std::size_t i = 0; i < d.parameters.size(); ++i)
        Send(t, opParameterRow, opChildParameterRow, ParameterRowForm(d, i));
    for (std::size_t i = 0; i < d.controls.size(); ++i)
        Send(t, opControlRow, opChildControlRow, ControlRowForm(d, i));
    for (std::size_t i = 0; i < d.commands.size(); ++i)
        Send(t, opCommandRow, opChildCommandRow, CommandRowForm(d, i));
}

// Order is definition, then every row table, then for a hub its selected channel, so the program
// knows a device before its rows arrive.
void TSite::ReportDevice(const TTarget& t) {
    SendDefinition(t);
    SendRows(t);
    if (t.device->hub) ReportChannel(*t.device);
}

// All child definitions go out before any child rows. The hub state byte keeps the low nibble of
// the hub's state and sets bit 4+ch for each non-empty channel: state 0x05 with channels 1 and 3
// filled gives 0x55. Four channels are indexed, so a hub must have at least four.
void TSite::ReportChannel(TSimDevice& hub) {
    auto& children = hub.channels[hub.selectedChannel - 1];
    for (auto& c : children)
        SendDefinition({&c, &hub});
    for (auto& c : children)
        SendRows({&c, &hub});
    std::uint8_t flags = hub.state & 0x0F;
    for (int ch = 0; ch < 4; ++ch)
        if (!hub.channels[ch].empty()) flags |= static_cast<std::uint8_t>(0x10 << ch);
    Emit(hub.address, opHubState, {flags});
}

void TSite::SendValues(const TTarget& t, const std::vector<std::uint8_t>& ids) {
    const auto& params = t.device->parameters;
    // Ids past the parameter table are dropped silently, and duplicates are kept.
    std::vector<std::uint8_t> valid;
    for (auto id : ids)
        if (id < params.size()) valid.push_back(id);
    // Chunks of at most 84 id/value triples: 200 ids give frames of 84, 84 and 32. With no valid
    // ids, a single frame with count 0 still answers, and the break stops the loop after it.
    for (std::size_t from = 0; from < valid.size() || from == 0; from += kValuesPerFrame) {
        const std::size_t n = std::min(kValuesPerFrame, valid.size() - from);
        Bytes b{static_cast<std::uint8_t>(n)};
        for (std::size_t k = 0; k < n; ++k) {
            Put(b, valid[from + k]);
            PutWord(b, params[valid[from + k]].value);
        }
        Send(t, opParameterValues, opChildParameterValues, b);
        if (valid.empty()) break;
    }
}

// Thirteen bytes per record (seven clock bytes and six more), nineteen per frame: 200 records give
// ten frames of 19 and one of 10. An empty history still answers with one frame of count 0.
void TSite::SendHistory(const TTarget& t) {
    const auto& h = t.device->history;
    // Source is the device's own address: the program keeps it in its tree
    // whether it sits on the bus or behind a hub.
    for (std::size_t from = 0; from < h.size() || from == 0; from += kRecordsPerFrame) {
        const std::size_t n = std::min(kRecordsPerFrame, h.size() - from);
        Bytes b{static_cast<std::uint8_t>(n)};
        for (std::size_t k = 0; k < n; ++k) {
            const auto& r = h[from + k];
            const Bytes c = ClockForm(r.time);
            b.insert(b.end(), c.begin(), c.end());
            Put(b, r.devAddress);
            Put(b, r.paramId);
            PutWord(b, r.value);
            Put(b, r.state);
            Put(b, r.devState);
        }
        Emit(t.device->address, opHistory, b);
        if (h.empty()) break;
    }
}

void TSite::Text(const TSimDevice& d, const std::string& text) {
    Bytes b;
    PutText(b, text);
    Emit(d.address, opTextMessage, b);
}

// Clears the latch and the four alarm bits, then re-sets the bits of parameters whose last tick
// found them out of limits, so only alarms that have gone away are cleared.
void TSite::ClearAlarms(TSimDevice& d) {
    d.latched = 0;
    d.state &=
        static_cast<std::uint8_t>(~(kStateAlarm | kStateTemp | kStateOverCurrent | kStateVswr));
    for (const auto& p : d.parameters)
        d.state |= p.state & (kStateAlarm | AlarmBit(p.alarm));
}

// A command number past the table gets no reply at all, not even a state frame.
void TSite::Execute(const TTarget& t, std::uint8_t number) {
    TSimDevice& d = *t.device;
    if (number >= d.commands.size()) return;
    const TSimCommand& c = d.commands[number];
    switch (c.action) {
    case TCommandAction::ClearAlarms:
        ClearAlarms(d);
        break;
    case TCommandAction::RfOff:
        d.rfOff = true;
        break;
    case TCommandAction::RfOn:
        d.rfOff = false;
        break;
    // Reset returns each level to its rest value and ends excursions; the reported values follow
    // at the next tick.
    case TCommandAction::Reset:
        d.rfOff = false;
        for (auto& p : d.parameters) {
            p.excursionUntilS = -1;
            p.level = p.nominal;
        }
        ClearAlarms(d);
        break;
    case TCommandAction::None:
        break;
    }
    // The reply text, if any, is queued before the state frame.
    if (!c.reply.empty()) Text(d, c.reply);
    Send(t, opState, opChildState, {d.state});
}

void TSite::Apply(const TTarget& t, const TFrame& f, Millis now) {
    TSimDevice& d = *t.device;
    TMemoryStream in(f.body);
    const std::size_t n = f.body.size();
    switch (f.opcode) {
    case opGetDefinition:
        ReportDevice(t);
        break;
    case opSetDeviceType:
        if (n < 1) return;
        d.devId = f.body[0];
        SendDefinition(t);
        break;
    case opSetMode:
        if (n < 1 || f.body[0] > 15) return;
        d.mode = f.body[0];
        SendDefinition(t);
        break;
    case opGetState:
        Send(t, opState, opChildState, {d.state});
        break;
    case opSetAddress: {
        // Only the low nibble 3..14 can be set; the high nibble is kept, so 0x25 with body 7
        // becomes 0x27. No reply is sent either way.
        if (n < 1 || f.body[0] < 3 || f.body[0] > 14) return;
        const std::uint8_t next = static_cast<std::uint8_t>((d.address & 0xF0) | f.body[0]);
        if (Resolve(next).device) return; // two devices on one address would both answer
        d.address = next;
        break;
    }
    case opAttributeRow: {
        const std::uint8_t i = ReadByteOrZero(in);
        TSimAttribute a;
        a.name = ReadShortString(in);
        // The value is present only for text attributes; a row without it
        // ends with the options byte alone.
        if (in.Remaining() > 1) a.value = ReadShortString(in);
        a.options = ReadByteOrZero(in);
        // An existing row is replaced. A new row is accepted only at the next free index and below
        // maxAttributes; any other index is dropped without a reply.
        if (i < d.attributes.size()) {
            d.attributes[i] = a;
        } else if (i == d.attributes.size() && i < d.maxAttributes) {
            d.attributes.push_back(a);
        }
        break;
    }
    case opAttributeText: {
        const std::uint8_t i = ReadByteOrZero(in);
        if (i >= d.attributes.size()) return;
        d.attributes[i].value = ReadShortString(in);
        Bytes b{i};
        PutText(b, d.attributes[i].value);
        Send(t, opAttributeText, opChildAttributeText, b);
        break;
    }
    case opParameterRow: {
        // For an existing row, the incoming value is read and dropped, so value, level and rest
        // value carry on. Only an appended row starts from the sent value.
        if (n < 19) return;
        const std::uint8_t i = ReadByteOrZero(in);
        TSimParameter p = i < d.parameters.size() ? d.parameters[i] : TSimParameter{};
        p.group = ReadByteOrZero(in);
        p.klass = ReadByteOrZero(in);
        p.mode = ReadByteOrZero(in);
        p.state = ReadByteOrZero(in);
        p.assoc = ReadByteOrZero(in);
        p.format = ReadByteOrZero(in);
        p.scale = ReadWordOrZero(in);
        const std::uint16_t value = ReadWordOrZero(in);
        p.min = ReadWordOrZero(in);
        p.max = ReadWordOrZero(in);
        p.threshold = ReadWordOrZero(in);
        p.calc = ReadByteOrZero(in);
        p.name = ReadShortString(in);
        p.dim = ReadShortString(in);
        if (i < d.parameters.size()) {
            d.parameters[i] = p;
        } else if (i == d.parameters.size() && i < d.maxParameters) {
            p.value = value;
            p.level = p.nominal = value;
            d.parameters.push_back(p);
        }
        break;
    }
    case opGetParameterValues: {
        if (n < 1) return;
        // Counted before any id is checked, so a request naming only unknown ids still counts.
        ++valueRequests_;
        std::vector<std::uint8_t> ids;
        // Body byte 255 asks for every parameter. Otherwise it is a count followed by ids, and
        // reading stops early when the body runs out.
        if (f.body[0] == 255) {
            for (std::size_t i = 0; i < d.parameters.size(); ++i)
                ids.push_back(static_cast<std::uint8_t>(i));
        } else {
            const std::size_t count = ReadByteOrZero(in);
            for (std::size_t k = 0; k < count && in.Remaining() > 0; ++k)
                ids.push_back(ReadByteOrZero(in));
        }
        SendValues(t, ids);
        break;
    }
    case opParameterValues: {
        if (n != 3 && n != 7) return;
        const std::uint8_t id = ReadByteOrZero(in);
        if (id >= d.parameters.size()) return;
        TSimParameter& p = d.parameters[id];
        // The set value is cut at the parameter's scale: with scale 1000, a request for 1200 is
        // stored as 1000. Only a 7-byte body also carries setU1 and setCurrent.
        const std::uint16_t v = std::min(ReadWordOrZero(in), p.scale);
        if (n == 7) {
            p.setU1 = ReadWordOrZero(in);
            p.setCurrent = ReadWordOrZero(in);
        }
        // The device regulates to what it was given.
        p.value = v;
        p.level = p.nominal = v;
        p.excursionUntilS = -1;
        SendValues(t, {id});
        break;
    }
    case opControlRow: {
        // Eight bytes are the index, assoc and three words. An existing control keeps its name; an
        // appended one is named from its 1-based position, so index 0 becomes "Control 1".
        if (n < 8) return;
        const std::uint8_t i = ReadByteOrZero(in);
        TSimControl c = i < d.controls.size() ? d.controls[i] : TSimControl{};
        c.assoc = ReadByteOrZero(in);
        c.value = ReadWordOrZero(in);
        c.min = ReadWordOrZero(in);
        c.max = ReadWordOrZero(in);
        if (i < d.controls.size()) {
            d.controls[i] = c;
        } else if (i == d.controls.size() && i < d.maxControls) {
            c.name = "Control " + std::to_string(i + 1);
            d.controls.push_back(c);
        }
        break;
    }
    case opGetControlValue: {
        if (n < 1 || f.body[0] >= d.controls.size()) return;
        Bytes b{f.body[0]};
        PutWord(b, d.controls[f.body[0]].value);
        Send(t, opControlValue, opChildControlValue, b);
        break;
    }
    case opControlValue: {
        const std::uint8_t i = ReadByteOrZero(in);
        if (n < 3 || i >= d.controls.size()) return;
        TSimControl& c = d.controls[i];
        // The upper bound is raised to min when max is below it, keeping std::clamp's bounds
        // ordered: with min 10 and max 5 every value becomes 10.
        c.value = std::clamp(ReadWordOrZero(in), c.min, std::max(c.min, c.max));
        Bytes b{i};
        PutWord(b, c.value);
        Send(t, opControlValue, opChildControlValue, b);
        break;
    }
    case opExecuteCommand:
        if (n >= 1) Execute(t, f.body[0]);
        break;
    case opNewPassword:
        // Only later Password calls see the new password; access already granted stays granted.
        config_.password = ReadShortString(in);
        Text(d, "Access password changed");
        break;
    case opGetDateTime:
        Emit(d.address, opDateTime, ClockForm(ClockOf(d, now)));
        break;
    case opDateTime: {
        if (n < 7) return;
        TSimClock c;
        c.second = std::min<std::uint8_t>(f.body[0], 59);
        c.minute = std::min<std::uint8_t>(f.body[1], 59);
        c.hour = std::min<std::uint8_t>(f.body[2], 23);
        c.day = std::clamp<std::uint8_t>(f.body[3], 1, 31);
        c.month = std::clamp<std::uint8_t>(f.body[4], 1, 12);
        c.year = static_cast<std::uint16_t>(f.body[5] | (f.body[6] << 8));
        // A day beyond its month rolls into the next one, as a device's
        // calendar chip does.
        d.clockOffsetS = EpochSeconds(c) - (startEpochS_ + now.count() / 1000);
        Emit(d.address, opDateTime, ClockForm(ClockOf(d, now)));
        break;
    }
    case opGetCalibration:
        Emit(d.address, opCalibration, {d.calibration});
        break;
    case opCalibration:
        if (n < 1) return;
        // Only the low six bits are kept: 0xFF is stored as 0x3F.
        d.calibration = f.body[0] & 0x3F;
        Emit(d.address, opCalibration, {d.calibration});
        break;
    case opGetHistory:
        SendHistory(t);
        break;
    case opSelectHub:
        // Only the choice is recorded; the report of the new channel waits for the next poll.
        if (!d.hub || n < 1 || f.body[0] < 1 || f.body[0] > 4) return;
        d.selectedChannel = f.body[0];
        d.channelReportDue = true;
        break;
    default:
        break; // a device ignores what it does not know
    }
}

// Runs one tick for each whole second passed, in order, so a long gap catches up second by second.
// At 3500 ms after seconds 0 the ticks are 1, 2 and 3. Time that goes backwards runs nothing.
void TSite::Advance(Millis now) {
    const long s = static_cast<long>(now.count() / 1000);
    while (lastTickS_ < s)
        Tick(++lastTickS_);
}

void TSite::StartExcursion(long second) {
    // Candidates are alarm-watched, non-setpoint parameters not already in an excursion, on every
    // device and every channel whether selected or not.
    std::vector<TSimParameter*> candidates;
    auto collect = [&](TSimDevice& d) {
        for (auto& p : d.parameters)
            if (p.alarm != TAlarmKind::None && !p.setpoint && p.excursionUntilS < 0)
                candidates.push_back(&p);
    };
    for (auto& d : config_.devices) {
        collect(d);
        for (auto& ch : d.channels)
            for (auto& c : ch)
                collect(c);
    }
    if (candidates.empty()) return;
    std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
    TSimParameter& p = *candidates[pick(rng_)];
    const double span = std::max(1.0, static_cast<double>(p.max) - p.min);
    std::uniform_real_distribution<double> beyond(0.05, 0.15);
    std::uniform_int_distribution<int> lasting(20, 90);
    // Go out past the nearer limit: a hot amplifier climbs, a weak one sags.
    const bool high = (p.max - p.nominal) <= (p.nominal - p.min) || p.alarm != TAlarmKind::General;
    p.excursionTarget = high ? p.max + span * beyond(rng_) : p.min - span * beyond(rng_);
    p.excursionTarget = std::clamp(p.excursionTarget, 0.0, static_cast<double>(p.scale));
    // Lasts 20 to 90 seconds from the start second; TickDevice ends it then and the level drifts
    // back to rest.
    p.excursionUntilS = second + lasting(rng_);
}

void TSite::Tick(long second) {
    // The next gap is drawn only after the excursion starts. nextExcursionS_ is non-negative only
    // when the interval is positive, so the division is safe.
    if (nextExcursionS_ >= 0 && second >= nextExcursionS_) {
        StartExcursion(second);
        std::exponential_distribution<double> gap(1.0 / config_.excursionIntervalS);
        nextExcursionS_ = second + 1 + static_cast<long>(gap(rng_));
    }
    for (auto& d : config_.devices) {
        TickDevice(d, nullptr, second, true);
        // Children on every channel keep ticking and alarming, but only those on the selected
        // channel are heard, so only they can queue alarm texts.
        for (std::size_t ch = 0; ch < d.channels.size(); ++ch)
            for (auto& c : d.channels[ch])
                TickDevice(c, &d, second, ch + 1 == d.selectedChannel);
    }
}

void TSite::TickDevice(TSimDevice& d, TSimDevice* hub, long second, bool heard) {
    std::normal_distribution<double> jitter(0.0, 1.0);
    std::uint8_t alarms = 0;
    std::vector<std::size_t> risen;
    for (std::size_t i = 0; i < d.parameters.size(); ++i) {
        TSimParameter& p = d.parameters[i];
        // Setpoints are left where the program set them, yet are still checked against the limits
        // below.
        if (!p.setpoint) {
            if (p.excursionUntilS >= 0 && second >= p.excursionUntilS) p.excursionUntilS = -1;
            double target = p.excursionUntilS >= 0 ? p.excursionTarget : p.nominal;
            if (p.rf && d.rfOff) target = 0;
            // Slow, mean-reverting wander: a tenth of the way back each second.
            p.level += 0.1 * (target - p.level) + p.noise * jitter(rng_);
            p.level = std::clamp(p.level, 0.0, static_cast<double>(p.scale));
            p.value = static_cast<std::uint16_t>(std::lround(p.level));
        }
        // A transmitter switched off on purpose does not alarm on its missing RF.
        const bool quiet = p.alarm == TAlarmKind::None || (p.rf && d.rfOff);
        const bool out = !quiet && (p.value < p.min || p.value > p.max);
        const std::uint8_t st =
            out ? static_cast<std::uint8_t>(kStateAlarm | AlarmBit(p.alarm)) : 0;
        // Only an alarm that rises this second produces a text and a history record; one that
        // persists does not repeat.
        if (st && !p.state) risen.push_back(i);
        p.state = st;
        alarms |= st;
    }
    // Latched bits stay in the state after the parameter returns to limits, until ClearAlarms or
    // Reset.
    d.latched |= alarms;
    const std::uint8_t mask = kStateAlarm | kStateTemp | kStateOverCurrent | kStateVswr;
    d.state = static_cast<std::uint8_t>((d.state & ~mask) | alarms | d.latched);
    for (std::size_t i : risen) {
        const TSimParameter& p = d.parameters[i];
        // Nobody to tell on a locked line or behind an unselected channel, and
        // a line nobody reads must not pile up alarms without end.
        if (heard && !accessRequired_ && outbox_.size() < kUnaskedBacklog) {
            std::string who = AttributeValue(d, "Device Name");
            if (who.empty()) who = "Device " + std::to_string(d.address);
            Text(d, who + ": " + p.name + (p.value > p.max ? " above limit" : " below limit"));
        }
        // A child's records go into its hub's history, stamped with the child's own clock and
        // address.
        TSimDevice& keeper = hub ? *hub : d;
        keeper.history.push_back({ClockOf(d, Millis(second * 1000LL)), d.address,
                                  static_cast<std::uint8_t>(i), p.value, p.state, d.state});
        if (keeper.history.size() > kHistoryKept) keeper.history.erase(keeper.history.begin());
    }
}

namespace {

// Both constnesses of one search: a device on the bus, or behind a hub on
// any of its channels.
template <class Devices>
auto AnyDevice(Devices& devices, std::uint8_t address) -> decltype(&devices.front()) {
    // Unlike Resolve, this searches every channel of every device, selected or not, and returns a
    // const or non-const pointer to match `devices`.
    for (auto& d : devices) {
        if (d.address == address) return &d;
        for (auto& ch : d.channels)
            for (auto& c : ch)
                if (c.address == address) return &c;
    }
    return nullptr;
}

} // namespace

const TSimDevice* TSite::DeviceAt(std::uint8_t address) const {
    return AnyDevice(config_.devices, address);
}

bool TSite::HoldValue(std::uint8_t address, std::size_t index, std::uint16_t value) {
    TSimDevice* d = AnyDevice(config_.devices, address);
    if (!d || index >= d->parameters.size()) return false;
    TSimParameter& p = d->parameters[index];
    // try_emplace keeps the first saved rest value and noise, so holding twice and then releasing
    // restores what was there before the first hold.
    held_.try_emplace({address, index}, p.nominal, p.noise);
    // No wander and no excursion: the value stays where it is put, and the
    // next second's tick judges it against the limits as any other.
    p.nominal = p.level = value;
    p.noise = 0;
    p.excursionUntilS = -1;
    p.value = value;
    return true;
}

bool TSite::ReleaseValue(std::uint8_t address, std::size_t index) {
    TSimDevice* d = AnyDevice(config_.devices, address);
    if (!d || index >= d->parameters.size()) return false;
    const auto it = held_.find({address, index});
    // A parameter that was never held counts as released.
    if (it == held_.end()) return true;
    // Only rest value and noise are restored; the level stays where it was held and drifts back a
    // tenth of the way each tick.
    d->parameters[index].nominal = it->second.first;
    d->parameters[index].noise = it->second.second;
    held_.erase(it);
    return true;
}

} // namespace sim

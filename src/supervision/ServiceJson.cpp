// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceJson.h"

#include "ValueFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

namespace {

// The raw number the value log keeps as a real; none for anything the
// service could not have written.
std::optional<std::uint32_t> RawOf(double value) {
    // Only finite values from 0 to UINT32_MAX give a raw number; a fraction is cut off by the
    // cast, so 12.7 gives 12, while -1 or NaN give none.
    if (!std::isfinite(value) || value < 0 || value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// A text of the store whose origin is mixed, for a message.
std::string Shown(const TTextCodec& codec, const std::string& text) {
    // Texts of the store go through AsUtf8, while DeviceShown converts bytes read from a device
    // with ToUtf8; both then pass through VisibleText before they go into a message.
    return VisibleText(codec.AsUtf8(text));
}

std::string DeviceShown(const TTextCodec& codec, const std::string& bytes) {
    return VisibleText(codec.ToUtf8(bytes));
}

} // namespace

// Whole seconds are formatted by gmtime_r and strftime, and the remaining milliseconds are
// appended as three digits: 1500 gives "1970-01-01T00:00:01.500Z".
std::string UtcText(std::int64_t ms) {
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03dZ", date, static_cast<int>(ms % 1000));
    return text;
}

// Writes two keys, `key` as UTC text and `key`_ms as a number, for example "since" and "since_ms";
// a time of 0 or less makes both null, so callers pass 0 for "no time".
void PutTime(TJson& object, const std::string& key, std::int64_t ms) {
    object[key] = ms > 0 ? TJson(UtcText(ms)) : TJson(nullptr);
    object[key + "_ms"] = ms > 0 ? TJson(ms) : TJson(nullptr);
}

// Gives one row per site name: configured sites first in configuration order, then any site known
// only from a status or an alarm, appended where it first appears. A "site" alarm only marks the
// site out of service; every other alarm that is not normal is counted as high or warning.
std::vector<TSiteSummary> SummariseSites(const TServiceConfig& config,
                                         const std::vector<TSiteStatus>& statuses,
                                         const std::vector<TStoredAlarm>& alarms) {
    std::vector<TSiteSummary> rows;
    // Linear search by name; the returned reference must not be kept across another call, since
    // emplace_back can move the rows.
    const auto row = [&rows](const std::string& site) -> TSiteSummary& {
        for (TSiteSummary& r : rows)
            if (r.site == site) return r;
        rows.emplace_back();
        rows.back().site = site;
        return rows.back();
    };
    for (const TSiteConfig& s : config.sites)
        row(s.name).configured = true;
    for (const TSiteStatus& s : statuses)
        row(s.site).status = s;
    for (const TStoredAlarm& a : alarms) {
        TSiteSummary& r = row(a.site);
        if (a.source == "site") {
            // Once any site alarm is out of service, the flag stays true for that row.
            r.outOfService = r.outOfService || a.state == "out-of-service";
        } else if (a.state != "normal") {
            // Any priority other than "high" is counted as a warning.
            ++(a.priority == "high" ? r.high : r.warning);
        }
    }
    return rows;
}

// A site without a status gets a null state, an empty reason and null updated and last_contact
// times.
TJson SiteJson(const TSiteSummary& r, const TTextCodec& codec) {
    const TSiteStatus* status = r.status ? &*r.status : nullptr;
    TJson s{{"site", codec.AsUtf8(r.site)},
            {"configured", r.configured},
            {"state", status ? TJson(status->state) : TJson(nullptr)},
            {"reason", status ? codec.AsUtf8(status->reason) : ""},
            {"out_of_service", r.outOfService},
            {"alarms", {{"high", r.high}, {"warning", r.warning}}}};
    PutTime(s, "updated", status ? status->changedMs : 0);
    PutTime(s, "last_contact", status ? status->lastContactMs : 0);
    return s;
}

// Walks the lines in the order given. Each condition entry into unacknowledged or acknowledged
// starts the history afresh, so the result describes the last raise in the list, with the first
// acknowledge and the first other condition entry after it.
TAlarmHistory AlarmHistoryOf(const std::vector<TJournalEntry>& lines) {
    TAlarmHistory h;
    for (const TJournalEntry& e : lines) {
        if (e.cause == "condition") {
            if (e.toState == "unacknowledged" || e.toState == "acknowledged") {
                // The reset drops the acknowledgement and return of an earlier raise, so they are
                // never mixed with this one.
                h = TAlarmHistory{};
                h.raisedMs = e.timeMs;
                h.value = e.value;
                h.limit = e.limit;
            } else if (h.raisedMs > 0 && h.returnedMs == 0) {
                h.returnedMs = e.timeMs;
            }
        } else if (e.cause == "acknowledge" && h.acknowledgedMs == 0) {
            h.acknowledgedMs = e.timeMs;
            h.acknowledgedBy = e.user;
            h.comment = e.comment;
        }
    }
    return h;
}

// `history` and `name` may each be null. `name` may be another parameter of the same device: then
// only device_title is filled, and the parameter's name, unit and formatted value and limit stay
// null.
TJson AlarmJson(const TStoredAlarm& a, const TTextCodec& codec, const TAlarmHistory* history,
                const TParameterName* name) {
    TJson j{{"alarm", codec.AsUtf8(a.alarm)},
            {"site", codec.AsUtf8(a.site)},
            {"source", a.source},
            {"device", a.device.empty() ? TJson(nullptr) : TJson(codec.AsUtf8(a.device))},
            {"parameter", a.parameter >= 0 ? TJson(a.parameter) : TJson(nullptr)},
            {"priority", a.priority},
            {"state", a.state},
            {"active", a.active},
            {"acknowledged", a.acknowledged},
            {"text", codec.AsUtf8(a.text)}};
    PutTime(j, "since", a.sinceMs);
    // shelved_until is null unless the alarm is shelved now, whatever time the store still holds.
    PutTime(j, "shelved_until", a.state == "shelved" ? a.shelvedUntilMs : 0);
    // Only a parameter's alarm has a value in units; a device fault's
    // value is its state bits.
    const bool parameter = name && a.source == "parameter" && name->parameter == a.parameter;
    // A device fault's value and limit stay null as text but still appear as numbers in value_raw
    // and limit_raw.
    const auto text = [&](const std::optional<double>& raw) {
        return parameter && raw ? TJson(LoggedValueText(*name, *raw)) : TJson(nullptr);
    };
    const auto number = [](const std::optional<double>& raw) {
        return raw ? TJson(*raw) : TJson(nullptr);
    };
    j["device_title"] = name ? TJson(codec.ToUtf8(name->deviceTitle)) : TJson(nullptr);
    j["parameter_name"] = parameter ? TJson(codec.ToUtf8(name->name)) : TJson(nullptr);
    j["unit"] = parameter ? TJson(codec.ToUtf8(name->dim)) : TJson(nullptr);
    j["value"] = text(history ? history->value : std::nullopt);
    j["value_raw"] = number(history ? history->value : std::nullopt);
    j["limit"] = text(history ? history->limit : std::nullopt);
    j["limit_raw"] = number(history ? history->limit : std::nullopt);
    PutTime(j, "raised", history ? history->raisedMs : 0);
    PutTime(j, "acknowledged_at", history ? history->acknowledgedMs : 0);
    j["acknowledged_by"] = history ? codec.AsUtf8(history->acknowledgedBy) : "";
    j["comment"] = history ? codec.AsUtf8(history->comment) : "";
    PutTime(j, "returned", history ? history->returnedMs : 0);
    return j;
}

// Any failed store read, whether of the alarms, the names or one alarm's journal, gives no result
// rather than a partial list. An empty `site` takes the alarms of every site.
std::optional<TJson> StandingAlarmsJson(TServiceStore& store, const std::string& site,
                                        const TTextCodec& codec) {
    const auto alarms = store.Alarms();
    const auto names = alarms ? store.ParameterNames(site) : std::nullopt;
    if (!names) return std::nullopt;
    TJson list = TJson::array();
    for (const TStoredAlarm& a : *alarms) {
        // Normal alarms are not standing and are left out.
        if (a.state == "normal" || (!site.empty() && a.site != site)) continue;
        // Enough lines to reach back past any shelving and acknowledging to
        // the raise; one older than that shows no raise time.
        const auto lines = store.AlarmJournal(a.alarm, 64);
        if (!lines) return std::nullopt;
        const TAlarmHistory history = AlarmHistoryOf(*lines);
        const TParameterName* name = nullptr;
        // The first name of the alarm's device is kept as a fallback so its title can be shown; an
        // exact parameter match replaces it and ends the search.
        for (const TParameterName& n : *names) {
            if (n.site != a.site || n.device != a.device) continue;
            if (!name || n.parameter == a.parameter) name = &n;
            if (n.parameter == a.parameter) break;
        }
        list.push_back(AlarmJson(a, codec, &history, name));
    }
    return list;
}

// Value and limit are given as raw numbers, not formatted, since no parameter name is at hand.
TJson JournalJson(const TJournalEntry& e, const TTextCodec& codec) {
    TJson j{{"id", e.id},
            {"alarm", codec.AsUtf8(e.alarm)},
            {"site", codec.AsUtf8(e.site)},
            {"source", e.source},
            {"priority", e.priority},
            {"from", e.fromState},
            {"to", e.toState},
            {"cause", e.cause},
            {"value", e.value ? TJson(*e.value) : TJson(nullptr)},
            {"limit", e.limit ? TJson(*e.limit) : TJson(nullptr)},
            {"user", codec.AsUtf8(e.user)},
            {"comment", codec.AsUtf8(e.comment)},
            {"text", codec.AsUtf8(e.text)}};
    PutTime(j, "time", e.timeMs);
    return j;
}

// "?" stands for a logged value that RawOf refuses, such as a negative or non-finite one.
std::string LoggedValueText(const TParameterName& parameter, double value) {
    const auto raw = RawOf(value);
    return raw ? FormatValue(parameter.format, *raw) : std::string("?");
}

// Each row carries its time, its formatted value and its raw number, or null when the value cannot
// be a raw one.
TJson ValuesJson(const TParameterName& parameter, const std::vector<TValueRow>& rows,
                 const TTextCodec& codec) {
    TJson values = TJson::array();
    for (const TValueRow& v : rows) {
        const auto raw = RawOf(v.value);
        TJson j;
        PutTime(j, "time", v.timeMs);
        j["value"] = LoggedValueText(parameter, v.value);
        j["raw"] = raw ? TJson(*raw) : TJson(nullptr);
        values.push_back(std::move(j));
    }
    return {{"site", codec.AsUtf8(parameter.site)},
            {"device", codec.AsUtf8(parameter.device)},
            {"device_title", codec.ToUtf8(parameter.deviceTitle)},
            {"parameter", parameter.parameter},
            {"name", codec.ToUtf8(parameter.name)},
            {"dim", codec.ToUtf8(parameter.dim)},
            {"format", parameter.format},
            {"values", values}};
}

// Returns the one matching parameter, or null with `error` set to a message that lists what could
// have been meant.
const TParameterName* FindNamedParameter(const std::vector<TParameterName>& names,
                                         const std::string& site, const std::string& device,
                                         const std::string& parameter, const TTextCodec& codec,
                                         std::string& error) {
    // The device: by its id, else by its title, which must then be one
    // device's.
    std::vector<std::string> ids;
    // Several names share a device, so each id is listed once.
    const auto add = [&ids](const std::string& id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    for (const TParameterName& n : names)
        if (n.device == device || codec.AsUtf8(n.device) == device) add(n.device);
    if (ids.empty())
        for (const TParameterName& n : names)
            if (codec.ToUtf8(n.deviceTitle) == device) add(n.device);
    // Either nothing matched, which lists every device with its title, or one title belongs to
    // several devices, which lists their ids.
    if (ids.size() != 1) {
        std::string list;
        if (ids.empty()) {
            std::set<std::string> listed;
            for (const TParameterName& n : names)
                if (listed.insert(n.device).second)
                    list += (list.empty() ? "" : ", ") + Shown(codec, n.device) + " (" +
                            DeviceShown(codec, n.deviceTitle) + ")";
            error = "no device \"" + VisibleText(device) + "\" at " + Shown(codec, site) +
                    "; its devices: " + list;
            return nullptr;
        }
        for (const std::string& id : ids)
            list += (list.empty() ? "" : ", ") + Shown(codec, id);
        error = "several devices of " + Shown(codec, site) + " are titled \"" +
                VisibleText(device) + "\": " + list + "; name one by its id";
        return nullptr;
    }

    // The parameter: by its index, else by its name, which must then be
    // one parameter's.
    std::vector<const TParameterName*> ofDevice;
    for (const TParameterName& n : names)
        if (n.device == ids.front()) ofDevice.push_back(&n);
    // The whole text must parse as an integer to be an index: "3" looks for index 3, while "3a" is
    // taken as a name. An index the device lacks also falls through to the name search.
    int index = -1;
    const auto [end, ec] =
        std::from_chars(parameter.data(), parameter.data() + parameter.size(), index);
    if (ec == std::errc() && end == parameter.data() + parameter.size())
        for (const TParameterName* n : ofDevice)
            if (n->parameter == index) return n;
    std::vector<const TParameterName*> named;
    for (const TParameterName* n : ofDevice)
        if (codec.ToUtf8(n->name) == parameter) named.push_back(n);
    if (named.size() == 1) return named.front();
    std::string list;
    // With no match, every parameter of the device is listed by index and name; with several
    // matches, only their indexes are listed.
    for (const TParameterName* n : named.empty() ? ofDevice : named)
        list += (list.empty() ? "" : ", ") + std::to_string(n->parameter) +
                (named.empty() ? " " + DeviceShown(codec, n->name) : std::string());
    if (named.empty())
        error = "device " + Shown(codec, ids.front()) + " of " + Shown(codec, site) +
                " has no parameter \"" + VisibleText(parameter) + "\"; its parameters: " + list;
    else
        error = "several parameters of device " + Shown(codec, ids.front()) + " are named \"" +
                VisibleText(parameter) + "\": " + list + "; name one by its index";
    return nullptr;
}

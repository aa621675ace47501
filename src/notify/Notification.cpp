// SPDX-License-Identifier: GPL-3.0-or-later
#include "Notification.h"

#include <nlohmann/json.hpp>

namespace {

struct TKindName {
    TNotifyKind kind;
    std::string_view name;
};

// One row per kind, read by both lookups below, so a name and its kind are paired in one place; a
// kind left out of this table is named "raised" by NotifyKindName and can never be read back by
// NotifyKindFromName.
constexpr TKindName kKinds[] = {
    {TNotifyKind::Raised, "raised"}, {TNotifyKind::Returned, "returned"},
    {TNotifyKind::Repeat, "repeat"}, {TNotifyKind::Escalated, "escalated"},
    {TNotifyKind::Test, "test"},
};

} // namespace

std::string_view NotifyKindName(TNotifyKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    // Reached only for a kind with no row in kKinds; each of the five enumerators has one.
    return "raised";
}

std::optional<TNotifyKind> NotifyKindFromName(std::string_view name) {
    for (const auto& k : kKinds)
        if (k.name == name) return k.kind;
    // The comparison is exact, so "Raised" or "RAISED" gives nothing, as does an empty name.
    return std::nullopt;
}

// Example: site "North", device "P1", parameter "pressure", toState "unacknowledged", priority
// "high" and kind Raised give "ALARM North: P1 pressure unacknowledged (high)"; Repeat and
// Escalated also begin with "ALARM".
std::string NotifySummary(const TNotifyEvent& e, TNotifyKind kind) {
    std::string out = kind == TNotifyKind::Test       ? "TEST"
                      : kind == TNotifyKind::Returned ? "RETURNED"
                                                      : "ALARM";
    if (kind == TNotifyKind::Test) return out + " message from the supervision service";
    out += " " + (e.site.empty() ? std::string("service") : e.site) + ":";
    if (!e.device.empty()) out += " " + e.device;
    if (!e.parameter.empty()) out += " " + e.parameter;
    // With neither device nor parameter, the journal's source name fills the gap, e.g. "ALARM
    // service: parameter high" for an event with no site, device or parameter and source
    // "parameter".
    if (e.device.empty() && e.parameter.empty()) out += " " + e.source;
    out += " " + e.toState;
    if (!e.priority.empty()) out += " (" + e.priority + ")";
    return out;
}

std::string EventJson(const TNotifyEvent& e) {
    // The keys here are exactly those EventFromJson requires. With error_handler_t::replace,
    // invalid UTF-8 in any text is replaced instead of making dump throw.
    return nlohmann::json{{"sequence", e.sequence},    {"time_ms", e.timeMs},
                          {"alarm", e.alarm},          {"site", e.site},
                          {"source", e.source},        {"priority", e.priority},
                          {"from_state", e.fromState}, {"to_state", e.toState},
                          {"cause", e.cause},          {"device", e.device},
                          {"parameter", e.parameter},  {"value", e.value},
                          {"limit", e.limit},          {"text", e.text}}
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<TNotifyEvent> EventFromJson(const std::string& text) {
    // With exceptions off, malformed text parses to a discarded value, which is no object, so it
    // answers nothing without throwing.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    try {
        TNotifyEvent e;
        // Every key is required and typed: a missing key or a value of the wrong type throws
        // json::exception, caught below, so a partial record gives nothing rather than defaults.
        // Extra keys are ignored.
        e.sequence = j.at("sequence").get<std::uint64_t>();
        e.timeMs = j.at("time_ms").get<std::int64_t>();
        e.alarm = j.at("alarm").get<std::string>();
        e.site = j.at("site").get<std::string>();
        e.source = j.at("source").get<std::string>();
        e.priority = j.at("priority").get<std::string>();
        e.fromState = j.at("from_state").get<std::string>();
        e.toState = j.at("to_state").get<std::string>();
        e.cause = j.at("cause").get<std::string>();
        e.device = j.at("device").get<std::string>();
        e.parameter = j.at("parameter").get<std::string>();
        e.value = j.at("value").get<std::string>();
        e.limit = j.at("limit").get<std::string>();
        e.text = j.at("text").get<std::string>();
        return e;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

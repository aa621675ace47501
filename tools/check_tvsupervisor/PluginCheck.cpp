// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginCheck.h"

#include <charconv>
#include <cstdio>

namespace {

std::string AddressText(std::uint8_t address) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", address);
    return text;
}

// The shortest text that reads back as the same number, with a decimal
// point whatever the locale (the engines read no decimal comma).
std::string Number(double v) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : "0";
}

// Only the units the performance data format knows may follow a value; a
// device's own unit (W, dBm, °C) stays in the label.
std::string PerfUnit(const std::string& unit) {
    for (const char* known : {"s", "ms", "us", "%", "B", "KB", "MB", "GB", "TB", "c"})
        if (unit == known) return unit;
    return {};
}

std::string Describe(const TCheckReading& r) {
    const std::string unit = r.unit.empty() ? "" : " " + r.unit;
    const bool low = r.value < r.low;
    return AddressText(r.address) + " " + r.device + " " + r.parameter + " " + Number(r.value) +
           unit + (low ? " below " + Number(r.low) : " at or above " + Number(r.high));
}

} // namespace

const char* PluginStatusName(TPluginStatus status) {
    switch (status) {
    case TPluginStatus::Ok:
        return "OK";
    case TPluginStatus::Warning:
        return "WARNING";
    case TPluginStatus::Critical:
        return "CRITICAL";
    case TPluginStatus::Unknown:
        return "UNKNOWN";
    }
    return "UNKNOWN";
}

std::string PerfLabel(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "''";
        } else if (c == '=' || c == '\n' || c == '\r' || c == '|') {
            out += '_';
        } else {
            out += c;
        }
    }
    return out + "'";
}

TCheckResult JudgeSite(const TSiteHealth& health) {
    TCheckResult result;
    if (health.failure) {
        result.status = health.failureCritical ? TPluginStatus::Critical : TPluginStatus::Unknown;
        result.line = std::string("TVSUPERVISOR ") + PluginStatusName(result.status) + " - " +
                      health.site + ": " + *health.failure;
        return result;
    }
    std::vector<std::string> critical, warning;
    for (const TCheckFault& f : health.faults)
        critical.push_back(
            f.device.empty() ? f.what : AddressText(f.address) + " " + f.device + " " + f.what);
    for (const TCheckReading& r : health.readings)
        if (r.outside) (r.alarm ? critical : warning).push_back(Describe(r));

    result.status = !critical.empty()  ? TPluginStatus::Critical
                    : !warning.empty() ? TPluginStatus::Warning
                                       : TPluginStatus::Ok;
    std::string text = health.site + ": ";
    if (critical.empty() && warning.empty()) {
        const std::size_t n = health.readings.size();
        text += std::to_string(n) + (n == 1 ? " value" : " values") + " within their limits";
    } else {
        std::string list;
        for (const auto* group : {&critical, &warning})
            for (const std::string& item : *group)
                list += (list.empty() ? "" : "; ") + item;
        text += std::to_string(critical.size()) + " critical, " + std::to_string(warning.size()) +
                " warning: " + list;
    }
    std::string perf;
    for (const TCheckReading& r : health.readings) {
        // The limits are the range the value must stay in: as the warning
        // range for what the device warns of, the critical one for alarms.
        // (The devices take the high limit itself as too high; the engines'
        // ranges include it. Only a value exactly at it reads differently.)
        const std::string range = Number(r.low) + ":" + Number(r.high);
        perf +=
            (perf.empty() ? "" : " ") +
            PerfLabel(AddressText(r.address) + " " + r.device + " " + r.parameter +
                      (r.unit.empty() || !PerfUnit(r.unit).empty() ? "" : " (" + r.unit + ")")) +
            "=" + Number(r.value) + PerfUnit(r.unit) + ";" + (r.alarm ? "" : range) + ";" +
            (r.alarm ? range : "");
    }
    result.line = std::string("TVSUPERVISOR ") + PluginStatusName(result.status) + " - " + text +
                  (perf.empty() ? "" : " | " + perf);
    return result;
}

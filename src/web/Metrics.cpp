// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metrics.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Names for the kinds of line errors, as Prometheus labels like them.
constexpr const char* kLineErrorLabels[kLineErrorKinds] = {
    "crc", "length", "timeout", "cut", "overlong", "noise", "write", "overflow"};

// Every alarm state and priority the alarms family reports; each site gets one series per pair, so
// six states by two priorities give twelve series, written even when zero.
constexpr TAlarmState kAlarmStates[] = {
    TAlarmState::Normal,       TAlarmState::Unacknowledged,
    TAlarmState::Acknowledged, TAlarmState::ReturnedUnacknowledged,
    TAlarmState::Shelved,      TAlarmState::OutOfService};
constexpr TAlarmPriority kAlarmPriorities[] = {TAlarmPriority::Warning, TAlarmPriority::High};

// The length of the well-formed UTF-8 sequence at the start of `s`, 0 when
// there is none (a stray continuation byte, an overlong form, a surrogate,
// beyond U+10FFFF, or cut short).
std::size_t Utf8Sequence(std::string_view s) {
    // Reads byte i as unsigned, so comparisons with 0x80 and above hold whatever the signedness of
    // char; b(0) is read unchecked, so callers pass a non-empty view.
    const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    // low and high bound the second byte only; they are narrowed below for the lead bytes whose
    // second byte decides overlong, surrogate or out-of-range forms, while later bytes always take
    // 0x80 to 0xBF.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, so two-byte leads start at C2; C3 A9,
    // for example, gives 2.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // E0 needs A0 or more to rule out overlong forms (E0 80 80 gives 0), and ED needs 9F or
        // less to keep out the surrogates (ED A0 80 gives 0).
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // F0 needs 90 or more against overlong forms, and F4 needs 8F or less so nothing beyond
        // U+10FFFF passes (F4 90 80 80 gives 0).
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 to FF cannot lead a sequence.
        return 0;
    }
    // The size test comes first, so a sequence cut short at the end of the view returns 0 without
    // reading past it.
    if (s.size() < n || b(1) < low || b(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return n;
}

// Writes the shortest text that reads back as the same double (230.0 as 230, 0.1 as 0.1), and NaN
// and the infinities in the format's own spellings.
void AppendNumber(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
        return;
    }
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
}

void AppendNumber(std::string& out, unsigned long long v) {
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
}

// Opens a family with its HELP and TYPE lines; help goes out unescaped, so it must hold no
// backslash or line feed.
void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// NAME{LABELS} VALUE, with LABELS already written.
template <class T>
void Sample(std::string& out, const char* name, std::string_view labels, T value) {
    out += name;
    out += '{';
    out += labels;
    out += "} ";
    AppendNumber(out, value);
    out += '\n';
}

// Appends name="value" with a comma only when the list already holds a label, so the first label
// of a list starts without one.
void Label(std::string& out, const char* name, std::string_view value) {
    if (!out.empty()) out += ',';
    out += name;
    out += "=\"";
    AppendLabelValue(out, value);
    out += '"';
}

std::string SiteLabels(const TSiteSnapshot& site) {
    std::string l;
    Label(l, "site", site.name);
    return l;
}

} // namespace

void AppendLabelValue(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        default:
            break;
        }
        // A byte that starts no valid sequence becomes U+FFFD and only that byte is skipped, so
        // the next one is tried afresh: C3 28 gives U+FFFD then an opening parenthesis.
        const std::size_t n = Utf8Sequence(text.substr(i));
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.data() + i, n);
            i += n;
        }
    }
}

std::string RenderMetrics(const TServiceSnapshot& snapshot) {
    std::string out;
    std::size_t parameters = 0;
    for (const TSiteSnapshot& site : snapshot.sites)
        for (const TDeviceSnapshot& d : site.devices)
            parameters += d.parameters.size();
    // The reservation is only an estimate (4096 bytes, 3072 per site, 600 per parameter); the
    // string still grows past it.
    out.reserve(4096 + snapshot.sites.size() * 3072 + parameters * 600);

    // Each site's escaped site label is built once and reused by every site family; siteLabels[s]
    // belongs to snapshot.sites[s].
    std::vector<std::string> siteLabels;
    siteLabels.reserve(snapshot.sites.size());
    for (const TSiteSnapshot& site : snapshot.sites)
        siteLabels.push_back(SiteLabels(site));

    Family(out, "tvsupervisor_site_up", "gauge",
           "1 when the latest scan or call reached the site, 0 when its line is found "
           "unreachable.");
    // The bool is cast so it goes out as 0 or 1 through the integer overload.
    for (std::size_t s = 0; s < snapshot.sites.size(); ++s)
        Sample(out, "tvsupervisor_site_up", siteLabels[s],
               static_cast<unsigned long long>(snapshot.sites[s].up));

    Family(out, "tvsupervisor_site_operator_session", "gauge",
           "1 while the site's line is lent to an operator's window and the service does not "
           "watch it.");
    for (std::size_t s = 0; s < snapshot.sites.size(); ++s)
        Sample(out, "tvsupervisor_site_operator_session", siteLabels[s],
               static_cast<unsigned long long>(snapshot.sites[s].lent));

    Family(out, "tvsupervisor_site_last_contact_timestamp_seconds", "gauge",
           "When a device of the site last answered, in seconds since the epoch.");
    // A site with no contact yet gets no series here, though the HELP and TYPE lines are still
    // written.
    for (std::size_t s = 0; s < snapshot.sites.size(); ++s)
        if (snapshot.sites[s].lastContact)
            Sample(out, "tvsupervisor_site_last_contact_timestamp_seconds", siteLabels[s],
                   *snapshot.sites[s].lastContact);

    Family(out, "tvsupervisor_line_errors_total", "counter",
           "Errors on the site's line by kind; drop counts a line that was up and dropped or "
           "fell silent.");
    for (std::size_t s = 0; s < snapshot.sites.size(); ++s) {
        const TSiteSnapshot& site = snapshot.sites[s];
        // One pass more than the kinds: index kLineErrorKinds writes kind="drop" from lineDrops,
        // the others take their label and count by the same index.
        for (std::size_t k = 0; k <= kLineErrorKinds; ++k) {
            std::string l = siteLabels[s];
            l += ",kind=\"";
            l += k < kLineErrorKinds ? kLineErrorLabels[k] : "drop";
            l += '"';
            Sample(out, "tvsupervisor_line_errors_total", l,
                   k < kLineErrorKinds ? site.lineErrors.counts[k] : site.lineDrops);
        }
    }

    Family(out, "tvsupervisor_scans_incomplete_total", "counter",
           "Scans in which some device asked did not answer.");
    for (std::size_t s = 0; s < snapshot.sites.size(); ++s)
        Sample(out, "tvsupervisor_scans_incomplete_total", siteLabels[s],
               snapshot.sites[s].incompleteScans);

    Family(out, "tvsupervisor_scan_duration_seconds", "histogram",
           "How long the site's scans took, from the first request to the last answer.");
    for (std::size_t s = 0; s < snapshot.sites.size(); ++s) {
        const TScanHistogram& h = snapshot.sites[s].scans;
        // One bucket per bound plus le="+Inf", which is written with the count, so it always
        // equals the _count line that follows.
        for (std::size_t b = 0; b <= kScanDurationBuckets.size(); ++b) {
            std::string l = siteLabels[s];
            l += ",le=\"";
            if (b < kScanDurationBuckets.size())
                AppendNumber(l, kScanDurationBuckets[b]);
            else
                l += "+Inf";
            l += '"';
            Sample(out, "tvsupervisor_scan_duration_seconds_bucket", l,
                   b < kScanDurationBuckets.size() ? h.buckets[b] : h.count);
        }
        Sample(out, "tvsupervisor_scan_duration_seconds_sum", siteLabels[s], h.sumSeconds);
        Sample(out, "tvsupervisor_scan_duration_seconds_count", siteLabels[s], h.count);
    }

    Family(out, "tvsupervisor_alarms", "gauge",
           "The site's alarms by state and priority; normal counts those raised before that are "
           "back to normal.");
    for (std::size_t s = 0; s < snapshot.sites.size(); ++s)
        for (const TAlarmState state : kAlarmStates)
            for (const TAlarmPriority priority : kAlarmPriorities) {
                std::string l = siteLabels[s];
                l += ",state=\"";
                l += AlarmStateName(state);
                l += "\",priority=\"";
                l += AlarmPriorityName(priority);
                l += '"';
                // The array is indexed by the enums' underlying values, not by the positions in
                // kAlarmStates and kAlarmPriorities.
                Sample(out, "tvsupervisor_alarms", l,
                       static_cast<unsigned long long>(
                           snapshot.sites[s].alarms[static_cast<std::size_t>(state)]
                                                   [static_cast<std::size_t>(priority)]));
            }

    // The labels of every device and parameter, written once for the
    // families that repeat them.
    std::vector<std::string> deviceLabels;
    std::vector<std::string> parameterLabels;
    parameterLabels.reserve(parameters);
    // Built in the same site, device, parameter order that eachDevice and eachParameter walk
    // below; those lambdas index these vectors by position, so a change to one walk must be made
    // to the other.
    for (std::size_t s = 0; s < snapshot.sites.size(); ++s)
        for (const TDeviceSnapshot& d : snapshot.sites[s].devices) {
            std::string l = siteLabels[s];
            // Label adds the comma here, as l already holds the site label; the address is a
            // number and needs no escaping.
            Label(l, "device", d.title);
            l += ",address=\"";
            AppendNumber(l, static_cast<unsigned long long>(d.address));
            l += '"';
            for (const TParameterSnapshot& p : d.parameters) {
                // Each parameter's labels extend a copy of its device's, so they run site, device,
                // address, index, parameter, unit.
                std::string pl = l;
                pl += ",index=\"";
                AppendNumber(pl, static_cast<unsigned long long>(p.index));
                pl += '"';
                Label(pl, "parameter", p.name);
                Label(pl, "unit", p.unit);
                parameterLabels.push_back(std::move(pl));
            }
            deviceLabels.push_back(std::move(l));
        }

    // Each family gets a walk of its own, so all series of a family stay together, as the format
    // wants, rather than being grouped by device.
    const auto eachDevice = [&](auto f) {
        std::size_t i = 0;
        for (const TSiteSnapshot& site : snapshot.sites)
            for (const TDeviceSnapshot& d : site.devices)
                f(d, deviceLabels[i++]);
    };
    Family(out, "tvsupervisor_device_state", "gauge", "The device's state byte as last read.");
    eachDevice([&](const TDeviceSnapshot& d, const std::string& l) {
        Sample(out, "tvsupervisor_device_state", l, static_cast<unsigned long long>(d.state));
    });
    Family(out, "tvsupervisor_device_fault", "gauge",
           "1 when the device's state bits show a fault (alarm, temperature, overcurrent, "
           "VSWR).");
    eachDevice([&](const TDeviceSnapshot& d, const std::string& l) {
        Sample(out, "tvsupervisor_device_fault", l, static_cast<unsigned long long>(d.fault));
    });

    const auto eachParameter = [&](auto f) {
        std::size_t i = 0;
        for (const TSiteSnapshot& site : snapshot.sites)
            for (const TDeviceSnapshot& d : site.devices)
                for (const TParameterSnapshot& p : d.parameters)
                    f(p, parameterLabels[i++]);
    };
    Family(out, "tvsupervisor_parameter_value", "gauge",
           "The parameter's value as displayed, in its unit.");
    eachParameter([&](const TParameterSnapshot& p, const std::string& l) {
        // A NaN or infinite value goes out as NaN, +Inf or -Inf rather than being dropped.
        Sample(out, "tvsupervisor_parameter_value", l, p.value);
    });
    Family(out, "tvsupervisor_parameter_low_limit", "gauge",
           "The parameter's minimum; a value below it is out of limits.");
    eachParameter([&](const TParameterSnapshot& p, const std::string& l) {
        Sample(out, "tvsupervisor_parameter_low_limit", l, p.low);
    });
    Family(out, "tvsupervisor_parameter_high_limit", "gauge",
           "The parameter's maximum; a value at or above it is out of limits.");
    eachParameter([&](const TParameterSnapshot& p, const std::string& l) {
        Sample(out, "tvsupervisor_parameter_high_limit", l, p.high);
    });
    Family(out, "tvsupervisor_parameter_alarm", "gauge",
           "1 when the device watches the parameter and its value is out of limits.");
    eachParameter([&](const TParameterSnapshot& p, const std::string& l) {
        Sample(out, "tvsupervisor_parameter_alarm", l, static_cast<unsigned long long>(p.alarm));
    });
    return out;
}

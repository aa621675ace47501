// SPDX-License-Identifier: GPL-3.0-or-later
// The service's sites as a monitoring engine scrapes them: the latest scan
// of each configured site with its devices and values, the line's health,
// and the alarms counted by state. Plain data in UTF-8, ready to render:
// the supervisor fills it on its own thread, the renderer only formats it.
#pragma once

#include "Alarms.h"
#include "LineErrors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The upper bounds of the scan duration histogram, in seconds: a scan of a
// few devices on a fast line takes tens of milliseconds, a slow radio link
// or a long hub tree tens of seconds.
inline constexpr std::array<double, 10> kScanDurationBuckets{0.05, 0.1, 0.25, 0.5, 1,
                                                             2.5,  5,   10,   20,  30};

struct TParameterSnapshot {
    // The parameter's row in its device's table.
    int index = 0;
    std::string name;
    std::string unit;
    // As the windows display them (the FORMAT's decimals applied).
    double value = 0;
    double low = 0;
    double high = 0;
    // Outside its limits by the device's own checks (ParameterState).
    bool alarm = false;
    // MODE enables a check of its limits; an unwatched one is never
    // outside them.
    bool watched = false;
    // Out of its limits it is raised as an alarm (MODE bit 7), else as a
    // warning.
    bool raisesAlarm = false;
};

struct TDeviceSnapshot {
    // As alarms and the value log name the device (DeviceId).
    std::string id;
    std::string title;
    // Bus address; behind a hub, the hub channel in the high nibble.
    std::uint8_t address = 0;
    // The state byte as last read, and whether its bits show a fault as
    // the alarm engine judges them.
    int state = 0;
    bool fault = false;
    // The faults as the indicator panels name them; empty without one.
    std::string faultText;
    // It answered the latest scan; its values are those it gave before.
    bool answered = true;
    std::vector<TParameterSnapshot> parameters;
};

struct TScanHistogram {
    // Scans that took at most kScanDurationBuckets[i] seconds (cumulative).
    std::array<unsigned long long, kScanDurationBuckets.size()> buckets{};
    unsigned long long count = 0;
    double sumSeconds = 0;

    void Add(double seconds) {
        for (std::size_t i = 0; i < buckets.size(); ++i)
            if (seconds <= kScanDurationBuckets[i]) ++buckets[i];
        ++count;
        sumSeconds += seconds;
    }
};

struct TSiteSnapshot {
    std::string name;
    // The latest verdict on the site's line: reached by its latest scan or
    // call, or found unreachable. A line being opened or dialled keeps the
    // verdict it had.
    bool up = false;
    // Its line is lent to an operator's window: the service does not
    // watch it now.
    bool lent = false;
    // There has been such a verdict since the service started: until then
    // `up` says nothing.
    bool judged = false;
    // Seconds since the epoch; nothing before the first contact.
    std::optional<double> lastContact;
    TLineErrorCounts lineErrors;
    unsigned long long lineDrops = 0;
    TScanHistogram scans;
    // Scans in which some device asked did not answer.
    unsigned long long incompleteScans = 0;
    // The alarms of the site on the engine's record, by state and priority
    // (indexed by TAlarmState and TAlarmPriority); a condition never seen
    // active has none, so Normal counts those raised before that are back.
    std::array<std::array<unsigned, 2>, 6> alarms{};
    // The devices of the latest scan.
    std::vector<TDeviceSnapshot> devices;
};

struct TServiceSnapshot {
    // The configured sites, in the configuration's order.
    std::vector<TSiteSnapshot> sites;
};

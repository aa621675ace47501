// SPDX-License-Identifier: GPL-3.0-or-later
// A site's health as a monitoring engine's check sees it: one status out
// of four, one line of text, and the watched values as performance data
// whose warning and critical ranges are the devices' own limits. Plain
// data: the readings come from a session on a port or from the service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The monitoring plugins' exit statuses.
enum class TPluginStatus { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

const char* PluginStatusName(TPluginStatus status);

// A watched parameter as read, in display units.
struct TCheckReading {
    // The device's title and bus address (behind a hub: the channel in the
    // high nibble).
    std::string device;
    std::uint8_t address = 0;
    std::string parameter;
    std::string unit;
    double value = 0;
    double low = 0;
    double high = 0;
    // Outside its limits by the devices' own rule (at or above the high
    // limit counts as outside).
    bool outside = false;
    // The device raises it as an alarm (else as a warning).
    bool alarm = false;
};

// A device that is not well: its state shows faults, or it did not answer;
// or, without a device, the site's (discovery incomplete).
struct TCheckFault {
    std::string device;
    std::uint8_t address = 0;
    std::string what;
};

struct TSiteHealth {
    std::string site;
    std::vector<TCheckReading> readings;
    std::vector<TCheckFault> faults;
    // The site could not be asked, or gave nothing to judge; the words say
    // why. Critical when the site itself failed to answer, unknown when
    // the check could not run.
    std::optional<std::string> failure;
    bool failureCritical = false;
};

struct TCheckResult {
    TPluginStatus status = TPluginStatus::Unknown;
    // "TVSUPERVISOR CRITICAL - ... | perfdata", without a line break.
    std::string line;
};

// Critical for a failure of the site, a device fault or a parameter out of
// its limits that the device raises as an alarm; warning for one it raises
// as a warning; else OK.
TCheckResult JudgeSite(const TSiteHealth& health);

// A performance data label: quoted, its quotes doubled, '=' and line
// breaks replaced, since they would end the label.
std::string PerfLabel(const std::string& text);

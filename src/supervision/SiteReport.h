// SPDX-License-Identifier: GPL-3.0-or-later
// What a site worker tells the service's main thread: where its line
// stands and, after every scan, the devices with their state and the
// values read. Plain data, copied across the thread boundary, so that
// nothing of a session is touched outside its own thread.
#pragma once

#include "Parameters.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Where a supervised site's line stands.
enum class TSiteState {
    // Opening the port, or dialling.
    Connecting,
    // The line is up; the devices and their tables are being read.
    Discovering,
    // A called site between two calls: hung up after its scan.
    Idle,
    // Discovery is over; the site is scanned on schedule.
    Watching,
    // The port did not open, the line dropped or the site stopped
    // answering; another try follows after a back-off.
    Unreachable,
    // The worker has ended its session for good.
    Stopped,
};

const char* SiteStateName(TSiteState state);

struct TScannedParameter {
    int index = 0;
    TParameterRow row;
    // The value came with this scan (not one left from an earlier reading).
    bool fresh = false;
};

struct TScannedDevice {
    // Bus address; behind a hub, the hub channel in the high nibble.
    std::uint8_t address = 0;
    std::string title;
    // Its "Serial Number" attribute; empty when it has none.
    std::string serialNumber;
    int devId = 0;
    // The device's state byte as last read.
    int state = 0;
    // Every table of the device was read.
    bool complete = false;
    // The device answered this scan (its values or its state).
    bool answered = false;
    std::vector<TScannedParameter> parameters;
};

struct TSiteReport {
    using TWallClock = std::chrono::system_clock;

    std::string site;
    TSiteState state = TSiteState::Connecting;
    // Why the site is unreachable, in words for the journal.
    std::string reason;
    TWallClock::time_point time{};
    // A scan (or the end of discovery) with the devices as they stand.
    bool scan = false;
    // Discovery gave up on some device.
    bool discoveryIncomplete = false;
    std::vector<TScannedDevice> devices;
    // The scan asked this many devices and this many answered.
    int asked = 0;
    int answered = 0;
    // Unreachable: the next try comes after this long.
    std::chrono::milliseconds retryIn{0};
    // A called site: the calls in a row that did not reach it.
    int missedCalls = 0;
    // Why the session that ended last could not be recorded in the
    // service's session history; empty when it was.
    std::string historyError;
};

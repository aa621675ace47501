// SPDX-License-Identifier: GPL-3.0-or-later
// A fleet as the supervisor snapshots it, made up: `sites` sites with
// `parameters` parameters each, ten to a device. The first site's texts are
// the awkward ones devices and people send: quotes, backslashes, a line
// feed, non-ASCII UTF-8, and a byte of a device's code page that is not
// UTF-8 at all; the last site has never been reached.
#pragma once

#include "ServiceSnapshot.h"

#include <string>

inline TServiceSnapshot SampleFleet(int sites, int parameters) {
    TServiceSnapshot fleet;
    for (int s = 0; s < sites; ++s) {
        TSiteSnapshot& site = fleet.sites.emplace_back();
        site.name = s == 0 ? "Mont \"Blanc\" \\ Nord" : "site-" + std::to_string(s);
        const bool reached = s + 1 < sites || sites == 1;
        site.up = reached && s % 7 != 3;
        if (reached) site.lastContact = 1765640000.25 + s;
        site.lineErrors[TLineError::Crc] = static_cast<unsigned long long>(s % 5);
        site.lineErrors[TLineError::Timeout] = static_cast<unsigned long long>(s % 3);
        site.lineDrops = s % 7 == 3 ? 1 : 0;
        for (double seconds : {0.04, 0.8, 0.8, 1.7, 45.0})
            site.scans.Add(seconds);
        site.incompleteScans = s % 2;
        site.alarms[static_cast<std::size_t>(TAlarmState::Normal)][0] =
            static_cast<unsigned>(parameters);
        site.alarms[static_cast<std::size_t>(TAlarmState::Unacknowledged)][1] = s % 2;
        if (!reached) continue;
        for (int p = 0; p < parameters; ++p) {
            if (p % 10 == 0) {
                TDeviceSnapshot& d = site.devices.emplace_back();
                d.address = static_cast<std::uint8_t>(2 + p / 10 + (p >= 20 ? 0x10 : 0));
                d.title = "Exciter " + std::to_string(p / 10 + 1);
                d.state = p == 0 ? 0x41 : 0x40;
                d.fault = p == 0;
            }
            TDeviceSnapshot& d = site.devices.back();
            TParameterSnapshot& row = d.parameters.emplace_back();
            row.index = p % 10;
            row.name = "Forward Power " + std::to_string(p);
            row.unit = "W";
            row.value = 250.5 + p;
            row.low = 200;
            row.high = 300.25;
            row.alarm = p == 7;
        }
        if (s == 0 && !site.devices.empty()) {
            TDeviceSnapshot& d = site.devices.front();
            d.title = "Exciter \"A\"\nrack \\2 \xC4ra";
            d.parameters.front().name = "Температура 🌡";
            d.parameters.front().unit = "°C";
            d.parameters.front().value = -12.5;
        }
    }
    return fleet;
}

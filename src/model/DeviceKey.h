// SPDX-License-Identifier: GPL-3.0-or-later
// Which device a request, a panel or a dialog is for: its bus address (behind
// a hub the high nibble is the hub channel) and, to tell a device from one
// found later at the same address, the device object's own serial number.
#pragma once

#include <cstdint>

struct TDeviceKey {
    std::uint8_t address = 0;
    // 0: whichever device holds the address (a caller that knows only the
    // address, such as a schedule).
    std::uint64_t serial = 0;

    friend bool operator==(const TDeviceKey& a, const TDeviceKey& b) {
        return a.address == b.address && a.serial == b.serial;
    }
    friend bool operator!=(const TDeviceKey& a, const TDeviceKey& b) { return !(a == b); }
};

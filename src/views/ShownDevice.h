// SPDX-License-Identifier: GPL-3.0-or-later
// The device a view shows, held by its serial number: a view never keeps a
// device that is gone, and a reply about another device is told apart.
#pragma once

#include "ObjectsList.h"

#include <cstdint>

class TShownDevice {
public:
    explicit TShownDevice(const TObjectsList& devices) : devices_(devices) {}

    void Set(const TLANObject* device) { serial_ = device ? device->Serial() : 0; }
    // Null when none is shown or it is gone.
    TLANObject* Get() const { return serial_ ? devices_.FindBySerial(serial_) : nullptr; }
    bool Is(const TLANObject& device) const { return serial_ != 0 && device.Serial() == serial_; }

private:
    const TObjectsList& devices_;
    std::uint64_t serial_ = 0;
};

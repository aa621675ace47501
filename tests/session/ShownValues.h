// SPDX-License-Identifier: GPL-3.0-or-later
// The values a device's parameter list shows as read by the last reply, in
// the form the simulated site's trace records what it sent, so that a run
// on a noisy line can prove it showed nothing the site never sent.
#pragma once

#include "ObjectsList.h"
#include "TraceLog.h"

#include <cstdint>
#include <vector>

inline void AddShownValues(const TLANObject& device,
                           std::vector<sim::TTraceLog::TSentValue>& shown) {
    const auto address = static_cast<std::uint8_t>(device.Definition().Row().lanAddress);
    for (int i = 0; i < device.Parameters().ItemCount(); ++i)
        if (device.Parameters().ValueFresh(i))
            shown.emplace_back(address, static_cast<std::uint8_t>(i),
                               static_cast<std::uint16_t>(device.Parameters().RowAt(i).value));
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The service's answer to GET /api/v1/parameters?site=NAME read as the
// health the port check would have found, so that one judge rules on both.
// The answer comes over the network: anything not of the expected shape is
// refused with the place where it went wrong.
#pragma once

#include "PluginCheck.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Fills `health` (whose site name the caller set) from `body`. The site
// not up, or up with no device, is a critical failure; one the service has
// not judged yet an unknown one. A device with a fault, or that did not
// answer the latest scan, is a fault; every watched parameter is a
// reading. `device`: judge only the device at this address, a failure when
// the site has none. False with why in `error` when the body is not such a
// document; `health` is then not to be used.
bool ReadServiceAnswer(std::string_view body, std::optional<std::uint8_t> device,
                       TSiteHealth& health, std::string& error);

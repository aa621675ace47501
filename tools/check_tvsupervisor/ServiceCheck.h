// SPDX-License-Identifier: GPL-3.0-or-later
// A site checked through the service that watches it: one GET of
// /api/v1/parameters?site=NAME, read as the health a session of its own
// would have found. Everything that keeps the check from looking (the
// service unreachable, an HTTP error, a site the service does not have, an
// answer not understood) is an unknown failure with its reason; only what
// the service says of the site can make it critical.
#pragma once

#include "PluginCheck.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct TServiceCheck {
    // The service's base URL, http:// or https://, as in --url.
    std::string url;
    std::string site;
    std::optional<std::uint8_t> device;
    // Basic credentials, sent when `user` is not empty.
    std::string user;
    std::string password;
    // PEM certificates the service's certificate must chain to, instead of
    // the system's; empty for the system's.
    std::string caFile;
    // The check gives up at this moment, whatever it is waiting for.
    std::chrono::steady_clock::time_point deadline;
};

// Needs a QCoreApplication; runs the calling thread's events until the
// answer or the deadline.
TSiteHealth CheckThroughService(const TServiceCheck& check);

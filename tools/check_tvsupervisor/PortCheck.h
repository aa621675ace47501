// SPDX-License-Identifier: GPL-3.0-or-later
// A site without a service, checked through a session of its own: the
// port opened, the devices discovered, every device's parameters read
// once, the session closed.
#pragma once

#include "PluginCheck.h"

#include <chrono>
#include <optional>
#include <string>

class TPathSerialProvider;

struct TPortCheck {
    // As given, for the words; `provider` opens it.
    std::string port;
    std::string site;
    std::optional<std::string> password;
    // The one device to judge; all when empty.
    std::optional<std::uint8_t> device;
    // Discovery and the reads together.
    std::chrono::milliseconds timeout{30000};
};

TSiteHealth CheckThroughPort(const TPortCheck& check, TPathSerialProvider& provider);

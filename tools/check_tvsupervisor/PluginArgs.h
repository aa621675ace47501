// SPDX-License-Identifier: GPL-3.0-or-later
// check_tvsupervisor's command line, as a monitoring engine's command
// definition gives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern const char* const kPluginUsage;

struct TPluginArgs {
    bool help = false;
    bool version = false;
    // A site on a port of this machine: a device path, tcp://, rfc2217://
    // or sim:.
    std::string port;
    // Or a site that a service watches: the service's http:// or https://
    // address.
    std::string url;
    // The site's name: its label in the output, and in a service its name.
    std::string site;
    std::optional<std::uint8_t> device;
    // Read from this file: the device access password on a port, the
    // user's password for a service.
    std::string passwordFile;
    // A user of the service's web configuration.
    std::string user;
    // The certificates a service's TLS certificate must chain to.
    std::string caFile;
    std::chrono::milliseconds timeout{30000};
};

struct TPluginParse {
    TPluginArgs args;
    // Empty when the command line was understood.
    std::string error;
};

TPluginParse ParsePluginArgs(const std::vector<std::string>& argv);

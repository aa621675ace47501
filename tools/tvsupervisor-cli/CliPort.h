// SPDX-License-Identifier: GPL-3.0-or-later
// The serial line of a command-line session: the --port argument resolved
// to a device path (opened by TPathSerialProvider).
#pragma once

#include "PortPaths.h"
#include "SerialDevice.h"
#include "SimPorts.h"

#include <optional>
#include <string>

// The device path for "COM1" .. "COM15" (through the INI file's PORTS) or
// for a path given as such (starting with "/", a serial device server's
// tcp:// or rfc2217:// address, or a simulated site's "sim:..."); none for
// anything else.
std::optional<std::string> ResolvePortPath(const std::string& port, const TPortPaths& paths);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliPort.h"

#include "NetSerial.h"
#include "PosixSerial.h"

// Turns a --port value into the path to open: a COM name goes through paths.PathFor, while a "/"
// path, a network address or a sim address is returned as given; anything else yields none.
std::optional<std::string> ResolvePortPath(const std::string& port, const TPortPaths& paths) {
    if (ComPortNumber(port) != 0) return paths.PathFor(port);
    if ((!port.empty() && port[0] == '/') || IsNetAddress(port)) return port;
    if (IsSimPortPath(port)) return port;
    return std::nullopt;
}

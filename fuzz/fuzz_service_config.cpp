// SPDX-License-Identifier: GPL-3.0-or-later
// An arbitrary text as the supervision service's configuration file: every
// error names a line of the text, in order, and a file without errors holds
// only what the service can run with.
#include "ServiceConfig.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void CheckRunnable(const TServiceConfig& c) {
    if (c.retentionDays < 1 || c.onDelay < 1 || c.heartbeat.count() < 1) __builtin_trap();
    std::set<std::string> names;
    for (const TSiteConfig& s : c.sites) {
        if (s.name.empty() || !names.insert(Lower(s.name)).second) __builtin_trap();
        if (s.port.empty() || s.scan.count() < 1 || s.call.count() < 1 || s.onDelay < 1 ||
            s.heartbeat.count() < 1)
            __builtin_trap();
        const bool called = IsCalledLine(s.lineKind);
        if (called && s.phone.empty() && c.directory.empty()) __builtin_trap();
        if (!called && !s.phone.empty()) __builtin_trap();
        if (!s.password.empty() && !s.passwordFile.empty()) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string file = "/etc/tvsupervisor/tvsupervisord.conf";
    const TConfigResult r = ParseServiceConfig(text, file);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    int previous = 1;
    for (const TConfigError& e : r.errors) {
        if (e.file != file || e.line < previous || e.line > lines || e.message.empty())
            __builtin_trap();
        // One line of text per error, so that a terminal or a journal shows
        // it whole.
        if (e.Text().find_first_of("\r\n") != std::string::npos) __builtin_trap();
        previous = e.line;
    }
    if (r.Ok()) CheckRunnable(r.config);
    return 0;
}

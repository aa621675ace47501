// SPDX-License-Identifier: GPL-3.0-or-later
// An arbitrary answer of a service to the monitoring plugin. Every answer
// read gives a health the judge can rule on in one line, with only the
// device asked for; every refusal says why.
#include "PluginCheck.h"
#include "ServiceAnswer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(std::string_view body, std::optional<std::uint8_t> device) {
    TSiteHealth health;
    health.site = "fuzz";
    std::string error;
    if (!ReadServiceAnswer(body, device, health, error)) {
        if (error.empty()) __builtin_trap();
        return;
    }
    if (health.failure && (!health.readings.empty() || !health.faults.empty())) __builtin_trap();
    for (const TCheckReading& r : health.readings) {
        if (device && r.address != *device) __builtin_trap();
        if (!std::isfinite(r.value) || !std::isfinite(r.low) || !std::isfinite(r.high))
            __builtin_trap();
    }
    for (const TCheckFault& f : health.faults)
        if ((device && f.address != *device) || f.what.empty()) __builtin_trap();
    const TCheckResult result = JudgeSite(health);
    if (result.line.rfind("TVSUPERVISOR ", 0) != 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    Check(body, std::nullopt);
    Check(body, 0x13);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortCheck.h"

#include "CliSession.h"
#include "DeviceTypes.h"
#include "SimPorts.h"
#include "TextCodec.h"
#include "ValueFormat.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace {

// The value as the views show it, as a number; read without the locale,
// whose decimal comma the text does not use.
double Displayed(int format, std::int32_t raw) {
    // The raw word's bits pass unchanged as unsigned. If the formatted text does not begin with a
    // number, from_chars leaves v at 0.
    const std::string text = FormatValue(format, static_cast<std::uint32_t>(raw));
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Adds one device's state and watched parameters to health. A nonzero fault mask becomes one fault
// entry, and each parameter not marked NotWatched becomes a reading. Its value and limits go
// through the same formatting, so they compare in display units.
void Judge(TLANObject& device, const TTextCodec& codec, TSiteHealth& health) {
    const std::string title = VisibleText(codec.ToUtf8(device.GetTitle()));
    const std::uint8_t address = device.Key().address;
    const TDefinitionRow def = device.Definition().Row();
    if (const int faults = DeviceType::FaultBits(def.devId, def.state))
        health.faults.push_back({title, address, DeviceType::FaultText(faults)});
    const TParameters& parameters = device.Parameters();
    for (int i = 0; i < parameters.ItemCount(); ++i) {
        const TParameterRow row = parameters.RowAt(i);
        const TParamState state = ParameterState(row);
        if (state == TParamState::NotWatched) continue;
        TCheckReading r;
        r.device = title;
        r.address = address;
        r.parameter = VisibleText(codec.ToUtf8(row.name));
        r.unit = VisibleText(codec.ToUtf8(row.dim));
        r.value = Displayed(row.format, row.value);
        r.low = Displayed(row.format, row.min);
        r.high = Displayed(row.format, row.max);
        // Any state other than InLimits counts as outside, which JudgeSite then reports as
        // critical or warning.
        r.outside = state != TParamState::InLimits;
        // Bit 0x80 of the mode marks the parameter as an alarm rather than a warning, and
        // JudgeSite maps that to critical instead of warning.
        r.alarm = (static_cast<std::uint32_t>(row.mode) & 0x80) != 0;
        health.readings.push_back(std::move(r));
    }
}

} // namespace

// Failures that say nothing about the site, such as a port that will not open or an interruption,
// come back as unknown. A dropped line, no answering device, or no device at the asked address
// come back as critical.
TSiteHealth CheckThroughPort(const TPortCheck& check, TPathSerialProvider& provider) {
    TSiteHealth health;
    health.site = check.site.empty() ? check.port : check.site;
    const auto fail = [&](std::string why, bool critical) {
        health.failure = std::move(why);
        health.failureCritical = critical;
        return health;
    };
    const auto started = TCliSession::TClock::now();
    TObjectsList devices;
    std::ostringstream log;
    TCliSession session(provider, check.port, devices, log, check.password, false);
    if (!session.Open()) {
        // The check could not look: the port is busy or gone here, which
        // says nothing about the site.
        return fail(provider.LastError().empty() ? "the session on " + check.port + " did not open"
                                                 : provider.LastError(),
                    false);
    }
    const TCliSession::TOutcome outcome = session.WaitDiscovery(check.timeout);
    // The time left of the one budget shared by discovery and reads, never under a second. With a
    // 30000 ms timeout and 29500 ms already spent, each further read still gets 1000 ms.
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(1000),
                        check.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                            TCliSession::TClock::now() - started));
    };
    if (outcome == TCliSession::TOutcome::Lost) return fail("the line dropped", true);
    if (outcome == TCliSession::TOutcome::Interrupted) return fail("interrupted", false);
    if (devices.Count() == 0) return fail("no device answered", true);
    // An incomplete discovery is a fault but not a failure, so the devices that did answer are
    // still read and judged.
    if (outcome != TCliSession::TOutcome::Complete)
        health.faults.push_back({"", 0, "discovery incomplete"});

    const TTextCodec codec;
    bool found = false;
    for (int i = 0; i < devices.Count(); ++i) {
        TLANObject& device = *devices.GetDevice(i);
        if (check.device && device.Key().address != *check.device) continue;
        found = true;
        // A device with no parameters is judged without a read, which still reports the faults in
        // its state. A failed read skips Judge, so none of that device's values are reported.
        if (device.ParameterCount() > 0 && !session.ReadParameters(device, left())) {
            health.faults.push_back({VisibleText(codec.ToUtf8(device.GetTitle())),
                                     device.Key().address, "did not answer"});
            continue;
        }
        Judge(device, codec, health);
    }
    session.Close();
    if (!found) return fail("no device at the address asked for", true);
    return health;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The device type codes ("DEVID") the program treats in a way of their own,
// and what each such treatment is. Every other code is only named.
#pragma once

#include <string>

namespace DeviceType {

constexpr int kTransmitter = 2;
constexpr int kTvExciter = 11;
constexpr int kHost = 12;
constexpr int kAmplifier = 30;
constexpr int kDcAmplifier = 32;
constexpr int kDriver = 40;
constexpr int kCombiner = 43;
constexpr int kHub = 90;

// Codes are one byte on the line; a stored code may carry more.
constexpr int Code(int devId) {
    return devId & 0xFF;
}

constexpr bool IsHub(int devId) {
    return Code(devId) == kHub;
}

// The amplifier and driver families: their state byte holds the alarms,
// and command 1 clears them.
constexpr bool ClearsAlarms(int devId) {
    const int c = Code(devId);
    return (c >= kAmplifier && c <= kDcAmplifier) || (c >= kDriver && c <= kCombiner);
}

// The state byte drives the four alarm indicators: the amplifier and driver
// families and the TV exciter (which has no clearing command).
constexpr bool ShowsIndicators(int devId) {
    return Code(devId) == kTvExciter || ClearsAlarms(devId);
}

// The state bits those indicators show, with their captions: the summary
// alarm, temperature, overcurrent and reflected power.
struct TIndicatorBit {
    int mask;
    const char* caption;
};
constexpr int kStateAlarm = 0x80;
constexpr int kStateTemperature = 0x02;
constexpr int kStateOvercurrent = 0x04;
constexpr int kStateVswr = 0x08;
inline constexpr TIndicatorBit kIndicatorBits[] = {{kStateAlarm, "ALR"},
                                                   {kStateTemperature, "TEMP"},
                                                   {kStateOvercurrent, "OWERC"},
                                                   {kStateVswr, "VSWR"}};

// The indicator bits set in a state byte of a device whose type shows them:
// its faults; 0 for the types without indicators.
constexpr int FaultBits(int devId, int state) {
    if (!ShowsIndicators(devId)) return 0;
    int mask = 0;
    for (const TIndicatorBit& bit : kIndicatorBits)
        mask |= bit.mask;
    return state & mask;
}

// The captions of those bits, in the indicators' order ("ALR TEMP").
inline std::string FaultText(int faults) {
    std::string what;
    for (const TIndicatorBit& bit : kIndicatorBits)
        if (faults & bit.mask) what += (what.empty() ? "" : " ") + std::string(bit.caption);
    return what;
}

// The devices that keep the site's clock, names and SMS numbers.
constexpr bool KeepsSiteClock(int devId) {
    const int c = Code(devId);
    return c == kTransmitter || c == kHost;
}

} // namespace DeviceType

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Protocol.h"

#include <algorithm>

namespace {
// Byte `i` of the body, or 0 past its end, so a short frame decodes as if it were padded with zero
// bytes.
int At(const std::uint8_t* data, std::size_t size, std::size_t i) {
    return i < size ? data[i] : 0;
}

// Gregorian rule: 2024 and 2000 are leap years, while 1900 is not.
bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int month, int year) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must already be 1..12, since it indexes the table; DecodeClock clamps it before
    // calling. Example: month 2 of 2024 gives 29, and month 4 gives 30.
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}
} // namespace

TDeviceClock DecodeClock(const std::uint8_t* data, std::size_t size) {
    TDeviceClock c;
    // The bytes are unsigned, so only the upper bound needs pulling in.
    c.second = std::min(At(data, size, 0), 59);
    c.minute = std::min(At(data, size, 1), 59);
    c.hour = std::min(At(data, size, 2), 23);
    c.month = std::clamp(At(data, size, 4), 1, 12);
    // A year word cut short is no year at all, as the protocol's word reader
    // has it: not one built from the half that came.
    c.year = size >= 7 ? At(data, size, 5) | (At(data, size, 6) << 8) : 0;
    // The year is settled before the day is clamped, because the day's upper bound depends on it
    // through February.
    if (c.year == 0) c.year = 2001;
    // Example: day 31 with month 4 gives 30, day 29 with month 2 of 2023 gives 28, and day 0 gives
    // 1.
    c.day = std::clamp(At(data, size, 3), 1, DaysInMonth(c.month, c.year));
    return c;
}

// Seven bytes in DecodeClock's order, low byte of the year first. Example: 2024 = 0x07E8 travels
// as E8 07.
std::vector<std::uint8_t> EncodeClock(const TDeviceClock& c) {
    return {static_cast<std::uint8_t>(c.second),
            static_cast<std::uint8_t>(c.minute),
            static_cast<std::uint8_t>(c.hour),
            static_cast<std::uint8_t>(c.day),
            static_cast<std::uint8_t>(c.month),
            static_cast<std::uint8_t>(c.year & 0xFF),
            static_cast<std::uint8_t>((c.year >> 8) & 0xFF)};
}

// Example: -5 gives 0x25, 40 gives 0x1F, and -40 gives 0x3F.
std::uint8_t EncodeCalibration(int value) {
    const int magnitude = std::min(value < 0 ? -value : value, 31);
    return static_cast<std::uint8_t>(magnitude | (value < 0 ? 0x20 : 0));
}

// Bits 6 and 7 are ignored. Example: 0x25 gives -5.
int DecodeCalibration(std::uint8_t byte) {
    const int magnitude = byte & 0x1F;
    return (byte & 0x20) ? -magnitude : magnitude;
}

std::optional<std::vector<std::uint8_t>> ParameterSelection(std::vector<std::uint8_t> wanted,
                                                            int parameterCount) {
    // Sorting and then dropping adjacent repeats leaves each index once, ascending.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // Indexes the device does not have are dropped before counting, so they never reach the body.
    std::erase_if(wanted, [&](std::uint8_t i) { return i >= parameterCount; });
    if (wanted.empty()) return std::nullopt;
    // After filtering, a size equal to the count means every index 0..count-1 is present. Example:
    // {3,1,3,9} with 5 parameters gives the body {2,1,3}, while {1,0} with 2 parameters gives
    // {FF}.
    if (static_cast<int>(wanted.size()) == parameterCount) return std::vector<std::uint8_t>{0xFF};
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(wanted.size())};
    body.insert(body.end(), wanted.begin(), wanted.end());
    return body;
}

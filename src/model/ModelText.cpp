// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
} // namespace

// Only spaces and tabs are trimmed, and the sign must come before any hex prefix, so "$-1" fails
// in from_chars. For example, "  -$1F " gives -31. "0x" alone stays decimal and fails on the 'x'.
// The magnitude test catches values that wrap when cast to 64 bits signed; without it
// "18446744073709551615" would read as -1. A magnitude of 0x80000000 passes only with a minus
// sign, giving INT32_MIN.
std::optional<std::int32_t> TextToInt(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, magnitude, base);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (magnitude > 0x80000000ull || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t IntOrZero(std::string_view text) {
    return TextToInt(text).value_or(0);
}

// 24 bytes hold any 64-bit value, which is at most 20 characters with its sign.
std::string IntText(std::int64_t n) {
    char buf[24];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, ptr);
}

// 2.5 gives 2 and 3.5 gives 4. For -2.5, floor is -3 and fmod(-3, 2) is -1, so the result is -2.
double RoundHalfEven(double x) {
    const double below = std::floor(x);
    const double diff = x - below;
    if (diff < 0.5) return below;
    if (diff > 0.5) return below + 1;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

// The day comes first, then the month; each field is zero-padded to two digits and the year to
// four.
std::string DateTimeText(int year, int month, int day, int hour, int minute, int second) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", day, month,
                                year, hour, minute, second);
    return std::string(text, static_cast<std::size_t>(n));
}

// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. localtime_r is the POSIX
// reentrant form.
std::string LocalDateTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A leap second reads as the last second of its minute.
    return DateTimeText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Readings.h"

#include <cstdio>

std::string WallTimeText(TWallTime t) {
    using namespace std::chrono;
    // `floor`, not a cast, so that a time before 1970 rounds toward the earlier second and day.
    // This keeps the hours, minutes and seconds non-negative.
    const auto seconds = floor<std::chrono::seconds>(t);
    const auto day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss time(seconds - day);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld UTC", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), long(time.hours().count()),
                  long(time.minutes().count()), long(time.seconds().count()));
    return text;
}

std::uint64_t ThresholdBand(const TParameterRow& row) {
    if (row.threshold <= 0) return 0;
    // The scale is read as its 32-bit unsigned pattern. For example, threshold 10 with scale 1000
    // gives band 100, and 15 with 333 gives 4995 / 100 = 49.
    const auto scale = static_cast<std::uint64_t>(static_cast<std::uint32_t>(row.scale));
    // At most 2^31 * 2^32: no overflow in 64 bits.
    return static_cast<std::uint64_t>(row.threshold) * scale / 100;
}

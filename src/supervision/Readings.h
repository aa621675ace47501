// SPDX-License-Identifier: GPL-3.0-or-later
// What the alarms and the value log share about a scan: wall-clock time
// (handed in by the caller, never read here, so that tests and a restart
// replay decide the time) and a parameter's threshold band.
#pragma once

#include "Parameters.h"

#include <chrono>
#include <cstdint>
#include <string>

using TWallTime = std::chrono::system_clock::time_point;

// "2024-05-01 12:00:00 UTC": for the texts of the journal, which people read
// in any time zone.
std::string WallTimeText(TWallTime t);

// The parameter's threshold (THRESHOLD, in percent of SCALE) in raw units,
// rounded down: a change of more than this many raw steps is "more than the
// threshold", since for a whole number of steps n, n > t * s / 100 exactly
// when n > floor(t * s / 100). A negative threshold counts as 0.
//
// SCALE 0: a device that reports no full scale has no share of it to give
// (the model stores its threshold as 0 for the same reason), so the band is
// 0: an alarm returns to normal as soon as the value is back inside its
// limits (the on-delay still keeps one noisy reading from raising it), and
// the value log keeps every change of the value. Inventing a scale (the
// span between the limits, the range of the raw number) would put a band on
// the device that nobody set.
std::uint64_t ThresholdBand(const TParameterRow& row);

// SPDX-License-Identifier: GPL-3.0-or-later
// The moments and durations people give the service's readers: the
// client's --since, --from, --to and --for, and the HTTP API's since=,
// from=, to= and duration, so that both take the same texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A moment as the command line gives it: either that long before now, or
// a calendar date and time, local unless it ends in "Z" (UTC).
struct TCliTime {
    std::optional<std::int64_t> agoSeconds;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    bool utc = false;
    // Only the date was given.
    bool dateOnly = false;
};

// A duration: one or more whole numbers each with its unit, s, m, h or d
// ("90s", "30m", "1h30m", "2d"); its seconds, above 0 and at most
// `maxSeconds`.
std::optional<std::int64_t> ParseDuration(const std::string& text, std::int64_t maxSeconds);

// A TIME: a DURATION (that long before now), or YYYY-MM-DD, optionally
// followed by HH:MM, HH:MM:SS or HH:MM:SS.mmm (after a space or "T"), in
// local time, or in UTC when it ends in "Z".
std::optional<TCliTime> ParseCliTime(const std::string& text);
// The moment in milliseconds since the epoch. `end`: a date alone means
// the last moment of that day rather than its first.
std::int64_t ResolveCliTime(const TCliTime& time, std::int64_t nowMs, bool end);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceTimes.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <iterator>

namespace {

constexpr std::int64_t kDay = 86400;
// How far back a TIME given as a DURATION may reach.
constexpr std::int64_t kMaxAgo = 100 * 366 * kDay;

// Digits at `text[i]` as a number of exactly `width` digits.
std::optional<int> Digits(const std::string& text, std::size_t& i, std::size_t width) {
    // Fails without moving `i`, so a short or non-digit field never consumes text; there is no
    // sign or padding, so "2024-1-05" fails at the month.
    if (i + width > text.size()) return {};
    int v = 0;
    for (std::size_t k = 0; k < width; ++k) {
        const char c = text[i + k];
        if (c < '0' || c > '9') return {};
        v = v * 10 + (c - '0');
    }
    i += width;
    return v;
}

} // namespace

std::optional<std::int64_t> ParseDuration(const std::string& text, std::int64_t maxSeconds) {
    // Each unit at most once, the larger first: "1h30m", not "30m1h".
    static const std::pair<char, std::int64_t> kUnits[] = {
        {'d', kDay}, {'h', 3600}, {'m', 60}, {'s', 1}};
    std::int64_t total = 0;
    // The index into kUnits only moves forward, which keeps each unit once and the larger first:
    // in "1h30m", 'h' leaves it at 2 and 'm' at 3, while "30m1h" finds no 'h' from 3 on and is
    // refused.
    std::size_t unit = 0;
    const char* p = text.data();
    const char* last = p + text.size();
    if (p == last) return {};
    while (p != last) {
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(p, last, n);
        // `end == last` is a number with no unit after it. Capping `n` at `maxSeconds` before
        // multiplying bounds the product by `maxSeconds` times a day.
        if (ec != std::errc() || end == last || n < 0 || n > maxSeconds) return {};
        while (unit < std::size(kUnits) && kUnits[unit].first != *end)
            ++unit;
        if (unit == std::size(kUnits)) return {};
        total += n * kUnits[unit].second;
        if (total > maxSeconds) return {};
        ++unit;
        p = end + 1;
    }
    // "0s" or "0m0s" adds up to 0 and is refused, as is a unit letter with no number before it.
    if (total <= 0) return {};
    return total;
}

std::optional<TCliTime> ParseCliTime(const std::string& text) {
    TCliTime t;
    // A duration is tried first. A date such as "2024-01-05" fails there, because '-' after 2024
    // is no unit.
    if (const auto ago = ParseDuration(text, kMaxAgo)) {
        t.agoSeconds = *ago;
        return t;
    }
    std::size_t i = 0;
    const auto year = Digits(text, i, 4);
    const bool dash1 = i < text.size() && text[i++] == '-';
    const auto month = Digits(text, i, 2);
    const bool dash2 = i < text.size() && text[i++] == '-';
    const auto day = Digits(text, i, 2);
    if (!year || !dash1 || !month || !dash2 || !day) return {};
    t.year = *year;
    t.month = *month;
    t.day = *day;
    t.dateOnly = true;
    // A time of day is optional. Without it, hour, minute and second stay 0 and `dateOnly` stays
    // set.
    if (i < text.size() && (text[i] == ' ' || text[i] == 'T')) {
        ++i;
        const auto hour = Digits(text, i, 2);
        const bool colon = i < text.size() && text[i++] == ':';
        const auto minute = Digits(text, i, 2);
        if (!hour || !colon || !minute) return {};
        t.hour = *hour;
        t.minute = *minute;
        t.dateOnly = false;
        if (i < text.size() && text[i] == ':') {
            ++i;
            const auto second = Digits(text, i, 2);
            if (!second) return {};
            t.second = *second;
            if (i < text.size() && text[i] == '.') {
                ++i;
                const auto ms = Digits(text, i, 3);
                if (!ms) return {};
                t.millisecond = *ms;
            }
        }
    }
    // The "Z" may also follow a date alone, as in "2024-01-05Z".
    if (i < text.size() && text[i] == 'Z') {
        t.utc = true;
        ++i;
    }
    if (i != text.size()) return {};
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(t.year), std::chrono::month(unsigned(t.month)),
                              std::chrono::day(unsigned(t.day))};
    // `ok()` refuses a day the month lacks, such as 2023-02-29. Years before 1970 are refused.
    if (t.year < 1970 || !date.ok() || t.hour > 23 || t.minute > 59 || t.second > 59) return {};
    return t;
}

std::int64_t ResolveCliTime(const TCliTime& t, std::int64_t nowMs, bool end) {
    if (t.agoSeconds) return nowMs - *t.agoSeconds * 1000;
    // A date alone as an end: up to the next day's first moment.
    const int dayAfter = t.dateOnly && end ? 1 : 0;
    std::int64_t seconds = 0;
    if (t.utc) {
        using namespace std::chrono;
        const sys_days date =
            year_month_day{std::chrono::year(t.year), std::chrono::month(unsigned(t.month)),
                           std::chrono::day(unsigned(t.day))};
        // `count()` is the number of whole days since 1970-01-01, so 1970-01-02Z gives 1 × 86400
        // seconds.
        seconds = (date.time_since_epoch().count() + dayAfter) * kDay + t.hour * 3600 +
                  t.minute * 60 + t.second;
    } else {
        std::tm tm{};
        tm.tm_year = t.year - 1900;
        tm.tm_mon = t.month - 1;
        // A day past the month's end is left to mktime, which carries it over: January 31 plus one
        // becomes February 1.
        tm.tm_mday = t.day + dayAfter;
        tm.tm_hour = t.hour;
        tm.tm_min = t.minute;
        tm.tm_sec = t.second;
        // Whether summer time was in force then is the zone's to say.
        tm.tm_isdst = -1;
        seconds = static_cast<std::int64_t>(std::mktime(&tm));
    }
    const std::int64_t ms = seconds * 1000 + t.millisecond;
    // One millisecond before the next day's midnight, so "2024-01-05" as an end resolves to
    // 23:59:59.999 on the 5th.
    return dayAfter ? ms - 1 : ms;
}

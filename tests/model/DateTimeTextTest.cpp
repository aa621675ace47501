// SPDX-License-Identifier: GPL-3.0-or-later
// The one text of a date and time the windows, the reports and the session
// history share.
#include "ModelText.h"

#include <gtest/gtest.h>
#include <regex>
#include <stdlib.h>
#include <time.h>

TEST(DateTimeText, TheFieldsAsGivenWithoutACalendar) {
    struct TCase {
        int year, month, day, hour, minute, second;
        const char* text;
    };
    const TCase cases[] = {
        {2026, 12, 11, 2, 5, 9, "11.12.2026 02:05:09"},
        // The hour clocks skip in spring where daylight saving begins: a
        // device that reads it is shown as it reads, not an hour on.
        {2024, 3, 31, 2, 30, 0, "31.03.2024 02:30:00"},
        // A device with a wrong calendar is shown wrong, not blanked.
        {2025, 2, 30, 23, 59, 59, "30.02.2025 23:59:59"},
        {2001, 1, 1, 0, 0, 0, "01.01.2001 00:00:00"},
    };
    // Where the gap is: a calendar in this zone would move the second case.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    for (const TCase& c : cases)
        EXPECT_EQ(DateTimeText(c.year, c.month, c.day, c.hour, c.minute, c.second), c.text);
    EXPECT_TRUE(
        std::regex_match(LocalDateTimeText(), std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")))
        << LocalDateTimeText();
    unsetenv("TZ");
    tzset();
}

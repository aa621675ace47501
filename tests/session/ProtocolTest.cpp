// SPDX-License-Identifier: GPL-3.0-or-later
// Bodies with a structure of their own: the clock, the calibration byte and
// the parameter selection.
#include "Protocol.h"

#include <gtest/gtest.h>

// Each case decodes a seven-byte body into a date that exists. The year is a little-endian word in
// the last two bytes (0xEA, 0x07 gives 2026). Fields beyond range are capped. A day of 0 becomes 1
// and a year of 0 becomes 2001. A body too short for a field leaves that field at its default.
TEST(Clock, DecodesIntoADateThatExists) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> body;
        TDeviceClock expected;
    } cases[] = {
        {"ordinary", {5, 30, 12, 11, 12, 0xEA, 0x07}, {5, 30, 12, 11, 12, 2026}},
        {"day 0 and year 0", {0, 0, 0, 0, 6, 0, 0}, {0, 0, 0, 1, 6, 2001}},
        {"fields beyond range", {60, 99, 24, 40, 13, 0xEA, 0x07}, {59, 59, 23, 31, 12, 2026}},
        {"31 April", {0, 0, 0, 31, 4, 0xEA, 0x07}, {0, 0, 0, 30, 4, 2026}},
        {"29 February, common year", {0, 0, 0, 29, 2, 0xEA, 0x07}, {0, 0, 0, 28, 2, 2026}},
        {"29 February, leap year", {0, 0, 0, 29, 2, 0xE8, 0x07}, {0, 0, 0, 29, 2, 2024}},
        {"29 February 2100", {0, 0, 0, 29, 2, 0x34, 0x08}, {0, 0, 0, 28, 2, 2100}},
        {"cut short", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 2001}},
        {"half a year word", {1, 2, 3, 4, 5, 0xEA}, {1, 2, 3, 4, 5, 2001}},
        {"empty", {}, {0, 0, 0, 1, 1, 2001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The day is also capped at its month's length. 31 April gives 30. 29 February survives
        // only in a leap year, so 2100, a century not divisible by 400, gives 28.
        EXPECT_EQ(DecodeClock(c.body.data(), c.body.size()), c.expected);
    }
}

TEST(Clock, EncodesTheSevenByteForm) {
    EXPECT_EQ(EncodeClock({5, 30, 12, 11, 12, 2026}),
              (std::vector<std::uint8_t>{5, 30, 12, 11, 12, 0xEA, 0x07}));
}

// The magnitude sits in the low five bits and the sign in bit five (0x20), so -5 is 0x20 | 0x05 =
// 0x25. Values beyond ±31 are capped, so -40 encodes like -31.
TEST(Calibration, SignInBitFiveBothWays) {
    const struct {
        int value;
        std::uint8_t byte;
    } cases[] = {{-31, 0x3F}, {31, 0x1F}, {-5, 0x25}, {5, 0x05}, {0, 0x00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(EncodeCalibration(c.value), c.byte);
        EXPECT_EQ(DecodeCalibration(c.byte), c.value);
    }
    EXPECT_EQ(EncodeCalibration(-40), 0x3F);
    EXPECT_EQ(EncodeCalibration(40), 0x1F);
    EXPECT_EQ(DecodeCalibration(0xC5), 5); // bits 6 and 7 carry nothing
}

// Every index of the device gives the single byte 0xFF. Otherwise the body is a count, then the
// indexes in ascending order, with duplicates and out-of-range indexes dropped: {5, 5, 0} gives 02
// 00 05 and {3, 20} gives 01 03. No index, or a device with no parameters, gives nothing.
TEST(ParameterSelection, AllAsFFSomeAsCountAndIndexesNoneAsNothing) {
    using Body = std::vector<std::uint8_t>;
    std::vector<std::uint8_t> all(12);
    for (std::uint8_t i = 0; i < 12; ++i)
        all[i] = i;
    EXPECT_EQ(ParameterSelection(all, 12), Body{0xFF});
    EXPECT_EQ(ParameterSelection({5, 0}, 12), (Body{0x02, 0x00, 0x05}));
    EXPECT_EQ(ParameterSelection({5, 5, 0}, 12), (Body{0x02, 0x00, 0x05}));
    EXPECT_EQ(ParameterSelection({3, 20}, 12), (Body{0x01, 0x03}));
    EXPECT_FALSE(ParameterSelection({}, 12).has_value());
    EXPECT_FALSE(ParameterSelection({0}, 0).has_value());
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The one reader of a GSM modem's "+CSQ: n,m" signal reply. The probe, the
// dialer and the line monitor each judge the level by their own threshold.
#pragma once

#include <optional>
#include <string>

// A number of more than nine digits reads as this, so a reply never
// overflows; no modem gives one.
inline constexpr int kCsqOverLong = 1'000'000'000;

// The level n (2 x n - 113 dBm; 99 when the modem cannot measure it): the
// decimal digits that stand before the reply's first comma, whatever else
// stands between them ("+CSQ: 17,99" gives 17). No digit is no reading.
std::optional<int> ParseCsqLevel(const std::string& reply);

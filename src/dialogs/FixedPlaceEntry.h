// SPDX-License-Identifier: GPL-3.0-or-later
// Number entry in fixed places for a FORMAT byte: n digits (high nibble),
// d of them after a fixed decimal point (low nibble). An empty place shows
// as '_' and reads as a blank: blanks around the number are dropped and
// blanks inside it read as 0, so "1_.5_" with four digits and two decimals
// is 10.5.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fixedplace {

constexpr char kBlank = '_';

// The QLineEdit input mask of the places ("9\.99;_" for hex 32).
std::string InputMask(int format);
// "FORMAT: " and the places as X with the point ("FORMAT: X.XX").
std::string Caption(int format);
// A display text of FormatValue right-aligned in the places, empty places
// as kBlank; nothing when the text does not fit them (more integer digits
// than places, or a text the places cannot hold at all).
std::optional<std::string> Placed(int format, const std::string& text);
// The reading rule: blanks (kBlank or space) around the text dropped, those
// inside it read as 0. Nothing when no digit is left.
std::optional<std::string> Normalised(const std::string& text);

} // namespace fixedplace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "FixedPlaceEntry.h"

#include <algorithm>
#include <cctype>

namespace fixedplace {
namespace {
struct Places {
    int digits;
    int decimals; // 0 when the places have no point
};

// Format hex 32 gives 3 digits and 2 decimals. Hex 33 or hex 30 gives no point, since d must be at
// least 1 and below n.
Places PlacesOf(int format) {
    const int n = (format >> 4) & 15;
    const int d = format & 15;
    // A point needs at least one place before it.
    return {n, d > 0 && d < n ? d : 0};
}

std::string Pattern(int format, const char* point, char place) {
    const Places p = PlacesOf(format);
    std::string s;
    for (int i = 0; i < p.digits; ++i) {
        // The point goes before the place where as many places remain as there are decimals: hex
        // 32 gives X, then the point, then X and X.
        if (p.decimals != 0 && p.digits - i == p.decimals) s += point;
        s += place;
    }
    return s;
}

bool IsBlank(char c) {
    return c == kBlank || c == ' ';
}
} // namespace

std::string InputMask(int format) {
    // The point is escaped so it stands as a literal in the mask, and the part after ';' makes
    // kBlank the empty-place character.
    return Pattern(format, "\\.", '9') + ";" + kBlank;
}

std::string Caption(int format) {
    return "FORMAT: " + Pattern(format, ".", 'X');
}

std::optional<std::string> Placed(int format, const std::string& text) {
    const Places p = PlacesOf(format);
    const auto dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    const auto allDigits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    const int wholePlaces = p.digits - p.decimals;
    // A text is refused if it has any non-digit, a fraction not exactly as long as the decimals,
    // too many whole digits, or a leading point when the places have one.
    if (!allDigits(whole) || !allDigits(fraction) ||
        static_cast<int>(fraction.size()) != p.decimals ||
        static_cast<int>(whole.size()) > wholePlaces || (p.decimals != 0 && dot == 0))
        return std::nullopt;
    // Padding on the left with blanks right-aligns the number: hex 42 and "5.25" give "_5.25".
    std::string placed(static_cast<std::size_t>(wholePlaces) - whole.size(), kBlank);
    placed += whole;
    if (p.decimals != 0) placed += "." + fraction;
    return placed;
}

std::optional<std::string> Normalised(const std::string& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank).base();
    // An all-blank text leaves first at or past last.
    if (first >= last) return std::nullopt;
    std::string s(first, last);
    // With no point, "_12_" trims to "12", and "1__5" reads "1005".
    std::replace_if(s.begin(), s.end(), IsBlank, '0');
    if (std::none_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return s;
}

} // namespace fixedplace

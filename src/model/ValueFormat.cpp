// SPDX-License-Identifier: GPL-3.0-or-later
#include "ValueFormat.h"

#include "ModelText.h"
#include "Stream.h"

#include <array>
#include <charconv>

namespace {
// The index of each name is its calculation kind; CalcFromName, CalcName and FillCalcNames all
// depend on this order.
constexpr std::array<const char*, 5> kCalcNames{"Linear", "Square-law", "Temperature", "Linear Pik",
                                                "Square-law Pik"};

// 10^e, and 1 for e <= 0. It overflows 64 bits past e = 19; callers stay far below that (at most
// 10 digits).
std::uint64_t Pow10(int e) {
    std::uint64_t p = 1;
    while (e-- > 0)
        p *= 10;
    return p;
}

// Counts decimal digits; 0 counts as one digit.
int DigitCount(std::uint64_t n) {
    int k = 1;
    while (n >= 10) {
        n /= 10;
        ++k;
    }
    return k;
}

[[noreturn]] void NotANumber(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid number");
}
} // namespace

std::string FormatValue(int format, std::uint32_t n) {
    // With d = 0 the precision nibble is ignored.
    const int d = format & 15;
    if (d == 0) return IntText(n);
    const int p = (format >> 4) & 15;
    std::uint64_t digits = n;
    if (n != 0 && p != 0) {
        const int k = DigitCount(n);
        const int integerDigits = k - d;
        // Trace for hex 32 and 1234: d 2, p 3, k 4, integerDigits 2, keep 3, unit 10, q 123,
        // remainder 4 (doubled 8 < 10, no round up), digits 1230. For hex 12 and 1256 keep is 2,
        // unit 100, q 12, remainder 56 doubled is 112 >= 100, so q 13 and digits 1300.
        const int keep = std::max(p, integerDigits);
        if (k > keep) {
            const std::uint64_t unit = Pow10(k - keep);
            std::uint64_t q = n / unit;
            // Comparing twice the remainder with the unit rounds halves up in integers; n < 2^32,
            // so nothing overflows. Rounding can add a digit: hex 21 and 999 give q 100, digits
            // 1000, "100.0".
            if ((n % unit) * 2 >= unit) ++q;
            digits = q * unit;
        }
    }
    std::string text = IntText(static_cast<std::int64_t>(digits));
    // Pads so that at least one digit stands before the point: d 3 and n 5 give "0005", then
    // "0.005".
    if (text.size() <= static_cast<std::size_t>(d))
        text.insert(0, static_cast<std::size_t>(d) + 1 - text.size(), '0');
    text.insert(text.size() - static_cast<std::size_t>(d), 1, '.');
    return text;
}

// Errors quote the untrimmed text. The scaling trace: "12.3" with d 2 collects digits "123",
// exponent -1, then +2, so the raw number is 123 x 10 = 1230.
std::int64_t ParseValue(int format, std::string_view text) {
    const int d = format & 15;
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    if (d == 0) {
        const auto n = TextToInt(t);
        if (!n) NotANumber(text);
        return *n;
    }
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // Significant digits without leading zeros, and the power of ten of the
    // last one: the text's value is digits x 10^exponent.
    std::string digits;
    int exponent = 0;
    bool anyDigit = false;
    bool point = false;
    std::size_t i = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.') {
            if (point) NotANumber(text);
            point = true;
        } else if (c >= '0' && c <= '9') {
            anyDigit = true;
            // Leading zeros are not collected, but a zero after the point still lowers the
            // exponent: "0.05" gives digits "5" and exponent -2.
            if (!(digits.empty() && c == '0')) digits += c;
            if (point) --exponent;
        } else {
            break;
        }
    }
    if (!anyDigit) NotANumber(text);
    // Anything after the digits must be an exponent; the bound of 100000 keeps the sum with
    // `exponent` far from int overflow.
    if (i < t.size()) {
        if (t[i] != 'e' && t[i] != 'E') NotANumber(text);
        std::string_view e = t.substr(i + 1);
        if (!e.empty() && e.front() == '+') e.remove_prefix(1);
        int value = 0;
        const auto [ptr, ec] = std::from_chars(e.data(), e.data() + e.size(), value);
        if (e.empty() || ec != std::errc() || ptr != e.data() + e.size()) NotANumber(text);
        if (value > 100000 || value < -100000) NotANumber(text);
        exponent += value;
    }
    exponent += d;
    // Text whose digits are all zero ("-0.00") is raw 0, with no range check.
    if (digits.empty()) return 0;
    // Raw = digits x 10^exponent, rounded to an integer.
    constexpr std::int64_t kMax = 0xFFFFFFFFll;
    if (exponent >= 0) {
        // Rejecting more than 10 result digits before multiplying keeps the uint64 arithmetic
        // below overflow.
        if (static_cast<int>(digits.size()) + exponent > 10) NotANumber(text);
        std::uint64_t raw = 0;
        for (char c : digits)
            raw = raw * 10 + static_cast<std::uint64_t>(c - '0');
        raw *= Pow10(exponent);
        if (raw > static_cast<std::uint64_t>(kMax)) NotANumber(text);
        const auto value = static_cast<std::int64_t>(raw);
        // A negative raw number may reach magnitude 2^31, a positive one 2^32 - 1.
        if (negative && value > 0x80000000ll) NotANumber(text);
        return negative ? -value : value;
    }
    // Splits at the decimal point of the raw number: digits "12345" with exponent -2 give whole
    // "123" and rest "45"; digits "5" with exponent -3 give whole "" and rest "005".
    const std::size_t cut = static_cast<std::size_t>(-exponent);
    std::string whole = digits.size() > cut ? digits.substr(0, digits.size() - cut) : "";
    std::string rest = digits.size() > cut ? digits.substr(digits.size() - cut)
                                           : std::string(cut - digits.size(), '0') + digits;
    if (whole.size() > 10) NotANumber(text);
    std::uint64_t raw = 0;
    for (char c : whole)
        raw = raw * 10 + static_cast<std::uint64_t>(c - '0');
    // Compare the dropped digits with one half.
    int half = rest[0] < '5' ? -1 : (rest[0] > '5' ? 1 : 0);
    if (half == 0 && rest.find_first_not_of('0', 1) != std::string::npos) half = 1;
    // Exactly one half rounds to the even neighbour: with d 1, "0.25" gives whole "2", rest "5",
    // raw stays 2; "0.35" gives 3, which is odd, so 4.
    if (half > 0 || (half == 0 && raw % 2 == 1)) ++raw;
    if (raw > static_cast<std::uint64_t>(kMax)) NotANumber(text);
    const auto value = static_cast<std::int64_t>(raw);
    if (negative && value > 0x80000000ll) NotANumber(text);
    return negative ? -value : value;
}

int CalcFromName(std::string_view text) {
    // Exact, case-sensitive match against each name.
    for (std::size_t i = 0; i < kCalcNames.size(); ++i)
        if (text == kCalcNames[i]) return static_cast<int>(i);
    return 0;
}

std::string CalcName(int kind) {
    // Kind 0 and any out-of-range kind give kCalcNames[0].
    return kind >= 1 && kind <= 4 ? kCalcNames[static_cast<std::size_t>(kind)] : kCalcNames[0];
}

void FillCalcNames(std::vector<std::string>* list) {
    // A null list is ignored.
    if (!list) return;
    list->assign(kCalcNames.begin(), kCalcNames.end());
}

std::string ByteToHex(int n) {
    // Only the low 8 bits of n are used; higher bits are dropped.
    const std::uint8_t b = static_cast<std::uint8_t>(n & 0xFF);
    return BytesToHex(&b, 1);
}

std::uint32_t HexToInt(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    // std::from_chars in base 16 takes neither a sign nor a "0x" prefix and reports a value above
    // 32 bits as out of range; the `ptr != end` check rejects trailing characters.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw EConvertError("'" + std::string(text) + "' is not a valid hexadecimal number");
    return value;
}

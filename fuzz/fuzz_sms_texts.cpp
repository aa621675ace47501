// SPDX-License-Identifier: GPL-3.0-or-later
// What a GSM modem says of the messages it holds, whose texts anyone may
// write: its listing and its reading of one message; and the sender's
// number and the text as the service compares and logs them.
#include "Sms.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool HasLineEnd(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The answer is parsed as it grows: once complete, more bytes after it
    // change nothing.
    const std::string half = text.substr(0, size / 2);

    const TSmsListing listing = ParseSmsListing(text);
    for (std::size_t i = 0; i < listing.indices.size(); ++i) {
        const int index = listing.indices[i];
        if (index < 0 || index > 999999) __builtin_trap();
        if (std::count(listing.indices.begin(), listing.indices.end(), index) != 1)
            __builtin_trap();
    }
    if (!listing.error.empty() && (!listing.complete || !listing.indices.empty())) __builtin_trap();
    if (const TSmsListing early = ParseSmsListing(half);
        early.complete && (early.indices != listing.indices || early.error != listing.error))
        __builtin_trap();

    const TSmsReading reading = ParseSmsReading(text);
    if (!reading.error.empty() && (!reading.complete || reading.found)) __builtin_trap();
    if (!reading.found && (!reading.from.empty() || !reading.text.empty())) __builtin_trap();
    if (HasLineEnd(reading.from) || reading.text.find('\r') != std::string::npos) __builtin_trap();
    if (const TSmsReading early = ParseSmsReading(half);
        early.complete && (early.found != reading.found || early.from != reading.from ||
                           early.text != reading.text || early.error != reading.error))
        __builtin_trap();

    const std::string number = NormalisedNumber(text);
    const std::size_t digits = number.rfind('+', 0) == 0 ? 1 : 0;
    if (!number.empty() && (number.size() == digits ||
                            number.find_first_not_of("0123456789", digits) != std::string::npos))
        __builtin_trap();
    if (NormalisedNumber(number) != number) __builtin_trap();

    const std::string shown = SmsShown(text);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto c = static_cast<unsigned char>(shown[i]);
        if (c < 0x20 || c == 0x7F) __builtin_trap();
        // Every quote escaped: the backslashes before it are odd in number.
        if (shown[i] == '"') {
            std::size_t slashes = 0;
            while (slashes < i && shown[i - 1 - slashes] == '\\')
                ++slashes;
            if (slashes % 2 == 0) __builtin_trap();
        }
    }

    if (const auto ack = SmsAcknowledgement(text); ack && !ack->empty()) {
        const std::string blank = " \t\r\n";
        if (blank.find(ack->front()) != std::string::npos ||
            blank.find(ack->back()) != std::string::npos)
            __builtin_trap();
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// What went wrong on the line, counted apart: a noisy line shows as CRC
// errors, a device that stops in the middle of a frame as time-outs, a
// second talker or a wrong line rate as noise between frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum class TLineError : std::uint8_t {
    Crc,      // a whole frame whose check bytes do not match
    Length,   // a whole frame whose Length byte does not match its size
    Timeout,  // the frame's FF did not come in time
    Cut,      // a new FE came before the frame's FF: the frame lost its tail
    Overlong, // longer than any frame can be
    Noise,    // bytes between frames (counted per byte)
    Write,    // a frame the line refused to send
    Overflow, // a good frame dropped because the program's queue was full
};
inline constexpr std::size_t kLineErrorKinds = 8;

// Short names for the status panel and the command-line client.
inline const char* LineErrorName(TLineError e) {
    constexpr const char* names[kLineErrorKinds] = {"CRC",  "length", "time-out", "cut",
                                                    "long", "noise",  "write",    "overflow"};
    return names[static_cast<std::size_t>(e)];
}

struct TLineErrorCounts {
    std::array<unsigned long long, kLineErrorKinds> counts{};
    unsigned long long operator[](TLineError e) const {
        return counts[static_cast<std::size_t>(e)];
    }
    unsigned long long& operator[](TLineError e) { return counts[static_cast<std::size_t>(e)]; }
};

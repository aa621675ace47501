// SPDX-License-Identifier: GPL-3.0-or-later
// The pause before a site's next connection attempt: one second, doubling
// with every failure up to five minutes, each spread by a random share so
// that sites cut by one fault do not all call back in the same instant.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>

class TBackoff {
public:
    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kLongest{300000};
    // Each pause lies within this share above or below its nominal length.
    static constexpr double kJitter = 0.2;

    explicit TBackoff(std::uint32_t seed = std::random_device{}()) : random_(seed) {}

    // The pause before the next attempt; each call counts one more failure.
    std::chrono::milliseconds Next();
    // A connection held: the next failure starts again from the first pause.
    void Reset() { failures_ = 0; }
    int Failures() const { return failures_; }

private:
    std::mt19937 random_;
    int failures_ = 0;
};

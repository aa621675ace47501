// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the window's alarm sound, a WAV file made here rather than taken
// from anywhere: two falling tones and a pause, 16-bit mono, so that played
// in a loop it is a steady, unmistakable call.
//   make_alarm_sound OUTPUT.wav
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int kRate = 22050;

void Put16(std::ofstream& out, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(b, 2);
}
void Put32(std::ofstream& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A tone with a soft start and end, so that it does not click.
void Tone(std::vector<std::int16_t>& samples, double hz, double seconds) {
    const int n = static_cast<int>(seconds * kRate);
    const int ramp = kRate / 100;
    for (int i = 0; i < n; ++i) {
        const double edge = std::min({1.0, double(i) / ramp, double(n - i) / ramp});
        // A little of the octave makes it cut through a room's noise.
        const double t = double(i) / kRate;
        const double s = 0.8 * std::sin(2 * M_PI * hz * t) + 0.2 * std::sin(4 * M_PI * hz * t);
        samples.push_back(static_cast<std::int16_t>(s * edge * 0.6 * 32767));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_alarm_sound OUTPUT.wav\n");
        return 2;
    }
    std::vector<std::int16_t> samples;
    Tone(samples, 988, 0.22);
    Tone(samples, 784, 0.22);
    samples.resize(samples.size() + kRate * 6 / 10, 0);

    std::ofstream out(argv[1], std::ios::binary);
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    Put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, 1); // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, bytes);
    for (std::int16_t s : samples)
        Put16(out, static_cast<std::uint16_t>(s));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_alarm_sound: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Faults.h"

#include "SimError.h"

#include <charconv>

namespace sim {

namespace {

// Empty fields are kept, so n separators always give n+1 pieces: "a,,b" gives {"a", "", "b"}, and
// "" gives one empty piece.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// from_chars must consume the whole string, so "0.5x", " 0.5" and "+0.5" are refused.
bool ParseDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    return ec == std::errc() && p == end;
}

// Decimal, or hex after "0x"/"0X", inclusive of lo..hi: "0x1F" gives 31. A bare "0x" has only two
// characters, so it is read as decimal and fails at 'x'.
bool ParseInt(const std::string& s, long& v, long lo, long hi) {
    if (s.empty()) return false;
    int base = 10;
    std::size_t from = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        from = 2;
    }
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data() + from, end, v, base);
    return ec == std::errc() && p == end && v >= lo && v <= hi;
}

} // namespace

// An empty text gives the defaults of TFaultSpec. Otherwise each comma-separated item must be
// KEY=VALUE with a known key. A trailing comma leaves an empty item, which is refused. A key given
// twice keeps its last value, as does an address given twice to silent or answers.
TFaultSpec ParseFaultSpec(const std::string& text) {
    TFaultSpec spec;
    if (text.empty()) return spec;
    const auto items = Split(text, ',');
    for (std::size_t n = 0; n < items.size(); ++n) {
        const std::string& item = items[n];
        // Items are numbered from 1 in the message, and the item is quoted whole.
        auto fail = [&](const std::string& why) {
            throw ESimError("faults: item " + std::to_string(n + 1) + " \"" + item + "\": " + why);
        };
        // The split is at the first '=', so in "ber=0=1" the value is "0=1", which ParseDouble
        // refuses.
        const auto eq = item.find('=');
        if (eq == std::string::npos) fail("expected KEY=VALUE");
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        auto probability = [&](const std::string& s) {
            double p = 0;
            // Written as a negated range test so that NaN, for which every comparison is false, is
            // refused as well.
            if (!ParseDouble(s, p) || !(p >= 0 && p <= 1))
                fail("not a probability between 0 and 1");
            return p;
        };
        auto address = [&](const std::string& s) {
            long a = 0;
            if (!ParseInt(s, a, 0, 255)) fail("\"" + s + "\" is not a bus address 0..255");
            return static_cast<std::uint8_t>(a);
        };
        if (key == "ber") {
            spec.line.bitErrorRate = probability(value);
        } else if (key == "lost") {
            spec.line.lostByteRate = probability(value);
        } else if (key == "insert") {
            spec.line.insertedByteRate = probability(value);
        } else if (key == "garbage") {
            spec.line.garbageRate = probability(value);
        } else if (key == "gap") {
            // "0.2:150" sets rate 0.2 and a 150 ms gap. "0.2" alone keeps the gapMs already in
            // spec.
            const auto parts = Split(value, ':');
            if (parts.size() > 2) fail("expected P or P:MS");
            spec.line.gapRate = probability(parts[0]);
            if (parts.size() == 2) {
                long ms = 0;
                if (!ParseInt(parts[1], ms, 1, 60000)) fail("gap length must be 1..60000 ms");
                spec.line.gapMs = static_cast<int>(ms);
            }
        } else if (key == "silent") {
            // Without "@S" the seconds stay 0 and the device is silent from the start. "17@30"
            // silences address 17 from 30,000 ms.
            const auto parts = Split(value, '@');
            if (parts.size() > 2) fail("expected ADDRESS or ADDRESS@SECONDS");
            long s = 0;
            if (parts.size() == 2 && !ParseInt(parts[1], s, 0, 86400 * 365))
                fail("seconds must be a whole number");
            spec.devices.silentFrom[address(parts[0])] = Millis(s * 1000);
        } else if (key == "answers") {
            const auto parts = Split(value, ':');
            // "0x13:20" makes device 0x13 answer with source address 20; both sides must be
            // 0..255.
            if (parts.size() != 2) fail("expected ADDRESS:AS");
            spec.devices.answersAs[address(parts[0])] = address(parts[1]);
        } else if (key == "dropcarrier") {
            long s = 0;
            if (!ParseInt(value, s, 0, 86400)) fail("seconds must be 0..86400");
            spec.line.dropCarrierAfterS = static_cast<int>(s);
        } else if (key == "seed") {
            long s = 0;
            if (!ParseInt(value, s, 0, 0xFFFFFFFFL)) fail("seed must be a whole number");
            spec.line.seed = static_cast<std::uint32_t>(s);
        } else {
            fail("unknown fault \"" + key + "\"");
        }
    }
    return spec;
}

// Rates of 0 or 1 are decided without drawing from the generator. Only rates strictly between them
// draw a number, for example p = 0.25 is true when the draw falls below 0.25.
bool TFaultInjector::Chance(double p) {
    if (p <= 0) return false;
    if (p >= 1) return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

// The draws happen in a fixed order: noise first, then for each byte the loss, eight bit flips and
// the insertion, then the gap. Because they all come from one generator seeded by seed, the same
// seed and the same frames give the same faults.
std::vector<TChunk> TFaultInjector::Apply(const Bytes& wire) {
    std::vector<TChunk> out;
    if (Chance(faults_.garbageRate)) {
        // Noise between frames: never a frame start or end, so the program's
        // receiver must drop it as noise rather than see a broken frame.
        std::uniform_int_distribution<int> count(1, 8), byte(0, 0xFD);
        // The noise chunk keeps the zero delay of a default TChunk, so it goes out at the frame's
        // turn.
        TChunk noise;
        for (int i = count(rng_); i > 0; --i)
            noise.bytes.push_back(static_cast<std::uint8_t>(byte(rng_)));
        out.push_back(std::move(noise));
    }
    Bytes bytes;
    bytes.reserve(wire.size() + 4);
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (std::uint8_t b : wire) {
        // A lost byte skips its bit-flip and insertion draws entirely.
        if (Chance(faults_.lostByteRate)) continue;
        for (int bit = 0; bit < 8; ++bit)
            if (Chance(faults_.bitErrorRate)) b ^= static_cast<std::uint8_t>(1 << bit);
        bytes.push_back(b);
        // The inserted byte, any value 0..255, follows the possibly flipped original.
        if (Chance(faults_.insertedByteRate))
            bytes.push_back(static_cast<std::uint8_t>(anyByte(rng_)));
    }
    // The cut lies in 1..size-1, so both chunks are non-empty. For 6 bytes cut at 4, four bytes go
    // at once and two follow after gapMs.
    if (bytes.size() > 2 && Chance(faults_.gapRate)) {
        std::uniform_int_distribution<std::size_t> at(1, bytes.size() - 1);
        const std::size_t cut = at(rng_);
        out.push_back(
            {Millis(0), Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut))});
        out.push_back({Millis(faults_.gapMs),
                       Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end())});
    } else {
        // With every byte lost, this single chunk is empty.
        out.push_back({Millis(0), std::move(bytes)});
    }
    return out;
}

} // namespace sim

// SPDX-License-Identifier: GPL-3.0-or-later
// The site at the far end of the in-process virtual line, as the program's
// serial port sees it.
#include "VirtualSite.h"

#include "SimHarness.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

// Reads until `n` checked frames have arrived or ten seconds have passed
// (generous: a loaded machine).
std::vector<sim::TFrame> ReadFrames(ISerialDevice& port, std::size_t n) {
    // Holds every byte read so far, so a frame split across two reads is found once its last byte
    // arrives.
    Bytes got;
    std::vector<sim::TFrame> frames;
    const auto end = TSteadyClock::now() + std::chrono::seconds(10);
    // The short timeout lets the loop check the ten-second deadline about every 50 ms, even when
    // nothing arrives.
    port.SetReadTimeout(std::chrono::milliseconds(50));
    while (frames.size() < n && TSteadyClock::now() < end) {
        std::uint8_t buf[256];
        const long k = port.Read(buf, sizeof buf);
        // Zero or negative means nothing came in this time, so the loop simply waits again until
        // the deadline.
        if (k <= 0) continue;
        got.insert(got.end(), buf, buf + k);
        // Each pass parses the whole buffer from the start with a fresh collector, so results from
        // the last pass are cleared first rather than counted twice.
        frames.clear();
        sim::TFrameCollector c;
        // Raw frames that DecodeFrame rejects are dropped and do not count toward `n`.
        for (const auto& raw : c.Feed(got.data(), got.size()))
            if (auto f = sim::DecodeFrame(raw)) frames.push_back(*f);
    }
    // Can hold fewer than `n` frames if the deadline passed, so callers check the size.
    return frames;
}

// Polls every 5 ms for up to ten seconds. The match must be exact, so an extra line still raised
// counts as not there yet.
bool WaitStatus(ISerialDevice& port, std::uint8_t want) {
    const auto end = TSteadyClock::now() + std::chrono::seconds(10);
    while (TSteadyClock::now() < end) {
        if (port.ModemStatus() == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST(SimVirtualLine, TheBusSiteAnswersThroughTheVirtualPort) {
    TVirtualNullModem line;
    auto port = line.OpenProgramEnd();
    ASSERT_TRUE(port);
    sim::TVirtualSite site(line.FarEnd(), sim::TLineKind::Bus, THarness::Reference());
    EXPECT_EQ(port->ModemStatus(), 0) << "a bus holds no modem lines";
    // A poll to address 0 and the end-of-turn bytes go out in one write.
    Bytes out = Request(0, sim::opPoll);
    const Bytes eot = EndOfTurn();
    out.insert(out.end(), eot.begin(), eot.end());
    ASSERT_TRUE(port->WriteAll(out.data(), out.size()));
    // Of the five frames, only the first and the last are checked here.
    const auto f = ReadFrames(*port, 5);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].opcode, sim::opPresent);
    EXPECT_EQ(f[4].opcode, sim::opEndOfTurn);
}

TEST(SimVirtualLine, TheModemLinesFollowTheCallAndDtr) {
    TVirtualNullModem line;
    auto port = line.OpenProgramEnd();
    ASSERT_TRUE(port);
    auto config = THarness::Reference();
    // A short connect delay keeps the test quick, while WaitStatus gives DCD up to ten seconds to
    // follow the dial.
    config.modem.connectDelayMs = 100;
    sim::TVirtualSite site(line.FarEnd(), sim::TLineKind::Gsm, std::move(config));
    // With RTS and DTR raised but no call made, the site should show CTS and DSR only.
    port->SetRts(true);
    port->SetDtr(true);
    EXPECT_TRUE(WaitStatus(*port, kStatusCts | kStatusDsr));
    const std::string dial = "ATDT5\r";
    ASSERT_TRUE(port->WriteAll(reinterpret_cast<const std::uint8_t*>(dial.data()), dial.size()));
    EXPECT_TRUE(WaitStatus(*port, kStatusCts | kStatusDsr | kStatusDcd));
    // Dropping DTR must clear DCD alone, leaving CTS and DSR as they were.
    port->SetDtr(false);
    EXPECT_TRUE(WaitStatus(*port, kStatusCts | kStatusDsr)) << "DTR dropped: the modem hangs up";
}

TEST(SimVirtualLine, ADirectCableHoldsCtsDsrAndDcd) {
    TVirtualNullModem line;
    auto port = line.OpenProgramEnd();
    sim::TVirtualSite site(line.FarEnd(), sim::TLineKind::Rs232, THarness::Reference());
    // A direct cable shows all three lines without RTS, DTR or a dial.
    EXPECT_TRUE(WaitStatus(*port, kStatusCts | kStatusDsr | kStatusDcd));
}

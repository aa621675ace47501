// SPDX-License-Identifier: GPL-3.0-or-later
// The site on a bus: the worked frames, the turn rules and the order in
// which a discovery's tables come back.
#include "SimHarness.h"

#include <gtest/gtest.h>
#include <map>
#include <tuple>

using namespace simtest;

namespace {

// Turns hex text into bytes through HexToStream, so expected frames can be written as hex.
Bytes Hex(const std::string& h) {
    TMemoryStream s;
    HexToStream(h, s);
    return s.Data();
}

// Measures a frame as it goes on the wire, after escaping, which is the size the turn budget
// counts.
std::size_t WireSize(const sim::TFrame& f) {
    return sim::EscapeFrame(sim::BuildFrame(f.dest, f.src, f.seq, f.opcode, f.body)).size();
}

// Every table arrives in index order: for each source and opcode the index
// byte (after the child address in a child form) counts 0, 1, 2 ...
void ExpectIndexOrder(const std::vector<sim::TFrame>& frames) {
    // Maps each table opcode to the offset of its index byte. With 0, body[0] is the index and the
    // source is the device. With 1, body[0] names the child and body[1] holds the index.
    static const std::map<int, int> kIndexAt = {{19, 0}, {25, 0}, {32, 0}, {38, 0},
                                                {20, 1}, {26, 1}, {33, 1}, {39, 1}};
    std::map<std::tuple<int, int, int>, int> next;
    for (const auto& f : frames) {
        const auto it = kIndexAt.find(f.opcode);
        if (it == kIndexAt.end()) continue;
        const int who = it->second ? f.body[0] : f.src;
        const int index = f.body[static_cast<std::size_t>(it->second)];
        // Counters are keyed by source, device and opcode, so each hub child and each table kind
        // counts from 0 on its own.
        int& expected = next[std::make_tuple(int(f.src), who, int(f.opcode))];
        EXPECT_EQ(index, expected) << "opcode " << int(f.opcode) << " from " << who;
        ++expected;
    }
}

} // namespace

TEST(SimCodec, BuildsTheWorkedFrames) {
    // The CRC is checked against the common nine-digit check string before whole frames are
    // compared byte for byte.
    EXPECT_EQ(sim::FrameCrc(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0xD64E);
    EXPECT_EQ(sim::BuildFrame(0, 1, 1, sim::opPoll, {}), Hex("FE0001010104C2DCFF"));
    EXPECT_EQ(sim::BuildFrame(0, 1, 0, sim::opEndOfTurn, {}), Hex("FE0001000103159BFF"));
    EXPECT_EQ(sim::BuildFrame(3, 1, 2, sim::opGetDefinition, {}), Hex("FE0301020106024BFF"));
    const Bytes values = sim::BuildFrame(0x23, 1, 3, sim::opGetParameterValues, {0xFF});
    EXPECT_EQ(values, Hex("FE230103021BFF9394FF"));
    EXPECT_EQ(sim::EscapeFrame(values), Hex("FE230103021BFD029394FF"));
    // Escaping must round-trip: unescaping the escaped frame gives back the frame built above.
    EXPECT_EQ(sim::UnescapeFrame(sim::EscapeFrame(values)), values);
}

TEST(SimBus, SpeaksOnlyAfterTheProgramsEndOfTurnAndReturnsTheTurn) {
    sim::TLineOptions opt;
    // A 15 ms reply latency lets the test show that nothing arrives before it has passed.
    opt.latency = Millis(15);
    THarness h(THarness::Reference(), sim::TLineKind::Bus, opt);
    h.Write(Request(0, sim::opPoll));
    // Two seconds pass without an end-of-turn. The site may speak only while it holds the turn.
    h.Run(2000);
    EXPECT_TRUE(h.Frames().empty()) << "a poll without the end of the turn is not answered";

    h.Write(EndOfTurn());
    // 14 ms is one short of the latency, so the frames may appear only after the further 1 ms
    // below.
    h.Run(14);
    EXPECT_TRUE(h.Frames().empty()) << "the reply latency is kept";
    h.Run(1);
    const auto f = h.Frames();
    // Expects four present frames, one from each device address 2 to 5 sent to the program at 1,
    // then an end-of-turn with sequence 0 that hands the turn back.
    ASSERT_EQ(f.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(f[i].opcode, sim::opPresent);
        EXPECT_EQ(f[i].dest, 1);
        EXPECT_EQ(f[i].src, std::vector<int>({2, 3, 4, 5})[i]);
    }
    EXPECT_EQ(f[4].opcode, sim::opEndOfTurn);
    EXPECT_EQ(f[4].seq, 0);

    // A second turn with nothing pending must yield the end-of-turn alone.
    h.Write(EndOfTurn());
    h.Run(100);
    const auto again = h.Frames();
    ASSERT_EQ(again.size(), 1u) << "with nothing to say the site only returns the turn";
    EXPECT_EQ(again[0].opcode, sim::opEndOfTurn);
}

TEST(SimBus, DiscoveryBringsEachDeviceAndTheHubsChildrenInIndexOrder) {
    THarness h(THarness::Reference());
    for (std::uint8_t a : {2, 3, 4, 5})
        h.Write(Request(a, sim::opGetDefinition, {}, a));
    h.Write(EndOfTurn());
    h.Run(100);
    const auto f = h.Frames();
    ASSERT_FALSE(f.empty());
    // The reply must close with an end-of-turn, and no frame may have failed to decode.
    EXPECT_EQ(f.back().opcode, sim::opEndOfTurn);
    ExpectIndexOrder(f);
    EXPECT_EQ(h.badFrames, 0);

    // The definition of the server announces what follows.
    ASSERT_EQ(f[0].opcode, sim::opDefinition);
    ASSERT_EQ(f[0].src, 2);
    const auto& def = f[0].body;
    ASSERT_GE(def.size(), 16u);
    EXPECT_EQ(def[2], 1) << "DEVID server";
    std::map<int, int> count;
    // The key opcode × 256 + source is unique per pair because a source fits in one byte.
    for (const auto& x : f)
        count[x.opcode * 256 + x.src]++;
    // Bytes 5 to 8 of the server's definition give the row counts of its four tables, and the
    // frames that follow must match them exactly.
    EXPECT_EQ(count[sim::opAttributeRow * 256 + 2], def[5]);
    EXPECT_EQ(count[sim::opParameterRow * 256 + 2], def[6]);
    EXPECT_EQ(count[sim::opControlRow * 256 + 2], def[7]);
    EXPECT_EQ(count[sim::opCommandRow * 256 + 2], def[8]);
    // The text from byte 16 onward must read as the server's version string.
    EXPECT_EQ(std::string(def.begin() + 16, def.end()), "SRV 3.12");

    // The hub: its own definition with the children of channel 1, their
    // definitions in the child form, and its state with channels 1..3.
    std::vector<int> childDefs;
    const sim::TFrame* hubDef = nullptr;
    const sim::TFrame* hubState = nullptr;
    for (const auto& x : f) {
        if (x.src == 5 && x.opcode == sim::opDefinition) hubDef = &x;
        if (x.src == 5 && x.opcode == sim::opChildDefinition) childDefs.push_back(x.body[0]);
        if (x.src == 5 && x.opcode == sim::opHubState) hubState = &x;
    }
    ASSERT_NE(hubDef, nullptr);
    EXPECT_EQ(hubDef->body[9], 3) << "ChildDevCount: the devices of the selected channel";
    // The expected order is not ascending, so the hub's own listing order is checked, not a sorted
    // one.
    EXPECT_EQ(childDefs, (std::vector<int>{0x13, 0x15, 0x14}));
    ASSERT_NE(hubState, nullptr);
    EXPECT_EQ(hubState->body[0] & 0xF0, 0x70);
    EXPECT_GT(count[sim::opChildParameterRow * 256 + 5], 40);
}

TEST(SimBus, ATurnBudgetSpreadsTheTablesOverTurnsWithoutLosingAny) {
    // A run without a budget gives the complete reply to compare against; only its closing
    // end-of-turn is dropped.
    THarness whole(THarness::Reference());
    whole.Write(Request(3, sim::opGetDefinition));
    whole.Write(EndOfTurn());
    whole.Run(100);
    auto expected = whole.Frames();
    expected.pop_back(); // its end-of-turn

    sim::TLineOptions opt;
    // With at most 120 escaped bytes per turn, the same reply must be split across several turns.
    opt.turnBytes = 120;
    THarness h(THarness::Reference(), sim::TLineKind::Bus, opt);
    h.Write(Request(3, sim::opGetDefinition));
    std::vector<sim::TFrame> got;
    // Stops once as many frames have arrived as in the whole run; the 100-turn cap keeps a stalled
    // site from looping forever.
    for (int turn = 0; turn < 100 && got.size() < expected.size(); ++turn) {
        h.Write(EndOfTurn());
        h.Run(50);
        auto f = h.Frames();
        ASSERT_FALSE(f.empty());
        ASSERT_EQ(f.back().opcode, sim::opEndOfTurn) << "every turn is returned";
        f.pop_back();
        std::size_t bytes = 0;
        for (const auto& x : f)
            bytes += WireSize(x);
        EXPECT_LE(bytes, 120u);
        got.insert(got.end(), f.begin(), f.end());
        // A long wait after each turn must bring nothing, because the site has handed the turn
        // back.
        h.Run(1000);
        EXPECT_TRUE(h.Frames().empty()) << "nothing is sent out of turn";
    }
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Only opcode and body are compared, in order, against the unbudgeted run.
        EXPECT_EQ(got[i].opcode, expected[i].opcode);
        EXPECT_EQ(got[i].body, expected[i].body);
    }
}

TEST(SimBus, APollDuringTheTablesIsAnsweredOnlyByDevicesWithNothingPending) {
    sim::TLineOptions opt;
    // A 60-byte budget keeps device 2 busy with its tables over many turns.
    opt.turnBytes = 60;
    THarness h(THarness::Reference(), sim::TLineKind::Bus, opt);
    h.Write(Request(2, sim::opGetDefinition));
    h.Write(EndOfTurn());
    h.Run(50);
    // Discards the first turn's frames so that only replies to the poll are examined.
    h.Frames();
    // The poll arrives while device 2 still has tables pending. For 50 turns it must not announce
    // itself.
    h.Write(Request(0, sim::opPoll, {}, 2));
    h.Write(EndOfTurn());
    h.Run(50);
    for (int turn = 0; turn < 50; ++turn) {
        for (const auto& f : h.Frames())
            if (f.opcode == sim::opPresent) {
                EXPECT_NE(f.src, 2) << "device 2 is still reporting its tables";
            }
        h.Write(EndOfTurn());
        h.Run(50);
    }
}

TEST(SimBus, ASelectedHubChannelIsReportedAtTheNextPoll) {
    THarness h(THarness::Reference());
    // Switches the hub at address 5 to channel 2.
    h.Write(Request(5, sim::opSelectHub, {2}));
    h.Write(EndOfTurn());
    h.Run(100);
    auto f = h.Frames();
    // The only frame is the end-of-turn, because the switch gets no reply of its own.
    ASSERT_EQ(f.size(), 1u) << "the switch itself is not answered";

    h.Write(Request(0, sim::opPoll, {}, 2));
    h.Write(EndOfTurn());
    h.Run(100);
    f = h.Frames();
    std::vector<int> children;
    int childDevCount = -1;
    for (const auto& x : f) {
        if (x.src == 5 && x.opcode == sim::opDefinition) childDevCount = x.body[9];
        if (x.opcode == sim::opChildDefinition) children.push_back(x.body[0]);
    }
    // After the poll the hub reports three children again, now 0x23 to 0x25 of channel 2.
    EXPECT_EQ(childDevCount, 3);
    EXPECT_EQ(children, (std::vector<int>{0x23, 0x24, 0x25}));
    // Channel 1 is no longer reachable, channel 2 is.
    h.Write(Request(0x13, sim::opGetState));
    h.Write(Request(0x24, sim::opGetState, {}, 2));
    h.Write(EndOfTurn());
    h.Run(100);
    f = h.Frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].opcode, sim::opChildState);
    EXPECT_EQ(f[0].body[0], 0x24);
}

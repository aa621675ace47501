// SPDX-License-Identifier: GPL-3.0-or-later
#include "ValueLog.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Each offer happens at kT0 plus its case's offset, so the tables can give their times as seconds
// from one fixed start.
const TWallTime kT0 = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 12h;
// The key the table cases use; the keyed test below adds parameter 4 at the same site and a second
// site to show that histories are kept apart.
const TValueKey kKey{"Hill Top", "SN 77", 3};

// Parameter id 3 matches the key's parameter. The raw value is cast to signed for the row, so
// 0xFFFFFFFF goes in as -1; the whole-range case expects the log to see it as an unsigned move
// from 0.
TParameterRow Row(std::uint32_t value, std::int32_t scale = 1000, std::int32_t threshold = 5) {
    TParameterRow r;
    r.id = 3;
    r.value = static_cast<std::int32_t>(value);
    r.scale = scale;
    r.threshold = threshold;
    return r;
}

// One offer: when it happens after kT0, its raw value, its alarm flag, and the reason the log must
// answer with.
struct TOffer {
    std::chrono::seconds at;
    std::uint32_t value;
    bool alarm;
    TStoreReason expected;
};

// Scale and threshold apply to every offer of the case.
struct TLogCase {
    const char* name;
    std::int32_t scale, threshold;
    std::vector<TOffer> offers;
};

// Lets gtest print a failing case by its name instead of by its bytes.
void PrintTo(const TLogCase& c, std::ostream* os) {
    *os << c.name;
}

using R = TStoreReason;

// A heartbeat of 15 minutes; scale 1000 at 5 % is a band of 50 raw steps.
const TLogCase kLogCases[] = {
    {"MovedByMoreThanTheBandSinceTheLastStoredValue",
     1000,
     5,
     {{0s, 500, false, R::First},
      {10s, 540, false, R::None},
      {20s, 550, false, R::None},
      {30s, 551, false, R::Moved},
      {40s, 501, false, R::None},
      {50s, 500, false, R::Moved}}},
    {"ASlowDriftIsStoredAsItAddsUp",
     1000,
     5,
     {{0s, 500, false, R::First},
      {10s, 530, false, R::None},
      {20s, 560, false, R::Moved},
      {30s, 590, false, R::None},
      {40s, 620, false, R::Moved}}},
    {"HeartbeatSinceTheLastStoredValue",
     1000,
     5,
     {{0s, 500, false, R::First},
      {14min + 59s, 510, false, R::None},
      {15min, 510, false, R::Heartbeat},
      {20min, 560, false, R::None},
      {29min + 59s, 500, false, R::None},
      {30min, 500, false, R::Heartbeat}}},
    {"EveryAlarmTransition",
     1000,
     5,
     {{0s, 500, false, R::First},
      {10s, 500, true, R::AlarmTransition},
      {20s, 501, true, R::AlarmTransition}}},
    {"AClockSetBackStores",
     1000,
     5,
     {{1h, 500, false, R::First}, {0s, 500, false, R::ClockBack}, {10s, 500, false, R::None}}},
    {"ScaleZeroStoresEveryChange",
     0,
     20,
     {{0s, 500, false, R::First},
      {10s, 500, false, R::None},
      {20s, 501, false, R::Moved},
      {30s, 500, false, R::Moved}}},
    {"ThresholdZeroStoresEveryChange",
     1000,
     0,
     {{0s, 500, false, R::First}, {10s, 500, false, R::None}, {20s, 499, false, R::Moved}}},
    // Raw numbers are unsigned: the whole range is one move, not a wrap.
    {"TheWholeRawRange",
     1000,
     5,
     {{0s, 0, false, R::First}, {10s, 0xFFFFFFFF, false, R::Moved}, {20s, 0, false, R::Moved}}},
};

class ValueLogPolicy : public testing::TestWithParam<TLogCase> {};

// A fresh log per case, so the first offer is always First. With a band of 50, 501 after a stored
// 551 differs by 50 and is not stored, while 500 differs by 51 and is.
TEST_P(ValueLogPolicy, StoresWhatTheLogNeeds) {
    const TLogCase& c = GetParam();
    TValueLog log(15min);
    for (const TOffer& o : c.offers) {
        EXPECT_EQ(log.Offer(kKey, Row(o.value, c.scale, c.threshold), o.alarm, kT0 + o.at),
                  o.expected)
            << "value " << o.value << " at " << o.at.count() << " s";
    }
}

// Names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(Table, ValueLogPolicy, testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValueLog, KeysAndSitesKeepTheirOwnHistoryAndHeartbeat) {
    TValueLog log(15min);
    // Only Vale gets a one-minute heartbeat; Hill Top keeps the 15 minutes given to the
    // constructor.
    log.SetHeartbeat("Vale", 1min);
    const TValueKey other{"Hill Top", "SN 77", 4}, vale{"Vale", "SN 77", 3};
    for (const auto& key : {kKey, other, vale})
        EXPECT_EQ(log.Offer(key, Row(500), false, kT0), R::First);
    EXPECT_EQ(log.Offer(other, Row(600), false, kT0 + 10s), R::Moved);
    // One minute on, the same 500 is nothing at Hill Top but a heartbeat at Vale. Moving parameter
    // 4 to 600 at 10 s did not touch parameter 3's history.
    EXPECT_EQ(log.Offer(kKey, Row(500), false, kT0 + 1min), R::None);
    EXPECT_EQ(log.Offer(vale, Row(500), false, kT0 + 1min), R::Heartbeat);
}

TEST(ValueLog, ARestoredLogAnswersAsTheOneThatStored) {
    TValueLog before(15min);
    const TValueKey other{"Vale", "@5", 0};
    before.Offer(kKey, Row(500), false, kT0);
    before.Offer(kKey, Row(560), false, kT0 + 10s);
    before.Offer(other, Row(7), false, kT0 + 20s);
    // One entry per key, holding the value last stored and its time. 560 replaced 500 because it
    // moved by 60, which is more than the band of 50.
    const auto stored = before.Snapshot();
    EXPECT_EQ(stored, (std::vector<TStoredValue>{{kKey, 560, kT0 + 10s}, {other, 7, kT0 + 20s}}));

    TValueLog after(15min);
    // A fresh log restored from the snapshot must answer each later offer as the log that stored
    // it.
    ASSERT_TRUE(after.Restore(stored));
    for (auto* log : {&before, &after}) {
        // 600 is 40 from 560, so it is not stored.
        EXPECT_EQ(log->Offer(kKey, Row(600), false, kT0 + 1min), R::None)
            << "within the band of 560";
        // 15 minutes after the restored time of +20 s, so the heartbeat is counted from the stored
        // time and not from the restore.
        EXPECT_EQ(log->Offer(other, Row(7), false, kT0 + 15min + 20s), R::Heartbeat);
    }

    std::string error;
    // The duplicate fails the whole restore, and the error names the key as site/serial/parameter.
    EXPECT_FALSE(after.Restore({stored[0], stored[0]}, &error));
    EXPECT_EQ(error, "Hill Top/SN 77/3: given twice");
    EXPECT_EQ(after.Snapshot(), before.Snapshot()) << "left as it was";
}

} // namespace

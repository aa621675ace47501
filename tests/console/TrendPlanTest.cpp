// SPDX-License-Identifier: GPL-3.0-or-later
// A trend's range arithmetic, what is still to be asked of the service, the
// alarm periods read from a journal, and the columns drawn.
#include "TrendPlan.h"

#include <gtest/gtest.h>
#include <random>

namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kHour = 3'600'000;

TEST(TrendRange, ZoomKeepsThePointUnderTheMouseAndStaysWithinBounds) {
    const TTimeRange day = RangeEndingAt(TTrendSpan::Day, kNow);
    EXPECT_EQ(day, (TTimeRange{kNow - 24 * kHour, kNow}));
    EXPECT_EQ(RangeEndingAt(TTrendSpan::Month, kNow).Length(), 30 * 24 * kHour);

    struct TCase {
        double factor;
        std::int64_t centre;
        TTimeRange want;
    };
    const TTimeRange r{0, 10 * kHour};
    for (const TCase& c : {
             TCase{0.5, 5 * kHour, {2 * kHour + kHour / 2, 7 * kHour + kHour / 2}},
             TCase{0.5, 0, {0, 5 * kHour}},
             TCase{2, 10 * kHour, {-10 * kHour, 10 * kHour}},
             // A centre outside the range is taken at its edge.
             TCase{0.5, 20 * kHour, {5 * kHour, 10 * kHour}},
             // Not below the shortest range, whatever the wheel says.
             TCase{1e-9, 0, {0, kShortestRangeMs}},
             TCase{1e9, 0, {0, kLongestRangeMs}},
             // Nonsense leaves the range as it was.
             TCase{0, 0, r},
             TCase{-2, 0, r},
             TCase{std::nan(""), 0, r},
         }) {
        EXPECT_EQ(Zoomed(r, c.factor, c.centre), c.want) << c.factor << " at " << c.centre;
    }
    EXPECT_EQ(Panned(r, -0.25), (TTimeRange{-kHour * 5 / 2, 7 * kHour + kHour / 2}));
    EXPECT_EQ(Panned(r, 1), (TTimeRange{10 * kHour, 20 * kHour}));
}

TEST(TrendFetch, OnlyTheGapsAreAskedForAndTheUnsettledEndAlways) {
    TFetchPlan plan;
    const TTimeRange want{kNow - 10 * kHour, kNow};
    const std::int64_t settled = kNow - TFetchPlan::kSettleMs;
    ASSERT_EQ(plan.Missing(want, kNow), (std::vector<TTimeRange>{{want.fromMs, settled}}));
    plan.Held({want.fromMs, settled});
    // A minute later only the minute is new.
    EXPECT_EQ(plan.Missing({want.fromMs, kNow + 60'000}, kNow + 60'000),
              (std::vector<TTimeRange>{{settled, settled + 60'000}}));

    // Zoomed out on both sides: the two ends, not the middle again.
    const TTimeRange wider{want.fromMs - 5 * kHour, kNow + 60'000};
    EXPECT_EQ(plan.Missing(wider, kNow + 60'000),
              (std::vector<TTimeRange>{{wider.fromMs, want.fromMs}, {settled, settled + 60'000}}));

    // Pieces held apart, then joined by what fills the gap between them.
    TFetchPlan pieces;
    pieces.Held({0, 10});
    pieces.Held({20, 30});
    pieces.Held({40, 50});
    EXPECT_EQ(pieces.Missing({5, 45}, kNow), (std::vector<TTimeRange>{{10, 20}, {30, 40}}));
    pieces.Held({10, 40});
    EXPECT_EQ(pieces.HeldRanges(), (std::vector<TTimeRange>{{0, 50}}));
    EXPECT_TRUE(pieces.Missing({0, 50}, kNow).empty());
    // Nothing is asked past the settled end, even for a range in the future.
    EXPECT_TRUE(pieces.Missing({kNow, kNow + kHour}, kNow).empty());
}

TJournalLine Line(std::int64_t id, const QString& from, const QString& to, std::int64_t t,
                  const QString& alarm = QStringLiteral("North/parameter/SN%2F1/3")) {
    TJournalLine l;
    l.id = id;
    l.alarm = alarm;
    l.site = QStringLiteral("North");
    l.priority = QStringLiteral("high");
    l.from = from;
    l.to = to;
    l.timeMs = t;
    return l;
}

TEST(TrendAlarms, PeriodsFollowTheConditionNotTheAcknowledgement) {
    const QString id = QStringLiteral("North/parameter/SN%2F1/3");
    EXPECT_TRUE(IsParameterAlarm(id, "North", "SN/1", 3));
    EXPECT_FALSE(IsParameterAlarm(id, "North", "SN/1", 31));
    EXPECT_FALSE(IsParameterAlarm(id, "South", "SN/1", 3));
    EXPECT_FALSE(IsParameterAlarm(QStringLiteral("North/fault/SN%2F1"), "North", "SN/1", 3));

    const TTimeRange range{1000, 2000};
    struct TCase {
        const char* what;
        std::vector<TJournalLine> lines;
        bool activeNow;
        std::vector<TTimeRange> want;
    };
    TServiceAlarm standing;
    standing.alarm = id;
    standing.active = true;
    standing.priority = QStringLiteral("high");
    const TCase cases[] = {
        {"raised, acknowledged, returned",
         {Line(3, "acknowledged", "normal", 1500), Line(1, "normal", "unacknowledged", 1100),
          Line(2, "unacknowledged", "acknowledged", 1200)},
         false,
         {{1100, 1500}}},
        {"active before the range, back unacknowledged inside it",
         {Line(7, "unacknowledged", "returned-unacknowledged", 1300),
          Line(8, "returned-unacknowledged", "normal", 1400)},
         false,
         {{1000, 1300}}},
        {"raised twice, still active at the end",
         {Line(1, "normal", "unacknowledged", 1100),
          Line(2, "unacknowledged", "returned-unacknowledged", 1200),
          Line(3, "returned-unacknowledged", "unacknowledged", 1800)},
         true,
         {{1100, 1200}, {1800, 2000}}},
        {"shelved while active: the period goes on until it returns",
         {Line(1, "normal", "unacknowledged", 1100), Line(2, "unacknowledged", "shelved", 1200),
          Line(3, "shelved", "normal", 1700)},
         false,
         {{1100, 1700}}},
        {"no line in the range, active now: all of it", {}, true, {{1000, 2000}}},
        {"no line, not active", {}, false, {}},
        {"another alarm's lines are not this one's",
         {Line(1, "normal", "unacknowledged", 1100, "North/parameter/SN%2F1/4")},
         false,
         {}},
    };
    for (const TCase& c : cases) {
        std::vector<TTimeRange> got;
        for (const TAlarmPeriod& p :
             AlarmPeriods(c.lines, id, range, c.activeNow ? &standing : nullptr)) {
            got.push_back(p.range);
            EXPECT_EQ(p.priority, "high") << c.what;
        }
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(TrendColumns, EveryPointIsInsideItsColumnsBandAndColumnsFollowTheWidth) {
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 1);
    TTrendSeries series;
    std::vector<TTrendPoint> all;
    for (int i = 0; i < 50'000; ++i)
        all.push_back({i * 10LL, noise(random) + (i == 31'234 ? -50 : 0)});
    series.Add(all);
    const TTimeRange range{100'000, 400'000};
    const int width = 300;
    const auto columns =
        TrendColumns(series.Decimate(range.fromMs, range.toMs, width), range, width);
    ASSERT_EQ(columns.size(), static_cast<std::size_t>(width));
    for (const TTrendPoint& p : all) {
        if (p.timeMs < range.fromMs || p.timeMs >= range.toMs) continue;
        const auto c = static_cast<std::size_t>((p.timeMs - range.fromMs) * width / range.Length());
        ASSERT_EQ(columns[c].column, static_cast<int>(c));
        EXPECT_LE(columns[c].low, p.value) << p.timeMs;
        EXPECT_GE(columns[c].high, p.value) << p.timeMs;
    }
    // The drop is one column's, not smeared over its neighbours.
    const auto drop = static_cast<std::size_t>((312'340 - range.fromMs) * width / range.Length());
    EXPECT_LT(columns[drop].low, -45);
    EXPECT_GT(columns[drop + 2].low, -10);

    // A step between two columns is joined: the band of the second reaches
    // halfway back, so that no gap shows where the line jumps.
    const std::vector<TTrendPoint> step{{0, 0}, {10, 0}, {20, 10}, {30, 10}};
    EXPECT_EQ(TrendColumns(step, {0, 40}, 2),
              (std::vector<TTrendColumn>{{0, 0, 0, 0, 0}, {1, 5, 10, 10, 10}}));
    // Columns apart are joined by their ends, not widened.
    const std::vector<TTrendPoint> sparse{{0, 1}, {5, 2}, {35, 3}};
    EXPECT_EQ(TrendColumns(sparse, {0, 40}, 4),
              (std::vector<TTrendColumn>{{0, 1, 2, 1, 2}, {3, 3, 3, 3, 3}}));
    EXPECT_TRUE(TrendColumns(step, {0, 40}, 0).empty());
    EXPECT_TRUE(TrendColumns(step, {40, 40}, 4).empty());
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Min/max decimation against a plain scan of every point.
#include "TrendSeries.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

// What Decimate must give, by looking at every point.
std::vector<TTrendPoint> Scan(std::vector<TTrendPoint> points, std::int64_t from, std::int64_t to,
                              int columns) {
    // A stable sort keeps points with equal times in input order, which decides which of equal
    // values is kept.
    std::stable_sort(points.begin(), points.end(), [](const TTrendPoint& a, const TTrendPoint& b) {
        return a.timeMs < b.timeMs;
    });
    std::vector<TTrendPoint> out;
    // As the sorted points are walked, before ends up as the last point earlier than from, and
    // after as the first point at or past to.
    const TTrendPoint* before = nullptr;
    const TTrendPoint* after = nullptr;
    std::vector<std::vector<std::size_t>> inColumn(static_cast<std::size_t>(columns));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TTrendPoint& p = points[i];
        if (p.timeMs < from) {
            before = &p;
        } else if (p.timeMs >= to) {
            if (!after) after = &p;
        } else {
            int c = 0;
            // Column c ends at from plus (to-from)*(c+1)/columns, cut to whole milliseconds. For
            // 0..10 in 3 columns the bounds are 3 and 6, so time 3 falls in column 1.
            while (c + 1 < columns && p.timeMs >= from + static_cast<std::int64_t>(
                                                             double(to - from) * (c + 1) / columns))
                ++c;
            inColumn[static_cast<std::size_t>(c)].push_back(i);
        }
    }
    if (before) out.push_back(*before);
    for (const auto& column : inColumn) {
        if (column.empty()) continue;
        // The strict comparisons keep the earliest of equal values, since the indices are in time
        // order.
        std::size_t lo = column.front(), hi = column.front();
        for (std::size_t i : column) {
            if (points[i].value < points[lo].value) lo = i;
            if (points[i].value > points[hi].value) hi = i;
        }
        // The low and high go out in time order. A column whose lowest and highest are one point
        // gives one entry.
        out.push_back(points[std::min(lo, hi)]);
        if (lo != hi) out.push_back(points[std::max(lo, hi)]);
    }
    if (after) out.push_back(*after);
    return out;
}

// Decimate must equal the scan for each range and width, stay sorted by time, and keep the
// one-point spike.
TEST(TrendSeries, DecimationKeepsEachColumnsLowestAndHighestInTimeOrder) {
    std::mt19937 random(7);
    // Real values, so that no two tie and the lowest of a column is one point.
    std::uniform_real_distribution<double> value(0, 1000);
    std::uniform_int_distribution<std::int64_t> time(0, 99'999);
    std::vector<TTrendPoint> points;
    for (int i = 0; i < 5000; ++i)
        points.push_back({time(random), value(random)});
    // A spike a single point wide must survive any width.
    points.push_back({50'000, 5000});
    // The spike's two points are one millisecond apart, so in most widths they share a column as
    // its high and low.
    points.push_back({50'001, -5000});

    TTrendSeries series;
    series.Add(points);
    const struct {
        std::int64_t from, to;
        int columns;
    } cases[] = {
        {0, 100'000, 1},      {0, 100'000, 7},        {0, 100'000, 640},
        {0, 100'000, 50'000}, {20'000, 60'000, 333},  {-5000, 5000, 10},
        {99'000, 200'000, 3}, {200'000, 300'000, 10}, {49'990, 50'010, 20},
    };
    for (const auto& c : cases) {
        const auto got = series.Decimate(c.from, c.to, c.columns);
        EXPECT_EQ(got, Scan(points, c.from, c.to, c.columns))
            << c.from << ".." << c.to << " in " << c.columns;
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const auto& a, const auto& b) {
            return a.timeMs < b.timeMs;
        }));
        // The check applies only when the range covers both spike points.
        if (c.from <= 50'000 && c.to > 50'001) {
            EXPECT_NE(std::find(got.begin(), got.end(), TTrendPoint{50'000, 5000}), got.end());
            EXPECT_NE(std::find(got.begin(), got.end(), TTrendPoint{50'001, -5000}), got.end());
        }
    }
}

// Sizes about the index's blocks, widths that leave columns of no, one
// and two points, gaps, and values that tie (the earliest of equals is kept).
TEST(TrendSeries, DecimationOfRandomSeriesMatchesTheScan) {
    std::mt19937 random(19);
    const std::size_t sizes[] = {1, 2, 15, 16, 17, 33, 64, 100, 257, 1000, 5000};
    const int widths[] = {1, 2, 3, 16, 100, 999, 4000};
    for (std::size_t size : sizes) {
        std::vector<TTrendPoint> points;
        std::uniform_int_distribution<std::int64_t> step(0, 3);
        std::uniform_int_distribution<int> value(0, 20);
        std::int64_t t = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Now and then a gap of many columns.
            t += i % 97 == 50 ? 500 : step(random);
            points.push_back({t, value(random) / 2.0});
        }
        // Shuffled, so the series must sort what it is given.
        std::shuffle(points.begin(), points.end(), random);
        TTrendSeries series;
        series.Add(points);
        for (int width : widths) {
            std::uniform_int_distribution<std::int64_t> edge(-5, t + 5);
            std::int64_t from = edge(random), to = edge(random);
            if (from > to) std::swap(from, to);
            // Both the whole span and a random window are checked. Adding 1 to to makes each
            // window at least one millisecond long.
            for (const auto& [a, b] : {std::pair{std::int64_t{0}, t + 1}, std::pair{from, to + 1}})
                EXPECT_EQ(series.Decimate(a, b, width), Scan(points, a, b, width))
                    << size << " points, " << a << ".." << b << " in " << width;
        }
    }
}

// Decimate must see every point added so far, in time order.
TEST(TrendSeries, PointsAddedLaterAreIndexedBeforeTheNextDecimation) {
    TTrendSeries series;
    EXPECT_TRUE(series.Decimate(0, 10, 5).empty());
    // Points can be added out of order.
    series.Add({{5, 1}, {1, 2}});
    EXPECT_EQ(series.Decimate(0, 10, 1), (std::vector<TTrendPoint>{{1, 2}, {5, 1}}));
    series.Add(TTrendPoint{3, 9});
    // In one column, {3, 9} is the highest and {5, 1} the lowest, so {1, 2} drops out.
    EXPECT_EQ(series.Decimate(0, 10, 1), (std::vector<TTrendPoint>{{3, 9}, {5, 1}}));
    // With ten columns each point has its own column, so all three are kept.
    EXPECT_EQ(series.Decimate(0, 10, 10), (std::vector<TTrendPoint>{{1, 2}, {3, 9}, {5, 1}}));
    // An empty range or zero columns gives nothing.
    EXPECT_TRUE(series.Decimate(10, 10, 5).empty() && series.Decimate(0, 10, 0).empty());
    series.Clear();
    EXPECT_TRUE(series.Decimate(0, 10, 5).empty());
}

} // namespace

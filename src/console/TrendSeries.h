// SPDX-License-Identifier: GPL-3.0-or-later
// One parameter's values over time, for a trend drawn a pixel column at a
// time. Decimate gives, for each column, the lowest and the highest point
// that falls in it, in the order they happened, so a polyline through them
// covers every excursion of the full series. After a one-time sort and an
// index, a column costs its two edges and not the points between them, so
// drawing costs follow the chart's width and not the length of the range.
// The index keeps the lowest and highest value of each block of points,
// and of every run of a power of two blocks (two lookups answer any run of
// whole blocks); the points at a column's edges are read one by one. An
// edge is shared by two neighbouring columns, so its block is read once
// from memory, and the index is small beside the points (see Index()).
#pragma once

#include <cstdint>
#include <vector>

struct TTrendPoint {
    std::int64_t timeMs = 0;
    double value = 0;
    bool operator==(const TTrendPoint&) const = default;
};

class TTrendSeries {
public:
    // In any order; points at one moment keep the order they came in.
    void Add(const std::vector<TTrendPoint>& points);
    void Add(TTrendPoint point);
    void Clear();
    std::size_t Size() const { return points_.size(); }

    // The points of [fromMs, toMs) as at most two per column of `columns`
    // equal spans, in time order; nothing for no columns or an empty span.
    // Also the last point before the span and the first after it, so that
    // the line runs to the chart's edges.
    std::vector<TTrendPoint> Decimate(std::int64_t fromMs, std::int64_t toMs, int columns);
    // Every point of [fromMs, toMs), in time order.
    std::vector<TTrendPoint> Between(std::int64_t fromMs, std::int64_t toMs);

private:
    // The lowest and highest of some points, the earliest of equals.
    struct TExtremes {
        double low = 0;
        double high = 0;
        std::uint32_t lowAt = 0;
        std::uint32_t highAt = 0;
        // With `later`, of points that all come after these.
        void Join(const TExtremes& later);
    };
    void Index();
    // Of the points [first, last), not empty.
    TExtremes Scan(std::size_t first, std::size_t last) const;
    TExtremes Extremes(std::size_t first, std::size_t last) const;
    // The first point at or after `ms`, looked for from `from` on, near
    // `guess` first.
    std::size_t Find(std::int64_t ms, std::size_t from, std::size_t guess) const;

    std::vector<TTrendPoint> points_;
    bool indexed_ = true;
    // runs_[k][b]: the blocks [b, b + 2^k); runs_[0] the blocks themselves.
    std::vector<std::vector<TExtremes>> runs_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// One parameter's values over time, for a trend drawn a pixel column at a
// time. Decimate gives, for each column, the lowest and the highest point
// that falls in it, in the order they happened, so a polyline through them
// covers every excursion of the full series. After a one-time sort and an
// index (a segment tree of the positions of the minimum and the maximum),
// a column costs a logarithm of the points, so drawing costs follow the
// chart's width and not the length of the range.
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

private:
    void Index();
    // The positions of the lowest and highest value in [first, last).
    std::pair<std::size_t, std::size_t> Extremes(std::size_t first, std::size_t last) const;

    std::vector<TTrendPoint> points_;
    bool indexed_ = true;
    // Leaves at size_ + i; each inner node holds the positions of its
    // range's minimum and maximum.
    std::size_t size_ = 0;
    std::vector<std::uint32_t> min_;
    std::vector<std::uint32_t> max_;
};

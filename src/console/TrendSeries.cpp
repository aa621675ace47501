// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrendSeries.h"

#include <algorithm>
#include <bit>

void TTrendSeries::Add(const std::vector<TTrendPoint>& points) {
    points_.insert(points_.end(), points.begin(), points.end());
    indexed_ = points.empty() && indexed_;
}

void TTrendSeries::Add(TTrendPoint point) {
    points_.push_back(point);
    indexed_ = false;
}

namespace {

// Points a block: a column's edge reads at most one block's points on
// either side. Smaller blocks read less at the edges (64: 0.30 ms for a
// million points at 1200 columns, 32: 0.23, 16: 0.13) for an index of more
// levels.
constexpr std::size_t kBlock = 16;

} // namespace

void TTrendSeries::Clear() {
    points_.clear();
    runs_.clear();
    indexed_ = true;
}

void TTrendSeries::TExtremes::Join(const TExtremes& later) {
    if (later.low < low) low = later.low, lowAt = later.lowAt;
    if (later.high > high) high = later.high, highAt = later.highAt;
}

// The index takes 24 bytes a block for each power of two of blocks up to
// their number: for a million points 62500 blocks and 16 levels, 24 bytes
// a point beside the point's own 16 (a segment tree takes 48).
void TTrendSeries::Index() {
    std::stable_sort(
        points_.begin(), points_.end(),
        [](const TTrendPoint& a, const TTrendPoint& b) { return a.timeMs < b.timeMs; });
    runs_.clear();
    const std::size_t blocks = points_.size() / kBlock;
    if (blocks > 0) {
        runs_.emplace_back(blocks);
        for (std::size_t b = 0; b < blocks; ++b)
            runs_[0][b] = Scan(b * kBlock, (b + 1) * kBlock);
    }
    for (std::size_t k = 1; (std::size_t{1} << k) <= blocks; ++k) {
        const std::size_t half = std::size_t{1} << (k - 1);
        const std::vector<TExtremes>& below = runs_[k - 1];
        std::vector<TExtremes> level(blocks - 2 * half + 1);
        for (std::size_t b = 0; b < level.size(); ++b) {
            level[b] = below[b];
            level[b].Join(below[b + half]);
        }
        runs_.push_back(std::move(level));
    }
    indexed_ = true;
}

TTrendSeries::TExtremes TTrendSeries::Scan(std::size_t first, std::size_t last) const {
    const auto at = static_cast<std::uint32_t>(first);
    TExtremes out{points_[first].value, points_[first].value, at, at};
    for (std::size_t i = first + 1; i < last; ++i) {
        const double v = points_[i].value;
        if (v < out.low) out.low = v, out.lowAt = static_cast<std::uint32_t>(i);
        if (v > out.high) out.high = v, out.highAt = static_cast<std::uint32_t>(i);
    }
    return out;
}

TTrendSeries::TExtremes TTrendSeries::Extremes(std::size_t first, std::size_t last) const {
    // The whole blocks inside [first, last), and the points either side.
    const std::size_t from = (first + kBlock - 1) / kBlock, to = last / kBlock;
    if (from >= to) return Scan(first, last);
    const std::size_t k = static_cast<std::size_t>(std::bit_width(to - from)) - 1;
    TExtremes out = runs_[k][from];
    if (first < from * kBlock) {
        TExtremes edge = Scan(first, from * kBlock);
        edge.Join(out);
        out = edge;
    }
    // Two runs of 2^k blocks that overlap: an extreme in both is the same
    // point, and the earlier run keeps it.
    out.Join(runs_[k][to - (std::size_t{1} << k)]);
    if (to * kBlock < last) out.Join(Scan(to * kBlock, last));
    return out;
}

std::size_t TTrendSeries::Find(std::int64_t ms, std::size_t from, std::size_t guess) const {
    const auto before = [this, ms](std::size_t i) { return points_[i].timeMs < ms; };
    const std::size_t n = points_.size();
    guess = std::clamp(guess, from, n);
    // The answer is in [low, high]: widen steps away from the guess until
    // a probe falls on the other side, then halve what is left.
    std::size_t low = from, high = n;
    if (guess < n && before(guess)) {
        low = guess + 1;
        for (std::size_t step = 1; low + step - 1 < n; step *= 2) {
            const std::size_t probe = low + step - 1;
            if (!before(probe)) {
                high = probe;
                break;
            }
            low = probe + 1;
        }
    } else {
        high = guess;
        for (std::size_t step = 1; high >= low + step; step *= 2) {
            const std::size_t probe = high - step;
            if (before(probe)) {
                low = probe + 1;
                break;
            }
            high = probe;
        }
    }
    return static_cast<std::size_t>(
        std::partition_point(points_.begin() + static_cast<std::ptrdiff_t>(low),
                             points_.begin() + static_cast<std::ptrdiff_t>(high),
                             [ms](const TTrendPoint& p) { return p.timeMs < ms; }) -
        points_.begin());
}

std::vector<TTrendPoint> TTrendSeries::Decimate(std::int64_t fromMs, std::int64_t toMs,
                                                int columns) {
    std::vector<TTrendPoint> out;
    if (columns <= 0 || toMs <= fromMs || points_.empty()) return out;
    if (!indexed_) Index();
    std::size_t first = Find(fromMs, 0, 0);
    if (first > 0) out.push_back(points_[first - 1]);
    const double span = static_cast<double>(toMs - fromMs);
    std::size_t width = 0;
    for (int c = 0; c < columns; ++c) {
        const auto end =
            c + 1 == columns ? toMs : fromMs + static_cast<std::int64_t>(span * (c + 1) / columns);
        const std::size_t last = Find(end, first, first + width);
        // The next column's edge is likely as far on: its block is read
        // while this column is worked out.
        if (const std::size_t ahead = (2 * last - first) / kBlock * kBlock; ahead < points_.size())
            for (std::size_t i = ahead; i < std::min(ahead + kBlock, points_.size()); i += 4)
                __builtin_prefetch(&points_[i]);
        if (last > first) {
            const TExtremes e = Extremes(first, last);
            const std::size_t lo = e.lowAt, hi = e.highAt;
            out.push_back(points_[std::min(lo, hi)]);
            if (lo != hi) out.push_back(points_[std::max(lo, hi)]);
        }
        width = last - first;
        first = last;
    }
    if (first < points_.size()) out.push_back(points_[first]);
    return out;
}

std::vector<TTrendPoint> TTrendSeries::Between(std::int64_t fromMs, std::int64_t toMs) {
    if (!indexed_) Index();
    const auto earlier = [](const TTrendPoint& p, std::int64_t ms) { return p.timeMs < ms; };
    const auto first = std::lower_bound(points_.begin(), points_.end(), fromMs, earlier);
    const auto last = std::lower_bound(first, points_.end(), std::max(fromMs, toMs), earlier);
    return {first, last};
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrendSeries.h"

#include <algorithm>

void TTrendSeries::Add(const std::vector<TTrendPoint>& points) {
    points_.insert(points_.end(), points.begin(), points.end());
    indexed_ = points.empty() && indexed_;
}

void TTrendSeries::Add(TTrendPoint point) {
    points_.push_back(point);
    indexed_ = false;
}

void TTrendSeries::Clear() {
    points_.clear();
    tree_.clear();
    size_ = 0;
    indexed_ = true;
}

void TTrendSeries::Index() {
    std::stable_sort(
        points_.begin(), points_.end(),
        [](const TTrendPoint& a, const TTrendPoint& b) { return a.timeMs < b.timeMs; });
    size_ = points_.size();
    tree_.assign(2 * size_, TNode{});
    for (std::size_t i = 0; i < size_; ++i) {
        const auto at = static_cast<std::uint32_t>(i);
        tree_[size_ + i] = {points_[i].value, points_[i].value, at, at};
    }
    for (std::size_t n = size_ - (size_ > 0); n > 0; --n) {
        const TNode& l = tree_[2 * n];
        const TNode& r = tree_[2 * n + 1];
        TNode& node = tree_[n];
        node = l;
        if (r.low < l.low) node.low = r.low, node.lowAt = r.lowAt;
        if (r.high > l.high) node.high = r.high, node.highAt = r.highAt;
    }
    indexed_ = true;
}

TTrendSeries::TNode TTrendSeries::Extremes(std::size_t first, std::size_t last) const {
    TNode out = tree_[size_ + first];
    const auto take = [this, &out](std::size_t n) {
        const TNode& node = tree_[n];
        if (node.low < out.low) out.low = node.low, out.lowAt = node.lowAt;
        if (node.high > out.high) out.high = node.high, out.highAt = node.highAt;
    };
    for (std::size_t l = first + size_, r = last + size_; l < r; l /= 2, r /= 2) {
        if (l & 1) take(l++);
        if (r & 1) take(--r);
    }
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
        if (last > first) {
            const TNode e = Extremes(first, last);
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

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
    min_.clear();
    max_.clear();
    size_ = 0;
    indexed_ = true;
}

void TTrendSeries::Index() {
    std::stable_sort(
        points_.begin(), points_.end(),
        [](const TTrendPoint& a, const TTrendPoint& b) { return a.timeMs < b.timeMs; });
    size_ = points_.size();
    min_.assign(2 * size_, 0);
    max_.assign(2 * size_, 0);
    for (std::size_t i = 0; i < size_; ++i)
        min_[size_ + i] = max_[size_ + i] = static_cast<std::uint32_t>(i);
    for (std::size_t n = size_ - (size_ > 0); n > 0; --n) {
        const std::uint32_t l = min_[2 * n], r = min_[2 * n + 1];
        min_[n] = points_[r].value < points_[l].value ? r : l;
        const std::uint32_t L = max_[2 * n], R = max_[2 * n + 1];
        max_[n] = points_[R].value > points_[L].value ? R : L;
    }
    indexed_ = true;
}

std::pair<std::size_t, std::size_t> TTrendSeries::Extremes(std::size_t first,
                                                           std::size_t last) const {
    std::size_t lo = first, hi = first;
    const auto take = [this, &lo, &hi](std::size_t node) {
        if (points_[min_[node]].value < points_[lo].value) lo = min_[node];
        if (points_[max_[node]].value > points_[hi].value) hi = max_[node];
    };
    for (std::size_t l = first + size_, r = last + size_; l < r; l /= 2, r /= 2) {
        if (l & 1) take(l++);
        if (r & 1) take(--r);
    }
    return {lo, hi};
}

std::vector<TTrendPoint> TTrendSeries::Decimate(std::int64_t fromMs, std::int64_t toMs,
                                                int columns) {
    std::vector<TTrendPoint> out;
    if (columns <= 0 || toMs <= fromMs || points_.empty()) return out;
    if (!indexed_) Index();
    const auto at = [this](std::int64_t ms) {
        return static_cast<std::size_t>(
            std::lower_bound(points_.begin(), points_.end(), ms,
                             [](const TTrendPoint& p, std::int64_t t) { return p.timeMs < t; }) -
            points_.begin());
    };
    std::size_t first = at(fromMs);
    if (first > 0) out.push_back(points_[first - 1]);
    const double span = static_cast<double>(toMs - fromMs);
    for (int c = 0; c < columns; ++c) {
        const auto end =
            c + 1 == columns ? toMs : fromMs + static_cast<std::int64_t>(span * (c + 1) / columns);
        const std::size_t last = at(end);
        if (last > first) {
            const auto [lo, hi] = Extremes(first, last);
            out.push_back(points_[std::min(lo, hi)]);
            if (lo != hi) out.push_back(points_[std::max(lo, hi)]);
        }
        first = last;
    }
    if (first < points_.size()) out.push_back(points_[first]);
    return out;
}

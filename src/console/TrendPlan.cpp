// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrendPlan.h"

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t kHourMs = 3600LL * 1000;

bool ActiveState(const QString& state) {
    // Raised conditions, acknowledged or not, count as active.
    return state == QLatin1String("unacknowledged") || state == QLatin1String("acknowledged");
}

bool InactiveState(const QString& state) {
    // Cleared conditions, acknowledged or not, count as inactive; any other state falls to
    // neither.
    return state == QLatin1String("normal") || state == QLatin1String("returned-unacknowledged");
}

} // namespace

std::int64_t SpanMs(TTrendSpan span) {
    // A month is taken as 30 days. Custom returns 0, so RangeEndingAt gives the empty range [now,
    // now).
    switch (span) {
    case TTrendSpan::Hour:
        return kHourMs;
    case TTrendSpan::Day:
        return 24 * kHourMs;
    case TTrendSpan::Week:
        return 7 * 24 * kHourMs;
    case TTrendSpan::Month:
        return 30 * 24 * kHourMs;
    case TTrendSpan::Custom:
        break;
    }
    return 0;
}

TTimeRange RangeEndingAt(TTrendSpan span, std::int64_t nowMs) {
    return {nowMs - SpanMs(span), nowMs};
}

// For example, with [0, 1000000), a factor of 0.5 and a centre of 250000, the length is 500000 and
// the share is 0.25, giving [125000, 625000); the centre stays a quarter of the way in. A factor
// that is zero, negative, infinite or NaN, or an empty range, returns the range unchanged.
TTimeRange Zoomed(TTimeRange range, double factor, std::int64_t centreMs) {
    if (!(factor > 0) || !std::isfinite(factor) || range.Empty()) return range;
    const double length =
        std::clamp(static_cast<double>(range.Length()) * factor,
                   static_cast<double>(kShortestRangeMs), static_cast<double>(kLongestRangeMs));
    centreMs = std::clamp(centreMs, range.fromMs, range.toMs);
    // Where the centre is, as a share of the range, stays.
    const double share =
        static_cast<double>(centreMs - range.fromMs) / static_cast<double>(range.Length());
    const auto from = centreMs - static_cast<std::int64_t>(std::llround(length * share));
    return {from, from + static_cast<std::int64_t>(std::llround(length))};
}

// For example, an hour panned by -0.25 moves back 900000 ms; a NaN or infinite fraction leaves the
// range as it is.
TTimeRange Panned(TTimeRange range, double fraction) {
    if (!std::isfinite(fraction)) return range;
    const auto by =
        static_cast<std::int64_t>(std::llround(static_cast<double>(range.Length()) * fraction));
    return {range.fromMs + by, range.toMs + by};
}

// Walks the sorted held spans with a cursor. For example, with held spans [10,20) and [30,40) and
// want = [0,50), it gives [0,10), [20,30) and [40,50). When the cap brings the end before the
// start, nothing is returned.
std::vector<TTimeRange> TFetchPlan::Missing(TTimeRange want, std::int64_t nowMs) const {
    want.toMs = std::min(want.toMs, nowMs - kSettleMs);
    std::vector<TTimeRange> out;
    std::int64_t at = want.fromMs;
    for (const TTimeRange& h : held_) {
        if (at >= want.toMs) break;
        if (h.toMs <= at) continue;
        if (h.fromMs > at) out.push_back({at, std::min(h.fromMs, want.toMs)});
        at = std::max(at, h.toMs);
    }
    if (at < want.toMs) out.push_back({at, want.toMs});
    return out;
}

// Held spans that overlap or merely touch `got` are folded into it (the comparisons are strict),
// which keeps the spans apart. For example, [0,10) and [20,30) with got = [10,20) become [0,30).
void TFetchPlan::Held(TTimeRange got) {
    if (got.Empty()) return;
    std::vector<TTimeRange> merged;
    for (const TTimeRange& h : held_) {
        if (h.toMs < got.fromMs || h.fromMs > got.toMs) {
            merged.push_back(h);
        } else {
            got = {std::min(got.fromMs, h.fromMs), std::max(got.toMs, h.toMs)};
        }
    }
    merged.push_back(got);
    std::sort(merged.begin(), merged.end(),
              [](const TTimeRange& a, const TTimeRange& b) { return a.fromMs < b.fromMs; });
    held_ = std::move(merged);
}

bool IsParameterAlarm(const QString& alarm, const QString& site, const QString& device,
                      int parameter) {
    // SITE/parameter/DEVICE/INDEX, with '%' and '/' of the names escaped.
    const QStringList parts = alarm.split(QLatin1Char('/'));
    // The names are compared as percent-decoded UTF-8, and the parameter as decimal text; escaping
    // keeps a '/' inside a name from adding parts.
    return parts.size() == 4 && parts[1] == QLatin1String("parameter") &&
           parts[3] == QString::number(parameter) &&
           QByteArray::fromPercentEncoding(parts[0].toUtf8()) == site.toUtf8() &&
           QByteArray::fromPercentEncoding(parts[2].toUtf8()) == device.toUtf8();
}

std::vector<TAlarmPeriod> AlarmPeriods(const std::vector<TJournalLine>& journal,
                                       const QString& alarm, TTimeRange range,
                                       const TServiceAlarm* standing) {
    std::vector<const TJournalLine*> lines;
    for (const TJournalLine& l : journal)
        if (l.alarm == alarm) lines.push_back(&l);
    // Lines at one moment are ordered by id, so the journal's own order decides which change comes
    // last.
    std::stable_sort(lines.begin(), lines.end(), [](const TJournalLine* a, const TJournalLine* b) {
        return a->timeMs != b->timeMs ? a->timeMs < b->timeMs : a->id < b->id;
    });
    std::vector<TAlarmPeriod> out;
    // The state before the first line is that line's `from`; with no lines, the standing alarm
    // decides.
    bool active = lines.empty() ? standing && standing->active : ActiveState(lines.front()->from);
    TAlarmPeriod open{{range.fromMs, range.fromMs}, {}};
    if (active) open.priority = lines.empty() ? standing->priority : lines.front()->priority;
    // Clips to the range and drops empty periods, so a period closed at or before the range start
    // gives nothing.
    const auto close = [&](std::int64_t atMs) {
        open.range.toMs = std::min(atMs, range.toMs);
        open.range.fromMs = std::max(open.range.fromMs, range.fromMs);
        if (!open.range.Empty()) out.push_back(open);
    };
    for (const TJournalLine* l : lines) {
        // Any state that is neither active nor inactive keeps the state before it. For example, in
        // the range [0,100), a line at 20 into an active state and one at 50 back to normal give
        // the period [20,50).
        const bool now = ActiveState(l->to) ? true : InactiveState(l->to) ? false : active;
        if (now && !active) open = {{l->timeMs, l->timeMs}, l->priority};
        if (!now && active) close(l->timeMs);
        active = now;
    }
    // Still active after the last line: the period runs to the end of the range.
    if (active) close(range.toMs);
    return out;
}

std::vector<TTrendColumn> TrendColumns(const std::vector<TTrendPoint>& decimated, TTimeRange range,
                                       int columns) {
    std::vector<TTrendColumn> out;
    if (columns <= 0 || range.Empty()) return out;
    // For example, [0,1000) over 100 columns gives 0.1 columns per ms; a point at 995 falls in
    // column 99. The min keeps rounding from giving column 100.
    const double perMs = static_cast<double>(columns) / static_cast<double>(range.Length());
    const TTrendPoint* before = nullptr;
    for (const TTrendPoint& p : decimated) {
        if (p.timeMs < range.fromMs) {
            before = &p;
            continue;
        }
        if (p.timeMs >= range.toMs) break;
        const int column = std::min(
            columns - 1, static_cast<int>(static_cast<double>(p.timeMs - range.fromMs) * perMs));
        if (out.empty() || out.back().column != column) {
            // The line from the previous point enters this column at a
            // value between the two; the band starts there. A previous
            // point columns away is joined by the band's edges, which run
            // from column to column.
            double low = p.value, high = p.value;
            // Only when the point before lies in the column just to the left. For example, a point
            // of 10 in column 4 followed by one of 20 in column 5 makes column 5 span from 15 to
            // 20. A point before the range never blends, because `out` is still empty.
            if (before && !out.empty() && out.back().column == column - 1) {
                low = std::min(low, (low + before->value) / 2);
                high = std::max(high, (high + before->value) / 2);
            }
            out.push_back({column, low, high, p.value, p.value});
        } else {
            // Further points in the same column widen its band and move its leaving value.
            out.back().low = std::min(out.back().low, p.value);
            out.back().high = std::max(out.back().high, p.value);
            out.back().last = p.value;
        }
        before = &p;
    }
    return out;
}

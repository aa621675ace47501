// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of a trend window, apart from its widgets: the span shown
// and how zoom and pan move it, which parts of a parameter's log are still
// to be asked of the service, the alarm periods a journal gives, and the
// envelope drawn one column at a time. Plain values; times in milliseconds
// since 1970, UTC.
#pragma once

#include "ServiceDocuments.h"
#include "TrendSeries.h"

#include <QString>
#include <cstdint>
#include <vector>

// [fromMs, toMs).
struct TTimeRange {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t Length() const { return toMs - fromMs; }
    bool Empty() const { return toMs <= fromMs; }
    bool operator==(const TTimeRange&) const = default;
};

enum class TTrendSpan { Hour, Day, Week, Month, Custom };

// The ranges offered; Custom has none of its own (0).
std::int64_t SpanMs(TTrendSpan span);
// The last `span` up to `nowMs`.
TTimeRange RangeEndingAt(TTrendSpan span, std::int64_t nowMs);

// A chart shows no less than this (a few scans) and no more than a year.
inline constexpr std::int64_t kShortestRangeMs = 10'000;
inline constexpr std::int64_t kLongestRangeMs = 366LL * 24 * 3600 * 1000;

// `range` scaled by `factor` (below 1 zooms in) about `centreMs`, which
// stays where it is on the chart; held between the shortest and the
// longest range.
TTimeRange Zoomed(TTimeRange range, double factor, std::int64_t centreMs);
// `range` moved by `fraction` of its length (negative: back in time).
TTimeRange Panned(TTimeRange range, double fraction);

// What of one parameter's log the window holds, so that a zoom or a pan
// asks the service only for what it has not seen. The newest `settleMs`
// before now are never counted as held: the service may still write a
// value stamped inside them, and asking for them again would either miss
// it or, if it were kept, show it twice.
class TFetchPlan {
public:
    static constexpr std::int64_t kSettleMs = 5'000;

    // The spans of `want` not held yet, oldest first, none past
    // `nowMs - kSettleMs`.
    std::vector<TTimeRange> Missing(TTimeRange want, std::int64_t nowMs) const;
    // The service answered for `got` (a span Missing gave).
    void Held(TTimeRange got);
    void Clear() { held_.clear(); }
    const std::vector<TTimeRange>& HeldRanges() const { return held_; }

private:
    // Sorted, apart and not touching.
    std::vector<TTimeRange> held_;
};

// The alarm id the service gives a parameter's limits (its journal and
// alarm list name it so); `site` and `device` as the documents give them.
bool IsParameterAlarm(const QString& alarm, const QString& site, const QString& device,
                      int parameter);

struct TAlarmPeriod {
    TTimeRange range;
    // "high" or "warning", of the line that raised it.
    QString priority;
    bool operator==(const TAlarmPeriod&) const = default;
};

// The periods within `range` in which the alarm `alarm` was active (its
// condition raised, acknowledged or not), from the journal's lines of it
// (any order, other alarms' lines ignored). An alarm active before the
// first line in the range shows from the range's start, one active after
// the last to its end; with no line at all the alarm as it stands now
// (`standing`, null when it is normal) says which. While shelved or out
// of service the journal does not follow the condition, so the period
// keeps the state it had.
std::vector<TAlarmPeriod> AlarmPeriods(const std::vector<TJournalLine>& journal,
                                       const QString& alarm, TTimeRange range,
                                       const TServiceAlarm* standing);

// One pixel column of a drawn trend: the lowest and highest value the line
// passes through in it, and the values it enters and leaves it with.
struct TTrendColumn {
    int column = 0;
    double low = 0;
    double high = 0;
    double first = 0;
    double last = 0;
    bool operator==(const TTrendColumn&) const = default;
};

// The envelope of Decimate's points over `columns` columns of `range`:
// each column that holds a point spans its points and the line into it
// from the point before when that is in the column to its left, so that
// the columns drawn side by side draw the line with every excursion, and
// the cost of drawing follows the width and not the points. Columns apart
// are joined from one's last value to the next one's first.
std::vector<TTrendColumn> TrendColumns(const std::vector<TTrendPoint>& decimated, TTimeRange range,
                                       int columns);

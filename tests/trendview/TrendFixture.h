// SPDX-License-Identifier: GPL-3.0-or-later
// A day of a transmitter's forward power as the service logs it (a value
// every few minutes, more around an alarm), its limits, and a high alarm
// in the afternoon while the power fell below its low limit.
#pragma once

#include "TrendCurves.h"

#include <cmath>

inline constexpr qint64 kFixtureNow = 1'797'000'000'000;
inline constexpr qint64 kFixtureHour = 3'600'000;
inline const TTrendKey kFixturePower{QStringLiteral("North"), QStringLiteral("SN1907"), 2};
inline const TTimeRange kFixtureAlarm{kFixtureNow - 7 * kFixtureHour,
                                      kFixtureNow - 6 * kFixtureHour + 20 * 60'000};

inline int AddFixture(TTrendCurvesModel& model) {
    TValuesDocument d;
    d.key = kFixturePower;
    d.deviceTitle = QStringLiteral("Transmitter 1");
    d.name = QStringLiteral("Forward power");
    d.unit = QStringLiteral("W");
    d.low = 80;
    d.high = 120;
    for (qint64 t = kFixtureNow - 24 * kFixtureHour; t < kFixtureNow; t += 4 * 60'000) {
        const double day = 2 * M_PI * double(t % (24 * kFixtureHour)) / double(24 * kFixtureHour);
        double v = 100 + 6 * std::sin(day) + 1.5 * std::sin(double(t / 60'000) * 1.7);
        if (t >= kFixtureAlarm.fromMs && t < kFixtureAlarm.toMs) v -= 32;
        d.points.push_back({t, v});
    }
    const int row = model.Add(d.key);
    QString error;
    model.TakeValues(d, {kFixtureNow - 24 * kFixtureHour, kFixtureNow}, error);
    TJournalLine raise, back;
    raise.id = 1;
    raise.alarm = QStringLiteral("North/parameter/SN1907/2");
    raise.site = kFixturePower.site;
    raise.priority = QStringLiteral("high");
    raise.from = QStringLiteral("normal");
    raise.to = QStringLiteral("unacknowledged");
    raise.timeMs = kFixtureAlarm.fromMs;
    back = raise;
    back.id = 2;
    back.from = raise.to;
    back.to = QStringLiteral("returned-unacknowledged");
    back.timeMs = kFixtureAlarm.toMs;
    model.TakeJournal({{}, {raise, back}}, {kFixtureNow - 24 * kFixtureHour, kFixtureNow},
                      kFixturePower.site);
    return row;
}

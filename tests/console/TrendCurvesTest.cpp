// SPDX-License-Identifier: GPL-3.0-or-later
// The trend's curves as an item model: the service's values documents
// read, live values added, alarm periods from the journal, the CSV text;
// and the feed against a responder of the test's, asking only for what
// the curves lack.
#include "TrendCurves.h"

#include "Documents.h"
#include "Responder.h"
#include "TrendFeed.h"

#include <QAbstractItemModelTester>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// A fixed instant in milliseconds since the epoch, so ranges and settled ends do not depend on the
// real clock.
constexpr qint64 kNow = 1'800'000'000'000;
// One hour in milliseconds.
constexpr qint64 kHour = 3'600'000;
// The curve key is a site, a device and a parameter number.
const TTrendKey kPower{QStringLiteral("North"), QStringLiteral("SN1"), 3};

// Builds a values document for the key, with each value given as text, as the service sends it.
// Limits default to low 10 and high 90.5; passing a null QJsonValue sends none.
QByteArray ValuesBody(const TTrendKey& key, const std::vector<std::pair<qint64, QString>>& values,
                      QJsonValue limits = QJsonObject{{"low", 10.0}, {"high", 90.5}}) {
    QJsonArray list;
    for (const auto& [t, v] : values)
        list.append(QJsonObject{{"time", "x"}, {"time_ms", double(t)}, {"value", v}, {"raw", 1}});
    return QJsonDocument(QJsonObject{{"site", key.site},
                                     {"device", key.device},
                                     {"device_title", "TX 1"},
                                     {"parameter", key.parameter},
                                     {"name", "Forward, power"},
                                     {"dim", "W"},
                                     {"format", 1},
                                     {"limits", limits},
                                     {"values", list}})
        .toJson();
}

// A good document fills the whole structure. A bad one fails and leaves the structure as it was.
TEST(TrendCurves, ValuesDocumentsAreReadOrRefusedWhole) {
    TValuesDocument d;
    QString error;
    // The middle value "?" is one the service could not show, so it is dropped rather than read as
    // 0.
    ASSERT_TRUE(ParseValuesDocument(
        ValuesBody(kPower, {{kNow, "12.5"}, {kNow + 1, "?"}, {kNow + 2, "-3"}}), d, error))
        << error.toStdString();
    EXPECT_EQ(d.key, kPower);
    EXPECT_EQ(d.name, "Forward, power");
    EXPECT_EQ(d.low, 10.0);
    EXPECT_EQ(d.high, 90.5);
    EXPECT_EQ(d.points, (std::vector<TTrendPoint>{{kNow, 12.5}, {kNow + 2, -3}}))
        << "a value the service could not show is no point";
    // Null limits must leave both low and high unset.
    ASSERT_TRUE(ParseValuesDocument(ValuesBody(kPower, {}, QJsonValue()), d, error));
    EXPECT_FALSE(d.low || d.high) << "a parameter not scanned yet has no limits";

    // Four bad bodies: an array, broken JSON, no parameter, and a value with no time.
    for (const QByteArray& bad :
         {QByteArray("[]"), QByteArray("{"), QByteArray(R"({"site":"N","device":"D","values":[]})"),
          QByteArray(R"({"site":"N","device":"D","parameter":1,"values":[{"value":"1"}]})")}) {
        // The name "kept" shows that a refused parse writes nothing.
        TValuesDocument untouched;
        untouched.name = "kept";
        error.clear();
        EXPECT_FALSE(ParseValuesDocument(bad, untouched, error)) << bad.constData();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(untouched.name, "kept");
    }
}

// Add returns the curve's row. Adding an existing key returns the same row and inserts nothing, so
// only two insertions happen.
TEST(TrendCurves, ModelTakesValuesLiveReadingsAndAlarmPeriods) {
    TTrendCurvesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TModelSpies spies(model);
    EXPECT_EQ(model.Add(kPower), 0);
    const TTrendKey reflected{"North", "SN1", 4};
    EXPECT_EQ(model.Add(reflected, "Reflected"), 1);
    EXPECT_EQ(model.Add(kPower), 0) << "a curve shown once";
    EXPECT_EQ(spies.inserted.size(), 2);
    // Each curve gets its own colour.
    EXPECT_NE(model.Curve(0).colour, model.Curve(1).colour);

    TValuesDocument d;
    QString error;
    ASSERT_TRUE(ParseValuesDocument(
        ValuesBody(kPower, {{kNow - 2 * kHour, "1"}, {kNow - kHour, "2"}, {kNow, "3"}}), d, error));
    // Asked for the last hour and a half: the older value is another span's.
    const TTimeRange asked{kNow - kHour - kHour / 2, kNow + 1};
    spies.Clear();
    // TakeValues keeps only points inside the asked range, from kNow-5,400,000. The value at
    // kNow-2h falls before that, so 2 points remain, and the plan records the asked range as held.
    ASSERT_TRUE(model.TakeValues(d, asked, error));
    EXPECT_EQ(spies.ChangedRows(), std::vector<int>{0});
    const QModelIndex power = model.index(0, 0);
    // The display text joins the site, the device title, the parameter name and the unit in
    // brackets.
    EXPECT_EQ(power.data().toString(), "North · TX 1 · Forward, power (W)");
    EXPECT_EQ(power.data(TTrendCurvesModel::PointsRole).toInt(), 2);
    EXPECT_EQ(power.data(TTrendCurvesModel::HighRole).toDouble(), 90.5);
    EXPECT_EQ(model.Curve(0).plan.HeldRanges(), std::vector<TTimeRange>{asked});

    // A document for a key the model lacks is refused, and the error names the site.
    d.key = {"South", "SN1", 3};
    EXPECT_FALSE(model.TakeValues(d, asked, error));
    EXPECT_TRUE(error.contains("South")) << error.toStdString();

    // A live point adds to row 1's series. Limits given as nullopt leave that role invalid rather
    // than 0.
    model.AddLive(1, {kNow, 7});
    model.SetLimits(1, 1.0, std::nullopt);
    EXPECT_EQ(model.index(1, 0).data(TTrendCurvesModel::PointsRole).toInt(), 1);
    EXPECT_EQ(model.index(1, 0).data(TTrendCurvesModel::LowRole).toDouble(), 1.0);
    EXPECT_FALSE(model.index(1, 0).data(TTrendCurvesModel::HighRole).isValid());

    // The alarm id names site North, device SN1 and parameter 3, which is the kPower curve in row
    // 0.
    TAlarmsDocument alarms;
    ASSERT_TRUE(
        ParseAlarmsDocument(AlarmsBody({{.alarm = "North/parameter/SN1/3", .site = "North"}},
                                       {{.id = 1,
                                         .alarm = "North/parameter/SN1/3",
                                         .from = "normal",
                                         .to = "unacknowledged",
                                         .timeMs = kNow - 600'000}}),
                            alarms, error));
    spies.Clear();
    // With no later line, the period raised at kNow-600,000 runs to the end of the given range,
    // kNow.
    model.TakeJournal(alarms, {kNow - kHour, kNow}, "North");
    EXPECT_EQ(spies.ChangedRows(), std::vector<int>{0}) << "only the curve whose alarm it is";
    ASSERT_EQ(model.Curve(0).alarms.size(), 1u);
    EXPECT_EQ(model.Curve(0).alarms[0].range, (TTimeRange{kNow - 600'000, kNow}));
    spies.Clear();
    // Taking the same journal again yields the same periods, so no row is signalled.
    model.TakeJournal(alarms, {kNow - kHour, kNow}, "North");
    EXPECT_TRUE(spies.ChangedRows().empty()) << "the same periods change nothing";
}

// Rows come out sorted by time across all curves. Only times from 1000 up to, but not including,
// 3000 are written: the points at 500 and 3000 are left out. A name with commas or quotes is
// quoted, with its quotes doubled. A name starting with "=" gets a leading apostrophe, so a
// spreadsheet takes it as text. The unit is empty and lines end in CRLF.
TEST(TrendCurves, CsvIsInTimeOrderAndSafeForSpreadsheets) {
    TTrendCurvesModel model;
    const int a = model.Add({"North", "SN1", 3}, "Forward, \"power\"");
    const int b = model.Add({"North", "SN1", 4}, "=cmd|' /C calc'!A0");
    model.AddLive(a, {2000, 1.5});
    model.AddLive(b, {1000, -2});
    model.AddLive(a, {500, 9});
    model.AddLive(b, {3000, 4});
    EXPECT_EQ(model.Csv({1000, 3000}),
              "time,time_ms,site,device,parameter,name,value,unit\r\n"
              "1970-01-01T00:00:01.000Z,1000,North,SN1,4,'=cmd|' /C calc'!A0,-2,\r\n"
              "1970-01-01T00:00:02.000Z,2000,North,SN1,3,\"Forward, \"\"power\"\"\",1.5,\r\n");
}

// The responder answers the alarms path with one journal line and the values path with two values,
// starting at the asked "from". Any other path gets a 404. Every values query is recorded, so the
// test can check what was asked.
TEST(TrendFeed, AsksOnlyForWhatTheCurvesLack) {
    TResponder responder;
    std::vector<QUrlQuery> asked;
    responder.answer = [&](const TRequest& r) -> TAnswer {
        const QUrl url(QString::fromUtf8(r.path));
        const QUrlQuery q(url);
        if (url.path() == "/api/v1/alarms")
            return {200, AlarmsBody({}, {{.id = 4,
                                          .alarm = "North/parameter/SN1/3",
                                          .from = "unacknowledged",
                                          .to = "normal",
                                          .timeMs = kNow - 3 * kHour}})};
        if (url.path() != "/api/v1/values") return {404, R"({"error": "nothing here"})"};
        asked.push_back(q);
        const qint64 from = q.queryItemValue("from").toLongLong();
        return {200, ValuesBody({q.queryItemValue("site"), q.queryItemValue("device"),
                                 q.queryItemValue("parameter").toInt()},
                                {{from, "1"}, {from + 1000, "2"}})};
    };
    TTrendCurvesModel model;
    model.Add(kPower);
    TTrendFeed feed(model);
    qint64 now = kNow;
    // The feed's notion of now is the test's variable, so the settled end moves only when the test
    // moves it.
    feed.SetClock([&now] { return now; });
    feed.SetService(responder.Url());
    QSignalSpy settled(&feed, &TTrendFeed::Settled);
    QSignalSpy problems(&feed, &TTrendFeed::Problem);

    // The first want covers the whole day. Its query runs from day.fromMs to one before the
    // settled end, kNow - kSettleMs, because the unsettled end is not yet held.
    const TTimeRange day = RangeEndingAt(TTrendSpan::Day, kNow);
    feed.Want(day);
    ASSERT_TRUE(settled.wait(5000));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].queryItemValue("from").toLongLong(), day.fromMs);
    EXPECT_EQ(asked[0].queryItemValue("to").toLongLong(), kNow - TFetchPlan::kSettleMs - 1);
    // The two values from the one answer are now in the series.
    EXPECT_EQ(model.Curve(0).series.Size(), 2u);
    // The journal's first line says the alarm was active from the start.
    ASSERT_EQ(model.Curve(0).alarms.size(), 1u);
    // The period runs from the day's start to the return to normal at kNow-3h.
    EXPECT_EQ(model.Curve(0).alarms[0].range, (TTimeRange{day.fromMs, kNow - 3 * kHour}));

    // A minute on, the same range: only the minute.
    now += 60'000;
    // The same day range, shifted a minute later.
    feed.Want(RangeEndingAt(TTrendSpan::Day, now));
    ASSERT_TRUE(settled.wait(5000));
    ASSERT_EQ(asked.size(), 2u);
    // The second ask starts at the old settled end, which was already held, so the earlier part is
    // not asked again.
    EXPECT_EQ(asked[1].queryItemValue("from").toLongLong(), kNow - TFetchPlan::kSettleMs);

    // A service that refuses is told, and the curve keeps what it has.
    responder.answer = [](const TRequest&) -> TAnswer {
        return {500, R"({"error": "the service's database cannot be read"})"};
    };
    problems.clear();
    // A week reaches further back than the held day, so a request is made, and it fails.
    feed.Want(RangeEndingAt(TTrendSpan::Week, now));
    ASSERT_TRUE(settled.wait(5000));
    ASSERT_FALSE(problems.isEmpty());
    // The Problem signal carries the service's error text.
    EXPECT_TRUE(problems.front().front().toString().contains("database cannot be read"));
    // The 2 earlier fetches' values, 4 points in all, are kept after the failure.
    EXPECT_EQ(model.Curve(0).series.Size(), 4u);
}

// A span with more values than one answer holds comes in pieces, each
// asked from where the one before stopped: every value once, including
// two at one moment that a cap parts and one the service shows as "?".
TEST(TrendFeed, ACappedAnswerIsContinuedFromItsLastValue) {
    // Eleven values, one second apart, starting two hours before kNow.
    const qint64 start = kNow - 2 * kHour;
    std::vector<std::pair<qint64, QString>> log;
    for (int i = 0; i < 11; ++i)
        log.push_back({start + i * 1000, QString::number(i)});
    // The fourth and fifth at one moment: the first answer stops between them.
    log[4].first = log[3].first;
    // The last of the second answer is no number.
    log[6].second = QStringLiteral("?");
    // A cap of 4 values per answer forces the day into several pieces.
    constexpr int kLimit = 4;
    std::vector<QUrlQuery> asked;
    TResponder responder;
    // Returns the values in the inclusive range from..to, cut to the limit. It marks the document
    // truncated when more were in range.
    responder.answer = [&](const TRequest& r) -> TAnswer {
        const QUrl url(QString::fromUtf8(r.path));
        const QUrlQuery q(url);
        if (url.path() == "/api/v1/alarms") return {200, AlarmsBody({}, {})};
        asked.push_back(q);
        const qint64 from = q.queryItemValue("from").toLongLong();
        const qint64 to = q.queryItemValue("to").toLongLong();
        const int limit = q.queryItemValue("limit").toInt();
        std::vector<std::pair<qint64, QString>> values;
        for (const auto& v : log)
            if (v.first >= from && v.first <= to) values.push_back(v);
        const bool truncated = int(values.size()) > limit;
        if (truncated) values.resize(std::size_t(limit));
        QJsonObject document = QJsonDocument::fromJson(ValuesBody(kPower, values)).object();
        document.insert("truncated", truncated);
        return {200, QJsonDocument(document).toJson()};
    };
    TTrendCurvesModel model;
    model.Add(kPower);
    TTrendFeed feed(model);
    feed.SetClock([] { return kNow; });
    feed.SetService(responder.Url());
    // The cap is sent as the "limit" query item on every values request.
    feed.SetValuesLimit(kLimit);
    QSignalSpy settled(&feed, &TTrendFeed::Settled);
    QSignalSpy problems(&feed, &TTrendFeed::Problem);
    feed.Want(RangeEndingAt(TTrendSpan::Day, kNow));
    ASSERT_TRUE(settled.wait(5000));

    std::vector<TTrendPoint> expected;
    for (const auto& [t, v] : log)
        if (v != "?") expected.push_back({t, v.toDouble()});
    // Every value appears once, except the "?" one. Pieces resent from a previous last moment must
    // not add duplicates: log[3] is sent twice.
    EXPECT_EQ(model.Curve(0).series.Between(0, kNow), expected);
    // Trace: the first answer gives log[0..3], with log[4] cut at the same moment. The second,
    // from log[3]'s time, gives log[3..6]. The third, from log[6]'s time, gives log[6..9]. So at
    // least three asks are needed.
    ASSERT_GE(asked.size(), 3u);
    for (const QUrlQuery& q : asked)
        EXPECT_EQ(q.queryItemValue("limit").toInt(), kLimit);
    // Each piece starts at the last moment the one before gave.
    EXPECT_EQ(asked[1].queryItemValue("from").toLongLong(), log[3].first);
    EXPECT_EQ(asked[2].queryItemValue("from").toLongLong(), log[6].first);
    // Any Problem emitted during this run must carry empty text.
    for (const QList<QVariant>& p : problems)
        EXPECT_TRUE(p.front().toString().isEmpty()) << p.front().toString().toStdString();
    // The whole day is held: the next look asks for nothing older.
    EXPECT_TRUE(model.Curve(0).plan.Missing(RangeEndingAt(TTrendSpan::Day, kNow), kNow).empty());
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrendCurves.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// Told apart on a white chart and by most who see colours poorly.
const QColor kColours[] = {QColor(0x1f, 0x5f, 0xb4), QColor(0xd9, 0x5f, 0x02),
                           QColor(0x1b, 0x9e, 0x77), QColor(0x75, 0x70, 0xb3),
                           QColor(0x66, 0x66, 0x66), QColor(0xa6, 0x76, 0x1d)};

// Only a JSON number counts. A missing key, null or a number written as text all give nullopt, so
// a limit absent from "limits" stays unset.
std::optional<double> Number(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    return std::nullopt;
}

// Examples: "=SUM(A1)" becomes "'=SUM(A1)"; "a,b" becomes "\"a,b\""; and "-1,5" first gains the
// apostrophe and is then quoted as "\"'-1,5\"".
QString CsvField(QString text) {
    // A name beginning like a formula is text to a spreadsheet only with
    // the apostrophe.
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
               QLatin1Char('"');
    return text;
}

} // namespace

// Everything is built into a local document, and `document` is assigned only at the very end. A
// refused body therefore leaves the caller's document as it was.
bool ParseValuesDocument(const QByteArray& body, TValuesDocument& document, QString& error) {
    QJsonParseError parse{};
    const QJsonDocument json = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !json.isObject()) {
        error = QStringLiteral("the values document is not a JSON object");
        return false;
    }
    const QJsonObject o = json.object();
    const QJsonValue values = o.value(QLatin1String("values"));
    // Site, device and parameter are required, but the names and units are not: a missing one
    // reads as an empty string.
    if (!o.value(QLatin1String("site")).isString() ||
        !o.value(QLatin1String("device")).isString() ||
        !o.value(QLatin1String("parameter")).isDouble() || !values.isArray()) {
        error = QStringLiteral("the values document lacks its site, device, parameter or values");
        return false;
    }
    TValuesDocument d;
    d.key = {o.value(QLatin1String("site")).toString(), o.value(QLatin1String("device")).toString(),
             o.value(QLatin1String("parameter")).toInt()};
    d.deviceTitle = o.value(QLatin1String("device_title")).toString();
    d.name = o.value(QLatin1String("name")).toString();
    d.unit = o.value(QLatin1String("dim")).toString();
    // A missing "limits" gives an empty object, so both limits come out unset.
    const QJsonObject limits = o.value(QLatin1String("limits")).toObject();
    d.low = Number(limits.value(QLatin1String("low")));
    d.high = Number(limits.value(QLatin1String("high")));
    for (const QJsonValue& v : values.toArray()) {
        const QJsonObject p = v.toObject();
        const QJsonValue time = p.value(QLatin1String("time_ms"));
        // One entry without a numeric time_ms refuses the whole document, even after earlier
        // entries were read.
        if (!time.isDouble()) {
            error = QStringLiteral("a value of the document has no time_ms");
            return false;
        }
        bool number = false;
        // The value is read as text. "261.2" gives 261.2, while "?" (or any value that is not a
        // JSON string) fails the conversion and the point is skipped.
        const double value = p.value(QLatin1String("value")).toString().toDouble(&number);
        // lastMs follows every entry, even one whose value was skipped, so it marks the last
        // moment the service answered for.
        d.lastMs = static_cast<std::int64_t>(time.toDouble());
        if (number) d.points.push_back({*d.lastMs, value});
    }
    // A missing flag reads as false.
    d.truncated = o.value(QLatin1String("truncated")).toBool();
    document = std::move(d);
    return true;
}

TTrendCurvesModel::TTrendCurvesModel(QObject* parent) : QAbstractListModel(parent) {}

int TTrendCurvesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(curves_.size());
}

QVariant TTrendCurvesModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TTrendCurve& c = Curve(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        // For example "North · Pump 3 · Pressure (bar)". Without names it falls back to the device
        // id and the parameter's index, e.g. "North · @12 · 4".
        QString text = c.key.site + QStringLiteral(" · ") +
                       (c.deviceTitle.isEmpty() ? c.key.device : c.deviceTitle) +
                       QStringLiteral(" · ") +
                       (c.name.isEmpty() ? QString::number(c.key.parameter) : c.name);
        if (!c.unit.isEmpty()) text += QLatin1String(" (") + c.unit + QLatin1Char(')');
        return text;
    }
    case Qt::DecorationRole:
        return c.colour;
    case LowRole:
        return c.low ? QVariant(*c.low) : QVariant();
    case HighRole:
        return c.high ? QVariant(*c.high) : QVariant();
    case PointsRole:
        // The count the series reports, not the number drawn after Decimate.
        return static_cast<qulonglong>(c.series.Size());
    case AlarmPeriodsRole:
        return static_cast<int>(c.alarms.size());
    default:
        return {};
    }
}

// A linear search comparing all three key fields; -1 when no curve has the key.
int TTrendCurvesModel::RowOf(const TTrendKey& key) const {
    const auto it = std::find_if(curves_.begin(), curves_.end(),
                                 [&key](const TTrendCurve& c) { return c.key == key; });
    return it == curves_.end() ? -1 : static_cast<int>(it - curves_.begin());
}

int TTrendCurvesModel::Add(const TTrendKey& key, const QString& name) {
    // For a key already shown, the existing row is returned and `name` is ignored, so the curve
    // keeps its names.
    if (const int row = RowOf(key); row >= 0) return row;
    const int row = rowCount();
    beginInsertRows({}, row, row);
    TTrendCurve& c = curves_.emplace_back();
    c.key = key;
    c.name = name;
    // Colours cycle by row through the six entries, so row 6 gets the same colour as row 0.
    c.colour = kColours[static_cast<std::size_t>(row) % std::size(kColours)];
    endInsertRows();
    return row;
}

void TTrendCurvesModel::Changed(int row) {
    // Only column 0 exists in this list model, so one index covers the whole row.
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i);
    emit CurveChanged(row);
}

bool TTrendCurvesModel::TakeValues(const TValuesDocument& document, TTimeRange asked,
                                   QString& error) {
    const int row = RowOf(document.key);
    if (row < 0) {
        error = QStringLiteral("the service answered for %1 %2 %3, which is not shown")
                    .arg(document.key.site, document.key.device)
                    .arg(document.key.parameter);
        return false;
    }
    TTrendCurve& c = Curve(row);
    // A value outside what was asked for is held already, or will be.
    std::vector<TTrendPoint> inside;
    // The span is half-open: a point exactly at toMs is left for the next span.
    for (const TTrendPoint& p : document.points)
        if (p.timeMs >= asked.fromMs && p.timeMs < asked.toMs) inside.push_back(p);
    c.series.Add(inside);
    // The whole asked span is reported held, even when no value fell inside it.
    c.plan.Held(asked);
    // Names only ever get filled in: an empty name in the document keeps the one the curve has.
    if (!document.deviceTitle.isEmpty()) c.deviceTitle = document.deviceTitle;
    if (!document.name.isEmpty()) c.name = document.name;
    if (!document.unit.isEmpty()) c.unit = document.unit;
    // If the document gives either limit, both are replaced. A document with only low = 10
    // therefore clears a high limit held before.
    if (document.low || document.high) {
        c.low = document.low;
        c.high = document.high;
    }
    Changed(row);
    return true;
}

void TTrendCurvesModel::AddLive(int row, TTrendPoint point) {
    // A row out of range is ignored without a signal.
    if (row < 0 || row >= rowCount()) return;
    Curve(row).series.Add(point);
    Changed(row);
}

void TTrendCurvesModel::SetLimits(int row, std::optional<double> low, std::optional<double> high) {
    if (row < 0 || row >= rowCount()) return;
    TTrendCurve& c = Curve(row);
    // Unchanged limits emit nothing, so repeated session reads do not redraw the chart.
    if (c.low == low && c.high == high) return;
    c.low = low;
    c.high = high;
    Changed(row);
}

void TTrendCurvesModel::TakeJournal(const TAlarmsDocument& alarms, TTimeRange range,
                                    const QString& site) {
    for (int row = 0; row < rowCount(); ++row) {
        TTrendCurve& c = Curve(row);
        // Curves of other sites keep their periods as they are.
        if (c.key.site != site) continue;
        const auto standing =
            std::find_if(alarms.alarms.begin(), alarms.alarms.end(), [&c](const TServiceAlarm& a) {
                return IsParameterAlarm(a.alarm, c.key.site, c.key.device, c.key.parameter);
            });
        // The service's id of the alarm, as its documents spell it; an
        // alarm in neither document had no period in the range.
        QString id = standing != alarms.alarms.end() ? standing->alarm : QString();
        // The last matching journal line's spelling of the id wins over the standing alarm's, and
        // either one is enough to look for periods.
        for (const TJournalLine& l : alarms.journal)
            if (IsParameterAlarm(l.alarm, c.key.site, c.key.device, c.key.parameter)) id = l.alarm;
        auto periods = id.isEmpty()
                           ? std::vector<TAlarmPeriod>()
                           : AlarmPeriods(alarms.journal, id, range,
                                          standing != alarms.alarms.end() ? &*standing : nullptr);
        // Equal periods emit nothing, so refreshing an unchanged journal does not redraw.
        if (periods == c.alarms) continue;
        c.alarms = std::move(periods);
        Changed(row);
    }
}

QString TTrendCurvesModel::Csv(TTimeRange range) {
    struct TLine {
        TTrendPoint point;
        int row;
    };
    std::vector<TLine> lines;
    // Each curve contributes only the points its series gives between range.fromMs and range.toMs.
    for (int row = 0; row < rowCount(); ++row)
        for (const TTrendPoint& p : Curve(row).series.Between(range.fromMs, range.toMs))
            lines.push_back({p, row});
    // The sort is stable, so points of several curves sharing one timeMs keep row order: row 0's
    // line comes before row 1's.
    std::stable_sort(lines.begin(), lines.end(), [](const TLine& a, const TLine& b) {
        return a.point.timeMs < b.point.timeMs;
    });
    // Lines end with CRLF, as RFC 4180 asks.
    QString text = QStringLiteral("time,time_ms,site,device,parameter,name,value,unit\r\n");
    for (const TLine& l : lines) {
        const TTrendCurve& c = Curve(l.row);
        text +=
            QDateTime::fromMSecsSinceEpoch(l.point.timeMs, Qt::UTC).toString(Qt::ISODateWithMs) +
            QLatin1Char(',') + QString::number(l.point.timeMs) + QLatin1Char(',') +
            CsvField(c.key.site) + QLatin1Char(',') +
            CsvField(c.deviceTitle.isEmpty() ? c.key.device : c.deviceTitle) + QLatin1Char(',') +
            QString::number(c.key.parameter) + QLatin1Char(',') + CsvField(c.name) +
            QLatin1Char(',') + QString::number(l.point.value, 'g', 15) + QLatin1Char(',') +
            CsvField(c.unit) + QLatin1String("\r\n");
    }
    return text;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The parameters a trend window shows, one row each: what the service's
// value log and the connection's live scan give of them, their limits and
// their alarm periods. A plain item model (no widgets); the chart reads
// the curves from it and draws what Decimate gives for its width.
#pragma once

#include "TrendPlan.h"
#include "TrendSeries.h"

#include <QAbstractListModel>
#include <QColor>
#include <optional>

// A parameter as the service's documents name it: the site, the device's
// id (its serial number, or "@ADDRESS") and the parameter's index.
struct TTrendKey {
    QString site;
    QString device;
    int parameter = 0;
    bool operator==(const TTrendKey&) const = default;
};

struct TTrendCurve {
    TTrendKey key;
    // Shown names; the key's until the service or the session gives them.
    QString deviceTitle;
    QString name;
    QString unit;
    std::optional<double> low;
    std::optional<double> high;
    QColor colour;
    TTrendSeries series;
    TFetchPlan plan;
    std::vector<TAlarmPeriod> alarms;
};

// GET /api/v1/values: the values of one parameter in time order with its
// names and limits. Values the service shows as "?" (not a number it
// could have logged) are left out.
struct TValuesDocument {
    TTrendKey key;
    QString deviceTitle;
    QString name;
    QString unit;
    std::optional<double> low;
    std::optional<double> high;
    std::vector<TTrendPoint> points;
    // The moment of the document's last value, shown or not.
    std::optional<std::int64_t> lastMs;
    // The service left out the later values of the span (its cap on one
    // answer); those it gave are the earliest.
    bool truncated = false;
};
bool ParseValuesDocument(const QByteArray& body, TValuesDocument& document, QString& error);

class TTrendCurvesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum TRole {
        LowRole = Qt::UserRole + 1,
        HighRole,
        PointsRole,
        AlarmPeriodsRole,
    };

    explicit TTrendCurvesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row of `key`, added (with the next colour) when it is new.
    int Add(const TTrendKey& key, const QString& name = {});
    int RowOf(const TTrendKey& key) const;
    const TTrendCurve& Curve(int row) const { return curves_[static_cast<std::size_t>(row)]; }
    TTrendCurve& Curve(int row) { return curves_[static_cast<std::size_t>(row)]; }
    const std::vector<TTrendCurve>& Curves() const { return curves_; }

    // The service's answer for `asked` (a span the curve's plan gave): its
    // values taken, the span held. False with why for a document that is
    // not of a shown parameter.
    bool TakeValues(const TValuesDocument& document, TTimeRange asked, QString& error);
    // A value the session read, as it arrives.
    void AddLive(int row, TTrendPoint point);
    // Limits the session read (the service's documents bring their own).
    void SetLimits(int row, std::optional<double> low, std::optional<double> high);
    // The alarm periods within `range` of each curve of `site`, from the
    // site's journal and the alarms that stand now.
    void TakeJournal(const TAlarmsDocument& alarms, TTimeRange range, const QString& site);

    // The values of every curve within `range`, one line a value in time
    // order (RFC 4180: a text field with a comma, quote or line break is
    // quoted; one that a spreadsheet would take for a formula gets a
    // leading apostrophe).
    QString Csv(TTimeRange range);

signals:
    // A curve's values, limits or alarm periods changed.
    void CurveChanged(int row);

private:
    void Changed(int row);

    std::vector<TTrendCurve> curves_;
};

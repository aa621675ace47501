// SPDX-License-Identifier: GPL-3.0-or-later
// The alarms that stand and those the journal's newest lines name, one row
// per alarm, from the service's alarms document. What a line of the
// journal says about an alarm (when it was raised, acknowledged and by
// whom, when it returned, its value and limit) is kept after the line has
// left the newest ones, so a long-standing alarm keeps its history.
#pragma once

#include "KeyedRows.h"
#include "ServiceDocuments.h"

#include <QHash>
#include <QSortFilterProxyModel>

struct TAlarmRow {
    QString key;
    QString site;
    QString source;
    QString device;
    int parameter = -1;
    QString deviceTitle;
    QString parameterName;
    QString priority;
    // The service's state name; "normal" for an alarm that stands no more.
    QString state;
    bool standing = false;
    bool acknowledged = false;
    QString text;
    // As shown, with the unit; the raw numbers sort.
    QString value;
    QString limit;
    std::optional<double> valueRaw;
    std::optional<double> limitRaw;
    qint64 raisedMs = 0;
    qint64 acknowledgedMs = 0;
    QString acknowledgedBy;
    QString comment;
    qint64 returnedMs = 0;
    qint64 shelvedUntilMs = 0;
    bool operator==(const TAlarmRow&) const = default;
};

class TAlarmListModel : public TKeyedRowsModel<TAlarmRow> {
    Q_OBJECT
public:
    enum Column {
        StateColumn,
        PriorityColumn,
        SiteColumn,
        DeviceColumn,
        ParameterColumn,
        ValueColumn,
        LimitColumn,
        RaisedColumn,
        AcknowledgedColumn,
        ReturnedColumn,
        ByColumn,
        CommentColumn,
        TextColumn,
        ColumnCount
    };
    enum Role {
        // What the columns sort by: times and numbers as numbers, states
        // and priorities by their weight.
        SortRole = Qt::UserRole + 1,
        AlarmIdRole,
        SiteRole,
        StandingRole,
        // An alarm an operator still has to acknowledge.
        UnacknowledgedRole,
        // The device's id and the parameter's index (-1 for none): what a
        // trend of the alarm's parameter is asked for with.
        DeviceRole,
        ParameterRole,
    };

    using TKeyedRowsModel::TKeyedRowsModel;

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    void Show(const TAlarmsDocument& document);
    int UnacknowledgedCount() const;

private:
    // What the journal said of one alarm, newest last.
    struct TFacts {
        qint64 raisedMs = 0;
        qint64 acknowledgedMs = 0;
        QString acknowledgedBy;
        QString comment;
        qint64 returnedMs = 0;
        std::optional<double> value;
        std::optional<double> limit;
    };
    void Learn(const TJournalLine& line);

    QHash<QString, TFacts> facts_;
    // Each alarm's row as it last stood, so that once cleared it keeps its
    // names, units and times in the recent rows.
    QHash<QString, TAlarmRow> lastStanding_;
    qint64 lastLine_ = 0;
};

// Sorts by the model's SortRole and filters by site, by standing alarms
// only and by a text anywhere in the row.
class TAlarmFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TAlarmFilterModel(QObject* parent = nullptr);
    // Empty: every site.
    void SetSite(const QString& site);
    void SetStandingOnly(bool standing);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString site_;
    bool standingOnly_ = false;
};

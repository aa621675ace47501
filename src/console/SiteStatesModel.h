// SPDX-License-Identifier: GPL-3.0-or-later
// Every supervised site's state at a glance, from the service's sites and
// alarms documents: "Site", "State" (icon and words), "Last contact". When
// the service cannot be reached, every site says so with the moment the
// service was last heard, rather than keeping its last known state.
#pragma once

#include "KeyedRows.h"
#include "ServiceDocuments.h"
#include "StateIcons.h"

struct TSiteStateRow {
    QString key;
    TSiteServiceState state = TSiteServiceState::NotSupervised;
    QString text;
    QString reason;
    qint64 lastContactMs = 0;
    bool operator==(const TSiteStateRow&) const = default;
};

// The state a site is shown in: out of service, then not supervised, then
// an alarm nobody has acknowledged, then no contact, then an acknowledged
// alarm. `alarms`: the service's standing alarms (of every site).
TSiteServiceState DeriveSiteState(const TServiceSite& site,
                                  const std::vector<TServiceAlarm>& alarms);
// A moment for people, in local time; "never" for 0.
QString ServiceTimeText(qint64 ms);

class TSiteStatesModel : public TKeyedRowsModel<TSiteStateRow> {
    Q_OBJECT
public:
    enum Column { SiteColumn, StateColumn, LastContactColumn, ColumnCount };
    enum Role {
        // TSiteServiceState as an int.
        StateRole = Qt::UserRole + 1,
        LastContactRole,
    };

    using TKeyedRowsModel::TKeyedRowsModel;

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    void Show(const std::vector<TServiceSite>& sites, const std::vector<TServiceAlarm>& alarms);
    // The service has not answered since `sinceMs`: every site has no
    // contact, with that moment and `why`.
    void ShowServiceLost(qint64 sinceMs, const QString& why);
    bool ServiceLost() const { return lost_; }

private:
    bool lost_ = false;
};

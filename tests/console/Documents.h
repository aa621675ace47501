// SPDX-License-Identifier: GPL-3.0-or-later
// The service's documents as the tests write them: the fields the service
// puts in, with the values a case needs.
#pragma once

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

// Defaults describe a watching, configured site in service with a recent contact.
struct TSiteDoc {
    QString site;
    QString state = QStringLiteral("watching");
    qint64 lastContactMs = 1'700'000'000'000;
    bool outOfService = false;
    bool configured = true;
    QString reason = {};
};

inline QJsonObject SiteJson(const TSiteDoc& s) {
    // Zero gives JSON null. Other values are sent as a double, which holds integers exactly up to
    // 2^53, far above 1'700'000'000'000.
    const QJsonValue last = s.lastContactMs ? QJsonValue(double(s.lastContactMs)) : QJsonValue();
    // An empty state is sent as null. The alarm counts and update times are fixed, since no case
    // reads them.
    return {{"site", s.site},
            {"configured", s.configured},
            {"state", s.state.isEmpty() ? QJsonValue() : QJsonValue(s.state)},
            {"reason", s.reason},
            {"out_of_service", s.outOfService},
            {"alarms", QJsonObject{{"high", 0}, {"warning", 0}}},
            {"updated", QJsonValue()},
            {"updated_ms", QJsonValue()},
            {"last_contact", "2023-11-14T22:13:20.000Z"},
            {"last_contact_ms", last}};
}

// The sites document wraps the list under "sites".
inline QByteArray SitesBody(const std::vector<TSiteDoc>& sites) {
    QJsonArray list;
    for (const TSiteDoc& s : sites)
        list.append(SiteJson(s));
    return QJsonDocument(QJsonObject{{"sites", list}}).toJson();
}

// Defaults describe an unacknowledged high-priority alarm of a parameter.
struct TAlarmDoc {
    QString alarm;
    QString site;
    QString state = QStringLiteral("unacknowledged");
    QString priority = QStringLiteral("high");
    QString source = QStringLiteral("parameter");
    // The same default moment as a site's last contact.
    qint64 sinceMs = 1'700'000'000'000;
    QString text = {};
    // The service's own story of the alarm; none when raisedMs is 0.
    qint64 raisedMs = 0;
    QString value = {};
    // Sent as value_raw only when raisedMs is set.
    double valueRaw = 0;
    QString acknowledgedBy = {};
    qint64 acknowledgedMs = 0;
    QString comment = {};
    qint64 returnedMs = 0;
};

inline QJsonObject AlarmJson(const TAlarmDoc& a) {
    // Derived from the state: "acknowledged" gives both true, "normal" acknowledged only, and
    // "returned-unacknowledged" or "shelved" neither.
    const bool active = a.state == "unacknowledged" || a.state == "acknowledged";
    const bool acknowledged = a.state == "acknowledged" || a.state == "normal";
    // The device and parameter fields are null unless the source is "parameter". value_raw, limit
    // and limit_raw are null unless raisedMs is set. The text times are fixed; only the *_ms
    // fields vary.
    return {{"alarm", a.alarm},
            {"site", a.site},
            {"source", a.source},
            {"device", a.source == "parameter" ? QJsonValue("SN1") : QJsonValue()},
            {"parameter", a.source == "parameter" ? QJsonValue(3) : QJsonValue()},
            {"priority", a.priority},
            {"state", a.state},
            {"active", active},
            {"acknowledged", acknowledged},
            {"text", a.text},
            {"since", "2023-11-14T22:13:20.000Z"},
            {"since_ms", double(a.sinceMs)},
            {"shelved_until", QJsonValue()},
            {"shelved_until_ms", QJsonValue()},
            {"device_title", a.source == "parameter" ? QJsonValue("Exciter 1") : QJsonValue()},
            {"parameter_name", a.source == "parameter" ? QJsonValue("Power") : QJsonValue()},
            {"unit", a.source == "parameter" ? QJsonValue("W") : QJsonValue()},
            {"value", a.value.isEmpty() ? QJsonValue() : QJsonValue(a.value)},
            {"value_raw", a.raisedMs ? QJsonValue(a.valueRaw) : QJsonValue()},
            {"limit", a.raisedMs ? QJsonValue("120.0") : QJsonValue()},
            {"limit_raw", a.raisedMs ? QJsonValue(1200) : QJsonValue()},
            {"raised", QJsonValue()},
            {"raised_ms", a.raisedMs ? QJsonValue(double(a.raisedMs)) : QJsonValue()},
            {"acknowledged_at", QJsonValue()},
            {"acknowledged_at_ms",
             a.acknowledgedMs ? QJsonValue(double(a.acknowledgedMs)) : QJsonValue()},
            {"acknowledged_by", a.acknowledgedBy},
            {"comment", a.comment},
            {"returned", QJsonValue()},
            {"returned_ms", a.returnedMs ? QJsonValue(double(a.returnedMs)) : QJsonValue()}};
}

// One journal line. id has no default and must be given; value and limit stay null unless a case
// sets them.
struct TLineDoc {
    qint64 id;
    QString alarm;
    QString from;
    QString to;
    QString cause = QStringLiteral("condition");
    qint64 timeMs = 0;
    QJsonValue value = QJsonValue();
    QJsonValue limit = QJsonValue();
    QString user = {};
    QString comment = {};
    QString site = QStringLiteral("North");
};

// Source, priority, text and time text are the same on every line; only time_ms varies.
inline QJsonObject LineJson(const TLineDoc& l) {
    return {{"id", double(l.id)},
            {"alarm", l.alarm},
            {"site", l.site},
            {"source", "parameter"},
            {"priority", "high"},
            {"from", l.from},
            {"to", l.to},
            {"cause", l.cause},
            {"value", l.value},
            {"limit", l.limit},
            {"user", l.user},
            {"comment", l.comment},
            {"text", "a line"},
            {"time", "2023"},
            {"time_ms", double(l.timeMs)}};
}

// Both arrays are always present, and the journal is empty when none is given.
inline QByteArray AlarmsBody(const std::vector<TAlarmDoc>& alarms,
                             const std::vector<TLineDoc>& journal = {}) {
    QJsonArray a, j;
    for (const TAlarmDoc& x : alarms)
        a.append(AlarmJson(x));
    for (const TLineDoc& x : journal)
        j.append(LineJson(x));
    return QJsonDocument(QJsonObject{{"alarms", a}, {"journal", j}}).toJson();
}

// Every structural signal of a model, to show what an update did.
struct TModelSpies {
    // The spies are attached at construction, so they see every signal from then on.
    explicit TModelSpies(QAbstractItemModel& m)
        : resets(&m, &QAbstractItemModel::modelReset),
          inserted(&m, &QAbstractItemModel::rowsInserted),
          removed(&m, &QAbstractItemModel::rowsRemoved),
          changed(&m, &QAbstractItemModel::dataChanged) {}
    // Called between steps so the counts are of the next update only.
    void Clear() {
        resets.clear();
        inserted.clear();
        removed.clear();
        changed.clear();
    }
    // The first row of each dataChanged, in order.
    std::vector<int> ChangedRows() const {
        std::vector<int> rows;
        for (const QList<QVariant>& s : changed)
            rows.push_back(s.at(0).toModelIndex().row());
        return rows;
    }
    QSignalSpy resets, inserted, removed, changed;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// The service's JSON documents as plain values: the sites, and the alarms
// that stand with the newest lines of the journal. No I/O here; a document
// that is not what the service writes is refused with why, never half read.
// Times are the documents' *_ms fields (milliseconds since 1970, UTC); 0 for
// none.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

struct TServiceSite {
    QString site;
    // Named by the service's configuration; a site only its database still
    // holds is no longer supervised.
    bool configured = false;
    // The site worker's state ("watching", "unreachable", "stopped" ...);
    // empty before the service has any for it.
    QString state;
    QString reason;
    bool outOfService = false;
    int highAlarms = 0;
    int warningAlarms = 0;
    qint64 updatedMs = 0;
    qint64 lastContactMs = 0;
};

// An alarm that is not normal.
struct TServiceAlarm {
    QString alarm;
    QString site;
    QString source;
    QString device;
    // The parameter's index on its device; -1 when the alarm is not a
    // parameter's.
    int parameter = -1;
    QString priority;
    QString state;
    bool active = false;
    bool acknowledged = false;
    QString text;
    qint64 sinceMs = 0;
    qint64 shelvedUntilMs = 0;
    // Its names as the device gives them; empty when the service does not
    // know them (yet).
    QString deviceTitle;
    QString parameterName;
    QString unit;
    // The value that raised it and the limit it crossed, in the parameter's
    // units ("261.2"), and as the raw numbers they were read as.
    QString value;
    QString limit;
    std::optional<double> valueRaw;
    std::optional<double> limitRaw;
    // Its latest raise's story; 0 and empty for what has not happened, and
    // a raise older than what the service looked back on is 0 too.
    qint64 raisedMs = 0;
    qint64 acknowledgedMs = 0;
    QString acknowledgedBy;
    QString comment;
    qint64 returnedMs = 0;
};

// One transition of an alarm.
struct TJournalLine {
    qint64 id = 0;
    QString alarm;
    QString site;
    QString source;
    QString priority;
    QString from;
    QString to;
    QString cause;
    std::optional<double> value;
    std::optional<double> limit;
    QString user;
    QString comment;
    QString text;
    qint64 timeMs = 0;
};

struct TAlarmsDocument {
    std::vector<TServiceAlarm> alarms;
    std::vector<TJournalLine> journal;
};

// GET /api/v1/sites: {"sites": [...]}.
bool ParseSitesDocument(const QByteArray& body, std::vector<TServiceSite>& sites, QString& error);
// GET /api/v1/alarms: {"alarms": [...], "journal": [...]}.
bool ParseAlarmsDocument(const QByteArray& body, TAlarmsDocument& document, QString& error);
// The "error" of a refusal's document; empty when the body has none.
QString RefusalText(const QByteArray& body);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceDocuments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Reads the fields of one object and remembers the first that is missing
// or of the wrong type, so that a document is taken whole or not at all.
class TFields {
public:
    // Holds references to the object and the error string, so both must outlive it; several
    // TFields sharing one error string keep only the first failure among them.
    TFields(const QJsonObject& object, QString where, QString& error)
        : object_(object), where_(std::move(where)), error_(error) {}

    // A nullable text accepts null as empty; a missing key fails even then, since an absent value
    // is neither a string nor null.
    QString Text(const char* key, bool nullable = false) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isString()) return v.toString();
        if (!(nullable && v.isNull())) Fail(key, "a text");
        return {};
    }
    bool Flag(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        // A failure still returns a value (false); callers check Ok before using what was read.
        if (!v.isBool()) Fail(key, "true or false");
        return v.toBool();
    }
    // A whole number; null is `none`.
    qint64 Whole(const char* key, qint64 none) {
        const QJsonValue v = object_.value(QLatin1String(key));
        // Null gives `none`; an absent key or a value that is not a number fails below.
        if (v.isNull()) return none;
        const double d = v.toDouble();
        // Checked by a round trip through qint64: 3.0 passes as 3, while 3.5 fails because it
        // comes back as 3.
        if (!v.isDouble() || d != static_cast<double>(static_cast<qint64>(d))) {
            Fail(key, "a whole number or null");
            return none;
        }
        return static_cast<qint64>(d);
    }
    std::optional<double> Number(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isDouble()) return v.toDouble();
        // The value must be a number or null; a missing key fails here too.
        if (!v.isNull()) Fail(key, "a number or null");
        return std::nullopt;
    }
    QJsonObject Object(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        // On failure an empty object is returned, and it is read only after Ok has been checked.
        if (!v.isObject()) Fail(key, "an object");
        return v.toObject();
    }
    // Reads the shared error, so it also turns false on any earlier failure written to the same
    // string.
    bool Ok() const { return error_.isEmpty(); }

private:
    void Fail(const char* key, const char* wanted) {
        // Messages read like `sites[2]: "state" is not a text`.
        if (error_.isEmpty())
            error_ = QStringLiteral("%1: \"%2\" is not %3")
                         .arg(where_, QLatin1String(key), QLatin1String(wanted));
    }
    const QJsonObject& object_;
    QString where_;
    QString& error_;
};

bool Root(const QByteArray& body, QJsonObject& root, QString& error) {
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError) {
        // The offset tells where the parser stopped in the body.
        error =
            QStringLiteral("not JSON: %1 at byte %2").arg(parse.errorString()).arg(parse.offset);
        return false;
    }
    if (!document.isObject()) {
        error = QStringLiteral("not a JSON object");
        return false;
    }
    root = document.object();
    return true;
}

bool List(const QJsonObject& root, const char* key, QJsonArray& list, QString& error) {
    const QJsonValue v = root.value(QLatin1String(key));
    if (!v.isArray()) {
        // A missing key is not a list either, so an absent list fails just as a wrong one does; an
        // empty list passes.
        error = QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key));
        return false;
    }
    list = v.toArray();
    return true;
}

bool Item(const QJsonArray& list, qsizetype i, const char* key, QJsonObject& item, QString& error) {
    // Each entry must itself be an object; the index goes into the message, for example `alarms[4]
    // is not an object`.
    if (!list.at(i).isObject()) {
        error = QStringLiteral("%1[%2] is not an object").arg(QLatin1String(key)).arg(i);
        return false;
    }
    item = list.at(i).toObject();
    return true;
}

} // namespace

bool ParseSitesDocument(const QByteArray& body, std::vector<TServiceSite>& sites, QString& error) {
    QJsonObject root;
    QJsonArray list;
    // Cleared first because TFields and Ok treat a non-empty error as a failure already made.
    error.clear();
    if (!Root(body, root, error) || !List(root, "sites", list, error)) return false;
    // Read into a local and moved out only at the end, so on any failure `sites` keeps what it
    // had.
    std::vector<TServiceSite> read;
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject o;
        if (!Item(list, i, "sites", o, error)) return false;
        TFields f(o, QStringLiteral("sites[%1]").arg(i), error);
        TServiceSite s;
        s.site = f.Text("site");
        s.configured = f.Flag("configured");
        s.state = f.Text("state", true);
        s.reason = f.Text("reason");
        s.outOfService = f.Flag("out_of_service");
        // The nested counts are read by a second TFields only after the outer fields pass, so a
        // missing "alarms" object is reported before its counts.
        const QJsonObject alarms = f.Object("alarms");
        s.updatedMs = f.Whole("updated_ms", 0);
        s.lastContactMs = f.Whole("last_contact_ms", 0);
        if (!f.Ok()) return false;
        TFields a(alarms, QStringLiteral("sites[%1].alarms").arg(i), error);
        // Null counts become 0.
        s.highAlarms = static_cast<int>(a.Whole("high", 0));
        s.warningAlarms = static_cast<int>(a.Whole("warning", 0));
        if (!a.Ok()) return false;
        // Checked after the types, so a name that is present but empty is refused with its own
        // message.
        if (s.site.isEmpty()) {
            error = QStringLiteral("sites[%1] has no name").arg(i);
            return false;
        }
        read.push_back(std::move(s));
    }
    sites = std::move(read);
    return true;
}

bool ParseAlarmsDocument(const QByteArray& body, TAlarmsDocument& document, QString& error) {
    QJsonObject root;
    QJsonArray alarms;
    QJsonArray journal;
    error.clear();
    // Both lists are required, even when they are empty.
    if (!Root(body, root, error) || !List(root, "alarms", alarms, error) ||
        !List(root, "journal", journal, error))
        return false;
    TAlarmsDocument read;
    for (qsizetype i = 0; i < alarms.size(); ++i) {
        QJsonObject o;
        if (!Item(alarms, i, "alarms", o, error)) return false;
        TFields f(o, QStringLiteral("alarms[%1]").arg(i), error);
        TServiceAlarm a;
        a.alarm = f.Text("alarm");
        a.site = f.Text("site");
        a.source = f.Text("source");
        a.device = f.Text("device", true);
        // A null parameter becomes -1, and null times become 0.
        a.parameter = static_cast<int>(f.Whole("parameter", -1));
        a.priority = f.Text("priority");
        a.state = f.Text("state");
        a.active = f.Flag("active");
        a.acknowledged = f.Flag("acknowledged");
        a.text = f.Text("text");
        a.sinceMs = f.Whole("since_ms", 0);
        a.shelvedUntilMs = f.Whole("shelved_until_ms", 0);
        a.deviceTitle = f.Text("device_title", true);
        a.parameterName = f.Text("parameter_name", true);
        a.unit = f.Text("unit", true);
        a.value = f.Text("value", true);
        a.limit = f.Text("limit", true);
        a.valueRaw = f.Number("value_raw");
        a.limitRaw = f.Number("limit_raw");
        a.raisedMs = f.Whole("raised_ms", 0);
        a.acknowledgedMs = f.Whole("acknowledged_at_ms", 0);
        a.acknowledgedBy = f.Text("acknowledged_by");
        a.comment = f.Text("comment");
        a.returnedMs = f.Whole("returned_ms", 0);
        if (!f.Ok()) return false;
        // Refused after the type checks: an id that is present but empty.
        if (a.alarm.isEmpty()) {
            error = QStringLiteral("alarms[%1] has no id").arg(i);
            return false;
        }
        read.alarms.push_back(std::move(a));
    }
    // Journal lines get no check beyond their field types; an empty journal gives an empty list.
    for (qsizetype i = 0; i < journal.size(); ++i) {
        QJsonObject o;
        if (!Item(journal, i, "journal", o, error)) return false;
        TFields f(o, QStringLiteral("journal[%1]").arg(i), error);
        TJournalLine j;
        j.id = f.Whole("id", 0);
        j.alarm = f.Text("alarm");
        j.site = f.Text("site");
        j.source = f.Text("source");
        j.priority = f.Text("priority");
        j.from = f.Text("from");
        j.to = f.Text("to");
        j.cause = f.Text("cause");
        j.value = f.Number("value");
        j.limit = f.Number("limit");
        j.user = f.Text("user");
        j.comment = f.Text("comment");
        j.text = f.Text("text");
        j.timeMs = f.Whole("time_ms", 0);
        if (!f.Ok()) return false;
        read.journal.push_back(std::move(j));
    }
    // On success the whole document is replaced, alarms and journal together.
    document = std::move(read);
    return true;
}

QString RefusalText(const QByteArray& body) {
    // Anything other than a JSON object with a string "error" gives an empty text, which callers
    // read as "no reason given".
    const QJsonDocument d = QJsonDocument::fromJson(body);
    return d.isObject() ? d.object().value(QLatin1String("error")).toString() : QString();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "SiteStatesModel.h"

#include <QDateTime>

namespace {

bool Counts(const TServiceAlarm& a) {
    // The site's own alarm only says it is out of service; a shelved or
    // out-of-service alarm is one the operators chose not to be told of.
    return a.source != QLatin1String("site") && a.state != QLatin1String("shelved") &&
           a.state != QLatin1String("out-of-service") && a.state != QLatin1String("normal");
}

} // namespace

// Checks run in a fixed order and the first match wins. Out of service outranks even an
// unacknowledged alarm, and an unacknowledged alarm outranks an operator session and lost contact.
// For example, a configured site in state "unreachable" with only acknowledged alarms comes out as
// NoContact; add one unacknowledged alarm and it becomes UnacknowledgedAlarm.
TSiteServiceState DeriveSiteState(const TServiceSite& site,
                                  const std::vector<TServiceAlarm>& alarms) {
    if (site.outOfService) return TSiteServiceState::OutOfService;
    if (!site.configured || site.state == QLatin1String("stopped"))
        return TSiteServiceState::NotSupervised;
    bool unacknowledged = false;
    bool acknowledged = false;
    for (const TServiceAlarm& a : alarms) {
        // Alarms of other sites and alarms that Counts rejects are skipped. The loop only sets
        // flags, so a single unacknowledged alarm among many acknowledged ones is enough for
        // UnacknowledgedAlarm.
        if (a.site != site.site || !Counts(a)) continue;
        (a.acknowledged ? acknowledged : unacknowledged) = true;
    }
    if (unacknowledged) return TSiteServiceState::UnacknowledgedAlarm;
    // While the line is lent the service's verdicts are old: the site is
    // neither well nor silent, someone else holds it.
    if (site.state == QLatin1String("operator-session")) return TSiteServiceState::OperatorSession;
    // A site whose worker says "watching" but whose lastContactMs is still 0 counts as having no
    // contact, as does one with no state yet.
    if (site.state == QLatin1String("unreachable") || site.state.isEmpty() ||
        site.lastContactMs <= 0)
        return TSiteServiceState::NoContact;
    return acknowledged ? TSiteServiceState::AcknowledgedAlarm : TSiteServiceState::Normal;
}

// Any moment at or before 0 reads as "never". fromMSecsSinceEpoch gives local time, so the same ms
// shows differently on desktops in different time zones.
QString ServiceTimeText(qint64 ms) {
    if (ms <= 0) return TSiteStatesModel::tr("never");
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int TSiteStatesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TSiteStatesModel::data(const QModelIndex& index, int role) const {
    const TSiteStateRow* r = RowAt(index.row());
    // A row that RowAt cannot give, or a column past LastContactColumn, yields an empty QVariant
    // for every role.
    if (!r || index.column() < 0 || index.column() >= ColumnCount) return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case SiteColumn:
            return r->key;
        case StateColumn:
            return r->text;
        case LastContactColumn:
            return ServiceTimeText(r->lastContactMs);
        }
        break;
    case Qt::DecorationRole:
        // Only the State column carries the icon and the tint; Site and Last contact stay plain.
        if (index.column() == StateColumn) return SiteStateIcon(r->state);
        break;
    case Qt::BackgroundRole:
        if (index.column() == StateColumn) {
            const QColor tint = SiteStateTint(r->state);
            // Normal and NotSupervised have no tint (an invalid QColor), so those rows keep the
            // view's own background.
            if (tint.isValid()) return tint;
        }
        break;
    case Qt::ForegroundRole:
        // Dark words on the pale tint whatever the desktop's theme.
        if (index.column() == StateColumn && SiteStateTint(r->state).isValid())
            return QColor(Qt::black);
        break;
    case Qt::ToolTipRole:
        // With an empty reason the tip is just the state's words, e.g. "Normal"; otherwise the
        // reason follows after a colon.
        return r->reason.isEmpty() ? r->text : r->text + QLatin1String(": ") + r->reason;
    case StateRole:
        // The enum's declared order gives the number: Normal 0, UnacknowledgedAlarm 1,
        // AcknowledgedAlarm 2, NoContact 3, and so on.
        return static_cast<int>(r->state);
    case LastContactRole:
        return r->lastContactMs;
    default:
        break;
    }
    return {};
}

QVariant TSiteStatesModel::headerData(int section, Qt::Orientation o, int role) const {
    // Vertical headers and non-display roles get nothing.
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case SiteColumn:
        return tr("Site");
    case StateColumn:
        return tr("State");
    case LastContactColumn:
        return tr("Last contact");
    }
    return {};
}

void TSiteStatesModel::Show(const std::vector<TServiceSite>& sites,
                            const std::vector<TServiceAlarm>& alarms) {
    // A fresh sites document means the service answered, so any earlier lost state is cleared
    // here.
    lost_ = false;
    std::vector<TSiteStateRow> rows;
    for (const TServiceSite& s : sites) {
        TSiteStateRow r;
        r.key = s.site;
        r.state = DeriveSiteState(s, alarms);
        r.text = SiteStateText(r.state);
        // An alarm outranks the lost line in the state; the words keep both.
        if (s.state == QLatin1String("unreachable") && r.state != TSiteServiceState::NoContact &&
            r.state != TSiteServiceState::OutOfService)
            r.text += tr(", no contact");
        r.reason = s.reason;
        r.lastContactMs = s.lastContactMs;
        rows.push_back(std::move(r));
    }
    Replace(std::move(rows));
}

void TSiteStatesModel::ShowServiceLost(qint64 sinceMs, const QString& why) {
    lost_ = true;
    // Starts from the rows already shown, so the list of sites and their last contact times stay
    // as last known. Only state, words and reason are overwritten; with no rows yet, nothing is
    // shown.
    std::vector<TSiteStateRow> rows = rows_;
    for (TSiteStateRow& r : rows) {
        r.state = TSiteServiceState::NoContact;
        r.text = tr("Service unreachable since %1").arg(ServiceTimeText(sinceMs));
        r.reason = why;
    }
    Replace(std::move(rows));
}

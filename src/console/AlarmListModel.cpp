// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlarmListModel.h"

#include "SiteStatesModel.h"
#include "StateIcons.h"

#include <algorithm>
#include <iterator>

namespace {

// Shelved and out-of-service alarms never count as waiting, even when unacknowledged, and rows
// that no longer stand never do either. This test drives UnacknowledgedRole, UnacknowledgedCount
// and the unacknowledged icon.
bool Unacknowledged(const TAlarmRow& r) {
    return r.standing && !r.acknowledged && r.state != QLatin1String("shelved") &&
           r.state != QLatin1String("out-of-service");
}

// State names not listed here are shown as they come; "normal" reads as Cleared.
QString StateText(const TAlarmRow& r) {
    if (r.state == QLatin1String("unacknowledged")) return TAlarmListModel::tr("Unacknowledged");
    if (r.state == QLatin1String("acknowledged")) return TAlarmListModel::tr("Acknowledged");
    if (r.state == QLatin1String("returned-unacknowledged"))
        return TAlarmListModel::tr("Returned, unacknowledged");
    if (r.state == QLatin1String("shelved"))
        return TAlarmListModel::tr("Shelved until %1").arg(ServiceTimeText(r.shelvedUntilMs));
    if (r.state == QLatin1String("out-of-service")) return TAlarmListModel::tr("Out of service");
    if (r.state == QLatin1String("normal")) return TAlarmListModel::tr("Cleared");
    return r.state;
}

// Every state not caught by the three tests, shelved and out-of-service included, gets the
// out-of-service icon.
TSiteServiceState StateIcon(const TAlarmRow& r) {
    if (Unacknowledged(r)) return TSiteServiceState::UnacknowledgedAlarm;
    if (r.state == QLatin1String("acknowledged")) return TSiteServiceState::AcknowledgedAlarm;
    if (r.state == QLatin1String("normal")) return TSiteServiceState::Normal;
    return TSiteServiceState::OutOfService;
}

// Heavier first when sorted descending.
int StateWeight(const TAlarmRow& r) {
    if (r.state == QLatin1String("unacknowledged")) return 5;
    if (r.state == QLatin1String("returned-unacknowledged")) return 4;
    if (r.state == QLatin1String("acknowledged")) return 3;
    if (r.state == QLatin1String("shelved")) return 2;
    if (r.state == QLatin1String("out-of-service")) return 1;
    return 0;
}

// Uses up to 12 significant digits in the shortest form, so 3.0 shows as "3". An absent value
// gives an empty string, which WithUnit leaves without a unit.
QString Number(const std::optional<double>& v) {
    return v ? QString::number(*v, 'g', 12) : QString();
}

QString WithUnit(const QString& value, const QString& unit) {
    return value.isEmpty() || unit.isEmpty() ? value : value + QLatin1Char(' ') + unit;
}

// Zero or a negative time means unknown and gives an empty cell rather than a date at the epoch.
QVariant Time(qint64 ms) {
    return ms > 0 ? QVariant(ServiceTimeText(ms)) : QVariant();
}

} // namespace

int TAlarmListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// A row outside the model, or a column out of range, yields an empty QVariant for every role.
QVariant TAlarmListModel::data(const QModelIndex& index, int role) const {
    const TAlarmRow* r = RowAt(index.row());
    if (!r || index.column() < 0 || index.column() >= ColumnCount) return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case StateColumn:
            return StateText(*r);
        case PriorityColumn:
            // Any priority other than "high", the empty one included, shows as Warning; SortRole
            // weighs "high" as 2 and every other priority as 1.
            return r->priority == QLatin1String("high") ? tr("High") : tr("Warning");
        case SiteColumn:
            return r->site;
        case DeviceColumn:
            return r->deviceTitle.isEmpty() ? r->device : r->deviceTitle;
        case ParameterColumn:
            if (!r->parameterName.isEmpty()) return r->parameterName;
            // Without a name, the parameter's index shows as a number, and -1 shows as an empty
            // cell.
            return r->parameter >= 0 ? QVariant(r->parameter) : QVariant();
        case ValueColumn:
            return r->value;
        case LimitColumn:
            return r->limit;
        case RaisedColumn:
            return Time(r->raisedMs);
        case AcknowledgedColumn:
            return Time(r->acknowledgedMs);
        case ReturnedColumn:
            return Time(r->returnedMs);
        case ByColumn:
            return r->acknowledgedBy;
        case CommentColumn:
            return r->comment;
        case TextColumn:
            return r->text;
        }
        break;
    case Qt::DecorationRole:
        if (column == StateColumn) return SiteStateIcon(StateIcon(*r));
        break;
    case Qt::ToolTipRole:
        if ((column == ByColumn || column == CommentColumn) && !r->comment.isEmpty())
            return r->comment;
        if (column == DeviceColumn && !r->device.isEmpty()) return r->device;
        // Every other column, and these two when they have no text of their own, falls back to the
        // state followed by the alarm text.
        return StateText(*r) + QLatin1String(": ") + r->text;
    case SortRole:
        switch (column) {
        case StateColumn:
            return StateWeight(*r);
        case PriorityColumn:
            return r->priority == QLatin1String("high") ? 2 : 1;
        case ParameterColumn:
            return r->parameter;
        case ValueColumn:
            // -1e300 puts rows without a number below every real value.
            return r->valueRaw.value_or(-1e300);
        case LimitColumn:
            return r->limitRaw.value_or(-1e300);
        case RaisedColumn:
            return r->raisedMs;
        case AcknowledgedColumn:
            return r->acknowledgedMs;
        case ReturnedColumn:
            return r->returnedMs;
        default:
            // Columns without a numeric key sort by their displayed text.
            return data(index, Qt::DisplayRole).toString();
        }
    case AlarmIdRole:
        return r->key;
    case SiteRole:
        return r->site;
    case StandingRole:
        return r->standing;
    case UnacknowledgedRole:
        return Unacknowledged(*r);
    case DeviceRole:
        return r->device;
    case ParameterRole:
        return r->parameter;
    default:
        break;
    }
    return {};
}

QVariant TAlarmListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case StateColumn:
        return tr("State");
    case PriorityColumn:
        return tr("Priority");
    case SiteColumn:
        return tr("Site");
    case DeviceColumn:
        return tr("Device");
    case ParameterColumn:
        return tr("Parameter");
    case ValueColumn:
        return tr("Value");
    case LimitColumn:
        return tr("Limit");
    case RaisedColumn:
        return tr("Raised");
    case AcknowledgedColumn:
        return tr("Acknowledged");
    case ReturnedColumn:
        return tr("Returned");
    case ByColumn:
        return tr("By");
    case CommentColumn:
        return tr("Comment");
    case TextColumn:
        return tr("Text");
    }
    return {};
}

// Folds one journal line into its alarm's facts. A condition line into unacknowledged or
// acknowledged is a raise and wipes the earlier facts; any other condition line is a return.
// Acknowledge lines set the time, user and comment. A line with any other cause only creates an
// empty entry through operator[].
void TAlarmListModel::Learn(const TJournalLine& line) {
    TFacts& f = facts_[line.alarm];
    const bool active =
        line.to == QLatin1String("unacknowledged") || line.to == QLatin1String("acknowledged");
    if (line.cause == QLatin1String("condition")) {
        if (active) {
            // A new raise starts the alarm's story again.
            f = TFacts{};
            f.raisedMs = line.timeMs;
        } else {
            f.returnedMs = line.timeMs;
        }
        if (line.value) f.value = line.value;
        if (line.limit) f.limit = line.limit;
    } else if (line.cause == QLatin1String("acknowledge")) {
        f.acknowledgedMs = line.timeMs;
        f.acknowledgedBy = line.user;
        f.comment = line.comment;
    }
}

// Rebuilds every row. Journal lines are learnt once each, in id order. Then comes one row per
// alarm the document lists as standing, then one per other alarm in the journal lines, newest
// first. Facts and last rows of alarms in neither group are dropped, and Replace hands the rows to
// the keyed model.
void TAlarmListModel::Show(const TAlarmsDocument& document) {
    std::vector<const TJournalLine*> lines;
    for (const TJournalLine& l : document.journal)
        lines.push_back(&l);
    std::sort(lines.begin(), lines.end(),
              [](const TJournalLine* a, const TJournalLine* b) { return a->id < b->id; });
    // A journal that starts again below what was read is another database:
    // nothing learnt from the old one holds.
    if (!lines.empty() && lines.back()->id < lastLine_) {
        facts_.clear();
        lastLine_ = 0;
    }
    for (const TJournalLine* l : lines)
        if (l->id > lastLine_) {
            Learn(*l);
            lastLine_ = l->id;
        }

    // What the journal lines read so far tell that is newer than what the
    // row knows.
    const auto fill = [this](TAlarmRow& r) {
        const auto f = facts_.constFind(r.key);
        if (f == facts_.cend()) return;
        // A newer raise replaces value and limit together, as plain numbers without a unit.
        // Acknowledge and return times count only when they are later than both the row's own time
        // and its raise, so those of an earlier raise are not shown against a newer one.
        if (f->raisedMs > r.raisedMs) {
            r.raisedMs = f->raisedMs;
            r.value = Number(f->value);
            r.valueRaw = f->value;
            r.limit = Number(f->limit);
            r.limitRaw = f->limit;
        }
        if (f->acknowledgedMs > std::max(r.acknowledgedMs, r.raisedMs)) {
            r.acknowledgedMs = f->acknowledgedMs;
            r.acknowledgedBy = f->acknowledgedBy;
            r.comment = f->comment;
        }
        if (f->returnedMs > std::max(r.returnedMs, r.raisedMs)) r.returnedMs = f->returnedMs;
    };
    std::vector<TAlarmRow> rows;
    QHash<QString, bool> standing;
    for (const TServiceAlarm& a : document.alarms) {
        TAlarmRow r;
        r.key = a.alarm;
        r.site = a.site;
        r.source = a.source;
        r.device = a.device;
        r.parameter = a.parameter;
        r.deviceTitle = a.deviceTitle;
        r.parameterName = a.parameterName;
        r.priority = a.priority;
        r.state = a.state;
        r.standing = true;
        r.acknowledged = a.acknowledged;
        r.text = a.text;
        r.shelvedUntilMs = a.shelvedUntilMs;
        if (a.raisedMs > 0) {
            // The service looked back on the alarm's own lines: its story
            // is whole, whatever the newest lines of all alarms hold.
            r.raisedMs = a.raisedMs;
            r.value = WithUnit(a.value.isEmpty() ? Number(a.valueRaw) : a.value, a.unit);
            r.valueRaw = a.valueRaw;
            r.limit = WithUnit(a.limit.isEmpty() ? Number(a.limitRaw) : a.limit, a.unit);
            r.limitRaw = a.limitRaw;
            r.acknowledgedMs = a.acknowledgedMs;
            r.acknowledgedBy = a.acknowledgedBy;
            r.comment = a.comment;
            r.returnedMs = a.returnedMs;
        } else {
            fill(r);
            // Raised before the journal lines this window has read.
            if (r.raisedMs == 0 && a.active) r.raisedMs = a.sinceMs;
        }
        standing.insert(r.key, true);
        // Stored on every call, so a row that stops standing can take its last names, units and
        // times from here.
        lastStanding_.insert(r.key, r);
        rows.push_back(std::move(r));
    }
    // The recent ones, newest first, as the journal's last line on each
    // tells them.
    for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
        const TJournalLine& line = **l;
        // Going from newest to oldest, the first line met for an alarm wins. Standing alarms and
        // alarms already added are skipped, so each alarm gets at most one row.
        if (standing.contains(line.alarm)) continue;
        standing.insert(line.alarm, false);
        TAlarmRow r = lastStanding_.value(line.alarm);
        r.key = line.alarm;
        r.site = line.site;
        r.source = line.source;
        r.priority = line.priority;
        r.state = line.to;
        r.standing = false;
        r.acknowledged = true;
        r.text = line.text;
        r.shelvedUntilMs = 0;
        // Its names and units are known only from when it stood.
        fill(r);
        rows.push_back(std::move(r));
    }
    // An alarm neither standing nor in the newest lines is over; a new raise
    // would start its story again anyway.
    for (auto f = facts_.begin(); f != facts_.end();)
        f = standing.contains(f.key()) ? std::next(f) : facts_.erase(f);
    // The same pruning applies to the last standing rows, using the same set of alarms shown.
    for (auto r = lastStanding_.begin(); r != lastStanding_.end();)
        r = standing.contains(r.key()) ? std::next(r) : lastStanding_.erase(r);
    Replace(std::move(rows));
}

// Counts over all rows of the model, not over a filtered view.
int TAlarmListModel::UnacknowledgedCount() const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), Unacknowledged));
}

TAlarmFilterModel::TAlarmFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(TAlarmListModel::SortRole);
    // -1 makes the text filter match any column.
    setFilterKeyColumn(-1);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Dynamic sorting and filtering keep the proxy in order when Replace changes the source rows.
    setDynamicSortFilter(true);
}

void TAlarmFilterModel::SetSite(const QString& site) {
    site_ = site;
    invalidateFilter();
}

void TAlarmFilterModel::SetStandingOnly(bool standing) {
    standingOnly_ = standing;
    invalidateFilter();
}

bool TAlarmFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex i = sourceModel()->index(sourceRow, 0, sourceParent);
    // The site and standing tests run first; the base class's text filter then applies on top of
    // them.
    if (!site_.isEmpty() && i.data(TAlarmListModel::SiteRole).toString() != site_) return false;
    if (standingOnly_ && !i.data(TAlarmListModel::StandingRole).toBool()) return false;
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

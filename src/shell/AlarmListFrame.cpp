// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlarmListFrame.h"

#include "ServiceConsole.h"
#include "StateIcons.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Picks the menu caption for a shelving time. Under an hour it counts whole minutes, so 900 gives
// "15 minutes". From an hour up it counts whole hours with a plural form, so 14400 gives four
// hours. The integer division drops any remainder, so 5400 would read as one hour.
QString ShelveText(int seconds) {
    return seconds < 3600 ? TAlarmListFrame::tr("%1 minutes").arg(seconds / 60)
                          : TAlarmListFrame::tr("%n hour(s)", nullptr, seconds / 3600);
}

// Sets the object name used to find the widget and the accessible name read to the operator, then
// returns the same widget, so creating and naming fit in one expression.
template <class W> W* Named(W* w, const char* name, const QString& spoken) {
    w->setObjectName(QLatin1String(name));
    w->setAccessibleName(spoken);
    return w;
}

} // namespace

TAlarmListFrame::TAlarmListFrame(TServiceConsole& service, QWidget* parent)
    : QWidget(parent), service_(service) {
    setObjectName(QStringLiteral("AlarmList"));
    setAccessibleName(tr("Alarms"));

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("AlarmToolBar"));
    bar->setAccessibleName(tr("Alarm actions"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    // AddAction also adds each action to the frame itself with a widget-with-children context, so
    // its shortcut works wherever focus is inside the frame, not only over the tool bar.
    acknowledge_ = AddAction("ActionAcknowledge", tr("Acknowledge"), QStringLiteral("dialog-ok"));
    acknowledge_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    acknowledgeSite_ = AddAction("ActionAcknowledgeSite", tr("Acknowledge site"),
                                 QStringLiteral("dialog-ok-apply"));
    shelve_ = AddAction("ActionShelve", tr("Shelve"), QStringLiteral("appointment-soon"));
    auto* shelveMenu = new QMenu(this);
    shelveMenu->setObjectName(QStringLiteral("ShelveMenu"));
    shelveMenu->setAccessibleName(tr("Shelve for"));
    // One menu entry per element of kShelveTimes. Each lambda keeps its own copy of the seconds,
    // so that entry shelves the selected alarms for exactly that time.
    for (int seconds : kShelveTimes) {
        QAction* a = shelveMenu->addAction(ShelveText(seconds));
        a->setObjectName(QStringLiteral("ActionShelve%1").arg(seconds));
        connect(a, &QAction::triggered, this, [this, seconds] { Shelve(seconds); });
    }
    shelve_->setMenu(shelveMenu);
    unshelve_ = AddAction("ActionUnshelve", tr("Unshelve"), QStringLiteral("edit-undo"));
    outOfService_ =
        AddAction("ActionOutOfService", tr("Out of service"), QStringLiteral("process-stop"));
    silence_ = AddAction("ActionSilence", tr("Silence"), QStringLiteral("audio-volume-muted"));
    silence_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    trend_ = AddAction("ActionTrend", tr("Trend"), QStringLiteral("office-chart-line"));
    for (QAction* a :
         {acknowledge_, acknowledgeSite_, shelve_, unshelve_, outOfService_, silence_, trend_})
        bar->addAction(a);
    // shelve_ has no triggered handler of its own. InstantPopup makes a click on its button open
    // the menu at once, and the time is chosen only from there. The lookup can return null, hence
    // the check.
    shelveButton_ = qobject_cast<QToolButton*>(bar->widgetForAction(shelve_));
    if (shelveButton_) shelveButton_->setPopupMode(QToolButton::InstantPopup);
    connect(acknowledge_, &QAction::triggered, this, &TAlarmListFrame::Acknowledge);
    connect(acknowledgeSite_, &QAction::triggered, this, &TAlarmListFrame::AcknowledgeSite);
    connect(unshelve_, &QAction::triggered, this, &TAlarmListFrame::Unshelve);
    connect(outOfService_, &QAction::triggered, this, &TAlarmListFrame::ToggleOutOfService);
    // Silence goes straight to the service's annunciator. The frame only follows its ringing
    // state, to enable the action.
    connect(silence_, &QAction::triggered, &service_.Annunciator(), &TAlarmAnnunciator::Silence);
    connect(trend_, &QAction::triggered, this, &TAlarmListFrame::OpenTrend);

    comment_ = Named(new QLineEdit(this), "AlarmComment", tr("Comment"));
    comment_->setPlaceholderText(tr("Comment (optional)"));
    comment_->setClearButtonEnabled(true);
    filter_ = Named(new QLineEdit(this), "AlarmFilter", tr("Filter"));
    filter_->setPlaceholderText(tr("Filter"));
    filter_->setClearButtonEnabled(true);
    site_ = Named(new QComboBox(this), "AlarmSite", tr("Site"));
    site_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    standingOnly_ = Named(new QCheckBox(tr("Active only"), this), "AlarmStandingOnly",
                          tr("Active alarms only"));

    // The proxy sits between the service's alarm model and the table, narrowing it by text, site
    // and active-only. Its indexes must be mapped to the source model before a source row is read.
    proxy_ = new TAlarmFilterModel(this);
    proxy_->setSourceModel(&service_.Alarms());
    table_ = Named(new QTableView(this), "AlarmTable", tr("Alarms"));
    table_->setModel(proxy_);
    table_->setSortingEnabled(true);
    // The newest raised alarms come first.
    table_->sortByColumn(TAlarmListModel::RaisedColumn, Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The table is read-only; every change goes through the actions to the service client.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // The row height follows the font plus a small margin, so a larger operator font does not clip
    // rows.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Wide enough for what the columns hold at their longest, in the
    // font the operator has.
    const QFontMetrics fm = table_->fontMetrics();
    // Gives the width of a sample string in the table's font plus padding. The padding is 16 by
    // default, and 40 for the first column.
    const auto wide = [&fm](const QString& sample, int extra = 16) {
        return fm.horizontalAdvance(sample) + extra;
    };
    // A fixed sample moment formatted the way the table shows times, so the three time columns get
    // the width of a real value.
    const QString time =
        ServiceTimeText(QDateTime(QDate(2026, 12, 28), QTime(20, 58, 58)).toMSecsSinceEpoch());
    const int widths[] = {wide(tr("Returned, unacknowledged"), 40),
                          wide(tr("Warning")),
                          wide(QStringLiteral("Mont Blanc")),
                          wide(QStringLiteral("Exciter 1 (A)")),
                          wide(QStringLiteral("Forward Power")),
                          wide(QStringLiteral("1234.5 W")),
                          wide(QStringLiteral("1234.5 W")),
                          wide(time),
                          wide(time),
                          wide(time),
                          wide(QStringLiteral("operator")),
                          wide(QStringLiteral("crew on the way"))};
    // widths[c] is read for each column before TextColumn, so the samples must stay in the model's
    // column order.
    for (int c = 0; c < TAlarmListModel::TextColumn; ++c)
        table_->setColumnWidth(c, widths[c]);
    // What the alarm says is read first, beside where it is.
    table_->setColumnWidth(TAlarmListModel::TextColumn,
                           wide(QStringLiteral("Forward Power above its warning limit")));
    // Only the visual position moves. The logical column numbers, which sorting and the role
    // lookups use, stay as the model defines them.
    table_->horizontalHeader()->moveSection(TAlarmListModel::TextColumn,
                                            TAlarmListModel::DeviceColumn);
    // The right-click menu lists the table's actions. Silence is left out because it does not act
    // on the chosen rows.
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QAction* a : {acknowledge_, acknowledgeSite_, shelve_, unshelve_, outOfService_, trend_})
        table_->addAction(a);

    status_ = Named(new QLabel(this), "AlarmServiceStatus", tr("Service state"));
    status_->setTextFormat(Qt::PlainText);
    outcome_ = Named(new QLabel(this), "AlarmOutcome", tr("Last change"));
    outcome_->setTextFormat(Qt::PlainText);

    auto* filters = new QHBoxLayout;
    filters->addWidget(comment_, 2);
    filters->addSpacing(12);
    filters->addWidget(filter_, 1);
    filters->addWidget(site_);
    filters->addWidget(standingOnly_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addWidget(bar);
    layout->addLayout(filters);
    layout->addWidget(table_, 1);
    auto* foot = new QHBoxLayout;
    foot->addWidget(status_, 1);
    foot->addWidget(outcome_);
    layout->addLayout(foot);

    // The filter text is matched as a fixed string, not as a pattern.
    connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
    // A site change narrows the proxy and also refreshes the actions, because ChosenSite falls
    // back to the combo's site when the selection spans sites.
    connect(site_, &QComboBox::currentIndexChanged, this, [this] {
        proxy_->SetSite(site_->currentData().toString());
        UpdateActions();
    });
    connect(standingOnly_, &QCheckBox::toggled, proxy_, &TAlarmFilterModel::SetStandingOnly);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TAlarmListFrame::UpdateActions);
    // The combo is rebuilt only when sites are added or removed. A change in a site's data only
    // re-evaluates the actions, since the out-of-service caption depends on it.
    connect(&service_.Sites(), &QAbstractItemModel::rowsInserted, this,
            &TAlarmListFrame::UpdateSites);
    connect(&service_.Sites(), &QAbstractItemModel::rowsRemoved, this,
            &TAlarmListFrame::UpdateSites);
    connect(&service_.Sites(), &QAbstractItemModel::dataChanged, this,
            &TAlarmListFrame::UpdateActions);
    connect(&service_, &TServiceConsole::StatusChanged, this, [this] {
        UpdateStatus();
        UpdateActions();
    });
    connect(&service_.Annunciator(), &TAlarmAnnunciator::RingingChanged, this,
            &TAlarmListFrame::UpdateActions);
    connect(&service_.Client(), &TServiceClient::OperationFinished, this,
            &TAlarmListFrame::Finished);
    // Brings the combo, the status line and the actions to the current service state before any
    // signal arrives.
    UpdateSites();
    UpdateStatus();
    UpdateActions();
}

// Qt calls this whenever something connects to one of this object's signals. Only a connection to
// TrendRequested changes what UpdateActions sees, so the trend action shows at once instead of at
// the next selection change.
void TAlarmListFrame::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&TAlarmListFrame::TrendRequested)) UpdateActions();
}

QAction* TAlarmListFrame::AddAction(const char* name, const QString& text, const QString& icon) {
    auto* a = new QAction(QIcon::fromTheme(icon), text, this);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(text);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    return a;
}

// selectedRows gives proxy indexes, and the alarm id is read through the proxy by role. The list
// follows the selection model's order.
QStringList TAlarmListFrame::SelectedAlarms() const {
    QStringList ids;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows())
        ids << i.data(TAlarmListModel::AlarmIdRole).toString();
    return ids;
}

// Example: rows of sites A and A give A. Rows of A and B give the combo's site. No selection also
// gives the combo's site, which is empty under "All sites" and leaves the site actions disabled.
QString TAlarmListFrame::ChosenSite() const {
    QString site;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows()) {
        const QString s = i.data(TAlarmListModel::SiteRole).toString();
        if (!site.isEmpty() && s != site) return site_->currentData().toString();
        site = s;
    }
    return site.isEmpty() ? site_->currentData().toString() : site;
}

// An unknown or empty site has no row, so this returns false and the toggle would take the site
// out of service.
bool TAlarmListFrame::SiteOutOfService(const QString& site) const {
    const TSiteStatesModel& sites = service_.Sites();
    const int row = sites.RowOf(site);
    return row >= 0 && sites.index(row, 0).data(TSiteStatesModel::StateRole).toInt() ==
                           static_cast<int>(TSiteServiceState::OutOfService);
}

// A comment of only whitespace counts as no comment.
QString TAlarmListFrame::Comment() const {
    return comment_->text().trimmed();
}

// Acknowledge is enabled when any selected row is unacknowledged, and Unshelve when any is
// shelved. Every service action also needs the service to be reachable; Silence depends only on
// the ringing.
void TAlarmListFrame::UpdateActions() {
    const bool up = service_.Reachable();
    bool waiting = false;
    bool shelved = false;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows()) {
        waiting = waiting || i.data(TAlarmListModel::UnacknowledgedRole).toBool();
        // The state is read from the source row, so the proxy row is mapped first. A null row
        // counts as not shelved.
        const TAlarmRow* r = service_.Alarms().RowAt(proxy_->mapToSource(i).row());
        shelved = shelved || (r && r->state == QLatin1String("shelved"));
    }
    const QStringList chosen = SelectedAlarms();
    const QString site = ChosenSite();
    acknowledge_->setEnabled(up && waiting);
    acknowledgeSite_->setEnabled(up && !site.isEmpty());
    acknowledgeSite_->setText(site.isEmpty() ? tr("Acknowledge site")
                                             : tr("Acknowledge all of %1").arg(site));
    shelve_->setEnabled(up && !chosen.isEmpty());
    unshelve_->setEnabled(up && shelved);
    // For an empty site no row is found, so the caption stays "Out of service" while the action is
    // disabled.
    const bool off = SiteOutOfService(site);
    outOfService_->setEnabled(up && !site.isEmpty());
    outOfService_->setText(off ? tr("Back in service") : tr("Out of service"));
    silence_->setEnabled(service_.Annunciator().Ringing());
    // Offered only when something answers it, and for a parameter's alarm.
    const bool trends =
        isSignalConnected(QMetaMethod::fromSignal(&TAlarmListFrame::TrendRequested));
    // Trend works on the current index, one alarm, not on the whole selection.
    const QModelIndex current = table_->selectionModel()->currentIndex();
    trend_->setVisible(trends);
    // A negative parameter marks an alarm not tied to a parameter, so it has no trend.
    trend_->setEnabled(trends && current.isValid() &&
                       current.data(TAlarmListModel::ParameterRole).toInt() >= 0);
}

void TAlarmListFrame::UpdateSites() {
    const QString chosen = site_->currentData().toString();
    // Blocks currentIndexChanged while the combo is cleared and refilled, so the proxy is not
    // switched through the intermediate entries.
    const QSignalBlocker block(site_);
    site_->clear();
    // The empty data stands for all sites, which ChosenSite treats as no site.
    site_->addItem(tr("All sites"), QString());
    const TSiteStatesModel& sites = service_.Sites();
    for (int r = 0; r < sites.rowCount(); ++r) {
        const QString name = sites.RowAt(r)->key;
        site_->addItem(name, name);
    }
    // findData returns -1 when the earlier site is gone, and std::max turns that into 0, "All
    // sites".
    site_->setCurrentIndex(std::max(0, site_->findData(chosen)));
    UpdateActions();
}

void TAlarmListFrame::UpdateStatus() {
    status_->setText(service_.StatusText());
    // A lost service is not a quiet one.
    status_->setStyleSheet(
        service_.Reachable() ? QString() : QStringLiteral("color: #b00000; font-weight: bold"));
}

// Each selected id is looked up again in the source model, and only alarms still unacknowledged
// are sent. Each gets its own request carrying the same comment.
void TAlarmListFrame::Acknowledge() {
    for (const QString& id : SelectedAlarms()) {
        const int row = service_.Alarms().RowOf(id);
        if (service_.Alarms().index(row, 0).data(TAlarmListModel::UnacknowledgedRole).toBool())
            service_.Client().Acknowledge(id, Comment());
    }
}

void TAlarmListFrame::AcknowledgeSite() {
    const QString site = ChosenSite();
    // An empty site, meaning all sites, sends nothing.
    if (!site.isEmpty()) service_.Client().AcknowledgeSite(site, Comment());
}

// Sends one request per selected alarm, all with the same time and comment.
void TAlarmListFrame::Shelve(int seconds) {
    for (const QString& id : SelectedAlarms())
        service_.Client().Shelve(id, seconds, Comment());
}

void TAlarmListFrame::Unshelve() {
    // Alarms that are not in the shelved state are skipped, as is an id the model no longer
    // resolves to a row.
    for (const QString& id : SelectedAlarms()) {
        const TAlarmRow* r = service_.Alarms().RowAt(service_.Alarms().RowOf(id));
        if (r && r->state == QLatin1String("shelved")) service_.Client().Unshelve(id);
    }
}

void TAlarmListFrame::ToggleOutOfService() {
    const QString site = ChosenSite();
    // Asks for the opposite of the site's current state, so the same action takes the site out of
    // service and brings it back.
    if (!site.isEmpty())
        service_.Client().SetOutOfService(site, !SiteOutOfService(site), Comment());
}

// Repeats the checks that enable the trend action, then emits the current alarm's site, device and
// parameter.
void TAlarmListFrame::OpenTrend() {
    const QModelIndex i = table_->selectionModel()->currentIndex();
    if (!i.isValid()) return;
    const int parameter = i.data(TAlarmListModel::ParameterRole).toInt();
    if (parameter < 0) return;
    emit TrendRequested(i.data(TAlarmListModel::SiteRole).toString(),
                        i.data(TAlarmListModel::DeviceRole).toString(), parameter);
}

// On success the comment is cleared so it is not attached to the next operation. A refusal keeps
// the comment for a retry and shows the service's reason in red.
void TAlarmListFrame::Finished(const QString& operation, bool ok, const QString& message) {
    if (ok) {
        outcome_->setText(tr("%1: done").arg(operation));
        outcome_->setStyleSheet(QString());
        comment_->clear();
    } else {
        outcome_->setText(tr("%1 refused: %2").arg(operation, message));
        outcome_->setStyleSheet(QStringLiteral("color: #b00000"));
    }
}

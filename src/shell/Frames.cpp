// SPDX-License-Identifier: GPL-3.0-or-later
#include "Frames.h"

#include "AnsiText.h"
#include "DataModule.h"
#include "Dialogs.h"
#include "LANSession.h"
#include "ServiceConsole.h"
#include "Sites.h"
#include "SitesModels.h"
#include "ValueLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The sites tree's starting width, and the least width FitTreePane may give it.
constexpr int kTreeWidth = 161;
// A frame's action: its image, its tool tip, and a shortcut that works only
// while the frame has the focus, so the two frames' keys never collide.
template <class TFrame>
QAction* AddFrameAction(TFrame* frame, const TImageList& images, const char* name,
                        const QString& caption, int image, const QKeySequence& key,
                        void (TFrame::*run)()) {
    // The frame is the action's parent and owns it.
    auto* action = new QAction(images.Icon(image), caption, frame);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(caption);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // The key fires only while the focus is in the frame or one of its children.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    // `run` can be a signal as well as a slot: the sites frame passes its signals, so triggering
    // the action emits them directly.
    QObject::connect(action, &QAction::triggered, frame, run);
    // A shortcut works only for an action added to a widget; the frame adds it even when it is on
    // no tool bar.
    frame->addAction(action);
    return action;
}
} // namespace

// ---- Sites frame -----------------------------------------------------------

TFrame1Orv2Main::TFrame1Orv2Main(const TFrameContext& context, QMenu* connectMenu, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("Frame1Orv2Main"));
    setAccessibleName(QStringLiteral("Objects List"));
    const TImageList& images = context_.images->ImageList1;

    // The numbers are indexes into ImageList1.
    viewSessions_ =
        AddAction("Action1ViewSessions", QStringLiteral("Sessions"), 71,
                  QKeySequence(Qt::CTRL | Qt::Key_H), &TFrame1Orv2Main::SessionsRequested);
    objectList_ =
        AddAction("Action1ObjectList", QStringLiteral("Objects List"), 4,
                  QKeySequence(Qt::CTRL | Qt::Key_E), &TFrame1Orv2Main::EditSitesRequested);
    changePassword_ = AddAction("Action1ChangePassword", QStringLiteral("Change Password"), 70,
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
                                &TFrame1Orv2Main::ChangePasswordRequested);
    setEnPorts_ = AddAction("Action1SetEnPorts", QStringLiteral("Set Enabled Ports"), 63,
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                            &TFrame1Orv2Main::EnabledPortsRequested);
    checkConnecting_ =
        AddAction("Action1CheckConnectiing", QStringLiteral("Check Connectiing"), 63,
                  QKeySequence(Qt::Key_F5), &TFrame1Orv2Main::CheckConnectingRequested);
    // Replaces the tool tip AddFrameAction set from the caption.
    checkConnecting_->setToolTip(QStringLiteral("CheckConnecting"));
    // An empty key sequence leaves the action without a shortcut.
    serviceSettings_ = AddAction("Action1ServiceSettings", QStringLiteral("Supervision Service"),
                                 63, QKeySequence(), &TFrame1Orv2Main::ServiceSettingsRequested);

    QToolBar* bar = MakeFrameToolBar(context_, this);
    bar->addAction(viewSessions_);
    NameToolButton(bar, viewSessions_, "ToolButtonSessions", QStringLiteral("Session history"));

    // The popup shares the frame's actions, so SetState disabling an action also disables its menu
    // entry.
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu1"));
    popup->setAccessibleName(QStringLiteral("Settings menu"));
    popup->addAction(objectList_);
    popup->addSeparator();
    popup->addAction(changePassword_);
    popup->addSeparator();
    popup->addAction(setEnPorts_);
    popup->addSeparator();
    popup->addAction(serviceSettings_);
    settings_ = new QToolButton(bar);
    settings_->setObjectName(QStringLiteral("ToolButton13"));
    settings_->setAccessibleName(QStringLiteral("Settings"));
    settings_->setToolTip(QStringLiteral("Settings"));
    settings_->setText(QStringLiteral("Settings"));
    settings_->setIcon(images.Icon(15));
    settings_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    settings_->setMenu(popup);
    settings_->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(settings_);

    bar->addAction(checkConnecting_);
    NameToolButton(bar, checkConnecting_, "ToolButtonCheckConnecting",
                   QStringLiteral("Check connections"));
    // The button exists only once the action is on the bar.
    if (QWidget* check = bar->widgetForAction(checkConnecting_))
        check->setAccessibleDescription(
            QStringLiteral("Probes the enabled ports again and lists them under Connect"));

    connect_ = new QToolButton(bar);
    connect_->setObjectName(QStringLiteral("ToolButtonConnect"));
    connect_->setAccessibleName(QStringLiteral("Connect"));
    connect_->setToolTip(QStringLiteral("Connect"));
    connect_->setText(QStringLiteral("Connect"));
    connect_->setIcon(images.Icon(29));
    connect_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The connection menu belongs to the main window; the destructor takes it off the button
    // again.
    connect_->setMenu(connectMenu);
    connect_->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(connect_);
    // The port arrives with the chosen menu action; ConnectItemChosen reads it from the action's
    // data.
    connect(connectMenu, &QMenu::triggered, this, &TFrame1Orv2Main::ConnectItemChosen);
    // The drop-down from the keyboard.
    openConnect_ = new QAction(this);
    openConnect_->setObjectName(QStringLiteral("Action1OpenConnect"));
    openConnect_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    openConnect_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(openConnect_, &QAction::triggered, connect_, &QToolButton::showMenu);
    addAction(openConnect_);

    // The sites model lists the context's sites, each with the site image.
    sitesModel_ =
        new TSitesModel(*context_.sites, context_.images->ImageListDev.Icon(kImageSite), this);
    fieldsModel_ = new TSiteFieldsModel(this);

    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("TreeView1"));
    tree_->setAccessibleName(QStringLiteral("Sites"));
    tree_->setModel(sitesModel_);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A click and the arrow keys both choose the site.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { TreeView1Click(); });
    // FocusMainView then puts the keyboard on the tree.
    setFocusProxy(tree_);

    values_ = new QTableView(this);
    values_->setObjectName(QStringLiteral("ValueListEditor1"));
    values_->setAccessibleName(QStringLiteral("Fields of the chosen site"));
    values_->setModel(fieldsModel_);
    values_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    values_->setSelectionBehavior(QAbstractItemView::SelectRows);
    values_->verticalHeader()->hide();
    // Rows are the font's height plus 6 pixels.
    values_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    values_->setColumnWidth(0, 94);
    values_->horizontalHeader()->setStretchLastSection(true);

    // The splitter is kept so FillTree can refit the tree pane after each reload.
    auto* splitter = splitter_ = new QSplitter(this);
    splitter->addWidget(tree_);
    splitter->addWidget(values_);
    splitter->setStretchFactor(1, 1);
    // Starting sizes only; FillTree resizes the tree to its longest name.
    splitter->setSizes({kTreeWidth, 400});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    // The service pane is built only when the context has a service console; whether it shows
    // follows the console's Configured state.
    if (context_.service) {
        auto* sides = new QSplitter(Qt::Vertical, this);
        sides->setObjectName(QStringLiteral("SitesAndService"));
        sides->setAccessibleName(QStringLiteral("Sites and their supervision"));
        sides->addWidget(splitter);
        BuildServicePane();
        sides->addWidget(servicePane_);
        sides->setStretchFactor(0, 1);
        // Equal stretch: the sites and the service pane share extra height evenly.
        sides->setStretchFactor(1, 1);
        layout->addWidget(sides, 1);
        // Sets the pane's first visibility and status text before any signal arrives.
        UpdateServicePane();
    } else {
        layout->addWidget(splitter, 1);
    }
}

void TFrame1Orv2Main::BuildServicePane() {
    TServiceConsole& service = *context_.service;
    servicePane_ = new QWidget(this);
    servicePane_->setObjectName(QStringLiteral("ServicePane"));
    servicePane_->setAccessibleName(QStringLiteral("Supervision service"));
    serviceStatus_ = new QLabel(servicePane_);
    serviceStatus_->setObjectName(QStringLiteral("SiteServiceStatus"));
    serviceStatus_->setAccessibleName(QStringLiteral("Service state"));
    serviceStatus_->setTextFormat(Qt::PlainText);
    serviceStatus_->setWordWrap(true);
    siteStates_ = new QTableView(servicePane_);
    siteStates_->setObjectName(QStringLiteral("SiteStates"));
    siteStates_->setAccessibleName(QStringLiteral("Supervised sites"));
    // The table shows the console's own model of supervised sites.
    siteStates_->setModel(&service.Sites());
    siteStates_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    siteStates_->setSelectionBehavior(QAbstractItemView::SelectRows);
    siteStates_->setWordWrap(false);
    siteStates_->verticalHeader()->hide();
    siteStates_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    siteStates_->setIconSize(QSize(16, 16));
    // The width of one M, so the site column is about twelve letters wide.
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    siteStates_->setColumnWidth(TSiteStatesModel::SiteColumn, 12 * em);
    // The longest state, with its icon.
    siteStates_->setColumnWidth(
        TSiteStatesModel::StateColumn,
        fontMetrics().horizontalAdvance(SiteStateText(TSiteServiceState::UnacknowledgedAlarm) +
                                        TSiteStatesModel::tr(", no contact")) +
            48);
    siteStates_->horizontalHeader()->setStretchLastSection(true);
    siteTrend_ = new QToolButton(servicePane_);
    siteTrend_->setObjectName(QStringLiteral("SiteTrend"));
    siteTrend_->setText(tr("Trend"));
    siteTrend_->setToolTip(tr("The trend of the chosen site's parameters in the alarm list"));
    siteTrend_->setAccessibleName(tr("Trend of the chosen site"));
    // The parameters are gathered again at the click, so the request reflects the alarm list as it
    // is then.
    connect(siteTrend_, &QToolButton::clicked, this, [this] {
        QString site;
        const auto parameters = SiteTrendParameters(site);
        if (!parameters.empty()) emit TrendRequested(site, parameters);
    });
    // The Trend button's enabled state follows both the chosen row and each change to the alarm
    // list: reset, inserted or removed rows.
    connect(siteStates_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFrame1Orv2Main::UpdateSiteTrend);
    connect(&service.Alarms(), &QAbstractItemModel::modelReset, this,
            &TFrame1Orv2Main::UpdateSiteTrend);
    connect(&service.Alarms(), &QAbstractItemModel::rowsInserted, this,
            &TFrame1Orv2Main::UpdateSiteTrend);
    connect(&service.Alarms(), &QAbstractItemModel::rowsRemoved, this,
            &TFrame1Orv2Main::UpdateSiteTrend);
    auto* top = new QHBoxLayout;
    top->addWidget(serviceStatus_, 1);
    top->addWidget(siteTrend_, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(servicePane_);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(siteStates_, 1);
    // Sets the button's first state.
    UpdateSiteTrend();
    connect(&service, &TServiceConsole::StatusChanged, this, &TFrame1Orv2Main::UpdateServicePane);
    connect(&service, &TServiceConsole::ConfiguredChanged, this,
            &TFrame1Orv2Main::UpdateServicePane);
}

// Reads the site's name from the current row's site column, then scans every alarm row. It skips
// rows with a negative parameter or another site's name, and keeps each (device, parameter) pair
// once, in the order first met. For example, for site A the alarms (A, d1, 3), (A, d1, 3), (B, d1,
// 3) and (A, d2, -1) give just {(d1, 3)}.
std::vector<std::pair<QString, int>> TFrame1Orv2Main::SiteTrendParameters(QString& site) const {
    std::vector<std::pair<QString, int>> parameters;
    const QModelIndex current = siteStates_->selectionModel()->currentIndex();
    // No chosen row: empty, and `site` is left untouched.
    if (!current.isValid()) return parameters;
    // `site` is set whenever a row is chosen, even when no parameter is found for it.
    site = current.siblingAtColumn(TSiteStatesModel::SiteColumn).data().toString();
    const QAbstractItemModel& alarms = context_.service->Alarms();
    for (int row = 0; row < alarms.rowCount(); ++row) {
        const QModelIndex i = alarms.index(row, 0);
        const int parameter = i.data(TAlarmListModel::ParameterRole).toInt();
        if (parameter < 0 || i.data(TAlarmListModel::SiteRole).toString() != site) continue;
        const std::pair<QString, int> p{i.data(TAlarmListModel::DeviceRole).toString(), parameter};
        if (std::find(parameters.begin(), parameters.end(), p) == parameters.end())
            parameters.push_back(p);
    }
    return parameters;
}

// Only the emptiness matters here; the site name is discarded.
void TFrame1Orv2Main::UpdateSiteTrend() {
    QString site;
    siteTrend_->setEnabled(!SiteTrendParameters(site).empty());
}

void TFrame1Orv2Main::UpdateServicePane() {
    const TServiceConsole& service = *context_.service;
    // The whole pane is hidden while no service is configured.
    servicePane_->setVisible(service.Configured());
    serviceStatus_->setText(service.StatusText());
    // Red bold text while the service cannot be reached; an empty style sheet restores the default
    // look.
    serviceStatus_->setStyleSheet(
        service.Reachable() ? QString() : QStringLiteral("color: #b00000; font-weight: bold"));
}

TFrame1Orv2Main::~TFrame1Orv2Main() {
    // The connection menu belongs to the main window and outlives the frame.
    connect_->setMenu(nullptr);
}

QAction* TFrame1Orv2Main::AddAction(const char* name, const QString& caption, int image,
                                    const QKeySequence& key, void (TFrame1Orv2Main::*signal)()) {
    return AddFrameAction(this, context_.images->ImageList1, name, caption, image, key, signal);
}

// Disabling an action also disables its shortcut and menu entry. The two menu buttons are widgets
// and are disabled separately. ConnectItemChosen checks state_ again, since the connection menu
// belongs to the window.
void TFrame1Orv2Main::SetState(TFrameState state) {
    state_ = state;
    const bool ready = state == TFrameState::Ready;
    for (QAction* a : {openConnect_, checkConnecting_, objectList_, changePassword_, viewSessions_,
                       setEnPorts_, serviceSettings_})
        a->setEnabled(ready);
    connect_->setEnabled(ready);
    settings_->setEnabled(ready);
}

// Reload, refit the tree to the new names, then choose the first site.
void TFrame1Orv2Main::FillTree() {
    sitesModel_->Reload();
    FitTreePane(*splitter_, *tree_, kTreeWidth);
    SelectSite(0);
}

// Makes `index` the list's current site, then selects the tree row holding that same site pointer.
// The fields show the site when the tree has a current row, and are emptied otherwise.
void TFrame1Orv2Main::SelectSite(int index) {
    TLANObjectsList& sites = *context_.sites;
    sites.SetItemIndex(index);
    selectedSite_ = sites.CurrentSite();
    for (int row = 0; row < sitesModel_->rowCount(); ++row) {
        // A null current site matches no row.
        if (sitesModel_->Site(row) != selectedSite_ || !selectedSite_) continue;
        tree_->setCurrentIndex(sitesModel_->index(row));
        break;
    }
    if (tree_->currentIndex().isValid())
        ViewObjectData();
    else
        fieldsModel_->Show(nullptr);
}

// The site of the tree's current row, or null when there is none.
TLANDObject* TFrame1Orv2Main::GetSelectedObject() const {
    const QModelIndex current = tree_->currentIndex();
    return current.isValid() ? sitesModel_->Site(current.row()) : nullptr;
}

void TFrame1Orv2Main::TreeView1Click() {
    selectedSite_ = GetSelectedObject();
    ViewObjectData();
}

void TFrame1Orv2Main::ViewObjectData() {
    // Nothing to show without a current row or with an empty sites list; the previous fields stay.
    if (!tree_->currentIndex().isValid() || context_.sites->Count() == 0) return;
    fieldsModel_->Show(selectedSite_);
}

// The port travels as a void pointer in the menu action's data. The request goes out only when the
// frame is Ready, a site is chosen, and the item carries a port.
void TFrame1Orv2Main::ConnectItemChosen(QAction* item) {
    TLANDObject* site = GetSelectedObject();
    auto* port = static_cast<TCommPort*>(item->data().value<void*>());
    if (state_ != TFrameState::Ready || !site || !port) return;
    emit ConnectRequested(site, port);
}

// ---- Sessions browser ------------------------------------------------------

TFrame1Sessions::TFrame1Sessions(const TFrameContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("Frame1Sessions"));
    setAccessibleName(QStringLiteral("Sessions"));

    // Bak is the BackRequested signal itself, on Alt+Left.
    bak_ = AddAction("Action1Bak", QStringLiteral("Bak"), 0, QKeySequence(Qt::ALT | Qt::Key_Left),
                     &TFrame1Sessions::BackRequested);
    delete_ = AddAction("Action1Delete", QStringLiteral("Delete"), 53,
                        QKeySequence(Qt::CTRL | Qt::Key_D), &TFrame1Sessions::Action1DeleteExecute);
    clear_ = AddAction("Action1Clear", QStringLiteral("Clear"), 10,
                       QKeySequence(Qt::CTRL | Qt::Key_L), &TFrame1Sessions::Action1ClearExecute);
    view_ = AddAction("Action1View", QStringLiteral("View"), 40, QKeySequence(),
                      &TFrame1Sessions::Action1ViewExecute);

    QToolBar* bar = MakeFrameToolBar(context_, this);
    // The name for tests and the spoken name of each button, in tool bar order.
    const struct {
        QAction* action;
        const char* name;
        const char* spoken;
    } buttons[] = {{bak_, "ToolButtonBak", "Back to the sites"},
                   {delete_, "ToolButtonDelete", "Delete the chosen session"},
                   {clear_, "ToolButtonClear", "Delete all sessions"},
                   {view_, "ToolButtonView", "View the chosen session"}};
    for (const auto& b : buttons) {
        bar->addAction(b.action);
        NameToolButton(bar, b.action, b.name, QLatin1String(b.spoken));
    }

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAccessibleName(QStringLiteral("Chosen session"));
    // The panel keeps a fixed height of 33 pixels whatever its labels hold.
    panel->setFixedHeight(33);
    QFont bold = font();
    bold.setBold(true);
    label1_ = NameValueLabel(new QLabel(panel), QStringLiteral("Site of the session"));
    label1_->setObjectName(QStringLiteral("Label1"));
    label2_ = NameValueLabel(new QLabel(panel), QStringLiteral("Start of the session"));
    label2_->setObjectName(QStringLiteral("Label2"));
    for (QLabel* l : {label1_, label2_})
        l->setFont(bold);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 0, 8, 0);
    panelLayout->addWidget(label1_);
    panelLayout->addSpacing(24);
    panelLayout->addWidget(label2_);
    panelLayout->addStretch();

    // The history is borrowed from the window through the context, not owned.
    sessions_ = context_.history;
    model_ = new TSessionsModel(*sessions_, this);
    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("ListView1"));
    list_->setAccessibleName(QStringLiteral("Session history"));
    list_->setModel(model_);
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    list_->horizontalHeader()->setStretchLastSection(true);
    // Starting widths of the five columns; FillSessions resizes them to their contents.
    const int widths[] = {40, 120, 160, 120, 120};
    for (int c = 0; c < 5; ++c)
        list_->setColumnWidth(c, widths[c]);
    // Each selection change refreshes the panel's labels and the actions' enabled states.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ListView1Click(); });
    // A session opens on a double click or Enter, never on the single click
    // that desktops set to open on one click turn into an activation.
    connect(list_, &QAbstractItemView::doubleClicked, this, [this] { Action1ViewExecute(); });
    // The filter turns Enter on the list into View.
    list_->installEventFilter(this);
    setFocusProxy(list_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(panel);
    layout->addWidget(list_, 1);
    UpdateActions();
}

QAction* TFrame1Sessions::AddAction(const char* name, const QString& caption, int image,
                                    const QKeySequence& key, void (TFrame1Sessions::*run)()) {
    return AddFrameAction(this, context_.images->ImageList1, name, caption, image, key, run);
}

// Return and Enter on the list trigger View only while it is enabled. They are consumed either
// way, so the table's own handling of these keys never runs. Other events pass through.
bool TFrame1Sessions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (view_->isEnabled()) view_->trigger();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrame1Sessions::SetState(TFrameState state) {
    state_ = state;
    UpdateActions();
}

// Clear needs at least one session; Delete and View need a selected row; none works while Busy.
void TFrame1Sessions::UpdateActions() {
    const bool ready = state_ == TFrameState::Ready;
    const bool chosen = ready && SelectedRow() >= 0;
    bak_->setEnabled(ready);
    clear_->setEnabled(ready && sessions_->Count() > 0);
    delete_->setEnabled(chosen);
    view_->setEnabled(chosen);
}

// With single selection there is at most one selected row; -1 when none is.
int TFrame1Sessions::SelectedRow() const {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Reloads and selects the last row of the history, with the current index there too, so the arrow
// keys start from it.
void TFrame1Sessions::FillSessions() {
    model_->Reload();
    list_->resizeColumnsToContents();
    list_->horizontalHeader()->setStretchLastSection(true);
    if (sessions_->Count() > 0) {
        const int last = sessions_->Count() - 1;
        list_->selectRow(last);
        list_->setCurrentIndex(model_->index(last, 0));
    }
    // Called directly because an empty history changes no selection, yet the labels and actions
    // must still be refreshed.
    ListView1Click();
}

// Clears the labels first, so they stay empty without a selection. The chosen row is selected in
// the history before its site and start are read.
void TFrame1Sessions::ListView1Click() {
    label1_->clear();
    label2_->clear();
    const int row = SelectedRow();
    if (row >= 0) {
        sessions_->Select(row);
        label1_->setText(FromAnsi(sessions_->GetSiteName()));
        label2_->setText(FromAnsi(sessions_->GetDateBegin()));
    }
    UpdateActions();
}

// The row is selected in the history again before ViewRequested, so the session the device list
// loads is the row shown here.
void TFrame1Sessions::Action1ViewExecute() {
    const int row = SelectedRow();
    if (state_ != TFrameState::Ready || row < 0) return;
    sessions_->Select(row);
    emit ViewRequested();
}

// Only a std::exception is caught and reported; the list is reloaded either way, so it always
// shows what the history holds.
void TFrame1Sessions::ChangeHistory(const std::function<void()>& change) {
    // The history saves each change at once, under its lock; a change that
    // could not be saved did not happen, and the list shows the file as it is.
    try {
        change();
    } catch (const std::exception& e) {
        context_.dialogs->ShowMessage("The session history could not be saved (" +
                                      std::string(e.what()) + ").");
    }
    FillSessions();
}

void TFrame1Sessions::Action1DeleteExecute() {
    const int row = SelectedRow();
    if (row < 0) return;
    // The row is captured by reference, which holds because ChangeHistory runs the change before
    // returning.
    ChangeHistory([&] { sessions_->DeleteSession(row); });
}

void TFrame1Sessions::Action1ClearExecute() {
    const int count = sessions_->Count();
    if (count == 0) return;
    // One keystroke away, and nothing brings the history back.
    const QString question =
        count == 1
            ? QStringLiteral("Delete the one recorded session? This cannot be undone.")
            : QStringLiteral("Delete all %1 recorded sessions? This cannot be undone.").arg(count);
    // A refusal leaves the history untouched.
    if (!context_.dialogs->Confirm(question)) return;
    ChangeHistory([&] { sessions_->ClearSessions(); });
}

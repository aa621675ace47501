#include "Frames.h"

#include "AnsiText.h"
#include "Dialogs.h"
#include "FormObjectsListEd.h"
#include "LANSession.h"
#include "MainWindow.h"
#include "PortsList.h"
#include "Sites.h"
#include "SitesModels.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {
constexpr int kToolBarHeight = 25;
constexpr int kTreeWidth = 161;

void NameToolButton(QToolBar* bar, QAction* action, const char* name) {
    if (QWidget* w = bar->widgetForAction(action)) {
        w->setObjectName(QLatin1String(name));
        w->setAccessibleName(action->text());
    }
}
// A frame's action: its image, its tool tip, and a shortcut that works only
// while the frame has the focus, so the two frames' keys never collide.
template <class TFrame>
QAction* AddFrameAction(TFrame* frame, const TImageList& images, const char* name,
                        const QString& caption, int image, const QKeySequence& key,
                        void (TFrame::*run)()) {
    auto* action = new QAction(images.Icon(image), caption, frame);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(caption);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    QObject::connect(action, &QAction::triggered, frame, run);
    frame->addAction(action);
    return action;
}
} // namespace

QToolBar* MakeFrameToolBar(TForm1Orv2Main& main, QWidget* frame) {
    auto* bar = new QToolBar(frame);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setAccessibleName(QStringLiteral("Tool bar"));
    bar->setIconSize(QSize(16, 16));
    bar->setMinimumHeight(kToolBarHeight);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* logo = new QLabel(bar);
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setAccessibleName(QStringLiteral("TV Supervisor"));
    logo->setPixmap(TDataModule1::Logo().pixmap(QSize(22, 22)));
    logo->setContentsMargins(4, 0, 6, 0);
    bar->addWidget(logo);
    bar->addAction(main.Action1About());
    NameToolButton(bar, main.Action1About(), "ToolButtonAbout");
    return bar;
}

void FitTreePane(QSplitter& splitter, const QTreeView& tree, int least) {
    constexpr int kMostTreeWidth = 320;
    constexpr int kLeastBeside = 400;
    const QAbstractItemModel& model = *tree.model();
    const QFontMetrics metrics(tree.font());
    const int icon = tree.style()->pixelMetric(QStyle::PM_SmallIconSize);
    const int indent = tree.rootIsDecorated() ? tree.indentation() : 0;
    int widest = 0;
    std::function<void(const QModelIndex&, int)> measure = [&](const QModelIndex& parent,
                                                               int depth) {
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex node = model.index(r, 0, parent);
            widest = std::max(widest, depth * tree.indentation() + indent + icon +
                                          metrics.horizontalAdvance(node.data().toString()));
            measure(node, depth + 1);
        }
    };
    measure({}, 0);
    const int width = std::clamp(widest + 2 * tree.frameWidth() + 16, least, kMostTreeWidth);
    splitter.setSizes({width, std::max(splitter.width(), least + kLeastBeside) - width});
}

// ---- Sites frame -----------------------------------------------------------

TFrame1Orv2Main::TFrame1Orv2Main(TForm1Orv2Main& main, QWidget* parent)
    : QWidget(parent), main_(main) {
    setObjectName(QStringLiteral("Frame1Orv2Main"));
    setAccessibleName(QStringLiteral("Objects List"));
    const TImageList& images = main_.DataModule().ImageList1;

    openSession_ = new QAction(images.Icon(36), QStringLiteral("Connect"), this);
    openSession_->setObjectName(QStringLiteral("Action1OpenSession"));
    openSession_->setToolTip(QStringLiteral("Connect"));
    viewSessions_ =
        AddAction("Action1ViewSessions", QStringLiteral("Sessions"), 71,
                  QKeySequence(Qt::CTRL | Qt::Key_H), &TFrame1Orv2Main::Action1ViewSessionsExecute);
    objectList_ =
        AddAction("Action1ObjectList", QStringLiteral("Objects List"), 4,
                  QKeySequence(Qt::CTRL | Qt::Key_E), &TFrame1Orv2Main::Action1ObjectListExecute);
    changePassword_ = AddAction("Action1ChangePassword", QStringLiteral("Change Password"), 70,
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
                                &TFrame1Orv2Main::Action1ChangePasswordExecute);
    setEnPorts_ = AddAction("Action1SetEnPorts", QStringLiteral("Set Enabled Ports"), 63,
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                            &TFrame1Orv2Main::Action1SetEnPortsExecute);
    checkConnecting_ =
        AddAction("Action1CheckConnectiing", QStringLiteral("Check Connectiing"), 63,
                  QKeySequence(Qt::Key_F5), &TFrame1Orv2Main::Action1CheckConnectiingExecute);
    checkConnecting_->setToolTip(QStringLiteral("CheckConnecting"));

    QToolBar* bar = MakeFrameToolBar(main_, this);
    bar->addAction(viewSessions_);
    NameToolButton(bar, viewSessions_, "ToolButtonSessions");

    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu1"));
    popup->setAccessibleName(QStringLiteral("Settings"));
    popup->addAction(objectList_);
    popup->addSeparator();
    popup->addAction(changePassword_);
    popup->addSeparator();
    popup->addAction(setEnPorts_);
    auto* settings = new QToolButton(bar);
    settings->setObjectName(QStringLiteral("ToolButton13"));
    settings->setAccessibleName(QStringLiteral("Settings"));
    settings->setToolTip(QStringLiteral("Settings"));
    settings->setText(QStringLiteral("Settings"));
    settings->setIcon(images.Icon(15));
    settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    settings->setMenu(popup);
    settings->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(settings);

    bar->addAction(checkConnecting_);
    NameToolButton(bar, checkConnecting_, "ToolButtonCheckConnecting");

    connect_ = new QToolButton(bar);
    connect_->setObjectName(QStringLiteral("ToolButtonConnect"));
    connect_->setAccessibleName(QStringLiteral("Connect"));
    connect_->setToolTip(QStringLiteral("Connect"));
    connect_->setText(QStringLiteral("Connect"));
    connect_->setIcon(images.Icon(29));
    connect_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect_->setMenu(main_.PopupMenuConnection());
    connect_->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(connect_);
    // The drop-down from the keyboard.
    auto* openConnect = new QAction(this);
    openConnect->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    openConnect->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(openConnect, &QAction::triggered, connect_, [this] {
        if (connect_->isEnabled()) connect_->showMenu();
    });
    addAction(openConnect);

    sitesModel_ =
        new TSitesModel(*main_.SitesList(), main_.DataModule().ImageListDev.Icon(kImageSite), this);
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

    values_ = new QTableView(this);
    values_->setObjectName(QStringLiteral("ValueListEditor1"));
    values_->setAccessibleName(QStringLiteral("Site fields"));
    values_->setModel(fieldsModel_);
    values_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    values_->setSelectionBehavior(QAbstractItemView::SelectRows);
    values_->verticalHeader()->hide();
    values_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    values_->setColumnWidth(0, 94);
    values_->horizontalHeader()->setStretchLastSection(true);

    auto* splitter = splitter_ = new QSplitter(this);
    splitter->addWidget(tree_);
    splitter->addWidget(values_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kTreeWidth, 400});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(splitter, 1);
}

TFrame1Orv2Main::~TFrame1Orv2Main() {
    // The connection menu belongs to the main window and outlives the frame.
    connect_->setMenu(nullptr);
}

QAction* TFrame1Orv2Main::AddAction(const char* name, const QString& caption, int image,
                                    const QKeySequence& key, void (TFrame1Orv2Main::*run)()) {
    return AddFrameAction(this, main_.DataModule().ImageList1, name, caption, image, key, run);
}

void TFrame1Orv2Main::DisableActions() {
    connect_->setEnabled(false);
    for (QAction* a : {openSession_, checkConnecting_, objectList_, changePassword_, viewSessions_})
        a->setEnabled(false);
}

void TFrame1Orv2Main::EnableActions() {
    connect_->setEnabled(true);
    for (QAction* a : {openSession_, checkConnecting_, objectList_, changePassword_, viewSessions_})
        a->setEnabled(true);
}

void TFrame1Orv2Main::FillTree() {
    sitesModel_->Reload();
    FitTreePane(*splitter_, *tree_, kTreeWidth);
    SelectSite(0);
}

void TFrame1Orv2Main::SelectSite(int index) {
    TLANObjectsList& sites = *main_.SitesList();
    sites.SetItemIndex(index);
    selectedSite_ = sites.CurrentSite();
    for (int row = 0; row < sitesModel_->rowCount(); ++row) {
        if (sitesModel_->Site(row) != selectedSite_ || !selectedSite_) continue;
        tree_->setCurrentIndex(sitesModel_->index(row));
        break;
    }
    if (tree_->currentIndex().isValid())
        ViewObjectData();
    else
        fieldsModel_->Show(nullptr);
}

TLANDObject* TFrame1Orv2Main::GetSelectedObject() const {
    const QModelIndex current = tree_->currentIndex();
    return current.isValid() ? sitesModel_->Site(current.row()) : nullptr;
}

void TFrame1Orv2Main::TreeView1Click() {
    selectedSite_ = GetSelectedObject();
    ViewObjectData();
}

void TFrame1Orv2Main::ViewObjectData() {
    if (!tree_->currentIndex().isValid() || main_.SitesList()->Count() == 0) return;
    fieldsModel_->Show(selectedSite_);
}

void TFrame1Orv2Main::Action1CheckConnectiingExecute() {
    DisableActions();
    main_.CheckConnecting();
    EnableActions();
}

void TFrame1Orv2Main::Action1OpenSessionExecute(QAction* item) {
    if (!GetSelectedObject() || !main_.PortsList() || main_.PortsList()->Count() == 0) return;
    chosenPort_ = item ? static_cast<TCommPort*>(item->data().value<void*>()) : nullptr;
    if (!chosenPort_) return;
    DisableActions();
    main_.ChangeMode(TForm1Orv2Main::ToConnection);
}

void TFrame1Orv2Main::Action1ObjectListExecute() {
    if (!main_.CheckPassword(main_.AccessPassword())) return;
    TFormObjectsListEd editor(*main_.SitesList(), main_.Dialogs(), this);
    main_.Dialogs().Exec(editor);
    FillTree();
}

void TFrame1Orv2Main::Action1ChangePasswordExecute() {
    main_.ChangePassword();
}

void TFrame1Orv2Main::Action1ViewSessionsExecute() {
    DisableActions();
    main_.ChangeMode(TForm1Orv2Main::ToSessions);
}

void TFrame1Orv2Main::Action1SetEnPortsExecute() {
    main_.ShowEnabledPorts();
}

// ---- Sessions browser ------------------------------------------------------

TFrame1Sessions::TFrame1Sessions(TForm1Orv2Main& main, QWidget* parent)
    : QWidget(parent), main_(main) {
    setObjectName(QStringLiteral("Frame1Sessions"));
    setAccessibleName(QStringLiteral("Sessions"));

    bak_ = AddAction("Action1Bak", QStringLiteral("Bak"), 0, QKeySequence(Qt::ALT | Qt::Key_Left),
                     &TFrame1Sessions::Action1BakExecute);
    delete_ = AddAction("Action1Delete", QStringLiteral("Delete"), 53,
                        QKeySequence(Qt::CTRL | Qt::Key_D), &TFrame1Sessions::Action1DeleteExecute);
    clear_ = AddAction("Action1Clear", QStringLiteral("Clear"), 10,
                       QKeySequence(Qt::CTRL | Qt::Key_L), &TFrame1Sessions::Action1ClearExecute);
    view_ = AddAction("Action1View", QStringLiteral("View"), 40, QKeySequence(),
                      &TFrame1Sessions::Action1ViewExecute);

    QToolBar* bar = MakeFrameToolBar(main_, this);
    const struct {
        QAction* action;
        const char* name;
    } buttons[] = {{bak_, "ToolButtonBak"},
                   {delete_, "ToolButtonDelete"},
                   {clear_, "ToolButtonClear"},
                   {view_, "ToolButtonView"}};
    for (const auto& b : buttons) {
        bar->addAction(b.action);
        NameToolButton(bar, b.action, b.name);
    }

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAccessibleName(QStringLiteral("Chosen session"));
    panel->setFixedHeight(33);
    QFont bold = font();
    bold.setBold(true);
    label1_ = new QLabel(panel);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setAccessibleName(QStringLiteral("Site of the session"));
    label2_ = new QLabel(panel);
    label2_->setObjectName(QStringLiteral("Label2"));
    label2_->setAccessibleName(QStringLiteral("Start of the session"));
    for (QLabel* l : {label1_, label2_}) {
        l->setFont(bold);
        l->setTextFormat(Qt::PlainText);
    }
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 0, 8, 0);
    panelLayout->addWidget(label1_);
    panelLayout->addSpacing(24);
    panelLayout->addWidget(label2_);
    panelLayout->addStretch();

    sessions_ = main_.SessionList();
    model_ = new TSessionsModel(*sessions_, this);
    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("ListView1"));
    list_->setAccessibleName(QStringLiteral("Sessions"));
    list_->setModel(model_);
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    list_->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {40, 120, 160, 120, 120};
    for (int c = 0; c < 5; ++c)
        list_->setColumnWidth(c, widths[c]);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ListView1Click(); });
    // Double click and Enter.
    connect(list_, &QAbstractItemView::activated, this, [this] { Action1ViewExecute(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(panel);
    layout->addWidget(list_, 1);
}

QAction* TFrame1Sessions::AddAction(const char* name, const QString& caption, int image,
                                    const QKeySequence& key, void (TFrame1Sessions::*run)()) {
    return AddFrameAction(this, main_.DataModule().ImageList1, name, caption, image, key, run);
}

void TFrame1Sessions::DisableActions() {
    for (QAction* a : {bak_, delete_, clear_})
        a->setEnabled(false);
}

void TFrame1Sessions::EnableActions() {
    for (QAction* a : {bak_, delete_, clear_})
        a->setEnabled(true);
}

int TFrame1Sessions::SelectedRow() const {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TFrame1Sessions::FillSessions() {
    DisableActions();
    sessions_ = main_.SessionList();
    model_->Reload();
    list_->resizeColumnsToContents();
    list_->horizontalHeader()->setStretchLastSection(true);
    EnableActions();
    if (sessions_->Count() == 0) {
        label1_->clear();
        label2_->clear();
        view_->setEnabled(false);
        return;
    }
    const int last = sessions_->Count() - 1;
    list_->selectRow(last);
    list_->setCurrentIndex(model_->index(last, 0));
    sessions_->ItemIndex = last;
    label1_->setText(FromAnsi(sessions_->GetSiteName()));
    label2_->setText(FromAnsi(sessions_->GetDateBegin()));
    view_->setEnabled(true);
}

void TFrame1Sessions::ListView1Click() {
    label1_->clear();
    label2_->clear();
    view_->setEnabled(false);
    const int row = SelectedRow();
    if (row < 0) return;
    sessions_->ItemIndex = row;
    label1_->setText(FromAnsi(sessions_->GetSiteName()));
    label2_->setText(FromAnsi(sessions_->GetDateBegin()));
    view_->setEnabled(true);
}

void TFrame1Sessions::Action1ViewExecute() {
    DisableActions();
    const int row = SelectedRow();
    if (row < 0) {
        EnableActions();
        return;
    }
    sessions_->ItemIndex = row;
    main_.ChangeMode(TForm1Orv2Main::ToDevList);
}

void TFrame1Sessions::Action1BakExecute() {
    DisableActions();
    main_.ChangeMode(TForm1Orv2Main::ToSites);
}

void TFrame1Sessions::ChangeHistory(const std::function<void()>& change) {
    // The history saves each change at once, under its lock; a change that
    // could not be saved did not happen, and the list shows the file as it is.
    try {
        change();
    } catch (const std::exception& e) {
        main_.Dialogs().ShowMessage("The session history could not be saved (" +
                                    std::string(e.what()) + ").");
    }
    FillSessions();
}

void TFrame1Sessions::Action1DeleteExecute() {
    const int row = SelectedRow();
    if (row < 0) return;
    ChangeHistory([&] { sessions_->DeleteSession(row); });
}

void TFrame1Sessions::Action1ClearExecute() {
    ChangeHistory([&] { sessions_->ClearSessions(); });
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectedWin.h"

#include "AnsiText.h"
#include "AttributeValuesEditor.h"
#include "DeviceTypes.h"
#include "EventPump.h"
#include "ListViews.h"
#include "Settings.h"
#include "ValueLabel.h"
#include "ViewText.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Pause in milliseconds that CloseNow makes after clearing the device tree and before it emits
// CloseRequested, so the owner hears of the close only after this wait.
constexpr long kCloseDelayMs = 2000;
// SessionLost waits this long on a single-shot timer before it calls CloseSession, so the close
// starts from the event loop and not from inside the call that reported the loss.
constexpr long kSessionLostDelayMs = 500;
// After CancelDialing stops the session, it waits this long while events keep running.
constexpr long kCancelDialWaitMs = 1000;
// Interval at which CloseNow checks CloseMustWait again, until no opening, dialog or busy
// controller holds the close back.
constexpr int kCloseRetryMs = 10;

// The object name is the one tests and automation look for; the accessible
// name is what a screen reader says.
template <class W> W* Named(W* widget, const char* name, const QString& spoken) {
    widget->setObjectName(name);
    widget->setAccessibleName(spoken);
    return widget;
}

// Builds the sliders for the values to set, with a range of 0 to 255 and a tick every 25 values
// (0, 25, … 250). The control panel and the parameters monitor receive them.
QSlider* TrackBar(const char* name, const QString& spoken) {
    auto* t = Named(new QSlider(Qt::Horizontal), name, spoken);
    t->setRange(0, 255);
    t->setTickInterval(25);
    t->setTickPosition(QSlider::TicksBelow);
    return t;
}

// A narrow read-only field that starts at "0". One sits next to each parameter slider and goes to
// the parameters monitor with it, so the user cannot type into it.
QLineEdit* ReadOnlyEdit(const char* name, const QString& spoken) {
    auto* e = Named(new QLineEdit("0"), name, spoken);
    e->setReadOnly(true);
    e->setMaximumWidth(80);
    return e;
}

// Builds the labels handed to the monitors, such as the device name and the names of the
// parameters to set. The object name is set here, and the fixed description `what` goes to
// NameValueLabel, which returns the label to use.
QLabel* ValueLabel(const char* name, const char* text, const QString& what) {
    auto* l = new QLabel(text);
    l->setObjectName(name);
    return NameValueLabel(l, what);
}

// The four state indicators get a box frame and a centred caption at least 56 pixels wide. The
// text format is plain, so a caption is never read as rich text. The parameters monitor receives
// them in TParameterWidgets.
QLabel* Indicator(const char* name, const char* caption, const QString& spoken) {
    auto* l = Named(new QLabel(caption), name, spoken);
    l->setFrameShape(QFrame::Box);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(56);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The same form as the session's last-traffic time and the command-line
// client's, so a recorded session's start and end read alike.
QString Now() {
    return QString::fromStdString(NowText());
}

} // namespace

// ---- The controller's way to the views

void TConnectedViews::Clear() {
    // Each method of TConnectedViews hands one call from the session code to one part of the
    // frame, its monitors or its dialogs.
    frame_.ObjectsView().Clear();
}
void TConnectedViews::DeviceAdded(TLANObject& device) {
    frame_.ObjectsView().DeviceAdded(device);
}
void TConnectedViews::DiscoveryIncomplete() {
    frame_.ObjectsView().DiscoveryIncomplete();
}
// Rebuilding the object tree also rebuilds the attributes, controls and commands of `device`. The
// parameters are not rebuilt in that case. Any other view rebuilds only its own list; for example,
// TView::Controls touches the controls list alone.
void TConnectedViews::Rebuild(TView view, TLANObject& device) {
    switch (view) {
    case TView::Objects:
        frame_.ObjectsView().Rebuild();
        // A device behind another completes its tables with the tree alone.
        frame_.AttributesView().Rebuild(device);
        frame_.ControlsView().Rebuild(device);
        frame_.CommandsView().Rebuild(device);
        break;
    case TView::Attributes:
        frame_.AttributesView().Rebuild(device);
        break;
    case TView::Parameters:
        frame_.ParametersView().Rebuild(device);
        break;
    case TView::Controls:
        frame_.ControlsView().Rebuild(device);
        break;
    case TView::Commands:
        frame_.CommandsView().Rebuild(device);
        break;
    }
}
// Enabling and disabling reaches only the parameters monitor. The other lists have no enabled
// state here.
void TConnectedViews::Enable(bool on) {
    frame_.ParametersView().Enable(on);
}
void TConnectedViews::UpdateValues(TLANObject& device) {
    frame_.ParametersView().UpdateValues(device);
}
void TConnectedViews::UpdateIndicators(TLANObject& device) {
    frame_.ParametersView().UpdateIndicators(device);
}
void TConnectedViews::SetAttributeValue(TLANObject& device, int index, const std::string& text) {
    frame_.AttributesView().SetValue(device, index, text);
}
void TConnectedViews::SetControlValue(TLANObject& device, int index, int value) {
    frame_.ControlsView().SetValue(device, index, value);
}
void TConnectedViews::ShowHubState(std::uint8_t state) {
    frame_.ShowHubState(state);
}
// True only while OpenSettings runs its dialog, because settingsDialog_ is set inside that
// dialog's scope and cleared before the dialog is destroyed.
bool TConnectedViews::SettingsDialogOpen() {
    return frame_.SettingsDialog() != nullptr;
}

// A clock reading goes to the settings dialog when it is open and is dropped when it is not.
void TConnectedViews::ShowDeviceClock(TLANObject& device, const TDeviceClock& clock) {
    if (TForm1Settings* d = frame_.SettingsDialog()) d->ShowDeviceClock(device, clock);
}

// A calibration value follows the same rule: it reaches the open settings dialog and is dropped
// when none is open.
void TConnectedViews::ShowCalibration(TLANObject& device, int value) {
    if (TForm1Settings* d = frame_.SettingsDialog()) d->ShowCalibration(device, value);
}

void TConnectedViews::FillHistory() {
    frame_.FillHistory();
}
void TConnectedViews::EnableSessionActions(bool on) {
    frame_.EnableSessionActions(on);
}
void TConnectedViews::ShowCancelDialing(bool on) {
    frame_.ShowCancelDialing(on);
}
void TConnectedViews::SetLabelTime(const std::string& text) {
    // Sent as a signal of the frame, so whatever is connected to LabelTime shows the text; no
    // widget here is set directly.
    emit frame_.LabelTime(QString::fromStdString(text));
}
void TConnectedViews::SessionLost() {
    frame_.SessionLost();
}
void TConnectedViews::StopAnimation() {
    emit frame_.Animation(TAnimation::None);
}
void TConnectedViews::ShowMessage(const std::string& text) {
    frame_.Dialogs().ShowMessage(text);
}
// Gives nullopt when the password dialog returns nothing. Otherwise it gives the text converted by
// ToAnsi.
std::optional<std::string> TConnectedViews::AskPassword() {
    const std::optional<QString> password = frame_.Dialogs().AskPassword(&frame_);
    if (!password) return std::nullopt;
    // The devices compare the password's 8-bit text, as New Password set it.
    return ToAnsi(*password);
}

// ---- Construction

TFrame1ConnectedWin::TFrame1ConnectedWin(TObjectsList& devices, const TConnectionSetup& setup,
                                         IDialogs& dialogs, const IViewIcons& icons,
                                         QWidget* parent)
    : QWidget(parent), objects_(devices), setup_(setup), dialogs_(dialogs), icons_(icons) {
    setObjectName("Frame1ConnectedWin");
    setAccessibleName("Connected site");
    // The actions must exist before BuildLayout puts them on the tool bars and menus. The layout
    // must exist before the monitors below are given its widgets.
    BuildActions();
    BuildLayout();
    // The control and parameter set panels start hidden and disabled. They are handed to the
    // controls and parameters monitors, which control them from then on.
    panelControl_->setVisible(false);
    panelControl_->setEnabled(false);
    panelParam_->setVisible(false);
    panelParam_->setEnabled(false);

    attributesMonitor_ = std::make_unique<TAttributesMonitor>(objects_);
    // The attributes list gets its model here, so its header has sections when the first column is
    // sized to its contents below.
    valueListEditor2_->setModel(&attributesMonitor_->Model());
    controlsMonitor_ = std::make_unique<TControlsMonitor>(
        objects_, *valueListEditor3_, TControlPanel{panelControl_, trackBar1_, upDown1_, label1_});
    commandsMonitor_ = std::make_unique<TCommandsMonitor>(objects_, *valueListEditor4_);
    // Text that the commands monitor logs goes to the port's log through Log, and is dropped when
    // there is no port.
    connect(commandsMonitor_.get(), &TCommandsMonitor::Logged, this, &TFrame1ConnectedWin::Log);
    parametersMonitor_ = std::make_unique<TParametersMonitor>(
        objects_,
        TParameterWidgets{listViewParam_, upDownScanInterval_, checkBox1_, panelALC_, panelTEMP_,
                          panelOWERC_, panelVSWR_, panelParam_, label2_, label3_, label4_,
                          trackBar2_, trackBar3_, trackBar4_, edit2_, edit3_, edit4_},
        icons_);
    // ScanChanged sets state_.scanning, which ApplyState uses to lock the device tree while a scan
    // runs.
    connect(parametersMonitor_.get(), &TParametersMonitor::ScanChanged, this,
            &TFrame1ConnectedWin::ScanningChanged);
    // The parameters list starts disabled. The controller turns it on through
    // TConnectedViews::Enable.
    parametersMonitor_->Enable(false);
    // Keys in full; the header has its sections once a model is set.
    for (QTreeView* grid : {valueListEditor2_, valueListEditor3_, valueListEditor4_})
        grid->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The objects monitor is created last of the monitors, because its DeviceShown signal feeds
    // all four others.
    objectsMonitor_ =
        std::make_unique<TObjectsMonitor>(objects_, *treeView1_, *panelDevName_, icons_);
    connect(objectsMonitor_.get(), &TObjectsMonitor::DeviceShown, this,
            &TFrame1ConnectedWin::DeviceShown);
    connect(objectsMonitor_.get(), &TObjectsMonitor::TreeFilled, this,
            &TFrame1ConnectedWin::ApplyState);
    connect(objectsMonitor_.get(), &TObjectsMonitor::HubChannelClicked, this,
            &TFrame1ConnectedWin::HubChannelClicked);
    // The first fill runs only after the connects, so a device it shows, or a TreeFilled it emits,
    // already reaches DeviceShown and ApplyState.
    objectsMonitor_->Rebuild();

    connect(speedButton2_, &QToolButton::clicked, this, [this] { controlsMonitor_->ApplyClick(); });
    connect(speedButton3_, &QToolButton::clicked, this,
            [this] { parametersMonitor_->ApplyClick(); });
    // With the default state, ApplyState sets every action and panel. ResetHistoryColumns gives
    // the empty history its eight headers.
    ApplyState();
    ResetHistoryColumns();
}

TFrame1ConnectedWin::~TFrame1ConnectedWin() {
    // Marking the frame as closing makes ApplyState disable the session actions before the
    // teardown starts.
    state_.closing = true;
    ApplyState();
    parametersMonitor_->Enable(false);
    // The session ends before the views it calls go.
    if (lanMonitor_) {
        // The controller is stopped, then waited on in steps of 5 ms until it is no longer busy.
        // Only then are the monitors' request pointers withdrawn and the controller freed, so no
        // monitor keeps a pointer into it.
        lanMonitor_->StopSession();
        while (lanMonitor_->Busy())
            Delay(5);
        LendRequests(nullptr);
        lanMonitor_.reset();
    }
    // The tree is cleared and the objects monitor goes first. After that no DeviceShown signal can
    // reach the monitors being destroyed next.
    objectsMonitor_->Clear();
    objectsMonitor_.reset();
    commandsMonitor_.reset();
    attributesMonitor_.reset();
    controlsMonitor_.reset();
    parametersMonitor_.reset();
}

QAction* TFrame1ConnectedWin::MakeAction(const char* name, const QString& text, int image) {
    // Each action is parented to the frame, which therefore owns it. Its icon comes from icons_ by
    // image index.
    auto* a = new QAction(icons_.ActionImage(image), text, this);
    a->setObjectName(name);
    return a;
}

void TFrame1ConnectedWin::BuildActions() {
    aSettings_ = MakeAction("Action1Settings", "Settings", kSettingsImage);
    aSettingsParam_ = MakeAction("Action1SettingsParam", "Settings Parameters", kLibraryImage);
    aSettingsParam_->setToolTip("Settings");
    // The two settings actions start disabled. ApplyState enables them together with the other
    // session actions.
    aSettings_->setEnabled(false);
    aSettingsParam_->setEnabled(false);
    aCloseSession_ = MakeAction("Action1CloseSession", "Disconnect", kDisconnectImage);
    // The disconnect action is a check button that starts down. Its triggered handler below puts
    // it down again after every click.
    aCloseSession_->setCheckable(true);
    aCloseSession_->setChecked(true);
    aRequest_ = MakeAction("Action1Request", "Request", kRequestImage);
    aRefresh_ = MakeAction("Action1Refresh", "Refresh", kRefreshImage);
    aCycle_ = MakeAction("Action1CycleSkanParam", "Cycle", kCycleImage);
    aCycle_->setCheckable(true);
    aSelectAll_ = MakeAction("Action1SelectAllPar", "Select All", kSelectAllImage);
    aSelectAll_->setCheckable(true);
    aDeselectAll_ = MakeAction("Action1DeselectAllPar", "Deselect All", kDeselectAllImage);
    aDeselectAll_->setToolTip("Clear Selected");
    aDeselectAll_->setCheckable(true);
    aDeselectAll_->setChecked(true);
    aReadParam_ = MakeAction("Action1ReadParam", "Read Parameters", kReadParametersImage);
    aReqHistory_ = MakeAction("Action1ReqHistory", "Request", kHistoryImage);
    aPrint_ = MakeAction("Action1Print", "Print", kPrintReportsImage);
    // Printing is enabled only when the setup supplies a print callback. PrintReports checks the
    // same callback again.
    aPrint_->setEnabled(static_cast<bool>(setup_.print));
    // The group is exclusive, so checking one hub action unchecks the others. PressHubButton
    // relies on this to show a single active channel.
    hubGroup_ = new QActionGroup(this);
    hubGroup_->setExclusive(true);
    // Builds four hub actions, named Action1SetHUB1 to Action1SetHUB4, with icons kHub1Image+0 to
    // +3. For example, i = 2 gives the action "HUB 3", which calls HubAction(3).
    for (int i = 0; i < 4; ++i) {
        const QByteArray name = "Action1SetHUB" + QByteArray::number(i + 1);
        aHub_[i] = MakeAction(name.constData(), QString("HUB %1").arg(i + 1), kHub1Image + i);
        aHub_[i]->setCheckable(true);
        hubGroup_->addAction(aHub_[i]);
        connect(aHub_[i], &QAction::triggered, this, [this, i] { HubAction(i + 1); });
    }

    connect(aCloseSession_, &QAction::triggered, this, [this] {
        // A check button that stays down while the session is open.
        aCloseSession_->setChecked(true);
        CloseSession();
    });
    connect(aRequest_, &QAction::triggered, this, &TFrame1ConnectedWin::Request);
    connect(aRefresh_, &QAction::triggered, this, &TFrame1ConnectedWin::Refresh);
    connect(aCycle_, &QAction::triggered, this,
            [this](bool down) { parametersMonitor_->CycleChanged(down); });
    // Both actions run the same toggle. SelectAllToggled picks the direction from the select
    // button's default action, not from which action fired.
    connect(aSelectAll_, &QAction::triggered, this, &TFrame1ConnectedWin::SelectAllToggled);
    connect(aDeselectAll_, &QAction::triggered, this, &TFrame1ConnectedWin::SelectAllToggled);
    connect(aReadParam_, &QAction::triggered, this, &TFrame1ConnectedWin::ReadParam);
    connect(aReqHistory_, &QAction::triggered, this, &TFrame1ConnectedWin::ReqHistory);
    connect(aPrint_, &QAction::triggered, this, &TFrame1ConnectedWin::PrintReports);
    connect(aSettings_, &QAction::triggered, this, &TFrame1ConnectedWin::OpenSettings);
    connect(aSettingsParam_, &QAction::triggered, this, &TFrame1ConnectedWin::OpenParameterLibrary);
}

void TFrame1ConnectedWin::BuildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    toolBar1_ = Named(new QToolBar, "ToolBar1", "Connection tool bar");
    toolBar1_->setIconSize(QSize(16, 16));
    auto* logo = Named(new QLabel("TV Supervisor"), "Logo", "TV Supervisor");
    // Without a logo icon, the label shows its text in bold. With one, a 22-pixel pixmap takes the
    // label's place and the text is no longer shown.
    if (setup_.logo.isNull()) {
        QFont logoFont = logo->font();
        logoFont.setBold(true);
        logo->setFont(logoFont);
        logo->setContentsMargins(6, 0, 12, 0);
    } else {
        logo->setPixmap(setup_.logo.pixmap(QSize(22, 22)));
        logo->setContentsMargins(4, 0, 6, 0);
    }
    toolBar1_->addWidget(logo);
    // The About action is optional and is added only when the setup provides it.
    if (setup_.about) toolBar1_->addAction(setup_.about);
    toolButton13_ = Named(new QToolButton, "ToolButton13", "Settings");
    toolButton13_->setAccessibleDescription("Device settings and the parameter library");
    toolButton13_->setToolTip("Settings");
    toolButton13_->setIcon(icons_.ActionImage(kLibraryImage));
    auto* popup1 = Named(new QMenu(toolButton13_), "PopupMenu1", "Settings menu");
    popup1->addAction(aSettings_);
    popup1->addSeparator();
    popup1->addAction(aSettingsParam_);
    toolButton13_->setMenu(popup1);
    // An instant popup opens the menu on the first click. The button itself has no action of its
    // own.
    toolButton13_->setPopupMode(QToolButton::InstantPopup);
    toolBar1_->addWidget(toolButton13_);
    toolButtonConnect_ = Named(new QToolButton, "ToolButtonConnect", "Disconnect");
    // The connect button shows aCloseSession_, with its "Disconnect" text beside the icon, and
    // follows that action's enabled and checked state.
    toolButtonConnect_->setDefaultAction(aCloseSession_);
    toolButtonConnect_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar1_->addWidget(toolButtonConnect_);
    toolButton5_ = Named(new QToolButton, "ToolButton5", "Cancel dialling");
    toolButton5_->setIcon(icons_.ActionImage(kCancelDialImage));
    toolButton5_->setToolTip("Cancel dialling");
    connect(toolButton5_, &QToolButton::clicked, this, &TFrame1ConnectedWin::CancelDialing);
    // A tool bar shows its widgets through actions of its own: the button
    // is hidden by hiding that action.
    cancelDialAction_ = toolBar1_->addWidget(toolButton5_);
    outer->addWidget(toolBar1_);

    auto* splitter =
        Named(new QSplitter(Qt::Horizontal), "Splitter1", "Device tree and device pages");
    outer->addWidget(splitter, 1);

    auto* panel3 = Named(new QWidget, "Panel3", "Device tree pane");
    auto* left = new QVBoxLayout(panel3);
    left->setContentsMargins(0, 0, 0, 0);
    treeView1_ = Named(new QTreeView, "TreeView1", "Devices of the site");
    treeView1_->setHeaderHidden(true);
    treeView1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeView1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeView1_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup2 = Named(new QMenu(treeView1_), "PopupMenu2", "Device requests menu");
    for (const char* item :
         {"Req. Attributes", "Req. Parameters", "Req. Controls", "Req. Commands"})
        popup2->addAction(item);
    // A right click first makes the row under the pointer current, so the request menu applies to
    // that device. On empty space the current row stays as it was.
    connect(treeView1_, &QTreeView::customContextMenuRequested, this, [this, popup2](QPoint p) {
        const QModelIndex at = treeView1_->indexAt(p);
        if (at.isValid()) treeView1_->setCurrentIndex(at);
        popup2->popup(treeView1_->viewport()->mapToGlobal(p));
    });
    left->addWidget(treeView1_, 1);
    toolBar3_ = Named(new QToolBar, "ToolBar3", "Device tree tool bar");
    toolBar3_->setIconSize(QSize(16, 16));
    toolBar3_->addAction(aRequest_);
    toolBar3_->addAction(aRefresh_);
    toolBar3_->addSeparator();
    // Each hub button shows its hub action. The tool-bar action that holds the button is kept,
    // because ApplyState hides the button through that action.
    for (int i = 0; i < 4; ++i) {
        hubButtons_[i] = new QToolButton;
        Named(hubButtons_[i], QByteArray("ToolButtonHUB" + QByteArray::number(i + 1)).constData(),
              QString("Hub channel %1").arg(i + 1));
        hubButtons_[i]->setAccessibleDescription(
            QString("Switches the hub to its channel %1").arg(i + 1));
        hubButtons_[i]->setDefaultAction(aHub_[i]);
        hubButtonActions_[i] = toolBar3_->addWidget(hubButtons_[i]);
    }
    left->addWidget(toolBar3_);
    panel3->setMinimumWidth(153);
    splitter->addWidget(panel3);

    auto* panel6 = Named(new QWidget, "Panel6", "Device pages pane");
    auto* right = new QVBoxLayout(panel6);
    right->setContentsMargins(0, 0, 0, 0);
    panelDevName_ = ValueLabel("PanelDevName", "Dev Name", "Chosen device");
    QFont nameFont = panelDevName_->font();
    nameFont.setBold(true);
    nameFont.setItalic(true);
    panelDevName_->setFont(nameFont);
    panelDevName_->setFrameShape(QFrame::StyledPanel);
    panelDevName_->setContentsMargins(6, 3, 6, 3);
    right->addWidget(panelDevName_);
    pageControl1_ = Named(new QTabWidget, "PageControl1", "Device pages");
    pageControl1_->addTab(BuildParametersPage(), "Parameters");
    pageControl1_->addTab(BuildAttributesPage(), "Attributes");
    pageControl1_->addTab(BuildHistoryPage(), "History");
    right->addWidget(pageControl1_, 1);
    splitter->addWidget(panel6);
    // Extra width goes to the device pages on the right. The panes start at 230 and 700 pixels.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({230, 700});
}

QWidget* TFrame1ConnectedWin::BuildParametersPage() {
    auto* page = Named(new QWidget, "TabSheetParameters", "Parameters page");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    listViewParam_ = Named(NewListView(), "ListViewParam", "Parameters of the device");
    v->addWidget(listViewParam_, 1);

    toolBar4_ = Named(new QToolBar, "ToolBar4", "Parameters tool bar");
    toolBar4_->setIconSize(QSize(16, 16));
    // The scan interval runs from 1 to 10 seconds and starts at 3. The parameters monitor receives
    // the spin box and reads it.
    upDownScanInterval_ = Named(new QSpinBox, "UpDownScanInterval", "Scan interval in seconds");
    upDownScanInterval_->setRange(1, 10);
    upDownScanInterval_->setValue(3);
    upDownScanInterval_->setSuffix(" s");
    upDownScanInterval_->setToolTip("Scan interval");
    toolBar4_->addWidget(upDownScanInterval_);
    // The cycle button shows aCycle_, whose toggling the parameters monitor receives through
    // CycleChanged.
    toolButtonCycle_ = Named(new QToolButton, "ToolButtonCycle", "Read in a cycle");
    toolButtonCycle_->setAccessibleDescription(
        "Reads the selected parameters again at every scan interval");
    toolButtonCycle_->setDefaultAction(aCycle_);
    toolBar4_->addWidget(toolButtonCycle_);
    toolButtonSelectParam_ =
        Named(new QToolButton, "ToolButtonSelectParam", "Select or clear all parameters");
    // The select button starts on "Select All". SelectAllToggled and ResetSelectButton swap its
    // default action.
    toolButtonSelectParam_->setDefaultAction(aSelectAll_);
    toolBar4_->addWidget(toolButtonSelectParam_);
    auto* read = Named(new QToolButton, "ToolButton10", "Read parameters");
    read->setDefaultAction(aReadParam_);
    toolBar4_->addWidget(read);
    checkBox1_ =
        Named(new QCheckBox, "CheckBox1", "Read the device state and controls with the parameters");
    checkBox1_->setToolTip("Read the device state and controls with the parameters");
    toolBar4_->addWidget(checkBox1_);
    v->addWidget(toolBar4_);

    panel8_ = Named(new QWidget, "Panel8", "Device state indicators");
    auto* indicators = new QHBoxLayout(panel8_);
    indicators->setContentsMargins(2, 2, 2, 2);
    // Their captions never change: the name says the caption and its meaning,
    // the description the state their colour shows.
    panelALC_ = Indicator("PanelALC", "ALR", "ALR alarm indicator");
    panelTEMP_ = Indicator("PanelTEMP", "TEMP", "TEMP temperature indicator");
    panelOWERC_ = Indicator("PanelOWERC", "OWERC", "OWERC overcurrent indicator");
    panelVSWR_ = Indicator("PanelVSWR", "VSWR", "VSWR reflected power indicator");
    for (QLabel* l : {panelALC_, panelTEMP_, panelOWERC_, panelVSWR_})
        indicators->addWidget(l);
    // Clicking this button runs ClearClick, which sends command 1 to the current device only for
    // device types that clear alarms.
    toolButtonClear_ = Named(new QToolButton, "ToolButtonClear", "Clear alarms");
    toolButtonClear_->setIcon(icons_.ActionImage(kClearAlarmsImage));
    toolButtonClear_->setToolTip("Clear alarms");
    connect(toolButtonClear_, &QToolButton::clicked, this, &TFrame1ConnectedWin::ClearClick);
    indicators->addWidget(toolButtonClear_);
    indicators->addStretch(1);
    v->addWidget(panel8_);

    panelParam_ = Named(new QWidget, "PanelParam", "Parameter set panel");
    auto* grid = new QGridLayout(panelParam_);
    grid->setContentsMargins(4, 2, 4, 2);
    // One row for a value set alone; three (U, U1, Current) for values set
    // together.
    label2_ = ValueLabel("Label2", "U", "Parameter to set");
    label3_ = ValueLabel("Label3", "U1", "Second parameter to set");
    label4_ = ValueLabel("Label4", "Current", "Current to set");
    trackBar2_ = TrackBar("TrackBar2", "Value to set");
    trackBar3_ = TrackBar("TrackBar3", "Second value to set");
    trackBar4_ = TrackBar("TrackBar4", "Current value to set");
    edit2_ = ReadOnlyEdit("Edit2", "Value to set, in its unit");
    edit3_ = ReadOnlyEdit("Edit3", "Second value to set, in its unit");
    edit4_ = ReadOnlyEdit("Edit4", "Current value to set, in its unit");
    speedButton3_ = Named(new QToolButton, "SpeedButton3", "Apply parameter value");
    speedButton3_->setText("Apply");
    QLabel* labels[] = {label2_, label3_, label4_};
    QSlider* tracks[] = {trackBar2_, trackBar3_, trackBar4_};
    QLineEdit* edits[] = {edit2_, edit3_, edit4_};
    // Each of the three rows holds a label, a slider and a read-only edit. The labels are at least
    // 120 pixels wide, and the slider column takes the extra width.
    for (int r = 0; r < 3; ++r) {
        labels[r]->setMinimumWidth(120);
        grid->addWidget(labels[r], r, 0);
        grid->addWidget(tracks[r], r, 1);
        grid->addWidget(edits[r], r, 2);
    }
    grid->setColumnStretch(1, 1);
    // The single Apply button sits in the first row, beside the value that is set alone.
    grid->addWidget(speedButton3_, 0, 3);
    v->addWidget(panelParam_);
    return page;
}

QWidget* TFrame1ConnectedWin::BuildAttributesPage() {
    auto* page = Named(new QWidget, "TabSheetAttributes", "Attributes page");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    // The attributes list sits above a vertical splitter. Below it, the controls (with their set
    // panel) and the commands share the width equally.
    auto* split = new QSplitter(Qt::Vertical);
    valueListEditor2_ = Named(NewListView(), "ValueListEditor2", "Attributes of the device");
    split->addWidget(valueListEditor2_);

    auto* lower = new QWidget;
    auto* h = new QHBoxLayout(lower);
    h->setContentsMargins(0, 0, 0, 0);
    auto* controls = new QWidget;
    auto* cv = new QVBoxLayout(controls);
    cv->setContentsMargins(0, 0, 0, 0);
    valueListEditor3_ = Named(NewListView(), "ValueListEditor3", "Controls of the device");
    cv->addWidget(valueListEditor3_, 1);
    panelControl_ = Named(new QWidget, "PanelControl", "Control set panel");
    auto* pc = new QGridLayout(panelControl_);
    pc->setContentsMargins(2, 2, 2, 2);
    label1_ = ValueLabel("Label1", "", "Control to set");
    trackBar1_ = TrackBar("TrackBar1", "Control value");
    upDown1_ = Named(new QSpinBox, "UpDown1", "Control value as a number");
    speedButton2_ = Named(new QToolButton, "SpeedButton2", "Apply control value");
    speedButton2_->setText("Apply");
    // The control's name spans the three columns above the slider, the spin box and Apply.
    pc->addWidget(label1_, 0, 0, 1, 3);
    pc->addWidget(trackBar1_, 1, 0);
    pc->addWidget(upDown1_, 1, 1);
    pc->addWidget(speedButton2_, 1, 2);
    pc->setColumnStretch(0, 1);
    cv->addWidget(panelControl_);
    h->addWidget(controls, 1);
    valueListEditor4_ = Named(NewListView(), "ValueListEditor4", "Commands of the device");
    h->addWidget(valueListEditor4_, 1);
    split->addWidget(lower);
    v->addWidget(split, 1);
    // All three lists get sections at least 90 pixels wide, and their last column fills the rest
    // of the width.
    for (QTreeView* grid : {valueListEditor2_, valueListEditor3_, valueListEditor4_}) {
        grid->header()->setMinimumSectionSize(90);
        grid->header()->setStretchLastSection(true);
        grid->setAlternatingRowColors(false);
    }
    return page;
}

QWidget* TFrame1ConnectedWin::BuildHistoryPage() {
    auto* page = Named(new QWidget, "TabSheetHistory", "History page");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    listView1_ = Named(NewListView(), "ListView1", "Device history");
    listView1_->setAccessibleDescription(
        "The parameter readings and state changes the device logged");
    // The history model is owned by the frame. Its columns are set only by ResetHistoryColumns,
    // and its rows only by FillHistory.
    historyModel_ = new QStandardItemModel(this);
    listView1_->setModel(historyModel_);
    v->addWidget(listView1_, 1);
    auto* toolBar2 = Named(new QToolBar, "ToolBar2", "History tool bar");
    toolBar2->setIconSize(QSize(16, 16));
    toolBar2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar2->addAction(aReqHistory_);
    toolBar2->addAction(aPrint_);
    v->addWidget(toolBar2);
    return page;
}

// ---- Session

void TFrame1ConnectedWin::OpenSession() {
    // While opening_ is set, CloseMustWait defers any close. The settings and connect buttons are
    // off, so neither can be used until the session has started.
    opening_ = true;
    toolButton13_->setEnabled(false);
    toolButtonConnect_->setEnabled(false);
    // No hub channel is present until the controller reports flags through ShowHubState.
    hubFlags_ = 0;
    emit Animation(TAnimation::Probing);
    if (TCommPort* port = setup_.port) {
        if (port->Monitor()) port->Monitor()->Reset();
        if (IsGsmType(port->ModemType())) port->RefreshSignal();
        // A site gives its phone number. Without a site, "0" is passed.
        port->SetPhoneNumber(setup_.site ? setup_.site->GetPhone() : "0");
    }
    emit LabelTime("0");
    // The session's start time is kept for the history record written by EndSession and for the
    // printed report.
    labelTimeConn_ = Now();
    emit LabelTimeConn(labelTimeConn_);
    lanMonitor_ = std::make_unique<TLANMonitor>(views_, setup_.port, objects_);
    // The monitors get the controller's requests before the session starts, so they can send as
    // soon as it runs.
    LendRequests(&lanMonitor_->Requests());
    lanMonitor_->StartSession();
    // HubAction and SelectHub act only while connected_ is set. EndSession clears it.
    connected_ = true;
    ShowCancelDialing(false);
    toolButton13_->setEnabled(true);
    toolButtonConnect_->setEnabled(true);
    // The Running animation starts only when the controller reports a connection. Otherwise the
    // Probing animation set above stays.
    if (lanMonitor_ && !lanMonitor_->NotConnected()) emit Animation(TAnimation::Running);
    opening_ = false;
}

void TFrame1ConnectedWin::EndSession() {
    connected_ = false;
    hubFlags_ = 0;
    if (!lanMonitor_) return;
    // Hanging up marks the session as not connected; whether it came up is
    // what was true before the close began.
    const bool notConnected = notConnectedAtClose_.value_or(lanMonitor_->NotConnected());
    lanMonitor_->StopSession();
    const QString end = Now();
    emit LabelTime(end);
    // A session is recorded only when it came up and a history store exists. A failure to record
    // is shown as a message and goes no further.
    if (!notConnected && setup_.history) {
        try {
            setup_.history->AddSession(labelTimeConn_.toStdString(), end.toStdString(),
                                       setup_.site);
        } catch (const std::exception& e) {
            dialogs_.ShowMessage(std::string("The session could not be recorded: ") + e.what());
        }
    }
    // The requests are withdrawn before the controller is freed, so no monitor keeps a pointer
    // into it.
    LendRequests(nullptr);
    lanMonitor_.reset();
}

bool TFrame1ConnectedWin::CloseMustWait() const {
    // A close must wait while a session is opening, while a modal dialog runs, or while the
    // controller is busy with a step.
    return opening_ || dialogOpen_ || (lanMonitor_ && lanMonitor_->Busy());
}

void TFrame1ConnectedWin::CloseSession() {
    // Only the first call goes on; a button click and a SessionLost timer that both arrive close
    // the session once.
    if (closing_) return;
    closing_ = true;
    state_.closing = true;
    ApplyState();
    // A dial is cancelled at its next attempt, a dispatch drops the rest of
    // its frame; the controller is freed only once none of its steps is on
    // the stack.
    if (lanMonitor_) {
        // This is captured before StopSession, because hanging up changes what NotConnected
        // reports.
        notConnectedAtClose_ = lanMonitor_->NotConnected();
        lanMonitor_->StopSession();
    }
    CloseNow();
}

void TFrame1ConnectedWin::CloseNow() {
    if (CloseMustWait()) {
        // The retry runs on a timer and not in a loop, so events keep flowing and the step that
        // holds the close back can finish.
        QTimer::singleShot(kCloseRetryMs, this, &TFrame1ConnectedWin::CloseNow);
        return;
    }
    emit Animation(TAnimation::Closing);
    // Order of the close: the history columns are reset, the session is ended and maybe recorded,
    // the buttons are updated, the tree is cleared, and only then is the owner asked to close.
    ResetHistoryColumns();
    EndSession();
    ApplyState();
    objectsMonitor_->Clear();
    Delay(kCloseDelayMs);
    emit CloseRequested();
}

void TFrame1ConnectedWin::SessionLost() {
    QTimer::singleShot(kSessionLostDelayMs, this, &TFrame1ConnectedWin::CloseSession);
}

void TFrame1ConnectedWin::ApplyState() {
    // A close started either in the destructor (state_.closing) or by CloseSession (closing_)
    // disables the same things.
    const bool closing = state_.closing || closing_;
    // The session actions are on only while the controller allows them and no close has begun.
    const bool session = state_.sessionActions && !closing;
    for (QAction* a : {aRequest_, aRefresh_, aCloseSession_, aSettings_, aSettingsParam_})
        a->setEnabled(session);

    // The indicators, the Clear button and the parameters tool bar are shown and enabled together,
    // following whether the shown device has indicators.
    for (QWidget* w : std::initializer_list<QWidget*>{panel8_, toolButtonClear_, toolBar4_}) {
        w->setVisible(state_.indicators);
        w->setEnabled(state_.indicators);
    }
    for (QAction* a : {aCycle_, aSelectAll_, aDeselectAll_, aReadParam_})
        a->setEnabled(state_.indicators && !closing);
    // The device cannot change while it is scanned.
    treeView1_->setEnabled(!state_.scanning);

    // The cancel-dial button is visible and enabled only while a dial is under way.
    cancelDialAction_->setVisible(state_.dialing);
    toolButton5_->setEnabled(state_.dialing);

    // A site without a hub shows no hub buttons at all; a missing channel
    // of a hub is marked, not only greyed.
    const bool hub = lanMonitor_ && lanMonitor_->HubState().Present;
    for (int i = 0; i < 4; ++i) {
        // Channel n is present when bit 0x10 << (n-1) is set. For example, flags 0x30 set 0x10 and
        // 0x20, so channels 1 and 2 are enabled and channels 3 and 4 are not.
        const bool on = hub && !closing && (hubFlags_ & (0x10 << i));
        aHub_[i]->setVisible(hub);
        aHub_[i]->setEnabled(on);
        hubButtonActions_[i]->setVisible(hub);
        hubButtons_[i]->setToolTip(on ? aHub_[i]->text()
                                      : aHub_[i]->text() + " (channel not present)");
        // A present channel gets a flat, auto-raised button. A missing one keeps its frame and the
        // "(channel not present)" tooltip.
        hubButtons_[i]->setAutoRaise(on);
    }
}

void TFrame1ConnectedWin::EnableSessionActions(bool on) {
    state_.sessionActions = on;
    ApplyState();
}

void TFrame1ConnectedWin::ShowCancelDialing(bool on) {
    state_.dialing = on;
    ApplyState();
}

void TFrame1ConnectedWin::LendRequests(TSessionRequests* requests) {
    // The same pointer goes to all three monitors that send requests. Passing null withdraws it.
    parametersMonitor_->SetRequests(requests);
    controlsMonitor_->SetRequests(requests);
    commandsMonitor_->SetRequests(requests);
}

void TFrame1ConnectedWin::DeviceShown(TLANObject* device) {
    attributesMonitor_->Show(device);
    controlsMonitor_->Show(device);
    commandsMonitor_->Show(device);
    parametersMonitor_->Show(device);
    // A null device, or one whose type shows no indicators, hides the indicator group.
    state_.indicators = device && DeviceType::ShowsIndicators(device->Definition().Row().devId);
    ApplyState();
}

void TFrame1ConnectedWin::ScanningChanged(bool on) {
    state_.scanning = on;
    // When a scan ends, the select button goes back to "Select All" and the cycle button is
    // released.
    if (!on) ResetSelectButton();
    ApplyState();
}

void TFrame1ConnectedWin::HubChannelClicked(int channel, int address) {
    // This is ignored without a hub. The channel is switched first, then the button for the
    // channel held in the address's high four bits is pressed.
    if (!lanMonitor_ || !lanMonitor_->HubState().Present) return;
    // The controller's switch polls the new channel once it has settled.
    SelectHub(channel);
    PressHubButton(address);
}

void TFrame1ConnectedWin::CancelDialing() {
    // This does nothing unless the controller has a dialer, that is, a dial that can be cancelled.
    if (!lanMonitor_ || !lanMonitor_->Dialer()) return;
    // The dial ends at its next attempt; the opening then reports it.
    lanMonitor_->StopSession();
    Delay(kCancelDialWaitMs);
}

void TFrame1ConnectedWin::Log(const std::string& text) {
    if (setup_.port) setup_.port->Log(text);
}

void TFrame1ConnectedWin::ResetSelectButton() {
    aDeselectAll_->setChecked(true);
    aSelectAll_->setChecked(false);
    toolButtonSelectParam_->setDefaultAction(aSelectAll_);
    if (aCycle_->isChecked()) aCycle_->setChecked(false);
}

// ---- Actions

void TFrame1ConnectedWin::Request() {
    // This sends a poll through the controller's requests, and does nothing without a session.
    if (lanMonitor_) lanMonitor_->Requests().SendPoll();
}

void TFrame1ConnectedWin::Refresh() {
    // This does nothing without a session or with no devices. The parameter scan stops before the
    // site is discovered again.
    if (!lanMonitor_ || objects_.Count() == 0) return;
    parametersMonitor_->StopScan();
    lanMonitor_->Rediscover();
}

void TFrame1ConnectedWin::SelectAllToggled() {
    // For example, when the default is Select All, every parameter is checked and the button
    // switches to Deselect All. The next click unchecks them all and switches it back. Both
    // actions' checked states are reset each time.
    const bool selectAll = toolButtonSelectParam_->defaultAction() == aSelectAll_;
    parametersMonitor_->CheckAll(selectAll);
    QAction* next = selectAll ? aDeselectAll_ : aSelectAll_;
    aDeselectAll_->setChecked(true);
    aSelectAll_->setChecked(false);
    toolButtonSelectParam_->setDefaultAction(next);
}

void TFrame1ConnectedWin::ReadParam() {
    parametersMonitor_->ReadChecked();
}

void TFrame1ConnectedWin::ClearClick() {
    const TLANObject* d = objectsMonitor_->Current();
    if (!d || !lanMonitor_) return;
    // An exciter has its indicators but no command that clears them.
    if (!DeviceType::ClearsAlarms(d->Definition().Row().devId)) return;
    // Index 1 is the commands monitor's command that clears the alarms, for device types that have
    // one.
    commandsMonitor_->Send(1);
}

void TFrame1ConnectedWin::ReqHistory() {
    // The stored history and its columns are emptied and its device is cleared before the current
    // device's history is requested by key. Without a session or a current device, only the
    // clearing happens.
    THISTORY& history = objects_.History();
    history.Clear();
    ResetHistoryColumns();
    history.Device = nullptr;
    if (lanMonitor_ && objectsMonitor_->Current())
        lanMonitor_->Requests().SendGetHistory(objectsMonitor_->Current()->Key());
}

void TFrame1ConnectedWin::ResetHistoryColumns() {
    // clear() also removes the header labels, so all eight are set again in the order of
    // FillHistory's row.
    historyModel_->clear();
    historyModel_->setHorizontalHeaderLabels(
        {"N", "DATE", "DEVICE", "PARAMETER", "VALUE", "DIM.", "STATE", "DEVSTATE"});
    listView1_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void TFrame1ConnectedWin::FillHistory() {
    // Only the rows are removed, so the headers stay. SetItemIndex moves the history's cursor, and
    // each getter reads the item under it.
    historyModel_->removeRows(0, historyModel_->rowCount());
    THISTORY& history = objects_.History();
    // Updates are off while the rows are added and back on after the last one. Rows are numbered
    // from 1.
    listView1_->setUpdatesEnabled(false);
    for (int i = 0; i < history.Count(); ++i) {
        history.SetItemIndex(i);
        QList<QStandardItem*> row;
        for (const QString& text :
             {QString::number(i + 1), DeviceText(history.GetDate()),
              DeviceText(history.GetRowTitle()), DeviceText(history.GetRowParamName()),
              DeviceText(history.GetValue()), DeviceText(history.GetRowParamDim()),
              QString::number(history.GetState()), QString::number(history.GetDevState())}) {
            auto* item = new QStandardItem(text);
            item->setEditable(false);
            row.append(item);
        }
        historyModel_->appendRow(row);
    }
    listView1_->setUpdatesEnabled(true);
}

void TFrame1ConnectedWin::OpenSettings() {
    if (!lanMonitor_) return;
    TLANObject* device = objectsMonitor_->Current();
    if (!device) return;
    parametersMonitor_->StopScan();
    parametersMonitor_->CheckAll(false);
    int result = QDialog::Rejected;
    {
        // The dialog lives on the stack. settingsDialog_ points at it only inside this block, so
        // clock and calibration readings never reach it after it is destroyed. dialogOpen_ holds
        // any close back until it is done.
        TForm1Settings dialog(this, *device, lanMonitor_->Requests(), dialogs_);
        settingsDialog_ = &dialog;
        dialogOpen_ = true;
        result = dialogs_.Exec(dialog);
        settingsDialog_ = nullptr;
    }
    dialogOpen_ = false;
    // The device may have a new address or type: read the site again.
    if (result == QDialog::Accepted) Refresh();
    // After the dialog, events run for 500 ms before control returns.
    Delay(500);
}

void TFrame1ConnectedWin::OpenParameterLibrary() {
    if (!lanMonitor_) return;
    // The trigger runs SelectAllToggled, which swaps the select button. CheckAll(false) right
    // after leaves every parameter unchecked whichever way the toggle went.
    aDeselectAll_->trigger();
    parametersMonitor_->StopScan();
    parametersMonitor_->CheckAll(false);
    TLANObject* device = objectsMonitor_->Current();
    // Without a current device this returns after the scan has stopped and the checks are cleared.
    if (!device) return;
    {
        dialogOpen_ = true;
        TFormAttributeValuesEditor editor(this, device->Parameters(), &lanMonitor_->Requests(),
                                          dialogs_, setup_.programFolder, device->Key());
        editor.SetImages([this](int index) { return icons_.ActionImage(index); });
        dialogs_.Exec(editor);
    }
    dialogOpen_ = false;
    // The current device is shown again, so the lists reflect any parameters the editor changed.
    objectsMonitor_->ShowDevice();
}

void TFrame1ConnectedWin::PrintReports() {
    if (!setup_.print || !objectsMonitor_->Current()) return;
    // The reports take the stored 8-bit texts and decode them themselves.
    std::vector<THistoryListRow> rows;
    THISTORY& history = objects_.History();
    for (int i = 0; i < history.Count(); ++i) {
        history.SetItemIndex(i);
        // Rows are numbered from 1 and keep the stored 8-bit texts, with state and device state as
        // decimal strings.
        rows.push_back({std::to_string(i + 1), history.GetDate(), history.GetRowTitle(),
                        history.GetRowParamName(), history.GetValue(), history.GetRowParamDim(),
                        std::to_string(history.GetState()), std::to_string(history.GetDevState())});
    }
    // This session's start and site: it is recorded in the history only
    // when it ends, so the history's current record would be another one.
    const std::string site = setup_.site ? setup_.site->GetSiteName() : std::string();
    setup_.print(ConnectionDocument(labelTimeConn_.toStdString(), site, objects_, std::move(rows),
                                    PrintDateTimeText()));
}

// ---- Hubs

void TFrame1ConnectedWin::ShowHubState(std::uint8_t flags) {
    // Only the high four bits, 0x10 to 0x80, count as channels 1 to 4. ApplyState redraws the hub
    // buttons from them.
    hubFlags_ = flags;
    ApplyState();
}

void TFrame1ConnectedWin::PressHubButton(int address) {
    // For example, address 0x23 gives channel 2 and checks HUB 2. Address 0x05 gives channel 0, so
    // no button changes.
    const int channel = (address & 0xF0) >> 4;
    if (channel >= 1 && channel <= 4) aHub_[channel - 1]->setChecked(true);
}

void TFrame1ConnectedWin::HubAction(int channel) {
    // Only a checked hub action switches the channel, and only while connected to a site that has
    // a hub.
    if (connected_ && lanMonitor_ && lanMonitor_->HubState().Present &&
        aHub_[channel - 1]->isChecked())
        SelectHub(channel);
}

void TFrame1ConnectedWin::SelectHub(int channel) {
    // This does nothing when not connected, without a controller, or with no devices known. The
    // channel number, 1 to 4, goes to the controller as a byte.
    if (!connected_ || !lanMonitor_ || objects_.Count() == 0) return;
    // Sends the switch, waits for the hub, drops what the old channel
    // still said, and polls.
    lanMonitor_->SelectHub(static_cast<std::uint8_t>(channel));
}

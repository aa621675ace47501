// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include "AboutBox.h"
#include "AccessPassword.h"
#include "AlarmListFrame.h"
#include "AnsiText.h"
#include "Dialogs.h"
#include "FirstStart.h"
#include "FormObjectsListEd.h"
#include "FormSetEnabledCOM.h"
#include "Frames.h"
#include "IniFile.h"
#include "Keyring.h"
#include "LANSession.h"
#include "ObjectsList.h"
#include "PasswordDialogs.h"
#include "PortMonitor.h"
#include "PortPaths.h"
#include "PortsAdapter.h"
#include "PortsList.h"
#include "SerialDeviceList.h"
#include "ServiceConnectionDialog.h"
#include "ServiceConsole.h"
#include "SimPorts.h"
#include "Sites.h"
#include "StatusPanel.h"
#include "TrendWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Window captions: sites frame, sessions browser, and the plain one for the device list and
// connection frames.
const QString kCaptionSites = QStringLiteral("TV Transmitter.    Objects List");
const QString kCaptionSessions = QStringLiteral("TV Transmitter.    Sessions");
const QString kCaptionPlain = QStringLiteral("TV Transmitter");
// INI section for the supervision service's URL and user, read by StartService and written by
// EditServiceConnection.
const std::string kServiceSection = "Service";

// Where a file that cannot be used is put, as the table store does, so
// that nothing of it is lost.
std::string AsidePath(const std::string& path) {
    // The first choice is the path with ".bad" appended. If that exists, the current local time in
    // yyyyMMdd-HHmmss form is appended too, so an earlier set-aside file is kept.
    const std::string bad = path + ".bad";
    if (!QFileInfo::exists(QString::fromStdString(bad))) return bad;
    return bad + "-" +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
}

// A file of this run only, for a list whose own file cannot be used at all.
std::string ScratchPath(const char* name) {
    // The process id in the name keeps two running copies of the program from sharing one scratch
    // file in the temp folder.
    return QDir::temp()
        .filePath(QStringLiteral("tvsupervisor-%1-%2")
                      .arg(QCoreApplication::applicationPid())
                      .arg(QLatin1String(name)))
        .toStdString();
}

// The operator looks for the file by this name.
std::string Absolute(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

std::string SetAsideText(const std::string& path, const std::string& what,
                         const std::string& reason, const std::string& movedTo) {
    // Both paths are made absolute, so the message names them exactly, even when the configured
    // paths are relative.
    return Absolute(path) + " cannot be used as " + what + " (" + reason + "). It was moved to " +
           Absolute(movedTo) + " and the program starts with a new one.";
}
} // namespace

// Only fills in defaults and builds widgets and actions. Files, password, service and ports are
// opened later by FormCreate.
TForm1Orv2Main::TForm1Orv2Main(TShellSetup setup) : setup_(std::move(setup)) {
    // Default device listing, used by ShowEnabledPorts to offer devices for the ports.
    if (!setup_.listDevices) setup_.listDevices = [] { return ListSerialDevices(); };
    if (!setup_.makeProvider) {
        // A provider is made anew on each OpenPorts call, from the port paths in the INI.
        setup_.makeProvider = [](const TPortPaths& paths) -> std::unique_ptr<ISerialProvider> {
            return std::make_unique<TSimAwareSerialProvider>(paths);
        };
    }
    setObjectName(QStringLiteral("Form1Orv2Main"));
    setAccessibleName(QStringLiteral("TV Transmitter"));
    setWindowIcon(TDataModule1::Logo());
    resize(720, 520);

    // The window owns this action and hands it to the frames through FrameContext. WindowShortcut
    // lets the help key work in whichever frame has focus.
    about_ = new QAction(DataModule().ImageList1.Icon(60), QStringLiteral("About"), this);
    about_->setObjectName(QStringLiteral("Action1About"));
    about_->setToolTip(QStringLiteral("About"));
    about_->setShortcut(QKeySequence::HelpContents);
    about_->setShortcutContext(Qt::WindowShortcut);
    addAction(about_);
    connect(about_, &QAction::triggered, this, &TForm1Orv2Main::Action1AboutExecute);

    // The Connect drop-down: CheckConnecting fills it, each item's data is a TCommPort pointer,
    // and the sites frame shows it.
    popupMenuConnection_ = new QMenu(this);
    popupMenuConnection_->setObjectName(QStringLiteral("PopupMenuConnection"));
    popupMenuConnection_->setAccessibleName(QStringLiteral("Connect through"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setAccessibleName(QStringLiteral("Frame"));
    // Holds the single frame being shown; Place adds each new frame here.
    frameArea_ = new QVBoxLayout(client);
    frameArea_->setContentsMargins(0, 0, 0, 0);
    panel2_ = new TStatusPanel(this);
    // The status panel stays hidden except while ports are probed or a connection frame runs.
    panel2_->hide();

    // Without an injected keyring the window owns one. The destructor resets service_, which holds
    // it by reference, before ownKeyring_ goes with the members.
    if (!setup_.keyring) {
        ownKeyring_ = std::make_unique<TDesktopKeyring>();
        setup_.keyring = ownKeyring_.get();
    }
    service_ = std::make_unique<TServiceConsole>(*setup_.keyring);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("FramesAndAlarms"));
    split->setAccessibleName(QStringLiteral("Frame and alarms"));
    split->setChildrenCollapsible(false);
    split->addWidget(client);
    // The alarm list sits below the frames at a 3:2 height ratio. It stays hidden until the
    // service reports it is configured.
    alarmFrame_ = new TAlarmListFrame(*service_, split);
    split->addWidget(alarmFrame_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    alarmFrame_->setVisible(false);
    connect(service_.get(), &TServiceConsole::ConfiguredChanged, alarmFrame_, &QWidget::setVisible);
    // A single parameter from the alarm list opens the same trend window as the sites frame's
    // multi-parameter request.
    connect(alarmFrame_, &TAlarmListFrame::TrendRequested, this,
            [this](const QString& site, const QString& device, int parameter) {
                OpenServiceTrend(site, {{device, parameter}});
            });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(split, 1);
    layout->addWidget(panel2_);

    // Frame switches are deferred to this single-shot timer, so a frame is never destroyed inside
    // its own signal handler.
    changeMode_.setSingleShot(true);
    changeMode_.setInterval(kChangeModeMs);
    connect(&changeMode_, &QTimer::timeout, this, &TForm1Orv2Main::ChangeModeDone);
}

// Teardown order matters. The open session ends before its port list, the port list before the
// monitor that gets its reports, the frames before the lists they show, and the history is saved
// while its list still exists.
TForm1Orv2Main::~TForm1Orv2Main() {
    SavePassword();
    panel2_->Animate1()->Stop();
    changeMode_.stop();
    // A session still open ends before the port it runs on goes.
    connectionFrame_.reset();
    portsList_.reset();
    // panel2_ was registered as a view in FormCreate, so it is unregistered before the monitor
    // goes.
    if (portMonitor_) portMonitor_->RemoveView(panel2_);
    portMonitor_.reset();
    sitesFrame_.reset();
    sessionsFrame_.reset();
    devListFrame_.reset();
    // Saved after the device list frame is gone but before sessionList_ is freed. sessionList_ is
    // freed before devicesList_, which it was built over.
    SaveHistory();
    sessionList_.reset();
    sitesList_.reset();
    devicesList_.reset();
    // The frames that show the service's models go before them.
    delete alarmFrame_;
    service_.reset();
}

// Startup order: folders and first-start samples, then the sites, device and session lists, then
// the frame.
void TForm1Orv2Main::FormCreate() {
    std::string folderError;
    if (!setup_.paths.MakeFolders(folderError)) Dialogs().ShowMessage(folderError);
    OfferFirstStart();

    OpenSites();
    // Must exist before OpenHistory, which builds the session list over this pointer.
    devicesList_ = std::make_unique<TObjectsList>();
    OpenHistory();

    // Opening the ports below keeps the window responsive; none of the
    // frame's ways out may run before the probe has ended.
    SetState(TState::Busy);
    ShowSitesFrame();
    // Also loads ini_. StartService and OpenPorts below dereference ini_, so they must follow.
    LoadPassword();
    StartService();

    show();

    // The monitor is made before OpenPorts, because the port list is given its pointer.
    selectedPort_ = nullptr;
    portMonitor_ = std::make_unique<TPortMonitor>(setup_.dialogs);
    portMonitor_->AddView(panel2_);
    OpenPorts();

    // Lets the operator map ports to devices at startup. CheckConnecting then probes the ports and
    // calls Settle, which lifts the Busy state set above.
    ShowEnabledPorts();
    CheckConnecting();
    FocusShownFrame();
}

// Asks only when the first start is due. If the bundled sample resource cannot be read, Prepare
// gets an empty sites text.
void TForm1Orv2Main::OfferFirstStart() {
    const TFirstStart firstStart(setup_.paths);
    if (!firstStart.Due() || !Dialogs().Confirm(QString::fromStdString(firstStart.Question())))
        return;
    QFile samples(QStringLiteral(":/samples/ObjctsList.sdb"));
    const QByteArray sites = samples.open(QIODevice::ReadOnly) ? samples.readAll() : QByteArray();
    std::string error;
    if (!firstStart.Prepare(sites.toStdString(), error))
        Dialogs().ShowMessage("The files for a first try could not all be made:\n" + error);
}

// On a load failure ini_ becomes an empty file, and the bad one is moved aside so the next save
// does not overwrite it. Either way ini_ is non-null afterwards.
void TForm1Orv2Main::LoadIni() {
    ini_ = std::make_unique<TIniFile>();
    const std::string& path = setup_.paths.IniPath();
    if (ini_->Load(path)) {
        std::string error;
        // A code page problem is only reported; the loaded settings are kept.
        if (!UseIniCodePage(*ini_, error)) Dialogs().ShowMessage(path + ": " + error + ".");
        return;
    }
    const std::string reason = ini_->Error();
    ini_ = std::make_unique<TIniFile>();
    const std::string aside = AsidePath(path);
    if (QFile::rename(QString::fromStdString(path), QString::fromStdString(aside))) {
        Dialogs().ShowMessage(SetAsideText(path, "the settings file", reason, aside));
    } else {
        Dialogs().ShowMessage(path + " cannot be read (" + reason +
                              ") and could not be moved aside. The program starts with the "
                              "default settings.");
    }
}

void TForm1Orv2Main::OpenSites() {
    // The list's constructor may set an unusable file aside itself, and says so in its report. It
    // throws only when it can do neither.
    const std::string path = setup_.paths.DataFolder() + "/ObjctsList.sdb";
    try {
        sitesList_ = std::make_unique<TLANObjectsList>(this, path);
        const TSitesReport& r = sitesList_->Report();
        if (r.setAside)
            Dialogs().ShowMessage(
                SetAsideText(path, "the sites directory", r.reason, r.setAsidePath));
    } catch (const std::exception& e) {
        Dialogs().ShowMessage(Absolute(path) + " can be neither read nor set aside (" + e.what() +
                              "). The sites directory starts empty and cannot be saved there.");
        // A per-run temp path, so later saves do not touch the file that could not be used.
        sitesList_ = std::make_unique<TLANObjectsList>(this, ScratchPath("ObjctsList.sdb"));
    }
}

void TForm1Orv2Main::OpenHistory() {
    const std::string path = setup_.paths.DataFolder() + "/HistorySession.sdb";
    try {
        // Built over devicesList_, which FormCreate creates just before this call.
        sessionList_ = std::make_unique<TLANSessionList>(devicesList_.get(), path);
        const TOpenReport& r = sessionList_->Report();
        if (r.setAside)
            Dialogs().ShowMessage(
                SetAsideText(path, "the session history", r.reason, r.setAsidePath));
    } catch (const std::exception& e) {
        Dialogs().ShowMessage(Absolute(path) + " can be neither read nor set aside (" + e.what() +
                              "). The session history starts empty and cannot be saved there.");
        sessionList_ = std::make_unique<TLANSessionList>(devicesList_.get(),
                                                         ScratchPath("HistorySession.sdb"));
    }
}

void TForm1Orv2Main::SaveHistory() {
    if (!sessionList_) return;
    try {
        // Closed here, where a failure can still be told, rather than in
        // the destructor, which could only print it.
        sessionList_->Close();
    } catch (const std::exception& e) {
        Dialogs().ShowMessage("The session history could not be saved (" + std::string(e.what()) +
                              ").");
    }
}

// Re-applies the current enabled state to the new frame, so a frame placed while Busy starts
// disabled.
void TForm1Orv2Main::Place(QWidget* frame) {
    frameArea_->addWidget(frame);
    frame->show();
    SetState(state_);
}

void TForm1Orv2Main::FocusShownFrame() {
    // Focuses each frame that exists. Each mode switch resets the previous frame, so normally only
    // one exists.
    for (QWidget* frame :
         {static_cast<QWidget*>(sitesFrame_.get()), static_cast<QWidget*>(sessionsFrame_.get()),
          static_cast<QWidget*>(devListFrame_.get()),
          static_cast<QWidget*>(connectionFrame_.get())})
        if (frame) FocusMainView(*frame);
}

// A cancelled dialog (no value) counts as a wrong password. The typed text is compared after
// conversion to the ANSI bytes the password is stored in.
bool TForm1Orv2Main::CheckPassword(const std::string& expected) {
    const std::optional<QString> typed = Dialogs().AskPassword(this);
    const bool passed = typed && ToAnsi(*typed) == expected;
    if (!passed) Dialogs().ShowMessage("Illegal Pasword");
    return passed;
}

// The current password must be given first. The new one is written to the INI at once.
void TForm1Orv2Main::ChangePassword() {
    if (!CheckPassword(accessPassword_)) return;
    TFormNewPassword dialog(FromAnsi(accessPassword_), this);
    if (Dialogs().Exec(dialog) != QDialog::Accepted) return;
    accessPassword_ = ToAnsi(dialog.NewPassword());
    SavePassword();
}

void TForm1Orv2Main::LoadPassword() {
    LoadIni();
    accessPassword_ = ::LoadPassword(*ini_);
}

// Returns true when no INI was loaded, as when the window is destroyed before FormCreate ran.
bool TForm1Orv2Main::SavePassword() {
    if (!ini_) return true;
    ::SavePassword(*ini_, accessPassword_);
    if (ini_->Save(setup_.paths.IniPath())) return true;
    Dialogs().ShowMessage(setup_.paths.IniPath() + " could not be written (" + ini_->Error() +
                          "); the access password there is unchanged.");
    return false;
}

// Rebuilds the drop-down from a probe that runs synchronously here. Settle then returns the window
// to Ready unless a switch is queued.
void TForm1Orv2Main::CheckConnecting() {
    if (!portsList_) return;
    SetState(TState::Busy);
    panel2_->show();
    panel2_->Animate1()->Play(TAnimation::Probing);
    popupMenuConnection_->clear();
    for (const TConnectItem& item : ProbeEnabledPorts(*portsList_))
        AddConnectItem(item.caption, item.port);
    panel2_->Animate1()->Stop();
    panel2_->hide();
    Settle();
}

// Object names count from 1: the first item added becomes ConnectItem1. The data is a raw pointer
// into portsList_.
void TForm1Orv2Main::AddConnectItem(const std::string& caption, TCommPort* port) {
    QAction* item = popupMenuConnection_->addAction(FromAnsi(caption));
    item->setObjectName(
        QStringLiteral("ConnectItem%1").arg(popupMenuConnection_->actions().size()));
    item->setData(QVariant::fromValue(static_cast<void*>(port)));
}

// Returns true only when the dialog is accepted with at least one device chosen and an INI exists;
// the caller then re-probes.
bool TForm1Orv2Main::ShowEnabledPorts() {
    if (!portsList_) return false;
    std::vector<TPortListing> listing;
    // Without an INI the dialog lists no devices.
    if (ini_) listing = ListPorts(setup_.listDevices(), TPortsMapping(*ini_));
    TFormSetEnabledCOM dialog(portsList_->EnabledPorts(), std::move(listing), this);
    if (Dialogs().Exec(dialog) != QDialog::Accepted) return false;
    dialog.TakeMarks();
    if (dialog.ChosenDevices().empty() || !ini_) return false;
    TPortsMapping mapping(*ini_);
    for (const auto& [name, path] : dialog.ChosenDevices()) {
        std::string error;
        // A mapping that fails is reported, and the remaining ones are still applied.
        if (!mapping.Map(name, path, &error)) Dialogs().ShowMessage(name + ": " + error);
    }
    // Even if the save fails, the mappings stay in ini_ and are used by OpenPorts below.
    if (!ini_->Save(setup_.paths.IniPath()))
        Dialogs().ShowMessage(setup_.paths.IniPath() + " could not be written (" + ini_->Error() +
                              "); the devices chosen for the ports last until the program ends.");
    OpenPorts();
    return true;
}

void TForm1Orv2Main::OpenPorts() {
    // The Connect drop-down's items point into the port list.
    popupMenuConnection_->clear();
    // The old list goes before its provider is replaced, since the list refers to *provider_.
    portsList_.reset();
    // Dereferences ini_, so LoadIni must already have run.
    provider_ = setup_.makeProvider(TPortPaths::FromIni(*ini_));
    portsList_ = std::make_unique<TCommPortsList>(
        *provider_, portMonitor_.get(), *ini_, setup_.paths.IniPath(), setup_.paths.PortListPath(),
        setup_.dialogs, setup_.timings);
}

// A later call before the timeout replaces the queued mode and restarts the timer, so only the
// last request is carried out.
void TForm1Orv2Main::ChangeMode(int mode) {
    pendingMode_ = mode;
    SetState(TState::Busy);
    changeMode_.start();
}

// Drop-down items and the frames' actions are enabled only in Ready. The connection frame is not
// passed this state.
void TForm1Orv2Main::SetState(TState state) {
    state_ = state;
    const bool ready = state == TState::Ready;
    const TFrameState frame = ready ? TFrameState::Ready : TFrameState::Busy;
    for (QAction* item : popupMenuConnection_->actions())
        item->setEnabled(ready);
    if (sitesFrame_) sitesFrame_->SetState(frame);
    if (sessionsFrame_) sessionsFrame_->SetState(frame);
    if (devListFrame_) devListFrame_->SetState(frame);
}

void TForm1Orv2Main::Settle() {
    // pendingMode_ is -1 when no switch is queued. Otherwise the window stays Busy until
    // ChangeModeDone runs.
    SetState(pendingMode_ < 0 ? TState::Ready : TState::Busy);
}

// Every pointer here refers to objects the window owns, so a frame must not outlive the window.
TFrameContext TForm1Orv2Main::FrameContext() {
    TFrameContext context;
    context.images = setup_.dataModule;
    context.dialogs = setup_.dialogs;
    context.paths = &setup_.paths;
    context.about = about_;
    context.sites = sitesList_.get();
    context.history = sessionList_.get();
    context.window = this;
    context.service = service_.get();
    return context;
}

// Missing URL or User keys give empty strings.
void TForm1Orv2Main::StartService() {
    TServiceSettings settings;
    settings.url = QString::fromStdString(ini_->ReadString(kServiceSection, "URL", ""));
    settings.user = QString::fromStdString(ini_->ReadString(kServiceSection, "User", ""));
    service_->Configure(settings);
}

// An empty URL removes both keys from the INI. The new settings are applied even if the INI cannot
// be written.
void TForm1Orv2Main::EditServiceConnection() {
    const TServiceSettings was = service_->Settings();
    TServiceConnectionDialog dialog(was.url, was.user, this);
    if (Dialogs().Exec(dialog) != QDialog::Accepted) return;
    TServiceSettings settings{dialog.Url(), dialog.User()};
    if (settings.url.isEmpty()) {
        ini_->DeleteKey(kServiceSection, "URL");
        ini_->DeleteKey(kServiceSection, "User");
    } else {
        ini_->WriteString(kServiceSection, "URL", settings.url.toStdString());
        ini_->WriteString(kServiceSection, "User", settings.user.toStdString());
    }
    if (!ini_->Save(setup_.paths.IniPath()))
        Dialogs().ShowMessage(setup_.paths.IniPath() + " could not be written (" + ini_->Error() +
                              "); the service connection holds until the program ends.");
    service_->Configure(settings);
    // The password is stored only for a configured service with a non-empty password. A keyring
    // failure comes back through the callback as a notice.
    if (settings.Configured() && !dialog.Password().isEmpty()) {
        service_->StorePassword(dialog.Password(), [this](bool ok, const QString& error) {
            if (!ok)
                Dialogs().Tell(this,
                               tr("The password could not be kept in the desktop keyring (%1). "
                                  "It is used until the program ends.")
                                   .arg(error),
                               TMessageKind::Notice);
        });
    }
}

// Does nothing while no service is configured. The trend window reads from the configured URL.
void TForm1Orv2Main::OpenServiceTrend(const QString& site,
                                      const std::vector<std::pair<QString, int>>& parameters) {
    // The value log is read without a password: reading needs none.
    if (!service_->Configured()) return;
    OpenTrendWindow(QUrl(service_->Settings().url), site, parameters, this);
}

// Makes a fresh frame each time, because switching away destroys the old one. It is placed before
// FillTree, so the tree is filled in a shown frame.
void TForm1Orv2Main::ShowSitesFrame() {
    panel2_->Animate1()->Stop();
    sitesFrame_ = std::make_unique<TFrame1Orv2Main>(FrameContext(), popupMenuConnection_);
    TFrame1Orv2Main* frame = sitesFrame_.get();
    connect(frame, &TFrame1Orv2Main::ConnectRequested, this, &TForm1Orv2Main::ConnectRequested);
    connect(frame, &TFrame1Orv2Main::SessionsRequested, this, [this] { ChangeMode(ToSessions); });
    connect(frame, &TFrame1Orv2Main::EditSitesRequested, this, &TForm1Orv2Main::EditSites);
    connect(frame, &TFrame1Orv2Main::ChangePasswordRequested, this,
            &TForm1Orv2Main::ChangePassword);
    // Re-probes only when ShowEnabledPorts reports that ports were remapped and reopened.
    connect(frame, &TFrame1Orv2Main::EnabledPortsRequested, this, [this] {
        // Ports given a device are opened anew: probe them for the drop-down.
        if (ShowEnabledPorts()) CheckConnecting();
    });
    connect(frame, &TFrame1Orv2Main::CheckConnectingRequested, this,
            &TForm1Orv2Main::CheckConnecting);
    connect(frame, &TFrame1Orv2Main::ServiceSettingsRequested, this,
            &TForm1Orv2Main::EditServiceConnection);
    connect(frame, &TFrame1Orv2Main::TrendRequested, this, &TForm1Orv2Main::OpenServiceTrend);
    Place(frame);
    frame->FillTree();
    panel2_->hide();
    setWindowTitle(kCaptionSites);
}

// A fresh browser each time, filled from the session history in FrameContext.
void TForm1Orv2Main::ShowSessionsFrame() {
    sessionsFrame_ = std::make_unique<TFrame1Sessions>(FrameContext());
    connect(sessionsFrame_.get(), &TFrame1Sessions::ViewRequested, this,
            [this] { ChangeMode(ToDevList); });
    connect(sessionsFrame_.get(), &TFrame1Sessions::BackRequested, this,
            [this] { ChangeMode(ToSites); });
    Place(sessionsFrame_.get());
    sessionsFrame_->FillSessions();
    setWindowTitle(kCaptionSessions);
}

// Ignored when no ports are open. The choice is kept for the deferred switch, because the frame
// that sent it is about to be destroyed.
void TForm1Orv2Main::ConnectRequested(TLANDObject* site, TCommPort* port) {
    if (!portsList_ || portsList_->Count() == 0) return;
    chosenSite_ = site;
    chosenPort_ = port;
    ChangeMode(ToConnection);
}

// The tree is refilled however the editor closes, since it edits sitesList_ in place.
void TForm1Orv2Main::EditSites() {
    if (!CheckPassword(accessPassword_)) return;
    TFormObjectsListEd editor(*sitesList_, Dialogs(), this);
    Dialogs().Exec(editor);
    if (sitesFrame_) sitesFrame_->FillTree();
}

// Runs on the timer. pendingMode_ is cleared before SwitchTo, so a ChangeMode made during the
// switch queues a new mode, and Settle keeps the window Busy for it.
void TForm1Orv2Main::ChangeModeDone() {
    // A dialog a frame opened (its parent) would be freed with the frame
    // while its modal run still holds it: the switch waits until it closes.
    if (QApplication::activeModalWidget()) {
        // Tries again after another interval while any modal dialog is open.
        changeMode_.start();
        return;
    }
    const int mode = pendingMode_;
    pendingMode_ = -1;
    SwitchTo(mode);
    // Opening a session may already have asked to leave it again.
    Settle();
    FocusShownFrame();
}

// Each case first checks that its source frame exists, so a repeated or stale request leaves the
// window as it is.
void TForm1Orv2Main::SwitchTo(int mode) {
    switch (mode) {
    case ToSessions:
        if (!sitesFrame_) return;
        sitesFrame_.reset();
        ShowSessionsFrame();
        break;
    case ToSites:
        if (!sessionsFrame_) return;
        sessionsFrame_.reset();
        ShowSitesFrame();
        break;
    case ToDevList:
        // Needs the sessions browser and a factory; the factory may return null.
        if (!sessionsFrame_ || !setup_.makeDevListFrame) return;
        // A session that cannot be shown leaves the browser as it was.
        devListFrame_ = setup_.makeDevListFrame(FrameContext());
        if (!devListFrame_) return;
        connect(devListFrame_.get(), &TOfflineFrameBase::BackRequested, this,
                [this] { ChangeMode(FromDevList); });
        // The browser is dropped only after the device list frame was made.
        sessionsFrame_.reset();
        Place(devListFrame_.get());
        setWindowTitle(kCaptionPlain);
        break;
    case FromDevList:
        if (!devListFrame_) return;
        devListFrame_.reset();
        ShowSessionsFrame();
        break;
    case ToConnection: {
        if (!sitesFrame_ || !setup_.makeConnectionFrame) return;
        // The pending choice becomes the selection the connection frame is built on.
        selectedPort_ = chosenPort_;
        selectedSite_ = chosenSite_;
        sitesFrame_.reset();
        panel2_->show();
        panel2_->Animate1()->Play(TAnimation::Probing);
        TConnectionContext context;
        context.frame = FrameContext();
        context.port = selectedPort_;
        context.site = selectedSite_;
        context.devices = devicesList_.get();
        context.panel = panel2_;
        connectionFrame_ = setup_.makeConnectionFrame(context);
        connect(connectionFrame_.get(), &TConnectionFrameBase::Closed, this,
                [this] { ChangeMode(FromConnection); });
        Place(connectionFrame_.get());
        setWindowTitle(kCaptionPlain);
        // The session is opened only after the frame is placed and shown, with the probing
        // animation running.
        connectionFrame_->OpenSession();
        if (connectionFrame_) panel2_->Animate1()->Play(TAnimation::Running);
        break;
    }
    case FromConnection:
        if (!connectionFrame_) return;
        // The panel is hidden before the frame that used it is destroyed; ShowSitesFrame then
        // rebuilds the start page.
        panel2_->hide();
        connectionFrame_.reset();
        ShowSitesFrame();
        break;
    default:
        break;
    }
}

void TForm1Orv2Main::Action1AboutExecute() {
    TAboutBox1 box(this);
    Dialogs().Exec(box);
}

// The window refuses to close while a connection frame is open; that frame must be closed first.
void TForm1Orv2Main::closeEvent(QCloseEvent* event) {
    if (connectionFrame_)
        event->ignore();
    else
        event->accept();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one main window: it owns everything that lives for the
// whole run (the port list, the line monitor, the sites directory, the
// device tree, the session history, the access password) and shows, above
// the status panel, one of its frames at a time, switching between them
// only through a deferred change of mode. It calls its frames; they answer
// with signals it connects, and never see the window itself.
#pragma once

#include "DataModule.h"
#include "FrameParts.h"
#include "ProgramPaths.h"
#include "SerialComm.h"
#include "SerialDeviceList.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IDialogs;
class IKeyring;
class ISerialProvider;
class QSplitter;
class TAlarmListFrame;
class TServiceConsole;
class QMenu;
class QVBoxLayout;
class TCommPortsList;
class TFrame1Orv2Main;
class TFrame1Sessions;
class TIniFile;
class TLANDObject;
class TLANObjectsList;
class TLANSessionList;
class TObjectsList;
class TPortMonitor;
class TPortPaths;
class TStatusPanel;

using TConnectionFrameFactory =
    std::function<std::unique_ptr<TConnectionFrameBase>(const TConnectionContext&)>;
// The offline device list of the session chosen in the sessions browser;
// null (the operator told why) when that session cannot be shown.
using TDevListFrameFactory =
    std::function<std::unique_ptr<TOfflineFrameBase>(const TFrameContext&)>;
using TProviderFactory = std::function<std::unique_ptr<ISerialProvider>(const TPortPaths&)>;

struct TShellSetup {
    TProgramPaths paths;
    IDialogs* dialogs = nullptr;              // borrowed
    const TDataModule1* dataModule = nullptr; // borrowed
    TPortTimings timings;
    // The serial ports by name; by default the INI file's PORTS mapping
    // with simulated sites for "sim:" paths.
    TProviderFactory makeProvider;
    // The machine's serial devices, offered for COM names without one; by
    // default the system's.
    std::function<std::vector<TSerialDeviceInfo>()> listDevices;
    // Without them modes 4 and 2 change nothing.
    TConnectionFrameFactory makeConnectionFrame;
    TDevListFrameFactory makeDevListFrame;
    // Where the service's password is kept; the desktop keyring when null.
    IKeyring* keyring = nullptr; // borrowed
};

class TForm1Orv2Main : public QWidget {
    Q_OBJECT
public:
    enum TMode {
        ToSessions = 0,
        ToSites = 1,
        ToDevList = 2,
        FromDevList = 3,
        ToConnection = 4,
        FromConnection = 5
    };
    // Busy while the ports are probed and while a change of frames is
    // pending: the shown frame takes no commands then.
    enum class TState { Busy, Ready };
    static constexpr int kChangeModeMs = 200;

    explicit TForm1Orv2Main(TShellSetup setup);
    // FormDestroy.
    ~TForm1Orv2Main() override;

    // The start-up steps; the window is shown half way through.
    void FormCreate();

    bool CheckPassword(const std::string& expected);
    void ChangePassword();
    void LoadPassword();
    // False (and the operator told) when the INI file could not be written.
    bool SavePassword();
    void CheckConnecting();
    // Leaves the shown frame for `mode` once the event loop is back.
    void ChangeMode(int mode);
    void ShowSitesFrame();
    void Action1AboutExecute();
    // The enabled ports dialog on the port list's enabled ports. True when
    // ports were given devices: the ports are open anew and not yet probed.
    bool ShowEnabledPorts();

    TState State() const { return state_; }
    TCommPortsList* PortsList() const { return portsList_.get(); }
    TCommPort* SelectedPort() const { return selectedPort_; }
    TPortMonitor* PortMonitor() const { return portMonitor_.get(); }
    TLANObjectsList* SitesList() const { return sitesList_.get(); }
    TLANDObject* SelectedSite() const { return selectedSite_; }
    TLANSessionList* SessionList() const { return sessionList_.get(); }
    TObjectsList* DevicesList() const { return devicesList_.get(); }
    const std::string& AccessPassword() const { return accessPassword_; }
    TStatusPanel* Panel2() const { return panel2_; }
    QMenu* PopupMenuConnection() const { return popupMenuConnection_; }
    QAction* Action1About() const { return about_; }
    IDialogs& Dialogs() const { return *setup_.dialogs; }
    const TProgramPaths& Paths() const { return setup_.paths; }
    const TDataModule1& DataModule() const { return *setup_.dataModule; }

    TFrame1Orv2Main* SitesFrame() const { return sitesFrame_.get(); }
    TFrame1Sessions* SessionsFrame() const { return sessionsFrame_.get(); }
    TConnectionFrameBase* ConnectionFrame() const { return connectionFrame_.get(); }
    TOfflineFrameBase* DevListFrame() const { return devListFrame_.get(); }
    TServiceConsole* Service() const { return service_.get(); }
    TAlarmListFrame* AlarmFrame() const { return alarmFrame_; }
    // The service connection dialog; what the operator enters there is
    // kept (the password in the keyring) and used at once.
    void EditServiceConnection();
    // A trend window of `parameters` (device id, index) of `site` from the
    // service's value log; nothing without a service.
    void OpenServiceTrend(const QString& site,
                          const std::vector<std::pair<QString, int>>& parameters);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Sets the enabled state of all the window's actions, and of the shown
    // frame's, from `state`.
    void SetState(TState state);
    // Ready, unless a change of frames is still pending.
    void Settle();
    TFrameContext FrameContext();
    void ConnectRequested(TLANDObject* site, TCommPort* port);
    void EditSites();
    void ChangeModeDone();
    void SwitchTo(int mode);
    void AddConnectItem(const std::string& caption, TCommPort* port);
    void Place(QWidget* frame);
    // The keyboard to the main view of the frame shown, whichever it is.
    void FocusShownFrame();
    void ShowSessionsFrame();
    // The sample sites and the simulated site, when the operator wants
    // them on the first start of an installed program.
    void OfferFirstStart();
    void LoadIni();
    // A port list (and the ports' provider) on the INI file's mapping.
    void OpenPorts();
    void OpenSites();
    void OpenHistory();
    void SaveHistory();
    // The service as the INI file names it.
    void StartService();

    TShellSetup setup_;
    std::unique_ptr<TIniFile> ini_;
    std::unique_ptr<ISerialProvider> provider_;

    std::unique_ptr<TPortMonitor> portMonitor_;
    std::unique_ptr<TCommPortsList> portsList_;
    TCommPort* selectedPort_ = nullptr;
    std::unique_ptr<TLANObjectsList> sitesList_;
    TLANDObject* selectedSite_ = nullptr;
    std::unique_ptr<TObjectsList> devicesList_;
    std::unique_ptr<TLANSessionList> sessionList_;
    std::string accessPassword_;

    std::unique_ptr<TFrame1Orv2Main> sitesFrame_;
    std::unique_ptr<TFrame1Sessions> sessionsFrame_;
    std::unique_ptr<TConnectionFrameBase> connectionFrame_;
    std::unique_ptr<TOfflineFrameBase> devListFrame_;
    std::unique_ptr<IKeyring> ownKeyring_;
    std::unique_ptr<TServiceConsole> service_;
    TAlarmListFrame* alarmFrame_;

    QVBoxLayout* frameArea_;
    TStatusPanel* panel2_;
    QMenu* popupMenuConnection_;
    QAction* about_;
    QTimer changeMode_;
    int pendingMode_ = -1;
    TState state_ = TState::Busy;
    // The Connect choice, taken by the switch to the connection window.
    TLANDObject* chosenSite_ = nullptr;
    TCommPort* chosenPort_ = nullptr;
};

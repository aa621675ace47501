// SPDX-License-Identifier: GPL-3.0-or-later
// The connection window: the frame the main window shows while a session
// with a site is open. It opens the session on the chosen port for the
// chosen site, shows the device tree and the selected device's parameters,
// attributes, controls, commands and history, and turns the operator's
// actions into requests. It owns the session controller and the five views
// for the life of the session; the controller reaches the views only
// through TConnectedViews. The views report up with signals and get the
// session's requests from the window, never the window itself.
//
// The shell's connection frame creates it, calls OpenSession once, and
// answers CloseRequested by switching back to the sites frame (freeing the
// frame from the event loop, never from inside one of its handlers).
#pragma once

#include "Animation.h"
#include "AttributesMonitor.h"
#include "ControlsMonitor.h"
#include "Dialogs.h"
#include "LANMonitor.h"
#include "LANSession.h"
#include "ObjectsMonitor.h"
#include "ParametersMonitor.h"
#include "Reports.h"
#include "Sites.h"
#include "ViewIcons.h"

#include <QIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeView;

// What the main window lends the frame for one session.
struct TConnectionSetup {
    // The chosen port; null: the session fails to open.
    TCommPort* port = nullptr;
    // The chosen site; null: a site reached without dialling, not named in
    // the history.
    TLANDObject* site = nullptr;
    // Where a session that came up is recorded; null: it is not.
    TLANSessionList* history = nullptr;
    // The main window's "About" action, put on the tool bar when given.
    QAction* about = nullptr;
    // Shows the session and history reports (a modal preview that offers
    // printing); "Print" stays disabled without it.
    std::function<void(const TReportDocument&)> print = nullptr;
    // The folder that holds the libraries ("Parameters", "Atttributes").
    std::string programFolder = {};
    // The program's logo at the tool bar's start; its name in text without.
    QIcon logo = {};
};

class TFrame1ConnectedWin;
class TForm1Settings;

// The controller's one way to the windows: forwards to the five views and
// the frame.
class TConnectedViews : public ISessionViews {
public:
    explicit TConnectedViews(TFrame1ConnectedWin& frame) : frame_(frame) {}
    void Clear() override;
    void DeviceAdded(TLANObject& device) override;
    void DiscoveryIncomplete() override;
    void Rebuild(TView view, TLANObject& device) override;
    void Enable(bool on) override;
    void UpdateValues(TLANObject& device) override;
    void UpdateIndicators(TLANObject& device) override;
    void SetAttributeValue(TLANObject& device, int index, const std::string& text) override;
    void SetControlValue(TLANObject& device, int index, int value) override;
    void ShowHubState(std::uint8_t state) override;
    void FillHistory() override;
    void EnableSessionActions(bool on) override;
    void ShowCancelDialing(bool on) override;
    void SetLabelTime(const std::string& text) override;
    void SessionLost() override;
    void StopAnimation() override;
    bool SettingsDialogOpen() override;
    void ShowDeviceClock(TLANObject& device, const TDeviceClock& clock) override;
    void ShowCalibration(TLANObject& device, int value) override;
    void ShowMessage(const std::string& text) override;
    std::optional<std::string> AskPassword() override;

private:
    TFrame1ConnectedWin& frame_;
};

class TFrame1ConnectedWin : public QWidget {
    Q_OBJECT
public:
    // `devices` is the main window's device tree (borrowed), as are
    // everything in `setup`, `dialogs` and `icons`. Every message box and
    // dialog of the session and the device dialogs goes through `dialogs`.
    TFrame1ConnectedWin(TObjectsList& devices, const TConnectionSetup& setup, IDialogs& dialogs,
                        const IViewIcons& icons, QWidget* parent = nullptr);
    ~TFrame1ConnectedWin() override;

    void OpenSession();
    // Stops the session and records it when it came up.
    void EndSession();
    void ResetHistoryColumns();
    void FillHistory();
    void ShowHubState(std::uint8_t flags);
    void PressHubButton(int address);
    void SelectHub(int channel);
    // "Print": the session report of this session, then its history.
    void PrintReports();
    // "Settings": the device settings dialog for the device shown.
    void OpenSettings();
    // "Settings Parameters": the library editor on the selected device's
    // parameters.
    void OpenParameterLibrary();
    // The settings dialog while it is shown, else null.
    TForm1Settings* SettingsDialog() const { return settingsDialog_; }
    // "Disconnect": once, however often asked; carried out when no step of
    // the session is on the stack.
    void CloseSession();
    void SessionLost();

    bool Connected() const { return connected_; }
    std::uint8_t HubFlags() const { return hubFlags_; }
    TLANMonitor* Session() const { return lanMonitor_.get(); }
    TCommPort* Port() const { return setup_.port; }
    IDialogs& Dialogs() { return dialogs_; }
    void Log(const std::string& text);

    // The controller allows "Request", "Refresh" and "Disconnect".
    void EnableSessionActions(bool on);
    // The cancel button, while a modem dials.
    void ShowCancelDialing(bool on);

    TObjectsMonitor& ObjectsView() { return *objectsMonitor_; }
    TParametersMonitor& ParametersView() { return *parametersMonitor_; }
    TAttributesMonitor& AttributesView() { return *attributesMonitor_; }
    TControlsMonitor& ControlsView() { return *controlsMonitor_; }
    TCommandsMonitor& CommandsView() { return *commandsMonitor_; }

signals:
    // Back to the sites frame.
    void CloseRequested();
    // The time of the last traffic, and the session's start and end.
    void LabelTime(const QString& text);
    void LabelTimeConn(const QString& text);
    // The status panel's indicator.
    void Animation(TAnimation look);

private:
    // Everything that decides which actions are on and shown.
    struct TActionState {
        // The controller allows the session's actions.
        bool sessionActions = true;
        bool closing = false;
        bool dialing = false;
        // The device shown has alarm indicators (and the parameter tools).
        bool indicators = false;
        bool scanning = false;
    };
    // Sets every action's and tool's enabled and shown state from state_
    // and the session's hub state.
    void ApplyState();
    // "Select All" back on the select button, unpressed.
    void ResetSelectButton();
    void DeviceShown(TLANObject* device);
    void ScanningChanged(bool on);
    void HubChannelClicked(int channel, int address);
    // The session's requests to the views, or none.
    void LendRequests(TSessionRequests* requests);
    void BuildActions();
    void BuildLayout();
    QWidget* BuildParametersPage();
    QWidget* BuildAttributesPage();
    QWidget* BuildHistoryPage();
    QAction* MakeAction(const char* name, const QString& text, int image);
    void CloseNow();
    bool CloseMustWait() const;
    void Request();
    void Refresh();
    void SelectAllToggled();
    void ReadParam();
    void ClearClick();
    void ReqHistory();
    void HubAction(int channel);
    void CancelDialing();

    TObjectsList& objects_;
    TConnectionSetup setup_;
    IDialogs& dialogs_;
    const IViewIcons& icons_;
    TConnectedViews views_{*this};
    std::unique_ptr<TLANMonitor> lanMonitor_;
    bool connected_ = false;
    bool opening_ = false;
    bool closing_ = false;
    std::optional<bool> notConnectedAtClose_;
    TActionState state_;
    std::uint8_t hubFlags_ = 0;
    QString labelTimeConn_;
    TForm1Settings* settingsDialog_ = nullptr;
    // A device dialog is shown: the session must not close under it.
    bool dialogOpen_ = false;

    // Actions.
    QAction *aSettings_, *aSettingsParam_, *aCloseSession_, *aRequest_, *aRefresh_;
    QAction *aCycle_, *aSelectAll_, *aDeselectAll_, *aReadParam_, *aReqHistory_, *aPrint_;
    QAction* aHub_[4];
    QActionGroup* hubGroup_;

    // Widgets (children of the frame).
    QToolBar *toolBar1_, *toolBar3_, *toolBar4_;
    QToolButton *toolButton13_, *toolButtonConnect_, *toolButton5_;
    QAction* cancelDialAction_;
    QToolButton *toolButtonCycle_, *toolButtonSelectParam_, *toolButtonClear_;
    QToolButton* hubButtons_[4];
    // The tool bar's own actions for the hub buttons: they show and hide them.
    QAction* hubButtonActions_[4];
    QTreeView* treeView1_;
    QLabel* panelDevName_;
    QTabWidget* pageControl1_;
    QTreeView *listViewParam_, *valueListEditor2_, *valueListEditor3_, *valueListEditor4_;
    QTreeView* listView1_;
    QStandardItemModel* historyModel_;
    QSpinBox* upDownScanInterval_;
    QCheckBox* checkBox1_;
    QWidget* panel8_;
    QLabel *panelALC_, *panelTEMP_, *panelOWERC_, *panelVSWR_;
    QWidget* panelParam_;
    QLabel *label2_, *label3_, *label4_;
    QSlider *trackBar2_, *trackBar3_, *trackBar4_;
    QLineEdit *edit2_, *edit3_, *edit4_;
    QToolButton* speedButton3_;
    QWidget* panelControl_;
    QSlider* trackBar1_;
    QSpinBox* upDown1_;
    QLabel* label1_;
    QToolButton* speedButton2_;

    // Views, created after the widgets they drive; the objects view last,
    // as it drives the other four.
    std::unique_ptr<TAttributesMonitor> attributesMonitor_;
    std::unique_ptr<TControlsMonitor> controlsMonitor_;
    std::unique_ptr<TCommandsMonitor> commandsMonitor_;
    std::unique_ptr<TParametersMonitor> parametersMonitor_;
    std::unique_ptr<TObjectsMonitor> objectsMonitor_;
};

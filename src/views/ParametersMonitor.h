// SPDX-License-Identifier: GPL-3.0-or-later
// The "Parameters" page of the connection window: the selected device's
// parameters against their limits, the four indicator panels, single and
// cyclic reading of the checked rows, and the set panel (one slider, or the
// three of U, U1 and Current).
#pragma once

#include "DeviceKey.h"
#include "ObjectsList.h"
#include "ParametersModel.h"
#include "ShownDevice.h"

#include <QObject>
#include <QTimer>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTreeView;
class QWidget;
class TSessionRequests;

// The page's widgets, borrowed from the frame.
struct TParameterWidgets {
    QTreeView* list;
    QSpinBox* interval;
    QCheckBox* readControls;
    QLabel *alr, *temp, *owerc, *vswr;
    QWidget* setPanel;
    QLabel *uLabel, *u1Label, *currentLabel;
    QSlider *uTrack, *u1Track, *currentTrack;
    QLineEdit *uEdit, *u1Edit, *currentEdit;
};

class TParametersMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kSingleHeight = 35;
    static constexpr int kTripleHeight = 88;

    TParametersMonitor(const TObjectsList& objects, const TParameterWidgets& w,
                       const IViewIcons& icons);

    // The session's requests; null while there is no session.
    void SetRequests(TSessionRequests* requests) { requests_ = requests; }
    // Shows nothing.
    void Clear();
    // Shows `device`'s parameters; the scan stops. The set panel belongs to
    // the device it was opened for: it closes when another one is shown.
    void Show(const TLANObject* device);
    // `device`'s parameters changed: shown again when it is the one shown.
    void Rebuild(const TLANObject& device);
    // Values or the state of `device` arrived.
    void UpdateValues(const TLANObject& device);
    void UpdateIndicators(const TLANObject& device);
    void Enable(bool on);
    bool Enabled() const { return enabled_; }
    void ReadChecked();
    // "Cycle" pressed or released (the frame's action is the button).
    void CycleChanged(bool down);
    void StopScan();
    void CheckAll(bool on);
    void RowClick();
    // Sends the panel's values to the parameter and device it was opened
    // for, then reads that device's values back.
    void ApplyClick();
    void HideSetPanel();

    bool Scanning() const { return timer_.isActive(); }
    int TimerInterval() const { return timer_.interval(); }
    bool Triple() const { return triple_; }
    int URow() const { return uRow_; }
    int CurrentRow() const { return currentRow_; }
    TParametersModel& Model() { return model_; }

signals:
    // A scan started or stopped: the shown device must not change while
    // it is scanned.
    void ScanChanged(bool on);

private:
    void Fill();
    void ShowIndicators();
    void ReadAll(const TDeviceKey& target);
    void ScanTimer();
    TLANObject* Device() const;
    void SetUpTrack(QSlider& track, QLineEdit& edit, const TParameterRow& p);
    void ShowTrack(QSlider& track, QLineEdit& edit, int row);
    void Colour(QLabel& panel, bool alarm);

    TShownDevice shown_;
    TSessionRequests* requests_ = nullptr;
    TParameterWidgets w_;
    TParametersModel model_;
    QTimer timer_;
    bool enabled_ = false;
    bool triple_ = false;
    int uRow_ = 0;
    int currentRow_ = 0;
    std::optional<TDeviceKey> panelDevice_;
};

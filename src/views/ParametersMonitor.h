// The "Parameters" page of the connection window: the selected device's
// parameters against their limits, the four indicator panels, single and
// cyclic reading of the checked rows, and the set panel (one slider, or the
// three of U, U1 and Current).
#pragma once

#include "ObjectsList.h"
#include "ParametersModel.h"

#include <QObject>
#include <QTimer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTreeView;
class QWidget;
class TFrame1ConnectedWin;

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

    TParametersMonitor(TFrame1ConnectedWin& frame, TObjectsList& objects,
                       const TParameterWidgets& w, const IViewIcons& icons);

    void Clear();
    void Rebuild();
    void UpdateValues();
    void UpdateIndicators();
    void Enable(bool on);
    bool Enabled() const { return enabled_; }
    void ReadChecked();
    void ReadAll();
    // "Cycle" pressed or released (the frame's action is the button).
    void CycleChanged(bool down);
    void StopScan();
    void CheckAll(bool on);
    void RowClick();
    void ApplyClick();
    void HideSetPanel();

    bool Scanning() const { return timer_.isActive(); }
    int TimerInterval() const { return timer_.interval(); }
    bool Triple() const { return triple_; }
    int URow() const { return uRow_; }
    int CurrentRow() const { return currentRow_; }
    TParametersModel& Model() { return model_; }

private:
    void ScanTimer();
    TLANObject* Device() const;
    void SetUpTrack(QSlider& track, QLineEdit& edit, const TParameterRow& p);
    void ShowTrack(QSlider& track, QLineEdit& edit, int row);
    void Colour(QLabel& panel, bool alarm);

    TFrame1ConnectedWin& frame_;
    TObjectsList& objects_;
    TParameterWidgets w_;
    TParametersModel model_;
    QTimer timer_;
    bool enabled_ = false;
    bool triple_ = false;
    int uRow_ = 0;
    int currentRow_ = 0;
};

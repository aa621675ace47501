// The controls and commands lists of the connection window: a control is
// set with a slider and a spin box on its set panel; a command is sent by
// the button of its row.
#pragma once

#include "ObjectsList.h"

#include <QObject>
#include <QStandardItemModel>
#include <cstdint>

class QLabel;
class QSlider;
class QSpinBox;
class QTreeView;
class QWidget;
class TFrame1ConnectedWin;

// The controls set panel's widgets, borrowed from the frame.
struct TControlPanel {
    QWidget* panel;
    QSlider* track;
    QSpinBox* upDown;
    QLabel* label;
};

class TControlsMonitor : public QObject {
    Q_OBJECT
public:
    TControlsMonitor(TFrame1ConnectedWin& frame, TObjectsList& objects, QTreeView& editor,
                     const TControlPanel& panel);
    void Clear();
    void Rebuild();
    // A control's value arrived.
    void SetValue(int index, int value);
    // A click on row `row`: the set panel for that control.
    void SelectCell(int row);
    void ApplyClick();
    int ControlRow() const { return controlRow_; }
    QStandardItemModel& Model() { return model_; }

private:
    TFrame1ConnectedWin& frame_;
    TObjectsList& objects_;
    TControlPanel panel_;
    QStandardItemModel model_;
    int controlRow_ = -1;
};

class TCommandsMonitor : public QObject {
    Q_OBJECT
public:
    TCommandsMonitor(TFrame1ConnectedWin& frame, TObjectsList& objects, QTreeView& editor);
    void Clear();
    void Rebuild();
    // The button of row `row`: sends that command.
    void SendClick(int row);
    // Sends command `number`, logged with the name of the row whose ID it
    // is (the Clear button sends 1).
    void Send(std::uint8_t number);
    std::uint8_t CommandNo() const { return commandNo_; }
    QStandardItemModel& Model() { return model_; }

private:
    void AddButtons();

    TFrame1ConnectedWin& frame_;
    TObjectsList& objects_;
    QTreeView& editor_;
    QStandardItemModel model_;
    std::uint8_t commandNo_ = 0;
};

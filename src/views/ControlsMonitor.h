// SPDX-License-Identifier: GPL-3.0-or-later
// The controls and commands lists of the connection window: a control is
// set with a slider and a spin box on its set panel; a command is sent by
// the button of its row. Both send to the device they show, through the
// session's requests the window lends them while a session is open.
#pragma once

#include "DeviceKey.h"
#include "ObjectsList.h"
#include "ShownDevice.h"
#include "ValueListModel.h"

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QSlider;
class QSpinBox;
class QTreeView;
class QWidget;
class TSessionRequests;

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
    TControlsMonitor(const TObjectsList& objects, QTreeView& editor, const TControlPanel& panel);
    // The session's requests; null while there is no session.
    void SetRequests(TSessionRequests* requests) { requests_ = requests; }
    // Shows nothing; the set panel closes.
    void Clear();
    // Shows `device`'s controls. The set panel belongs to the device it was
    // opened for: it closes when another device is shown.
    void Show(const TLANObject* device);
    // `device`'s controls changed: shown again when it is the one shown.
    void Rebuild(const TLANObject& device);
    // The value of `device`'s control `index` arrived.
    void SetValue(const TLANObject& device, int index, int value);
    // Row `row` chosen, by mouse or keys: the set panel for that control.
    void SelectCell(int row);
    // Sends the panel's value to the control and device it was opened for.
    void ApplyClick();
    int ControlRow() const { return controlRow_; }
    bool PanelOpen() const { return panelDevice_.has_value(); }
    TValueListModel& Model() { return model_; }

private:
    void Fill();
    void ClosePanel();

    TShownDevice shown_;
    TSessionRequests* requests_ = nullptr;
    TControlPanel panel_;
    TValueListModel model_{"Control", "Value"};
    int controlRow_ = -1;
    std::optional<TDeviceKey> panelDevice_;
};

class TCommandsMonitor : public QObject {
    Q_OBJECT
public:
    TCommandsMonitor(const TObjectsList& objects, QTreeView& editor);
    void SetRequests(TSessionRequests* requests) { requests_ = requests; }
    void Clear();
    void Show(const TLANObject* device);
    void Rebuild(const TLANObject& device);
    // The button of row `row`: sends that command.
    void SendClick(int row);
    // Sends command `number` to the device shown, logged with the name of
    // the row whose ID it is (the Clear button sends 1).
    void Send(std::uint8_t number);
    std::uint8_t CommandNo() const { return commandNo_; }
    TValueListModel& Model() { return model_; }

signals:
    // A line for the session's log.
    void Logged(const std::string& text);

private:
    void Fill();
    void AddButtons();

    TShownDevice shown_;
    TSessionRequests* requests_ = nullptr;
    QTreeView& editor_;
    TValueListModel model_{"Command", "Value"};
    std::uint8_t commandNo_ = 0;
};

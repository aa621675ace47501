// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlsMonitor.h"

#include "EventPump.h"
#include "Requests.h"
#include "ViewText.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>

// ---- Controls

TControlsMonitor::TControlsMonitor(const TObjectsList& objects, QTreeView& editor,
                                   const TControlPanel& panel)
    : shown_(objects), panel_(panel) {
    // The selection model that the next connect listens to belongs to the view once a model is
    // set, so setModel has to come first.
    editor.setModel(&model_);
    // The panel follows the highlighted row, whether the mouse or the
    // arrow keys moved it.
    connect(editor.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& index) {
                // A current index that becomes invalid, such as when the rows are replaced, opens
                // no panel.
                if (index.isValid()) SelectCell(index.row());
            });
    // A click on the row that is already current raises no currentRowChanged, so this is what
    // reopens the panel on that row after it was closed.
    connect(&editor, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { SelectCell(index.row()); });
    // The slider and the spin box follow each other; neither echoes back.
    connect(panel_.track, &QSlider::valueChanged, this, [this](int v) {
        const QSignalBlocker block(panel_.upDown);
        panel_.upDown->setValue(v);
    });
    connect(panel_.upDown, &QSpinBox::valueChanged, this, [this](int v) {
        const QSignalBlocker block(panel_.track);
        panel_.track->setValue(v);
    });
    // The panel starts hidden and disabled, with no device, so ApplyClick does nothing until a row
    // is chosen.
    ClosePanel();
}

void TControlsMonitor::Clear() {
    Show(nullptr);
}

void TControlsMonitor::Show(const TLANObject* device) {
    // Showing the same device again keeps the panel open on its row; a null or different device
    // closes it.
    if (!device || !shown_.Is(*device)) ClosePanel();
    shown_.Set(device);
    Fill();
}

void TControlsMonitor::Rebuild(const TLANObject& device) {
    if (shown_.Is(device)) Fill();
}

// With no device shown the rows become empty, which clears the list.
void TControlsMonitor::Fill() {
    std::vector<TValueListModel::TRow> rows;
    if (const TLANObject* d = shown_.Get())
        for (int i = 0; i < d->Controls().ItemCount(); ++i) {
            const TControlRow c = d->Controls().RowAt(i);
            rows.push_back({DeviceText(c.name), QString::number(c.value)});
        }
    model_.SetRows(std::move(rows));
}

void TControlsMonitor::SetValue(const TLANObject& device, int index, int value) {
    // A value for a device that is not shown, or for a row the list does not have, is dropped.
    if (!shown_.Is(device) || index < 0 || index >= model_.rowCount()) return;
    model_.SetValue(index, QString::number(value));
}

void TControlsMonitor::SelectCell(int row) {
    const TLANObject* d = shown_.Get();
    // The row has to exist both in the list and in the device's controls, because the list only
    // catches up with the controls on Rebuild.
    if (!d || row < 0 || row >= model_.rowCount() || row >= d->Controls().ItemCount()) return;
    const TControlRow c = d->Controls().RowAt(row);
    controlRow_ = row;
    // The device's key is kept, not the shown pointer, so ApplyClick sends to the device the panel
    // was opened for.
    panelDevice_ = d->Key();
    panel_.panel->setVisible(true);
    panel_.panel->setEnabled(true);
    panel_.label->setText(DeviceText(c.name));
    // Both blockers last to the end of the method, so setting ranges and values here never runs
    // the mirroring lambdas.
    const QSignalBlocker blockTrack(panel_.track);
    const QSignalBlocker blockUpDown(panel_.upDown);
    panel_.track->setRange(c.min, c.max);
    // Ten ticks across the range when it is larger than 10: max 255 gives an interval of 25, while
    // max 8 gives 1.
    panel_.track->setTickInterval(c.max > 10 ? c.max / 10 : 1);
    // The range is set before the value so that the value is not clamped to the previous control's
    // range.
    panel_.track->setValue(c.value);
    panel_.upDown->setRange(c.min, c.max);
    panel_.upDown->setValue(c.value);
}

void TControlsMonitor::ApplyClick() {
    if (!requests_ || !panelDevice_ || controlRow_ < 0) return;
    // The key is copied because ClosePanel resets panelDevice_ before the send.
    const TDeviceKey target = *panelDevice_;
    ClosePanel();
    // ClosePanel only hides the panel, so the spin box still holds the value the operator chose.
    const bool sent = requests_->SendSetControl(target, static_cast<std::uint8_t>(controlRow_),
                                                static_cast<std::uint16_t>(panel_.upDown->value()));
    if (!sent) return;
    // Only a send that went out is followed by reading the values back.
    ProcessPendingEvents();
    // The session may have closed while events ran.
    if (requests_) requests_->SendGetControlValues(target);
}

void TControlsMonitor::ClosePanel() {
    panelDevice_.reset();
    panel_.panel->setVisible(false);
    panel_.panel->setEnabled(false);
}

// ---- Commands

TCommandsMonitor::TCommandsMonitor(const TObjectsList& objects, QTreeView& editor)
    : shown_(objects), editor_(editor) {
    editor_.setModel(&model_);
}

void TCommandsMonitor::Clear() {
    Show(nullptr);
}

// Commands have no set panel, so there is nothing to close when the device changes.
void TCommandsMonitor::Show(const TLANObject* device) {
    shown_.Set(device);
    Fill();
}

void TCommandsMonitor::Rebuild(const TLANObject& device) {
    if (shown_.Is(device)) Fill();
}

void TCommandsMonitor::Fill() {
    std::vector<TValueListModel::TRow> rows;
    if (const TLANObject* d = shown_.Get())
        for (int i = 0; i < d->Commands().ItemCount(); ++i) {
            const TCommandRow c = d->Commands().RowAt(i);
            // The Value column holds the command's ID, and the Ellipsis style marks the row for a
            // send button.
            rows.push_back({DeviceText(c.name), QString::number(c.id), TEditStyle::Ellipsis});
        }
    model_.SetRows(std::move(rows));
    // Buttons are attached after SetRows because they are tied to the indexes of the new rows.
    AddButtons();
}

void TCommandsMonitor::AddButtons() {
    for (int row = 0; row < model_.rowCount(); ++row) {
        const QModelIndex value = model_.index(row, 1);
        if (value.data(kEditStyleRole).toInt() != static_cast<int>(TEditStyle::Ellipsis)) continue;
        // The cell's own text stays visible; the button sits at its end.
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* button = new QToolButton;
        button->setText("...");
        // Each button gets a name by row, for example "CommandButton2" for the third row.
        button->setObjectName(QString("CommandButton%1").arg(row));
        button->setAccessibleName("Send " + model_.index(row, 0).data().toString());
        button->setToolTip(button->accessibleName());
        layout->addStretch(1);
        layout->addWidget(button);
        // The lambda captures only the row; the ID is read from the model when the button is
        // clicked.
        connect(button, &QToolButton::clicked, this, [this, row] { SendClick(row); });
        editor_.setIndexWidget(value, cell);
    }
}

void TCommandsMonitor::SendClick(int row) {
    if (row < 0 || row >= model_.rowCount()) return;
    // The ID in the Value column is narrowed to the 8-bit command number.
    commandNo_ = static_cast<std::uint8_t>(model_.index(row, 1).data().toInt());
    Send(commandNo_);
}

void TCommandsMonitor::Send(std::uint8_t number) {
    const TLANObject* d = shown_.Get();
    if (!requests_ || !d) return;
    commandNo_ = number;
    // The name logged is the command's own: the row whose ID is the
    // number, or the row at that index for a device that numbers
    // otherwise.
    const TCommands& commands = d->Commands();
    // The row at index `number` gives the name when no row has that ID. With IDs 5, 6 and 7 on
    // rows 0 to 2, number 6 is logged with row 1's name.
    std::string name = commands.RowAt(number).name;
    for (int i = 0; i < commands.ItemCount(); ++i)
        if (commands.RowAt(i).id == number) {
            name = commands.RowAt(i).name;
            break;
        }
    emit Logged("Send Command " + name + " (" + std::to_string(number) + ")");
    requests_->SendExecuteCommand(d->Key(), number);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParametersMonitor.h"

#include "DeviceTypes.h"
#include "EventPump.h"
#include "Requests.h"
#include "ViewText.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTreeView>

namespace {

// A row drawn with three tracks: class 0 or 1 with a group number above 0.
bool TripleLayout(const TParameterRow& p) {
    return (p.cls == 1 || p.cls == 0) && p.group > 0;
}

// The raw number shown in the parameter's own format.
QString Formatted(const TParameterRow& p, int raw) {
    return QString::fromStdString(FormatValue(p.format, static_cast<std::uint32_t>(raw)));
}

} // namespace

TParametersMonitor::TParametersMonitor(const TObjectsList& objects, const TParameterWidgets& w,
                                       const IViewIcons& icons)
    : shown_(objects), w_(w), model_(&icons) {
    // 3000 ms only until CycleChanged or ScanTimer sets the interval from the spin box.
    timer_.setInterval(3000);
    connect(&timer_, &QTimer::timeout, this, &TParametersMonitor::ScanTimer);
    w_.list->setModel(&model_);
    w_.list->setRootIsDecorated(false);
    w_.list->setUniformRowHeights(true);
    // Sized once per rebuild: sizing to contents at every values reply
    // would measure every row at every tick.
    w_.list->header()->setSectionResizeMode(QHeaderView::Interactive);
    connect(w_.list, &QTreeView::clicked, this, [this] { RowClick(); });
    // Both upper tracks format their value with the row in uRow_; the third uses currentRow_.
    connect(w_.uTrack, &QSlider::valueChanged, this,
            [this] { ShowTrack(*w_.uTrack, *w_.uEdit, uRow_); });
    connect(w_.u1Track, &QSlider::valueChanged, this,
            [this] { ShowTrack(*w_.u1Track, *w_.u1Edit, uRow_); });
    connect(w_.currentTrack, &QSlider::valueChanged, this,
            [this] { ShowTrack(*w_.currentTrack, *w_.currentEdit, currentRow_); });
    // Starts disabled with the set panel hidden, then fills the list for whatever shown_ holds.
    Enable(false);
    HideSetPanel();
    Fill();
}

// A device with no parameters counts as none, so the list stays empty and rows cannot be clicked
// or read.
TLANObject* TParametersMonitor::Device() const {
    TLANObject* d = shown_.Get();
    return d && d->Parameters().ItemCount() > 0 ? d : nullptr;
}

void TParametersMonitor::Clear() {
    Show(nullptr);
}

void TParametersMonitor::Show(const TLANObject* device) {
    // The set panel stays open only when the same device is shown again; Fill still stops any scan
    // and clears its check marks.
    if (!device || !shown_.Is(*device)) HideSetPanel();
    shown_.Set(device);
    Fill();
}

void TParametersMonitor::Rebuild(const TLANObject& device) {
    if (shown_.Is(device)) Fill();
}

void TParametersMonitor::Fill() {
    // The list is emptied before SetCheckable, so the change of check marks is announced for no
    // rows that are about to go.
    StopScan();
    model_.Rebuild(nullptr);
    model_.SetCheckable(enabled_);
    model_.Rebuild(Device());
    // Columns are sized here, once per rebuild; values replies leave the widths as they are.
    for (int c = 0; c < TParametersModel::colCount; ++c)
        w_.list->resizeColumnToContents(c);
    // Room for values that grow by a digit or two.
    w_.list->setColumnWidth(TParametersModel::colValue,
                            w_.list->columnWidth(TParametersModel::colValue) + 16);
    ShowIndicators();
}

void TParametersMonitor::UpdateValues(const TLANObject& device) {
    // Replies about any other device than the one shown are ignored.
    if (!shown_.Is(device)) return;
    if (TLANObject* d = Device()) model_.UpdateValues(*d);
    ShowIndicators();
}

void TParametersMonitor::Colour(QLabel& panel, bool alarm) {
    // Fixed colours with their own text colour read the same on any theme;
    // the text and the accessible description say it without colour.
    panel.setStyleSheet(alarm ? "background-color: red; color: white; font-weight: bold;"
                              : "background-color: lime; color: black;");
    panel.setAccessibleDescription(alarm ? "alarm" : "normal");
    // The tool tip takes the panel's current text, so it must be set after that text.
    panel.setToolTip(panel.text() + (alarm ? ": alarm" : ": normal"));
}

void TParametersMonitor::UpdateIndicators(const TLANObject& device) {
    if (shown_.Is(device)) ShowIndicators();
}

void TParametersMonitor::ShowIndicators() {
    const TLANObject* d = shown_.Get();
    if (!d) return;
    const TDefinitionRow def = d->Definition().Row();
    // Device types without indicators leave the four panels as they were.
    if (!DeviceType::ShowsIndicators(def.devId)) return;
    // Each panel shows alarm when its bit of the state is set.
    Colour(*w_.alr, def.state & DeviceType::kStateAlarm);
    Colour(*w_.temp, def.state & DeviceType::kStateTemperature);
    Colour(*w_.owerc, def.state & DeviceType::kStateOvercurrent);
    Colour(*w_.vswr, def.state & DeviceType::kStateVswr);
}

void TParametersMonitor::Enable(bool on) {
    enabled_ = on;
    model_.SetCheckable(on);
    // Disabling stops a running scan and removes the check marks.
    if (!on) StopScan();
}

void TParametersMonitor::ReadChecked() {
    // A tick is skipped while a request is pending, so requests never pile up.
    if (!enabled_ || !requests_ || model_.rowCount() == 0 || requests_->Pending()) return;
    TLANObject* d = Device();
    if (!d) return;
    const std::vector<std::uint8_t> rows = model_.CheckedRows();
    if (rows.empty()) return;
    const TDeviceKey target = d->Key();
    requests_->SendGetParameterValues(target, rows);
    // Each request runs events while it waits: the session may be gone.
    if (w_.readControls->isChecked() && requests_ && requests_->SendGetState(target) && requests_)
        requests_->SendGetControlValues(target);
}

void TParametersMonitor::ReadAll(const TDeviceKey& target) {
    // Control values are asked for only when the parameter request was sent and a session is still
    // there.
    if (!enabled_ || !requests_) return;
    if (requests_->SendGetAllParameterValues(target) && requests_)
        requests_->SendGetControlValues(target);
}

void TParametersMonitor::CycleChanged(bool down) {
    if (!enabled_) return;
    // The spin box is in seconds: 5 gives 5000 ms.
    timer_.setInterval(w_.interval->value() * 1000);
    if (down)
        timer_.start();
    else
        timer_.stop();
    // Sent when the scan stops as well as when it starts.
    emit ScanChanged(down);
}

void TParametersMonitor::ScanTimer() {
    // A changed interval counts from this tick on.
    timer_.setInterval(w_.interval->value() * 1000);
    // A tick after Enable(false) sends nothing.
    if (enabled_) ReadChecked();
}

void TParametersMonitor::StopScan() {
    timer_.stop();
    emit ScanChanged(false);
    // Stopping clears every check mark, so a new scan needs rows checked again.
    CheckAll(false);
}

void TParametersMonitor::CheckAll(bool on) {
    model_.SetAllChecked(on);
}

void TParametersMonitor::SetUpTrack(QSlider& track, QLineEdit& edit, const TParameterRow& p) {
    // The blocker keeps range and value changes from reaching ShowTrack; the edit is filled
    // directly below.
    const QSignalBlocker block(track);
    track.setRange(0, p.scale);
    // For example a scale of 250 gives a tick every 25; a scale of 10 or less gives a tick every
    // 1.
    track.setTickInterval(p.scale > 10 ? p.scale / 10 : 1);
    track.setValue(p.value);
    edit.setText(Formatted(p, p.value));
}

// Formats the slider position with the format of parameter `row`, as it moves.
void TParametersMonitor::ShowTrack(QSlider& track, QLineEdit& edit, int row) {
    const TLANObject* d = Device();
    if (!d) return;
    edit.setText(Formatted(d->Parameters().RowAt(row), track.value()));
}

void TParametersMonitor::RowClick() {
    // The panel closes on every click; it opens again only for a row with an associated setting.
    HideSetPanel();
    const TLANObject* d = Device();
    const QModelIndex selected = w_.list->currentIndex();
    if (!enabled_ || !d || model_.rowCount() == 0 || !selected.isValid()) return;
    const int row = selected.row();
    const TParameterRow clicked = d->Parameters().RowAt(row);
    if (clicked.assoc == 0) return;
    w_.setPanel->setVisible(true);
    w_.setPanel->setEnabled(true);
    panelDevice_ = d->Key();
    uRow_ = row;
    // For class 0 row 1 of group 3, uRow_ stays 1 and currentRow_ becomes 2; for class 1, uRow_
    // becomes group - 1 as well.
    triple_ = TripleLayout(clicked);
    if (triple_ && clicked.cls == 1) uRow_ = clicked.group - 1;
    w_.setPanel->setFixedHeight(triple_ ? kTripleHeight : kSingleHeight);
    const TParameterRow u = d->Parameters().RowAt(uRow_);
    w_.uLabel->setText(DeviceText(u.name));
    SetUpTrack(*w_.uTrack, *w_.uEdit, u);
    if (!triple_) return;
    for (QWidget* widget : std::initializer_list<QWidget*>{
             w_.u1Label, w_.u1Track, w_.u1Edit, w_.currentLabel, w_.currentTrack, w_.currentEdit}) {
        widget->setVisible(true);
        widget->setEnabled(true);
    }
    // The second track starts from the same row and value as the first.
    SetUpTrack(*w_.u1Track, *w_.u1Edit, u);
    currentRow_ = clicked.group - 1;
    SetUpTrack(*w_.currentTrack, *w_.currentEdit, d->Parameters().RowAt(currentRow_));
}

void TParametersMonitor::ApplyClick() {
    if (!requests_ || !panelDevice_ || !w_.setPanel->isVisible()) return;
    // The target is copied before HideSetPanel resets panelDevice_.
    const TDeviceKey target = *panelDevice_;
    const auto row = static_cast<std::uint8_t>(uRow_);
    const auto u = static_cast<std::uint16_t>(w_.uTrack->value());
    const auto u1 = static_cast<std::uint16_t>(w_.u1Track->value());
    const auto current = static_cast<std::uint16_t>(w_.currentTrack->value());
    const bool triple = triple_;
    HideSetPanel();
    // The layout the operator saw is the one sent.
    const bool sent = triple ? requests_->SendSetParameter3(target, row, u, u1, current)
                             : requests_->SendSetParameter(target, row, u);
    // When nothing was sent, nothing is read back.
    if (!sent) return;
    ProcessPendingEvents();
    // After a set, every parameter and control value of the target is asked for again, so the list
    // shows what the device took.
    ReadAll(target);
}

// Hides and disables the panel and forgets its device, so ApplyClick does nothing until the next
// RowClick opens it.
void TParametersMonitor::HideSetPanel() {
    for (QWidget* widget : std::initializer_list<QWidget*>{
             w_.u1Label, w_.u1Track, w_.u1Edit, w_.currentLabel, w_.currentTrack, w_.currentEdit}) {
        widget->setVisible(false);
        widget->setEnabled(false);
    }
    w_.setPanel->setVisible(false);
    w_.setPanel->setEnabled(false);
    panelDevice_.reset();
}

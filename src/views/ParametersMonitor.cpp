#include "ParametersMonitor.h"

#include "ConnectedWin.h"
#include "EventPump.h"
#include "ObjectsMonitor.h"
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

constexpr int kAllRows = 0xFF;

bool TripleLayout(const TParameterRow& p) {
    return (p.cls == 1 || p.cls == 0) && p.group > 0;
}

QString Formatted(const TParameterRow& p, int raw) {
    return QString::fromStdString(FormatValue(p.format, static_cast<std::uint32_t>(raw)));
}

} // namespace

TParametersMonitor::TParametersMonitor(TFrame1ConnectedWin& frame, TObjectsList& objects,
                                       const TParameterWidgets& w, const IViewIcons& icons)
    : frame_(frame), objects_(objects), w_(w), model_(&icons) {
    timer_.setInterval(3000);
    connect(&timer_, &QTimer::timeout, this, &TParametersMonitor::ScanTimer);
    w_.list->setModel(&model_);
    w_.list->setRootIsDecorated(false);
    w_.list->setUniformRowHeights(true);
    // Sized once per rebuild: sizing to contents at every values reply
    // would measure every row at every tick.
    w_.list->header()->setSectionResizeMode(QHeaderView::Interactive);
    connect(w_.list, &QTreeView::clicked, this, [this] { RowClick(); });
    connect(w_.uTrack, &QSlider::valueChanged, this,
            [this] { ShowTrack(*w_.uTrack, *w_.uEdit, uRow_); });
    connect(w_.u1Track, &QSlider::valueChanged, this,
            [this] { ShowTrack(*w_.u1Track, *w_.u1Edit, uRow_); });
    connect(w_.currentTrack, &QSlider::valueChanged, this,
            [this] { ShowTrack(*w_.currentTrack, *w_.currentEdit, currentRow_); });
    Enable(false);
    HideSetPanel();
    Rebuild();
}

TLANObject* TParametersMonitor::Device() const {
    TLANObject* d = objects_.CurrentDevice();
    return d && d->Parameters().ItemCount() > 0 ? d : nullptr;
}

void TParametersMonitor::Clear() {
    StopScan();
    timer_.stop();
    model_.Rebuild(nullptr);
}

void TParametersMonitor::Rebuild() {
    Clear();
    model_.SetCheckable(enabled_);
    model_.Rebuild(Device());
    for (int c = 0; c < TParametersModel::colCount; ++c)
        w_.list->resizeColumnToContents(c);
    // Room for values that grow by a digit or two.
    w_.list->setColumnWidth(TParametersModel::colValue,
                            w_.list->columnWidth(TParametersModel::colValue) + 16);
    UpdateIndicators();
}

void TParametersMonitor::UpdateValues() {
    if (TLANObject* d = Device()) model_.UpdateValues(*d);
    UpdateIndicators();
}

void TParametersMonitor::Colour(QLabel& panel, bool alarm) {
    // Fixed colours with their own text colour read the same on any theme;
    // the text and the accessible description say it without colour.
    panel.setStyleSheet(alarm ? "background-color: red; color: white; font-weight: bold;"
                              : "background-color: lime; color: black;");
    panel.setAccessibleDescription(alarm ? "alarm" : "normal");
    panel.setToolTip(panel.text() + (alarm ? ": alarm" : ": normal"));
}

void TParametersMonitor::UpdateIndicators() {
    const TLANObject* d = objects_.CurrentDevice();
    if (!d) return;
    const TDefinitionRow def = d->Definition().Row();
    if (!ShowsIndicators(def.devId)) return;
    Colour(*w_.alr, def.state & 0x80);
    Colour(*w_.temp, def.state & 0x02);
    Colour(*w_.owerc, def.state & 0x04);
    Colour(*w_.vswr, def.state & 0x08);
}

void TParametersMonitor::Enable(bool on) {
    enabled_ = on;
    model_.SetCheckable(on);
    if (!on) StopScan();
}

void TParametersMonitor::ReadChecked() {
    TLANMonitor* session = frame_.Session();
    if (!enabled_ || !session || model_.rowCount() == 0 || session->OutQueue().Count() > 0) return;
    TLANObject* d = Device();
    if (!d) return;
    const std::vector<std::uint8_t> rows = model_.CheckedRows();
    if (rows.empty()) return;
    session->Requests().SendGetParameterValues(rows);
    if (w_.readControls->isChecked() && frame_.Session()) {
        frame_.Session()->Requests().SendGetState();
        if (frame_.Session()) frame_.Session()->Requests().SendGetControlValues();
    }
}

void TParametersMonitor::ReadAll() {
    TLANMonitor* session = frame_.Session();
    TLANObject* d = Device();
    if (!enabled_ || !session || !d || model_.rowCount() == 0) return;
    const TMemoryStream body{kAllRows};
    session->Requests().SendRequest(static_cast<std::uint8_t>(d->Definition().Row().lanAddress),
                                    opGetParameterValues, &body);
    if (frame_.Session()) frame_.Session()->Requests().SendGetControlValues();
}

void TParametersMonitor::CycleChanged(bool down) {
    if (!enabled_) return;
    timer_.setInterval(w_.interval->value() * 1000);
    if (down) {
        // The device cannot change while it is scanned.
        frame_.SetTreeEnabled(false);
        timer_.start();
    } else {
        timer_.stop();
        frame_.SetTreeEnabled(true);
    }
}

void TParametersMonitor::ScanTimer() {
    // A changed interval counts from this tick on.
    timer_.setInterval(w_.interval->value() * 1000);
    if (enabled_) ReadChecked();
}

void TParametersMonitor::StopScan() {
    timer_.stop();
    frame_.SetTreeEnabled(true);
    frame_.ResetSelectButton();
    CheckAll(false);
}

void TParametersMonitor::CheckAll(bool on) {
    model_.SetAllChecked(on);
}

void TParametersMonitor::SetUpTrack(QSlider& track, QLineEdit& edit, const TParameterRow& p) {
    const QSignalBlocker block(track);
    track.setRange(0, p.scale);
    track.setTickInterval(p.scale > 10 ? p.scale / 10 : 1);
    track.setValue(p.value);
    edit.setText(Formatted(p, p.value));
}

void TParametersMonitor::ShowTrack(QSlider& track, QLineEdit& edit, int row) {
    const TLANObject* d = Device();
    if (!d) return;
    edit.setText(Formatted(d->Parameters().RowAt(row), track.value()));
}

void TParametersMonitor::RowClick() {
    HideSetPanel();
    const TLANObject* d = Device();
    const QModelIndex selected = w_.list->currentIndex();
    if (!enabled_ || !d || model_.rowCount() == 0 || !selected.isValid()) return;
    const int row = selected.row();
    const TParameterRow clicked = d->Parameters().RowAt(row);
    if (clicked.assoc == 0) return;
    w_.setPanel->setVisible(true);
    w_.setPanel->setEnabled(true);
    uRow_ = row;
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
    SetUpTrack(*w_.u1Track, *w_.u1Edit, u);
    currentRow_ = clicked.group - 1;
    SetUpTrack(*w_.currentTrack, *w_.currentEdit, d->Parameters().RowAt(currentRow_));
}

void TParametersMonitor::ApplyClick() {
    TLANMonitor* session = frame_.Session();
    if (!session || !w_.setPanel->isVisible()) return;
    const auto row = static_cast<std::uint8_t>(uRow_);
    const auto u = static_cast<std::uint16_t>(w_.uTrack->value());
    // The layout the operator saw is the one sent.
    if (triple_)
        session->Requests().SendSetParameter3(row, u,
                                              static_cast<std::uint16_t>(w_.u1Track->value()),
                                              static_cast<std::uint16_t>(w_.currentTrack->value()));
    else
        session->Requests().SendSetParameter(row, u);
    ProcessPendingEvents();
    ReadAll();
    HideSetPanel();
}

void TParametersMonitor::HideSetPanel() {
    for (QWidget* widget : std::initializer_list<QWidget*>{
             w_.u1Label, w_.u1Track, w_.u1Edit, w_.currentLabel, w_.currentTrack, w_.currentEdit}) {
        widget->setVisible(false);
        widget->setEnabled(false);
    }
    w_.setPanel->setVisible(false);
    w_.setPanel->setEnabled(false);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionFrame.h"

#include "DataModule.h"
#include "ProgramPaths.h"
#include "ReportPrinter.h"
#include "StatusPanel.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

// Device pictures come from the device list, state pictures from the state list and action
// pictures from ImageList1; a missing index gives a null icon.
QIcon TDataModuleIcons::DeviceImage(int index) const {
    return images_.ImageListDev.Icon(index);
}

QIcon TDataModuleIcons::StateImage(int index) const {
    return images_.ImageListDirButtons.Icon(index);
}

QIcon TDataModuleIcons::ActionImage(int index) const {
    return images_.ImageList1.Icon(index);
}

// icons_ holds the data module by reference, so the module must outlive this frame.
TConnectionFrame::TConnectionFrame(const TConnectionContext& context)
    : icons_(*context.frame.images) {
    setObjectName(QStringLiteral("ConnectionFrame"));
    setAccessibleName(QStringLiteral("Connection window"));
    TConnectionSetup setup;
    setup.port = context.port;
    setup.site = context.site;
    setup.history = context.frame.history;
    setup.about = context.frame.about;
    setup.logo = TDataModule1::Logo();
    // The print callback previews the report with this frame as parent. It captures this, which
    // stays valid while frame_ lives.
    setup.print = [this](const TReportDocument& document) { PreviewReport(this, document); };
    // The library folders "Parameters" and "Atttributes" sit side by side.
    setup.programFolder = QFileInfo(QString::fromStdString(context.frame.paths->ParametersFolder()))
                              .path()
                              .toStdString();
    frame_ = new TFrame1ConnectedWin(*context.devices, setup, *context.frame.dialogs, icons_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);

    // Back to the sites frame once the session is closed; the main window
    // frees this frame after its deferred switch, never inside the frame's
    // own handler.
    connect(frame_, &TFrame1ConnectedWin::CloseRequested, this, &TConnectionFrameBase::Closed);
    // The status panel is optional; without one, the time labels and the animation are simply not
    // driven.
    if (TStatusPanel* panel = context.panel) {
        connect(frame_, &TFrame1ConnectedWin::LabelTime, panel->LabelTime(), &QLabel::setText);
        connect(frame_, &TFrame1ConnectedWin::LabelTimeConn, panel->LabelTimeConn(),
                &QLabel::setText);
        connect(frame_, &TFrame1ConnectedWin::Animation, panel->Animate1(), &TAnimate1::Play);
    }
}

TConnectionFrame::~TConnectionFrame() {
    // Deleted here, not left to QWidget. QWidget deletes its children only in the base destructor,
    // which runs after icons_ has already been destroyed.
    delete frame_;
}

void TConnectionFrame::OpenSession() {
    frame_->OpenSession();
}

// The caller owns the frame.
std::unique_ptr<TConnectionFrameBase> MakeConnectionFrame(const TConnectionContext& context) {
    return std::make_unique<TConnectionFrame>(context);
}

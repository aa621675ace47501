#include "ConnectionFrame.h"

#include "AnsiText.h"
#include "DataModule.h"
#include "Dialogs.h"
#include "PasswordDialogs.h"
#include "ReportPrinter.h"
#include "StatusPanel.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QIcon TDataModuleIcons::DeviceImage(int index) const {
    return images_.ImageListDev.Icon(index);
}

QIcon TDataModuleIcons::StateImage(int index) const {
    return images_.ImageListDirButtons.Icon(index);
}

QIcon TDataModuleIcons::ActionImage(int index) const {
    return images_.ImageList1.Icon(index);
}

void TDialogsSessionMessages::ShowMessage(const std::string& text) {
    dialogs_.ShowMessage(text);
}

std::optional<std::string> TDialogsSessionMessages::AskPassword() {
    TPasswordDlg dialog(&parent_);
    if (dialog.windowTitle().isEmpty()) dialog.setWindowTitle(QStringLiteral("Access control"));
    if (dialogs_.Exec(dialog) != QDialog::Accepted) return std::nullopt;
    // The devices compare the password's 8-bit text, as New Password set it.
    return ToAnsi(dialog.Password()->text());
}

TConnectionFrame::TConnectionFrame(TForm1Orv2Main& main, TObjectsList& devices)
    : main_(main), icons_(main.DataModule()), messages_(main.Dialogs(), main) {
    setObjectName(QStringLiteral("ConnectionFrame"));
    TConnectionSetup setup;
    setup.port = main.SelectedPort();
    setup.site = main.SelectedSite();
    setup.history = main.SessionList();
    setup.about = main.Action1About();
    setup.logo = TDataModule1::Logo();
    setup.print = [this](const TReportDocument& document) { PreviewReport(this, document); };
    setup.prompts = &prompts_;
    // The library folders "Parameters" and "Atttributes" sit side by side.
    setup.programFolder =
        QFileInfo(QString::fromStdString(main.Paths().ParametersFolder())).path().toStdString();
    frame_ = new TFrame1ConnectedWin(devices, setup, messages_, icons_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);

    // Back to the sites frame once the session is closed; the main window
    // frees this frame after its deferred switch, never inside the frame's
    // own handler.
    connect(frame_, &TFrame1ConnectedWin::CloseRequested, this,
            [this] { main_.ChangeMode(TForm1Orv2Main::FromConnection); });
    if (TStatusPanel* panel = main.Panel2()) {
        connect(frame_, &TFrame1ConnectedWin::LabelTime, panel->LabelTime(), &QLabel::setText);
        connect(frame_, &TFrame1ConnectedWin::LabelTimeConn, panel->LabelTimeConn(),
                &QLabel::setText);
        // The three moments the original's animation files stood for.
        connect(frame_, &TFrame1ConnectedWin::Animation, this, [panel](const QString& name) {
            if (name.isEmpty())
                panel->Animate1()->Stop();
            else if (name == QLatin1String("FindCompXP.avi"))
                panel->Animate1()->Play(TAnimation::Probing);
            else if (name == QLatin1String("Wait.avi"))
                panel->Animate1()->Play(TAnimation::Closing);
            else
                panel->Animate1()->Play(TAnimation::Running);
        });
    }
}

TConnectionFrame::~TConnectionFrame() {
    delete frame_;
}

void TConnectionFrame::OpenSession() {
    frame_->OpenSession();
}

void TConnectionFrame::Disconnect() {
    frame_->CloseSession();
}

std::unique_ptr<TConnectionFrameBase> MakeConnectionFrame(TForm1Orv2Main& main,
                                                          TObjectsList& devices) {
    return std::make_unique<TConnectionFrame>(main, devices);
}

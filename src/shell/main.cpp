// SPDX-License-Identifier: GPL-3.0-or-later
// tvsupervisor: the desktop program. One copy per user session; a second
// copy asks the first to show itself and ends.
#include "ConnectionFrame.h"
#include "DataModule.h"
#include "DevListFrame.h"
#include "Dialogs.h"
#include "Locale.h"
#include "MainWindow.h"
#include "ProgramNotice.h"
#include "ReportPrinter.h"
#include "SingleInstance.h"
#include "StartCheck.h"
#include "WheelFocus.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <iostream>
#include <string_view>

namespace {

bool HasDisplay() {
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// Help and the check of an installation print text and need no screen;
// without a display (over ssh, in a script) they run offscreen rather than
// leave the toolkit to end the program before it says a word.
bool NeedsNoScreen(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-h" || a == "--help" || a == "--help-all" || a == "--check-start") return true;
    }
    return false;
}

// The version is answered before the toolkit starts, whose notices about
// the session (no runtime folder and the like) have no place in it.
bool AsksForVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-v" || a == "--version") return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (AsksForVersion(argc, argv)) {
        std::cout << notice::VersionText("tvsupervisor");
        return 0;
    }
    if (!HasDisplay()) {
        if (!NeedsNoScreen(argc, argv)) {
            std::cerr << "tvsupervisor: there is no display to show the window on (neither "
                         "DISPLAY nor WAYLAND_DISPLAY is set); tvsupervisor-cli works "
                         "without one\n";
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    RequireFocusForWheel(app);
    QApplication::setApplicationName(QStringLiteral("tvsupervisor"));
    QApplication::setApplicationDisplayName(QStringLiteral("TV Supervisor"));
    QApplication::setApplicationVersion(QString::fromLatin1(notice::kVersion));
    // Desktops find the program's entry, and with it its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("tvsupervisor"));

    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Remote supervision of television transmitter sites."));
    cli.addHelpOption();
    // Listed for --help only: AsksForVersion answers it.
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Displays version information and the licence."));
    cli.addOption(version);
    const QCommandLineOption checkStart(
        QStringLiteral("check-start"),
        QStringLiteral("Start without a person, to check an installation: take the first-start "
                       "offer, cancel every dialog, print the window's title, the ports that "
                       "Connect offers and each problem of the start, and end (exit 0 when the "
                       "main window was shown and the start reported no problem)."));
    cli.addOption(checkStart);
    cli.process(app);
    const bool unattended = cli.isSet(checkStart);
    UsePointDecimalSeparator();

    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    TSingleInstance instance(QStringLiteral("tvsupervisor"), runtime);
    if (!instance.Acquire()) {
        if (!unattended) return 0;
        std::cerr << "tvsupervisor: another copy runs for this user; nothing was checked\n";
        return 1;
    }

    TDataModule1 dataModule;
    TMessageBoxes boxes;
    TUnattendedDialogs unattendedDialogs(std::cerr);
    TShellSetup setup;
    setup.paths = TProgramPaths::ForExecutable(ExecutablePath(), TSystemPathEnvironment{});
    setup.dialogs = unattended ? static_cast<IDialogs*>(&unattendedDialogs) : &boxes;
    setup.dataModule = &dataModule;
    setup.makeConnectionFrame = MakeConnectionFrame;
    setup.makeDevListFrame = [](const TFrameContext& context) {
        QWidget* window = context.window;
        return MakeDevListFrame(context, TDevListSetup{[window](const TReportDocument& document) {
                                    PreviewReport(window, document);
                                }});
    };
    TForm1Orv2Main form(std::move(setup));
    boxes.SetWindow(&form);
    QObject::connect(&instance, &TSingleInstance::RaiseRequested, &form, [&form] {
        form.showNormal();
        form.raise();
        form.activateWindow();
    });
    form.FormCreate();
    if (unattended) return ReportStart(form, unattendedDialogs, std::cout);
    // Closed while the ports were probed at start, before the event loop
    // ran: nothing is left to wait for.
    if (!form.isVisible()) return 0;
    return app.exec();
}

// tvsupervisor: the desktop program. One copy per user session; a second
// copy asks the first to show itself and ends.
#include "ConnectionFrame.h"
#include "DataModule.h"
#include "DevListFrame.h"
#include "DialogPrompts.h"
#include "Dialogs.h"
#include "Locale.h"
#include "MainWindow.h"
#include "ReportPrinter.h"
#include "SingleInstance.h"
#include "StartCheck.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <iostream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tvsupervisor"));
    QApplication::setApplicationDisplayName(QStringLiteral("TV Supervisor"));
    QApplication::setApplicationVersion(QStringLiteral(TVS_VERSION));
    // Desktops find the program's entry, and with it its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("tvsupervisor"));

    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Remote supervision of television transmitter sites."));
    cli.addHelpOption();
    cli.addVersionOption();
    const QCommandLineOption checkStart(
        QStringLiteral("check-start"),
        QStringLiteral("Start without a person, to check an installation: take the first-start "
                       "offer, cancel every dialog, print the window's title and the ports that "
                       "Connect offers, and end (exit 0 when the main window was shown)."));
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
    TMessageBoxPrompts prompts;
    setup.makeDevListFrame = [&prompts](TForm1Orv2Main& main) {
        return MakeDevListFrame(main, TDevListSetup{[&main](const TReportDocument& document) {
                                                        PreviewReport(&main, document);
                                                    },
                                                    &prompts});
    };
    TForm1Orv2Main form(std::move(setup));
    boxes.SetParent(&form);
    QObject::connect(&instance, &TSingleInstance::RaiseRequested, &form, [&form] {
        form.showNormal();
        form.raise();
        form.activateWindow();
    });
    form.FormCreate();
    if (unattended) return ReportStart(form, std::cout);
    // Closed while the ports were probed at start, before the event loop
    // ran: nothing is left to wait for.
    if (!form.isVisible()) return 0;
    return app.exec();
}

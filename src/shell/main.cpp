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

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tvsupervisor"));
    QApplication::setApplicationDisplayName(QStringLiteral("TV Supervisor"));
    UsePointDecimalSeparator();

    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    TSingleInstance instance(QStringLiteral("tvsupervisor"), runtime);
    if (!instance.Acquire()) return 0;

    TDataModule1 dataModule;
    TMessageBoxes boxes;
    TShellSetup setup;
    setup.paths = TProgramPaths::ForExecutable(ExecutablePath(), TSystemPathEnvironment{});
    setup.dialogs = &boxes;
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
    // Closed while the ports were probed at start, before the event loop
    // ran: nothing is left to wait for.
    if (!form.isVisible()) return 0;
    return app.exec();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// tvsupervisor-cli: sessions with a site without the window, for
// operators' scripts; the same INI file, PORTS mapping and Data folder as
// the program.
#include "CliArgs.h"
#include "Commands.h"
#include "Interrupt.h"
#include "ProgramPaths.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {
// The client keeps the files of the program it sits beside: the INI file
// and the per-user folders are named after the program, not the client.
constexpr const char* kProgramName = "tvsupervisor";

std::string ProgramBeside(const std::string& client) {
    if (client.empty()) return kProgramName;
    return (std::filesystem::path(client).parent_path() / kProgramName).string();
}
// The platform's notices (a missing runtime folder and the like) are no
// concern of a script, whose standard error carries the client's one line.
void QuietQtNotices(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "tvsupervisor-cli: " << text.toStdString() << '\n';
}
} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const TCliParse parsed = ParseCliArgs(args);
    if (!parsed.error.empty()) {
        std::cerr << "tvsupervisor-cli: " << parsed.error << " (see tvsupervisor-cli --help)\n";
        return kExitUsage;
    }
    // The link thread hands its frames to the controller through this
    // thread's event loop, which every wait of the commands keeps running.
    // Reports need fonts and paint devices but never a display.
    std::unique_ptr<QCoreApplication> app;
    if (parsed.options.command == TCliCommand::Report) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(QuietQtNotices);
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The service's commands hold no session that must be closed and
    // recorded: Ctrl-C ends them at once.
    if (IsServiceCommand(parsed.options.command))
        std::signal(SIGPIPE, SIG_IGN);
    else
        InstallInterruptHandler();
    return RunCommand(parsed.options, ProgramBeside(ExecutablePath()), std::cout, std::cerr);
}

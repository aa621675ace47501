// SPDX-License-Identifier: GPL-3.0-or-later
// tvsupervisord: watches every configured site unattended. Reads its
// configuration, opens its database, starts one worker per site and
// answers the control socket until it is told to stop (SIGTERM, SIGINT).
// Under systemd it reports readiness and feeds the watchdog.
#include "ControlSocket.h"
#include "ProgramNotice.h"
#include "ServicePaths.h"
#include "SignalPipe.h"
#include "Supervisor.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <iostream>
#include <systemd/sd-daemon.h>

namespace {

constexpr char kUsage[] =
    "Usage: tvsupervisord [--config FILE] [--check-config] [--try] [--version] [--help]\n"
    "\n"
    "Supervises the transmitter sites of its configuration unattended: scans\n"
    "them, raises and journals alarms and keeps a log of their values.\n"
    "\n"
    "  --config FILE   the configuration (default /etc/tvsupervisor/tvsupervisord.conf)\n"
    "  --check-config  check the configuration, print every error, exit 1 on any\n"
    "  --try           run the built-in configuration: the simulated reference\n"
    "                  site, its database tvsupervisord-try.db in this folder\n"
    "  --version       the program's version\n";

// Without --config the default path is used; both flags start off.
struct TArgs {
    std::string config = kDefaultConfigPath;
    bool check = false;
    bool tryIt = false;
};

int Fail(const std::string& text) {
    std::cerr << "tvsupervisord: " << text << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    TArgs args;
    // Arguments are handled in order, so --help or --version exits 0 at once, unless an unknown
    // argument came before it, which exits 2 first.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--version") {
            std::cout << notice::VersionText("tvsupervisord");
            return 0;
        }
        if (a == "--check-config") {
            args.check = true;
        } else if (a == "--try") {
            args.tryIt = true;
        } else if (a == "--config" && i + 1 < argc) {
            args.config = argv[++i];
        } else {
            std::cerr << "tvsupervisord: unknown argument " << a << "\n\n" << kUsage;
            return 2;
        }
    }

    const TConfigResult loaded = args.tryIt
                                     ? ParseServiceConfig(kTryConfig, "tvsupervisord-try.conf")
                                     : LoadServiceConfig(args.config);
    // Every error is printed, not only the first, both when checking and before running.
    for (const TConfigError& e : loaded.errors)
        std::cerr << e.Text() << '\n';
    if (args.check) {
        if (!loaded.Ok()) return 1;
        std::cout << args.config << ": " << loaded.config.sites.size() << " site(s), no error\n";
        return 0;
    }
    if (!loaded.Ok()) return 1;

    // The application and the signal pipe are created only after the configuration passes, so
    // --check-config exits before any of them exist.
    QCoreApplication app(argc, argv);
    // The stop callback quits the application, so it is set up after the application exists.
    const TSignalPipe stopSignals({SIGTERM, SIGINT}, [](int) {
        sd_notify(0, "STOPPING=1");
        QCoreApplication::quit();
    });
    if (!stopSignals.Ok()) return Fail(stopSignals.Error());
    // A control client that hangs up mid-reply then yields a write error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    const std::string database = DatabasePath(loaded.config);
    // The supervisor is started before the control server listens, so a request never reaches a
    // supervisor that has not started. The server's handler holds the supervisor by reference;
    // being declared later, the server is destroyed first.
    TSupervisor supervisor(loaded.config);
    supervisor.SetLog([](const std::string& line) { std::cerr << line << '\n'; });
    if (!supervisor.Start(database)) return Fail(supervisor.Error());
    TControlServer control([&supervisor](const nlohmann::json& request, const TPeer& peer) {
        return supervisor.Handle(request, peer.user);
    });
    const std::string socket = ControlSocketPath(database);
    if (!control.Listen(socket)) return Fail(control.Error());

    std::cerr << "tvsupervisord: " << loaded.config.sites.size() << " site(s), database "
              << database << ", control socket " << socket << '\n';
    if (loaded.config.sites.empty())
        std::cerr << "tvsupervisord: no site is configured; nothing is polled until one is\n";
    // Readiness is reported only once the workers run and the socket listens.
    sd_notifyf(0, "READY=1\nSTATUS=Supervising %zu site(s)", loaded.config.sites.size());

    QTimer watchdog;
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0) {
        // Fed from the main loop, so a loop that hangs is restarted.
        QObject::connect(&watchdog, &QTimer::timeout, [] { sd_notify(0, "WATCHDOG=1"); });
        // sd_watchdog_enabled gives microseconds; dividing by 2000 feeds at half the interval in
        // milliseconds, so 30,000,000 µs gives a 15,000 ms timer.
        watchdog.start(static_cast<int>(usec / 2000));
    }
    const int status = app.exec();
    // Stop runs after the loop ends, while the control server and supervisor still exist.
    supervisor.Stop();
    return status;
}

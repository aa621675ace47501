// SPDX-License-Identifier: GPL-3.0-or-later
// sitesim: a virtual transmitter site on a pseudo-terminal.
#include "Faults.h"
#include "Fleet.h"
#include "LineFront.h"
#include "ProgramNotice.h"
#include "Pty.h"
#include "ReferenceSite.h"
#include "SignalPipe.h"
#include "SimError.h"
#include "Site.h"
#include "SiteJson.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Printed by --help as the parser's application description, above the generated list of options;
// it is the only user-facing description of the fault keys and the control commands.
const char* kDescription =
    "A virtual transmitter site for the supervision program.\n"
    "\n"
    "Creates a pseudo-terminal, prints its path on the first line of standard\n"
    "output and serves the site on it until Ctrl-C. Open that path in the\n"
    "program (or any serial client) as the site's line.\n"
    "\n"
    "Lines:\n"
    "  bus    RS-485 bus: answers after the program's end-of-turn frame and\n"
    "         returns the turn with its own (default)\n"
    "  rs232  direct cable: answers every request at once\n"
    "  rds    the bus behind a radio data link, which answers the link probe\n"
    "  hayes  telephone modem: AT dialogue, ATDT, CONNECT, password, +++, ATH\n"
    "  gsm    GSM modem: as hayes, plus AT+CSQ, AT+CREG?, AT+GMM, and text\n"
    "         messages: AT+CMGF=1, AT+CMGS, AT+CMGL, AT+CMGR, AT+CMGD, +CMTI\n"
    "\n"
    "A pseudo-terminal has no modem lines (CTS, DSR, DCD, RI all read as 0),\n"
    "so the program classifies it by what answers: rs232, hayes and gsm show\n"
    "their full behaviour only in-process on the virtual null-modem pair,\n"
    "where the simulator sets those lines. On a pseudo-terminal the AT\n"
    "dialogue of hayes and gsm still works for a person at a terminal.\n"
    "\n"
    "Faults (--faults, comma separated):\n"
    "  ber=P lost=P insert=P gap=P[:MS] garbage=P silent=ADDR[@S]\n"
    "  answers=ADDR:AS dropcarrier=S seed=N\n"
    "\n"
    "--verbose writes one line per event to standard error:\n"
    "  [seconds.millis] in|bad|out|at|lines ... with frames in hex.\n"
    "\n"
    "--count N serves N independent sites, one pseudo-terminal each, and\n"
    "prints one path per line; --control FIFO takes the commands\n"
    "  set SITE DEVICE PARAMETER VALUE|above|below|rest, release SITE DEVICE\n"
    "  PARAMETER, cut SITE, restore SITE, stats FILE, and for gsm lines\n"
    "  sms SITE NUMBER TEXT (a message arrives from NUMBER), mute SITE (the\n"
    "  modem answers nothing) and unmute SITE.\n"
    "--sms-log FILE appends every text message a gsm modem sends to FILE:\n"
    "  epoch-ms, site, number and text, separated by tabs.\n"
    "The site file format is described in sim/README.md.";

// An empty path leaves the stream closed, which callers take as no log. The file opens for
// appending, so lines from earlier runs stay. A failed open becomes an ESimError that names the
// option given in `what`.
void OpenLog(std::ofstream& log, const std::string& path, const char* what) {
    if (path.empty()) return;
    log.open(path, std::ios::app);
    if (!log) throw sim::ESimError(what + (" " + path) + ": cannot be written");
}

// Serves the --count form. It opens both logs and the control FIFO before it builds the fleet,
// then prints each site's terminal path on its own line of standard output. It then hands control
// to the fleet's serve loop until a stop signal comes, and returns the loop's result as the exit
// status.
int ServeFleet(const sim::TSiteConfig& config, const sim::TFleetOptions& options,
               const std::string& controlPath, const std::string& crossingsPath,
               const std::string& smsPath) {
    std::ofstream log, smsLog;
    OpenLog(log, crossingsPath, "crossings");
    OpenLog(smsLog, smsPath, "sms-log");
    int fifo = -1;
    if (!controlPath.empty()) {
        // EEXIST is accepted so that an existing FIFO at that path is reused; the stat check below
        // then refuses a plain file or any other kind of node with that name.
        if (::mkfifo(controlPath.c_str(), 0600) != 0 && errno != EEXIST)
            throw sim::ESimError("control " + controlPath + ": " + std::strerror(errno));
        struct stat st {};
        if (::stat(controlPath.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
            throw sim::ESimError("control " + controlPath + ": not a FIFO");
        // Open for writing too, so that the last writer going away is no end
        // of file: commands may come from one `echo` after another.
        fifo = ::open(controlPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fifo < 0) throw sim::ESimError("control " + controlPath + ": " + std::strerror(errno));
    }
    // A null stream pointer tells the fleet not to log. Both streams are declared before the
    // fleet, so they are destroyed after it and outlive every use the fleet makes of them.
    sim::TFleet fleet(config, options, crossingsPath.empty() ? nullptr : &log,
                      smsPath.empty() ? nullptr : &smsLog);
    // Set up before any path is printed, so a SIGINT or SIGTERM that a client sends after reading
    // a path reaches the pipe whose Caught() the serve loop watches.
    const TSignalPipe stopSignals({SIGINT, SIGTERM}, nullptr);
    if (!stopSignals.Ok()) throw sim::ESimError(stopSignals.Error());
    // With SIGPIPE ignored, a write to a closed peer fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    for (std::size_t i = 0; i < fleet.Size(); ++i)
        std::cout << fleet.PathOf(i) << '\n';
    // Flushed once, after all paths, so a reader of standard output sees the whole list. Status
    // goes to standard error, so standard output carries paths only.
    std::cout << std::flush;
    std::cerr << "sitesim: " << fleet.Size() << " sites \"" << config.name << "\"; Ctrl-C stops"
              << std::endl;
    // fifo is -1 when --control is not given.
    const int rc = fleet.Serve(stopSignals.Caught(), fifo);
    if (fifo >= 0) ::close(fifo);
    std::cerr << "sitesim: stopped" << std::endl;
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    // QCoreApplication supplies the arguments() that the parser reads and the application name
    // used in help and error text.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("sitesim");
    QCommandLineParser cli;
    cli.setApplicationDescription(kDescription);
    const QCommandLineOption help = cli.addHelpOption();
    const QCommandLineOption version("version", "The version and the licence.");
    const QCommandLineOption site("site", "Site file (JSON); default: the shipped reference site.",
                                  "FILE");
    const QCommandLineOption line(
        "line", "bus, rs232, rds, hayes or gsm (default: the site file's line, else bus).", "KIND");
    const QCommandLineOption faults("faults", "Fault injection, see above.", "SPEC");
    const QCommandLineOption verbose("verbose", "Log every frame in and out with a time stamp.");
    const QCommandLineOption pty("pty", "Serve on a new pseudo-terminal and print its path.");
    const QCommandLineOption link(
        "link", "Also name the pseudo-terminal PATH, a symbolic link removed at the end.", "PATH");
    const QCommandLineOption latency("latency", "Reply latency in ms (default 10).", "MS", "10");
    const QCommandLineOption turn(
        "turn-bytes", "Most bytes the site sends in one bus turn (default 65536).", "N", "65536");
    const QCommandLineOption count("count", "Serve N independent sites (default 1).", "N", "1");
    const QCommandLineOption linkDir(
        "link-dir", "With --count: links DIR/site-000 ... to the sites' terminals.", "DIR");
    const QCommandLineOption control(
        "control", "With --count: a FIFO (made if missing) to read commands from.", "FIFO");
    const QCommandLineOption crossings("crossings",
                                       "With --count: log every limit crossing to FILE.", "FILE");
    const QCommandLineOption still("no-excursions",
                                   "No value leaves its limits unless commanded to.");
    const QCommandLineOption smsLog("sms-log", "Log every text message a gsm modem sends to FILE.",
                                    "FILE");
    cli.addOptions({version, site, line, faults, verbose, pty, link, latency, turn, count, linkDir,
                    control, crossings, still, smsLog});
    // Parse errors and every ESimError below exit with status 2. --help exits with 0 from
    // showHelp, and --version returns 0 before any other option is checked.
    if (!cli.parse(QCoreApplication::arguments())) {
        std::cerr << "sitesim: " << cli.errorText().toStdString() << std::endl;
        return 2;
    }
    if (cli.isSet(help)) cli.showHelp(0);
    if (cli.isSet(version)) {
        std::cout << notice::VersionText("sitesim");
        return 0;
    }

    try {
        // Without --pty nothing is served: the run ends with status 2 and this message, before any
        // site file is read.
        if (!cli.isSet(pty)) throw sim::ESimError("nothing to serve on: give --pty (see --help)");
        // Without --site, the built-in reference site text is parsed, and "reference site" is the
        // label used in its parse errors.
        sim::TSiteConfig config = cli.isSet(site)
                                      ? sim::LoadSiteFile(cli.value(site).toStdString())
                                      : sim::ParseSite(sim::kReferenceSite, "reference site");
        const sim::TFaultSpec spec = sim::ParseFaultSpec(cli.value(faults).toStdString());
        // The site file may name its line; --line overrides it.
        const std::string lineText = cli.isSet(line) ? cli.value(line).toStdString() : config.line;
        const sim::TLineKind kind = sim::ParseLineKind(lineText);
        bool ok = false;
        sim::TLineOptions options;
        // toInt sets ok to false for text that is not an integer, such as "10ms", and that falls
        // to the same message as an out-of-range number. The default "10" gives 10 ms.
        const int ms = cli.value(latency).toInt(&ok);
        if (!ok || ms < 0 || ms > 10000) throw sim::ESimError("latency: expected 0..10000 ms");
        options.latency = sim::Millis(ms);
        const int bytes = cli.value(turn).toInt(&ok);
        // 1 << 20 is 1048576, the upper bound named in the message; 0 is refused.
        if (!ok || bytes < 1 || bytes > 1 << 20)
            throw sim::ESimError("turn-bytes: expected 1..1048576");
        options.turnBytes = static_cast<std::size_t>(bytes);

        // The default "1" always passes; an explicit --count is checked here before the fleet
        // branch uses it.
        const int sites = cli.value(count).toInt(&ok);
        if (!ok || sites < 1 || sites > 4000) throw sim::ESimError("count: expected 1..4000");
        // Any fleet-only option selects the fleet path, even --count 1. So --link-dir or
        // --no-excursions alone serves one site through the fleet, with the default count of 1.
        if (cli.isSet(count) || cli.isSet(linkDir) || cli.isSet(control) || cli.isSet(crossings) ||
            cli.isSet(still)) {
            // These two options work only on the single-site path below, so combining them with
            // the fleet is an error rather than being ignored.
            if (cli.isSet(verbose) || cli.isSet(link))
                throw sim::ESimError("--verbose and --link serve one site only");
            sim::TFleetOptions fleet;
            fleet.count = static_cast<std::size_t>(sites);
            fleet.kind = kind;
            fleet.line = options;
            // The --faults spec is split: its line part goes to each site's line and its device
            // part to the site's devices.
            fleet.lineFaults = spec.line;
            fleet.deviceFaults = spec.devices;
            fleet.linkDir = cli.value(linkDir).toStdString();
            fleet.excursions = !cli.isSet(still);
            return ServeFleet(config, fleet, cli.value(control).toStdString(),
                              cli.value(crossings).toStdString(), cli.value(smsLog).toStdString());
        }
        sim::TTrace trace;
        if (cli.isSet(verbose)) {
            // Prints the trace time as seconds and milliseconds: 12345 ms, for example, becomes "[
            // 12.345]", with the seconds padded to six places.
            trace = [](sim::Millis t, const std::string& text) {
                std::fprintf(stderr, "[%6lld.%03lld] %s\n",
                             static_cast<long long>(t.count() / 1000),
                             static_cast<long long>(t.count() % 1000), text.c_str());
            };
        }
        // The single-site path starts here. config is moved into the site, so later reads go
        // through simSite.Config().
        sim::TSite simSite(std::move(config), spec.devices);
        sim::TPty terminal;
        std::optional<sim::TPtyLink> named;
        // The optional link is declared after the terminal, so it is destroyed first, while the
        // pseudo-terminal still exists.
        if (cli.isSet(link)) named.emplace(cli.value(link).toStdString(), terminal.Path());
        sim::TFdLine fdLine(terminal.Master(), trace);
        auto front = sim::MakeFront(kind, simSite, fdLine, options, spec.line);
        front->SetTrace(trace);
        std::ofstream sent;
        OpenLog(sent, cli.value(smsLog).toStdString(), "sms-log");
        // Only a modem front gets the sent-message callback, and only when --sms-log opened a
        // file. The lambda holds `sent` by reference, which stays valid because `sent` lives until
        // after Serve returns; the site name is copied into it.
        if (auto* modem = dynamic_cast<sim::TModemFront*>(front.get()); modem && sent.is_open())
            modem->SetOnSmsSent([&sent, name = simSite.Config().name](const sim::TSmsMessage& m) {
                sent << sim::SmsLogLine(name, m) << std::endl;
            });

        // Served by a loop of its own, which polls the flag.
        const TSignalPipe stopSignals({SIGINT, SIGTERM}, nullptr);
        if (!stopSignals.Ok()) throw sim::ESimError(stopSignals.Error());
        std::signal(SIGPIPE, SIG_IGN);

        // std::endl flushes at once, so a reader of standard output has the path before serving
        // starts.
        std::cout << terminal.Path() << std::endl;
        std::cerr << "sitesim: \"" << simSite.Config().name << "\", "
                  << simSite.Config().devices.size() << " devices on the bus, line " << lineText
                  << "; Ctrl-C stops" << std::endl;
        // Blocks until the stop flag from stopSignals is set; its result becomes the exit status.
        const int rc = sim::Serve(*front, fdLine, terminal.Master(), stopSignals.Caught());
        std::cerr << "sitesim: stopped" << std::endl;
        return rc;
    } catch (const sim::ESimError& e) {
        std::cerr << "sitesim: " << e.what() << std::endl;
        return 2;
    }
}

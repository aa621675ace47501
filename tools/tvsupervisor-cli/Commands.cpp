// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

#include "CliPort.h"
#include "CliSession.h"
#include "IniFile.h"
#include "Interrupt.h"
#include "LANSession.h"
#include "ProgramNotice.h"
#include "ProgramPaths.h"
#include "ReportPrinter.h"
#include "Reports.h"
#include "SdbError.h"
#include "SerialDeviceList.h"
#include "ServiceCommands.h"
#include "ServicePaths.h"
#include "Sites.h"
#include "TextCodec.h"
#include "TextTable.h"
#include "TreePrinter.h"

#include <cstdio>

namespace {

using namespace std::chrono_literals;
using TAlign = TTextTable::TAlign;

// A reading gets at least this long for its reply, however short the
// interval: a bus answers only in its next turn.
constexpr auto kMinReplyWait = 2000ms;

// Builds the notice for a file that could not be used and was set aside. It names the file, the
// reason and the new place of the old file, and says that an empty one took its place.
std::string SetAsideText(const std::string& path, const std::string& reason,
                         const std::string& movedTo) {
    return path + " cannot be used (" + reason + "); it was moved to " + movedTo +
           " and a new one started";
}

// The error naming its file once, whether or not it already does.
std::string FileErrorText(const std::string& path, const ESDBError& e) {
    // An error with an empty path gets the file in front, as "path: what". An error that carries
    // its own path already names the file in what(), so it is shown unchanged.
    return e.path().empty() ? path + ": " + e.what() : e.what();
}

// The error without its file, for a sentence that names the file itself.
std::string ReasonText(const ESDBError& e) {
    // A negative offset means no position is known, so only the reason is shown. Otherwise the
    // offset is added: reason "bad record" at offset 512 gives "bad record at byte 512".
    return e.offset() >= 0 ? e.reason() + " at byte " + std::to_string(e.offset()) : e.reason();
}

// Runs one command of the client. Discover and scan use the line. Sessions, report and sites read
// the Data files, and paths and ports describe the program's setup. The service's commands are
// passed on to RunServiceCommand.
class TCommandRunner {
public:
    // The INI and Data paths come from where the executable lies. The printer's callback captures
    // this and calls Shown, so every 8-bit text it prints is converted the same way as the table
    // cells.
    TCommandRunner(const TCliOptions& o, const std::string& executable, std::ostream& out,
                   std::ostream& err)
        : o_(o), paths_(TProgramPaths::ForExecutable(executable, TSystemPathEnvironment{})),
          out_(out), err_(err), printer_([this](const std::string& s) { return Shown(s); }) {}

    // Help, and any command the switch does not return for, falls through to the usage text with
    // status 0.
    int Run() {
        switch (o_.command) {
        case TCliCommand::Discover:
            return Discover();
        case TCliCommand::Scan:
            return Scan();
        case TCliCommand::Sessions:
            return Sessions();
        case TCliCommand::Sites:
            return Sites();
        case TCliCommand::Paths:
            return Paths();
        case TCliCommand::Ports:
            return Ports();
        case TCliCommand::Report:
            return Report();
        case TCliCommand::Status:
        case TCliCommand::Alarms:
        case TCliCommand::Ack:
        case TCliCommand::Shelve:
        case TCliCommand::Unshelve:
        case TCliCommand::OutOfService:
        case TCliCommand::Call:
        case TCliCommand::Values:
        case TCliCommand::NotifyTest:
            // These commands work from the service's configuration named in the options, not from
            // the paths of this executable.
            return RunServiceCommand(o_, out_);
        case TCliCommand::Version:
            out_ << notice::VersionText("tvsupervisor-cli");
            return kExitOk;
        case TCliCommand::Help:
            break;
        }
        out_ << kCliUsage;
        return kExitOk;
    }

private:
    // An 8-bit text of a Data file or a device, as the output shows it.
    std::string Shown(const std::string& bytes) const { return VisibleText(codec_.ToUtf8(bytes)); }

    // The program's history, or with --service the service's (its
    // configuration read once).
    const std::string& HistoryPath() const {
        // The path is worked out on first use and kept in the mutable member. The service's
        // configuration is therefore loaded at most once per runner, although the error paths name
        // the history more than once.
        if (historyPath_.empty()) {
            historyPath_ = o_.service
                               ? SessionHistoryPath(DatabasePath(LoadClientConfig(o_.config)))
                               : paths_.DataFolder() + "/HistorySession.sdb";
        }
        return historyPath_;
    }
    // The site list lives in the program's own Data folder, with or without --service.
    std::string SitesPath() const { return paths_.DataFolder() + "/ObjctsList.sdb"; }

    // A failure ends the command with the text that MakeFolders put in `error`.
    void MakeFolders() const {
        std::string error;
        if (!paths_.MakeFolders(error)) throw ECliFailure(error);
    }

    // The INI file must load before anything else, because its COM mapping is read to resolve
    // --port. A value that matches none of the three forms is a usage error, exit 2.
    std::string PortPath() const {
        TIniFile ini;
        if (!ini.Load(paths_.IniPath())) throw ECliFailure(ini.Error());
        const auto path = ResolvePortPath(o_.port, TPortPaths::FromIni(ini));
        if (!path)
            throw ECliFailure("--port \"" + o_.port +
                                  "\" is neither COM1 .. COM15 nor a device path nor sim:...",
                              kExitUsage);
        return *path;
    }

    // An unusable history is set aside with a notice, and the session is
    // recorded in a new one.
    std::unique_ptr<TLANSessionList> OpenHistory(TObjectsList& devices) const {
        // Unlike the site list, an unusable history does not end the command. The notice of its
        // setting aside goes to err_, so the standard output keeps only the command's result.
        try {
            auto history = std::make_unique<TLANSessionList>(&devices, HistoryPath());
            const TOpenReport& r = history->Report();
            if (r.setAside)
                err_ << "tvsupervisor-cli: "
                     << SetAsideText(HistoryPath(), r.reason, r.setAsidePath) << '\n';
            return history;
        } catch (const ESDBError& e) {
            // Any database error of the opening itself ends the command, with the file named once.
            throw ECliFailure(FileErrorText(HistoryPath(), e));
        }
    }

    // The site list is opened with no devices list attached. A list that had to be set aside is a
    // failure here, unlike the history. The ECliFailure thrown inside the try is not caught by the
    // ESDBError handler, so it passes straight out.
    std::unique_ptr<TLANObjectsList> OpenSites() const {
        try {
            auto sites = std::make_unique<TLANObjectsList>(nullptr, SitesPath());
            const TSitesReport& r = sites->Report();
            if (r.setAside) throw ECliFailure(SetAsideText(SitesPath(), r.reason, r.setAsidePath));
            return sites;
        } catch (const ESDBError& e) {
            throw ECliFailure(FileErrorText(SitesPath(), e));
        }
    }

    TLANDObject* FindSite(TLANObjectsList& sites) const {
        // The UTF-8 name from the command line is converted into the file's 8-bit coding before
        // the exact comparison. The first site with that name wins. The pointer returned belongs
        // to `sites`, which must stay alive while it is used.
        const std::string wanted = codec_.FromUtf8(o_.site);
        for (int i = 0; i < sites.Count(); ++i)
            if (sites.GetSite(i)->GetSiteName() == wanted) return sites.GetSite(i);
        throw ECliFailure("no site named \"" + o_.site + "\" in " + SitesPath());
    }

    // What discover and scan share: everything checked before the port is
    // opened, the session recorded however it ends.
    template <class Work> int WithSession(const std::string& path, Work work) {
        // The folders are made first, because the history and the site list both live in them.
        MakeFolders();
        std::unique_ptr<TLANObjectsList> sites;
        TLANDObject* site = nullptr;
        // Without --site the session is recorded with a null site. With --site, `sites` keeps the
        // object that `site` points to alive until AddSession below.
        if (!o_.site.empty()) {
            sites = OpenSites();
            site = FindSite(*sites);
        }
        TObjectsList devices;
        // The history is bound to the same devices list that the session fills during discovery.
        auto history = OpenHistory(devices);

        TPathSerialProvider provider(path);
        // The port's settings text is "NAME:baud,..."; a simulated site's
        // path would read as part of it.
        const std::string portName = IsSimPortPath(o_.port) ? "SIM" : o_.port;
        TCliSession session(provider, portName, devices, err_, o_.password, o_.verbose);
        // When the provider gives no reason, a generic one naming the path is used. The --port
        // value is put in front only when it differs from the resolved path: --port COM3 gives
        // "COM3: why", while a device path given directly is not repeated.
        if (!session.Open()) {
            const std::string why = provider.LastError().empty()
                                        ? "the session on " + path + " did not open"
                                        : provider.LastError();
            throw ECliFailure(o_.port == path ? why : o_.port + ": " + why);
        }
        // A failure of the work is held here instead of being thrown. The session is then closed
        // and recorded first, and the failure is thrown again afterwards with its status.
        int status = kExitOk;
        std::string failure;
        try {
            status = work(session, devices, site);
        } catch (const ECliFailure& e) {
            failure = e.what();
            // An ECliFailure keeps its own status, such as 130 for an interrupted scan. Any other
            // exception becomes status 1.
            status = e.Status();
        } catch (const std::exception& e) {
            // Whatever went wrong, a session that came up is recorded.
            failure = e.what();
            status = kExitFailure;
        }
        // Close comes before AddSession because it supplies the end time that the history records.
        const std::string end = session.Close();
        try {
            history->AddSession(session.StartText(), end, site);
            history->Close();
        } catch (const ESDBError& e) {
            // If recording fails, this error is the one reported, with status 1, even when the
            // work had failed as well.
            throw ECliFailure("the session could not be recorded in " + HistoryPath() + ": " +
                              ReasonText(e));
        }
        // For example, an interrupted scan's status 130 survives the closing and recording and is
        // thrown again here.
        if (!failure.empty()) throw ECliFailure(failure, status);
        return status;
    }

    void Discovered(TCliSession& session, TObjectsList& devices) {
        // The time-out may be fractional: 2.5 s becomes 2500 ms. Only the Complete outcome lets
        // the command go on; every other outcome ends it with a message and a status.
        const auto limit =
            std::chrono::milliseconds(static_cast<long long>(o_.timeoutSeconds * 1000));
        switch (session.WaitDiscovery(limit)) {
        case TCliSession::TOutcome::Complete:
            return;
        case TCliSession::TOutcome::Interrupted:
            throw ECliFailure("interrupted; the session was closed and recorded", kExitInterrupted);
        case TCliSession::TOutcome::Lost:
            throw ECliFailure(o_.port + ": the session was lost");
        case TCliSession::TOutcome::Incomplete: {
            // Asked again as often as the line allows and still not whole:
            // say what is missing, device by device.
            std::string missing;
            // Addresses that never sent a definition come first. Then each known device follows
            // with the tables it still lacks, giving "; <address> no definition; <address>
            // <title>: <tables>".
            for (std::uint8_t a : session.Monitor().Unanswered())
                missing += "; " + AddressText(a) + " no definition";
            for (int i = 0; i < devices.Count(); ++i) {
                const TLANObject& d = *devices.GetDevice(i);
                const std::string tables = MissingTables(d);
                // A device with nothing missing is skipped, so the message lists only the gaps.
                if (tables.empty()) continue;
                missing += "; " +
                           AddressText(static_cast<std::uint8_t>(d.Definition().Row().lanAddress)) +
                           " " + Shown(d.Title()) + ": " + tables;
            }
            throw ECliFailure(o_.port + ": discovery incomplete after asking again" + missing,
                              kExitTimeout);
        }
        case TCliSession::TOutcome::TimedOut:
            // A time-out falls through to count what did arrive. No device at all and some
            // incomplete devices get different messages, and both end with exit 3.
            break;
        }
        int incomplete = 0;
        for (int i = 0; i < devices.Count(); ++i)
            if (!devices.GetDevice(i)->IsComplete()) ++incomplete;
        char seconds[32];
        // %g prints the limit without trailing zeros, so 30 shows as "30" and 2.5 as "2.5".
        std::snprintf(seconds, sizeof seconds, "%g", o_.timeoutSeconds);
        if (devices.Count() == 0)
            throw ECliFailure(o_.port + ": no device answered within " + std::string(seconds) +
                                  " s",
                              kExitTimeout);
        throw ECliFailure(o_.port + ": discovery not complete within " + seconds + " s (" +
                              std::to_string(devices.Count()) + " devices, " +
                              std::to_string(incomplete) + " still incomplete)",
                          kExitTimeout);
    }

    void PrintHeader(TCliSession& session, TObjectsList& devices, TLANDObject* site,
                     const std::string& path) {
        // Builds the header table printed before a listing. It shows the site if one was given,
        // and the port as given with the resolved path in brackets when the two differ. It also
        // shows the device count and the discovery time to a tenth of a second, so 12345 ms shows
        // as "12.3".
        TTextTable table({TAlign::Left, TAlign::Left});
        if (site) table.AddRow({"site", Shown(site->GetSiteName())});
        table.AddRow({"port", o_.port == path ? path : o_.port + " (" + path + ")"});
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", session.DiscoveryTime().count() / 1000.0);
        table.AddRow({"devices", std::to_string(devices.Count()) + ", discovery complete in " +
                                     seconds + " s"});
        table.Print(out_);
        out_ << '\n';
    }

    int Discover() {
        // The port is resolved before WithSession, so a bad --port fails with exit 2 before any
        // folder is made or the history opened.
        const std::string path = PortPath();
        return WithSession(path,
                           [&](TCliSession& session, TObjectsList& devices, TLANDObject* site) {
                               Discovered(session, devices);
                               PrintHeader(session, devices, site, path);
                               printer_.PrintDevices(devices, out_);
                               return kExitOk;
                           });
    }

    int Scan() {
        const std::string path = PortPath();
        return WithSession(path, [&](TCliSession& session, TObjectsList& devices,
                                     TLANDObject* site) {
            Discovered(session, devices);
            // The wanted device must be in the discovered tree and must have parameters. A lack of
            // either ends the command with status 1, and the session is still recorded.
            TLANObject* device = devices.FindByAddress(o_.device);
            if (!device)
                throw ECliFailure("no device at " + AddressText(o_.device) + " on " + o_.port);
            if (device->ParameterCount() == 0)
                throw ECliFailure("the device at " + AddressText(o_.device) + " has no parameters");
            PrintHeader(session, devices, site, path);
            printer_.PrintTree(devices, out_);

            // A reading starts every interval, but each one waits at least kMinReplyWait for its
            // reply. With an interval of 0.5 s, the starts are 500 ms apart and the reply may take
            // 2000 ms.
            const auto interval =
                std::chrono::milliseconds(static_cast<long long>(o_.intervalSeconds * 1000));
            const auto wait = std::max<std::chrono::milliseconds>(interval, kMinReplyWait);
            // The first reading starts at once. `next` advances by the interval from the schedule,
            // not from the end of the previous reading. When a reading overruns, `next` is already
            // past and the following reading starts without waiting.
            auto next = std::chrono::steady_clock::now();
            for (int i = 1; i <= o_.count; ++i) {
                // The wait polls every 20 ms, so Ctrl-C is seen during the wait and not only after
                // it.
                while (std::chrono::steady_clock::now() < next && !Interrupted())
                    Delay(20);
                // Ctrl-C is checked both before and after each reading, so a reading cut short by
                // an interrupt is not printed.
                if (Interrupted()) break;
                next += interval;
                const bool answered = session.ReadParameters(*device, wait);
                if (Interrupted()) break;
                out_ << "\nscan " << i << '/' << o_.count << "  " << NowText() << "  "
                     << AddressText(o_.device) << "  " << Shown(device->GetTitle()) << '\n';
                if (answered)
                    printer_.PrintParameters(*device, out_, "  ");
                else
                    out_ << "  no answer\n";
                // The output is flushed after every reading so that a reader sees it at once. A
                // failed write ends the scan through WithSession, which still records the session.
                // A failed write includes a pipe whose reader left, since SIGPIPE is ignored.
                out_.flush();
                if (!out_) throw ECliFailure("standard output was closed; scan ended");
            }
            // An interrupt after the loop gives status 130, even when some readings were already
            // printed.
            if (Interrupted())
                throw ECliFailure("interrupted; the session was closed and recorded",
                                  kExitInterrupted);
            return kExitOk;
        });
    }

    // The history as it is on disk, for the commands that only read it:
    // null when there is none; an unusable one is reported and left alone.
    std::unique_ptr<TSDBase> ReadHistory() const {
        try {
            // An Io error is reported as it is. Every other kind is worded as an unusable file,
            // with its reason and, when known, its byte offset.
            return ReadTableFile(HistoryPath(), SessionFieldNames());
        } catch (const ESDBError& e) {
            if (e.kind() == ESDBError::Kind::Io) throw ECliFailure(FileErrorText(HistoryPath(), e));
            throw ECliFailure(HistoryPath() + " cannot be used (" + ReasonText(e) +
                              "); it was left as it is");
        }
    }

    // A listing writes nothing: not a missing history, not an unusable one.
    int Sessions() {
        // Lists the recorded sessions in file order. N is the 1-based position in the file, and
        // DEVICES is the number of nested device records of each session.
        TTextTable table({TAlign::Right, TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left,
                          TAlign::Left, TAlign::Right});
        table.AddRow({"N", "DATE BEGIN", "DATE END", "NAME", "PHONE", "REGION", "DEVICES"});
        const std::unique_ptr<TSDBase> history = ReadHistory();
        using F = TLANSessionList::Field;
        // Two passes over the rows, none of them kept: a history of any
        // length lists in the memory of its file.
        auto row = [&](int i) -> std::vector<std::string> {
            // Builds the row for record i afresh on each call, so nothing is held between the two
            // passes.
            const TRecord* rec = history->GetRecord(i);
            return {std::to_string(i + 1),
                    Shown(rec->GetText(F::fDateBegin)),
                    Shown(rec->GetText(F::fDateEnd)),
                    Shown(rec->GetText(F::fName)),
                    Shown(rec->GetText(F::fPhone)),
                    Shown(rec->GetText(F::fRegion)),
                    std::to_string(rec->NestedRecordCount(F::fDevTable))};
        };
        // A missing history is null and lists as the header row alone. The first pass only sizes
        // the columns. Print then writes the header row, and the second pass prints each row at
        // those widths.
        const int count = history ? history->RecCount() : 0;
        for (int i = 0; i < count; ++i)
            table.Measure(row(i));
        table.Print(out_);
        for (int i = 0; i < count; ++i)
            table.PrintRow(out_, row(i));
        return kExitOk;
    }

    // The recorded session's device tree rebuilt as the offline list shows
    // it, printed to a PDF file that appears only once it is whole. Like
    // the listing, it only reads the history: it needs no right to change
    // it (the service's history is the service's).
    int Report() {
        // An empty or missing history gives a count of 0, so every session number fails the check
        // below.
        const std::unique_ptr<TSDBase> history = ReadHistory();
        const int count = history ? history->RecCount() : 0;
        // A --session of 0 means the latest. With 5 sessions recorded, 0 picks session 5, and 6 is
        // rejected with "(it holds 5)".
        const int number = o_.session == 0 ? count : o_.session;
        if (number < 1 || number > count)
            throw ECliFailure((o_.session == 0 ? std::string("no session recorded")
                                               : "no session " + std::to_string(o_.session)) +
                              " in " + HistoryPath() + " (it holds " + std::to_string(count) + ")");
        TObjectsList devices;
        try {
            // Rows in the file are zero-based, hence number - 1.
            if (!LoadRecordedDevices(*history, number - 1, devices))
                throw ECliFailure("session " + std::to_string(number) + " in " + HistoryPath() +
                                  " has no list of recorded devices");
        } catch (const ESDBError& e) {
            throw ECliFailure(FileErrorText(HistoryPath(), e));
        }
        using F = TLANSessionList::Field;
        // The document is built from the session's stored start date and name, the rebuilt devices
        // and the time of printing.
        const TReportDocument document =
            OfflineDocument(history->GetText(number - 1, F::fDateBegin),
                            history->GetText(number - 1, F::fName), devices, PrintDateTimeText());
        std::string error;
        // --letter picks Letter paper, otherwise A4. A failure of WritePdf is explained in
        // `error`.
        if (!WritePdf(o_.pdf, o_.letter ? TPaper::Letter : TPaper::A4, document, error))
            throw ECliFailure("the report was not written: " + error);
        return kExitOk;
    }

    int Sites() {
        // The folders are made before the site list in the Data folder is opened. A list that had
        // to be set aside ends the command inside OpenSites.
        MakeFolders();
        auto sites = OpenSites();
        TTextTable table(
            {TAlign::Right, TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Right});
        table.AddRow({"N", "NAME", "PHONE", "REGION", "ADDRESS", "TIMEZONE"});
        for (int i = 0; i < sites->Count(); ++i) {
            TLANDObject& s = *sites->GetSite(i);
            table.AddRow({std::to_string(i + 1), Shown(s.GetSiteName()), Shown(s.GetPhone()),
                          Shown(s.GetRegion()), Shown(s.GetAddress()),
                          std::to_string(s.GetTimeZone())});
        }
        table.Print(out_);
        return kExitOk;
    }

    // Prints the two paths derived from the executable. Nothing is created or read.
    int Paths() {
        TTextTable table({TAlign::Left, TAlign::Left});
        table.AddRow({"ini", paths_.IniPath()});
        table.AddRow({"data", paths_.DataFolder()});
        table.Print(out_);
        return kExitOk;
    }

    int Ports() {
        TIniFile ini;
        // Unlike PortPath, this puts the INI path in front of the load error.
        if (!ini.Load(paths_.IniPath())) throw ECliFailure(paths_.IniPath() + ": " + ini.Error());
        TTextTable table(
            {TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left});
        table.AddRow({"COM", "DEVICE", "BY-ID", "DESCRIPTION", "MAKER", "SERIAL"});
        // Each serial device found on the system is listed with the COM name that the INI mapping
        // gives it.
        for (const TPortListing& p : ListPorts(ListSerialDevices(), TPortsMapping(ini)))
            table.AddRow({p.comName, p.device.path, p.device.byIdPath, p.device.description,
                          p.device.manufacturer, p.device.serialNumber});
        table.Print(out_);
        return kExitOk;
    }

    // The options and both streams are held by reference, so they must outlive the runner.
    const TCliOptions& o_;
    TProgramPaths paths_;
    // Empty until HistoryPath first fills it.
    mutable std::string historyPath_;
    std::ostream& out_;
    std::ostream& err_;
    TTextCodec codec_;
    // Declared after codec_, which its callback uses through Shown.
    TTreePrinter printer_;
};

} // namespace

// Turns the runner's result or failure into an exit status. Every failure becomes one line on
// `err`. The runner is built inside the try, so anything its construction throws is reported the
// same way.
int RunCommand(const TCliOptions& options, const std::string& executable, std::ostream& out,
               std::ostream& err) {
    try {
        const int status = TCommandRunner(options, executable, out, err).Run();
        // A full disk or a closed pipe is a failure, not a quiet success.
        out.flush();
        if (!out) {
            err << "tvsupervisor-cli: standard output could not be written\n";
            // A write failure keeps a failing status unchanged and turns success into 1. An
            // example is sessions | head, where head exits early.
            return status == kExitOk ? kExitFailure : status;
        }
        return status;
    } catch (const ECliFailure& e) {
        // The output is flushed before the error line, so buffered output comes before it when
        // both go to the same terminal.
        out.flush();
        err << "tvsupervisor-cli: " << e.what() << '\n';
        return e.Status();
    } catch (const std::exception& e) {
        out.flush();
        err << "tvsupervisor-cli: " << e.what() << '\n';
        return kExitFailure;
    }
}

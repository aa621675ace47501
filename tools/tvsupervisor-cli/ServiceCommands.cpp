// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceCommands.h"

#include "CliStatus.h"
#include "ControlSocket.h"
#include "ServiceConfig.h"
#include "ServiceJson.h"
#include "ServicePaths.h"
#include "ServiceStore.h"
#include "TextCodec.h"
#include "TextTable.h"
#include "WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

using json = TJson;
using TAlign = TTextTable::TAlign;

// The journal lines alarms --all shows when not told how many.
constexpr int kRecentJournal = 50;

// Wall-clock milliseconds since the epoch. This is the unit of the store's ...Ms fields and of the
// `now` given to ResolveCliTime.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// For people: local time to the second; "-" for none.
std::string LocalTimeText(std::int64_t ms) {
    // Zero or a negative value means no time. Status rows with no stored status pass 0 and show
    // "-".
    if (ms <= 0) return "-";
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    // localtime_r fills the caller's tm rather than a shared one. The milliseconds are dropped, so
    // 1500 ms after a full second shows that second.
    localtime_r(&seconds, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::string Counted(int n, const std::string& what) {
    // Counted(1, "alarm") gives "1 alarm", while 0 and 2 give "0 alarms" and "2 alarms".
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

} // namespace

TServiceConfig LoadClientConfig(const std::string& path) {
    std::string text, why;
    // Reads and parses the service's configuration through ParseServiceConfig, with the file
    // capped at kMaxConfigBytes. The history path of --service comes from here too.
    if (!ReadWholeFile(path, kMaxConfigBytes, text, why))
        throw ECliFailure(path + ": cannot be read: " + why);
    TConfigResult result = ParseServiceConfig(text, path);
    if (!result.Ok()) {
        // Only the first error is shown in full. With three errors the message adds " (and 2 more;
        // ...)" and points to the daemon's own check.
        const std::size_t more = result.errors.size() - 1;
        throw ECliFailure(result.errors.front().Text() +
                          (more ? " (and " + std::to_string(more) +
                                      " more; tvsupervisord --check-config --config " + path +
                                      " lists them)"
                                : std::string()));
    }
    return std::move(result.config);
}

namespace {

// Runs the service's commands. Status, alarms and values read the store the service keeps. The
// changing commands never open the store; they send a request over the control socket beside it.
class TServiceCommands {
public:
    TServiceCommands(const TCliOptions& o, std::ostream& out) : o_(o), out_(out) {}

    // The configuration is loaded first for every command, because the database path comes from
    // it, as does the time-out for notify-test. Every command not listed goes to Change, which
    // rejects anything that is not its own with exit 2.
    int Run() {
        LoadConfig();
        switch (o_.command) {
        case TCliCommand::Status:
            return Status();
        case TCliCommand::Alarms:
            return Alarms();
        case TCliCommand::Values:
            return Values();
        default:
            return Change();
        }
    }

private:
    // A text of the store whose origin is mixed, for a cell and for JSON.
    std::string Shown(const std::string& text) const { return VisibleText(codec_.AsUtf8(text)); }
    std::string Utf8(const std::string& text) const { return codec_.AsUtf8(text); }
    // A device's own 8-bit text (its title, a parameter's name and unit).
    std::string DeviceShown(const std::string& bytes) const {
        return VisibleText(codec_.ToUtf8(bytes));
    }

    void PrintJson(const json& document) {
        // Prints with two-space indentation. error_handler_t::replace makes dump put U+FFFD in
        // place of invalid UTF-8 instead of throwing.
        out_ << document.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    }

    void LoadConfig() {
        config_ = LoadClientConfig(o_.config);
        database_ = DatabasePath(config_);
    }

    void OpenStore() {
        struct stat st {};
        // The stat check comes first, so a missing database reads as a service that has not run
        // yet rather than as an open error. Any other stat failure shows errno's text.
        if (stat(database_.c_str(), &st) != 0) {
            if (errno == ENOENT)
                throw ECliFailure("the database " + database_ + " does not exist: the service " +
                                  "has not run with " + o_.config + " yet");
            throw ECliFailure(database_ + ": " + std::strerror(errno));
        }
        if (!store_.Open(database_, true)) throw ECliFailure(store_.Error());
    }

    // What a read gave; a read that failed ends the command, so that a
    // failure never shows as an empty table.
    template <typename T> T Read(std::optional<T> rows) const {
        if (!rows) throw ECliFailure(database_ + ": cannot be read: " + store_.Error());
        // The rows are moved out of the optional, not copied.
        return std::move(*rows);
    }

    bool Configured(const std::string& site) const {
        // An exact, case-sensitive match against the names of the configured sites.
        return std::any_of(config_.sites.begin(), config_.sites.end(),
                           [&site](const TSiteConfig& s) { return s.name == site; });
    }

    // A site of the configuration, or one the database still holds
    // records of.
    void RequireSite(const std::string& site) {
        // For a site no longer in the configuration, the journal is asked for one line only, since
        // one line proves the site is stored.
        if (Configured(site)) return;
        bool stored = false;
        for (const TSiteStatus& s : Read(store_.SiteStatuses()))
            stored = stored || s.site == site;
        TJournalFilter filter;
        filter.site = site;
        filter.limit = 1;
        stored = stored || !Read(store_.Journal(filter)).empty();
        if (!stored) throw ECliFailure("no site named \"" + site + "\" in " + o_.config);
    }

    int Status() {
        // Each summary row joins the configuration, the stored status and the standing alarms.
        // STATE may gain ", out of service" and ", not configured". A site with no status shows
        // "unknown" and "-" for its times, and "never" marks a status that has had no contact.
        OpenStore();
        const std::vector<TSiteStatus> statuses = Read(store_.SiteStatuses());
        const std::vector<TStoredAlarm> alarms = Read(store_.Alarms());

        const std::vector<TSiteSummary> rows = SummariseSites(config_, statuses, alarms);
        if (o_.json) {
            json sites = json::array();
            for (const TSiteSummary& r : rows)
                sites.push_back(SiteJson(r, codec_));
            // The JSON also carries the configuration and database paths next to the sites.
            PrintJson({{"config", o_.config}, {"database", database_}, {"sites", sites}});
            return kExitOk;
        }
        TTextTable table({TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Right,
                          TAlign::Right, TAlign::Left});
        table.AddRow({"SITE", "STATE", "UPDATED", "LAST CONTACT", "HIGH", "WARNING", "REASON"});
        for (const TSiteSummary& r : rows) {
            std::string state = r.status ? Shown(r.status->state) : "unknown";
            if (r.outOfService) state += ", out of service";
            if (!r.configured) state += ", not configured";
            std::string contact = "-";
            if (r.status)
                contact =
                    r.status->lastContactMs > 0 ? LocalTimeText(r.status->lastContactMs) : "never";
            table.AddRow({Shown(r.site), state, LocalTimeText(r.status ? r.status->changedMs : 0),
                          contact, std::to_string(r.high), std::to_string(r.warning),
                          r.status ? Shown(r.status->reason) : ""});
        }
        table.Print(out_);
        return kExitOk;
    }

    int Alarms() {
        OpenStore();
        if (!o_.site.empty()) RequireSite(o_.site);
        std::vector<TStoredAlarm> active;
        // The standing alarms are those whose state is not "normal", limited to --site when it is
        // given.
        for (TStoredAlarm& a : Read(store_.Alarms()))
            if (a.state != "normal" && (o_.site.empty() || a.site == o_.site))
                active.push_back(std::move(a));
        std::vector<TJournalEntry> journal;
        if (o_.all) {
            TJournalFilter filter;
            filter.site = o_.site;
            if (o_.since) filter.fromMs = ResolveCliTime(*o_.since, NowMs(), false);
            // The journal limit is --limit when it is positive. Otherwise it is 0 when --since is
            // given, and kRecentJournal (50) when it is not.
            filter.limit = o_.limit > 0 ? o_.limit : o_.since ? 0 : kRecentJournal;
            journal = Read(store_.Journal(filter));
        }

        if (o_.json) {
            // The JSON's alarms come from a separate read by StandingAlarmsJson, not from `active`
            // above.
            json document{{"alarms", Read(StandingAlarmsJson(store_, o_.site, codec_))}};
            if (o_.all) {
                document["journal"] = json::array();
                for (const TJournalEntry& e : journal)
                    document["journal"].push_back(JournalJson(e, codec_));
            }
            PrintJson(document);
            return kExitOk;
        }
        TTextTable table({TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left});
        table.AddRow({"ALARM", "STATE", "PRIORITY", "SINCE", "TEXT"});
        for (const TStoredAlarm& a : active)
            table.AddRow(
                {Shown(a.alarm), a.state, a.priority, LocalTimeText(a.sinceMs), Shown(a.text)});
        table.Print(out_);
        // Without --all only the alarm table is printed. With --all the journal follows after a
        // blank line.
        if (!o_.all) return kExitOk;
        TTextTable lines({TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left,
                          TAlign::Left, TAlign::Left});
        lines.AddRow({"TIME", "ALARM", "FROM", "TO", "USER", "TEXT", "COMMENT"});
        for (const TJournalEntry& e : journal)
            lines.AddRow({LocalTimeText(e.timeMs), Shown(e.alarm), e.fromState, e.toState,
                          Shown(e.user), Shown(e.text), Shown(e.comment)});
        out_ << '\n';
        lines.Print(out_);
        return kExitOk;
    }

    int Values() {
        OpenStore();
        const std::vector<TParameterName> names = Read(store_.ParameterNames(o_.site));
        // No parameter names for the site separates two cases: a site that is unknown, and a
        // configured site that the service has not discovered yet.
        if (names.empty()) {
            if (!Configured(o_.site))
                throw ECliFailure("no site named \"" + VisibleText(o_.site) + "\" in " + o_.config);
            throw ECliFailure("the devices of " + Shown(o_.site) +
                              " are not known yet: the service has not discovered them");
        }
        std::string why;
        const TParameterName* named =
            FindNamedParameter(names, o_.site, o_.deviceName, o_.parameterName, codec_, why);
        // FindNamedParameter explains in `why` which of the site, the device or the parameter was
        // not found.
        if (!named) throw ECliFailure(why);
        const TParameterName& parameter = *named;
        const std::string& device = parameter.device;
        const std::int64_t now = NowMs();
        const std::int64_t from = o_.from ? ResolveCliTime(*o_.from, now, false) : 0;
        // Without --from and --to, the bounds are 0 and INT64_MAX, so the whole stored range is
        // read. A --from after --to is a usage error, exit 2.
        const std::int64_t to = o_.to ? ResolveCliTime(*o_.to, now, true) : INT64_MAX;
        if (from > to)
            throw ECliFailure("--from " + LocalTimeText(from) + " is after --to " +
                                  LocalTimeText(to),
                              kExitUsage);
        const std::vector<TValueRow> rows =
            Read(store_.Values(o_.site, device, parameter.parameter, from, to));

        // Values are formatted by the parameter's own logging rule, which the CSV and the table
        // share.
        const auto valueText = [&parameter](double value) {
            return LoggedValueText(parameter, value);
        };
        if (o_.json) {
            PrintJson(ValuesJson(parameter, rows, codec_));
            return kExitOk;
        }
        if (o_.csv) {
            // The CSV has two columns, the local time to the second and the value, with no header
            // table.
            out_ << "time,value\n";
            for (const TValueRow& v : rows)
                out_ << LocalTimeText(v.timeMs) << ',' << valueText(v.value) << '\n';
            return kExitOk;
        }
        TTextTable head({TAlign::Left, TAlign::Left});
        head.AddRow({"site", Shown(o_.site)});
        head.AddRow({"device", Shown(device) + "  " + DeviceShown(parameter.deviceTitle)});
        head.AddRow(
            {"parameter", std::to_string(parameter.parameter) + "  " + DeviceShown(parameter.name) +
                              (parameter.dim.empty() ? std::string()
                                                     : " (" + DeviceShown(parameter.dim) + ")")});
        head.Print(out_);
        out_ << '\n';
        TTextTable table({TAlign::Left, TAlign::Right});
        table.AddRow({"TIME", "VALUE"});
        for (const TValueRow& v : rows)
            table.AddRow({LocalTimeText(v.timeMs), valueText(v.value)});
        table.Print(out_);
        return kExitOk;
    }

    // The changing commands: the request as the service reads it, through
    // the control socket beside the database.
    int Change() {
        // `done` is the words printed after the count of alarms that the service reports as
        // changed. Call and notify-test print something else, so they leave it empty.
        nlohmann::json request;
        std::string done;
        switch (o_.command) {
        case TCliCommand::Ack:
            request = {{"command", "ack"}};
            // Ack takes the named alarm when --alarm is given, and the site otherwise.
            if (!o_.alarm.empty())
                request["alarm"] = o_.alarm;
            else
                request["site"] = o_.site;
            done = "acknowledged";
            break;
        case TCliCommand::Shelve:
            request = {{"command", "shelve"}, {"alarm", o_.alarm}, {"seconds", o_.shelveSeconds}};
            // The expiry shown is worked out here from the local clock: --shelve 3600 shows a time
            // one hour ahead.
            done = "shelved until " + LocalTimeText(NowMs() + o_.shelveSeconds * 1000);
            break;
        case TCliCommand::Unshelve:
            request = {{"command", "unshelve"}, {"alarm", o_.alarm}};
            done = "unshelved";
            break;
        case TCliCommand::OutOfService:
            request = {{"command", "out-of-service"}, {"site", o_.site}, {"on", o_.outOfService}};
            done = o_.outOfService ? "out of service" : "back in service";
            break;
        case TCliCommand::Call:
            request = {{"command", "call"}, {"site", o_.site}};
            break;
        case TCliCommand::NotifyTest:
            request = {{"command", "notify-test"}, {"contact", o_.contact}};
            break;
        default:
            throw ECliFailure("not a command of the service", kExitUsage);
        }
        // The comment is added before the check below, so it is checked for UTF-8 like every other
        // string field. A bad one is a usage error that names the field.
        if (!o_.comment.empty()) request["comment"] = o_.comment;
        // The request is JSON, which carries UTF-8 text only.
        for (const auto& [key, value] : request.items())
            if (value.is_string() && !IsUtf8(value.get<std::string>()))
                throw ECliFailure("the " + key + " is not UTF-8 text", kExitUsage);

        // A test waits for every channel of the contact, each up to its
        // time-out.
        const auto waitMs = o_.command == TCliCommand::NotifyTest
                                ? static_cast<int>(3 * config_.notify.timeout.count() + 10000)
                                : 10000;
        // For notify-test, a notify time-out of 20000 ms gives 3*20000+10000 = 70000 ms to wait.
        // Every other request waits 10000 ms.
        const nlohmann::json answer = ControlRequest(ControlSocketPath(database_), request, waitMs);
        // With --json the raw answer is printed before it is judged, so a refusal shows both the
        // answer and the error line.
        if (o_.json) out_ << answer.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
        const auto ok = answer.find("ok");
        // Only a boolean true under "ok" counts as success. A missing or non-boolean "ok" is a
        // refusal, reported with the service's "error" text when that is a string.
        if (ok == answer.end() || !ok->is_boolean() || !ok->get<bool>()) {
            const auto error = answer.find("error");
            throw ECliFailure(error != answer.end() && error->is_string()
                                  ? error->get<std::string>()
                                  : "the service refused without saying why");
        }
        if (o_.command == TCliCommand::NotifyTest) return NotifyTestResults(answer);
        if (o_.json) return kExitOk;
        // "changed" counts only when it is an integer; otherwise 0 is reported, as in "0 alarms
        // acknowledged". Call prints no count, only that the site is being scanned.
        const auto changed = answer.find("changed");
        const int n =
            changed != answer.end() && changed->is_number_integer() ? changed->get<int>() : 0;
        if (o_.command == TCliCommand::Call)
            out_ << Shown(o_.site) << " is being scanned\n";
        else
            out_ << Counted(n, "alarm") << ' ' << done << '\n';
        return kExitOk;
    }

    // Every result needs "ok" true, and a result without "ok" counts as failed. With --json only
    // this verdict is taken, since the answer was already printed. Otherwise each channel prints a
    // line such as "<channel> <address>: sent".
    int NotifyTestResults(const nlohmann::json& answer) {
        const auto results = answer.find("results");
        if (results == answer.end() || !results->is_array())
            throw ECliFailure("the service's answer holds no results");
        bool all = true;
        for (const auto& r : *results) {
            const bool ok = r.value("ok", false);
            all = all && ok;
            if (o_.json) continue;
            const std::string address = r.value("address", "");
            const std::string detail = r.value("detail", "");
            out_ << r.value("channel", "?") << (address.empty() ? "" : " " + address) << ": "
                 << (ok ? "sent" : "failed: " + detail) << '\n';
        }
        if (!all) throw ECliFailure("not every channel reached " + o_.contact);
        return kExitOk;
    }

    const TCliOptions& o_;
    std::ostream& out_;
    TTextCodec codec_;
    TServiceConfig config_;
    std::string database_;
    TServiceStore store_;
};

} // namespace

// A fresh command object is built for each call. The options and the stream are only needed for
// the length of the call.
int RunServiceCommand(const TCliOptions& options, std::ostream& out) {
    return TServiceCommands(options, out).Run();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceCommands.h"

#include "CliStatus.h"
#include "ControlSocket.h"
#include "ServiceConfig.h"
#include "ServicePaths.h"
#include "ServiceStore.h"
#include "TextCodec.h"
#include "TextTable.h"
#include "ValueFormat.h"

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
#include <set>
#include <sys/stat.h>

namespace {

// The documents keep their keys in the order they are written: the
// site before its state, the time before the value.
using json = nlohmann::ordered_json;
using TAlign = TTextTable::TAlign;

// The journal lines alarms --all shows when not told how many.
constexpr int kRecentJournal = 50;

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// For people: local time to the second; "-" for none.
std::string LocalTimeText(std::int64_t ms) {
    if (ms <= 0) return "-";
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// For programs: UTC to the millisecond, as ParseCliTime takes it back.
std::string UtcText(std::int64_t ms) {
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03dZ", date, static_cast<int>(ms % 1000));
    return text;
}

// A moment in the JSON document twice, as text and as a number; null for
// none.
void PutTime(json& object, const std::string& key, std::int64_t ms) {
    object[key] = ms > 0 ? json(UtcText(ms)) : json(nullptr);
    object[key + "_ms"] = ms > 0 ? json(ms) : json(nullptr);
}

std::string Counted(int n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

bool ReadWhole(const std::string& path, std::string& text, std::string& why) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) why = std::strerror(error);
    return !failed;
}

// The raw number the value log keeps as a real; none for anything the
// service could not have written.
std::optional<std::uint32_t> RawOf(double value) {
    if (!std::isfinite(value) || value < 0 || value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

TServiceConfig LoadClientConfig(const std::string& path) {
    std::string text, why;
    if (!ReadWhole(path, text, why)) throw ECliFailure(path + ": cannot be read: " + why);
    TConfigResult result = ParseServiceConfig(text, path);
    if (!result.Ok()) {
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

class TServiceCommands {
public:
    TServiceCommands(const TCliOptions& o, std::ostream& out) : o_(o), out_(out) {}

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
        out_ << document.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    }

    void LoadConfig() {
        config_ = LoadClientConfig(o_.config);
        database_ = DatabasePath(config_);
    }

    void OpenStore() {
        struct stat st {};
        if (stat(database_.c_str(), &st) != 0) {
            if (errno == ENOENT)
                throw ECliFailure("the database " + database_ + " does not exist: the service " +
                                  "has not run with " + o_.config + " yet");
            throw ECliFailure(database_ + ": " + std::strerror(errno));
        }
        if (!store_.Open(database_, true)) throw ECliFailure(store_.Error());
    }

    // After the reads: whether they all went well.
    void CheckRead() const {
        if (!store_.Error().empty()) throw ECliFailure(database_ + ": " + store_.Error());
    }

    bool Configured(const std::string& site) const {
        return std::any_of(config_.sites.begin(), config_.sites.end(),
                           [&site](const TSiteConfig& s) { return s.name == site; });
    }

    // A site of the configuration, or one the database still holds
    // records of.
    void RequireSite(const std::string& site) {
        if (Configured(site)) return;
        bool stored = false;
        for (const TSiteStatus& s : store_.SiteStatuses())
            stored = stored || s.site == site;
        TJournalFilter filter;
        filter.site = site;
        filter.limit = 1;
        stored = stored || !store_.Journal(filter).empty();
        CheckRead();
        if (!stored) throw ECliFailure("no site named \"" + site + "\" in " + o_.config);
    }

    int Status() {
        OpenStore();
        const std::vector<TSiteStatus> statuses = store_.SiteStatuses();
        const std::vector<TStoredAlarm> alarms = store_.Alarms();
        CheckRead();

        struct TSiteRow {
            std::string site;
            bool configured = false;
            const TSiteStatus* status = nullptr;
            int high = 0;
            int warning = 0;
            bool outOfService = false;
        };
        std::vector<TSiteRow> rows;
        const auto row = [&rows](const std::string& site) -> TSiteRow& {
            for (TSiteRow& r : rows)
                if (r.site == site) return r;
            rows.push_back({site});
            return rows.back();
        };
        // The configuration's order first; sites it no longer names after
        // them, since their alarms still stand in the database.
        for (const TSiteConfig& s : config_.sites)
            row(s.name).configured = true;
        for (const TSiteStatus& s : statuses)
            row(s.site).status = &s;
        for (const TStoredAlarm& a : alarms) {
            TSiteRow& r = row(a.site);
            if (a.source == "site") {
                r.outOfService = r.outOfService || a.state == "out-of-service";
            } else if (a.state != "normal") {
                ++(a.priority == "high" ? r.high : r.warning);
            }
        }

        if (o_.json) {
            json sites = json::array();
            for (const TSiteRow& r : rows) {
                json s{{"site", Utf8(r.site)},
                       {"configured", r.configured},
                       {"state", r.status ? json(r.status->state) : json(nullptr)},
                       {"reason", r.status ? Utf8(r.status->reason) : ""},
                       {"out_of_service", r.outOfService},
                       {"alarms", {{"high", r.high}, {"warning", r.warning}}}};
                PutTime(s, "updated", r.status ? r.status->changedMs : 0);
                PutTime(s, "last_contact", r.status ? r.status->lastContactMs : 0);
                sites.push_back(std::move(s));
            }
            PrintJson({{"config", o_.config}, {"database", database_}, {"sites", sites}});
            return kExitOk;
        }
        TTextTable table({TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Left, TAlign::Right,
                          TAlign::Right, TAlign::Left});
        table.AddRow({"SITE", "STATE", "UPDATED", "LAST CONTACT", "HIGH", "WARNING", "REASON"});
        for (const TSiteRow& r : rows) {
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

    json AlarmJson(const TStoredAlarm& a) const {
        json j{{"alarm", Utf8(a.alarm)},
               {"site", Utf8(a.site)},
               {"source", a.source},
               {"device", a.device.empty() ? json(nullptr) : json(Utf8(a.device))},
               {"parameter", a.parameter >= 0 ? json(a.parameter) : json(nullptr)},
               {"priority", a.priority},
               {"state", a.state},
               {"active", a.active},
               {"acknowledged", a.acknowledged},
               {"text", Utf8(a.text)}};
        PutTime(j, "since", a.sinceMs);
        PutTime(j, "shelved_until", a.state == "shelved" ? a.shelvedUntilMs : 0);
        return j;
    }

    json JournalJson(const TJournalEntry& e) const {
        json j{{"id", e.id},
               {"alarm", Utf8(e.alarm)},
               {"site", Utf8(e.site)},
               {"source", e.source},
               {"priority", e.priority},
               {"from", e.fromState},
               {"to", e.toState},
               {"cause", e.cause},
               {"value", e.value ? json(*e.value) : json(nullptr)},
               {"limit", e.limit ? json(*e.limit) : json(nullptr)},
               {"user", Utf8(e.user)},
               {"comment", Utf8(e.comment)},
               {"text", Utf8(e.text)}};
        PutTime(j, "time", e.timeMs);
        return j;
    }

    int Alarms() {
        OpenStore();
        if (!o_.site.empty()) RequireSite(o_.site);
        std::vector<TStoredAlarm> active;
        for (TStoredAlarm& a : store_.Alarms())
            if (a.state != "normal" && (o_.site.empty() || a.site == o_.site))
                active.push_back(std::move(a));
        std::vector<TJournalEntry> journal;
        if (o_.all) {
            TJournalFilter filter;
            filter.site = o_.site;
            if (o_.since) filter.fromMs = ResolveCliTime(*o_.since, NowMs(), false);
            filter.limit = o_.limit > 0 ? o_.limit : o_.since ? 0 : kRecentJournal;
            journal = store_.Journal(filter);
        }
        CheckRead();

        if (o_.json) {
            json document{{"alarms", json::array()}};
            for (const TStoredAlarm& a : active)
                document["alarms"].push_back(AlarmJson(a));
            if (o_.all) {
                document["journal"] = json::array();
                for (const TJournalEntry& e : journal)
                    document["journal"].push_back(JournalJson(e));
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

    // The device VALUES names: by its id, else by its title, which must
    // then be one device's.
    std::string FindDevice(const std::vector<TParameterName>& names) const {
        std::vector<std::string> ids;
        const auto add = [&ids](const std::string& id) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        };
        for (const TParameterName& n : names)
            if (n.device == o_.deviceName || Utf8(n.device) == o_.deviceName) add(n.device);
        if (ids.empty())
            for (const TParameterName& n : names)
                if (codec_.ToUtf8(n.deviceTitle) == o_.deviceName) add(n.device);
        if (ids.size() == 1) return ids.front();
        std::string list;
        if (ids.empty()) {
            std::set<std::string> listed;
            for (const TParameterName& n : names)
                if (listed.insert(n.device).second)
                    list += (list.empty() ? "" : ", ") + Shown(n.device) + " (" +
                            DeviceShown(n.deviceTitle) + ")";
            throw ECliFailure("no device \"" + VisibleText(o_.deviceName) + "\" at " +
                              Shown(o_.site) + "; its devices: " + list);
        }
        for (const std::string& id : ids)
            list += (list.empty() ? "" : ", ") + Shown(id);
        throw ECliFailure("several devices of " + Shown(o_.site) + " are titled \"" +
                          VisibleText(o_.deviceName) + "\": " + list + "; name one by its id");
    }

    // The parameter VALUES names: by its index, else by its name, which
    // must then be one parameter's.
    const TParameterName& FindParameter(const std::vector<TParameterName>& names,
                                        const std::string& device) const {
        std::vector<const TParameterName*> ofDevice;
        for (const TParameterName& n : names)
            if (n.device == device) ofDevice.push_back(&n);
        const std::string& wanted = o_.parameterName;
        int index = -1;
        const auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), index);
        if (ec == std::errc() && end == wanted.data() + wanted.size())
            for (const TParameterName* n : ofDevice)
                if (n->parameter == index) return *n;
        std::vector<const TParameterName*> named;
        for (const TParameterName* n : ofDevice)
            if (codec_.ToUtf8(n->name) == wanted) named.push_back(n);
        if (named.size() == 1) return *named.front();
        std::string list;
        for (const TParameterName* n : named.empty() ? ofDevice : named)
            list += (list.empty() ? "" : ", ") + std::to_string(n->parameter) +
                    (named.empty() ? " " + DeviceShown(n->name) : std::string());
        if (named.empty())
            throw ECliFailure("device " + Shown(device) + " of " + Shown(o_.site) +
                              " has no parameter \"" + VisibleText(wanted) +
                              "\"; its parameters: " + list);
        throw ECliFailure("several parameters of device " + Shown(device) + " are named \"" +
                          VisibleText(wanted) + "\": " + list + "; name one by its index");
    }

    int Values() {
        OpenStore();
        const std::vector<TParameterName> names = store_.ParameterNames(o_.site);
        CheckRead();
        if (names.empty()) {
            if (!Configured(o_.site))
                throw ECliFailure("no site named \"" + VisibleText(o_.site) + "\" in " + o_.config);
            throw ECliFailure("the devices of " + Shown(o_.site) +
                              " are not known yet: the service has not discovered them");
        }
        const std::string device = FindDevice(names);
        const TParameterName& parameter = FindParameter(names, device);
        const std::int64_t now = NowMs();
        const std::int64_t from = o_.from ? ResolveCliTime(*o_.from, now, false) : 0;
        const std::int64_t to = o_.to ? ResolveCliTime(*o_.to, now, true) : INT64_MAX;
        if (from > to)
            throw ECliFailure("--from " + LocalTimeText(from) + " is after --to " +
                                  LocalTimeText(to),
                              kExitUsage);
        const std::vector<TValueRow> rows =
            store_.Values(o_.site, device, parameter.parameter, from, to);
        CheckRead();

        const auto valueText = [&parameter](double value) {
            const auto raw = RawOf(value);
            return raw ? FormatValue(parameter.format, *raw) : std::string("?");
        };
        if (o_.json) {
            json values = json::array();
            for (const TValueRow& v : rows) {
                const auto raw = RawOf(v.value);
                json j;
                PutTime(j, "time", v.timeMs);
                j["value"] = valueText(v.value);
                j["raw"] = raw ? json(*raw) : json(nullptr);
                values.push_back(std::move(j));
            }
            PrintJson({{"site", Utf8(o_.site)},
                       {"device", Utf8(device)},
                       {"device_title", codec_.ToUtf8(parameter.deviceTitle)},
                       {"parameter", parameter.parameter},
                       {"name", codec_.ToUtf8(parameter.name)},
                       {"dim", codec_.ToUtf8(parameter.dim)},
                       {"format", parameter.format},
                       {"values", values}});
            return kExitOk;
        }
        if (o_.csv) {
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
        nlohmann::json request;
        std::string done;
        switch (o_.command) {
        case TCliCommand::Ack:
            request = {{"command", "ack"}};
            if (!o_.alarm.empty())
                request["alarm"] = o_.alarm;
            else
                request["site"] = o_.site;
            done = "acknowledged";
            break;
        case TCliCommand::Shelve:
            request = {{"command", "shelve"}, {"alarm", o_.alarm}, {"seconds", o_.shelveSeconds}};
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
        const nlohmann::json answer = ControlRequest(ControlSocketPath(database_), request, waitMs);
        if (o_.json) out_ << answer.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
        const auto ok = answer.find("ok");
        if (ok == answer.end() || !ok->is_boolean() || !ok->get<bool>()) {
            const auto error = answer.find("error");
            throw ECliFailure(error != answer.end() && error->is_string()
                                  ? error->get<std::string>()
                                  : "the service refused without saying why");
        }
        if (o_.command == TCliCommand::NotifyTest) return NotifyTestResults(answer);
        if (o_.json) return kExitOk;
        const auto changed = answer.find("changed");
        const int n =
            changed != answer.end() && changed->is_number_integer() ? changed->get<int>() : 0;
        if (o_.command == TCliCommand::Call)
            out_ << Shown(o_.site) << " is being scanned\n";
        else
            out_ << Counted(n, "alarm") << ' ' << done << '\n';
        return kExitOk;
    }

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

int RunServiceCommand(const TCliOptions& options, std::ostream& out) {
    return TServiceCommands(options, out).Run();
}

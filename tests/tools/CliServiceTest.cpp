// SPDX-License-Identifier: GPL-3.0-or-later
// The client's commands for the supervision service, end to end: the
// reading commands against a database the test fills through the service's
// own store, the changing ones against a control socket the test serves,
// which records each request as the service would read it.
#include "CliArgs.h"
#include "Commands.h"
#include "ControlSocket.h"
#include "ObjectsList.h"
#include "ServicePaths.h"
#include "ServiceStore.h"
#include "SessionRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sstream>

namespace {

using nlohmann::json;

// 2026-03-01 10:00:00 UTC; the tests run two hours east of UTC, so the
// output shows 12:00:00.
constexpr std::int64_t kT0 = 1772359200000;
// One minute in milliseconds, the unit of every stored time here.
constexpr std::int64_t kMinute = 60000;

// The exit status stays -1 until a run sets it.
struct TRun {
    int status = -1;
    std::string out;
    std::string err;
};

class ServiceCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Keeps the caller's TZ so TearDown can restore it.
        if (const char* tz = std::getenv("TZ")) savedTz = tz;
        // In POSIX TZ notation, TST-2 is two hours east of UTC, the sign being the reverse of the
        // offset. tzset makes the C library read it again.
        setenv("TZ", "TST-2", 1);
        tzset();
        // The config sits in the temporary folder. Its database line is relative, and the tests
        // expect it to resolve to state/service.db beside the config, as database below.
        config = Path("tvsupervisord.conf");
        // Not in the order of their names, and east has never reported.
        WriteConfig("[service]\n"
                    "database = state/service.db\n"
                    "\n"
                    "[site south]\n"
                    "port = tcp://127.0.0.1:4001\n"
                    "line = bus\n"
                    "\n"
                    "[site north]\n"
                    "port = tcp://127.0.0.1:4002\n"
                    "line = bus\n"
                    "\n"
                    "[site east]\n"
                    "port = tcp://127.0.0.1:4003\n"
                    "line = bus\n"
                    "password-file = secret\n");
        // The database folder must exist before the store or the server socket can be created in
        // it.
        ASSERT_TRUE(QDir(dir.path()).mkpath("state"));
        database = Path("state/service.db");
    }
    // Puts TZ back as it was, or removes it, so later tests are not run two hours east.
    void TearDown() override {
        if (savedTz)
            setenv("TZ", savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    std::string Path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before any command reads it.
    void WriteConfig(const std::string& text) const { std::ofstream(config) << text; }

    // The database as the service leaves it.
    void Fill() {
        TServiceStore store;
        ASSERT_TRUE(store.Open(database)) << store.Error();
        // Every put below is inside one transaction, committed at the end of Fill.
        TServiceStore::TTransaction t(store);
        // The fields are site, state, reason, updated time and last contact. north's last contact
        // of 0 is printed as never.
        ASSERT_TRUE(store.PutSiteStatus({"south", "watching", "", kT0, kT0}));
        ASSERT_TRUE(store.PutSiteStatus(
            {"north", "unreachable", "the site stopped answering", kT0 + kMinute, 0}));
        // old is stored but not in the config, so status lists it after the configured sites as
        // not configured.
        ASSERT_TRUE(store.PutSiteStatus({"old", "stopped", "", kT0 - 60 * kMinute, kT0}));

        // The flags follow from the state: every state but normal is active, all but
        // unacknowledged count as acknowledged, and only normal has a pending count. A shelved
        // alarm is shelved for 120 minutes from its start.
        const auto alarm = [&store](std::string id, std::string site, std::string source,
                                    std::string device, int parameter, std::string priority,
                                    std::string state, std::int64_t since, std::string text) {
            TStoredAlarm a;
            a.alarm = std::move(id);
            a.site = std::move(site);
            a.source = std::move(source);
            a.device = std::move(device);
            a.parameter = parameter;
            a.priority = std::move(priority);
            a.state = std::move(state);
            a.active = a.state != "normal";
            a.acknowledged = a.state != "unacknowledged";
            a.pending = a.state == "normal" ? 1 : 0;
            a.sinceMs = since;
            a.text = std::move(text);
            if (a.state == "shelved") a.shelvedUntilMs = since + 120 * kMinute;
            return store.PutAlarm(a);
        };
        ASSERT_TRUE(alarm("north/unreachable", "north", "unreachable", "", -1, "high",
                          "unacknowledged", kT0 + kMinute, "site does not answer"));
        ASSERT_TRUE(alarm("south/parameter/SN1/0", "south", "parameter", "SN1", 0, "warning",
                          "acknowledged", kT0 + 2 * kMinute,
                          "Forward Power 9.0 W below its minimum 10.0 W"));
        ASSERT_TRUE(alarm("south/discovery", "south", "discovery", "", -1, "warning", "shelved",
                          kT0 + 3 * kMinute, "shelved by ops until 2026-03-01 12:03:00 UTC"));
        // One scan outside its limits, short of the on-delay: not an alarm.
        ASSERT_TRUE(alarm("south/fault/@19", "south", "fault", "@19", -1, "high", "normal",
                          kT0 + 4 * kMinute, "device @19 state fault"));
        // An out-of-service alarm: it makes old's state say out of service, but it is not counted
        // as high or warning.
        ASSERT_TRUE(alarm("old/site", "old", "site", "", -1, "warning", "out-of-service",
                          kT0 - 90 * kMinute, "out of service"));

        // Sixty journal lines a minute apart; the last names an operator.
        for (int i = 0; i < 60; ++i) {
            TJournalEntry e;
            e.timeMs = kT0 - (59 - i) * kMinute;
            e.alarm = i % 2 ? "north/unreachable" : "south/parameter/SN1/0";
            e.site = i % 2 ? "north" : "south";
            e.source = i % 2 ? "unreachable" : "parameter";
            e.priority = i % 2 ? "high" : "warning";
            e.fromState = "normal";
            e.toState = "unacknowledged";
            e.cause = "condition";
            e.text = "line " + std::to_string(i);
            // Only the last line carries a user, a comment, a value and a limit.
            if (i == 59) {
                e.user = "ops";
                e.comment = "fan replaced";
                e.value = 90;
                e.limit = 100;
            }
            ASSERT_TRUE(store.AppendJournal(e)) << store.Error();
        }

        // Three devices at south: two exciters, which share a title, and
        // a server whose names are the devices' own 8-bit text.
        const auto name = [&store](std::string device, int parameter, std::string title,
                                   std::string n, std::string dim, int format) {
            // The fields are site, device, parameter index, device title, name, unit and format.
            return store.PutParameterName({"south", std::move(device), parameter, std::move(title),
                                           std::move(n), std::move(dim), format});
        };
        ASSERT_TRUE(name("SN1", 0, "Server", "Forward Power", "W", 0x41));
        ASSERT_TRUE(name("SN1", 1, "Server", "Temp\xE9rature",
                         "\xB0"
                         "C",
                         0x41));
        // Two parameters of SN1 named Fan, for the ambiguous-name case.
        ASSERT_TRUE(name("SN1", 2, "Server", "Fan", "rpm", 0));
        ASSERT_TRUE(name("SN1", 3, "Server", "Fan", "rpm", 0));
        // Two devices titled Exciter, for the ambiguous-title case.
        ASSERT_TRUE(name("@19", 0, "Exciter", "Output", "W", 0x32));
        ASSERT_TRUE(name("@35", 0, "Exciter", "Output", "W", 0x32));
        // 24.5 C, 25.0 C, 31.5 C: the middle one a day later.
        ASSERT_TRUE(store.AppendValue({"south", "SN1", 1, kT0, 245}));
        // The raw values 245, 250 and 315 are shown as 24.5, 25.0 and 31.5 for this parameter.
        ASSERT_TRUE(store.AppendValue({"south", "SN1", 1, kT0 + 1440 * kMinute, 250}));
        // 500 ms past the minute, so the JSON output is seen to keep milliseconds.
        ASSERT_TRUE(store.AppendValue({"south", "SN1", 1, kT0 + 1441 * kMinute + 500, 315}));
        ASSERT_TRUE(store.AppendValue({"south", "SN1", 0, kT0, 99}));
        ASSERT_TRUE(store.AppendValue({"south", "@19", 0, kT0, 1234}));
        ASSERT_TRUE(t.Commit()) << store.Error();
    }

    // Every command is given --config so it reads the test's config. A parse error is returned as
    // a usage exit with the bare message, without running anything.
    TRun Run(std::vector<std::string> args) const {
        args.push_back("--config");
        args.push_back(config);
        const TCliParse parsed = ParseCliArgs(args);
        TRun r;
        if (!parsed.error.empty()) {
            r.status = kExitUsage;
            r.err = parsed.error;
            return r;
        }
        std::ostringstream out, err;
        r.status = RunCommand(parsed.options, Path("bin/tvsupervisor-cli"), out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }

    // Parsing without exceptions yields a discarded value for bad output, so the caller's
    // assertions fail instead of the test throwing.
    json RunJson(std::vector<std::string> args) const {
        args.push_back("--json");
        const TRun r = Run(std::move(args));
        EXPECT_EQ(r.status, kExitOk) << r.err;
        return json::parse(r.out, nullptr, false);
    }

    QTemporaryDir dir;
    std::string config;
    std::string database;
    std::optional<std::string> savedTz;
};

TEST_F(ServiceCli, StatusListsTheConfiguredSitesInOrderThenTheOnesStillStored) {
    Fill();
    // south's 2 warnings are the acknowledged parameter alarm and the shelved discovery alarm. The
    // normal @19 alarm is not counted, and neither is old's out-of-service alarm.
    const TRun r = Run({"status"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(
        r.out,
        R"(SITE   STATE                                    UPDATED              LAST CONTACT         HIGH  WARNING  REASON
south  watching                                 2026-03-01 12:00:00  2026-03-01 12:00:00     0        2
north  unreachable                              2026-03-01 12:01:00  never                   1        0  the site stopped answering
east   unknown                                  -                    -                       0        0
old    stopped, out of service, not configured  2026-03-01 11:00:00  2026-03-01 12:00:00     0        0
)");

    // JSON gives times in UTC, both as text with milliseconds and as raw milliseconds. east, which
    // has never reported, has null state.
    const json j = RunJson({"status"});
    ASSERT_TRUE(j.is_object()) << j;
    EXPECT_EQ(j["database"], database);
    ASSERT_EQ(j["sites"].size(), 4u);
    const json& south = j["sites"][0];
    EXPECT_EQ(south["site"], "south");
    EXPECT_EQ(south["state"], "watching");
    EXPECT_EQ(south["updated"], "2026-03-01T10:00:00.000Z");
    EXPECT_EQ(south["updated_ms"], kT0);
    EXPECT_EQ(south["alarms"], json({{"high", 0}, {"warning", 2}}));
    const json& north = j["sites"][1];
    EXPECT_EQ(north["last_contact"], nullptr) << "never in contact";
    EXPECT_EQ(north["reason"], "the site stopped answering");
    const json& east = j["sites"][2];
    EXPECT_EQ(east["state"], nullptr);
    EXPECT_TRUE(east["configured"].get<bool>());
    const json& old = j["sites"][3];
    EXPECT_FALSE(old["configured"].get<bool>());
    EXPECT_TRUE(old["out_of_service"].get<bool>());
}

TEST_F(ServiceCli, AlarmsShowsWhatIsNotNormalAndTheJournalOnRequest) {
    Fill();
    // Only alarms that are not normal are listed, ordered by alarm name and not by the order in
    // which they were stored.
    const TRun r = Run({"alarms"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, R"(ALARM                  STATE           PRIORITY  SINCE                TEXT
north/unreachable      unacknowledged  high      2026-03-01 12:01:00  site does not answer
old/site               out-of-service  warning   2026-03-01 10:30:00  out of service
south/discovery        shelved         warning   2026-03-01 12:03:00  shelved by ops until 2026-03-01 12:03:00 UTC
south/parameter/SN1/0  acknowledged    warning   2026-03-01 12:02:00  Forward Power 9.0 W below its minimum 10.0 W
)");

    // --site narrows both the alarms and the journal to south. --limit 2 keeps south's two newest
    // lines, 56 and 58, oldest first.
    const TRun south = Run({"alarms", "--site", "south", "--all", "--limit", "2"});
    ASSERT_EQ(south.status, kExitOk) << south.err;
    EXPECT_EQ(south.out, R"(ALARM                  STATE         PRIORITY  SINCE                TEXT
south/discovery        shelved       warning   2026-03-01 12:03:00  shelved by ops until 2026-03-01 12:03:00 UTC
south/parameter/SN1/0  acknowledged  warning   2026-03-01 12:02:00  Forward Power 9.0 W below its minimum 10.0 W

TIME                 ALARM                  FROM    TO              USER  TEXT     COMMENT
2026-03-01 11:57:00  south/parameter/SN1/0  normal  unacknowledged        line 56
2026-03-01 11:59:00  south/parameter/SN1/0  normal  unacknowledged        line 58
)");

    // Which journal lines: the newest 50 unless told, since a time, the
    // newest N of those.
    const struct {
        std::vector<std::string> args;
        std::size_t lines;
        std::string first;
    } cases[] = {
        {{"alarms", "--all"}, 50, "line 10"},
        {{"alarms", "--since", "2026-03-01 11:55"}, 6, "line 54"},
        {{"alarms", "--since", "2026-03-01T09:55:00Z", "--limit", "2"}, 2, "line 58"},
        {{"alarms", "--since", "2026-03-01 11:55", "--site", "north"}, 3, "line 55"},
        {{"alarms", "--since", "2026-03-02"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const json j = RunJson(c.args);
        ASSERT_TRUE(j.contains("journal")) << j;
        ASSERT_EQ(j["journal"].size(), c.lines);
        if (c.lines) {
            EXPECT_EQ(j["journal"][0]["text"], c.first);
        }
    }
    const json j = RunJson({"alarms", "--all"});
    const json& last = j["journal"].back();
    // The newest entry is the one at kT0, written in UTC.
    EXPECT_EQ(last["time"], "2026-03-01T10:00:00.000Z");
    EXPECT_EQ(last["user"], "ops");
    EXPECT_EQ(last["comment"], "fan replaced");
    EXPECT_EQ(last["value"], 90.0);
    EXPECT_EQ(last["limit"], 100.0);
    ASSERT_EQ(j["alarms"].size(), 4u);
    EXPECT_EQ(j["alarms"][0]["alarm"], "north/unreachable");
    // A stored parameter of -1 comes out as null.
    EXPECT_EQ(j["alarms"][0]["parameter"], nullptr);
    EXPECT_EQ(j["alarms"][0]["shelved_until"], nullptr);
    EXPECT_EQ(j["alarms"][2]["shelved_until"], "2026-03-01T12:03:00.000Z");
    EXPECT_EQ(j["alarms"][3]["device"], "SN1");
    EXPECT_EQ(j["alarms"][3]["parameter"], 0);
    // The journal is only included with --all.
    EXPECT_FALSE(RunJson({"alarms"}).contains("journal"));

    // A site in neither the config nor the store is a failure, and the message names the config.
    const TRun unknown = Run({"alarms", "--site", "west"});
    EXPECT_EQ(unknown.status, kExitFailure);
    EXPECT_EQ(unknown.err, "tvsupervisor-cli: no site named \"west\" in " + config + "\n");
    // A site the configuration no longer names still has its records.
    EXPECT_EQ(Run({"alarms", "--site", "old"}).status, kExitOk);
}

TEST_F(ServiceCli, ValuesInTheParametersFormatByIdOrTitleIndexOrName) {
    Fill();
    // The parameter is named in UTF-8 and matched to the name stored in the device's 8-bit text.
    // Name and unit are printed in UTF-8.
    const TRun r = Run({"values", "south", "Server", "Temp\xC3\xA9rature"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "site       south\n"
                     "device     SN1  Server\n"
                     "parameter  1  Temp\xC3\xA9rature (\xC2\xB0"
                     "C)\n"
                     "\n"
                     "TIME                 VALUE\n"
                     "2026-03-01 12:00:00   24.5\n"
                     "2026-03-02 12:00:00   25.0\n"
                     "2026-03-02 12:01:00   31.5\n");

    // A --from date alone starts at midnight. The --to time includes 12:00 itself, so 25.0 is kept
    // and 31.5 one minute later is left out.
    const TRun csv = Run({"values", "south", "SN1", "1", "--csv", "--from", "2026-03-02", "--to",
                          "2026-03-02 12:00"});
    ASSERT_EQ(csv.status, kExitOk) << csv.err;
    EXPECT_EQ(csv.out, "time,value\n2026-03-02 12:00:00,25.0\n");
    // A date alone as the end takes in its whole day.
    const TRun day = Run({"values", "south", "SN1", "1", "--csv", "--to", "2026-03-01"});
    EXPECT_EQ(day.out, "time,value\n2026-03-01 12:00:00,24.5\n");

    // For this device's format, raw 1234 is given as the text "12.30", and the raw number is kept
    // beside it.
    const json j = RunJson({"values", "south", "@19", "Output"});
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["device"], "@19");
    EXPECT_EQ(j["device_title"], "Exciter");
    EXPECT_EQ(j["parameter"], 0);
    EXPECT_EQ(j["format"], 0x32);
    ASSERT_EQ(j["values"].size(), 1u);
    EXPECT_EQ(j["values"][0], json::parse(R"({"time": "2026-03-01T10:00:00.000Z",
        "time_ms": 1772359200000, "value": "12.30", "raw": 1234})"));
    // The UTC start one minute after the 25.0 leaves only 31.5, whose time keeps its 500 ms.
    const json dim = RunJson({"values", "south", "SN1", "1", "--from", "2026-03-02T10:01:00Z"});
    ASSERT_EQ(dim["values"].size(), 1u);
    EXPECT_EQ(dim["values"][0]["time"], "2026-03-02T10:01:00.500Z");
    EXPECT_EQ(dim["dim"], "\xC2\xB0"
                          "C");
    EXPECT_EQ(dim["name"], "Temp\xC3\xA9rature");

    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } failures[] = {
        {{"values", "south", "Exciter", "0"},
         kExitFailure,
         "several devices of south are titled \"Exciter\": @19, @35; name one by its id"},
        {{"values", "south", "Modulator", "0"},
         kExitFailure,
         "no device \"Modulator\" at south; its devices: @19 (Exciter), @35 (Exciter), SN1 "
         "(Server)"},
        {{"values", "south", "SN1", "7"},
         kExitFailure,
         "device SN1 of south has no parameter \"7\"; its parameters: 0 Forward Power, 1 "
         "Temp\xC3\xA9rature, 2 Fan, 3 Fan"},
        {{"values", "south", "SN1", "Fan"},
         kExitFailure,
         "several parameters of device SN1 are named \"Fan\": 2, 3; name one by its index"},
        {{"values", "west", "SN1", "0"}, kExitFailure, "no site named \"west\" in " + config},
        {{"values", "north", "SN1", "0"},
         kExitFailure,
         "the devices of north are not known yet: the service has not discovered them"},
        {{"values", "south", "SN1", "1", "--from", "2026-03-02", "--to", "2026-03-01 12:00"},
         kExitUsage,
         "--from 2026-03-02 00:00:00 is after --to 2026-03-01 12:00:00"},
    };
    for (const auto& f : failures) {
        // Labels each case by the device and parameter it asks for. north has no stored parameter
        // names, so its devices are reported as not discovered. A --from after the --to is a usage
        // error, with both times written out in full.
        SCOPED_TRACE(f.args[2] + " " + f.args[3]);
        const TRun failed = Run(f.args);
        EXPECT_EQ(failed.status, f.status);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, "tvsupervisor-cli: " + f.err + "\n");
    }
}

TEST_F(ServiceCli, SessionsAndReportReadTheServicesOwnHistory) {
    // The service's session history sits in the database folder, as the next check on its path
    // asserts.
    TSessionRecorder history(SessionHistoryPath(database));
    TObjectsList devices;
    // An empty string from Record means success.
    ASSERT_EQ(history.Record("01.03.2026 12:00:00", "01.03.2026 13:00:00",
                             {"north", "", "Coast", "", "0"}, devices),
              "");
    EXPECT_EQ(history.Path(), Path("state/HistorySession.sdb"));

    const TRun list = Run({"sessions", "--service"});
    ASSERT_EQ(list.status, kExitOk) << list.err;
    EXPECT_NE(list.out.find("01.03.2026 12:00:00  01.03.2026 13:00:00  north"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("Coast"), std::string::npos);

    // The report finds its session there (printing it is the shell test's).
    const TRun report = Run({"report", "--service", "--session", "2", "--pdf", Path("r.pdf")});
    EXPECT_EQ(report.status, kExitFailure);
    EXPECT_NE(report.err.find("no session 2 in " + history.Path() + " (it holds 1)"),
              std::string::npos)
        << report.err;

    // Run always appends --config, which without --service is a usage error.
    const TRun mixed = Run({"sessions"});
    EXPECT_EQ(mixed.status, kExitUsage);
    EXPECT_NE(mixed.err.find("--config goes with --service"), std::string::npos) << mixed.err;
}

TEST_F(ServiceCli, ConfigurationAndDatabaseThatCannotBeUsedAreNamed) {
    // Nothing written yet: the service has not run.
    TRun r = Run({"status"});
    // With no database file, the message says the service has not run with this config.
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "tvsupervisor-cli: the database " + database + " does not exist: the " +
                         "service has not run with " + config + " yet\n");

    // Not the service's database.
    std::ofstream(database) << "not a database at all, but long enough to be looked at......";
    // A file that is not a database is a failure whose message names the file.
    r = Run({"alarms"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find(database), std::string::npos) << r.err;

    // Two errors: retention is not a duration, and site x has no port. The first is named with
    // file and line, and the rest are counted.
    WriteConfig("[service]\nretention = soon\n[site x]\nline = bus\n");
    r = Run({"values", "x", "d", "p"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err.rfind("tvsupervisor-cli: " + config + ":2: ", 0), 0u) << r.err;
    EXPECT_NE(
        r.err.find("(and 1 more; tvsupervisord --check-config --config " + config + " lists them)"),
        std::string::npos)
        << r.err;

    // With the config removed, the failure is reading the config itself.
    std::remove(config.c_str());
    r = Run({"status"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "tvsupervisor-cli: " + config + ": cannot be read: no such file\n");
}

// A read that fails (a table gone, as in a damaged file) is the message
// and a failure, never a table of nothing.
TEST_F(ServiceCli, AReadThatFailsIsAFailureNotAnEmptyTable) {
    const struct {
        const char* table;
        std::vector<std::string> args;
    } cases[] = {
        {"sites", {"status"}},
        {"alarms", {"status"}},
        {"alarms", {"alarms", "--site", "south"}},
        {"journal", {"alarms", "--all"}},
        {"parameters", {"values", "south", "SN1", "1"}},
        {"value_log", {"values", "south", "SN1", "1", "--csv"}},
    };
    for (const auto& c : cases) {
        // Each case starts from a new database, since the previous case dropped a table.
        std::remove(database.c_str());
        Fill();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        // The table is dropped behind the store's back, so the command's read fails and does not
        // come back empty.
        ASSERT_EQ(sqlite3_exec(db, ("DROP TABLE " + std::string(c.table) + ";").c_str(), nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        // Closing the handle before the command runs, so the command opens the file without this
        // connection still holding it.
        sqlite3_close(db);
        const TRun r = Run(c.args);
        EXPECT_EQ(r.status, kExitFailure) << c.table << ": " << r.out;
        EXPECT_EQ(r.out, "") << c.table;
        EXPECT_EQ(r.err, "tvsupervisor-cli: " + database +
                             ": cannot be read: no such table: " + c.table + "\n");
    }
}

// The changing commands against a control socket served by the test.
class ServiceCliControl : public ServiceCli {
protected:
    void SetUp() override {
        ServiceCli::SetUp();
        // The control socket's path is derived from the database, as the client derives it from
        // the config.
        ASSERT_TRUE(server.Listen(ControlSocketPath(database))) << server.Error();
    }

    // The command in another thread while this one serves its request.
    TRun Ask(const std::vector<std::string>& args) {
        // The server answers on this thread's Qt event loop. The command therefore runs in another
        // thread while this one processes events every 5 ms; run here, it would wait on an answer
        // that is never served.
        auto result = std::async(std::launch::async, [this, args] { return Run(args); });
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return result.get();
    }

    // Every request the server received, in arrival order.
    std::vector<json> seen;
    json answer;
    // Records each request and answers with whatever answer holds at that moment.
    TControlServer server{[this](const json& request, const TPeer&) {
        seen.push_back(request);
        return answer;
    }};
};

TEST_F(ServiceCliControl, EachCommandSendsTheRequestTheServiceReads) {
    const struct {
        std::vector<std::string> args;
        const char* request;
        const char* answer;
        std::string out;
    } cases[] = {
        {{"ack", "north/unreachable", "--comment", "fan replaced"},
         R"({"command": "ack", "alarm": "north/unreachable", "comment": "fan replaced"})",
         R"({"ok": true, "changed": 1})",
         "1 alarm acknowledged\n"},
        {{"ack", "--site", "south"},
         R"({"command": "ack", "site": "south"})",
         R"({"ok": true, "changed": 3})",
         "3 alarms acknowledged\n"},
        {{"unshelve", "south/discovery"},
         R"({"command": "unshelve", "alarm": "south/discovery"})",
         R"({"ok": true, "changed": 1})",
         "1 alarm unshelved\n"},
        {{"out-of-service", "north", "on", "--comment", "mast works"},
         R"({"command": "out-of-service", "site": "north", "on": true, "comment": "mast works"})",
         R"({"ok": true, "changed": 2})",
         "2 alarms out of service\n"},
        {{"out-of-service", "north", "off"},
         R"({"command": "out-of-service", "site": "north", "on": false})",
         R"({"ok": true, "changed": 2})",
         "2 alarms back in service\n"},
        {{"call", "north"},
         R"({"command": "call", "site": "north"})",
         R"({"ok": true, "changed": 0})",
         "north is being scanned\n"},
        {{"call", "north", "--json"},
         R"({"command": "call", "site": "north"})",
         R"({"ok": true, "changed": 0})",
         "{\n  \"changed\": 0,\n  \"ok\": true\n}\n"},
    };
    // The changed count decides singular or plural; call prints no count. With --json the answer
    // is printed instead, with keys in sorted order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        seen.clear();
        answer = json::parse(c.answer);
        const TRun r = Ask(c.args);
        EXPECT_EQ(r.status, kExitOk) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], json::parse(c.request));
    }

    answer = json::parse(R"({"ok": true, "changed": 1})");
    seen.clear();
    // 1h30m is 90 × 60 = 5400 seconds. Only the start of the output is compared, since the
    // shelved-until time depends on when the command runs.
    const TRun shelve = Ask({"shelve", "south/discovery", "--for", "1h30m", "--comment", "known"});
    ASSERT_EQ(shelve.status, kExitOk) << shelve.err;
    EXPECT_EQ(shelve.out.rfind("1 alarm shelved until 20", 0), 0u) << shelve.out;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], json::parse(R"({"command": "shelve", "alarm": "south/discovery",
                                       "seconds": 5400, "comment": "known"})"));
}

TEST_F(ServiceCliControl, ARefusalIsOneLineOnStandardErrorAndAFailure) {
    answer = json::parse(R"({"ok": false, "error": "no alarm is named south/x"})");
    TRun r = Ask({"ack", "south/x"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tvsupervisor-cli: no alarm is named south/x\n");

    // A script asking for JSON gets the answer as well.
    r = Ask({"ack", "south/x", "--json"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(json::parse(r.out), answer);
    EXPECT_EQ(r.err, "tvsupervisor-cli: no alarm is named south/x\n");

    // An ok that is not true counts as a refusal, and with no error text the message says so.
    answer = json::parse(R"({"ok": "yes"})");
    r = Ask({"call", "north"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "tvsupervisor-cli: the service refused without saying why\n");

    // Text JSON cannot carry is refused before anything is sent.
    seen.clear();
    // A lone \xE9 byte is not valid UTF-8, so the command is refused as usage and nothing reaches
    // the server.
    r = Ask({"ack", "north/unreachable", "--comment", "caf\xE9"});
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, "tvsupervisor-cli: the comment is not UTF-8 text\n");
    EXPECT_TRUE(seen.empty());
}

TEST_F(ServiceCli, AServiceThatIsNotRunningIsAFailureNamingItsSocket) {
    // No server listens in this fixture. Only the message's start is compared, since the reason
    // that follows comes from the system.
    const TRun r = Run({"call", "north"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err.rfind("tvsupervisor-cli: cannot reach the service at " +
                              ControlSocketPath(database) + ": ",
                          0),
              0u)
        << r.err;
}

} // namespace

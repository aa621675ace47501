// SPDX-License-Identifier: GPL-3.0-or-later
// The service's database on real SQLite files: the schema made and kept,
// a newer or foreign file refused untouched, transactions that hold
// together, and the readings the client makes while the service writes.
#include "ServiceStore.h"

#include "ServiceJson.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets its own temporary folder, which QTemporaryDir removes when the fixture ends, so
// every test starts with no database file at Path().
class Store : public ::testing::Test {
protected:
    std::string Path() const { return dir.filePath("service.db").toStdString(); }
    QTemporaryDir dir;
};

// Builds a journal line in which only the time, alarm and site vary; the value 260.5 and limit 253
// are set so tests can check they read back, or reset them to test a line without them.
TJournalEntry Line(std::int64_t t, const std::string& alarm, const std::string& site) {
    TJournalEntry e;
    e.timeMs = t;
    e.alarm = alarm;
    e.site = site;
    e.source = "parameter";
    e.priority = "high";
    e.fromState = "normal";
    e.toState = "unacknowledged";
    e.value = 260.5;
    e.limit = 253;
    e.text = "Mains Voltage L1 above its maximum";
    return e;
}

// Three cases share one file: made, reopened, then marked newer. The last case also checks the
// journal row is still there, so a refused open must not touch the file.
TEST_F(Store, MakesTheSchemaOnceAndRefusesFilesItCannotOwn) {
    {
        TServiceStore s;
        ASSERT_TRUE(s.Open(Path())) << s.Error();
        EXPECT_EQ(s.SchemaVersion(), TServiceStore::kSchemaVersion);
        TJournalEntry e = Line(1000, "a", "north");
        ASSERT_TRUE(s.AppendJournal(e));
    }
    {
        // Opening again keeps what is there.
        TServiceStore s;
        ASSERT_TRUE(s.Open(Path())) << s.Error();
        EXPECT_EQ(s.Journal({}).value().size(), 1u);
    }
    {
        // A newer program's file is refused and left as it is.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
        // The store reads SQLite's user_version as its schema version, so 99 stands for a file
        // from a newer program.
        sqlite3_exec(db, "PRAGMA user_version=99;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        TServiceStore s;
        EXPECT_FALSE(s.Open(Path()));
        EXPECT_NE(s.Error().find("newer version"), std::string::npos) << s.Error();
        // The second argument opens for reading only; a reader refuses the newer file just as a
        // writer does.
        EXPECT_FALSE(s.Open(Path(), true));
        ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM journal;", -1, &st, nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 1);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    {
        // A file that is not a database at all.
        const std::string other = dir.filePath("notes.txt").toStdString();
        // The text is not empty, so SQLite cannot take it as a new empty database; the open fails,
        // and its error must name the path.
        std::ofstream(other) << "not a database, just some text that is long enough to look\n";
        TServiceStore s;
        EXPECT_FALSE(s.Open(other));
        EXPECT_NE(s.Error().find(other), std::string::npos) << s.Error();
        TServiceStore missing;
        // Opening for reading a file that does not exist fails rather than yielding a store.
        EXPECT_FALSE(missing.Open(dir.filePath("none.db").toStdString(), true));
    }
}

TEST_F(Store, AVersionOneFileGainsTheOutboxAndKeepsItsJournal) {
    {
        TServiceStore s;
        ASSERT_TRUE(s.Open(Path())) << s.Error();
        TJournalEntry e = Line(1000, "a", "north");
        ASSERT_TRUE(s.AppendJournal(e));
    }
    {
        // Back to what the first release wrote.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
        // Dropping the three tables added since then and setting user_version to 1 makes the file
        // look as version 1 wrote it; Open must then migrate it to 2 and keep the journal row.
        ASSERT_EQ(sqlite3_exec(db,
                               "DROP TABLE outbox; DROP TABLE notify_attempts;"
                               " DROP TABLE escalations; PRAGMA user_version=1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    TServiceStore s;
    ASSERT_TRUE(s.Open(Path())) << s.Error();
    EXPECT_EQ(s.SchemaVersion(), 2);
    EXPECT_EQ(s.Journal({}).value().size(), 1u);
    TNotification n;
    n.id = "1.0.all.email";
    n.contact = "Anna";
    n.address = "anna@example.org";
    n.event.alarm = "north/unreachable";
    ASSERT_TRUE(s.QueueNotification(n, 5));
    // Queuing the same id a second time succeeds but adds no second row.
    ASSERT_TRUE(s.QueueNotification(n, 5)) << "queued again: kept once";
    const auto rows = s.Notifications().value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].message.event, n.event);
    EXPECT_EQ(rows[0].state, "pending");
    // The second argument of QueueNotification is when the message falls due: queued at 5, it is
    // not due at 4 and is due at 5, so the bound is inclusive.
    EXPECT_EQ(s.DueNotifications(4).size(), 0u);
    EXPECT_EQ(s.DueNotifications(5).size(), 1u);
}

TEST_F(Store, ATransactionIsAllOrNothingAndReadersSeeOnlyCommits) {
    TServiceStore writer;
    ASSERT_TRUE(writer.Open(Path())) << writer.Error();
    TServiceStore reader;
    // Both stores hold connections to the same file, so the reader sees only what the writer has
    // committed.
    ASSERT_TRUE(reader.Open(Path(), true)) << reader.Error();
    {
        TServiceStore::TTransaction t(writer);
        TJournalEntry e = Line(1000, "a", "north");
        ASSERT_TRUE(writer.AppendJournal(e));
        // The value's fields follow the order of Values' arguments: site "north", "02", parameter
        // 0, time 1000, then the value.
        ASSERT_TRUE(writer.AppendValue({"north", "02", 0, 1000, 260.5}));
        EXPECT_TRUE(reader.Journal({}).value().empty()) << "not committed yet";
        // Dropped without a commit.
    }
    // The first transaction ended without Commit, so both its journal line and its value are gone,
    // even for the writer.
    EXPECT_TRUE(writer.Journal({}).value().empty());
    EXPECT_TRUE(writer.Values("north", "02", 0, 0, INT64_MAX).value().empty());
    {
        TServiceStore::TTransaction t(writer);
        TJournalEntry e = Line(2000, "a", "north");
        ASSERT_TRUE(writer.AppendJournal(e));
        // AppendJournal gives the entry the id it was stored under, which the next step reuses to
        // force a clash.
        EXPECT_GT(e.id, 0);
        TStoredAlarm a;
        a.alarm = "a";
        a.site = "north";
        a.state = "unacknowledged";
        a.active = true;
        a.acknowledged = false;
        ASSERT_TRUE(writer.PutAlarm(a));
        ASSERT_TRUE(writer.PutNextSequence(2));
        // The same journal number twice is refused: the transaction fails.
        TJournalEntry again = Line(2000, "a", "north");
        again.id = e.id;
        // The refused append leaves the writes made before it in the transaction, and the commit
        // keeps them: the reader then sees one line, the alarm and the sequence.
        EXPECT_FALSE(writer.AppendJournal(again));
        ASSERT_TRUE(t.Commit());
    }
    EXPECT_EQ(reader.Journal({}).value().size(), 1u);
    ASSERT_EQ(reader.Alarms().value().size(), 1u);
    EXPECT_EQ(reader.Alarms().value()[0].state, "unacknowledged");
    EXPECT_FALSE(reader.Alarms().value()[0].acknowledged);
    EXPECT_EQ(reader.NextSequence().value(), 2u);
    // A reader cannot write.
    TJournalEntry e = Line(3000, "b", "south");
    // The read-only store refuses the write and leaves a reason in Error().
    EXPECT_FALSE(reader.AppendJournal(e));
    EXPECT_FALSE(reader.Error().empty());
}

TEST_F(Store, JournalValuesAndSitesReadBack) {
    TServiceStore s;
    ASSERT_TRUE(s.Open(Path())) << s.Error();
    for (int i = 0; i < 5; ++i) {
        // Lines at 1000 to 5000 ms alternate between alarms a and b (a, b, a, b, a); the first
        // three are at north and the last two at south. Values 230 to 234 go to parameter 3 at the
        // same times.
        TJournalEntry e = Line(1000 * (i + 1), i % 2 ? "b" : "a", i < 3 ? "north" : "south");
        ASSERT_TRUE(s.AppendJournal(e));
        ASSERT_TRUE(s.AppendValue({"north", "02", 3, 1000 * (i + 1), 230.0 + i}));
    }
    TJournalEntry bare = Line(6000, "c", "south");
    bare.value.reset();
    bare.limit.reset();
    ASSERT_TRUE(s.AppendJournal(bare));

    // The filter fields are site, alarm, first and last time, and a count. An empty site or alarm
    // and a count of 0 leave that field unfiltered, and both time bounds are inclusive: 2000 to
    // 4000 yields three lines.
    struct TCase {
        TJournalFilter filter;
        std::vector<std::int64_t> times;
    } cases[] = {
        {{}, {1000, 2000, 3000, 4000, 5000, 6000}},
        {{"north", "", 0, INT64_MAX, 0}, {1000, 2000, 3000}},
        {{"", "b", 0, INT64_MAX, 0}, {2000, 4000}},
        {{"", "", 2000, 4000, 0}, {2000, 3000, 4000}},
        // The newest two, oldest first.
        {{"", "", 0, INT64_MAX, 2}, {5000, 6000}},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> got;
        const auto journal = s.Journal(c.filter).value();
        for (const auto& e : journal)
            got.push_back(e.timeMs);
        EXPECT_EQ(got, c.times) << c.filter.site << "/" << c.filter.alarm << "/" << c.filter.limit;
    }
    const auto all = s.Journal({}).value();
    EXPECT_EQ(all.front().value, 260.5);
    EXPECT_EQ(all.front().limit, 253);
    // The last line is the bare one at 6000 ms, so a missing value reads back as no value rather
    // than 0.
    EXPECT_FALSE(all.back().value.has_value());

    ASSERT_TRUE(s.AppendValue({"north", "03", 0, 500, 7.0}));
    // One latest row comes back per series: north/02/3 at 5000 ms with 234.0, and north/03/0 at
    // 500 ms.
    const auto last = s.LastValues().value();
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].timeMs, 5000);
    EXPECT_EQ(last[0].value, 234.0);
    EXPECT_EQ(last[1].timeMs, 500);
    const auto values = s.Values("north", "02", 3, 2000, 4000).value();
    // Times 2000, 3000 and 4000 fall in the range, so the values are 231, 232 and 233, oldest
    // first.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].value, 231.0);
    EXPECT_TRUE(s.Values("north", "02", 4, 0, INT64_MAX).value().empty());

    // Retention drops what is older, from both.
    ASSERT_TRUE(s.Prune(3000));
    // Six lines before, four after: those at 1000 and 2000 go, and the line at exactly 3000 stays.
    // Likewise three of parameter 3's five values remain.
    EXPECT_EQ(s.Journal({}).value().size(), 4u);
    EXPECT_EQ(s.Values("north", "02", 3, 0, INT64_MAX).value().size(), 3u);

    // The last contact never goes back when a later state has none.
    ASSERT_TRUE(s.PutSiteStatus({"north", "watching", "", 1000, 1000}));
    // A last contact of 0 means none; the row for north is replaced, but its last contact stays
    // 1000 from the earlier state.
    ASSERT_TRUE(s.PutSiteStatus({"north", "unreachable", "the line dropped", 2000, 0}));
    const auto sites = s.SiteStatuses().value();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].state, "unreachable");
    EXPECT_EQ(sites[0].reason, "the line dropped");
    EXPECT_EQ(sites[0].lastContactMs, 1000);
}

// A statement that fails (here its table gone behind the store's back, as
// a damaged file would make it) is a failed read naming the reason, never
// an empty list.
TEST_F(Store, AReadThatFailsIsNoEmptyList) {
    TServiceStore writer;
    ASSERT_TRUE(writer.Open(Path())) << writer.Error();
    TServiceStore reader;
    ASSERT_TRUE(reader.Open(Path(), true)) << reader.Error();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
    // The engine's one row gone: no sequence, rather than starting at 1.
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM engine;", nullptr, nullptr, nullptr), SQLITE_OK);
    // NextSequence fails with a reason when the engine's row is missing, instead of returning a
    // starting value.
    EXPECT_FALSE(reader.NextSequence().has_value());
    EXPECT_NE(reader.Error().find("sequence is missing"), std::string::npos) << reader.Error();
    // The tables are dropped after both stores were opened and their schema checked, so each
    // failure comes from the read itself.
    ASSERT_EQ(sqlite3_exec(db,
                           "DROP TABLE journal; DROP TABLE alarms; DROP TABLE value_log;"
                           " DROP TABLE sites; DROP TABLE parameters; DROP TABLE engine;"
                           " DROP TABLE outbox; DROP TABLE escalations;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // Each case pairs a read with the table whose loss must appear in the error.
    const struct {
        const char* table;
        std::function<bool(TServiceStore&)> read;
    } cases[] = {
        {"journal", [](TServiceStore& s) { return s.Journal({}).has_value(); }},
        {"alarms", [](TServiceStore& s) { return s.Alarms().has_value(); }},
        {"value_log",
         [](TServiceStore& s) { return s.Values("north", "02", 0, 0, INT64_MAX).has_value(); }},
        {"value_log", [](TServiceStore& s) { return s.LastValues().has_value(); }},
        {"sites", [](TServiceStore& s) { return s.SiteStatuses().has_value(); }},
        {"parameters", [](TServiceStore& s) { return s.ParameterNames("").has_value(); }},
        {"engine", [](TServiceStore& s) { return s.NextSequence().has_value(); }},
        {"outbox", [](TServiceStore& s) { return s.Notifications("sending").has_value(); }},
        {"escalations", [](TServiceStore& s) { return s.Escalations().has_value(); }},
    };
    // Both the read-only and the writing connection must report the failure, not an empty result.
    for (TServiceStore* store : {&reader, &writer})
        for (const auto& c : cases) {
            EXPECT_FALSE(c.read(*store)) << c.table;
            EXPECT_NE(store->Error().find(std::string("no such table: ") + c.table),
                      std::string::npos)
                << store->Error();
        }
}

// A transaction that cannot begin says so, and its writes are not made
// as if it had: here one is open already on the same connection.
TEST_F(Store, ATransactionThatCannotBeginSaysSo) {
    TServiceStore s;
    ASSERT_TRUE(s.Open(Path())) << s.Error();
    TServiceStore::TTransaction outer(s);
    // Open reports whether the transaction could begin; the outer one has, so the inner one on the
    // same connection cannot.
    ASSERT_TRUE(outer.Open());
    TServiceStore::TTransaction inner(s);
    EXPECT_FALSE(inner.Open());
    // The text comes from SQLite's refusal to begin a transaction inside another.
    EXPECT_NE(s.Error().find("within a transaction"), std::string::npos) << s.Error();
    // An inner transaction that never began cannot commit, and this leaves the outer one intact.
    EXPECT_FALSE(inner.Commit());
    EXPECT_TRUE(outer.Commit());
}

// A user who may read the database but not write its folder, as anyone
// reading the installed service's state directory: whether the service
// runs (its shared-memory file there) or has ended (nothing but the file).
TEST_F(Store, AReaderWhoMayNotWriteTheFolderReadsWhetherTheServiceRunsOrNot) {
    // Changing user and group needs root, so as another user the test is skipped rather than
    // failed.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
    constexpr uid_t kNobody = 65534;
    // Mode 0755 lets the nobody user enter and read the folder but not make files in it, such as
    // the shared-memory file.
    ASSERT_EQ(chmod(dir.path().toStdString().c_str(), 0755), 0);
    const auto readAsNobody = [this]() -> std::string {
        int fds[2];
        if (pipe(fds) != 0) return "no pipe";
        // The read runs in a child process, since dropping the user ID cannot be undone for the
        // rest of the test run.
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            // Groups and the group ID are dropped before the user ID, because once the user ID is
            // no longer root the process can no longer change them. Exit code 2 marks a failed
            // change.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(kNobody) != 0) _exit(2);
            TServiceStore reader;
            // On success the text is the journal size followed by any error, so a clean read of
            // one line gives exactly "1".
            std::string text =
                reader.Open(Path(), true)
                    ? std::to_string(reader.Journal({}).value().size()) + reader.Error()
                    : reader.Error();
            const bool ok =
                write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            // _exit ends the child without running the test framework's exit handlers or static
            // destructors copied from the parent; code 3 marks a short write.
            _exit(ok ? 0 : 3);
        }
        close(fds[1]);
        int status = 0;
        // The parent waits before reading, which relies on the child's short text fitting in the
        // pipe's buffer.
        waitpid(child, &status, 0);
        std::string text(4096, '\0');
        const ssize_t n = read(fds[0], text.data(), text.size());
        close(fds[0]);
        // A failed read gives an empty text instead of a negative size.
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
    };
    {
        TServiceStore writer;
        ASSERT_TRUE(writer.Open(Path())) << writer.Error();
        TJournalEntry e = Line(1000, "a", "north");
        ASSERT_TRUE(writer.AppendJournal(e));
        EXPECT_EQ(readAsNobody(), "1") << "while the service runs";
    }
    // The service has ended: its WAL and shared-memory files are gone.
    ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(Path() + "-shm")));
    EXPECT_EQ(readAsNobody(), "1") << "after the service ended";
}

// The alarm list shows each standing alarm's latest raise, its
// acknowledgement and return, with the names and units of its parameter,
// read from that alarm's own journal lines however many other lines came
// after them.
TEST_F(Store, AStandingAlarmTellsItsLatestRaiseInItsParametersUnits) {
    TServiceStore s;
    ASSERT_TRUE(s.Open(Path())) << s.Error();
    const std::string volts = "north/parameter/dev1/3";
    const std::string fault = "north/fault/dev1";
    // Each step appends one line for north; a line with a value gets the limit 2530 as well, and
    // one without has neither.
    const auto step = [&](std::int64_t t, const std::string& alarm, const char* from,
                          const char* to, const char* cause, std::optional<double> value,
                          const char* user = "", const char* comment = "") {
        TJournalEntry e = Line(t, alarm, "north");
        e.fromState = from;
        e.toState = to;
        e.cause = cause;
        e.value = value;
        e.limit = value ? std::optional<double>(2530) : std::nullopt;
        e.user = user;
        e.comment = comment;
        ASSERT_TRUE(s.AppendJournal(e)) << s.Error();
    };
    // An earlier raise, acknowledged and gone: none of it is this raise's.
    step(1000, volts, "normal", "unacknowledged", "condition", 2600);
    step(2000, volts, "unacknowledged", "acknowledged", "acknowledge", std::nullopt, "bob", "old");
    step(3000, volts, "acknowledged", "normal", "condition", 2400);
    step(4000, volts, "normal", "unacknowledged", "condition", 2612);
    step(5000, volts, "unacknowledged", "acknowledged", "acknowledge", std::nullopt, "alice",
         "crew called");
    step(5500, volts, "acknowledged", "shelved", "shelve", std::nullopt, "carol");
    // The unshelve also moves the alarm into acknowledged, but the history must keep alice's
    // acknowledgement at 5000 and not take carol's at 6000.
    step(6000, volts, "shelved", "acknowledged", "unshelve", std::nullopt, "carol");
    step(7000, volts, "acknowledged", "normal", "condition", 2450);
    step(7500, fault, "normal", "unacknowledged", "condition", 65);
    // A hundred later lines of another alarm check that the alarm's own lines are read by alarm,
    // not from the newest journal lines.
    for (int i = 0; i < 100; ++i)
        step(8000 + i, "south/unreachable", "normal", "unacknowledged", "condition", std::nullopt);

    const std::vector<TJournalEntry> lines = s.AlarmJournal(volts, 64).value();
    // Of this alarm's lines there are eight, from 1000 to 7000 ms; AlarmJournal(volts, 3) keeps
    // the newest three, 5500, 6000 and 7000, oldest first.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.front().timeMs, 1000);
    EXPECT_EQ(s.AlarmJournal(volts, 3).value().front().timeMs, 5500) << "the newest, oldest first";
    const TAlarmHistory h = AlarmHistoryOf(lines);
    EXPECT_EQ(h.raisedMs, 4000);
    EXPECT_EQ(h.value, 2612);
    EXPECT_EQ(h.acknowledgedMs, 5000);
    EXPECT_EQ(h.acknowledgedBy, "alice");
    EXPECT_EQ(h.comment, "crew called");
    EXPECT_EQ(h.returnedMs, 7000);
    // The newest two lines, at 6000 and 7000, hold no normal-to-unacknowledged step, so raisedMs
    // stays 0.
    EXPECT_EQ(AlarmHistoryOf(s.AlarmJournal(volts, 2).value()).raisedMs, 0)
        << "a raise older than the lines read is not guessed";

    TStoredAlarm a;
    a.alarm = volts;
    a.site = "north";
    a.source = "parameter";
    a.device = "dev1";
    a.parameter = 3;
    a.priority = "high";
    a.state = "returned-unacknowledged";
    a.sinceMs = 7000;
    ASSERT_TRUE(s.PutAlarm(a));
    TStoredAlarm f = a;
    f.alarm = fault;
    f.source = "fault";
    // A parameter of -1 marks an alarm with no parameter; the fault must not take parameter 0's
    // name "Power" although it is stored.
    f.parameter = -1;
    f.state = "unacknowledged";
    ASSERT_TRUE(s.PutAlarm(f));
    for (int p : {0, 3})
        ASSERT_TRUE(s.PutParameterName(
            {"north", "dev1", p, "Exciter \xC4", p == 3 ? "Mains Voltage" : "Power", "V", 1}));

    const TTextCodec codec;
    const TJson list = StandingAlarmsJson(s, "north", codec).value();
    ASSERT_EQ(list.size(), 2u) << list.dump();
    // The test does not rely on the list's order, so each alarm is picked out by name.
    const TJson& v = list[0]["alarm"] == volts ? list[0] : list[1];
    const TJson& d = list[0]["alarm"] == fault ? list[0] : list[1];
    EXPECT_EQ(v["device_title"], "Exciter \u00c4");
    EXPECT_EQ(v["parameter_name"], "Mains Voltage");
    EXPECT_EQ(v["unit"], "V");
    // The raw 2612 is shown as "261.2" and the raw limit 2530 as "253.0", in the parameter's
    // units.
    EXPECT_EQ(v["value"], "261.2");
    EXPECT_EQ(v["limit"], "253.0");
    EXPECT_EQ(v["value_raw"], 2612);
    EXPECT_EQ(v["raised_ms"], 4000);
    EXPECT_EQ(v["acknowledged_at_ms"], 5000);
    EXPECT_EQ(v["acknowledged_by"], "alice");
    EXPECT_EQ(v["comment"], "crew called");
    EXPECT_EQ(v["returned_ms"], 7000);
    // A device's fault has its device's title but no parameter, and its
    // value (state bits) has no units.
    EXPECT_EQ(d["device_title"], "Exciter \u00c4");
    EXPECT_TRUE(d["parameter_name"].is_null());
    EXPECT_TRUE(d["value"].is_null());
    EXPECT_EQ(d["value_raw"], 65);
    EXPECT_TRUE(d["acknowledged_at_ms"].is_null());
    EXPECT_EQ(d["acknowledged_by"], "");
    // South has only journal lines and no stored alarms, so its list is empty.
    EXPECT_TRUE(StandingAlarmsJson(s, "south", codec).value().empty());
}

} // namespace

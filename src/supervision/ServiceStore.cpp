// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceStore.h"

#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Each step brings the schema from its index to the next version. A step
// once released is never changed: a new need gets a new step.
const char* const kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE journal ("
    "  id INTEGER PRIMARY KEY,"
    "  time_ms INTEGER NOT NULL,"
    "  alarm TEXT NOT NULL,"
    "  site TEXT NOT NULL,"
    "  source TEXT NOT NULL,"
    "  priority TEXT NOT NULL,"
    "  from_state TEXT NOT NULL,"
    "  to_state TEXT NOT NULL,"
    "  cause TEXT NOT NULL,"
    "  value REAL,"
    "  limit_value REAL,"
    "  user TEXT NOT NULL,"
    "  comment TEXT NOT NULL,"
    "  text TEXT NOT NULL);"
    "CREATE INDEX journal_time ON journal(time_ms);"
    "CREATE INDEX journal_site ON journal(site, time_ms);"
    "CREATE INDEX journal_alarm ON journal(alarm, time_ms);"
    "CREATE TABLE alarms ("
    "  alarm TEXT PRIMARY KEY,"
    "  site TEXT NOT NULL,"
    "  source TEXT NOT NULL,"
    "  device TEXT NOT NULL,"
    "  parameter INTEGER NOT NULL,"
    "  priority TEXT NOT NULL,"
    "  state TEXT NOT NULL,"
    "  active INTEGER NOT NULL,"
    "  acknowledged INTEGER NOT NULL,"
    "  pending INTEGER NOT NULL,"
    "  shelved_until_ms INTEGER NOT NULL,"
    "  since_ms INTEGER NOT NULL,"
    "  text TEXT NOT NULL);"
    "CREATE TABLE engine (next_sequence INTEGER NOT NULL);"
    "INSERT INTO engine VALUES (1);"
    "CREATE TABLE parameters ("
    "  site TEXT NOT NULL,"
    "  device TEXT NOT NULL,"
    "  parameter INTEGER NOT NULL,"
    "  device_title TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  dim TEXT NOT NULL,"
    "  format INTEGER NOT NULL,"
    "  PRIMARY KEY (site, device, parameter));"
    "CREATE TABLE value_log ("
    "  site TEXT NOT NULL,"
    "  device TEXT NOT NULL,"
    "  parameter INTEGER NOT NULL,"
    "  time_ms INTEGER NOT NULL,"
    "  value REAL NOT NULL);"
    "CREATE INDEX value_log_key ON value_log(site, device, parameter, time_ms);"
    "CREATE INDEX value_log_time ON value_log(time_ms);"
    "CREATE TABLE sites ("
    "  site TEXT PRIMARY KEY,"
    "  state TEXT NOT NULL,"
    "  reason TEXT NOT NULL,"
    "  changed_ms INTEGER NOT NULL,"
    "  last_contact_ms INTEGER NOT NULL);",
    // 1 -> 2: the notification outbox, the attempts to deliver it and the
    // escalations under way.
    "CREATE TABLE outbox ("
    "  id TEXT PRIMARY KEY,"
    "  created_ms INTEGER NOT NULL,"
    "  rule TEXT NOT NULL,"
    "  step INTEGER NOT NULL,"
    "  contact TEXT NOT NULL,"
    "  channel TEXT NOT NULL,"
    "  address TEXT NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  alarm TEXT NOT NULL,"
    "  event TEXT NOT NULL,"
    "  state TEXT NOT NULL,"
    "  failures INTEGER NOT NULL,"
    "  next_try_ms INTEGER NOT NULL,"
    "  last_error TEXT NOT NULL);"
    "CREATE INDEX outbox_due ON outbox(state, next_try_ms);"
    "CREATE TABLE notify_attempts ("
    "  id INTEGER PRIMARY KEY,"
    "  time_ms INTEGER NOT NULL,"
    "  notification TEXT NOT NULL,"
    "  contact TEXT NOT NULL,"
    "  channel TEXT NOT NULL,"
    "  address TEXT NOT NULL,"
    "  result TEXT NOT NULL,"
    "  detail TEXT NOT NULL);"
    "CREATE INDEX notify_attempts_time ON notify_attempts(time_ms);"
    "CREATE TABLE escalations ("
    "  rule TEXT NOT NULL,"
    "  alarm TEXT NOT NULL,"
    "  event TEXT NOT NULL,"
    "  step INTEGER NOT NULL,"
    "  sent INTEGER NOT NULL,"
    "  next_step_ms INTEGER NOT NULL,"
    "  next_repeat_ms INTEGER NOT NULL,"
    "  PRIMARY KEY (rule, alarm));",
};
// Ties the step count to the schema version, so adding a step without raising kSchemaVersion (or
// the reverse) fails to compile, and Migrate may index kMigrations[v] for every v below
// kSchemaVersion.
static_assert(std::size(kMigrations) == TServiceStore::kSchemaVersion);

// Another connection writing (the service while the client reads) makes a
// statement wait this long before it gives up.
constexpr int kBusyTimeoutMs = 5000;

// A WAL file with commits not yet in the database file.
bool HasWal(const std::string& path) {
    // A missing -wal file and an empty one both count as no WAL; st_size is read only when stat
    // succeeded.
    struct stat st {};
    return stat((path + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

// The database file read as it is, without the shared-memory file.
std::string ImmutableUri(const std::string& path) {
    // Only '%', '?' and '#' are escaped, since in a URI they would start an escape, the query or a
    // fragment: "/d/a?b.db" becomes "file:/d/a%3Fb.db?immutable=1".
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            // Four bytes hold '%', two hex digits and the terminator; the unsigned cast keeps a
            // negative char from printing more digits than fit.
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

} // namespace

// Owns one prepared statement on the store's connection until destruction. A failed prepare
// records the error on the store and leaves stmt_ null; every Bind then does nothing and Run and
// Next return false, so callers chain binds and check only the final step.
class TServiceStore::TStatement {
public:
    TStatement(TServiceStore& store, const char* sql) : store_(store) {
        if (sqlite3_prepare_v2(store.db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            store.Fail(sqlite3_errmsg(store.db_));
            stmt_ = nullptr;
        }
    }
    ~TStatement() { sqlite3_finalize(stmt_); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    // Each Bind takes the next parameter position (the first call binds 1), so binds must follow
    // the order of the '?' marks; a numbered ?1 used twice needs one bind. SQLITE_TRANSIENT makes
    // SQLite copy the text, so the string may go before the step runs.
    TStatement& Bind(const std::string& text) {
        if (stmt_)
            sqlite3_bind_text(stmt_, ++bound_, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    TStatement& Bind(std::int64_t n) {
        if (stmt_) sqlite3_bind_int64(stmt_, ++bound_, n);
        return *this;
    }
    TStatement& Bind(int n) { return Bind(static_cast<std::int64_t>(n)); }
    TStatement& Bind(double x) {
        if (stmt_) sqlite3_bind_double(stmt_, ++bound_, x);
        return *this;
    }
    TStatement& BindNull() {
        if (stmt_) sqlite3_bind_null(stmt_, ++bound_);
        return *this;
    }
    // An empty optional becomes SQL NULL, which the nullable value and limit_value columns accept.
    TStatement& Bind(const std::optional<double>& x) {
        if (!stmt_) return *this;
        if (x)
            sqlite3_bind_double(stmt_, ++bound_, *x);
        else
            sqlite3_bind_null(stmt_, ++bound_);
        return *this;
    }
    // One step of a statement that returns no rows.
    bool Run() {
        // SQLITE_ROW counts as success too, so a statement that happens to yield a row is not
        // reported; any other code stores the connection's message through Fail.
        if (!stmt_) return false;
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
        return store_.Fail(sqlite3_errmsg(store_.db_));
    }
    // The next row; false at the end or on an error (then Failed() and
    // Error() say).
    bool Next() {
        if (!stmt_) return false;
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        // SQLITE_DONE is the normal end; any other code sets failed_ so that Failed() tells a read
        // cut short from an empty result, which callers turn into nullopt.
        if (rc != SQLITE_DONE) {
            failed_ = true;
            store_.Fail(sqlite3_errmsg(store_.db_));
        }
        return false;
    }
    // Whether the rows read so far are not all there are.
    bool Failed() const { return !stmt_ || failed_; }
    // The byte count is taken after the text pointer, and exactly that many bytes are copied, so
    // embedded NULs survive; a NULL column yields an empty string.
    std::string Text(int column) const {
        const auto* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    double Real(int column) const { return sqlite3_column_double(stmt_, column); }
    // Real alone returns 0 for a NULL column; this keeps "no value" apart from a real zero.
    std::optional<double> MaybeReal(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return Real(column);
    }

private:
    TServiceStore& store_;
    sqlite3_stmt* stmt_ = nullptr;
    int bound_ = 0;
    bool failed_ = false;
};

TServiceStore::TServiceStore() = default;

// Close resets db_, so closing here after an explicit Close does nothing more.
TServiceStore::~TServiceStore() {
    Close();
}

// Returns false so callers can write "return Fail(...)"; error_ holds only the latest message.
bool TServiceStore::Fail(const std::string& what) {
    error_ = what;
    return false;
}

// sqlite3_exec runs every statement in the string, which lets one migration step with several
// CREATEs go through in one call; its own message is freed with sqlite3_free, and the connection's
// error stands in when it gives none.
bool TServiceStore::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    const std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return Fail(text);
}

// Any earlier connection is closed and error_ cleared first, so a store can be reopened. A
// read-only open only checks the schema version; a read-write open switches to WAL and migrates.
// On any failure the connection is closed and error_ starts with the path.
bool TServiceStore::Open(const std::string& path, bool readOnly) {
    Close();
    error_.clear();
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // NOMUTEX leaves the connection unserialised by SQLite, so one store must be used by one
    // thread at a time.
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 may fail with a handle that still needs closing, or with no handle when
        // it could not allocate one.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        Close();
        return Fail(path + ": " + why);
    }
    // Without a busy timeout a statement would fail at once while the other connection holds the
    // write lock.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (readOnly) {
        int version = SchemaVersion();
        // A database in WAL mode is read through its shared-memory file,
        // which a reader that may not write the folder cannot make, and
        // which the service removes when it ends. With no WAL file left
        // the database file alone holds every commit: it is read as it
        // is. (Should the service start meanwhile, a read may fail; it
        // never changes the file.)
        if (version < 0 && !HasWal(path)) {
            // The fallback reopens the same file as an immutable URI, read-only, so no
            // shared-memory file is needed.
            Close();
            if (sqlite3_open_v2(ImmutableUri(path).c_str(), &db_,
                                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                nullptr) != SQLITE_OK) {
                const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
                Close();
                return Fail(path + ": " + why);
            }
            // The first attempt's message is cleared so that a -1 from the retry reports the
            // second attempt's reason.
            error_.clear();
            version = SchemaVersion();
        }
        // -1 reports the store's error, 0 a file whose user_version was never set (a new or
        // foreign SQLite database), above kSchemaVersion a newer writer; a read-only open never
        // migrates, so any version from 1 to kSchemaVersion passes.
        if (version < 1 || version > kSchemaVersion) {
            const std::string why = version < 0    ? error_
                                    : version == 0 ? "not a database of the service"
                                                   : "written by a newer version of the service";
            Close();
            return Fail(path + ": " + why);
        }
        return true;
    }
    // WAL: readers never block the writer and a kill never leaves half a
    // transaction. NORMAL syncs at checkpoints only: a committed
    // transaction survives the process being killed, which is the failure
    // that matters here; a power cut may lose the last moments instead of
    // costing a disk flush per scan.
    if (!Exec("PRAGMA journal_mode=WAL;") || !Exec("PRAGMA synchronous=NORMAL;") ||
        !Exec("PRAGMA foreign_keys=ON;") || !Migrate()) {
        const std::string why = error_;
        Close();
        return Fail(path + ": " + why);
    }
    return true;
}

void TServiceStore::Close() {
    // sqlite3_close_v2 defers the close while statements remain unfinalised; db_ is reset so Close
    // can be called again safely.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

int TServiceStore::SchemaVersion() {
    TStatement s(*this, "PRAGMA user_version;");
    return s.Next() ? static_cast<int>(s.Int(0)) : -1;
}

// Each step runs in its own IMMEDIATE transaction together with raising user_version, so an
// interruption leaves a whole version and the next Open resumes from it. A new file starts at 0
// and runs every step; at version 1 with kSchemaVersion 2 only kMigrations[1] runs.
bool TServiceStore::Migrate() {
    const int version = SchemaVersion();
    if (version < 0) return false;
    if (version > kSchemaVersion)
        return Fail("written by a newer version of the service (schema " + std::to_string(version) +
                    ", this one knows " + std::to_string(kSchemaVersion) + ")");
    for (int v = version; v < kSchemaVersion; ++v) {
        TTransaction t(*this);
        // Returning here destroys t, whose destructor rolls back the step's partial work.
        if (!t.Open() || !Exec(kMigrations[v])) return false;
        if (!Exec(("PRAGMA user_version=" + std::to_string(v + 1) + ";").c_str())) return false;
        if (!t.Commit()) return false;
    }
    return true;
}

// Begins at construction; until Commit or Rollback, the destructor undoes everything written
// through the store.
TServiceStore::TTransaction::TTransaction(TServiceStore& store) : store_(store) {
    // IMMEDIATE takes the write lock now, so a transaction never fails
    // half-way for a reader that upgraded first.
    open_ = store_.Exec("BEGIN IMMEDIATE;");
}

// Reached with open_ still set only when neither Commit nor Rollback ran, so an early return
// discards partial writes.
TServiceStore::TTransaction::~TTransaction() {
    if (open_) store_.Exec("ROLLBACK;");
}

void TServiceStore::TTransaction::Rollback() {
    if (!open_) return;
    open_ = false;
    store_.Exec("ROLLBACK;");
}

// open_ is cleared first so the destructor does not roll back again. When COMMIT fails the
// transaction is rolled back here; error_ keeps the COMMIT's reason unless the ROLLBACK fails too.
bool TServiceStore::TTransaction::Commit() {
    if (!open_) return false;
    open_ = false;
    if (store_.Exec("COMMIT;")) return true;
    store_.Exec("ROLLBACK;");
    return false;
}

// A positive id is written as given; otherwise NULL lets the INTEGER PRIMARY KEY take the next
// rowid, which is written back into e.id. The bind order must match the column list.
bool TServiceStore::AppendJournal(TJournalEntry& e) {
    TStatement s(*this, "INSERT INTO journal (id, time_ms, alarm, site, source, priority,"
                        " from_state, to_state, cause, value, limit_value, user, comment, text)"
                        " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
    if (e.id > 0)
        s.Bind(e.id);
    else
        s.BindNull();
    s.Bind(e.timeMs).Bind(e.alarm).Bind(e.site).Bind(e.source).Bind(e.priority);
    s.Bind(e.fromState).Bind(e.toState).Bind(e.cause).Bind(e.value).Bind(e.limit).Bind(e.user);
    s.Bind(e.comment).Bind(e.text);
    if (!s.Run()) return false;
    // The connection's latest rowid, which equals e.id when one was given.
    e.id = sqlite3_last_insert_rowid(db_);
    return true;
}

// The alarm name is the primary key, so the row is replaced whole and one row per alarm stays;
// booleans are stored as 0 and 1.
bool TServiceStore::PutAlarm(const TStoredAlarm& a) {
    TStatement s(*this, "INSERT OR REPLACE INTO alarms (alarm, site, source, device, parameter,"
                        " priority, state, active, acknowledged, pending, shelved_until_ms,"
                        " since_ms, text) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?);");
    s.Bind(a.alarm).Bind(a.site).Bind(a.source).Bind(a.device).Bind(a.parameter);
    s.Bind(a.priority).Bind(a.state).Bind(a.active ? 1 : 0).Bind(a.acknowledged ? 1 : 0);
    s.Bind(a.pending).Bind(a.shelvedUntilMs).Bind(a.sinceMs).Bind(a.text);
    return s.Run();
}

// Replaced on (site, device, parameter), so a renamed parameter overwrites its former names.
bool TServiceStore::PutParameterName(const TParameterName& n) {
    TStatement s(*this, "INSERT OR REPLACE INTO parameters (site, device, parameter,"
                        " device_title, name, dim, format) VALUES (?,?,?,?,?,?,?);");
    s.Bind(n.site).Bind(n.device).Bind(n.parameter).Bind(n.deviceTitle).Bind(n.name);
    s.Bind(n.dim).Bind(n.format);
    return s.Run();
}

// The engine table holds the single row inserted by the first migration; the UPDATE has no WHERE
// and so sets that row.
bool TServiceStore::PutNextSequence(std::uint64_t next) {
    TStatement s(*this, "UPDATE engine SET next_sequence=?;");
    return s.Bind(static_cast<std::int64_t>(next)).Run();
}

// No row without a read error means the table was emptied; that is reported as its own error
// rather than defaulted.
std::optional<std::uint64_t> TServiceStore::NextSequence() {
    TStatement s(*this, "SELECT next_sequence FROM engine;");
    if (s.Next()) return static_cast<std::uint64_t>(s.Int(0));
    if (!s.Failed()) Fail("the alarm engine's sequence is missing");
    return std::nullopt;
}

// An empty site lists every site, since one bound value serves both uses of ?1; rows come sorted
// by site, device and parameter.
std::optional<std::vector<TParameterName>> TServiceStore::ParameterNames(const std::string& site) {
    TStatement s(*this, "SELECT site, device, parameter, device_title, name, dim, format"
                        " FROM parameters WHERE (?1 = '' OR site = ?1)"
                        " ORDER BY site, device, parameter;");
    s.Bind(site);
    std::vector<TParameterName> out;
    while (s.Next())
        out.push_back({s.Text(0), s.Text(1), static_cast<int>(s.Int(2)), s.Text(3), s.Text(4),
                       s.Text(5), static_cast<int>(s.Int(6))});
    if (s.Failed()) return std::nullopt;
    return out;
}

// One row per parameter with its newest time and the value logged then: rows (100, 1.5) and (200,
// 2.0) give (200, 2.0).
std::optional<std::vector<TValueRow>> TServiceStore::LastValues() {
    // SQLite gives the bare columns of the row that holds the max().
    TStatement s(*this, "SELECT site, device, parameter, max(time_ms), value FROM value_log"
                        " GROUP BY site, device, parameter;");
    std::vector<TValueRow> out;
    while (s.Next())
        out.push_back({s.Text(0), s.Text(1), static_cast<int>(s.Int(2)), s.Int(3), s.Real(4)});
    if (s.Failed()) return std::nullopt;
    return out;
}

// Removing an alarm that is not stored still succeeds, as the DELETE ends with SQLITE_DONE.
bool TServiceStore::RemoveAlarm(const std::string& alarm) {
    TStatement s(*this, "DELETE FROM alarms WHERE alarm=?;");
    s.Bind(alarm);
    return s.Run();
}

// value_log has no key, so each call adds a row, even for a time already logged.
bool TServiceStore::AppendValue(const TValueRow& v) {
    TStatement s(*this, "INSERT INTO value_log (site, device, parameter, time_ms, value)"
                        " VALUES (?,?,?,?,?);");
    s.Bind(v.site).Bind(v.device).Bind(v.parameter).Bind(v.timeMs).Bind(v.value);
    return s.Run();
}

// State, reason and changed_ms take the new values, but last_contact_ms only moves forward: stored
// 5000 and new 3000 keep 5000, so a write of 0 for "no contact now" never erases it.
bool TServiceStore::PutSiteStatus(const TSiteStatus& st) {
    TStatement s(*this, "INSERT INTO sites (site, state, reason, changed_ms, last_contact_ms)"
                        " VALUES (?,?,?,?,?) ON CONFLICT(site) DO UPDATE SET state=excluded.state,"
                        " reason=excluded.reason, changed_ms=excluded.changed_ms,"
                        " last_contact_ms=max(sites.last_contact_ms, excluded.last_contact_ms);");
    s.Bind(st.site).Bind(st.state).Bind(st.reason).Bind(st.changedMs).Bind(st.lastContactMs);
    return s.Run();
}

// All four statements are prepared before any runs; the && chain stops at the first failure,
// leaving later tables unpruned. Outbox rows neither sent nor failed stay whatever their age;
// alarms, parameters, sites and escalations are not touched.
bool TServiceStore::Prune(std::int64_t beforeMs) {
    TStatement j(*this, "DELETE FROM journal WHERE time_ms < ?;");
    TStatement v(*this, "DELETE FROM value_log WHERE time_ms < ?;");
    TStatement o(*this, "DELETE FROM outbox WHERE created_ms < ? AND state IN ('sent','failed');");
    TStatement a(*this, "DELETE FROM notify_attempts WHERE time_ms < ?;");
    return j.Bind(beforeMs).Run() && v.Bind(beforeMs).Run() && o.Bind(beforeMs).Run() &&
           a.Bind(beforeMs).Run();
}

// The id is the primary key and OR IGNORE keeps an existing row, so queueing an id again changes
// nothing and still succeeds. New rows start pending with no failures and no error; channel and
// kind go in as names and the event as JSON, the forms ReadOutbox parses back.
bool TServiceStore::QueueNotification(const TNotification& n, std::int64_t nextTryMs) {
    TStatement s(*this, "INSERT OR IGNORE INTO outbox (id, created_ms, rule, step, contact,"
                        " channel, address, kind, alarm, event, state, failures, next_try_ms,"
                        " last_error) VALUES (?,?,?,?,?,?,?,?,?,?,'pending',0,?,'');");
    s.Bind(n.id).Bind(n.createdMs).Bind(n.rule).Bind(n.step).Bind(n.contact);
    s.Bind(std::string(NotifyChannelName(n.channel))).Bind(n.address);
    s.Bind(std::string(NotifyKindName(n.kind))).Bind(n.event.alarm).Bind(EventJson(n.event));
    s.Bind(nextTryMs);
    return s.Run();
}

// Matches by id; an unknown id updates nothing and still returns true.
bool TServiceStore::MarkNotification(const std::string& id, const std::string& state, int failures,
                                     std::int64_t nextTryMs, const std::string& error) {
    TStatement s(*this, "UPDATE outbox SET state=?, failures=?, next_try_ms=?, last_error=?"
                        " WHERE id=?;");
    s.Bind(state).Bind(failures).Bind(nextTryMs).Bind(error).Bind(id);
    return s.Run();
}

// Rows left in 'sending' go back to pending, due now, keeping their failure count and last error,
// each with an 'interrupted' attempt logged. All happens in one transaction: returning -1 anywhere
// lets t's destructor roll back, so either every row is requeued or none; otherwise the count is
// returned.
int TServiceStore::RequeueInterrupted(std::int64_t nowMs) {
    TTransaction t(*this);
    const auto sending = Notifications("sending");
    if (!t.Open() || !sending) return -1;
    int count = 0;
    for (const TOutboxRow& row : *sending) {
        const TNotification& n = row.message;
        if (!AppendAttempt({nowMs, n.id, n.contact, std::string(NotifyChannelName(n.channel)),
                            n.address, "interrupted",
                            "the service stopped during delivery; sent again with the same id"}) ||
            !MarkNotification(n.id, "pending", row.failures, nowMs, row.lastError))
            return -1;
        ++count;
    }
    return t.Commit() ? count : -1;
}

// The id comes from SQLite, which is what Attempts orders by, so attempts read back in the order
// they were logged.
bool TServiceStore::AppendAttempt(const TNotifyAttempt& a) {
    TStatement s(*this, "INSERT INTO notify_attempts (time_ms, notification, contact, channel,"
                        " address, result, detail) VALUES (?,?,?,?,?,?,?);");
    s.Bind(a.timeMs).Bind(a.notification).Bind(a.contact).Bind(a.channel).Bind(a.address);
    s.Bind(a.result).Bind(a.detail);
    return s.Run();
}

// Keyed on (rule, alarm), so one escalation per rule and alarm is kept and a new write replaces
// it.
bool TServiceStore::PutEscalation(const TEscalation& e) {
    TStatement s(*this, "INSERT OR REPLACE INTO escalations (rule, alarm, event, step, sent,"
                        " next_step_ms, next_repeat_ms) VALUES (?,?,?,?,?,?,?);");
    s.Bind(e.rule).Bind(e.alarm).Bind(EventJson(e.event)).Bind(e.step).Bind(e.sent);
    s.Bind(e.nextStepMs).Bind(e.nextRepeatMs);
    return s.Run();
}

bool TServiceStore::RemoveEscalation(const std::string& rule, const std::string& alarm) {
    TStatement s(*this, "DELETE FROM escalations WHERE rule=? AND alarm=?;");
    s.Bind(rule).Bind(alarm);
    return s.Run();
}

namespace {

// The trailing space lets a WHERE clause be appended directly; ReadOutbox reads the columns by
// these positions, 0 to 12.
constexpr char kOutboxColumns[] =
    "SELECT id, created_ms, rule, step, contact, channel, address, kind, event, state,"
    " failures, next_try_ms, last_error FROM outbox ";

} // namespace

// Shared by DueNotifications and Notifications, which differ only in the WHERE and the value bound
// to it.
std::optional<std::vector<TOutboxRow>> TServiceStore::ReadOutbox(TStatement& s) {
    std::vector<TOutboxRow> out;
    while (s.Next()) {
        TOutboxRow r;
        TNotification& m = r.message;
        m.id = s.Text(0);
        m.createdMs = s.Int(1);
        m.rule = s.Text(2);
        m.step = static_cast<int>(s.Int(3));
        m.contact = s.Text(4);
        const std::string channel = s.Text(5);
        const auto kind = NotifyKindFromName(s.Text(7));
        const auto event = EventFromJson(s.Text(8));
        // The stored channel name is compared with each known channel's name; a name matching none
        // leaves known false.
        bool known = false;
        for (TNotifyChannel c :
             {TNotifyChannel::Sms, TNotifyChannel::Email, TNotifyChannel::Command})
            if (channel == NotifyChannelName(c)) {
                m.channel = c;
                known = true;
            }
        // A row this program cannot read is left where it is, not sent
        // half understood.
        if (!known || !kind || !event) continue;
        m.address = s.Text(6);
        m.kind = *kind;
        m.event = *event;
        r.state = s.Text(9);
        r.failures = static_cast<int>(s.Int(10));
        r.nextTryMs = s.Int(11);
        r.lastError = s.Text(12);
        out.push_back(std::move(r));
    }
    // Rows skipped as unreadable do not count as a failure; only a read error gives nullopt.
    if (s.Failed()) return std::nullopt;
    return out;
}

// Pending rows whose next try has come, oldest first, with id ordering rows created in the same
// millisecond.
std::vector<TOutboxRow> TServiceStore::DueNotifications(std::int64_t nowMs) {
    TStatement s(*this, (std::string(kOutboxColumns) +
                         "WHERE state='pending' AND next_try_ms <= ? ORDER BY created_ms, id;")
                            .c_str());
    s.Bind(nowMs);
    // A read that failed sends nothing now; the next tick tries again.
    return ReadOutbox(s).value_or(std::vector<TOutboxRow>());
}

// An empty state lists every row; rows whose channel, kind or event cannot be read are skipped as
// in ReadOutbox.
std::optional<std::vector<TOutboxRow>> TServiceStore::Notifications(const std::string& state) {
    TStatement s(*this, (std::string(kOutboxColumns) +
                         "WHERE (?1 = '' OR state = ?1) ORDER BY created_ms, id;")
                            .c_str());
    s.Bind(state);
    return ReadOutbox(s);
}

// An empty notification lists every attempt. A read error ends the list early, recorded only in
// error_.
std::vector<TNotifyAttempt> TServiceStore::Attempts(const std::string& notification) {
    TStatement s(*this, "SELECT time_ms, notification, contact, channel, address, result, detail"
                        " FROM notify_attempts WHERE (?1 = '' OR notification = ?1) ORDER BY id;");
    s.Bind(notification);
    std::vector<TNotifyAttempt> out;
    while (s.Next())
        out.push_back({s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Text(6)});
    return out;
}

// Rows whose event JSON cannot be parsed are skipped rather than failing the read.
std::optional<std::vector<TEscalation>> TServiceStore::Escalations() {
    TStatement s(*this, "SELECT rule, alarm, event, step, sent, next_step_ms, next_repeat_ms"
                        " FROM escalations ORDER BY rule, alarm;");
    std::vector<TEscalation> out;
    while (s.Next()) {
        const auto event = EventFromJson(s.Text(2));
        if (!event) continue;
        out.push_back({s.Text(0), s.Text(1), *event, static_cast<int>(s.Int(3)),
                       static_cast<int>(s.Int(4)), s.Int(5), s.Int(6)});
    }
    if (s.Failed()) return std::nullopt;
    return out;
}

// The columns come in the order of the SELECTs in Journal and AlarmJournal, which put cause last
// (13) unlike the table; those queries and these indices must change together.
std::vector<TJournalEntry> TServiceStore::ReadJournal(TStatement& s) {
    std::vector<TJournalEntry> out;
    while (s.Next()) {
        TJournalEntry e;
        e.id = s.Int(0);
        e.timeMs = s.Int(1);
        e.alarm = s.Text(2);
        e.site = s.Text(3);
        e.source = s.Text(4);
        e.priority = s.Text(5);
        e.fromState = s.Text(6);
        e.toState = s.Text(7);
        e.value = s.MaybeReal(8);
        e.limit = s.MaybeReal(9);
        e.user = s.Text(10);
        e.comment = s.Text(11);
        e.text = s.Text(12);
        e.cause = s.Text(13);
        out.push_back(std::move(e));
    }
    return out;
}

// The inner query takes the newest lines by id and the outer one puts them back in id order: with
// ids 1 to 10 matching and limit 3 the result is 8, 9, 10. A limit of 0 or less binds -1, which
// SQLite takes as no limit; both time bounds are inclusive.
std::optional<std::vector<TJournalEntry>> TServiceStore::Journal(const TJournalFilter& f) {
    // The newest `limit` lines, given oldest first.
    TStatement s(*this,
                 "SELECT * FROM (SELECT id, time_ms, alarm, site, source, priority, from_state,"
                 " to_state, value, limit_value, user, comment, text, cause FROM journal"
                 " WHERE (?1 = '' OR site = ?1) AND (?2 = '' OR alarm = ?2)"
                 " AND time_ms >= ?3 AND time_ms <= ?4 ORDER BY id DESC LIMIT ?5)"
                 " ORDER BY id;");
    s.Bind(f.site).Bind(f.alarm).Bind(f.fromMs).Bind(f.toMs).Bind(f.limit > 0 ? f.limit : -1);
    std::vector<TJournalEntry> out = ReadJournal(s);
    if (s.Failed()) return std::nullopt;
    return out;
}

// Newest by time, then id, before the limit; a limit of 0 returns nothing and a negative one every
// line.
std::optional<std::vector<TJournalEntry>> TServiceStore::AlarmJournal(const std::string& alarm,
                                                                      int limit) {
    // A plain "alarm = ?" lets SQLite walk the alarm's index from its
    // newest line instead of the whole journal.
    TStatement s(*this,
                 "SELECT * FROM (SELECT id, time_ms, alarm, site, source, priority, from_state,"
                 " to_state, value, limit_value, user, comment, text, cause FROM journal"
                 " WHERE alarm = ?1 ORDER BY time_ms DESC, id DESC LIMIT ?2) ORDER BY id;");
    s.Bind(alarm).Bind(limit);
    std::vector<TJournalEntry> out = ReadJournal(s);
    if (s.Failed()) return std::nullopt;
    return out;
}

// Sorted by site then alarm; the integer flags are turned back into booleans.
std::optional<std::vector<TStoredAlarm>> TServiceStore::Alarms() {
    TStatement s(*this, "SELECT alarm, site, source, device, parameter, priority, state, active,"
                        " acknowledged, pending, shelved_until_ms, since_ms, text FROM alarms"
                        " ORDER BY site, alarm;");
    std::vector<TStoredAlarm> out;
    while (s.Next()) {
        TStoredAlarm a;
        a.alarm = s.Text(0);
        a.site = s.Text(1);
        a.source = s.Text(2);
        a.device = s.Text(3);
        a.parameter = static_cast<int>(s.Int(4));
        a.priority = s.Text(5);
        a.state = s.Text(6);
        a.active = s.Int(7) != 0;
        a.acknowledged = s.Int(8) != 0;
        a.pending = static_cast<int>(s.Int(9));
        a.shelvedUntilMs = s.Int(10);
        a.sinceMs = s.Int(11);
        a.text = s.Text(12);
        out.push_back(std::move(a));
    }
    if (s.Failed()) return std::nullopt;
    return out;
}

// Oldest first with the limit taken from the start of the window, so when more rows match the
// newest are left out, unlike Journal. Site, device and parameter are copied from the arguments,
// not read back.
std::optional<std::vector<TValueRow>> TServiceStore::Values(const std::string& site,
                                                            const std::string& device,
                                                            int parameter, std::int64_t fromMs,
                                                            std::int64_t toMs, int limit) {
    TStatement s(*this, "SELECT time_ms, value FROM value_log WHERE site=? AND device=?"
                        " AND parameter=? AND time_ms >= ? AND time_ms <= ? ORDER BY time_ms"
                        " LIMIT ?;");
    s.Bind(site).Bind(device).Bind(parameter).Bind(fromMs).Bind(toMs).Bind(limit);
    std::vector<TValueRow> out;
    while (s.Next())
        out.push_back({site, device, parameter, s.Int(0), s.Real(1)});
    if (s.Failed()) return std::nullopt;
    return out;
}

// One row per site that has ever been written, sorted by name.
std::optional<std::vector<TSiteStatus>> TServiceStore::SiteStatuses() {
    TStatement s(*this, "SELECT site, state, reason, changed_ms, last_contact_ms FROM sites"
                        " ORDER BY site;");
    std::vector<TSiteStatus> out;
    while (s.Next())
        out.push_back({s.Text(0), s.Text(1), s.Text(2), s.Int(3), s.Int(4)});
    if (s.Failed()) return std::nullopt;
    return out;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The service's own database: the alarm journal, the alarms as they stand,
// the value log and each site's last known state, in one SQLite file in
// WAL mode (the readers, the client and the exporter, never block the
// service's writes). The schema carries its version and is brought up to
// date on opening; a file from a newer program is refused, not touched.
// A kill at any moment loses nothing committed: what belongs together (a
// scan's values with the alarm transitions it caused and the alarms' new
// states) is written in one transaction.
#pragma once

#include "Planner.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One line of the alarm journal: a transition, or an operator's action.
struct TJournalEntry {
    std::int64_t id = 0; // assigned by the store
    std::int64_t timeMs = 0;
    std::string alarm;
    std::string site;
    std::string source;
    std::string priority;
    std::string fromState;
    std::string toState;
    // What moved it: the condition, or an operator's action.
    std::string cause;
    std::optional<double> value;
    std::optional<double> limit;
    std::string user;
    std::string comment;
    std::string text;
};

// An alarm as it stands, with what the engine needs to take it up again
// after a restart.
struct TStoredAlarm {
    std::string alarm;
    std::string site;
    std::string source;
    std::string device;
    int parameter = -1;
    std::string priority;
    std::string state;
    bool active = false;
    bool acknowledged = true;
    int pending = 0;
    std::int64_t shelvedUntilMs = 0;
    std::int64_t sinceMs = 0;
    // The latest words on it, for people listing the alarms.
    std::string text;
};

// A device's parameter as the value log's readers name and format it.
struct TParameterName {
    std::string site;
    std::string device;
    int parameter = 0;
    std::string deviceTitle;
    std::string name;
    std::string dim;
    int format = 0;
};

struct TValueRow {
    std::string site;
    std::string device;
    int parameter = 0;
    std::int64_t timeMs = 0;
    double value = 0;
};

struct TSiteStatus {
    std::string site;
    std::string state;
    std::string reason;
    std::int64_t changedMs = 0;
    // The last time the site answered; 0 before it ever did.
    std::int64_t lastContactMs = 0;
};

struct TJournalFilter {
    std::string site;
    std::string alarm;
    std::int64_t fromMs = 0;
    std::int64_t toMs = INT64_MAX;
    // The newest this many; 0 for all.
    int limit = 0;
};

// A message in the outbox and how its delivery stands.
struct TOutboxRow {
    TNotification message;
    // "pending" (to send when next_try comes), "sending" (handed to its
    // channel), "sent", "failed" (every attempt failed).
    std::string state = "pending";
    int failures = 0;
    std::int64_t nextTryMs = 0;
    std::string lastError;
};

// One attempt to deliver a message.
struct TNotifyAttempt {
    std::int64_t timeMs = 0;
    std::string notification;
    std::string contact;
    std::string channel;
    std::string address;
    // "sent", "failed", "interrupted".
    std::string result;
    std::string detail;
};

class TServiceStore {
public:
    static constexpr int kSchemaVersion = 2;

    TServiceStore();
    ~TServiceStore();
    TServiceStore(const TServiceStore&) = delete;
    TServiceStore& operator=(const TServiceStore&) = delete;

    // Opens (creating it, unless `readOnly`) and brings the schema up to
    // date. False with the reason in Error(); a newer schema than this
    // program's is refused.
    bool Open(const std::string& path, bool readOnly = false);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    const std::string& Error() const { return error_; }
    int SchemaVersion();

    // Groups the writes made while it lives into one transaction; without
    // Commit they are rolled back. One that could not begin (the write
    // lock held past the busy time-out) is not Open(), with the reason in
    // the store's Error(): its caller writes nothing, since each write
    // would stand on its own.
    class TTransaction {
    public:
        explicit TTransaction(TServiceStore& store);
        ~TTransaction();
        TTransaction(const TTransaction&) = delete;
        TTransaction& operator=(const TTransaction&) = delete;
        bool Open() const { return open_; }
        bool Commit();
        // Ends it unwritten now, so that what follows reads the store as
        // it was before.
        void Rollback();

    private:
        TServiceStore& store_;
        bool open_ = false;
    };

    // Writes; false with the reason in Error(). A journal entry with an id
    // keeps it (the alarm engine's sequence number), so that one written
    // twice is refused rather than kept twice; without one it gets the next.
    bool AppendJournal(TJournalEntry& entry);
    bool PutAlarm(const TStoredAlarm& alarm);
    bool RemoveAlarm(const std::string& alarm);
    bool AppendValue(const TValueRow& value);
    bool PutSiteStatus(const TSiteStatus& status);
    bool PutParameterName(const TParameterName& name);
    // The number the alarm engine gives its next transition.
    bool PutNextSequence(std::uint64_t next);
    // Notifications. A message queued again under its id is kept once.
    bool QueueNotification(const TNotification& message, std::int64_t nextTryMs);
    bool MarkNotification(const std::string& id, const std::string& state, int failures,
                          std::int64_t nextTryMs, const std::string& error);
    // Messages left "sending" by a service that stopped during delivery
    // go back to "pending", each with an "interrupted" attempt journalled.
    // The count, or -1 on failure.
    int RequeueInterrupted(std::int64_t nowMs);
    bool AppendAttempt(const TNotifyAttempt& attempt);
    bool PutEscalation(const TEscalation& escalation);
    bool RemoveEscalation(const std::string& rule, const std::string& alarm);
    // Drops journal lines, values, delivered or failed messages and
    // attempts older than `beforeMs`.
    bool Prune(std::int64_t beforeMs);

    // Reads; none with the reason in Error() when the statement fails (a
    // damaged file, a writer that holds its lock past the busy timeout),
    // so that a failure is never taken for an empty list.
    std::optional<std::vector<TJournalEntry>> Journal(const TJournalFilter& filter);
    // The newest `limit` lines of one alarm, oldest first.
    std::optional<std::vector<TJournalEntry>> AlarmJournal(const std::string& alarm, int limit);
    std::optional<std::vector<TStoredAlarm>> Alarms();
    // The oldest `limit` values from `fromMs` to `toMs`; all when negative.
    std::optional<std::vector<TValueRow>> Values(const std::string& site, const std::string& device,
                                                 int parameter, std::int64_t fromMs,
                                                 std::int64_t toMs, int limit = -1);
    std::optional<std::vector<TSiteStatus>> SiteStatuses();
    std::optional<std::vector<TParameterName>> ParameterNames(const std::string& site);
    // The newest stored value of every parameter.
    std::optional<std::vector<TValueRow>> LastValues();
    std::optional<std::uint64_t> NextSequence();
    // "pending" messages whose time has come by `nowMs`, oldest first.
    std::vector<TOutboxRow> DueNotifications(std::int64_t nowMs);
    // Every message, oldest first; `state` empty for any.
    std::optional<std::vector<TOutboxRow>> Notifications(const std::string& state = {});
    std::vector<TNotifyAttempt> Attempts(const std::string& notification = {});
    std::optional<std::vector<TEscalation>> Escalations();

private:
    class TStatement;
    bool Exec(const char* sql);
    bool Fail(const std::string& what);
    bool Migrate();
    std::optional<std::vector<TOutboxRow>> ReadOutbox(TStatement& s);
    std::vector<TJournalEntry> ReadJournal(TStatement& s);

    sqlite3* db_ = nullptr;
    std::string error_;
};

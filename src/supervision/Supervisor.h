// SPDX-License-Identifier: GPL-3.0-or-later
// The service's main-thread side: one worker per configured site, the
// alarm engine and the value log fed from what the workers report, and the
// store that keeps it all. Every report becomes one transaction (the
// values, the alarm transitions they caused, the alarms' new states and
// the site's state), so a kill between two reports loses nothing that was
// told to anyone and journals nothing twice after the restart. Operator
// actions from the control socket go through here too.
#pragma once

#include "Alarms.h"
#include "LineLending.h"
#include "NotifyOutbox.h"
#include "ServiceConfig.h"
#include "ServiceSnapshot.h"
#include "ServiceStore.h"
#include "SiteReport.h"
#include "Sms.h"
#include "ValueLog.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

class ISerialProvider;
class TLineLocks;
class TSessionRecorder;
class TSiteThread;

class TSupervisor : public QObject {
public:
    // Opens a site's line; the default opens the configured port.
    using TLineOpener = std::function<std::unique_ptr<ISerialProvider>(const TSiteConfig&)>;
    using TClock = std::function<TWallTime()>;
    // A site's devices missed this many answered scans in a row: missing.
    static constexpr int kMissedScans = 2;
    // A called site that missed this many calls in a row: no contact.
    static constexpr int kMissedCalls = 2;
    // A shelve longer than this is a mistake (or a number meant to overflow
    // the clock); the site should go out of service instead.
    static constexpr std::chrono::seconds kLongestShelve{366LL * 24 * 3600};

    explicit TSupervisor(
        TServiceConfig config, TLineOpener opener = {},
        TClock clock = [] { return std::chrono::system_clock::now(); });
    ~TSupervisor() override;
    TSupervisor(const TSupervisor&) = delete;
    TSupervisor& operator=(const TSupervisor&) = delete;

    // Opens the store at `database`, takes up the alarms and the value log
    // where the last run left them, and starts a worker per site (the
    // called sites of one line share it in turn). False with the reason in
    // Error().
    bool Start(const std::string& database);
    // Ends every session (the workers' threads are joined).
    void Stop();
    const std::string& Error() const { return error_; }
    // Where the lines for the service's log go: a site's change of state,
    // every alarm transition, a write that failed.
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

    // A site worker's report, on the main thread.
    void OnReport(const TSiteReport& report);
    // An operator's request from the control socket; `user` is the asker.
    nlohmann::json Handle(const nlohmann::json& request, const std::string& user);
    // Ends the shelves that are due and drops what retention no longer
    // keeps; runs every second.
    void Tick();

    const TAlarmEngine& Engine() const { return engine_; }
    // The configured sites as their latest reports left them, for the
    // monitoring engines' scrapes. On the supervisor's thread, like every
    // other call here.
    TServiceSnapshot MetricsSnapshot() const;
    // One configured site of that snapshot, without its alarm counts;
    // nothing for a name no site has.
    std::optional<TSiteSnapshot> SiteSnapshot(const std::string& site) const;
    TServiceStore& Store() { return store_; }
    // Reports taken so far (for the tests and the watchdog).
    unsigned long long Reports() const { return reports_; }
    // Transactions that could not be written, and why the last one failed.
    unsigned long long FailedSaves() const { return failedSaves_; }
    const std::string& LastSaveError() const { return lastSaveError_; }

private:
    struct TSiteWatch {
        // Devices seen at this site and the answered scans each has missed.
        std::map<std::string, int> missed;
        std::int64_t lastContactMs = 0;
        TSiteState state = TSiteState::Connecting;
        // What the scrapes show of the site, kept up to date with each
        // report (its devices from the latest scan).
        TSiteSnapshot metrics;
    };

    void ObserveDevices(const TSiteReport& report, TWallTime now,
                        std::vector<std::pair<TValueKey, TParameterRow>>& scanned);
    // Writes what the engine journalled and changed since the last save,
    // the values and the site's state in one transaction.
    bool Save(const std::vector<TAlarmTransition>& transitions,
              const std::vector<TValueRow>& values, const std::vector<TParameterName>& names,
              const TSiteStatus* status);
    bool Restore();
    static void TakeMetrics(const TSiteReport& report, TSiteWatch& watch);
    const TSiteConfig* Site(const std::string& name) const;
    std::unique_ptr<TSiteThread> MakeWorker(const TSiteConfig& site);
    // An operator's window borrows, renews or returns a site's line.
    nlohmann::json Lending(const std::string& command, const nlohmann::json& request,
                           const std::string& user, TWallTime now);
    // The site's worker and its port are given up, or taken up again.
    void Lend(const TLease& lease, TWallTime now);
    void Resume(const std::string& site, const std::string& why, TWallTime now);
    // The alarm's change as notifications tell it, with the names the
    // site gives its device and parameter.
    TNotifyEvent NotifyEvent(const TAlarmTransition& t);
    nlohmann::json NotifyTest(const std::string& contact, const std::string& user);
    // Looks at the GSM modem's inbox when it is time, and takes what
    // people sent back.
    void PollSms(TWallTime now);
    // Acts on a message; false when it could not be taken now and is
    // left in the modem for the next look.
    bool OnSms(const TSmsReceived& message);

    TServiceConfig config_;
    TLineOpener opener_;
    TClock clock_;
    TServiceStore store_;
    TAlarmEngine engine_;
    TValueLog values_;
    std::map<std::string, TSiteWatch> watch_;
    std::vector<std::unique_ptr<TSiteThread>> workers_;
    std::shared_ptr<TLineLocks> locks_;
    std::shared_ptr<TSessionRecorder> history_;
    TLineLending lending_;
    QTimer tick_;
    TWallTime lastPrune_{};
    unsigned long long reports_ = 0;
    unsigned long long failedSaves_ = 0;
    std::string lastSaveError_;
    // The latest journal text of each alarm, kept with its stored record.
    std::map<std::string, std::string> lastText_;
    std::function<void(const std::string&)> log_;
    std::string error_;
    std::unique_ptr<TNotifyOutbox> outbox_;
    // The outbox's SMS channel, when the service has a GSM modem; while
    // its inbox is read and emptied, no other look begins.
    ISmsModem* sms_ = nullptr;
    bool smsBusy_ = false;
    std::string smsError_;
    // Messages acted on that the modem would not delete, by index: not
    // acted on again while it still holds them.
    std::map<int, TSmsReceived> smsUndeleted_;
    TWallTime nextSmsPoll_{};
};

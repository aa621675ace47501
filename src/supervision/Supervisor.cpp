// SPDX-License-Identifier: GPL-3.0-or-later
#include "Supervisor.h"

#include "AnsiText.h"
#include "DeviceTypes.h"
#include "ServicePaths.h"
#include "SessionRecorder.h"
#include "SimPorts.h"
#include "SiteWorker.h"
#include "Sms.h"
#include "TextCodec.h"
#include "ValueFormat.h"

#include <QEventLoop>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <charconv>
#include <optional>

namespace {

// Whole milliseconds since the clock's epoch, the form every time takes in the store and in the
// JSON answers; duration_cast truncates any finer part. FromMs turns such a count back into a
// time.
std::int64_t Ms(TWallTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TWallTime FromMs(std::int64_t ms) {
    return TWallTime(std::chrono::milliseconds(ms));
}

// Copies a name function's string_view into an owned string, so the rows built below do not point
// into anything else.
std::string Text(std::string_view s) {
    return std::string(s);
}

// A journal row for one alarm transition. The engine's sequence number becomes the row id, so the
// journal keeps the engine's numbering. Value and limit are copied only when the transition
// carries them; otherwise the entry keeps its defaults.
TJournalEntry JournalOf(const TAlarmTransition& t) {
    TJournalEntry e;
    e.id = static_cast<std::int64_t>(t.sequence);
    e.timeMs = Ms(t.time);
    e.alarm = t.id;
    e.site = t.key.site;
    e.source = Text(AlarmSourceName(t.key.source));
    e.priority = Text(AlarmPriorityName(t.priority));
    e.fromState = Text(AlarmStateName(t.from));
    e.toState = Text(AlarmStateName(t.to));
    e.cause = Text(AlarmCauseName(t.cause));
    if (t.value) e.value = *t.value;
    if (t.limit) e.limit = *t.limit;
    e.user = t.user;
    e.comment = t.comment;
    e.text = t.text;
    return e;
}

// The stored row of an alarm record. The text is passed in because the record carries none; Save
// passes the last text seen for the alarm id.
TStoredAlarm StoredOf(const TAlarmRecord& r, const std::string& text) {
    TStoredAlarm a;
    a.alarm = AlarmId(r.key);
    a.site = r.key.site;
    a.source = Text(AlarmSourceName(r.key.source));
    a.device = r.key.device;
    a.parameter = r.key.parameter;
    a.priority = Text(AlarmPriorityName(r.priority));
    a.state = Text(AlarmStateName(r.state));
    a.active = r.active;
    a.acknowledged = r.acknowledged;
    a.pending = r.pending;
    a.shelvedUntilMs = Ms(r.shelvedUntil);
    a.sinceMs = Ms(r.since);
    a.text = text;
    return a;
}

// The inverse of StoredOf. A source, priority or state name that does not parse gives nullopt, and
// Restore then refuses to start rather than drop the alarm.
std::optional<TAlarmRecord> RecordOf(const TStoredAlarm& a) {
    const auto source = AlarmSourceFromName(a.source);
    const auto priority = AlarmPriorityFromName(a.priority);
    const auto state = AlarmStateFromName(a.state);
    if (!source || !priority || !state) return std::nullopt;
    TAlarmRecord r;
    r.key = {a.site, *source, a.device, a.parameter};
    r.priority = *priority;
    r.state = *state;
    r.active = a.active;
    r.acknowledged = a.acknowledged;
    r.pending = a.pending;
    r.shelvedUntil = FromMs(a.shelvedUntilMs);
    r.since = FromMs(a.sinceMs);
    return r;
}

// At rest: what an alarm never seen is; the store keeps no row for it.
bool AtRest(const TAlarmRecord& r) {
    // Save removes the row of a changed record that is at rest, and puts the row of any other.
    return r.state == TAlarmState::Normal && r.pending == 0 && !r.active;
}

// A raw number as the windows display it, as a number again.
double Displayed(const TParameterRow& row, std::int32_t raw) {
    // The raw word is reinterpreted as unsigned 32-bit and formatted. The text is parsed back only
    // when all of it is a number; otherwise the unsigned raw value is returned. For example, raw
    // -1 whose text does not parse comes back as 4294967295.
    const auto n = static_cast<std::uint32_t>(raw);
    const std::string text = FormatValue(row.format, n);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return static_cast<double>(n);
    return value;
}

// Device text is in the device code page; the snapshots carry it as UTF-8.
std::string Utf8(const std::string& deviceText) {
    return FromAnsi(deviceText).toStdString();
}

// The JSON answer to an engine action: the reason when it was refused, or how many alarms it
// changed when it was done.
nlohmann::json Answer(const TAlarmActionResult& r) {
    if (!r.done) return {{"ok", false}, {"error", r.reason}};
    return {{"ok", true}, {"changed", r.changed}};
}

} // namespace

// Each configured site gets a watch entry named after it, with its own on-delay and heartbeat set,
// before Start takes up the stored state. The email channel is always made; the command and SMS
// channels only when they are configured.
TSupervisor::TSupervisor(TServiceConfig config, TLineOpener opener, TClock clock)
    : config_(std::move(config)), opener_(std::move(opener)), clock_(std::move(clock)),
      engine_(config_.onDelay), values_(config_.heartbeat) {
    // Without an opener given, a site's port is opened by path, and the provider is told whether
    // the line is a called one.
    if (!opener_)
        opener_ = [](const TSiteConfig& site) -> std::unique_ptr<ISerialProvider> {
            return std::make_unique<TPathSerialProvider>(site.port, IsCalledLine(site.lineKind));
        };
    for (const TSiteConfig& site : config_.sites) {
        watch_[site.name].metrics.name = site.name;
        engine_.SetOnDelay(site.name, site.onDelay);
        values_.SetHeartbeat(site.name, site.heartbeat);
    }
    // The tick runs once a second but is started only by Start.
    tick_.setInterval(1000);
    QObject::connect(&tick_, &QTimer::timeout, this, [this] { Tick(); });

    const TNotifySettings& notify = config_.notify;
    TNotifyOutbox::TChannels channels;
    channels[TNotifyChannel::Email] = MakeMailChannel(notify.sendmail, notify.timeout);
    if (!notify.command.empty())
        channels[TNotifyChannel::Command] = MakeCommandChannel(notify.command, notify.timeout);
    if (!notify.smsPort.empty()) {
        auto sms = MakeSmsChannel(notify.smsPort, notify.timeout);
        // A non-owning pointer kept before the channel moves into the outbox; PollSms reads the
        // inbox through it.
        sms_ = sms.get();
        channels[TNotifyChannel::Sms] = std::move(sms);
    }
    outbox_ = std::make_unique<TNotifyOutbox>(store_, notify, std::move(channels),
                                              [this] { return Ms(clock_()); });
    // A failing notification channel becomes an alarm through the engine and is saved at once,
    // with no values, names or status.
    outbox_->onFailing = [this](bool failing, const std::string& what) {
        engine_.ObserveNotifyFailing(failing, what, clock_());
        Save(engine_.TakeTransitions(), {}, {}, nullptr);
    };
}

// Stop clears the workers, and each one ends its session and joins its thread.
TSupervisor::~TSupervisor() {
    Stop();
}

// A linear search by name that gives null for an unknown site. Lending, Handle, OnReport and
// SiteSnapshot use it to check names.
const TSiteConfig* TSupervisor::Site(const std::string& name) const {
    for (const TSiteConfig& s : config_.sites)
        if (s.name == name) return &s;
    return nullptr;
}

// The order matters. The store is opened, the alarms and values are taken up, and the outbox is
// told whether the notify alarm is active. Only then are the workers made, so every report they
// post is judged against the restored state. Any failure leaves error_ set and starts no worker.
bool TSupervisor::Start(const std::string& database) {
    if (!store_.Open(database)) {
        error_ = store_.Error();
        return false;
    }
    if (!Restore()) return false;
    // The record of the notification source, which has no site and no device.
    const TAlarmRecord* failing = engine_.Find({{}, TAlarmSource::Notify, {}, -1});
    if (!outbox_->Restore(failing && failing->active)) {
        error_ = "the notification outbox cannot be taken up: " + store_.Error();
        return false;
    }
    // One set of line locks is shared by every called site, and one session recorder by every
    // site. Its path is derived from the database's path.
    locks_ = std::make_shared<TLineLocks>();
    history_ = std::make_shared<TSessionRecorder>(SessionHistoryPath(database));
    for (const TSiteConfig& site : config_.sites) {
        watch_[site.name];
        workers_.push_back(MakeWorker(site));
    }
    tick_.start();
    // The first tick runs at once rather than a second later.
    Tick();
    return true;
}

// The directory row falls back to one built from the site's name and phone when the site has no
// directory entry. Only called lines get a phone, a call interval and the shared locks; a direct
// line never queues for its port. The thread is started before it is returned, and its reports run
// OnReport on this object's thread.
std::unique_ptr<TSiteThread> TSupervisor::MakeWorker(const TSiteConfig& site) {
    TSiteLine line;
    line.name = site.name;
    line.port = site.port;
    line.history = history_;
    line.directoryRow = site.directoryEntry.value_or(TSiteRow{site.name, site.phone, "", "", "0"});
    line.password = site.password;
    line.scanEvery = site.scan;
    line.scanAll = site.scanAll;
    if (IsCalledLine(site.lineKind)) {
        line.called = true;
        line.phone = site.phone;
        line.callEvery = site.call;
        line.locks = locks_;
    }
    auto worker = std::make_unique<TSiteThread>(std::move(line), opener_(site), *this,
                                                [this](const TSiteReport& r) { OnReport(r); });
    worker->Start();
    return worker;
}

// The lease is 0 seconds when "seconds" is missing or not an integer, and lending_ decides what
// that means. Any command other than lend or renew is handled as a return; Handle passes only
// these three.
nlohmann::json TSupervisor::Lending(const std::string& command, const nlohmann::json& request,
                                    const std::string& user, TWallTime now) {
    const auto text = [&request](const char* key) {
        const auto it = request.find(key);
        return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string site = text("site");
    if (!Site(site)) return {{"ok", false}, {"error", "no site is named " + site}};
    const auto seconds = request.find("seconds");
    const std::chrono::seconds lease(
        seconds != request.end() && seconds->is_number_integer() ? seconds->get<long long>() : 0);
    std::string error;
    if (command == "lend") {
        // Each lend gets a fresh random token, and renew and return must present it as "lease".
        const std::string token = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        const auto l = lending_.Lend(site, user, lease, token, now, error);
        if (!l) return {{"ok", false}, {"error", error}};
        Lend(*l, now);
        return {{"ok", true}, {"changed", 0}, {"lease", token}, {"until_ms", Ms(l->until)}};
    }
    if (command == "renew") {
        if (!lending_.Renew(site, text("lease"), lease, now, error))
            return {{"ok", false}, {"error", error}};
        // Renew has just succeeded, so the site has a lease to read the new end from.
        return {{"ok", true}, {"changed", 0}, {"until_ms", Ms(lending_.Find(site)->until)}};
    }
    if (!lending_.Return(site, text("lease"), error)) return {{"ok", false}, {"error", error}};
    // Resume starts a new worker for the site and stores the status that says why.
    Resume(site, "returned by " + user, now);
    return {{"ok", true}, {"changed", 0}};
}

// Removing the worker destroys its TSiteThread, which stops and joins it. The status row then
// records the operator's session instead of a state, with the time the site was last heard from
// kept.
void TSupervisor::Lend(const TLease& lease, TWallTime now) {
    // Ends the session and joins its thread: the port is free when the
    // answer goes out.
    workers_.erase(std::remove_if(workers_.begin(), workers_.end(),
                                  [&lease](const auto& w) { return w->Name() == lease.site; }),
                   workers_.end());
    TSiteWatch& watch = watch_[lease.site];
    watch.metrics.lent = true;
    const TSiteStatus status{lease.site, kOperatorSession, "lent to " + lease.user, Ms(now),
                             watch.lastContactMs};
    if (log_) log_("site " + lease.site + ": line lent to " + lease.user);
    Save({}, {}, {}, &status);
}

// Nothing happens for an unknown site, or for one that already has a worker, so a return after the
// lease has expired starts no second thread. The watch state is set to Connecting, so the next
// report's state counts as a change and is logged.
void TSupervisor::Resume(const std::string& site, const std::string& why, TWallTime now) {
    const TSiteConfig* config = Site(site);
    if (!config || std::any_of(workers_.begin(), workers_.end(),
                               [&site](const auto& w) { return w->Name() == site; }))
        return;
    TSiteWatch& watch = watch_[site];
    watch.metrics.lent = false;
    watch.state = TSiteState::Connecting;
    const TSiteStatus status{site, SiteStateName(TSiteState::Connecting), why, Ms(now),
                             watch.lastContactMs};
    if (log_) log_("site " + site + ": line taken back (" + why + ")");
    Save({}, {}, {}, &status);
    workers_.push_back(MakeWorker(*config));
}

// The tick is stopped before the workers are joined, so nothing calls into them afterwards.
void TSupervisor::Stop() {
    tick_.stop();
    workers_.clear();
}

bool TSupervisor::Restore() {
    // A read that fails is no empty store: starting afresh would raise
    // again what stands and number the journal from the start.
    const auto alarms = store_.Alarms();
    const auto sequence = store_.NextSequence();
    const auto lastValues = store_.LastValues();
    if (!alarms || !sequence || !lastValues) {
        error_ = "the stored state cannot be read: " + store_.Error();
        return false;
    }
    TAlarmSnapshot snapshot;
    for (const TStoredAlarm& a : *alarms) {
        const auto r = RecordOf(a);
        if (!r) {
            error_ = "the stored alarm " + a.alarm + " is not understood";
            return false;
        }
        snapshot.alarms.push_back(*r);
        // The stored text is kept per alarm, so a record that changes later without a transition
        // is stored again with its text.
        lastText_[a.alarm] = a.text;
    }
    snapshot.nextSequence = *sequence;
    std::string why;
    if (!engine_.Restore(snapshot, &why)) {
        error_ = "the stored alarms cannot be taken up: " + why;
        return false;
    }
    std::vector<TStoredValue> last;
    for (const TValueRow& v : *lastValues)
        last.push_back({{v.site, v.device, v.parameter},
                        static_cast<std::uint32_t>(v.value),
                        FromMs(v.timeMs)});
    if (!values_.Restore(last, &why)) {
        error_ = "the stored values cannot be taken up: " + why;
        return false;
    }
    // A device whose disappearance is on record is still one to look for.
    for (const TAlarmRecord& r : snapshot.alarms)
        if (r.key.source == TAlarmSource::DeviceMissing) watch_[r.key.site].missed[r.key.device];
    return true;
}

// Unreachable and Watching reports change the site's reachability alarm. Connecting, Discovering,
// Idle and Stopped reports only update the status and metrics. A Watching scan report with no
// requests asked is the end of discovery, and only that one refreshes the stored parameter names.
void TSupervisor::OnReport(const TSiteReport& report) {
    ++reports_;
    const TSiteConfig* site = Site(report.site);
    // What the lent site's worker said before it ended is no news: the
    // site is in the operator's hands.
    if (!site || lending_.Find(report.site)) return;
    TSiteWatch& watch = watch_[report.site];
    const TWallTime now = clock_();
    if (log_ && (watch.state != report.state || !report.reason.empty()))
        log_("site " + report.site + ": " + SiteStateName(report.state) +
             (report.reason.empty() ? "" : " (" + report.reason + ")"));
    watch.state = report.state;
    if (log_ && !report.historyError.empty())
        log_("site " + report.site + ": " + report.historyError);

    std::vector<std::pair<TValueKey, TParameterRow>> scanned;
    std::vector<TParameterName> names;
    switch (report.state) {
    case TSiteState::Unreachable:
        engine_.ObserveUnreachable(report.site, true, now);
        break;
    case TSiteState::Watching:
        engine_.ObserveUnreachable(report.site, false, now);
        // A scan counts as contact only when some device answered; the end of discovery always
        // counts.
        if (report.answered > 0) watch.lastContactMs = Ms(now);
        if (report.scan && report.asked == 0) {
            // The end of discovery: the tree as it now stands.
            engine_.ObserveDiscoveryIncomplete(report.site, report.discoveryIncomplete, now);
            watch.lastContactMs = Ms(now);
            for (const TScannedDevice& d : report.devices) {
                const std::string id = DeviceId(d.serialNumber, d.address);
                for (const TScannedParameter& p : d.parameters)
                    names.push_back(
                        {report.site, id, p.index, d.title, p.row.name, p.row.dim, p.row.format});
            }
        }
        if (report.scan) ObserveDevices(report, now, scanned);
        break;
    default:
        break;
    }
    TakeMetrics(report, watch);

    // The parameters whose alarms moved in this report are passed to the value store, which
    // decides with the rest of its rules whether a value is stored now. A value it keeps is stored
    // as the unsigned raw word.
    std::vector<TAlarmTransition> transitions = engine_.TakeTransitions();
    std::set<TValueKey> moved;
    for (const TAlarmTransition& t : transitions)
        if (t.key.source == TAlarmSource::Parameter)
            moved.insert({t.key.site, t.key.device, t.key.parameter});
    std::vector<TValueRow> rows;
    for (const auto& [key, row] : scanned)
        if (values_.Offer(key, row, moved.count(key) > 0, now) != TStoreReason::None)
            rows.push_back({key.site, key.device, key.parameter, Ms(now),
                            static_cast<double>(static_cast<std::uint32_t>(row.value))});

    const TSiteStatus status{report.site, SiteStateName(report.state), report.reason, Ms(now),
                             watch.lastContactMs};
    Save(transitions, rows, names, &status);
}

// The changed records are taken before the transaction opens. The outbox plan, journal, alarm
// rows, sequence, values, names and status then go into one transaction. Each step runs only while
// ok holds, so after the first failure nothing more is written. The text of a transition is noted
// before the changed records are written, so their rows carry it. Handle uses the result.
bool TSupervisor::Save(const std::vector<TAlarmTransition>& transitions,
                       const std::vector<TValueRow>& values,
                       const std::vector<TParameterName>& names, const TSiteStatus* status) {
    const std::vector<TAlarmRecord> changed = engine_.TakeChanged();
    TServiceStore::TTransaction t(store_);
    bool ok = t.Open();
    // Who is told of the changes is written with them: told once, and
    // never lost to a kill.
    std::vector<TNotifyEvent> events;
    for (const TAlarmTransition& tr : transitions)
        events.push_back(NotifyEvent(tr));
    ok = ok && outbox_->Plan(events);
    for (const TAlarmTransition& tr : transitions) {
        TJournalEntry e = JournalOf(tr);
        ok = ok && store_.AppendJournal(e);
        lastText_[tr.id] = tr.text;
        if (log_)
            log_("alarm " + tr.id + ": " + e.fromState + " -> " + e.toState + ": " + tr.text +
                 (tr.user.empty() ? "" : " (" + tr.user + ")"));
    }
    for (const TAlarmRecord& r : changed) {
        const std::string id = AlarmId(r.key);
        ok = ok &&
             (AtRest(r) ? store_.RemoveAlarm(id) : store_.PutAlarm(StoredOf(r, lastText_[id])));
    }
    // The next sequence is written only when transitions used some of it.
    if (!transitions.empty()) ok = ok && store_.PutNextSequence(engine_.NextSequence());
    for (const TValueRow& v : values)
        ok = ok && store_.AppendValue(v);
    for (const TParameterName& n : names)
        ok = ok && store_.PutParameterName(n);
    if (status) ok = ok && store_.PutSiteStatus(*status);
    ok = ok && t.Commit();
    if (!ok) {
        // The engine has moved on; the next restart takes it up from the
        // last commit and journals again what this one could not.
        ++failedSaves_;
        lastSaveError_ = store_.Error();
        if (log_) log_("cannot write the database: " + lastSaveError_);
        // The planner back to what the store holds once the transaction is
        // undone: read inside it, it would be what was not written.
        t.Rollback();
        outbox_->Reload();
    }
    return ok;
}

// Every command except notify-test ends in a Save of the engine's transitions. A failed save
// replaces the answer even when the action itself was done.
nlohmann::json TSupervisor::Handle(const nlohmann::json& request, const std::string& user) {
    const auto text = [&request](const char* key) {
        const auto it = request.find(key);
        return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string command = text("command");
    const std::string comment = text("comment");
    const TWallTime now = clock_();
    nlohmann::json answer;
    if (command == "ack") {
        if (!text("alarm").empty())
            answer = Answer(engine_.Acknowledge(text("alarm"), user, comment, now));
        else if (!text("site").empty())
            answer = Answer(engine_.AcknowledgeSite(text("site"), user, comment, now));
        else
            answer = {{"ok", false}, {"error", "ack needs an alarm or a site"}};
    } else if (command == "shelve") {
        const auto seconds = request.find("seconds");
        // The duration must be a positive integer number of seconds, no longer than
        // kLongestShelve.
        if (seconds == request.end() || !seconds->is_number_integer() || *seconds <= 0)
            answer = {{"ok", false}, {"error", "shelve needs a duration"}};
        else if (*seconds > kLongestShelve.count())
            answer = {{"ok", false}, {"error", "an alarm is shelved for a year at most"}};
        else
            answer = Answer(engine_.Shelve(text("alarm"),
                                           now + std::chrono::seconds(seconds->get<long long>()),
                                           user, comment, now));
    } else if (command == "unshelve") {
        answer = Answer(engine_.Unshelve(text("alarm"), user, comment, now));
    } else if (command == "out-of-service") {
        const auto on = request.find("on");
        if (!Site(text("site")))
            answer = {{"ok", false}, {"error", "no site is named " + text("site")}};
        else if (on == request.end() || !on->is_boolean())
            answer = {{"ok", false}, {"error", "out-of-service needs on or off"}};
        else
            answer =
                Answer(engine_.SetOutOfService(text("site"), on->get<bool>(), user, comment, now));
    } else if (command == "call") {
        const std::string name = text("site");
        // The site is looked up among the workers, not the configuration, so a site that is lent
        // out answers as if no site had that name.
        const auto it = std::find_if(workers_.begin(), workers_.end(),
                                     [&name](const auto& w) { return w->Name() == name; });
        if (it == workers_.end()) {
            answer = {{"ok", false}, {"error", "no site is named " + name}};
        } else {
            (*it)->ScanNow();
            answer = {{"ok", true}, {"changed", 0}};
        }
    } else if (command == "lend" || command == "renew" || command == "return") {
        answer = Lending(command, request, user, now);
    } else if (command == "notify-test") {
        // This command returns at once, without the Save below.
        return NotifyTest(text("contact"), user);
    } else {
        answer = {{"ok", false}, {"error", "unknown command " + command}};
    }
    const std::vector<TAlarmTransition> transitions = engine_.TakeTransitions();
    if (!Save(transitions, {}, {}, nullptr))
        answer = {{"ok", false}, {"error", "the change could not be stored: " + lastSaveError_}};
    return answer;
}

void TSupervisor::Tick() {
    const TWallTime now = clock_();
    // Leases run out before the engine ticks, so a site taken back in this tick starts its worker
    // now.
    for (const std::string& site : lending_.Expire(now))
        Resume(site, "the operator's lease ran out", now);
    engine_.Tick(now);
    const std::vector<TAlarmTransition> transitions = engine_.TakeTransitions();
    if (!transitions.empty()) Save(transitions, {}, {}, nullptr);
    {
        TServiceStore::TTransaction t(store_);
        // Due notifications are planned in a transaction of their own. When it fails it is rolled
        // back and the outbox reloaded, and the next tick plans them again. Pump sends only after
        // the plan is settled.
        if (!t.Open() || !outbox_->PlanDue(Ms(now)) || !t.Commit()) {
            ++failedSaves_;
            lastSaveError_ = store_.Error();
            // Due again at the next tick, from what the store holds.
            t.Rollback();
            outbox_->Reload();
        }
    }
    outbox_->Pump(Ms(now));
    PollSms(now);
    // Retention is a matter of days: once an hour is often enough.
    if (now - lastPrune_ >= std::chrono::hours(1)) {
        lastPrune_ = now;
        // Rows older than retentionDays whole days before now are pruned.
        store_.Prune(Ms(now - std::chrono::hours(24) * config_.retentionDays));
    }
}

// A device's missed count rises by one for each answered scan in which it stayed silent, and its
// missing alarm is raised when the count reaches kMissedScans; with a kMissedScans of 3, that is
// the third such scan in a row. An answer or a discovery resets the count to 0 and clears the
// alarm. Only devices that answered are judged for faults and parameters.
void TSupervisor::ObserveDevices(const TSiteReport& report, TWallTime now,
                                 std::vector<std::pair<TValueKey, TParameterRow>>& scanned) {
    TSiteWatch& watch = watch_[report.site];
    const bool discovery = report.asked == 0;
    // A scan nobody answered says nothing about single devices: the site
    // is silent, which the worker reports as such.
    if (!discovery && report.answered == 0) return;
    std::set<std::string> present;
    for (const TScannedDevice& d : report.devices) {
        const std::string id = DeviceId(d.serialNumber, d.address);
        present.insert(id);
        // operator[] creates the count for a device seen for the first time.
        int& missed = watch.missed[id];
        if (discovery || d.answered) {
            missed = 0;
            engine_.ObserveDeviceMissing(report.site, id, false, now);
        } else if (++missed >= kMissedScans) {
            engine_.ObserveDeviceMissing(report.site, id, true, now);
        }
        if (!d.answered) continue;
        // Faults are judged only for device types that show indicators.
        if (DeviceType::ShowsIndicators(d.devId)) {
            const int faults = DeviceType::FaultBits(d.devId, d.state);
            engine_.ObserveDeviceFault(report.site, id, faults != 0,
                                       static_cast<std::uint32_t>(d.state),
                                       DeviceType::FaultText(faults), now);
        }
        for (const TScannedParameter& p : d.parameters) {
            // Only values that were read fresh in this scan are judged, and only they are offered
            // to the value store.
            if (!p.fresh) continue;
            engine_.ObserveParameter(report.site, id, p.row, now);
            scanned.push_back({{report.site, id, p.index}, p.row});
        }
    }
    // A device the site had and its tree no longer holds is gone at once.
    for (auto& [id, missed] : watch.missed)
        if (!present.count(id)) {
            // The count goes to at least kMissedScans, so the device stays missing until it
            // answers again. This also covers devices known only from a restored missing alarm.
            missed = std::max(missed + 1, kMissedScans);
            engine_.ObserveDeviceMissing(report.site, id, true, now);
        }
}

// Watching and Idle mark the site up, and Unreachable and Stopped mark it down. Connecting and
// Discovering keep the last judgement. The last contact is in seconds. Scan durations and
// incomplete scans count only real scans, those that asked some device. The device list is
// replaced by every scan report, including the end of discovery.
void TSupervisor::TakeMetrics(const TSiteReport& report, TSiteWatch& watch) {
    TSiteSnapshot& m = watch.metrics;
    m.lineErrors = report.lineErrors;
    m.lineDrops = report.lineDrops;
    if (watch.lastContactMs > 0) m.lastContact = static_cast<double>(watch.lastContactMs) / 1000;
    switch (report.state) {
    case TSiteState::Watching:
    case TSiteState::Idle:
        m.up = true;
        m.judged = true;
        break;
    case TSiteState::Unreachable:
    case TSiteState::Stopped:
        m.up = false;
        m.judged = true;
        break;
    default:
        break;
    }
    if (report.state != TSiteState::Watching || !report.scan) return;
    if (report.asked > 0) {
        m.scans.Add(std::chrono::duration<double>(report.scanDuration).count());
        if (report.answered < report.asked) ++m.incompleteScans;
    }
    m.devices.clear();
    m.devices.reserve(report.devices.size());
    for (const TScannedDevice& d : report.devices) {
        TDeviceSnapshot& out = m.devices.emplace_back();
        out.id = DeviceId(d.serialNumber, d.address);
        out.title = Utf8(d.title);
        out.address = d.address;
        out.state = d.state;
        const int faults = DeviceType::FaultBits(d.devId, d.state);
        out.fault = faults != 0;
        out.faultText = faults ? DeviceType::FaultText(faults) : std::string();
        out.answered = d.answered;
        out.parameters.reserve(d.parameters.size());
        for (const TScannedParameter& p : d.parameters) {
            // A parameter's entry flags whether its value is beyond its limits and whether it is
            // watched at all; the last flag is bit 0x80 of the row's mode.
            const TParamState state = ParameterState(p.row);
            out.parameters.push_back(
                {p.index, Utf8(p.row.name), Utf8(p.row.dim), Displayed(p.row, p.row.value),
                 Displayed(p.row, p.row.min), Displayed(p.row, p.row.max),
                 state == TParamState::BelowMin || state == TParamState::AtOrAboveMax,
                 state != TParamState::NotWatched,
                 (static_cast<std::uint32_t>(p.row.mode) & 0x80) != 0});
        }
    }
}

// nullopt for a site not in the configuration, even when a watch entry exists for it.
std::optional<TSiteSnapshot> TSupervisor::SiteSnapshot(const std::string& site) const {
    const auto it = watch_.find(site);
    if (it == watch_.end() || !Site(site)) return std::nullopt;
    return it->second.metrics;
}

// Sites come in configuration order. Each alarm is counted under its site by state and priority
// index; alarms whose site is not configured, such as the notify alarm with no site, are skipped.
TServiceSnapshot TSupervisor::MetricsSnapshot() const {
    TServiceSnapshot s;
    std::map<std::string, std::size_t> index;
    for (const TSiteConfig& site : config_.sites) {
        const auto it = watch_.find(site.name);
        if (it == watch_.end()) continue;
        index[site.name] = s.sites.size();
        s.sites.push_back(it->second.metrics);
    }
    engine_.ForEach([&](const TAlarmRecord& r) {
        const auto it = index.find(r.key.site);
        if (it == index.end()) return;
        ++s.sites[it->second]
              .alarms[static_cast<std::size_t>(r.state)][static_cast<std::size_t>(r.priority)];
    });
    return s;
}

// The device name and text are converted from the device code page. A parameter alarm is named
// "parameter N" until a stored name row matches its device and index. The loop does not stop at
// the first match, so the last matching row wins. The value and limit are set only from a matching
// row, formatted with its unit.
TNotifyEvent TSupervisor::NotifyEvent(const TAlarmTransition& t) {
    TNotifyEvent e;
    e.sequence = t.sequence;
    e.timeMs = Ms(t.time);
    e.alarm = t.id;
    e.site = t.key.site;
    e.source = Text(AlarmSourceName(t.key.source));
    e.priority = Text(AlarmPriorityName(t.priority));
    e.fromState = Text(AlarmStateName(t.from));
    e.toState = Text(AlarmStateName(t.to));
    e.cause = Text(AlarmCauseName(t.cause));
    // Mail, hook and SMS all carry UTF-8; the devices name themselves in
    // their code page.
    const TTextCodec codec;
    e.device = codec.AsUtf8(t.key.device);
    e.text = codec.AsUtf8(t.text);
    if (t.key.source == TAlarmSource::Parameter) {
        e.parameter = "parameter " + std::to_string(t.key.parameter);
        // Without the names (a read that failed) the message still goes,
        // naming the parameter by its index.
        const auto names = store_.ParameterNames(t.key.site);
        for (const TParameterName& n : names.value_or(std::vector<TParameterName>())) {
            if (n.device != t.key.device || n.parameter != t.key.parameter) continue;
            if (!n.deviceTitle.empty())
                e.device = codec.ToUtf8(n.deviceTitle) + " (" + e.device + ")";
            if (!n.name.empty()) e.parameter = codec.ToUtf8(n.name);
            const auto text = [&n, &codec](std::uint32_t raw) {
                return FormatValue(n.format, raw) +
                       (n.dim.empty() ? "" : " " + codec.ToUtf8(n.dim));
            };
            if (t.value) e.value = text(*t.value);
            if (t.limit) e.limit = text(*t.limit);
        }
    }
    return e;
}

// One inbox read runs at a time, guarded by smsBusy_, and every path through the callbacks clears
// it. The next poll is set before the read, so a failed read waits a whole smsPoll.
void TSupervisor::PollSms(TWallTime now) {
    if (!sms_ || smsBusy_ || now < nextSmsPoll_) return;
    smsBusy_ = true;
    nextSmsPoll_ = now + config_.notify.smsPoll;
    // Queued behind the messages being sent: the modem's uses take turns.
    sms_->ReadInbox(
        [this](bool ok, const std::vector<TSmsReceived>& received, const std::string& error) {
            if (!ok) {
                smsBusy_ = false;
                // Told once, not at every look while the modem stays silent.
                if (log_ && error != smsError_) log_("sms inbox: " + error);
                smsError_ = error;
                return;
            }
            smsError_.clear();
            std::vector<TSmsReceived> taken;
            std::vector<int> indices;
            for (const TSmsReceived& m : received) {
                // One taken before that the modem would not delete is only
                // deleted again: a bare "ACK" taken twice could meet a
                // newer alarm.
                const auto before = smsUndeleted_.find(m.index);
                // OnSms returns false only when the store could not be read; such a message stays
                // in the modem and is neither deleted nor remembered.
                if ((before != smsUndeleted_.end() && before->second == m) || OnSms(m)) {
                    taken.push_back(m);
                    indices.push_back(m.index);
                }
            }
            // The messages left undeleted are remembered afresh from this delete's answer only.
            smsUndeleted_.clear();
            if (taken.empty()) {
                smsBusy_ = false;
                return;
            }
            // Deleted only once acted on: a kill in between acts on it again,
            // which an acknowledgement survives unchanged.
            sms_->DeleteFromInbox(
                indices, [this, taken](const std::vector<int>& kept, const std::string& why) {
                    smsBusy_ = false;
                    for (const TSmsReceived& m : taken)
                        if (std::find(kept.begin(), kept.end(), m.index) != kept.end())
                            smsUndeleted_[m.index] = m;
                    if (!kept.empty() && log_) log_("sms inbox: " + why);
                });
        });
}

// An empty number matches no contact. Messages that are ignored still return true, so they are
// deleted rather than read again at every poll. An acknowledgement naming no alarm is for the last
// alarm sent by SMS to this number, searched from the end of the sent list with test messages
// skipped.
bool TSupervisor::OnSms(const TSmsReceived& m) {
    const std::string from = NormalisedNumber(m.from);
    const auto& contacts = config_.notify.contacts;
    const auto contact = std::find_if(contacts.begin(), contacts.end(), [&from](const TContact& c) {
        return !from.empty() && NormalisedNumber(c.mobile) == from;
    });
    const std::string said = "sms from " + SmsShown(m.from) + " \"" + SmsShown(m.text) + "\"";
    if (contact == contacts.end()) {
        if (log_) log_(said + " ignored: no contact has that number");
        return true;
    }
    const std::optional<std::string> ack = SmsAcknowledgement(m.text);
    if (!ack) {
        if (log_) log_(said + " (" + contact->name + ") ignored: no acknowledgement");
        return true;
    }
    std::string alarm = *ack;
    if (alarm.empty()) {
        // The last alarm this number was told of.
        const auto sent = store_.Notifications("sent");
        if (!sent) {
            // Left in the modem for the next look.
            if (log_) log_(said + " (" + contact->name + ") not taken now: " + store_.Error());
            return false;
        }
        for (auto it = sent->rbegin(); it != sent->rend() && alarm.empty(); ++it)
            if (it->message.channel == TNotifyChannel::Sms &&
                it->message.kind != TNotifyKind::Test &&
                NormalisedNumber(it->message.address) == from)
                alarm = it->message.event.alarm;
        if (alarm.empty()) {
            if (log_) log_(said + " (" + contact->name + ") ignored: no alarm was sent to it");
            return true;
        }
    }
    const TAlarmActionResult r =
        engine_.Acknowledge(alarm, contact->name, "by SMS from " + m.from, clock_());
    if (log_)
        log_(said + " (" + contact->name + "): " +
             (r.done ? "acknowledged " + SmsShown(alarm) : "not acknowledged: " + r.reason));
    Save(engine_.TakeTransitions(), {}, {}, nullptr);
    return true;
}

// The test messages are planned before the contact is checked, and the planning has no effect when
// the name is unknown. The wait state is shared with every callback, so an answer that comes after
// this method has returned still has live storage to write into. Each answer is also stored as a
// delivery attempt.
nlohmann::json TSupervisor::NotifyTest(const std::string& contact, const std::string& user) {
    const std::vector<TNotification> messages = outbox_->Planner().Test(contact, Ms(clock_()));
    if (!config_.notify.Contact(contact))
        return {{"ok", false}, {"error", "no contact is named " + contact}};
    if (messages.empty())
        return {{"ok", false}, {"error", "contact " + contact + " has no channel to test"}};
    // The channels answer through the event loop; the client waits for
    // this answer, and nothing else of the service waits for the client.
    // The wait may end early (the service told to quit ends every loop),
    // and a channel answers later: what the answers reach is shared.
    struct TWait {
        nlohmann::json results = nlohmann::json::array();
        int pending = 0;
        QEventLoop loop;
    };
    const auto wait = std::make_shared<TWait>();
    wait->pending = static_cast<int>(messages.size());
    for (const TNotification& n : messages) {
        const std::string channel(NotifyChannelName(n.channel));
        auto done = [this, wait, n, channel, user](const TDelivery& d) {
            wait->results.push_back(
                {{"channel", channel}, {"address", n.address}, {"ok", d.ok}, {"detail", d.detail}});
            store_.AppendAttempt({Ms(clock_()), n.id, n.contact, channel, n.address,
                                  d.ok ? "sent" : "failed", "test by " + user + ": " + d.detail});
            if (--wait->pending == 0) wait->loop.quit();
        };
        if (INotifyChannel* c = outbox_->Channel(n.channel))
            c->Send(n, done);
        else
            done({false, "the service has no " + channel + " channel"});
    }
    // No loop runs when every channel answered at once, since a quit before exec would not end it.
    if (wait->pending > 0) wait->loop.exec();
    if (wait->pending > 0)
        return {{"ok", false}, {"error", "the service stopped before every channel answered"}};
    bool all = true;
    // The results are copied, since a late answer may still add to the shared array.
    const nlohmann::json results = wait->results;
    for (const auto& r : results)
        all = all && r["ok"].get<bool>();
    return {{"ok", true}, {"delivered", all}, {"results", results}};
}

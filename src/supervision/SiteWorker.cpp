// SPDX-License-Identifier: GPL-3.0-or-later
#include "SiteWorker.h"

#include "DeviceTypes.h"
#include "EventPump.h"
#include "LANMonitor.h"
#include "ModelText.h"
#include "PortMonitor.h"
#include "SerialComm.h"
#include "SessionRecorder.h"

#include <QTimer>
#include <algorithm>
#include <map>
#include <set>
#include <utility>

const char* SiteStateName(TSiteState state) {
    switch (state) {
    case TSiteState::Connecting:
        return "connecting";
    case TSiteState::Discovering:
        return "discovering";
    case TSiteState::Idle:
        return "idle";
    case TSiteState::Watching:
        return "watching";
    case TSiteState::Unreachable:
        return "unreachable";
    case TSiteState::Stopped:
        return "stopped";
    }
    return "unknown";
}

std::chrono::milliseconds TBackoff::Next() {
    const int doublings = std::min(failures_, 20);
    ++failures_;
    const std::chrono::milliseconds nominal =
        std::min<std::chrono::milliseconds>(kLongest, kFirst * (1L << doublings));
    std::uniform_real_distribution<double> spread(1.0 - kJitter, 1.0 + kJitter);
    return std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(nominal.count()) * spread(random_)));
}

bool TLineLocks::TryTake(const std::string& line, const std::string& site) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::deque<std::string>& queue = waiting_[line];
    const bool free = held_.count(line) == 0;
    if (free && (queue.empty() || queue.front() == site)) {
        if (!queue.empty()) queue.pop_front();
        held_.insert(line);
        return true;
    }
    if (std::find(queue.begin(), queue.end(), site) == queue.end()) queue.push_back(site);
    return false;
}

void TLineLocks::Release(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_.erase(line);
}

namespace {
using TClock = std::chrono::steady_clock;

// After discovery has completed, the line must stay this quiet before the
// tree counts as read: a hub reports the devices behind it only after its
// own tables.
constexpr std::chrono::milliseconds kSettleQuiet{1500};
// How often discovery is looked at while it runs.
constexpr std::chrono::milliseconds kDiscoveryStep{200};
// The devices have at least this long to answer a scan's requests, even
// when the next scan is due sooner.
constexpr std::chrono::milliseconds kReplyWindow{1000};
// A step that finds the controller busy (a dispatch or a wait on its stack)
// comes back after this long.
constexpr std::chrono::milliseconds kBusyRetry{20};
// A called site whose shared line is on another site's call looks again
// after this long.
constexpr std::chrono::milliseconds kLineBusyRetry{500};

int Millis(std::chrono::milliseconds d) {
    return static_cast<int>(std::clamp<long long>(d.count(), 0, 24LL * 3600 * 1000));
}

// Every device of the site: the session's list holds the devices behind
// hubs too, as references to their hub's children.
void CollectDevices(TObjectsList& list, std::vector<TLANObject*>& out) {
    for (int i = 0; i < list.Count(); ++i)
        if (TLANObject* d = list.GetDevice(i)) out.push_back(d);
}
} // namespace

// The session side, on the worker's thread. It is the controller's views
// too: what they are told is what the worker waits for.
class TSiteThread::TWorker : public QObject, public ISessionViews, public IOperatorMessages {
public:
    TWorker(TSiteLine line, std::unique_ptr<ISerialProvider> provider, QObject& receiver,
            TReceiver onReport)
        : line_(std::move(line)), provider_(std::move(provider)), receiver_(receiver),
          onReport_(std::move(onReport)) {}

    ~TWorker() override {
        CloseSession();
        if (holdsLine_) line_.locks->Release(line_.port);
    }

    // On the worker's thread.
    void Start() {
        step_ = std::make_unique<QTimer>();
        step_->setSingleShot(true);
        step_->setTimerType(Qt::PreciseTimer);
        QObject::connect(step_.get(), &QTimer::timeout, this, [this] { Step(); });
        phase_ = TSiteState::Connecting;
        Schedule(std::chrono::milliseconds(0));
    }

    void ScanNow() {
        nextScan_ = TClock::now();
        if (line_.called && (phase_ == TSiteState::Idle || phase_ == TSiteState::Unreachable))
            phase_ = TSiteState::Connecting;
        Schedule(std::chrono::milliseconds(0));
    }

    // Ends the session; true when it is over, false when the controller is
    // busy and the caller must come back.
    bool Finish() {
        stopping_ = true;
        // A step on the stack (a probe or a dial waiting with events
        // running) still uses the port: it ends first.
        if (inStep_ || (monitor_ && monitor_->Busy())) return false;
        CloseSession();
        if (phase_ != TSiteState::Stopped) {
            phase_ = TSiteState::Stopped;
            Post(NewReport());
        }
        return true;
    }

    // ISessionViews.
    void Clear() override {}
    void UpdateValues(TLANObject& device) override { Answered(device, true); }
    void UpdateIndicators(TLANObject& device) override { Answered(device, false); }
    void SetLabelTime(const std::string&) override { lastTraffic_ = TClock::now(); }
    void SessionLost() override {
        lost_ = true;
        // Dealt with now, not at the next scan.
        if (phase_ == TSiteState::Discovering || phase_ == TSiteState::Watching)
            Schedule(std::chrono::milliseconds(0));
    }
    void ShowMessage(const std::string& text) override { lastMessage_ = text; }
    std::optional<std::string> AskPassword() override { return line_.password; }

private:
    void Schedule(std::chrono::milliseconds in) {
        if (step_) step_->start(Millis(in));
    }

    TSiteReport NewReport() const {
        TSiteReport r;
        r.site = line_.name;
        r.state = phase_;
        r.time = TSiteReport::TWallClock::now();
        return r;
    }

    void Post(TSiteReport report) {
        report.historyError = std::exchange(historyError_, {});
        QMetaObject::invokeMethod(
            &receiver_, [f = onReport_, r = std::move(report)] { f(r); }, Qt::QueuedConnection);
    }

    // The state machine. Timers fire inside the controller's own waits
    // too, so a step that finds it busy comes back later rather than pull
    // the session from under a dispatch.
    void Step() {
        if (inStep_ || stopping_) return;
        if (monitor_ && monitor_->Busy()) {
            Schedule(kBusyRetry);
            return;
        }
        inStep_ = true;
        switch (phase_) {
        case TSiteState::Connecting:
        case TSiteState::Unreachable:
        case TSiteState::Idle:
            Connect();
            break;
        case TSiteState::Discovering:
            WatchDiscovery();
            break;
        case TSiteState::Watching:
            Scan();
            break;
        case TSiteState::Stopped:
            break;
        }
        inStep_ = false;
    }

    void Connect() {
        CloseSession();
        if (line_.called && line_.locks && !holdsLine_) {
            if (!line_.locks->TryTake(line_.port, line_.name)) {
                Schedule(kLineBusyRetry);
                return;
            }
            holdsLine_ = true;
        }
        phase_ = TSiteState::Connecting;
        callStarted_ = TClock::now();
        portMonitor_ = std::make_unique<TPortMonitor>(this);
        port_ = std::make_unique<TCommPort>(line_.name, *provider_, portMonitor_.get(),
                                            line_.portTimings);
        port_->SetMessages(this);
        if (line_.called) {
            // The probe finds the modem the call needs.
            port_->Probe();
            if (stopping_) return;
            port_->SetPhoneNumber(line_.phone);
        }
        monitor_ = std::make_unique<TLANMonitor>(*this, port_.get(), devices_);
        lost_ = false;
        lastMessage_.clear();
        opened_ = lastTraffic_ = TClock::now();
        monitor_->StartSession();
        if (stopping_) return;
        if (monitor_->NotConnected()) {
            if (line_.called) {
                ++missedCalls_;
                EndCall(TSiteState::Unreachable,
                        lastMessage_.empty() ? "the call did not connect" : lastMessage_);
            } else {
                GiveUp(lastMessage_.empty() ? "the port did not open" : lastMessage_);
            }
            return;
        }
        phase_ = TSiteState::Discovering;
        sessionStart_ = LocalDateTimeText();
        Post(NewReport());
        Schedule(kDiscoveryStep);
    }

    void WatchDiscovery() {
        if (lost_) return Lost(LostReason());
        const auto now = TClock::now();
        const TDiscovery discovery = monitor_->Discovery();
        const bool settled = discovery == TDiscovery::Complete && devices_.Count() > 0 &&
                             now - lastTraffic_ >= kSettleQuiet;
        if (settled || discovery == TDiscovery::Incomplete) {
            backoff_.Reset();
            silent_ = 0;
            phase_ = TSiteState::Watching;
            TSiteReport r = FillReport(NewReport());
            r.discoveryIncomplete = discovery == TDiscovery::Incomplete;
            Post(std::move(r));
            nextScan_ = now;
            Schedule(std::chrono::milliseconds(0));
            return;
        }
        if (devices_.Count() == 0 && now - opened_ >= line_.discoveryTimeout)
            return Lost("no device answered");
        Schedule(kDiscoveryStep);
    }

    // Starts a scan when one is due, or ends the one outstanding when every
    // device has answered or the next is due.
    void Scan() {
        if (lost_) return Lost(LostReason());
        const auto now = TClock::now();
        if (scanOpen_ && (pending_.empty() || now >= scanDeadline_)) EndScan();
        if (phase_ != TSiteState::Watching) return;
        if (!scanOpen_ && now >= nextScan_) {
            // A scan that could not keep its time is not made up for: the
            // schedule moves on from now.
            nextScan_ = std::max(nextScan_ + line_.scanEvery, now);
            BeginScan();
            if (stopping_ || lost_ || phase_ != TSiteState::Watching) return;
            // The requests may have waited for the queue: the answers get
            // their window from when the last of them was queued.
            scanDeadline_ = std::max(nextScan_, TClock::now() + kReplyWindow);
        }
        const auto until = !scanOpen_ ? nextScan_ : pending_.empty() ? now : scanDeadline_;
        Schedule(std::chrono::ceil<std::chrono::milliseconds>(until - TClock::now()));
    }

    void BeginScan() {
        std::vector<TLANObject*> devices;
        CollectDevices(devices_, devices);
        scanOpen_ = true;
        answered_.clear();
        pending_.clear();
        asked_ = 0;
        for (TLANObject* d : devices) {
            const TDeviceKey key = d->Key();
            std::vector<std::uint8_t> rows;
            const int count = std::min(d->ParameterCount(), 256);
            for (int i = 0; i < count; ++i)
                if (line_.scanAll || (d->Parameters().RowAt(i).mode & 0x70) != 0)
                    rows.push_back(static_cast<std::uint8_t>(i));
            pending_.insert(key.address);
            ++asked_;
            // Each request may run events while it waits for the queue: the
            // session may be over on return.
            if (!rows.empty() && !monitor_->Requests().SendGetParameterValues(key, rows)) break;
            if (stopping_ || lost_ || !monitor_) return;
            if (!monitor_->Requests().SendGetState(key)) break;
            if (stopping_ || lost_ || !monitor_) return;
        }
    }

    void Answered(TLANObject& device, bool /*values*/) {
        if (!scanOpen_) return;
        const std::uint8_t address = device.Key().address;
        answered_.insert(address);
        pending_.erase(address);
        if (pending_.empty()) Schedule(std::chrono::milliseconds(0));
    }

    void EndScan() {
        scanOpen_ = false;
        TSiteReport r = FillReport(NewReport());
        r.asked = asked_;
        r.answered = static_cast<int>(answered_.size());
        const bool silent = r.asked > 0 && r.answered == 0;
        Post(std::move(r));
        silent_ = silent ? silent_ + 1 : 0;
        if (line_.called) {
            // One scan per call, then the line is given back.
            if (silent)
                ++missedCalls_;
            else
                missedCalls_ = 0;
            EndCall(silent ? TSiteState::Unreachable : TSiteState::Idle,
                    silent ? "the site did not answer the call" : "");
            return;
        }
        if (silent_ >= line_.silentScans) GiveUp("the site stopped answering");
    }

    // A line gone for good (a pseudo-terminal whose far side closed, a
    // device server that closed the connection) is told apart from a
    // carrier that dropped.
    std::string LostReason() const {
        ISerialDevice* device = port_ ? port_->Handle() : nullptr;
        return device && device->LineLost() ? "the line hung up" : "the line dropped";
    }

    void Lost(const std::string& reason) {
        if (!line_.called) return GiveUp(reason);
        ++missedCalls_;
        EndCall(TSiteState::Unreachable, reason);
    }

    // Hangs up a called site and waits for its next call, which comes
    // `callEvery` after this one started: the dialling settings have
    // already had their tries within the call.
    void EndCall(TSiteState state, const std::string& reason) {
        scanOpen_ = false;
        CloseSession();
        if (holdsLine_) {
            line_.locks->Release(line_.port);
            holdsLine_ = false;
        }
        phase_ = state;
        TSiteReport r = NewReport();
        r.reason = reason;
        r.missedCalls = missedCalls_;
        r.retryIn = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(callStarted_ + line_.callEvery - TClock::now(), TClock::duration::zero()));
        Schedule(r.retryIn);
        Post(std::move(r));
    }

    TSiteReport FillReport(TSiteReport r) {
        r.scan = true;
        std::vector<TLANObject*> devices;
        CollectDevices(devices_, devices);
        for (TLANObject* d : devices) {
            TScannedDevice s;
            const TDefinitionRow def = d->Definition().Row();
            s.address = d->Key().address;
            s.title = d->GetTitle();
            s.devId = def.devId;
            s.state = def.state;
            s.complete = d->IsComplete();
            s.answered = answered_.count(s.address) > 0;
            const TObjectAttributes& attributes = d->Attributes();
            for (int i = 0; i < attributes.ItemCount(); ++i) {
                TAttributeRow a = attributes.RowAt(i);
                if (a.name == "Serial Number") {
                    s.serialNumber = std::move(a.value);
                    break;
                }
            }
            const TParameters& p = d->Parameters();
            for (int i = 0; i < p.ItemCount(); ++i)
                s.parameters.push_back({i, p.RowAt(i), p.ValueFresh(i)});
            r.devices.push_back(std::move(s));
        }
        return r;
    }

    void GiveUp(const std::string& reason) {
        scanOpen_ = false;
        CloseSession();
        phase_ = TSiteState::Unreachable;
        TSiteReport r = NewReport();
        r.reason = reason;
        r.retryIn = backoff_.Next();
        Schedule(r.retryIn);
        Post(std::move(r));
    }

    void CloseSession() {
        if (monitor_) {
            monitor_->StopSession();
            monitor_.reset();
        }
        port_.reset();
        portMonitor_.reset();
        Record();
        devices_.Clear();
    }

    // A session that found devices goes into the history with them,
    // however it ended. One that found none is not: the tries against a
    // silent site, one every back-off, would fill the history with empty
    // sessions, and the journal tells of the site being unreachable.
    void Record() {
        if (sessionStart_.empty()) return;
        const std::string start = std::exchange(sessionStart_, {});
        if (!line_.history || devices_.Count() == 0) return;
        const std::string why =
            line_.history->Record(start, LocalDateTimeText(), line_.directoryRow, devices_);
        if (!why.empty()) historyError_ = why;
    }

    TSiteLine line_;
    std::unique_ptr<ISerialProvider> provider_;
    QObject& receiver_;
    TReceiver onReport_;
    TBackoff backoff_;

    TObjectsList devices_;
    std::unique_ptr<TPortMonitor> portMonitor_;
    std::unique_ptr<TCommPort> port_;
    std::unique_ptr<TLANMonitor> monitor_;
    std::unique_ptr<QTimer> step_;

    TSiteState phase_ = TSiteState::Connecting;
    bool inStep_ = false;
    bool stopping_ = false;
    bool lost_ = false;
    std::string lastMessage_;
    // The date text of the session's start, while one that came up is open.
    std::string sessionStart_;
    std::string historyError_;
    TClock::time_point opened_{};
    TClock::time_point lastTraffic_{};
    TClock::time_point nextScan_{};
    TClock::time_point scanDeadline_{};
    TClock::time_point callStarted_{};
    int missedCalls_ = 0;
    bool holdsLine_ = false;
    bool scanOpen_ = false;
    int asked_ = 0;
    std::set<std::uint8_t> pending_;
    std::set<std::uint8_t> answered_;
    int silent_ = 0;
};

// The worker's thread: marked as one whose waits run its events, and the
// owner of the worker from start to end, so that the session is made and
// freed on the thread it runs on.
class TSiteThread::TThread : public QThread {
public:
    TThread(TSiteLine line, std::unique_ptr<ISerialProvider> provider, QObject& receiver,
            TReceiver onReport)
        : line_(std::move(line)), provider_(std::move(provider)), receiver_(receiver),
          onReport_(std::move(onReport)) {
        relay_.moveToThread(this);
    }

    void ScanNow() {
        QMetaObject::invokeMethod(
            &relay_,
            [this] {
                if (worker_) worker_->ScanNow();
            },
            Qt::QueuedConnection);
    }

    void Stop() {
        stop_ = true;
        QMetaObject::invokeMethod(
            &relay_, [this] { TryFinish(); }, Qt::QueuedConnection);
    }

protected:
    void run() override {
        const TEventThreadScope events;
        {
            TWorker worker(std::move(line_), std::move(provider_), receiver_, onReport_);
            worker_ = &worker;
            if (!stop_) {
                worker.Start();
                exec();
            }
            worker_ = nullptr;
            while (!worker.Finish())
                Delay(kBusyRetry.count());
        }
    }

private:
    void TryFinish() {
        if (!worker_) return;
        if (worker_->Finish()) {
            quit();
            return;
        }
        QTimer::singleShot(kBusyRetry, &relay_, [this] { TryFinish(); });
    }

    TSiteLine line_;
    std::unique_ptr<ISerialProvider> provider_;
    QObject& receiver_;
    TReceiver onReport_;
    // Carries calls from other threads onto this one; what is posted to it
    // before the thread runs waits for its event loop.
    QObject relay_;
    TWorker* worker_ = nullptr;
    std::atomic<bool> stop_{false};
};

TSiteThread::TSiteThread(TSiteLine line, std::unique_ptr<ISerialProvider> provider,
                         QObject& receiver, TReceiver onReport)
    : name_(line.name), thread_(std::make_unique<TThread>(std::move(line), std::move(provider),
                                                          receiver, std::move(onReport))) {}

TSiteThread::~TSiteThread() {
    thread_->Stop();
    thread_->wait();
}

void TSiteThread::Start() {
    thread_->start();
}

void TSiteThread::ScanNow() {
    thread_->ScanNow();
}

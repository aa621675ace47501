// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliSession.h"

#include "EventPump.h"
#include "Interrupt.h"

// Runs one command-line session on a serial line: the port, the port monitor and a TLANMonitor are
// built around the caller's device list. Open, the waits and Close drive that monitor. Waits poll
// every 20 ms, testing Ctrl-C, line loss and the clock. Open must come before WaitDiscovery, since
// it sets the instant the timeout counts from. TLogView is attached only with verbose and copies
// each line the port monitor adds to the log stream.
class TCliSession::TLogView : public IPortMonitorView {
public:
    explicit TLogView(std::ostream& out) : out_(out) {}
    void MemoCleared() override {}
    void LineAdded(const std::string& line) override { out_ << line << '\n'; }
    void PanelChanged(const TPortMonitor&) override {}

private:
    std::ostream& out_;
};

namespace {
// How often the waits look at the tree, Ctrl-C and the clock.
constexpr long kWaitStepMs = 20;
} // namespace

TCliSession::TCliSession(ISerialProvider& provider, const std::string& portName,
                         TObjectsList& devices, std::ostream& log,
                         std::optional<std::string> password, bool verbose)
    : devices_(devices), views_(log, std::move(password)), portMonitor_(&views_),
      logView_(verbose ? std::make_unique<TLogView>(log) : nullptr),
      port_(portName, provider, &portMonitor_) {
    port_.SetMessages(&views_);
    if (logView_) portMonitor_.AddView(logView_.get());
    // Built in the body, after the port has its message sink and the log view is attached, so its
    // first traffic is already reported.
    monitor_ = std::make_unique<TLANMonitor>(views_, &port_, devices_);
}

TCliSession::~TCliSession() {
    // Close runs first, so StopSession still has a monitor; the view is removed only once the
    // monitor is gone.
    Close();
    monitor_.reset();
    if (logView_) portMonitor_.RemoveView(logView_.get());
}

bool TCliSession::Open() {
    startText_ = NowText();
    opened_ = TClock::now();
    monitor_->StartSession();
    // A failed start leaves open_ false, so Close will not stop a session that never began.
    if (monitor_->NotConnected()) return false;
    open_ = true;
    return true;
}

bool TCliSession::TreeComplete() {
    // An empty list counts as incomplete, so discovery cannot end before any device has been read.
    if (devices_.Count() == 0) return false;
    for (int i = 0; i < devices_.Count(); ++i)
        if (!devices_.GetDevice(i)->IsComplete()) return false;
    return true;
}

TCliSession::TOutcome TCliSession::WaitDiscovery(std::chrono::milliseconds timeout) {
    const auto until = opened_ + timeout;
    for (;;) {
        if (Interrupted()) return TOutcome::Interrupted;
        if (views_.Lost()) return TOutcome::Lost;
        const auto now = TClock::now();
        if (TreeComplete() && now - views_.LastTraffic() >= kSettleQuiet) {
            // Measured to the last traffic, not to now, so the quiet wait is excluded: traffic
            // ending 4.2 s after Open gives 4200 ms.
            discoveryTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                views_.LastTraffic() - opened_);
            return TOutcome::Complete;
        }
        // Tested before the deadline, so an incomplete verdict is reported as such rather than as
        // a timeout.
        if (monitor_->Discovery() == TDiscovery::Incomplete) return TOutcome::Incomplete;
        if (now >= until) return TOutcome::TimedOut;
        Delay(kWaitStepMs);
    }
}

bool TCliSession::ReadParameters(TLANObject& device, std::chrono::milliseconds wait) {
    std::vector<std::uint8_t> rows;
    // At most 256 rows, because a row index is one byte.
    for (int i = 0; i < device.ParameterCount() && i < 256; ++i)
        rows.push_back(static_cast<std::uint8_t>(i));
    // Read before sending, so a reply that arrives at once is still seen. Any value reply counts
    // as the answer.
    const unsigned long before = views_.ValueReplies();
    const auto until = TClock::now() + wait;
    if (!monitor_->Requests().SendGetParameterValues(device.Key(), rows)) return false;
    while (views_.ValueReplies() == before) {
        if (Interrupted() || views_.Lost() || TClock::now() >= until) return false;
        Delay(kWaitStepMs);
    }
    return true;
}

std::string TCliSession::Close() {
    if (open_) {
        open_ = false;
        monitor_->StopSession();
    }
    // Returns the end time even when nothing was open, so a failed Open can still be recorded.
    return NowText();
}

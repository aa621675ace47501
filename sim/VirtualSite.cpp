// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualSite.h"

namespace sim {

namespace {
// How long the site waits on the line at most, so that a stop request and a
// change of RTS or DTR without any byte are seen soon.
constexpr std::chrono::milliseconds kMaxWait{20};
} // namespace

TVirtualSite::TVirtualSite(TVirtualFarEnd& far, TLineKind kind, TSiteConfig config,
                           TLineOptions options, const TFaultSpec& faults, TTrace trace)
    : far_(far), site_(std::move(config), faults.devices), line_(far) {
    // The front is built and given its trace before the thread starts, because Run uses front_
    // from its first line.
    front_ = MakeFront(kind, site_, line_, options, faults.line);
    front_->SetTrace(std::move(trace));
    // Started last, once every member Run touches is set up.
    thread_ = std::thread([this] { Run(); });
}

TVirtualSite::~TVirtualSite() {
    // Joins the thread before the members it uses are destroyed.
    Stop();
}

void TVirtualSite::Stop() {
    // Run checks the flag once per loop, and each wait lasts at most kMaxWait (20 ms), so join
    // returns soon. A second call finds the thread not joinable and only sets the flag.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

// Queued under the mutex and applied on the site's thread in Run, between reading bytes and
// advancing time, so TSite is only touched from that thread.
void TVirtualSite::Post(std::function<void(TSite&)> change) {
    const std::lock_guard<std::mutex> lock(postedMutex_);
    posted_.push_back(std::move(change));
}

void TVirtualSite::Run() {
    // All times given to the front are milliseconds since start_.
    auto since = [this](TTimePoint t) { return std::chrono::duration_cast<Millis>(t - start_); };
    bool rts = far_.Rts(), dtr = far_.Dtr();
    // The front learns the lines' first state at time 0, before any byte.
    front_->ProgramLines(rts, dtr, Millis(0));
    while (!stop_.load()) {
        for (const TWireByte& b : far_.Take()) {
            const Millis at = since(b.at);
            // Each byte carries the RTS and DTR it was sent with, so a change is reported before
            // the byte that followed it.
            if (b.rts != rts || b.dtr != dtr) {
                rts = b.rts;
                dtr = b.dtr;
                front_->ProgramLines(rts, dtr, at);
            }
            front_->Receive(&b.value, 1, at);
        }
        const TTimePoint now = TSteadyClock::now();
        // Catches line changes made without any byte after them.
        if (far_.Rts() != rts || far_.Dtr() != dtr) {
            rts = far_.Rts();
            dtr = far_.Dtr();
            front_->ProgramLines(rts, dtr, since(now));
        }
        std::vector<std::function<void(TSite&)>> posted;
        {
            const std::lock_guard<std::mutex> lock(postedMutex_);
            // Swapping empties the queue and lets the changes run without the mutex held, so a
            // change may call Post without deadlock.
            posted.swap(posted_);
        }
        for (auto& change : posted)
            change(site_);
        front_->Advance(since(now));
        TTimePoint until = now + kMaxWait;
        // Wakes at the front's next due time if it comes before kMaxWait. A byte arriving ends the
        // wait earlier.
        if (auto due = front_->NextDue(); due && start_ + *due < until) until = start_ + *due;
        far_.WaitReadable(until);
    }
}

} // namespace sim

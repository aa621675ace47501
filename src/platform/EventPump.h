// SPDX-License-Identifier: GPL-3.0-or-later
// Pauses that keep the user interface alive. On the main thread of a Qt
// application, and on a thread that runs a session of its own (marked with
// TEventThreadScope), they run the event loop until a deadline on the
// monotonic clock; elsewhere (link threads, command-line tools) they sleep.
#pragma once

#include <chrono>

// Returns at once for 0 or less. Any length; a clock change does not
// shorten or stretch it. Never a busy spin.
void Delay(long ms);
// Runs the events already pending, without waiting for more.
void ProcessPendingEvents();
// True on the thread that runs the application's event loop, or on one
// marked as running its own.
bool OnEventThread();

// Marks the calling thread, while it lives, as one whose pauses must run
// its events: a session controller living there waits for its link thread,
// which hands it frames through that thread's event loop.
class TEventThreadScope {
public:
    TEventThreadScope();
    ~TEventThreadScope();
    TEventThreadScope(const TEventThreadScope&) = delete;
    TEventThreadScope& operator=(const TEventThreadScope&) = delete;

private:
    bool before_;
};

// A one-shot time-out on the monotonic clock, read by polling.
class TDeadlineTimer {
public:
    void Start(std::chrono::milliseconds interval) {
        deadline_ = std::chrono::steady_clock::now() + interval;
        running_ = true;
    }
    void Stop() { running_ = false; }
    bool Expired() const { return running_ && std::chrono::steady_clock::now() >= deadline_; }
    std::chrono::steady_clock::time_point Deadline() const { return deadline_; }

private:
    std::chrono::steady_clock::time_point deadline_{};
    bool running_ = false;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// Signals such as SIGTERM turned into a call on the Qt event loop: the
// handler only writes the signal's number to a pipe, which is all a
// handler may safely do, and the loop reads it and calls back there.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

class TSignalPipe {
public:
    // Handles the signals `numbers` until it goes, then puts back the
    // handlers they had. `onSignal` runs on this thread's event loop, once
    // per signal caught. Handlers belong to the process: one pipe at a time.
    TSignalPipe(std::initializer_list<int> numbers, std::function<void(int)> onSignal);
    ~TSignalPipe();
    TSignalPipe(const TSignalPipe&) = delete;
    TSignalPipe& operator=(const TSignalPipe&) = delete;

    // False with the reason in Error() when the handlers are not in place.
    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    // Set by the handler as well, for a loop of its own that polls a flag
    // rather than run Qt's.
    const std::atomic<bool>& Caught() const;

private:
    void Drain();

    std::function<void(int)> onSignal_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::pair<int, struct sigaction>> previous_;
    std::string error_;
};

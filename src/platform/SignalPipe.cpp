// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalPipe.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the handler may touch: lock-free atomics only.
std::atomic<int> gWriteFd{-1};
// This stays set until a new pipe is constructed, which clears it.
std::atomic<bool> gCaught{false};
// exchange claims the handlers atomically, so only one pipe in the process owns them.
std::atomic<bool> gTaken{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void OnSignal(int number) {
    // write may change errno under the interrupted code, so errno is saved and restored.
    const int saved = errno;
    gCaught.store(true);
    // The number travels as one byte and comes back unchanged in Drain.
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe loses the byte, not the signal: one already waits.
    [[maybe_unused]] const ssize_t n = ::write(gWriteFd.load(), &byte, 1);
    errno = saved;
}

} // namespace

TSignalPipe::TSignalPipe(std::initializer_list<int> numbers, std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
    if (gTaken.exchange(true)) {
        error_ = "the signals are already handled by another pipe";
        return;
    }
    // Nonblocking keeps the handler's write from blocking and lets Drain's loop end when the pipe
    // is empty. O_CLOEXEC keeps both ends out of programs started later.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        fds_[0] = fds_[1] = -1;
        gTaken = false;
        return;
    }
    gCaught = false;
    // The write end is published before any handler is installed, so a handler never sees -1 here
    // while the pipe is live.
    gWriteFd = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on by themselves; the loop hears of the signal.
    action.sa_flags = SA_RESTART;
    for (const int number : numbers) {
        struct sigaction before {};
        // On failure the handlers installed so far stay recorded in previous_, and the destructor
        // puts them back.
        if (::sigaction(number, &action, &before) != 0) {
            error_ = "signal " + std::to_string(number) + ": " + std::strerror(errno);
            return;
        }
        previous_.emplace_back(number, before);
    }
}

TSignalPipe::~TSignalPipe() {
    // Handlers are put back in reverse order, so a number listed twice ends with the handler it
    // had before this pipe.
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it)
        ::sigaction(it->first, &it->second, nullptr);
    // When the pipe was refused or pipe2 failed, there is nothing to close. In the refused case
    // gTaken belongs to the other pipe and stays set.
    if (fds_[1] < 0) return;
    notifier_.reset();
    // The write end is cleared only after the old handlers are back and before the descriptors
    // close.
    gWriteFd = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
    gTaken = false;
}

const std::atomic<bool>& TSignalPipe::Caught() const {
    return gCaught;
}

void TSignalPipe::Drain() {
    unsigned char byte = 0;
    // Reading continues until the nonblocking read stops returning a byte, so several signals
    // behind one activation still give one callback each.
    while (::read(fds_[0], &byte, 1) == 1)
        if (onSignal_) onSignal_(byte);
}

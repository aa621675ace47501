// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkReceive.h"

#include "MessagesList.h"

#include <algorithm>
#include <thread>

void LogReceived(TCommPort& port, TPortMonitor* monitor, const TReceivedFrame& r) {
    if (r.good) {
        if (monitor) monitor->CountReceived();
        port.Log("<--" + StreamToHex(r.frame));
    } else {
        if (monitor) monitor->CountLineError(r.fault);
        port.Log("ERROR " + StreamToHex(r.frame));
    }
}

bool CollectFrame(ISerialDevice& device, TFrameReceiver& receiver,
                  std::chrono::milliseconds timeout, const std::function<bool()>& stopping,
                  TCommPort& port, TPortMonitor* monitor, TMemoryStream& out) {
    using Clock = std::chrono::steady_clock;
    // Reset and feed the FE the caller already read, so the receiver starts a fresh frame with it.
    receiver.Reset();
    receiver.Feed(kFrameStart);
    auto deadline = Clock::now() + timeout;
    while (!stopping()) {
        // The receiver is always collecting here, because the loop returns as soon as it stops. So
        // Expire always yields a frame to log.
        if (Clock::now() >= deadline) {
            // What follows is noise until the next FE.
            LogReceived(port, monitor, *receiver.Expire());
            return false;
        }
        if (device.BytesWaiting() == 0) {
            // If the wait fails, sleep for up to 50 ms, but never past the deadline. The next pass
            // then checks the time again, so a failing line is not spun on.
            if (device.WaitReadable(deadline) == TWaitResult::Failed)
                std::this_thread::sleep_until(std::min(deadline, Clock::now() + kFailedLinePause));
            continue;
        }
        std::uint8_t b = 0;
        if (device.Read(&b, 1) != 1) continue;
        auto r = receiver.Feed(b);
        if (!r) continue;
        LogReceived(port, monitor, *r);
        // Feed yields a frame on an FF only after judging it. A result for any other byte is a cut
        // frame (from an FE) or an overlong one.
        if (b == kFrameEnd) {
            if (r->good) out = std::move(r->frame);
            return r->good;
        }
        // An overlong frame has ended collecting, so it counts as failed. After a cut frame, a new
        // frame has started at that FE.
        if (!receiver.Collecting()) return false;
        // The new frame gets a full time-out of its own. With 65 ms, an FE at 50 ms moves the
        // limit to 115 ms.
        deadline = Clock::now() + timeout;
    }
    return false;
}

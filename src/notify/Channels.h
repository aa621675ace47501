// SPDX-License-Identifier: GPL-3.0-or-later
// The ways a message reaches a person. Each channel delivers one message
// at a time per call and answers once, on the event loop of the thread
// that made the channel, whether it got through; none blocks the
// service's main thread.
#pragma once

#include "Notification.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct TDelivery {
    bool ok = false;
    // What went wrong, or what the channel said on success.
    std::string detail;
};

class INotifyChannel {
public:
    using TDone = std::function<void(const TDelivery&)>;
    virtual ~INotifyChannel() = default;
    // `done` is called exactly once, never from inside Send.
    virtual void Send(const TNotification& message, TDone done) = 0;
};

// E-mail through the system's mail transfer agent: `sendmail -t -i` with
// the whole message on its standard input. Delivered: the program took
// the message and ended with status 0 within `timeout`.
std::unique_ptr<INotifyChannel> MakeMailChannel(std::string sendmail,
                                                std::chrono::milliseconds timeout);
// The command hook: `program` with the message as JSON on its standard
// input and its main facts in TVS_* environment variables. Delivered: it
// ended with status 0 within `timeout`; one that takes longer is killed.
std::unique_ptr<INotifyChannel> MakeCommandChannel(std::string program,
                                                   std::chrono::milliseconds timeout);

// The complete mail as sendmail gets it, headers included.
std::string MailText(const TNotification& message, std::int64_t nowMs);
// What the command hook reads on its standard input.
std::string HookJson(const TNotification& message);
// The time of an event for people: the local time of the service's
// machine with its offset from UTC.
std::string NotifyTimeText(std::int64_t ms);

// SPDX-License-Identifier: GPL-3.0-or-later
// What a notification says and where it goes: the alarm's change as the
// messages show it, and one message for one contact on one channel, as
// the outbox keeps it until it is delivered.
#pragma once

#include "NotifyConfig.h"

#include <cstdint>
#include <optional>
#include <string>

// An alarm's change of state, with what people need to act on it.
struct TNotifyEvent {
    // The journal's sequence number of the transition.
    std::uint64_t sequence = 0;
    std::int64_t timeMs = 0;
    // The alarm's id, which acknowledges it.
    std::string alarm;
    std::string site;
    // The journal's names: "parameter", "high", "unacknowledged", ...
    std::string source;
    std::string priority;
    std::string fromState;
    std::string toState;
    std::string cause;
    // For people: the device and parameter as the site names them (empty
    // when the alarm is not of one), the value and limit as text.
    std::string device;
    std::string parameter;
    std::string value;
    std::string limit;
    std::string text;

    friend bool operator==(const TNotifyEvent&, const TNotifyEvent&) = default;
};

// Why a message is sent.
enum class TNotifyKind { Raised, Returned, Repeat, Escalated, Test };

// "raised", "returned", "repeat", "escalated", "test".
std::string_view NotifyKindName(TNotifyKind kind);
std::optional<TNotifyKind> NotifyKindFromName(std::string_view name);

// One message to one contact on one channel.
struct TNotification {
    // Unique for the transition, the rule, the contact's turn and the
    // channel: the outbox's key, and carried in the message so that a
    // receiver can tell a message sent again after a restart.
    std::string id;
    std::string rule;
    // The contact's place in the rule's escalation list.
    int step = 0;
    std::string contact;
    TNotifyChannel channel = TNotifyChannel::Email;
    // The mobile number or mail address; empty for the command hook.
    std::string address;
    TNotifyKind kind = TNotifyKind::Raised;
    TNotifyEvent event;
    std::int64_t createdMs = 0;
};

// The alarm's change as one line: "SITE: DEVICE PARAMETER STATE".
std::string NotifySummary(const TNotifyEvent& event, TNotifyKind kind);

// The event as a JSON object, as the outbox keeps it and the command hook
// gets it; FromJson takes back what EventJson made and answers nothing for
// anything else.
std::string EventJson(const TNotifyEvent& event);
std::optional<TNotifyEvent> EventFromJson(const std::string& json);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "NotifyConfig.h"

std::string_view NotifyChannelName(TNotifyChannel channel) {
    switch (channel) {
    case TNotifyChannel::Sms:
        return "sms";
    case TNotifyChannel::Email:
        return "email";
    case TNotifyChannel::Command:
        return "command";
    }
    // Reached only for a value outside the three enumerators; each named one returns above.
    return "sms";
}

const TContact* TNotifySettings::Contact(const std::string& name) const {
    for (const TContact& c : contacts)
        if (c.name == name) return &c;
    return nullptr;
}

std::vector<TNotifyChannel> TNotifySettings::ChannelsFor(const TNotifyRule& rule,
                                                         const TContact& contact) const {
    // With no channels in the rule, the order is SMS (only with a modem port), e-mail, then the
    // command hook (only when one is set).
    std::vector<TNotifyChannel> wanted = rule.channels;
    if (wanted.empty()) {
        if (!smsPort.empty()) wanted.push_back(TNotifyChannel::Sms);
        wanted.push_back(TNotifyChannel::Email);
        if (!command.empty()) wanted.push_back(TNotifyChannel::Command);
    }
    std::vector<TNotifyChannel> out;
    for (TNotifyChannel c : wanted) {
        // The filter applies to a rule's own list too: "sms" is dropped for a contact without a
        // mobile number or a service without a modem port. The result can be empty, and then Queue
        // makes no message for that contact.
        if (c == TNotifyChannel::Sms && (contact.mobile.empty() || smsPort.empty())) continue;
        if (c == TNotifyChannel::Email && contact.email.empty()) continue;
        if (c == TNotifyChannel::Command && command.empty()) continue;
        out.push_back(c);
    }
    return out;
}

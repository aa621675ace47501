// SPDX-License-Identifier: GPL-3.0-or-later
// Who is told of which alarms, and how: the contacts and rules of the
// service's configuration file as the notification planner and the
// channels take them. The service's configuration reader fills them and
// checks every name and value; here they are plain data.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

enum class TNotifyChannel { Sms, Email, Command };

// "sms", "email", "command".
std::string_view NotifyChannelName(TNotifyChannel channel);

struct TContact {
    std::string name;
    // The line of its [contact NAME] header.
    int line = 0;
    // International or national number: an optional '+' and digits.
    std::string mobile;
    std::string email;
};

// Which alarm priorities a rule takes.
enum class TRulePriority { Any, Warning, High };

struct TNotifyRule {
    std::string name;
    int line = 0;
    // Empty: every site.
    std::vector<std::string> sites;
    // The alarm sources by the journal's names; empty: every source.
    std::vector<std::string> sources;
    TRulePriority priority = TRulePriority::Any;
    bool onRaised = true;
    bool onReturned = false;
    // Told again this often while nobody acknowledges; 0: once.
    std::chrono::minutes repeat{0};
    // In order: the first at once, the next when nobody acknowledged for
    // escalateAfter, and so on.
    std::vector<std::string> escalate;
    std::chrono::minutes escalateAfter{15};
    // Empty: every channel the contact can be reached on.
    std::vector<TNotifyChannel> channels;
    // The line of each key the section gives, by its name in lower case.
    std::map<std::string, int> keyLines;
};

struct TNotifySettings {
    // The mail transfer agent's sendmail program.
    std::string sendmail = "/usr/sbin/sendmail";
    // The command hook; empty when there is none.
    std::string command;
    // How long a channel may take for one message before it is given up
    // (and the program killed).
    std::chrono::milliseconds timeout{30000};
    // The GSM modem's device; empty when there is none.
    std::string smsPort;
    // How often the modem is asked for the messages people sent back.
    std::chrono::seconds smsPoll{30};
    // Failed attempts before a message counts as undeliverable.
    int attempts = 3;
    std::vector<TContact> contacts;
    std::vector<TNotifyRule> rules;

    // Null when no contact is named `name`.
    const TContact* Contact(const std::string& name) const;
    // The channels `rule` uses for `contact`: the rule's, or every one the
    // contact and the service have, less those the contact lacks an
    // address for.
    std::vector<TNotifyChannel> ChannelsFor(const TNotifyRule& rule, const TContact& contact) const;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of tvsupervisor-cli: a command word, then its options,
// each "--name value" or "--name=value", and the command's own arguments
// (an alarm, a site), in any order; after "--" every word is an argument.
// Plain C++, so that the rules are tested as a table without a port or a
// Qt application.
#pragma once

#include "ServicePaths.h"
#include "ServiceTimes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TCliCommand {
    Help,
    Version,
    Discover,
    Scan,
    Sessions,
    Sites,
    Paths,
    Ports,
    Report,
    // The supervision service's, from here to the end (IsServiceCommand):
    // reading its database, and changing through its control socket.
    Status,
    Alarms,
    Ack,
    Shelve,
    Unshelve,
    OutOfService,
    Call,
    Values,
    NotifyTest
};

// The commands that read the service's database or ask the service.
bool IsServiceCommand(TCliCommand command);

struct TCliOptions {
    TCliCommand command = TCliCommand::Help;
    // As given: "COM1" .. "COM15" or a device path.
    std::string port;
    // A site of the sites directory, as typed (UTF-8); for the service's
    // commands a site of its configuration.
    std::string site;
    std::optional<std::string> password;
    double timeoutSeconds = 30;
    std::uint8_t device = 0;
    double intervalSeconds = 0;
    int count = 0;
    bool verbose = false;
    // report: the session's number as `sessions` lists it (from 1), 0 for
    // the last one; the PDF file; letter paper instead of A4.
    int session = 0;
    std::string pdf;
    bool letter = false;
    // sessions, report: the service's session history, not the program's.
    bool service = false;

    // The service's commands. The service's configuration file, which
    // names the database and, beside it, the control socket.
    std::string config = kDefaultConfigPath;
    // A JSON document instead of the text for people.
    bool json = false;
    // An alarm as alarms lists it (ack, shelve, unshelve).
    std::string alarm;
    // alarms: the journal too; since when; the newest this many lines.
    bool all = false;
    std::optional<TCliTime> since;
    int limit = 0;
    std::string comment;
    // notify-test: a contact of the service's configuration.
    std::string contact;
    // shelve --for.
    std::int64_t shelveSeconds = 0;
    // out-of-service on (true) or off.
    bool outOfService = false;
    // values: the device by its id or title and the parameter by its index
    // or name, as typed (UTF-8); the time range; CSV instead of columns.
    std::string deviceName;
    std::string parameterName;
    std::optional<TCliTime> from;
    std::optional<TCliTime> to;
    bool csv = false;
};

struct TCliParse {
    TCliOptions options;
    // Empty when the command line was understood; otherwise one line that
    // says what is wrong with it.
    std::string error;
};

// `args` without the program name.
TCliParse ParseCliArgs(const std::vector<std::string>& args);

// A bus address: decimal, or hexadecimal after "0x". Addresses 0 (everyone)
// and 1 (this program) are no device's.
std::optional<std::uint8_t> ParseDeviceAddress(const std::string& text);

extern const char* const kCliUsage;

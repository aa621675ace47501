// SPDX-License-Identifier: GPL-3.0-or-later
// The supervision service's configuration file: one INI file with a
// [service] section, one [site NAME] section per supervised site, and the
// [contact NAME] and [rule NAME] sections that say who is told of alarms.
//
// The program's INI conventions: section and key names are compared without
// regard to case, lines starting with ';' or '#' are comments, blank lines
// are allowed, spaces around names and values are dropped. Unlike the
// window's INI file, which tolerates what it does not know, this file runs
// unattended: every line that is not understood, every unknown section or
// key, a key given twice, a site named twice and every bad value is an error
// with the file and line, and all of them are reported, not only the first,
// so that one `--check-config` shows everything to fix.
//
// A relative path in a value (database=, directory=, password-file=,
// port=sim:FILE) is taken from the configuration file's folder, since the
// service runs in a working directory nobody chose.
#pragma once

#include "NotifyConfig.h"
#include "Sites.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a site is reached. Bus, RS-232 and the radio data link are direct
// lines with a standing session; dial-up and GSM sites are called.
enum class TLineKind { Bus, Rs232, Rds, Dialup, Gsm };

// "bus", "rs232", "rds", "dialup", "gsm": the names the file takes.
std::string_view LineKindName(TLineKind kind);
// Dial-up and GSM: called every `call` minutes, scanned once, hung up.
bool IsCalledLine(TLineKind kind);

// Far above any real configuration: a path to the wrong file (a log, a
// disk image) is refused before it is read into memory.
inline constexpr std::uintmax_t kMaxConfigBytes = 16u << 20;

struct TSiteConfig {
    std::string name;
    // The line of its [site NAME] header.
    int line = 0;
    TLineKind lineKind = TLineKind::Bus;
    // A device path, tcp://HOST:PORT, rfc2217://HOST:PORT, sim:reference
    // or sim:FILE (FILE made absolute from the configuration's folder).
    std::string port;
    // Called lines only. After LoadServiceConfig, a called site without
    // phone= has the number its entry in the sites directory gives.
    std::string phone;
    // The site's entry in the sites directory (name, phone, region,
    // address, time zone) when directory= names one that holds the site;
    // the sessions the service records carry it.
    std::optional<TSiteRow> directoryEntry;
    // The access password: password= as written, or after
    // LoadServiceConfig the text of the password file. Empty when neither.
    std::string password;
    // password-file= made absolute from the configuration's folder; empty
    // when the key is not given.
    std::string passwordFile;
    // Direct lines: the time between two scans.
    std::chrono::seconds scan{10};
    // Called lines: the time between two calls.
    std::chrono::minutes call{60};
    // Scan every parameter, not only those whose MODE has a check enabled.
    bool scanAll = false;
    // The service's on-delay= and heartbeat= unless the section sets its own.
    int onDelay = 2;
    std::chrono::minutes heartbeat{15};
    // The line of each key the section gives, by its name in lower case, so
    // that a fault found later (a port that does not open) can name it.
    std::map<std::string, int> keyLines;

    // The line of `key` (lower case), else the section's line.
    int LineOf(const std::string& key) const;
};

struct TServiceConfig {
    // Empty: the service's default under its state directory.
    std::string database;
    // The HTTP endpoint's address as written (empty: no endpoint), and
    // its parts: an IP address (without the brackets of an IPv6 one) and a
    // port, 0 for one the system picks.
    std::string listen = "127.0.0.1:9633";
    std::string listenHost = "127.0.0.1";
    int listenPort = 9633;
    // The web configuration file (TLS, users), absolute; empty when none,
    // and then the endpoint answers on a loopback address only and changes
    // nothing.
    std::string webConfig;
    // The line of listen=, for the errors found when the endpoint is set
    // up; 0 when not given.
    int listenLine = 0;
    // A sites directory file, whose numbers dial-up sites without phone=
    // take. Empty when not given.
    std::string directory;
    // The line of directory=, for what reading the file finds.
    int directoryLine = 0;
    int retentionDays = 400;
    std::chrono::minutes heartbeat{15};
    int onDelay = 2;
    // In file order.
    std::vector<TSiteConfig> sites;
    // Contacts and rules, in file order, with every name they use checked
    // against the file.
    TNotifySettings notify;
};

// Whether `host` (an IP address as listenHost holds it) is one of this
// machine's loopback addresses, which no other machine reaches.
bool IsLoopbackHost(const std::string& host);

struct TConfigError {
    std::string file;
    // 0: the file as a whole (it cannot be read).
    int line = 0;
    std::string message;

    // "FILE:LINE: message", or "FILE: message" for line 0.
    std::string Text() const;
};

struct TConfigResult {
    TServiceConfig config;
    // In line order. When there is any, `config` holds what could be read
    // and must not be used to run the service.
    std::vector<TConfigError> errors;

    bool Ok() const { return errors.empty(); }
};

// The text of a configuration file; `fileName` names it in the errors and
// gives the folder that relative paths are taken from. Reads nothing: a
// password-file= is checked for its combination with password= only and
// left in `passwordFile`.
TConfigResult ParseServiceConfig(const std::string& text, const std::string& fileName);

// Reads and parses the file, then reads each site's password file into its
// `password` (the file's text without its final line break) and looks each
// site up by its name in the sites directory of directory=. A directory
// that cannot be read, and a called site without phone= that it does not
// list with a number, are errors naming them. A file that
// cannot be read, a password file that cannot be read, holds more than one
// line or a password longer than the devices take is an error naming it.
TConfigResult LoadServiceConfig(const std::string& path);

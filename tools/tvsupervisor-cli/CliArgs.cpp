// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliArgs.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

// Parses the tool's command line into TCliOptions against a table of rules, one per command word,
// and holds the usage text printed for help. ParseCliArgs first looks for a help or version word
// anywhere on the line, then finds the command in Commands(). It then walks the remaining words.
// Each "--name[=value]" passes the rule's allowed set and a duplicate check before Apply stores
// it. Each bare word goes, in order, to the rule's positional arguments through ApplyArgument.
// Once the line is read, it checks the positional count, then the required options, then the
// rule's check function. Only the first problem found is reported, as one line in TCliParse.error.
const char* const kCliUsage = R"(usage:
  tvsupervisor-cli discover --port PORT [--site NAME] [--timeout S]
                            [--password TEXT] [--verbose]
      Opens a session on a direct line, waits until every device and its
      tables have been read and the line has gone quiet, prints the device
      tree, records the session in the session history and closes it.
  tvsupervisor-cli scan --port PORT --device ADDRESS --interval S --count N
                        [--site NAME] [--timeout S] [--password TEXT] [--verbose]
      Discovers as above, then reads the parameters of the device at
      ADDRESS every S seconds, N times, and prints each reading.
  tvsupervisor-cli sessions [--service [--config FILE]]
      The session history, oldest first; with --service, the history of
      the sessions the supervision service opened.
  tvsupervisor-cli report --session N|last --pdf FILE [--paper a4|letter]
                          [--service [--config FILE]]
      Prints a recorded session to a PDF file, without a display: the
      session report, then per device (hubs aside) its device list (the
      device and those behind it) and its parameter list, with the last
      values read. N is the number that sessions lists; the pages are A4
      in portrait unless told.
  tvsupervisor-cli sites        the sites directory
  tvsupervisor-cli ports        the serial devices of this machine and the
                                COM names the INI file's PORTS give them
  tvsupervisor-cli paths        where the INI file and the Data folder are:
                                the program's (tvsupervisor.INI beside the
                                client, or the user's folders when that
                                folder is not writable)
  tvsupervisor-cli --help       this text
  tvsupervisor-cli --version    the version and the licence

  PORT      COM1 .. COM15, mapped to a device path by the INI file's section
            PORTS (COM1=/dev/ttyUSB0; default COMn is /dev/ttyS(n-1)), or a
            device path such as /dev/ttyUSB0 or /dev/pts/3, or a serial device
            server's line: tcp://HOST:PORT (raw) or rfc2217://HOST:PORT. A
            simulated site runs inside the client for "sim:reference" (the
            shipped site) or "sim:SITE.json", given here or in PORTS.
  NAME      a site of the sites directory (Data/ObjctsList.sdb); its data are
            recorded with the session. An unknown name is refused before the
            port is opened.
  ADDRESS   the device's bus address, decimal (19) or hexadecimal (0x13);
            behind a hub the channel is the high digit (0x13: channel 1).
  S         seconds, a decimal number (0.5); --timeout defaults to 30 and
            bounds the discovery.
  --password  the access password, should the line ask for one.
  --verbose   the line log (frames sent and received) on standard error.

output of discover:
  site     NAME                           (with --site)
  port     PORT (device path)
  devices  N, discovery complete in S s

  Devices                                 the tree: devices on the bus, each
    0x02  Server                          hub's devices indented under it
    0x05  HUB                             with their hub channel
      0x13  TV Exciter  channel 1

  then one block per device, in tree order:
  0x02  Server
    state 0x00                            the device's state byte; for the
                                          types with alarm panels the panels
                                          that are lit: (ALR TEMP OWERC VSWR)
    version TEXT                          when the device reports one
    Attributes
      NAME  VALUE
    Parameters
      PARAMETER  VALUE  DIM.  MIN  MAX  STATE

  VALUE, MIN and MAX are shown in the parameter's own format. STATE is
    ok    within the limits
    LOW   below MIN
    HIGH  at or above MAX
    -     not watched (the parameter's mode has no watch bits)
    ?     not judged: the reading did not carry this value, whose VALUE
          then reads "not read"
  Columns are separated by two spaces; numbers are right-aligned.

output of scan: per reading a line
  scan I/N  DATE TIME  ADDRESS  DEVICE
  followed by the parameters table as above, or "no answer".

output of sessions:  N  DATE BEGIN  DATE END  NAME  PHONE  REGION  DEVICES
output of sites:     N  NAME  PHONE  REGION  ADDRESS  TIMEZONE
output of ports:     COM  DEVICE  BY-ID  DESCRIPTION  MAKER  SERIAL
  one line per device of the machine, then the PORTS entries that name
  none of them (serial device servers, devices not plugged in).
Texts of the Data files and the devices are 8-bit (windows-1252) and printed
as UTF-8; control characters in them are printed as escapes (\x1b, \r, \n,
\t, \u009b for C1 controls) and a backslash as \\, so that every row stays
one line with true columns.

A session history that cannot be used is moved aside (HistorySession.sdb.bad)
with a notice on standard error; discover and scan then record the session in
a new one, while sessions and report report it and change nothing. The Data files may
be shared with the program and other clients: every change takes the file's
lock (NAME.lock beside it) and keeps the others' changes.

The supervision service tvsupervisord, through its database (any user who
may read it) and its control socket (its group's members):
  tvsupervisor-cli status
      Each site of the configuration, in its order: the state of its line,
      when the service last reported on it, its last contact, its alarms
      that are not normal by priority, and why it is in its state.
  tvsupervisor-cli alarms [--site NAME] [--all] [--since TIME] [--limit N]
      The alarms that are not normal. --all adds the journal: its newest
      50 lines, every line since TIME with --since, the newest N with
      --limit (--since alone implies --all).
  tvsupervisor-cli ack ALARM | --site NAME [--comment TEXT]
      Acknowledges the alarm, or every unacknowledged alarm of the site.
  tvsupervisor-cli shelve ALARM --for DURATION [--comment TEXT]
      Silences the alarm for DURATION, at most 365d.
  tvsupervisor-cli unshelve ALARM [--comment TEXT]
  tvsupervisor-cli out-of-service NAME on|off [--comment TEXT]
      Takes the site out of service for maintenance (its alarms out of
      service, nothing of it raised) or back into service.
  tvsupervisor-cli call NAME
      Scans the site now.
  tvsupervisor-cli notify-test CONTACT
      Sends a test message to the contact on each of its channels (SMS,
      e-mail, the command hook) and tells how each went.
  tvsupervisor-cli values SITE DEVICE PARAMETER [--from TIME] [--to TIME]
                          [--csv]
      The parameter's logged values in its own format, oldest first.
  Each of them also takes
  --config FILE  the service's configuration, which names the database
                 (default /etc/tvsupervisor/tvsupervisord.conf)
  --json         a JSON document instead of columns; times in it are UTC
                 ("2026-03-01T13:00:00.000Z") and milliseconds since 1970
  NAME, SITE  a site of the service's configuration
  ALARM       an alarm as alarms lists it: SITE/SOURCE, SITE/SOURCE/DEVICE
              or SITE/parameter/DEVICE/INDEX
  DEVICE      the device's id (its serial number, or @ADDRESS in decimal
              when it has none) or its title
  PARAMETER   the parameter's index (from 0, as in its alarm) or its name
  DURATION    whole numbers with units s, m, h, d: 90s, 30m, 1h30m, 2d
  TIME        YYYY-MM-DD [HH:MM[:SS]] in local time ("Z" at its end: UTC),
              or a DURATION: that long ago. A date alone as --to is the
              end of that day.

output of status:    SITE  STATE  UPDATED  LAST CONTACT  HIGH  WARNING  REASON
  STATE is the line's (connecting, discovering, watching, unreachable,
  stopped), with ", out of service" while the site is and ", not
  configured" for a site only the database holds; "unknown" before the
  service reported on the site. HIGH and WARNING count its alarms
  that are not normal. Times are local, "-" for none.
output of alarms:    ALARM  STATE  PRIORITY  SINCE  TEXT
  and with the journal, after a blank line:
                     TIME  ALARM  FROM  TO  USER  TEXT  COMMENT
output of values:    site, device and parameter, a blank line, then
                     TIME  VALUE; with --csv the lines "time,value"
output of ack, shelve, unshelve, out-of-service: the number of alarms that
  changed; of call: that the site is being scanned; of notify-test: one
  line per channel, CHANNEL ADDRESS: sent | failed: REASON.

exit status: 0 done; 1 failure (the port is missing or in use, no answer,
a Data file cannot be used, no such device, site or session, the PDF file
cannot be written, which then is not left behind; the service's
configuration or database cannot be read, the service cannot be reached or
refuses the change), with one line on standard error; 2 wrong usage; 3
discovery not complete within --timeout, or a device still incomplete after
it was asked again (the line names what is missing, device by device); 130
interrupted (Ctrl-C), the session closed and recorded.
)";

namespace {

// What a command takes beyond its word.
struct TCommandRule {
    // Copied into the options as soon as the word is found, so it is set even when a later word is
    // refused.
    TCliCommand command;
    // Option names without the leading "--"; any other name is refused before its value is looked
    // at, so Apply only ever sees names listed here.
    std::set<std::string> allowed;
    // Checked only after every word was read and the positional arguments were complete, in the
    // order listed here; the first one missing is the one named.
    std::vector<std::string> required;
    // Its arguments in order, as the usage names them; the last
    // `optionalArguments` of them may be left out.
    std::vector<std::string> arguments = {};
    // Counted from the end of `arguments`: ack has 1, so its ALARM may be left out, and CheckAck
    // then insists on --site instead.
    std::size_t optionalArguments = 0;
    // What the rules above cannot say; an error text, or empty.
    std::string (*check)(const TCliOptions&, const std::set<std::string>& seen) = nullptr;
};

// The options every command of the service takes.
std::set<std::string> ForService(std::set<std::string> options) {
    // A set, so a command that already lists config or json keeps just one entry.
    options.insert({"config", "json"});
    return options;
}

// Exactly one of the two must be given: "ack SITE/SOURCE" and "ack --site X" pass, while "ack"
// alone and "ack SITE/SOURCE --site X" are refused.
std::string CheckAck(const TCliOptions& o, const std::set<std::string>&) {
    if (o.alarm.empty() && o.site.empty()) return "ack needs ALARM or --site NAME";
    if (!o.alarm.empty() && !o.site.empty()) return "ack takes ALARM or --site NAME, not both";
    return {};
}

// Looks at what was typed rather than at the options, because Apply sets o.all for --since too;
// "--limit 5 --since 2h" passes, while "--limit 5" alone is refused.
std::string CheckAlarms(const TCliOptions&, const std::set<std::string>& seen) {
    if (seen.count("limit") && !seen.count("all") && !seen.count("since"))
        return "--limit goes with --all or --since";
    return {};
}

// Shared by sessions and report: a configuration file only means something for the service's
// history.
std::string CheckHistory(const TCliOptions&, const std::set<std::string>& seen) {
    if (seen.count("config") && !seen.count("service")) return "--config goes with --service";
    return {};
}

// Both are output formats for values, so asking for both is refused here instead of letting one
// quietly win.
std::string CheckValues(const TCliOptions& o, const std::set<std::string>&) {
    if (o.csv && o.json) return "--csv and --json exclude each other";
    return {};
}

// Built once, on the first call, as a function-local static. Keys are the command words as typed.
// "--help" and "--version" have no entry because ParseCliArgs answers them before the lookup.
const std::map<std::string, TCommandRule>& Commands() {
    static const std::map<std::string, TCommandRule> rules{
        {"discover",
         {TCliCommand::Discover, {"port", "site", "timeout", "password", "verbose"}, {"port"}}},
        {"scan",
         {TCliCommand::Scan,
          {"port", "site", "timeout", "password", "verbose", "device", "interval", "count"},
          {"port", "device", "interval", "count"}}},
        {"sessions", {TCliCommand::Sessions, {"service", "config"}, {}, {}, 0, CheckHistory}},
        {"report",
         {TCliCommand::Report,
          {"session", "pdf", "paper", "service", "config"},
          {"session", "pdf"},
          {},
          0,
          CheckHistory}},
        {"sites", {TCliCommand::Sites, {}, {}}},
        {"paths", {TCliCommand::Paths, {}, {}}},
        {"ports", {TCliCommand::Ports, {}, {}}},
        {"status", {TCliCommand::Status, ForService({}), {}}},
        {"alarms",
         {TCliCommand::Alarms,
          ForService({"site", "all", "since", "limit"}),
          {},
          {},
          0,
          CheckAlarms}},
        {"ack", {TCliCommand::Ack, ForService({"site", "comment"}), {}, {"ALARM"}, 1, CheckAck}},
        {"shelve", {TCliCommand::Shelve, ForService({"for", "comment"}), {"for"}, {"ALARM"}}},
        {"unshelve", {TCliCommand::Unshelve, ForService({"comment"}), {}, {"ALARM"}}},
        {"out-of-service",
         {TCliCommand::OutOfService, ForService({"comment"}), {}, {"NAME", "on|off"}}},
        {"call", {TCliCommand::Call, ForService({}), {}, {"NAME"}}},
        {"notify-test", {TCliCommand::NotifyTest, ForService({}), {}, {"CONTACT"}}},
        {"values",
         {TCliCommand::Values,
          ForService({"from", "to", "csv"}),
          {},
          {"SITE", "DEVICE", "PARAMETER"},
          0,
          CheckValues}},
    };
    return rules;
}

// These take no value: "--json=1" is refused, and the word after a flag is never consumed. Every
// other allowed option needs a value, given after "=" or as the next word.
bool IsFlag(const std::string& name) {
    return name == "verbose" || name == "json" || name == "all" || name == "csv" ||
           name == "service";
}

// Seconds: a finite decimal number above 0, at most a day.
std::optional<double> ParseSeconds(const std::string& text) {
    double v = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // chars_format::fixed refuses exponents, so "1e3" stops at 'e' and fails the end-of-text test;
    // a leading '+' is refused by from_chars.
    const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
    // isfinite catches "inf" and "nan", which from_chars can read.
    if (text.empty() || ec != std::errc() || ptr != last || !std::isfinite(v)) return {};
    // The range is open at 0 and closed at a day: "0.5" and "86400" pass; "0" and "86400.5" do
    // not.
    if (v <= 0 || v > 86400) return {};
    return v;
}

std::optional<int> ParseCount(const std::string& text) {
    int v = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // Base 10 with no '+': "-3" parses and then fails v < 1, and "99999999999" fails with
    // result_out_of_range before the bound is tested.
    const auto [ptr, ec] = std::from_chars(first, last, v);
    if (text.empty() || ec != std::errc() || ptr != last || v < 1 || v > 1'000'000) return {};
    return v;
}

constexpr std::int64_t kDay = 86400;
// A shelve is for a while, not for good.
constexpr std::int64_t kMaxShelve = 365 * kDay;

std::string TimeError(const std::string& name, const std::string& value) {
    return "--" + name + " takes a TIME such as \"2026-03-01 14:30\" or 2h, not \"" + value + "\"";
}

// Applies one option's value; an error text when it is not acceptable.
std::string Apply(TCliOptions& o, const std::string& name, const std::string& value) {
    if (name == "port") {
        if (value.empty()) return "--port needs a port name or a device path";
        o.port = value;
    } else if (name == "site") {
        if (value.empty()) return "--site needs a site name";
        o.site = value;
    } else if (name == "password") {
        // Unlike --port or --pdf, an empty text is kept here, and the optional is engaged either
        // way.
        o.password = value;
    } else if (name == "timeout") {
        const auto s = ParseSeconds(value);
        if (!s) return "--timeout takes seconds above 0 and at most 86400, not \"" + value + "\"";
        o.timeoutSeconds = *s;
    } else if (name == "interval") {
        const auto s = ParseSeconds(value);
        if (!s) return "--interval takes seconds above 0 and at most 86400, not \"" + value + "\"";
        o.intervalSeconds = *s;
    } else if (name == "count") {
        const auto n = ParseCount(value);
        if (!n) return "--count takes a whole number from 1 to 1000000, not \"" + value + "\"";
        o.count = *n;
    } else if (name == "device") {
        // The range 2..255 is enforced inside ParseDeviceAddress; the message here only repeats
        // it.
        const auto a = ParseDeviceAddress(value);
        if (!a)
            return "--device takes a bus address from 2 to 255 (decimal or 0x hex), not \"" +
                   value + "\"";
        o.device = *a;
    } else if (name == "verbose") {
        o.verbose = true;
    } else if (name == "service") {
        o.service = true;
    } else if (name == "session") {
        if (value == "last") {
            // 0 stands for the last session, and typing it as a number is impossible because
            // ParseCount refuses anything below 1.
            o.session = 0;
        } else {
            const auto n = ParseCount(value);
            if (!n)
                return "--session takes a session number from 1 or \"last\", not \"" + value + "\"";
            o.session = *n;
        }
    } else if (name == "pdf") {
        if (value.empty()) return "--pdf needs a file name";
        o.pdf = value;
    } else if (name == "paper") {
        if (value != "a4" && value != "letter")
            return "--paper takes a4 or letter, not \"" + value + "\"";
        // Any accepted value other than "letter" is "a4", which leaves the A4 default.
        o.letter = value == "letter";
    } else if (name == "config") {
        if (value.empty()) return "--config needs a file name";
        o.config = value;
    } else if (name == "json") {
        o.json = true;
    } else if (name == "all") {
        o.all = true;
    } else if (name == "csv") {
        o.csv = true;
    } else if (name == "since" || name == "from" || name == "to") {
        const auto t = ParseCliTime(value);
        if (!t) return TimeError(name, value);
        (name == "since" ? o.since : name == "from" ? o.from : o.to) = *t;
        // This is what makes "--since alone implies --all" hold; CheckAlarms therefore reads
        // `seen`, not o.all.
        if (name == "since") o.all = true;
    } else if (name == "limit") {
        const auto n = ParseCount(value);
        if (!n) return "--limit takes a whole number from 1 to 1000000, not \"" + value + "\"";
        o.limit = *n;
    } else if (name == "comment") {
        o.comment = value;
    } else if (name == "for") {
        // Capped at kMaxShelve, so "366d" is refused while "365d" yields 31,536,000.
        const auto seconds = ParseDuration(value, kMaxShelve);
        if (!seconds)
            return "--for takes a DURATION such as 30m, 2h, 1d or 90s, at most 365d, not \"" +
                   value + "\"";
        o.shelveSeconds = *seconds;
    }
    return {};
}

// Applies the command's argument `name` (as the usage names it).
std::string ApplyArgument(TCliOptions& o, const std::string& command, const std::string& name,
                          const std::string& value) {
    // Tested before the empty check, so an empty word here gets the on/off message; "on" sets true
    // and "off" false.
    if (name == "on|off") {
        if (value != "on" && value != "off")
            return command + " takes on or off, not \"" + value + "\"";
        o.outOfService = value == "on";
        return {};
    }
    // Refuses an empty word typed as `""`, which would otherwise store an empty alarm or site.
    if (value.empty()) return command + " takes " + name + ", not an empty text";
    if (name == "ALARM")
        o.alarm = value;
    else if (name == "NAME" || name == "SITE")
        o.site = value;
    else if (name == "CONTACT")
        o.contact = value;
    else if (name == "DEVICE")
        o.deviceName = value;
    else if (name == "PARAMETER")
        o.parameterName = value;
    return {};
}

} // namespace

bool IsServiceCommand(TCliCommand command) {
    // Rests on the enum's order: every command declared from Status on is the service's, so a new
    // service command has to be added after Status.
    return command >= TCliCommand::Status;
}

std::optional<std::uint8_t> ParseDeviceAddress(const std::string& text) {
    int base = 10;
    std::string digits = text;
    // The prefix is stripped only when text follows it: "0x" alone stays decimal and fails at 'x',
    // and "0X13" is read like "0x13".
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    unsigned v = 0;
    const char* first = digits.data();
    const char* last = first + digits.size();
    // Unsigned parsing refuses a leading '-'. "0x0x13" stops after the first "0", leaving ptr
    // short of last.
    const auto [ptr, ec] = std::from_chars(first, last, v, base);
    // Example: "0x13" → 19 and "19" → 19; "1", "256" and "" are refused, since 0 and 1 are no
    // device's address.
    if (digits.empty() || ec != std::errc() || ptr != last || v < 2 || v > 255) return {};
    return static_cast<std::uint8_t>(v);
}

TCliParse ParseCliArgs(const std::vector<std::string>& args) {
    TCliParse r;
    // Anywhere on the line, the first of them wins over everything else.
    for (const auto& a : args) {
        // Whichever of the help or version words comes first wins, even after an unknown command
        // or a bad option. Help returns the default command Help with an empty error.
        if (a == "--help" || a == "-h") return r;
        if (a == "--version") {
            r.options.command = TCliCommand::Version;
            return r;
        }
    }
    if (args.empty()) {
        r.error = "no command given";
        return r;
    }
    const auto rule = Commands().find(args[0]);
    if (rule == Commands().end()) {
        r.error = "unknown command \"" + args[0] + "\"";
        return r;
    }
    const std::string& command = args[0];
    r.options.command = rule->second.command;

    std::set<std::string> seen;
    // How many positional arguments were filled; it indexes the rule's `arguments` in order.
    std::size_t given = 0;
    const std::vector<std::string>& arguments = rule->second.arguments;
    bool optionsEnd = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only "--" followed by at least one character counts as an option, and only before a lone
        // "--" was met; "-x" and "-" are positional words.
        const bool isOption = !optionsEnd && a.rfind("--", 0) == 0 && a.size() > 2;
        if (!isOption) {
            // A lone "--" ends options only for commands that take arguments. For others, and as a
            // second "--", it is a plain word: for discover it gives "unexpected argument".
            if (a == "--" && !optionsEnd && !arguments.empty()) {
                optionsEnd = true;
                continue;
            }
            if (given >= arguments.size()) {
                r.error = "unexpected argument \"" + a + "\" for " + command;
                return r;
            }
            r.error = ApplyArgument(r.options, command, arguments[given++], a);
            if (!r.error.empty()) return r;
            continue;
        }
        std::string name = a.substr(2);
        std::optional<std::string> value;
        // Splits at the first '=', so "--comment=a=b" gives the value "a=b", and "--port=" gives
        // an empty value that Apply refuses.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Tested before the duplicate check, so an option that is not allowed is reported as such
        // even when repeated.
        if (!rule->second.allowed.count(name)) {
            r.error = "--" + name + " is no option of " + command;
            return r;
        }
        if (!seen.insert(name).second) {
            r.error = "--" + name + " given twice";
            return r;
        }
        if (IsFlag(name)) {
            if (value) {
                r.error = "--" + name + " takes no value";
                return r;
            }
        } else if (!value) {
            if (i + 1 >= args.size()) {
                r.error = "--" + name + " needs a value";
                return r;
            }
            // The next word is taken as the value whatever it looks like: "--comment --json"
            // stores the comment "--json".
            value = args[++i];
        }
        r.error = Apply(r.options, name, value.value_or(""));
        if (!r.error.empty()) return r;
    }
    // Example: "values S1" gives given=1 and optional 0; since 1 < 3, the error is "values needs
    // DEVICE PARAMETER".
    if (given + rule->second.optionalArguments < arguments.size()) {
        std::string missing;
        for (std::size_t k = given; k < arguments.size() - rule->second.optionalArguments; ++k)
            missing += (missing.empty() ? "" : " ") + arguments[k];
        r.error = command + " needs " + missing;
        return r;
    }
    for (const auto& name : rule->second.required)
        if (!seen.count(name)) {
            r.error = command + " needs --" + name;
            return r;
        }
    // Runs only when every earlier test passed; an empty text from it leaves the parse accepted.
    if (rule->second.check) r.error = rule->second.check(r.options, seen);
    return r;
}

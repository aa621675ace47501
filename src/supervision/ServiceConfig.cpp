// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceConfig.h"

#include "AccessPassword.h"
#include "Alarms.h"
#include "NetSerial.h"
#include "SdbError.h"
#include "WholeFile.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <sstream>

namespace {

// Blanks trimmed around lines, keys, values and list items. The '\r' makes CRLF files read like LF
// ones.
constexpr std::string_view kBlank = " \t\r";

// Empty or all-blank input gives an empty view. Otherwise the result is a view into `s`, which
// must outlive it.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// ASCII only. Bytes outside A to Z, UTF-8 sequences included, pass unchanged, so names compare
// without case only in ASCII.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A value as a message shows it: short, and without bytes that would upset
// a terminal or a journal line.
std::string Shown(std::string_view text) {
    // The cut comes before control bytes become '?'. A 61-byte value shows its first 60 bytes and
    // then "...". The cut counts bytes, so it may split a multi-byte character.
    constexpr std::size_t kLongest = 60;
    std::string out(text.substr(0, kLongest));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (text.size() > kLongest) out += "...";
    return out;
}

// The same byte set that `Shown` replaces. It is used to refuse names and list items outright
// rather than show them altered.
bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Relative paths are taken from the configuration file's folder.
class TPaths {
public:
    // A bare file name has an empty parent. Relative paths then stay as written, that is relative
    // to the working directory.
    explicit TPaths(const std::string& fileName)
        : folder_(std::filesystem::path(fileName).parent_path()) {}
    std::string Resolve(std::string_view path) const {
        const std::filesystem::path p(path);
        if (p.is_absolute() || folder_.empty()) return p.string();
        // `lexically_normal` folds "." and ".." without touching the disk. For example, folder
        // /etc/x with ../y gives /etc/y.
        return (folder_ / p).lexically_normal().string();
    }

private:
    std::filesystem::path folder_;
};

// What a [site NAME] section gave, before the service's defaults are known
// (the [service] section may come after the sites).
struct TSiteDraft {
    TSiteConfig site;
    // Set only by a `line=` that was understood. The missing-line check in `Finish` also looks at
    // `keyLines`, so a refused `line=` is reported once, not twice.
    bool hasLine = false;
    // Left empty when the site did not set them. `Finish` then fills in the [service] values.
    std::optional<int> onDelay;
    std::optional<std::chrono::minutes> heartbeat;
};

// Empty when `value` is a whole number from lo to hi (put into `out`),
// else why not.
std::string TakeNumber(std::string_view key, std::string_view value, long lo, long hi,
                       std::string_view unit, long& out) {
    // `from_chars` would accept a leading '-', so the first-character check refuses signs and
    // leading blanks. The end check refuses trailing text, such as "10s".
    long n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    const bool digits = !value.empty() && value[0] >= '0' && value[0] <= '9';
    if (!digits || end != value.data() + value.size() || ec == std::errc::invalid_argument)
        return std::string(key) + "=" + Shown(value) + " is not a whole number";
    // A value too large for `long` is reported as out of range, not as "not a whole number". For
    // example, "scan=0" reads "scan=0 is out of range (1 to 86400 seconds)".
    if (ec == std::errc::result_out_of_range || n < lo || n > hi)
        return std::string(key) + "=" + Shown(value) + " is out of range (" + std::to_string(lo) +
               " to " + std::to_string(hi) + " " + std::string(unit) + ")";
    out = n;
    return {};
}

// Case does not matter: YES, True and 1 all give true. Anything else is refused.
std::string TakeYesNo(std::string_view key, std::string_view value, bool& out) {
    const std::string v = Lower(value);
    if (v == "yes" || v == "true" || v == "1") {
        out = true;
        return {};
    }
    if (v == "no" || v == "false" || v == "0") {
        out = false;
        return {};
    }
    return std::string(key) + "=" + Shown(value) + " is neither yes nor no";
}

// The upper bounds: retention is 100 years in days, heartbeat and scan are one day, and call,
// repeat and escalate-after are one week in minutes.
constexpr long kMaxRetentionDays = 36500;
constexpr long kMaxHeartbeatMinutes = 24 * 60;
constexpr long kMaxOnDelayScans = 100;
constexpr long kMaxScanSeconds = 24 * 60 * 60;
constexpr long kMaxCallMinutes = 7 * 24 * 60;

std::string TakeOnDelay(std::string_view value, int& out) {
    long n = 0;
    // `out` is written only on success, so a refused `on-delay=` leaves the earlier value, or the
    // default, in place.
    std::string why = TakeNumber("on-delay", value, 1, kMaxOnDelayScans, "scans", n);
    if (why.empty()) out = static_cast<int>(n);
    return why;
}

std::string TakeHeartbeat(std::string_view value, std::chrono::minutes& out) {
    long n = 0;
    std::string why = TakeNumber("heartbeat", value, 1, kMaxHeartbeatMinutes, "minutes", n);
    if (why.empty()) out = std::chrono::minutes(n);
    return why;
}

constexpr char kSimPrefix[] = "sim:";
constexpr char kSimReference[] = "sim:reference";

// Empty when the port is one a site can be reached on, else why not.
std::string TakePort(const TPaths& paths, std::string_view value, std::string& out) {
    const std::string text(value);
    // `rfind` at position 0 is a prefix test. "sim:reference" is kept as written. Any other sim:
    // name is a file resolved against the configuration's folder, so sim:a.txt in /etc/tvs/x.conf
    // becomes sim:/etc/tvs/a.txt.
    if (text.rfind(kSimPrefix, 0) == 0) {
        if (text == kSimPrefix) return "port=sim: names no site (sim:reference or sim:FILE)";
        out = text == kSimReference
                  ? text
                  : kSimPrefix +
                        paths.Resolve(std::string_view(text).substr(std::strlen(kSimPrefix)));
        return {};
    }
    if (IsNetAddress(text)) {
        std::string why;
        // The network parser's own reason follows "port=".
        if (!ParseNetAddress(text, &why)) return "port=" + Shown(why);
        out = text;
        return {};
    }
    // `text` is not empty here, since `Take` refuses an empty `port=` before calling this. Only
    // the leading '/' is checked; nothing is opened.
    if (text[0] != '/')
        return "port=" + Shown(value) +
               " is neither a device path (/dev/...), tcp://HOST:PORT, rfc2217://HOST:PORT, "
               "sim:reference nor sim:FILE";
    out = text;
    return {};
}

std::string TakeLine(std::string_view value, TSiteDraft& out) {
    const std::string v = Lower(value);
    // Compared with `LineKindName`'s spellings after lowering, so RS232 and rs232 both select
    // `Rs232`.
    for (TLineKind kind :
         {TLineKind::Bus, TLineKind::Rs232, TLineKind::Rds, TLineKind::Dialup, TLineKind::Gsm}) {
        if (v == LineKindName(kind)) {
            out.site.lineKind = kind;
            out.hasLine = true;
            return {};
        }
    }
    return "line=" + Shown(value) + " is none of bus, rs232, rds, dialup, gsm";
}

// The characters the dialer sends; any other makes the call fail at dialling
// time, so it is refused here where someone reads the message.
std::string TakePhone(std::string_view value, std::string& out) {
    // `LookUpDirectory` also calls this for a directory's number, after refusing an empty one or
    // "0".
    const bool legal = std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == ';';
    });
    if (!legal) return "phone=" + Shown(value) + " may hold only digits, '+', '-' and ';'";
    out = std::string(value);
    return {};
}

std::string TakePassword(std::string_view value, std::string& out) {
    // The length counts bytes. The value is kept as written, with no trimming beyond the line's
    // own.
    if (value.size() > kMaxPasswordLength)
        return "password= is longer than " + std::to_string(kMaxPasswordLength) + " characters";
    out = std::string(value);
    return {};
}

// The endpoint's address: IPv4, or IPv6 in brackets, and a port; empty
// or "off" for none. Host names are refused rather than looked up: what
// the name stands for may change under a running service.
std::string TakeListen(std::string_view value, TServiceConfig& c) {
    // Clearing all three fields lets `CheckEndpoint` treat an empty `listen` as no endpoint at
    // all.
    if (value.empty() || Lower(value) == "off") {
        c.listen.clear();
        c.listenHost.clear();
        c.listenPort = 0;
        return {};
    }
    const std::string form = "listen=" + Shown(value) +
                             " is not ADDRESS:PORT (an IPv4 address or an IPv6 address in "
                             "brackets, a port from 0 to 65535; off for no endpoint)";
    // The last colon splits the host from the port. "[::1]:8080" gives host ::1 and port 8080. An
    // IPv6 address without brackets is tried as IPv4 and fails.
    const auto colon = value.rfind(':');
    if (colon == std::string_view::npos) return form;
    std::string host(value.substr(0, colon));
    const std::string_view port = value.substr(colon + 1);
    const bool v6 = !host.empty() && host.front() == '[';
    if (v6) {
        if (host.size() < 2 || host.back() != ']') return form;
        host = host.substr(1, host.size() - 2);
    }
    // `in6_addr` is the larger of the two address types, so the buffer fits either family.
    unsigned char address[sizeof(in6_addr)];
    if (inet_pton(v6 ? AF_INET6 : AF_INET, host.c_str(), address) != 1) {
        return "listen=" + Shown(value) + ": " + Shown(host) + " is not an IP" +
               (v6 ? "v6" : "v4") + " address (host names are not looked up)";
    }
    int n = -1;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    const bool digits = !port.empty() && port[0] >= '0' && port[0] <= '9';
    // Port 0 passes. "+80", "80x" and an empty port fail the digit and end checks, and 65536 fails
    // the range.
    if (!digits || ec != std::errc() || end != port.data() + port.size() || n > 65535) return form;
    c.listen = std::string(value);
    c.listenHost = host;
    c.listenPort = n;
    return {};
}

// A comma-separated list: its items trimmed, none of them empty.
std::string TakeList(std::string_view key, std::string_view value, std::vector<std::string>& out) {
    // `out` is cleared first, so after an error it holds the items read so far. At the last item
    // `comma` is npos, and `substr` clamps the length to the rest. "a, b" gives a and b, while
    // "a,,b" or a trailing comma fails.
    out.clear();
    for (std::size_t start = 0;;) {
        const auto comma = value.find(',', start);
        const std::string_view item = Trim(value.substr(start, comma - start));
        if (item.empty()) return std::string(key) + "=" + Shown(value) + " has an empty item";
        if (HasControl(item)) return std::string(key) + "= holds control characters";
        out.emplace_back(item);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return {};
}

// "*" alone: every one (an empty list).
std::string TakeListOrAll(std::string_view key, std::string_view value,
                          std::vector<std::string>& out) {
    // Only a lone "*" means all. A "*" inside a list is an ordinary item.
    if (value == "*") {
        out.clear();
        return {};
    }
    return TakeList(key, value, out);
}

std::string TakeMinutes(std::string_view key, std::string_view value, long lo,
                        std::chrono::minutes& out) {
    // `lo` differs per key: `repeat=` allows 0, while `escalate-after=` starts at 1.
    long n = 0;
    std::string why = TakeNumber(key, value, lo, kMaxCallMinutes, "minutes", n);
    if (why.empty()) out = std::chrono::minutes(n);
    return why;
}

// A number the modem sends to: an optional '+' and 3 to 20 digits.
std::string TakeMobile(std::string_view value, std::string& out) {
    // `value[0]` needs a non-empty value, which `Take` ensures. "+441234" passes with 6 digits,
    // while "+", "12" and "1 234" fail.
    const std::string_view digits = value.substr(value[0] == '+' ? 1 : 0);
    const bool legal =
        digits.size() >= 3 && digits.size() <= 20 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!legal) return "mobile=" + Shown(value) + " is not a number ('+' and 3 to 20 digits)";
    out = std::string(value);
    return {};
}

// The address goes into a mail header: anything that could end the header
// or name a second recipient is refused.
std::string TakeEmail(std::string_view value, std::string& out) {
    // Exactly one '@', with something before and after it. Bytes up to 0x20 cover space, tab, CR
    // and LF. "a@b" passes, while "@b", "a@", "a@b@c" and "a b@c" fail.
    const auto at = value.find('@');
    const bool legal = at != std::string_view::npos && at > 0 && at + 1 < value.size() &&
                       value.find('@', at + 1) == std::string_view::npos &&
                       std::none_of(value.begin(), value.end(), [](char c) {
                           return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == ',' ||
                                  c == ';' || c == '<' || c == '>' || c == '"' || c == '(' ||
                                  c == ')';
                       });
    if (!legal) return "email=" + Shown(value) + " is not a mail address (name@domain)";
    out = std::string(value);
    return {};
}

// `out` is cleared only once the list has parsed. Repeats collapse in first-seen order, so "email,
// sms, EMAIL" gives email, then sms.
std::string TakeChannels(std::string_view value, std::vector<TNotifyChannel>& out) {
    std::vector<std::string> names;
    if (std::string why = TakeList("channels", value, names); !why.empty()) return why;
    out.clear();
    for (const std::string& name : names) {
        const std::string v = Lower(name);
        bool known = false;
        for (TNotifyChannel c :
             {TNotifyChannel::Sms, TNotifyChannel::Email, TNotifyChannel::Command}) {
            if (v != NotifyChannelName(c)) continue;
            known = true;
            if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
        }
        if (!known) return "channels=: " + Shown(name) + " is none of sms, email, command";
    }
    return {};
}

std::string TakeSources(std::string_view value, std::vector<std::string>& out) {
    if (std::string why = TakeListOrAll("sources", value, out); !why.empty()) return why;
    for (std::string& name : out) {
        // The names are stored lowered. `Site` is a source the lookup knows, but a rule may not
        // pick it.
        name = Lower(name);
        const auto source = AlarmSourceFromName(name);
        if (!source || *source == TAlarmSource::Site)
            return "sources=: " + Shown(name) +
                   " is no alarm source (parameter, fault, missing, discovery, unreachable, "
                   "no-contact, notify)";
    }
    return {};
}

std::string TakeOn(std::string_view value, TNotifyRule& rule) {
    std::vector<std::string> names;
    if (std::string why = TakeList("on", value, names); !why.empty()) return why;
    // Both flags are reset before the names are read, so "on=returned" alone turns raised off.
    rule.onRaised = rule.onReturned = false;
    for (const std::string& name : names) {
        const std::string v = Lower(name);
        if (v == "raised")
            rule.onRaised = true;
        else if (v == "returned")
            rule.onReturned = true;
        else
            return "on=: " + Shown(name) + " is neither raised nor returned";
    }
    return {};
}

std::string TakeRulePriority(std::string_view value, TRulePriority& out) {
    const std::string v = Lower(value);
    // The value is lowered first, so High and HIGH both select `High`.
    if (v == "any")
        out = TRulePriority::Any;
    else if (v == "warning")
        out = TRulePriority::Warning;
    else if (v == "high")
        out = TRulePriority::High;
    else
        return "priority=" + Shown(value) + " is none of high, warning, any";
    return {};
}

constexpr long kMaxNotifyTimeoutSeconds = 600;
constexpr long kMaxNotifyAttempts = 100;

// `take` is a plain function pointer, so each table entry is a lambda without captures converted
// to it. The tables are searched in order, and unknown-key messages list them in that order.
template <class T> struct TKeySpec {
    std::string_view name;
    // Empty when the value was taken, else why not.
    std::string (*take)(const TPaths& paths, std::string_view value, T& into);
    // An empty value means something (off), rather than being forgotten.
    bool mayBeEmpty = false;
};

const TKeySpec<TServiceConfig> kServiceKeys[] = {
    {"database",
     [](const TPaths& paths, std::string_view v, TServiceConfig& c) {
         c.database = paths.Resolve(v);
         return std::string();
     }},
    {"listen",
     [](const TPaths&, std::string_view v, TServiceConfig& c) { return TakeListen(v, c); }, true},
    {"web-config",
     [](const TPaths& paths, std::string_view v, TServiceConfig& c) {
         c.webConfig = paths.Resolve(v);
         return std::string();
     }},
    {"directory",
     [](const TPaths& paths, std::string_view v, TServiceConfig& c) {
         c.directory = paths.Resolve(v);
         return std::string();
     }},
    {"retention",
     [](const TPaths&, std::string_view v, TServiceConfig& c) {
         long n = 0;
         std::string why = TakeNumber("retention", v, 1, kMaxRetentionDays, "days", n);
         if (why.empty()) c.retentionDays = static_cast<int>(n);
         return why;
     }},
    {"heartbeat", [](const TPaths&, std::string_view v,
                     TServiceConfig& c) { return TakeHeartbeat(v, c.heartbeat); }},
    {"on-delay", [](const TPaths&, std::string_view v,
                    TServiceConfig& c) { return TakeOnDelay(v, c.onDelay); }},
    {"sendmail",
     [](const TPaths& paths, std::string_view v, TServiceConfig& c) {
         c.notify.sendmail = paths.Resolve(v);
         return std::string();
     }},
    {"notify-command",
     [](const TPaths& paths, std::string_view v, TServiceConfig& c) {
         c.notify.command = paths.Resolve(v);
         return std::string();
     }},
    {"notify-timeout",
     [](const TPaths&, std::string_view v, TServiceConfig& c) {
         long n = 0;
         std::string why =
             TakeNumber("notify-timeout", v, 1, kMaxNotifyTimeoutSeconds, "seconds", n);
         if (why.empty()) c.notify.timeout = std::chrono::seconds(n);
         return why;
     }},
    {"notify-attempts",
     [](const TPaths&, std::string_view v, TServiceConfig& c) {
         long n = 0;
         std::string why = TakeNumber("notify-attempts", v, 1, kMaxNotifyAttempts, "attempts", n);
         if (why.empty()) c.notify.attempts = static_cast<int>(n);
         return why;
     }},
    {"sms-poll",
     [](const TPaths&, std::string_view v, TServiceConfig& c) {
         long n = 0;
         // The poll interval has its own bound of 1 to 3600 seconds rather than a named constant.
         std::string why = TakeNumber("sms-poll", v, 1, 3600, "seconds", n);
         if (why.empty()) c.notify.smsPoll = std::chrono::seconds(n);
         return why;
     }},
    {"sms-port",
     [](const TPaths&, std::string_view v, TServiceConfig& c) {
         // `v[0]` needs a non-empty value, which `Take` ensures since `sms-port` has no
         // `mayBeEmpty`.
         if (v[0] != '/') return "sms-port=" + Shown(v) + " is not a device path (/dev/...)";
         c.notify.smsPort = std::string(v);
         return std::string();
     }},
};

const TKeySpec<TContact> kContactKeys[] = {
    {"mobile",
     [](const TPaths&, std::string_view v, TContact& c) { return TakeMobile(v, c.mobile); }},
    {"email", [](const TPaths&, std::string_view v, TContact& c) { return TakeEmail(v, c.email); }},
};

const TKeySpec<TNotifyRule> kRuleKeys[] = {
    {"sites", [](const TPaths&, std::string_view v,
                 TNotifyRule& r) { return TakeListOrAll("sites", v, r.sites); }},
    {"sources",
     [](const TPaths&, std::string_view v, TNotifyRule& r) { return TakeSources(v, r.sources); }},
    {"priority", [](const TPaths&, std::string_view v,
                    TNotifyRule& r) { return TakeRulePriority(v, r.priority); }},
    {"on", [](const TPaths&, std::string_view v, TNotifyRule& r) { return TakeOn(v, r); }},
    {"repeat", [](const TPaths&, std::string_view v,
                  TNotifyRule& r) { return TakeMinutes("repeat", v, 0, r.repeat); }},
    {"escalate", [](const TPaths&, std::string_view v,
                    TNotifyRule& r) { return TakeList("escalate", v, r.escalate); }},
    {"escalate-after",
     [](const TPaths&, std::string_view v, TNotifyRule& r) {
         return TakeMinutes("escalate-after", v, 1, r.escalateAfter);
     }},
    {"channels",
     [](const TPaths&, std::string_view v, TNotifyRule& r) { return TakeChannels(v, r.channels); }},
};

const TKeySpec<TSiteDraft> kSiteKeys[] = {
    {"port", [](const TPaths& paths, std::string_view v,
                TSiteDraft& d) { return TakePort(paths, v, d.site.port); }},
    {"line", [](const TPaths&, std::string_view v, TSiteDraft& d) { return TakeLine(v, d); }},
    {"phone",
     [](const TPaths&, std::string_view v, TSiteDraft& d) { return TakePhone(v, d.site.phone); }},
    {"password", [](const TPaths&, std::string_view v,
                    TSiteDraft& d) { return TakePassword(v, d.site.password); }},
    {"password-file",
     [](const TPaths& paths, std::string_view v, TSiteDraft& d) {
         d.site.passwordFile = paths.Resolve(v);
         return std::string();
     }},
    {"scan",
     [](const TPaths&, std::string_view v, TSiteDraft& d) {
         long n = 0;
         std::string why = TakeNumber("scan", v, 1, kMaxScanSeconds, "seconds", n);
         if (why.empty()) d.site.scan = std::chrono::seconds(n);
         return why;
     }},
    {"call",
     [](const TPaths&, std::string_view v, TSiteDraft& d) {
         long n = 0;
         std::string why = TakeNumber("call", v, 1, kMaxCallMinutes, "minutes", n);
         if (why.empty()) d.site.call = std::chrono::minutes(n);
         return why;
     }},
    {"scan-all", [](const TPaths&, std::string_view v,
                    TSiteDraft& d) { return TakeYesNo("scan-all", v, d.site.scanAll); }},
    {"on-delay",
     [](const TPaths&, std::string_view v, TSiteDraft& d) {
         int n = 0;
         std::string why = TakeOnDelay(v, n);
         if (why.empty()) d.onDelay = n;
         return why;
     }},
    {"heartbeat",
     [](const TPaths&, std::string_view v, TSiteDraft& d) {
         std::chrono::minutes m{};
         std::string why = TakeHeartbeat(v, m);
         if (why.empty()) d.heartbeat = m;
         return why;
     }},
};

// Joins the table's key names with ", " for the unknown-key message.
template <class T, std::size_t N> std::string KnownKeys(const TKeySpec<T> (&keys)[N]) {
    std::string out;
    for (const auto& k : keys)
        out += (out.empty() ? "" : ", ") + std::string(k.name);
    return out;
}

template <class T, std::size_t N>
const TKeySpec<T>* FindKey(const TKeySpec<T> (&keys)[N], const std::string& name) {
    for (const auto& k : keys)
        if (k.name == name) return &k;
    return nullptr;
}

class TParser {
public:
    explicit TParser(const std::string& fileName) : file_(fileName), paths_(fileName) {}

    TConfigResult Run(std::string_view text) {
        // A UTF-8 byte-order mark is dropped. A final line without a newline is still read, and a
        // trailing newline adds no empty line.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        for (int number = 1; !text.empty(); ++number) {
            const auto end = text.find('\n');
            Line(number, text.substr(0, end));
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
        Finish();
        // `Finish` reports at section and key lines after the errors of later lines. The stable
        // sort puts everything in line order and keeps errors of one line in the order found.
        std::stable_sort(
            result_.errors.begin(), result_.errors.end(),
            [](const TConfigError& a, const TConfigError& b) { return a.line < b.line; });
        return std::move(result_);
    }

private:
    enum class TSection { None, Service, Site, Contact, Rule, Skipped };

    void Error(int line, std::string message) {
        result_.errors.push_back({file_, line, std::move(message)});
    }

    // Comments count only at the start of a line: "key=v ; note" keeps "v ; note" as the value. A
    // header must end in ']' after trimming, so "[site x] ; note" is not understood.
    void Line(int number, std::string_view raw) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') return;
        if (line[0] == '[') {
            if (line.back() != ']') return NotUnderstood(number, line);
            return Header(number, Trim(line.substr(1, line.size() - 2)));
        }
        const auto eq = line.find('=');
        // A line with no '=', or nothing before it, as in "=x", is not understood. The key is
        // lowered, but the value keeps its case.
        const std::string key = Lower(Trim(line.substr(0, eq == std::string_view::npos ? 0 : eq)));
        if (eq == std::string_view::npos || key.empty()) return NotUnderstood(number, line);
        Key(number, key, Trim(line.substr(eq + 1)));
    }

    void NotUnderstood(int number, std::string_view line) {
        Error(number, "line is not understood: \"" + Shown(line) +
                          "\" (expected [section], key=value or a comment)");
    }

    // The first word picks the section, and the rest after the blanks is the name. "[Site  North
    // Pump]" gives site "North Pump".
    void Header(int number, std::string_view inner) {
        const auto blank = inner.find_first_of(kBlank);
        const std::string word = Lower(inner.substr(0, blank));
        const std::string_view name =
            blank == std::string_view::npos ? std::string_view() : Trim(inner.substr(blank));
        // The section becomes `Skipped` until a header is accepted, so keys under a refused header
        // are dropped without further errors.
        seen_.clear();
        section_ = TSection::Skipped;
        // A [service] with a name falls through to the unknown-section error.
        if (word == "service" && name.empty()) {
            if (serviceLine_ != 0) {
                return Error(number, "[service] is given twice (first at line " +
                                         std::to_string(serviceLine_) + ")");
            }
            // A second [service] is refused, and its keys are skipped with it.
            serviceLine_ = number;
            section_ = TSection::Service;
            return;
        }
        if (word == "site") {
            if (name.empty()) return Error(number, "[site] needs a name: [site NAME]");
            if (HasControl(name))
                return Error(number, "site name \"" + Shown(name) + "\" holds control characters");
            const std::string lower = Lower(name);
            // Names compare without case: [site north] after [site North] is given twice.
            for (const TSiteDraft& d : sites_) {
                if (Lower(d.site.name) == lower) {
                    return Error(number, "site \"" + Shown(name) +
                                             "\" is given twice (first at line " +
                                             std::to_string(d.site.line) + ")");
                }
            }
            sites_.push_back({});
            sites_.back().site.name = std::string(name);
            sites_.back().site.line = number;
            section_ = TSection::Site;
            return;
        }
        if (word == "contact" || word == "rule") return NamedSection(number, word, name);
        Error(number, "unknown section [" + Shown(inner) +
                          "] (known: [service], [site NAME], [contact NAME], [rule NAME])");
    }

    void NamedSection(int number, const std::string& word, std::string_view name) {
        if (name.empty()) return Error(number, "[" + word + "] needs a name: [" + word + " NAME]");
        if (HasControl(name))
            return Error(number, word + " name \"" + Shown(name) + "\" holds control characters");
        const std::string lower = Lower(name);
        auto& notify = result_.config.notify;
        // Reports a clash and returns true when `other` names the same thing without regard to
        // case. `line` is the first definition's line for the message.
        const auto twice = [&](const std::string& other, int line) {
            if (Lower(other) != lower) return false;
            Error(number, word + " \"" + Shown(name) + "\" is given twice (first at line " +
                              std::to_string(line) + ")");
            return true;
        };
        if (word == "contact") {
            for (const TContact& c : notify.contacts)
                if (twice(c.name, c.line)) return;
            // The contact starts with empty `mobile` and `email`; `CheckNotify` later requires one
            // of them.
            notify.contacts.push_back({std::string(name), number, {}, {}});
            section_ = TSection::Contact;
        } else {
            for (const TNotifyRule& r : notify.rules)
                if (twice(r.name, r.line)) return;
            notify.rules.emplace_back();
            notify.rules.back().name = std::string(name);
            notify.rules.back().line = number;
            section_ = TSection::Rule;
        }
    }

    void Key(int number, const std::string& key, std::string_view value) {
        switch (section_) {
        case TSection::None:
            return Error(number, Shown(key) + "= stands before any section");
        case TSection::Skipped:
            // The section's header is already reported; its keys would only
            // bury that message.
            return;
        case TSection::Service:
            // `directoryLine` is set before `Take` checks the value, so `LookUpDirectory`'s errors
            // point at this line.
            if (key == "directory") result_.config.directoryLine = number;
            Take(number, key, value, kServiceKeys, "[service]", result_.config);
            // Copied after each key, because the next header clears `seen_`. `serviceKeys_` then
            // still holds [service]'s keys for `CheckEndpoint`.
            serviceKeys_ = seen_;
            return;
        case TSection::Site:
            Take(number, key, value, kSiteKeys, "[site " + Shown(sites_.back().site.name) + "]",
                 sites_.back());
            // `keyLines` records every key given, including those whose value was refused.
            // `Finish` relies on this to avoid a second error for a missing key.
            sites_.back().site.keyLines = seen_;
            return;
        case TSection::Contact:
            return Take(number, key, value, kContactKeys,
                        "[contact " + Shown(result_.config.notify.contacts.back().name) + "]",
                        result_.config.notify.contacts.back());
        case TSection::Rule: {
            TNotifyRule& rule = result_.config.notify.rules.back();
            Take(number, key, value, kRuleKeys, "[rule " + Shown(rule.name) + "]", rule);
            rule.keyLines = seen_;
            return;
        }
        }
    }

    template <class T, std::size_t N>
    void Take(int number, const std::string& key, std::string_view value,
              const TKeySpec<T> (&keys)[N], const std::string& where, T& into) {
        // The repeat check comes first. A repeated key keeps the first value and reports the line
        // where that stands.
        if (const auto first = seen_.find(key); first != seen_.end()) {
            return Error(number, key + "= is given twice in " + where + " (first at line " +
                                     std::to_string(first->second) + ")");
        }
        const TKeySpec<T>* spec = FindKey(keys, key);
        if (!spec) {
            return Error(number, "unknown key " + Shown(key) + "= in " + where +
                                     " (known: " + KnownKeys(keys) + ")");
        }
        // The key counts as given before its value is checked. A refused value therefore makes a
        // later repeat a duplicate, and `Finish` reports no missing key.
        seen_[key] = number;
        // Only keys marked `mayBeEmpty`, currently `listen`, reach `take` with an empty value.
        // Every `take` that reads `value[0]` relies on this.
        if (value.empty() && !spec->mayBeEmpty) return Error(number, key + "= has no value");
        if (std::string why = spec->take(paths_, value, into); !why.empty())
            Error(number, std::move(why));
    }

    // What only the whole file can tell: keys a site lacks, keys that do
    // not fit its line, ports two sites would fight over.
    void Finish() {
        TServiceConfig& config = result_.config;
        for (TSiteDraft& d : sites_) {
            TSiteConfig& s = d.site;
            const std::string where = "site \"" + Shown(s.name) + "\"";
            // An empty port with no `port=` line at all is missing. An empty port with a refused
            // `port=` has its error already.
            if (s.port.empty() && !s.keyLines.count("port")) Error(s.line, where + " has no port=");
            if (!d.hasLine && !s.keyLines.count("line"))
                Error(s.line, where + " has no line= (bus, rs232, rds, dialup or gsm)");
            if (d.hasLine) CheckLineKeys(d, where);
            if (s.keyLines.count("password") && s.keyLines.count("password-file")) {
                Error(std::max(s.keyLines.at("password"), s.keyLines.at("password-file")),
                      "password= and password-file= exclude each other in " + where);
            }
            // A site without its own value takes [service]'s, or `TServiceConfig`'s default when
            // [service] set none either.
            s.onDelay = d.onDelay.value_or(config.onDelay);
            s.heartbeat = d.heartbeat.value_or(config.heartbeat);
            // `config.sites` is filled only here. `CheckSharedPorts` and `CheckNotify` read it, so
            // they run after this loop.
            config.sites.push_back(s);
        }
        CheckSharedPorts();
        CheckEndpoint();
        CheckNotify();
    }

    // Without the web configuration nobody is asked who they are, so the
    // endpoint stays where only this machine reaches it.
    void CheckEndpoint() {
        TServiceConfig& config = result_.config;
        const auto line = [this](const char* key) {
            const auto it = serviceKeys_.find(key);
            // 0 when [service] had no such key. `TConfigError::Text` then prints no line number.
            return it == serviceKeys_.end() ? 0 : it->second;
        };
        config.listenLine = line("listen");
        if (config.listen.empty() || !config.webConfig.empty() || IsLoopbackHost(config.listenHost))
            return;
        Error(config.listenLine,
              "listen=" + Shown(config.listen) +
                  " is not a loopback address; an endpoint other machines reach needs "
                  "web-config= (its users and TLS)");
    }

    // Names a rule uses must be in the file, and every contact it escalates
    // to must be reachable by its channels: a rule that can tell nobody is
    // the silent call-out it exists to prevent.
    void CheckNotify() {
        TNotifySettings& notify = result_.config.notify;
        for (const TContact& c : notify.contacts) {
            if (c.mobile.empty() && c.email.empty())
                Error(c.line, "contact \"" + Shown(c.name) + "\" has neither mobile= nor email=");
        }
        for (TNotifyRule& rule : notify.rules) {
            const std::string where = "rule \"" + Shown(rule.name) + "\"";
            // The line of a rule's key, or the rule's header line when that key was not given.
            const auto lineOf = [&rule](const char* key) {
                const auto it = rule.keyLines.find(key);
                return it == rule.keyLines.end() ? rule.line : it->second;
            };
            // Each site name is replaced by the site's own spelling in the file, so later code can
            // compare names exactly.
            for (std::string& name : rule.sites) {
                const auto site = std::find_if(
                    result_.config.sites.begin(), result_.config.sites.end(),
                    [&](const TSiteConfig& s) { return Lower(s.name) == Lower(name); });
                if (site == result_.config.sites.end())
                    Error(lineOf("sites"), "sites=: no site is named \"" + Shown(name) + "\"");
                else
                    name = site->name;
            }
            // Missing only when `escalate=` never appears. A refused `escalate=` has its error
            // already.
            if (rule.escalate.empty() && !rule.keyLines.count("escalate"))
                Error(rule.line, where + " has no escalate= (the contacts to tell, in order)");
            // A channel the service lacks is the fault to name, not the
            // contacts it then cannot reach.
            bool channelMissing = false;
            for (const TNotifyChannel c : rule.channels) {
                if (c == TNotifyChannel::Sms && notify.smsPort.empty()) {
                    Error(lineOf("channels"), "channels=sms needs sms-port= in [service]");
                    channelMissing = true;
                }
                if (c == TNotifyChannel::Command && notify.command.empty()) {
                    Error(lineOf("channels"),
                          "channels=command needs notify-command= in [service]");
                    channelMissing = true;
                }
            }
            std::vector<std::string> named;
            for (std::string& name : rule.escalate) {
                // Matched without case, then stored in the contact's own spelling.
                const auto contact =
                    std::find_if(notify.contacts.begin(), notify.contacts.end(),
                                 [&](const TContact& c) { return Lower(c.name) == Lower(name); });
                if (contact == notify.contacts.end()) {
                    Error(lineOf("escalate"),
                          "escalate=: no contact is named \"" + Shown(name) + "\"");
                    continue;
                }
                name = contact->name;
                // The duplicate test runs on the stored spelling, so "Ann, ann" names one contact
                // twice.
                if (std::find(named.begin(), named.end(), name) != named.end()) {
                    Error(lineOf("escalate"),
                          "escalate=: contact \"" + Shown(name) + "\" is named twice");
                    continue;
                }
                named.push_back(name);
                // Skipped when a channel is missing, so only that fault is reported. The error
                // points at `channels=` when the rule lists some, else at `escalate=`.
                if (!channelMissing && notify.ChannelsFor(rule, *contact).empty())
                    Error(lineOf(rule.channels.empty() ? "escalate" : "channels"),
                          where + " cannot reach contact \"" + Shown(name) +
                              "\": none of its channels fits the contact's addresses");
            }
        }
    }

    // Called only for sites whose `line=` was understood.
    void CheckLineKeys(const TSiteDraft& d, const std::string& where) {
        const TSiteConfig& s = d.site;
        const std::string kind(LineKindName(s.lineKind));
        if (IsCalledLine(s.lineKind)) {
            // A called site may take its number from the directory, so it lacks one only when
            // neither `phone=` nor `directory=` is given. `LookUpDirectory` checks the entry
            // itself later.
            if (!s.keyLines.count("phone") && result_.config.directory.empty()) {
                Error(s.line, where + " has line=" + kind +
                                  " but no phone= (nor directory= in [service] to take it from)");
            }
            if (s.keyLines.count("scan")) {
                Error(s.keyLines.at("scan"), "scan= is for direct lines; " + where + " (line=" +
                                                 kind + ") is scanned once per call, every call=");
            }
            return;
        }
        // Direct lines (bus, rs232, rds) take neither key.
        for (const char* key : {"phone", "call"}) {
            if (s.keyLines.count(key)) {
                Error(s.keyLines.at(key), std::string(key) +
                                              "= is only for dialup and gsm lines, " + where +
                                              " has line=" + kind);
            }
        }
    }

    // One line carries one session; only the called sites of one modem take
    // turns on it, and only when they all call the same way.
    void CheckSharedPorts() {
        // Each site is compared with the earlier ones and stops at the first with the same port.
        // Three sites on one port thus give at most two errors, each naming the earliest site. Two
        // dialup sites may share a port, but a dialup and a gsm site may not.
        const auto& sites = result_.config.sites;
        for (std::size_t i = 0; i < sites.size(); ++i) {
            // A site without a port has its error from `Finish` and is left out of the comparison.
            if (sites[i].port.empty()) continue;
            for (std::size_t j = 0; j < i; ++j) {
                if (sites[j].port != sites[i].port) continue;
                const bool modem =
                    IsCalledLine(sites[i].lineKind) && sites[i].lineKind == sites[j].lineKind;
                if (!modem) {
                    Error(sites[i].LineOf("port"),
                          "port=" + Shown(sites[i].port) + " is already the line of site \"" +
                              Shown(sites[j].name) + "\" (line " +
                              std::to_string(sites[j].LineOf("port")) +
                              "); only dialup or gsm sites of one kind may share a modem");
                }
                break;
            }
        }
    }

    const std::string file_;
    const TPaths paths_;
    TConfigResult result_;
    std::vector<TSiteDraft> sites_;
    TSection section_ = TSection::None;
    // The keys of the current section, with their lines.
    std::map<std::string, int> seen_;
    // The keys of [service], with their lines.
    std::map<std::string, int> serviceKeys_;
    int serviceLine_ = 0;
};

// The cap for reading a `password-file=`. The password length is checked separately after reading.
constexpr std::uintmax_t kMaxPasswordFileBytes = 4096;

// Each site takes its entry in the sites directory, found by its name as
// the directory holds it; a called site without phone= takes its number
// from there. The placeholder number a new directory entry starts with
// ("0") is no number to dial.
void LookUpDirectory(const std::string& path, TConfigResult& result) {
    TServiceConfig& config = result.config;
    const std::string named = "directory=" + Shown(config.directory);
    std::vector<TSiteRow> rows;
    try {
        // `is_regular_file` with an error code does not throw. A missing file, or one that cannot
        // be examined, reads as "not a file".
        std::error_code ec;
        if (!std::filesystem::is_regular_file(config.directory, ec)) {
            result.errors.push_back({path, config.directoryLine, named + " is not a file"});
            return;
        }
        rows = ReadSiteRows(config.directory);
    } catch (const ESDBError& e) {
        result.errors.push_back(
            {path, config.directoryLine, named + " cannot be used: " + e.reason()});
        return;
    }
    for (TSiteConfig& site : config.sites) {
        const auto entry = std::find_if(rows.begin(), rows.end(),
                                        [&](const TSiteRow& row) { return row[0] == site.name; });
        // The entry is kept for every site found, direct lines included, before the phone checks
        // that concern only called sites.
        if (entry != rows.end()) site.directoryEntry = *entry;
        if (!IsCalledLine(site.lineKind) || site.keyLines.count("phone")) continue;
        const std::string where = "site \"" + Shown(site.name) + "\"";
        if (entry == rows.end()) {
            result.errors.push_back(
                {path, site.line, where + " has no phone= and " + named + " does not list it"});
        } else if ((*entry)[1].empty() || (*entry)[1] == "0") {
            result.errors.push_back(
                {path, site.line,
                 where + " has no phone= and its entry in " + named + " has no telephone number"});
        } else if (std::string why = TakePhone((*entry)[1], site.phone); !why.empty()) {
            result.errors.push_back(
                {path, site.line, where + ": its entry in " + named + ": " + why});
        }
    }
}

} // namespace

std::string_view LineKindName(TLineKind kind) {
    switch (kind) {
    case TLineKind::Bus:
        return "bus";
    case TLineKind::Rs232:
        return "rs232";
    case TLineKind::Rds:
        return "rds";
    case TLineKind::Dialup:
        return "dialup";
    case TLineKind::Gsm:
        return "gsm";
    }
    // Reached only for a value outside the five kinds.
    return "bus";
}

bool IsCalledLine(TLineKind kind) {
    return kind == TLineKind::Dialup || kind == TLineKind::Gsm;
}

bool IsLoopbackHost(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

int TSiteConfig::LineOf(const std::string& key) const {
    const auto it = keyLines.find(key);
    // Falls back to the site's header line when the key was not given.
    return it == keyLines.end() ? line : it->second;
}

std::string TConfigError::Text() const {
    return file + ":" + (line > 0 ? std::to_string(line) + ":" : std::string()) + " " + message;
}

TConfigResult ParseServiceConfig(const std::string& text, const std::string& fileName) {
    // Password files and the directory are not read here; `LoadServiceConfig` reads them after
    // this parse.
    return TParser(fileName).Run(text);
}

TConfigResult LoadServiceConfig(const std::string& path) {
    std::string text, why;
    if (!ReadWholeFile(path, kMaxConfigBytes, text, why)) {
        TConfigResult failed;
        failed.errors.push_back({path, 0, "cannot be read: " + why});
        return failed;
    }
    TConfigResult result = ParseServiceConfig(text, path);
    for (TSiteConfig& site : result.config.sites) {
        // Runs even when the parse reported errors, so one load reports as many faults as it can.
        if (site.passwordFile.empty()) continue;
        const int line = site.LineOf("password-file");
        const std::string named = "password-file=" + Shown(site.passwordFile);
        std::string password;
        if (!ReadWholeFile(site.passwordFile, kMaxPasswordFileBytes, password, why)) {
            result.errors.push_back({path, line, named + " cannot be read: " + why});
            continue;
        }
        // One trailing LF is removed, then one CR, so "secret\r\n" gives "secret". A file "a\n\n"
        // keeps "a\n" and is refused as more than one line.
        if (password.size() >= 1 && password.back() == '\n') password.pop_back();
        if (password.size() >= 1 && password.back() == '\r') password.pop_back();
        if (password.find('\n') != std::string::npos) {
            result.errors.push_back({path, line, named + " holds more than one line"});
        } else if (password.size() > kMaxPasswordLength) {
            result.errors.push_back({path, line,
                                     named + " holds a password longer than " +
                                         std::to_string(kMaxPasswordLength) + " characters"});
        } else {
            site.password = password;
        }
    }
    // The directory is read after the password files. Parse errors stop neither step.
    if (!result.config.directory.empty()) LookUpDirectory(path, result);
    // Sorted again, because the password and directory errors were appended after the parser's
    // sorted list.
    std::stable_sort(result.errors.begin(), result.errors.end(),
                     [](const TConfigError& a, const TConfigError& b) { return a.line < b.line; });
    return result;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginArgs.h"

#include <charconv>

// The help text; its 30-second default for --timeout matches the 30000 ms default in TPluginArgs,
// and the device addresses it describes are parsed below against the range 2 to 255.
const char* const kPluginUsage =
    "Usage: check_tvsupervisor --port PORT [--site NAME] [--device ADDRESS]\n"
    "                          [--password-file FILE] [--timeout SECONDS]\n"
    "       check_tvsupervisor --url URL --site NAME [--device ADDRESS]\n"
    "                          [--user NAME --password-file FILE] [--ca-file FILE]\n"
    "                          [--timeout SECONDS]\n"
    "\n"
    "Checks a transmitter site for a monitoring engine. With --port it opens\n"
    "a session on PORT (a device path, tcp://HOST:PORT, rfc2217://HOST:PORT\n"
    "or sim:reference) and reads every device's parameters once; with --url\n"
    "it asks the service that watches the site (tvsupervisord's HTTP\n"
    "endpoint) for its latest scan. Either way the values are judged against\n"
    "the devices' own limits. Exit status 0 OK, 1 WARNING (a value outside\n"
    "its limits that the device warns of), 2 CRITICAL (one it raises as an\n"
    "alarm, a device fault, a site that does not answer), 3 UNKNOWN (the\n"
    "check could not run). One line of text with the values as performance\n"
    "data, the devices' limits as their ranges.\n"
    "\n"
    "  --site NAME        the site's name in the output (default: PORT); with\n"
    "                     --url, its name in the service\n"
    "  --device ADDRESS   judge only this device (decimal or 0x hex)\n"
    "  --password-file F  the access password, should the line ask for one;\n"
    "                     with --url, the password of --user\n"
    "  --user NAME        a user of the service's web configuration\n"
    "  --ca-file FILE     PEM certificates the service's certificate must\n"
    "                     chain to, instead of the system's\n"
    "  --timeout SECONDS  for the whole check (default 30)\n";

namespace {

// Reads a whole number from lo to hi, in decimal or in hex after a 0x or 0X prefix. All of the
// text must be digits, so "0x1F" gives 31, while "31 ", "+31" and "" give nothing.
std::optional<long> Whole(const std::string& text, long lo, long hi) {
    long n = 0;
    int base = 10;
    std::string_view digits = text;
    // The size check keeps a bare "0x" in base 10, where from_chars stops after the 0 and the end
    // test then rejects it.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
    // For a signed long, from_chars accepts a minus sign, so negative input passes the syntax
    // check and is then refused by the lo bound.
    if (ec != std::errc() || end != digits.data() + digits.size() || n < lo || n > hi)
        return std::nullopt;
    return n;
}

} // namespace

// Walks argv once, without the program name, and a later repeat of an option overwrites the
// earlier value; the combination is checked only after the walk. The first problem ends the parse
// with error set and args filled as far as they got.
TPluginParse ParsePluginArgs(const std::vector<std::string>& argv) {
    TPluginParse r;
    TPluginArgs& a = r.args;
    // Returns a copy of r with the reason set, so each early return hands back the options read so
    // far.
    const auto fail = [&](std::string why) {
        r.error = std::move(why);
        return r;
    };
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& name = argv[i];
        if (name == "-h" || name == "--help") {
            a.help = true;
            continue;
        }
        if (name == "-V" || name == "--version") {
            a.version = true;
            continue;
        }
        // Every option except help and version takes the next word as its value. A last word with
        // nothing after it fails here before its name is checked, and an unknown name followed by
        // a word swallows that word and fails below.
        if (i + 1 >= argv.size()) return fail("unknown option or missing value: " + name);
        const std::string& value = argv[++i];
        if (name == "--port") {
            a.port = value;
        } else if (name == "--url") {
            a.url = value;
        } else if (name == "--user") {
            a.user = value;
        } else if (name == "--ca-file") {
            a.caFile = value;
        } else if (name == "--site") {
            a.site = value;
        } else if (name == "--password-file") {
            a.passwordFile = value;
        } else if (name == "--device") {
            const auto n = Whole(value, 2, 255);
            if (!n)
                return fail("--device takes a bus address from 2 to 255, not \"" + value + "\"");
            a.device = static_cast<std::uint8_t>(*n);
        } else if (name == "--timeout") {
            double s = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
            // The negated range test also refuses a parsed NaN. As a worked case, 2.5 becomes 2500
            // ms, and any fraction of a millisecond is cut off.
            if (ec != std::errc() || end != value.data() + value.size() || !(s >= 1 && s <= 3600))
                return fail("--timeout takes seconds from 1 to 3600, not \"" + value + "\"");
            a.timeout = std::chrono::milliseconds(static_cast<long long>(s * 1000));
        } else {
            return fail("unknown option " + name);
        }
    }
    // Help and version skip the checks on the combination, so --help alone parses without --port
    // or --url.
    if (a.help || a.version) return r;
    // Exactly one of --port and --url is needed: both empty and both set fail alike.
    if (a.port.empty() == a.url.empty()) return fail("either --port or --url is needed");
    if (!a.port.empty() && (!a.user.empty() || !a.caFile.empty()))
        return fail("--user and --ca-file are for a service (--url)");
    if (!a.url.empty()) {
        if (a.site.empty()) return fail("--url needs --site, the site's name in the service");
        // An rfind at position 0 is a prefix test, so the scheme must open the text, in lower
        // case.
        if (a.url.rfind("http://", 0) != 0 && a.url.rfind("https://", 0) != 0)
            return fail("--url takes http://HOST:PORT or https://HOST:PORT, not \"" + a.url + "\"");
        // A password goes only with the user it belongs to.
        if (a.user.empty() != a.passwordFile.empty())
            return fail("--user and --password-file go together with --url");
    }
    return r;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line client's pieces with logic: the command line, the port
// argument, aligned columns, the parameter state marks and the printed tree.
#include "CliArgs.h"
#include "CliPort.h"
#include "IniFile.h"
#include "TextCodec.h"
#include "TextTable.h"
#include "TreePrinter.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Each row is a command line plus either a fragment its error must contain, or the options
// ParseCliArgs must fill. Rows also show precedence: -h or --help gives Help even after a command.
// --version gives Version even when a --port value is missing. --help before --version still gives
// Help.
TEST(CliArgs, CommandLinesAndWhatTheyMean) {
    using C = TCliCommand;
    const struct {
        std::vector<std::string> args;
        std::string error; // a part of the error line; empty when accepted
        C command = C::Help;
        std::string port = {};
        int device = 0;
        double interval = 0;
        int count = 0;
        // Accepted rows without --timeout expect this default of 30 seconds.
        double timeout = 30;
    } cases[] = {
        {{}, "no command given"},
        {{"--help"}, ""},
        {{"scan", "--port", "COM1", "-h"}, ""},
        {{"--version"}, "", C::Version},
        {{"discover", "--version", "--port"}, "", C::Version},
        {{"--help", "--version"}, ""},
        {{"discover", "--port", "COM1"}, "", C::Discover, "COM1"},
        {{"discover", "--port=/dev/pts/3", "--timeout", "2.5"},
         "",
         C::Discover,
         "/dev/pts/3",
         0,
         0,
         0,
         2.5},
        {{"scan", "--port", "COM2", "--device", "0x13", "--interval", "0.5", "--count", "4"},
         "",
         C::Scan,
         "COM2",
         0x13,
         0.5,
         4},
        {{"scan", "--count=1", "--interval=3", "--device=19", "--port=COM3"},
         "",
         C::Scan,
         "COM3",
         19,
         3,
         1},
        {{"sessions"}, "", C::Sessions},
        {{"sites"}, "", C::Sites},
        {{"ports"}, "", C::Ports},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"discover"}, "discover needs --port"},
        {{"scan", "--port", "COM1", "--device", "3", "--interval", "1"}, "scan needs --count"},
        {{"discover", "--port"}, "--port needs a value"},
        {{"discover", "--port", ""}, "--port needs a port name"},
        {{"discover", "--port", "COM1", "--port", "COM2"}, "--port given twice"},
        {{"discover", "--port", "COM1", "--device", "3"}, "--device is no option of discover"},
        {{"sessions", "--port", "COM1"}, "--port is no option of sessions"},
        {{"discover", "COM1"}, "unexpected argument \"COM1\""},
        {{"discover", "--port", "COM1", "--verbose=1"}, "--verbose takes no value"},
        {{"discover", "--port", "COM1", "--timeout", "0"}, "--timeout takes seconds"},
        {{"discover", "--port", "COM1", "--timeout", "nan"}, "--timeout takes seconds"},
        {{"discover", "--port", "COM1", "--timeout", "1e9"}, "--timeout takes seconds"},
        {{"discover", "--port", "COM1", "--timeout", "90000"}, "--timeout takes seconds"},
        {{"scan", "--port", "C", "--device", "0x1ff", "--interval", "1", "--count", "1"},
         "--device takes a bus address"},
        {{"scan", "--port", "C", "--device", "1", "--interval", "1", "--count", "1"},
         "--device takes a bus address"},
        {{"scan", "--port", "C", "--device", "0x", "--interval", "1", "--count", "1"},
         "--device takes a bus address"},
        {{"scan", "--port", "C", "--device", "2", "--interval", "-1", "--count", "1"},
         "--interval takes seconds"},
        {{"scan", "--port", "C", "--device", "2", "--interval", "1", "--count", "0"},
         "--count takes a whole number"},
        {{"scan", "--port", "C", "--device", "2", "--interval", "1", "--count", "2.5"},
         "--count takes a whole number"},
        {{"scan", "--port", "C", "--device", "2", "--interval", "1", "--count", "1000001"},
         "--count takes a whole number"},
    };
    // Joins the words with spaces only for the trace, so {"discover","--port","COM1"} is reported
    // as "discover --port COM1 ".
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const TCliParse p = ParseCliArgs(c.args);
        if (!c.error.empty()) {
            // Only a substring match is required, so a message may carry more text. The options of
            // a refused line are not checked.
            EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
            continue;
        }
        // ASSERT here returns from the whole test, so the remaining rows are skipped after the
        // first one that fails this check.
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.options.command, c.command);
        // No command in this table is a service command; those have their own table below.
        EXPECT_FALSE(IsServiceCommand(p.options.command));
        EXPECT_EQ(p.options.port, c.port);
        EXPECT_EQ(p.options.device, c.device);
        EXPECT_EQ(p.options.intervalSeconds, c.interval);
        EXPECT_EQ(p.options.count, c.count);
        EXPECT_EQ(p.options.timeoutSeconds, c.timeout);
    }
}

// Report needs --session and --pdf. "last" is accepted and yields session 0. letter is set only by
// --paper letter, while a4 leaves it false and anything else is refused.
TEST(CliArgs, ReportTakesASessionNumberOrLastAFileAndAPaper) {
    const struct {
        std::vector<std::string> args;
        std::string error;
        // Zero is what "--session=last" produces; a typed 0 is refused.
        int session = 0;
        bool letter = false;
    } cases[] = {
        {{"report", "--session", "3", "--pdf", "r.pdf"}, "", 3},
        {{"report", "--session=last", "--pdf=r.pdf", "--paper", "letter"}, "", 0, true},
        {{"report", "--session", "1", "--pdf", "r.pdf", "--paper", "a4"}, "", 1},
        {{"report", "--pdf", "r.pdf"}, "report needs --session"},
        {{"report", "--session", "1"}, "report needs --pdf"},
        {{"report", "--session", "0", "--pdf", "r.pdf"}, "--session takes"},
        {{"report", "--session", "first", "--pdf", "r.pdf"}, "--session takes"},
        {{"report", "--session", "1", "--pdf", ""}, "--pdf needs a file name"},
        {{"report", "--session", "1", "--pdf", "r", "--paper", "A3"}, "--paper takes a4 or letter"},
        {{"report", "--session", "1", "--pdf", "r", "--port", "COM1"}, "--port is no option"},
    };
    for (const auto& c : cases) {
        // Traces the third word, or an empty text for shorter lines.
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "");
        const TCliParse p = ParseCliArgs(c.args);
        if (!c.error.empty()) {
            EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
            continue;
        }
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.options.command, TCliCommand::Report);
        EXPECT_EQ(p.options.session, c.session);
        // Every accepted row names r.pdf, so the file name is compared against a constant.
        EXPECT_EQ(p.options.pdf, "r.pdf");
        EXPECT_EQ(p.options.letter, c.letter);
    }
}

// The site keeps its non-ASCII text unchanged. An empty --password still fills the optional, while
// leaving the option out keeps it empty.
TEST(CliArgs, SiteAndPasswordAreTakenAsTyped) {
    const TCliParse p = ParseCliArgs(
        {"discover", "--port", "COM1", "--site", "Mont Ségur", "--password", "", "--verbose"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.site, "Mont Ségur");
    ASSERT_TRUE(p.options.password.has_value()) << "an empty password is still a password";
    EXPECT_EQ(*p.options.password, "");
    EXPECT_TRUE(p.options.verbose);
    EXPECT_FALSE(ParseCliArgs({"discover", "--port", "COM1"}).options.password.has_value());
}

// Service commands take positional words for an alarm, a site, a device and a parameter, mixed
// freely among options. The error rows cover each command's count of words, words that exclude
// each other, and options that belong to other commands.
TEST(CliArgs, ServiceCommandsTakeTheirArgumentsAmongTheOptions) {
    using C = TCliCommand;
    const struct {
        std::vector<std::string> args;
        std::string error; // a part of the error line; empty when accepted
        C command = C::Help;
        std::string alarm = {};
        std::string site = {};
        std::string device = {};
        std::string parameter = {};
    } cases[] = {
        {{"status"}, "", C::Status},
        {{"alarms", "--site", "north", "--all", "--limit", "5"}, "", C::Alarms, "", "north"},
        {{"ack", "north/unreachable"}, "", C::Ack, "north/unreachable"},
        {{"ack", "--comment", "fan replaced", "north/unreachable"},
         "",
         C::Ack,
         "north/unreachable"},
        {{"ack", "--site", "north"}, "", C::Ack, "", "north"},
        {{"shelve", "--for", "2h", "south/fault/SN1"}, "", C::Shelve, "south/fault/SN1"},
        {{"unshelve", "south/fault/SN1"}, "", C::Unshelve, "south/fault/SN1"},
        {{"out-of-service", "north", "on"}, "", C::OutOfService, "", "north"},
        {{"call", "--json", "north"}, "", C::Call, "", "north"},
        {{"values", "south", "Exciter", "Forward Power", "--csv"},
         "",
         C::Values,
         "",
         "south",
         "Exciter",
         "Forward Power"},
        // After "--" a word that looks like an option is an argument.
        {{"values", "--from", "1d", "--", "south", "--x", "3"},
         "",
         C::Values,
         "",
         "south",
         "--x",
         "3"},
        {{"call", "-north"}, "", C::Call, "", "-north"},
        {{"ack"}, "ack needs ALARM or --site NAME"},
        {{"ack", "north/unreachable", "--site", "north"},
         "ack takes ALARM or --site NAME, not both"},
        {{"ack", "a", "b"}, "unexpected argument \"b\" for ack"},
        {{"ack", ""}, "ack takes ALARM, not an empty text"},
        {{"shelve", "south/fault/SN1"}, "shelve needs --for"},
        {{"shelve", "--for", "1h"}, "shelve needs ALARM"},
        {{"shelve", "a", "--for", "1h", "--site", "s"}, "--site is no option of shelve"},
        {{"out-of-service", "north"}, "out-of-service needs on|off"},
        {{"out-of-service", "north", "yes"}, "out-of-service takes on or off, not \"yes\""},
        {{"out-of-service"}, "out-of-service needs NAME on|off"},
        {{"values", "south"}, "values needs DEVICE PARAMETER"},
        {{"values", "s", "d", "p", "extra"}, "unexpected argument \"extra\" for values"},
        {{"values", "s", "d", "p", "--csv", "--json"}, "--csv and --json exclude each other"},
        {{"values", "s", "d", "p", "--from", "yesterday"}, "--from takes a TIME"},
        {{"values", "s", "d", "p", "--to", "2026-02-30"}, "--to takes a TIME"},
        {{"alarms", "--limit", "5"}, "--limit goes with --all or --since"},
        {{"alarms", "--limit", "0", "--all"}, "--limit takes a whole number"},
        {{"alarms", "north"}, "unexpected argument \"north\" for alarms"},
        {{"alarms", "--csv"}, "--csv is no option of alarms"},
        {{"status", "--json=yes"}, "--json takes no value"},
        {{"status", "--config"}, "--config needs a value"},
        {{"status", "--config", ""}, "--config needs a file name"},
        {{"call", "north", "--", "south"}, "unexpected argument \"south\" for call"},
        // The commands without arguments keep refusing a bare word.
        {{"discover", "--port", "COM1", "--"}, "unexpected argument \"--\" for discover"},
        {{"sites", "--config", "f"}, "--config is no option of sites"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const TCliParse p = ParseCliArgs(c.args);
        if (!c.error.empty()) {
            EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
            continue;
        }
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.options.command, c.command);
        // Every accepted row here must be a service command, the reverse of the check in the first
        // table.
        EXPECT_TRUE(IsServiceCommand(p.options.command));
        EXPECT_EQ(p.options.alarm, c.alarm);
        EXPECT_EQ(p.options.site, c.site);
        EXPECT_EQ(p.options.deviceName, c.device);
        EXPECT_EQ(p.options.parameterName, c.parameter);
    }
}

// Defaults and values of the service options. config falls back to kDefaultConfigPath, and "--for
// 1h30m" becomes 3600 + 1800 = 5400 seconds. "--for 366d" is refused with a message naming the
// 365d cap.
TEST(CliArgs, ServiceOptionsAndTheirValues) {
    const TCliParse status = ParseCliArgs({"status"});
    EXPECT_EQ(status.options.config, kDefaultConfigPath);
    EXPECT_FALSE(status.options.json);

    const TCliParse ack =
        ParseCliArgs({"ack", "--site=north", "--comment", "", "--config=/tmp/s.conf", "--json"});
    ASSERT_EQ(ack.error, "");
    EXPECT_EQ(ack.options.config, "/tmp/s.conf");
    EXPECT_TRUE(ack.options.json);

    const TCliParse shelve = ParseCliArgs({"shelve", "a", "--for", "1h30m", "--comment", "x"});
    ASSERT_EQ(shelve.error, "");
    EXPECT_EQ(shelve.options.shelveSeconds, 5400);
    EXPECT_EQ(shelve.options.comment, "x");
    EXPECT_NE(ParseCliArgs({"shelve", "a", "--for", "366d"}).error.find("at most 365d"),
              std::string::npos);

    // "on" sets outOfService and "off" clears it.
    EXPECT_TRUE(ParseCliArgs({"out-of-service", "n", "on"}).options.outOfService);
    EXPECT_FALSE(ParseCliArgs({"out-of-service", "n", "off"}).options.outOfService);

    // --since shows the journal without --all.
    const TCliParse since = ParseCliArgs({"alarms", "--since", "2h", "--limit", "3"});
    ASSERT_EQ(since.error, "");
    // --since alone sets all, and "2h" is kept as agoSeconds 7200.
    EXPECT_TRUE(since.options.all);
    ASSERT_TRUE(since.options.since.has_value());
    EXPECT_EQ(since.options.since->agoSeconds, 7200);
    EXPECT_EQ(since.options.limit, 3);
    // With neither --all nor --since the journal is not shown.
    EXPECT_FALSE(ParseCliArgs({"alarms"}).options.all);
}

// ParseDuration takes whole numbers with the units d, h, m and s in that order, each at most once,
// and an upper bound in seconds. For example, 1d2h3m4s = 86400 + 7200 + 180 + 4 = 93784. A zero
// total, a bare number, signs, fractions, units out of order or repeated, unknown units, spaces,
// values over the bound and numbers too large are all refused.
TEST(CliDuration, WholeNumbersWithUnitsLargestFirst) {
    const struct {
        std::string text;
        // Zero can mark a refusal because a zero duration is itself refused.
        std::int64_t seconds; // 0: refused
    } cases[] = {
        {"90s", 90},
        {"30m", 1800},
        {"2h", 7200},
        {"1d", 86400},
        {"1h30m", 5400},
        {"1d2h3m4s", 93784},
        {"365d", 365 * 86400},
        {"", 0},
        {"5", 0},
        {"0s", 0},
        {"0h0m", 0},
        {"-5m", 0},
        {"+5m", 0},
        {"1.5h", 0},
        {"30m1h", 0},
        {"1h1h", 0},
        {"2w", 0},
        {"h", 0},
        {"1 h", 0},
        {"366d", 0},
        {"99999999999999999999d", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The bound is 365 days, so "365d" passes and "366d" does not.
        const auto seconds = ParseDuration(c.text, 365 * 86400);
        if (c.seconds == 0) {
            // The streamed *seconds is evaluated only when the check fails, which means a value
            // came back, so it shows that value.
            EXPECT_FALSE(seconds.has_value()) << *seconds;
        } else {
            ASSERT_TRUE(seconds.has_value());
            EXPECT_EQ(*seconds, c.seconds);
        }
    }
}

// Times in a zone two hours east of UTC, with no summer time, so that a
// local time read as UTC (or the reverse) shows.
class CliTimeZone : public ::testing::Test {
protected:
    // Keeps any current TZ and sets the POSIX zone "TST-2", whose negative offset means UTC+2.
    // tzset makes the C library read the new value.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved = tz;
        setenv("TZ", "TST-2", 1);
        tzset();
    }
    // Puts TZ back as it was, or removes it, so later tests run in the zone they started with.
    void TearDown() override {
        if (saved)
            setenv("TZ", saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Empty when TZ was unset, which TearDown turns into unsetenv rather than an empty zone.
    std::optional<std::string> saved;
};

// ParseCliTime only checks the form, and ResolveCliTime turns it into milliseconds given now and
// whether it is an end. In UTC+2, "2026-03-01 02:00" is kMarch1. A date alone starts at local
// midnight, kMarch1 - 2h. As an end it runs to the last millisecond of the local day, kMarch1 +
// 22h - 1. With Z the day is UTC's. The end flag changes only dates without a time, so "1d" as an
// end is still now - 24h.
TEST_F(CliTimeZone, TimesAreLocalUnlessUtcAndADateAloneEndsItsDay) {
    // 2026-03-01 00:00:00 UTC.
    constexpr std::int64_t kMarch1 = 1772323200000;
    constexpr std::int64_t kHour = 3600000;
    // Now is 05:00 UTC on that day, the reference for relative texts such as "2h".
    const std::int64_t now = kMarch1 + 5 * kHour;
    const struct {
        std::string text;
        bool end;
        // Empty means refused, and the parse result must agree with this before any value is
        // compared.
        std::optional<std::int64_t> ms; // none: refused
    } cases[] = {
        {"2026-03-01T00:00:00Z", false, kMarch1},
        {"2026-03-01 02:00", false, kMarch1},
        {"2026-03-01T02:00:30", false, kMarch1 + 30000},
        {"2026-03-01 02:00:30.250", false, kMarch1 + 30250},
        {"2026-03-01T10:00:00.125Z", false, kMarch1 + 10 * kHour + 125},
        {"2026-03-01", false, kMarch1 - 2 * kHour},
        {"2026-03-01", true, kMarch1 + 22 * kHour - 1},
        {"2026-03-01Z", true, kMarch1 + 24 * kHour - 1},
        {"2026-03-01 02:00", true, kMarch1},
        {"2h", false, now - 2 * kHour},
        {"1d", true, now - 24 * kHour},
        {"2026-02-29", false, {}},
        {"2026-13-01", false, {}},
        {"2026-03-01 24:00", false, {}},
        {"2026-03-01 12:60", false, {}},
        {"2026-03-01 12", false, {}},
        {"2026-3-1", false, {}},
        {"2026-03-01 12:00:00.5", false, {}},
        {"2026-03-01 12:00Z+1", false, {}},
        {"1969-12-31", false, {}},
        {"yesterday", false, {}},
        {"", false, {}},
    };
    // Refusals cover a day missing in that year, month 13, hour 24, minute 60, an hour without
    // minutes, unpadded fields, a fraction of one digit, text after Z, dates before 1970, words
    // and the empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + (c.end ? " as an end" : ""));
        const auto t = ParseCliTime(c.text);
        ASSERT_EQ(t.has_value(), c.ms.has_value());
        if (t) {
            EXPECT_EQ(ResolveCliTime(*t, now, c.end), *c.ms);
        }
    }
}

TEST(CliPort, ComNamesGoThroughThePortsSectionPathsAreTaken) {
    TIniFile ini;
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM1=/dev/pts/7\n"));
    const TPortPaths paths = TPortPaths::FromIni(ini);
    const struct {
        const char* port;
        // Empty means the argument is refused.
        std::optional<std::string> path;
    } cases[] = {
        {"COM1", "/dev/pts/7"},
        {"com2", "/dev/ttyS1"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyUSB0", std::nullopt},
        {"COM16", std::nullopt},
        {"", std::nullopt},
        {"rfc2217://10.1.2.3:2001", "rfc2217://10.1.2.3:2001"},
        {"tcp://site:4001", "tcp://site:4001"},
        {"udp://site:4001", std::nullopt},
        {"sim:reference", "sim:reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(ResolvePortPath(c.port, paths), c.path);
    }
}

// A provider built on a path that does not exist returns null from Open, and LastError carries
// both the path and the system's "No such file" reason.
TEST(CliPort, AMissingDeviceIsRefusedWithItsReason) {
    TPathSerialProvider provider("/nonexistent/tty");
    EXPECT_EQ(provider.Open("COM1"), nullptr);
    EXPECT_NE(provider.LastError().find("/nonexistent/tty"), std::string::npos);
    EXPECT_NE(provider.LastError().find("No such file"), std::string::npos);
}

// Widths count characters, not UTF-8 bytes, so "°C" and "Ø" take one column each. Columns are two
// spaces apart after the given prefix, and "24.6" is right-aligned to the width of "1234.5". A row
// with fewer cells ends after its last cell with no padding.
TEST(TextTable, ColumnsAlignOnCharactersNotBytes) {
    TTextTable t({TTextTable::TAlign::Left, TTextTable::TAlign::Right, TTextTable::TAlign::Left});
    t.AddRow({"Temperature", "24.6", "°C"});
    t.AddRow({"Ø", "1234.5"});
    std::ostringstream out;
    t.Print(out, "  ");
    EXPECT_EQ(out.str(), "  Temperature    24.6  °C\n"
                         "  Ø            1234.5\n");
}

// Texts from devices are Windows-1252 bytes and are turned into UTF-8 and back. A character
// outside that code page cannot come back as itself.
TEST(TextCodec, DataTextsAreWindows1252) {
    const TTextCodec codec;
    EXPECT_EQ(codec.ToUtf8("Mont S\xe9gur \x80"), "Mont Ségur €");
    EXPECT_EQ(codec.FromUtf8("Mont Ségur €"), "Mont S\xe9gur \x80");
    EXPECT_NE(codec.FromUtf8("日本"), "日本") << "a character the code page lacks matches nothing";
}

// A value equal to min is in limits and one equal to max is HIGH, so "ok" means min <= value <
// max. In these rows the modes 0x10 and 0x40 are compared against the limits, while 0x01 and 0x8F
// give NotWatched whatever the value.
TEST(ParameterState, MarksOfTheParametersView) {
    const struct {
        std::uint32_t mode, value, min, max;
        TParamState state;
        const char* mark;
    } cases[] = {
        {0x10, 99, 100, 200, TParamState::BelowMin, "LOW"},
        {0x10, 100, 100, 200, TParamState::InLimits, "ok"},
        {0x10, 150, 100, 200, TParamState::InLimits, "ok"},
        {0x10, 200, 100, 200, TParamState::AtOrAboveMax, "HIGH"},
        {0x40, 50000, 100, 200, TParamState::AtOrAboveMax, "HIGH"},
        {0x01, 99, 100, 200, TParamState::NotWatched, "-"},
        {0x8F, 300, 100, 200, TParamState::NotWatched, "-"},
        // MIN is tested first: limits the wrong way round read as below.
        {0x10, 150, 200, 100, TParamState::BelowMin, "LOW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParameterState(c.mode, c.value, c.min, c.max), c.state);
        // Also checks that ParamStateMark gives each state its printed mark.
        EXPECT_STREQ(ParamStateMark(ParameterState(c.mode, c.value, c.min, c.max)), c.mark);
    }
}

// The same state byte 0x82 gives "ALR TEMP" for type 32 and nothing for type 20, so the panels
// depend on the type as well as the bits.
TEST(AlarmPanels, OnlyForTheTypesThatHaveThem) {
    EXPECT_EQ(AlarmPanels(32, 0x82), "ALR TEMP");
    EXPECT_EQ(AlarmPanels(11, 0x0C), "OWERC VSWR");
    EXPECT_EQ(AlarmPanels(43, 0x00), "");
    EXPECT_EQ(AlarmPanels(20, 0x82), "") << "a PLL has no panels";
    EXPECT_EQ(AlarmPanels(90, 0x8E), "");
}

// A bus device with an attribute and two parameters, and a hub with one
// amplifier behind it on channel 2, as the controller builds them.
class PrintedTree : public ::testing::Test {
protected:
    // Two top-level devices: a server at 0x02 with one attribute and two parameters, and a hub at
    // 0x05. The hub holds an amplifier at 0x23 as its child, and the top list also refers to the
    // amplifier.
    void SetUp() override {
        TLANObject& server = *devices.AddDevice();
        server.Definition().SetDevID(1);
        server.SetLanAddress(2);
        server.Definition().SetProgramVersion("SRV 3.1");
        server.Attributes().AddItem();
        server.Attributes().SetName("Device Name");
        server.Attributes().SetValue("Site server");
        // The dimension is split into two literals so that the hex escape does not swallow the
        // "C". The codec prints it as "°C" below.
        AddParameter(server, "Shelter Temperature",
                     "\xb0"
                     "C",
                     0x31, 246, 50, 350, 0x10);
        // A load of 85 against a max of 80 with mode 0x20 is marked HIGH in the printout.
        AddParameter(server, "UPS Load", "%", 0x00, 85, 0, 80, 0x20);

        TLANObject& hub = *devices.AddDevice();
        hub.Definition().SetDevID(90);
        hub.Definition().SetState(0x20);
        hub.SetLanAddress(5);
        TLANObject& amplifier = *hub.Children().AddDevice();
        amplifier.Definition().SetDevID(31);
        amplifier.Definition().SetMode(1);
        amplifier.Definition().SetState(0x82);
        amplifier.SetLanAddress(0x23);
        amplifier.SetOwnerAddress(5);
        AddParameter(amplifier, "Output Power", "W", 0x40, 6500, 5000, 7000, 0x00);
        // The amplifier is now both the hub's child and a reference in the top list; the printer
        // must show it once, under the hub.
        devices.AppendReference(&amplifier);
    }

    // Appends one parameter and sets its name, code-page dimension, format, raw value, limits and
    // mode.
    static void AddParameter(TLANObject& d, const std::string& name, const std::string& dim,
                             int format, int value, int min, int max, int mode) {
        TParameters& p = d.Parameters();
        p.AddItem();
        p.SetName(name);
        p.SetDim(dim);
        p.SetFormat(format);
        p.SetValue(value);
        p.SetMin(min);
        p.SetMax(max);
        p.SetMode(mode);
    }

    TObjectsList devices;
    TTextCodec codec;
    // The printer gets a conversion callback; this one sends each code-page text through the
    // fixture's codec to UTF-8.
    TTreePrinter printer{[this](const std::string& s) { return codec.ToUtf8(s); }};
};

// First the tree: addresses, with children indented two more spaces and their channel. Then each
// device: state, version when set, attributes and parameters. The amplifier's state 0x82 adds its
// panel names, and its parameter with mode 0x00 is marked "-".
TEST_F(PrintedTree, TreeThenEachDeviceWithItsTables) {
    std::ostringstream out;
    printer.PrintDevices(devices, out);
    EXPECT_EQ(out.str(), "Devices\n"
                         "  0x02    Server\n"
                         "  0x05    HUB\n"
                         "    0x23  TV Amplifier 1  channel 2\n"
                         "\n"
                         "0x02  Server\n"
                         "  state 0x00\n"
                         "  version SRV 3.1\n"
                         "  Attributes\n"
                         "    Device Name  Site server\n"
                         "  Parameters\n"
                         "    PARAMETER            VALUE  DIM.  MIN   MAX  STATE\n"
                         "    Shelter Temperature   24.6  °C    5.0  35.0  ok\n"
                         "    UPS Load                85  %       0    80  HIGH\n"
                         "\n"
                         "0x05  HUB\n"
                         "  state 0x20\n"
                         "\n"
                         "0x23  TV Amplifier 1\n"
                         "  state 0x82 (ALR TEMP)\n"
                         "  Parameters\n"
                         "    PARAMETER     VALUE  DIM.   MIN   MAX  STATE\n"
                         "    Output Power   6500  W     5000  7000  -\n");
}

// After a reply that claims two values but carries one, the temperature still reads 24.6. The load
// keeps its old number but is printed as "not read", with state "?".
TEST_F(PrintedTree, AValueTheReadingDidNotCarryIsNotShownAsCurrent) {
    TLANObject& server = *devices.GetDevice(0);
    // The reply claims two values and carries one: the UPS load is old.
    TMemoryStream reply{2, 0, 0xF6, 0x00};
    server.Parameters().ReadValues(reply);
    std::ostringstream out;
    // With an empty prefix the table starts at column zero, and the VALUE column widens to fit
    // "not read".
    printer.PrintParameters(server, out, "");
    EXPECT_EQ(out.str(), "PARAMETER               VALUE  DIM.  MIN   MAX  STATE\n"
                         "Shelter Temperature      24.6  °C    5.0  35.0  ok\n"
                         "UPS Load             not read  %       0    80  ?\n");
}

// Compares the counts a device announces with what it holds. Five parameters announced and two
// present gives "parameters 2 of 5", while the one announced attribute is present and goes
// unmentioned. A hub announcing three children with one gives "devices behind it 1 of 3".
TEST_F(PrintedTree, MissingTablesAreNamedWithWhatCameOfThem) {
    TLANObject& server = *devices.GetDevice(0);
    server.Definition().SetParamCount(5);
    server.Definition().SetAttrCount(1);
    EXPECT_EQ(MissingTables(server), "parameters 2 of 5");
    server.Definition().SetParamCount(2);
    EXPECT_EQ(MissingTables(server), "");
    TLANObject& hub = *devices.GetDevice(1);
    hub.Definition().SetChildDevCount(3);
    EXPECT_EQ(MissingTables(hub), "devices behind it 1 of 3");
}

// TreeOrder returns pairs of a device and its depth. A referenced device whose hub is not in the
// list still appears, at depth 0, after the listed tree.
TEST_F(PrintedTree, ADeviceWhoseHubIsNotListedStaysVisible) {
    // The hub's entry goes, the device behind it is still referred to.
    TObjectsList others;
    TLANObject& hub = *others.AddDevice();
    hub.Definition().SetDevID(90);
    hub.SetLanAddress(6);
    TLANObject& exciter = *hub.Children().AddDevice();
    exciter.Definition().SetDevID(11);
    exciter.SetLanAddress(0x16);
    devices.AppendReference(&exciter);

    const auto order = TTreePrinter::TreeOrder(devices);
    // Server, hub, amplifier at depth 1, then the orphaned exciter.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[2].first->GetLanAddress(), 0x23);
    EXPECT_EQ(order[2].second, 1);
    EXPECT_EQ(order[3].first, &exciter);
    EXPECT_EQ(order[3].second, 0);
}

} // namespace

TEST(VisibleText, ControlCharactersBecomeEscapes) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"Hill Top", "Hill Top"},
        {"Mont S\xc3\xa9gur", "Mont S\xc3\xa9gur"},
        {"a\\b", "a\\\\b"},
        {"\x1b[2J\x1b]0;x\x07", "\\x1b[2J\\x1b]0;x\\x07"},
        {"line\r\nforged  row\tcell", "line\\r\\nforged  row\\tcell"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b"
         "31m\xc2\x9d",
         "\\u009b31m\\u009d"},
        {"\xc2\xa0", "\xc2\xa0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisibleText(c.in), c.out) << c.in;
    // Through the code page: the bytes 0x1B and 0x9D of a device's text.
    EXPECT_EQ(VisibleText(TTextCodec().ToUtf8("\x1b\x9d")), "\\x1b\\u009d");
}

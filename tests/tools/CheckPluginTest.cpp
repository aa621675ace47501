// SPDX-License-Identifier: GPL-3.0-or-later
// The monitoring plugin: how a site's readings become a status, a line and
// performance data, its command line, and a check through a session with a
// simulated site whose values stand outside their limits.
#include "PluginArgs.h"
#include "PluginCheck.h"
#include "PortCheck.h"
#include "SimPorts.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The device is the Exciter at 0x13 with unit W and limits 8 to 15. The alarm flag chooses whether
// those are alarm limits (an excess is critical) or warning limits (an excess is a warning).
TCheckReading Reading(const std::string& name, double value, bool outside, bool alarm) {
    return {"Exciter", 0x13, name, "W", value, 8, 15, outside, alarm};
}

// Faults count as critical and come first in the list. Excesses follow, so the third case has 2
// faults plus 1 alarm excess, which makes 3 critical and 1 warning. In the performance data, alarm
// limits go in the critical slot (;;8:15) and warning limits in the warning slot (;8:15;).
TEST(PluginJudge, TheWorstConditionGivesTheStatusAndEveryOneIsNamed) {
    struct TCase {
        std::vector<TCheckReading> readings;
        std::vector<TCheckFault> faults;
        TPluginStatus status;
        std::string line;
    };
    const std::vector<TCase> cases = {
        {{Reading("Output", 12.5, false, true)},
         {},
         TPluginStatus::Ok,
         "TVSUPERVISOR OK - Hill: 1 value within their limits | "
         "'0x13 Exciter Output (W)'=12.5;;8:15"},
        {{Reading("Output", 12.5, false, true), Reading("Reflected", 16, true, false)},
         {},
         TPluginStatus::Warning,
         "TVSUPERVISOR WARNING - Hill: 0 critical, 1 warning: 0x13 Exciter Reflected 16 W at or "
         "above 15 | '0x13 Exciter Output (W)'=12.5;;8:15 '0x13 Exciter Reflected (W)'=16;8:15;"},
        {{Reading("Output", 7.25, true, true), Reading("Reflected", 16, true, false)},
         {{"Exciter", 0x13, "ALR VSWR"}, {"", 0, "discovery incomplete"}},
         TPluginStatus::Critical,
         "TVSUPERVISOR CRITICAL - Hill: 3 critical, 1 warning: 0x13 Exciter ALR VSWR; discovery "
         "incomplete; 0x13 Exciter Output 7.25 W below 8; 0x13 Exciter Reflected 16 W at or above "
         "15 | '0x13 Exciter Output (W)'=7.25;;8:15 '0x13 Exciter Reflected (W)'=16;8:15;"},
        {{}, {}, TPluginStatus::Ok, "TVSUPERVISOR OK - Hill: 0 values within their limits"},
    };
    // A site with no readings is still OK, and the count is written in the plural ("0 values").
    for (const TCase& c : cases) {
        TSiteHealth health;
        health.site = "Hill";
        health.readings = c.readings;
        health.faults = c.faults;
        const TCheckResult r = JudgeSite(health);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.line, c.line);
    }

    // A site that failed to answer is critical; a check that could not run
    // says so as unknown.
    TSiteHealth failed;
    failed.site = "Hill";
    failed.failure = "no device answered";
    failed.failureCritical = true;
    EXPECT_EQ(JudgeSite(failed).line, "TVSUPERVISOR CRITICAL - Hill: no device answered");
    // The same failure, not marked critical, becomes UNKNOWN instead of CRITICAL.
    failed.failureCritical = false;
    EXPECT_EQ(JudgeSite(failed).status, TPluginStatus::Unknown);
}

TEST(PluginJudge, LabelsKeepTheirQuotesAndKnownUnitsFollowTheValue) {
    // Single quotes are doubled, and =, | and the newline each become an underscore, so the label
    // stays one quoted field.
    EXPECT_EQ(PerfLabel("it's a=b|c\nd"), "'it''s a_b_c_d'");
    TSiteHealth health;
    health.site = "Hill";
    // With % as its unit, the unit follows the value (38%) instead of being put in the label as
    // (W) is. Warning limits 0 to 80 go in the warning slot.
    health.readings = {{"UPS", 2, "Load", "%", 38, 0, 80, false, false}};
    EXPECT_EQ(JudgeSite(health).line,
              "TVSUPERVISOR OK - Hill: 1 value within their limits | '0x02 UPS Load'=38%;0:80;");
}

TEST(PluginArgs, TheCommandLineIsCheckedBeforeAnythingRuns) {
    // The device is read as hex and the fractional timeout 2.5 s becomes 2500 ms.
    const TPluginParse ok = ParsePluginArgs(
        {"--port", "/dev/ttyUSB0", "--site", "Hill", "--device", "0x13", "--timeout", "2.5"});
    ASSERT_EQ(ok.error, "");
    EXPECT_EQ(ok.args.port, "/dev/ttyUSB0");
    EXPECT_EQ(ok.args.site, "Hill");
    EXPECT_EQ(ok.args.device, 0x13);
    EXPECT_EQ(ok.args.timeout, 2500ms);
    EXPECT_TRUE(ParsePluginArgs({"--help"}).args.help);
    const TPluginParse service =
        ParsePluginArgs({"--url", "https://tvs.example:9633", "--site", "Hill", "--user", "nagios",
                         "--password-file", "/etc/pw", "--ca-file", "/etc/ca.pem"});
    ASSERT_EQ(service.error, "");
    EXPECT_EQ(service.args.url, "https://tvs.example:9633");
    EXPECT_EQ(service.args.user, "nagios");
    EXPECT_EQ(service.args.caFile, "/etc/ca.pem");

    // Each bad command line is paired with the one error it must give. --port and --url exclude
    // each other, so giving both gets the same message as giving neither. Device addresses run
    // from 2 to 255 and timeouts from 1 to 3600 seconds, so nan and 0.5 are refused.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{}, "either --port or --url is needed"},
        {{"--port", "x", "--url", "http://h:1", "--site", "s"}, "either --port or --url is needed"},
        {{"--port", "x", "--user", "u"}, "--user and --ca-file are for a service (--url)"},
        {{"--url", "http://h:1"}, "--url needs --site, the site's name in the service"},
        {{"--url", "ftp://h", "--site", "s"},
         "--url takes http://HOST:PORT or https://HOST:PORT, not \"ftp://h\""},
        {{"--url", "http://h:1", "--site", "s", "--user", "u"},
         "--user and --password-file go together with --url"},
        {{"--url", "http://h:1", "--site", "s", "--password-file", "f"},
         "--user and --password-file go together with --url"},
        {{"--port"}, "unknown option or missing value: --port"},
        {{"--port", "x", "--device", "1"}, "--device takes a bus address from 2 to 255, not \"1\""},
        {{"--port", "x", "--device", "0x1g"},
         "--device takes a bus address from 2 to 255, not \"0x1g\""},
        {{"--port", "x", "--timeout", "nan"},
         "--timeout takes seconds from 1 to 3600, not \"nan\""},
        {{"--port", "x", "--timeout", "0.5"},
         "--timeout takes seconds from 1 to 3600, not \"0.5\""},
        {{"--port", "x", "--colour", "red"}, "unknown option --colour"},
    };
    for (const auto& [argv, error] : bad)
        EXPECT_EQ(ParsePluginArgs(argv).error, error);
}

// The sim: prefix before the fixture path is handed to the serial provider below as the port.
std::string FixtureSite() {
    return "sim:" TVS_TEST_DATA "/plugin-site.json";
}

TEST(PluginPortCheck, ASessionReadsTheDevicesAndJudgesTheWatchedValues) {
    TPortCheck check;
    check.port = FixtureSite();
    check.site = "Test";
    check.timeout = 20s;
    // Each CheckThroughPort call below is given a provider of its own, made for this port.
    TPathSerialProvider provider(check.port);
    const TSiteHealth health = CheckThroughPort(check, provider);
    ASSERT_FALSE(health.failure) << *health.failure;
    // The unwatched parameter is left out.
    ASSERT_EQ(health.readings.size(), 4u);
    std::map<std::string, const TCheckReading*> byName;
    for (const TCheckReading& r : health.readings)
        byName[r.parameter] = &r;
    EXPECT_FALSE(byName.at("Forward Power")->outside);
    EXPECT_TRUE(byName.at("Reflected Power")->outside);
    EXPECT_FALSE(byName.at("Reflected Power")->alarm);
    EXPECT_DOUBLE_EQ(byName.at("Drain Voltage")->value, 20.5);
    EXPECT_TRUE(byName.at("Drain Voltage")->alarm);
    // The device's ALR fault is the only fault, and with Drain Voltage beyond alarm limits the
    // site judges critical.
    ASSERT_EQ(health.faults.size(), 1u);
    EXPECT_EQ(health.faults[0].what, "ALR");
    EXPECT_EQ(JudgeSite(health).status, TPluginStatus::Critical);

    // One device only; an address nobody has is a failing site.
    check.device = 3;
    TPathSerialProvider again(check.port);
    const TSiteHealth one = CheckThroughPort(check, again);
    ASSERT_EQ(one.readings.size(), 1u);
    EXPECT_EQ(JudgeSite(one).status, TPluginStatus::Ok);
    // No device answers at 9, so the health carries a failure that judges critical.
    check.device = 9;
    TPathSerialProvider none(check.port);
    EXPECT_EQ(JudgeSite(CheckThroughPort(check, none)).line,
              "TVSUPERVISOR CRITICAL - Test: no device at the address asked for");
}

} // namespace

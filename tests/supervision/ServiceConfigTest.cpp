// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceConfig.h"

#include "Sites.h"
#include "TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// An absolute file name, so relative paths in a configuration are taken from /etc/tvsupervisor;
// for example, secrets/hill.pw becomes /etc/tvsupervisor/secrets/hill.pw.
constexpr char kFile[] = "/etc/tvsupervisor/tvsupervisord.conf";

// Joins the Text of every error, one per line, for the failure messages of the assertions.
std::string AllErrors(const TConfigResult& r) {
    std::string out;
    for (const auto& e : r.errors)
        out += e.Text() + "\n";
    return out;
}

TEST(ServiceConfig, ReadsAFullFile) {
    // A byte-order mark, CR LF line ends, names in any case, comments of
    // both kinds, and [service] after the sites whose defaults it sets.
    const std::string text = "\xEF\xBB\xBF"
                             "; the transmitters of the north\r\n"
                             "[Site Hill Top]\r\n"
                             "Port = rfc2217://10.0.0.7:4001\r\n"
                             "LINE=Bus\r\n"
                             "password-file = secrets/hill.pw\r\n"
                             "scan=5\r\n"
                             "scan-all=yes\r\n"
                             "on-delay=3\r\n"
                             "\r\n"
                             "# two villages on one modem\r\n"
                             "[site Valley]\n"
                             "port=/dev/ttyUSB0\n"
                             "line=dialup\n"
                             "phone=+49-30;123\n"
                             "password=secret\n"
                             "call=120\n"
                             "heartbeat=5\n"
                             "[site  Ridge ]\n"
                             "port=/dev/ttyUSB0\n"
                             "line=dialup\n"
                             "[site Lab]\n"
                             "port=sim:sites/lab.json\n"
                             "line=rds\n"
                             "[site Demo]\n"
                             "port=sim:reference\n"
                             "line=rs232\n"
                             "[SERVICE]\n"
                             "database=/var/lib/tvsupervisor/journal.db\n"
                             "listen=127.0.0.1:9107\n"
                             "directory=Data/ObjctsList.sdb\n"
                             "retention=30\n"
                             "heartbeat=10\n"
                             "On-Delay=4\n";
    // The parser works only on the text; the file name is used for resolving relative paths and
    // for error locations, and nothing is read from disk.
    const TConfigResult r = ParseServiceConfig(text, kFile);
    ASSERT_TRUE(r.Ok()) << AllErrors(r);
    const TServiceConfig& c = r.config;
    EXPECT_EQ(c.database, "/var/lib/tvsupervisor/journal.db");
    EXPECT_EQ(c.listen, "127.0.0.1:9107");
    EXPECT_EQ(c.listenHost, "127.0.0.1");
    EXPECT_EQ(c.listenPort, 9107);
    EXPECT_EQ(c.listenLine, 29);
    // A relative directory= path is resolved against the configuration file's folder.
    EXPECT_EQ(c.directory, "/etc/tvsupervisor/Data/ObjctsList.sdb");
    EXPECT_EQ(c.retentionDays, 30);
    // Heartbeat values are given in minutes, so heartbeat=10 is ten minutes; scan= is in seconds
    // and call= in minutes, as the values below show.
    EXPECT_EQ(c.heartbeat, 10min);
    // The key On-Delay is found although it is written in mixed case.
    EXPECT_EQ(c.onDelay, 4);
    ASSERT_EQ(c.sites.size(), 5u);

    const TSiteConfig& hill = c.sites[0];
    EXPECT_EQ(hill.name, "Hill Top");
    EXPECT_EQ(hill.line, 2);
    EXPECT_EQ(hill.lineKind, TLineKind::Bus);
    EXPECT_EQ(hill.port, "rfc2217://10.0.0.7:4001");
    EXPECT_EQ(hill.passwordFile, "/etc/tvsupervisor/secrets/hill.pw");
    EXPECT_EQ(hill.password, "") << "the parser reads no password file";
    EXPECT_EQ(hill.scan, 5s);
    EXPECT_TRUE(hill.scanAll);
    EXPECT_EQ(hill.onDelay, 3);
    // Hill gives no heartbeat= of its own, so it takes the service's value even though [service]
    // comes later in the file; its own on-delay=3 is kept.
    EXPECT_EQ(hill.heartbeat, 10min) << "the service's heartbeat, given after the site";
    EXPECT_EQ(hill.LineOf("scan"), 6);
    EXPECT_EQ(hill.LineOf("phone"), 2) << "a key not given: the section's line";

    const TSiteConfig& valley = c.sites[1];
    EXPECT_EQ(valley.lineKind, TLineKind::Dialup);
    EXPECT_EQ(valley.phone, "+49-30;123");
    EXPECT_EQ(valley.password, "secret");
    EXPECT_EQ(valley.call, 120min);
    EXPECT_EQ(valley.heartbeat, 5min);
    // Valley has no on-delay= and takes the service's 4, while its own heartbeat=5 wins over the
    // service's 10.
    EXPECT_EQ(valley.onDelay, 4);
    EXPECT_FALSE(valley.scanAll);

    const TSiteConfig& ridge = c.sites[2];
    // Spaces around the name in "[site  Ridge ]" are trimmed.
    EXPECT_EQ(ridge.name, "Ridge");
    // The parser leaves a missing phone number empty; LoadServiceConfig fills it in from the sites
    // directory.
    EXPECT_EQ(ridge.phone, "") << "taken from the sites directory";
    // Without call=, a called site gets 60 minutes.
    EXPECT_EQ(ridge.call, 60min);
    // Two dialup sites may name the same port.
    EXPECT_EQ(ridge.port, valley.port) << "called sites share their modem";

    // The path after sim: is resolved like any relative path, while sim:reference is kept as it
    // was written.
    EXPECT_EQ(c.sites[3].port, "sim:/etc/tvsupervisor/sites/lab.json");
    EXPECT_EQ(c.sites[3].lineKind, TLineKind::Rds);
    EXPECT_EQ(c.sites[4].port, "sim:reference");
    EXPECT_EQ(c.sites[4].lineKind, TLineKind::Rs232);
    // Without scan=, a direct line gets 10 seconds.
    EXPECT_EQ(c.sites[4].scan, 10s);
}

// A file that holds only a comment parses without errors and gives the defaults checked below.
TEST(ServiceConfig, AnEmptyFileIsAServiceWithoutSites) {
    const TConfigResult r = ParseServiceConfig("; nothing yet\n", kFile);
    ASSERT_TRUE(r.Ok()) << AllErrors(r);
    EXPECT_TRUE(r.config.sites.empty());
    EXPECT_EQ(r.config.database, "") << "the service's default";
    EXPECT_EQ(r.config.retentionDays, 400);
    EXPECT_EQ(r.config.heartbeat, 15min);
    EXPECT_EQ(r.config.onDelay, 2);
    // The endpoint is on by default and listens only on loopback.
    EXPECT_EQ(r.config.listen, "127.0.0.1:9633") << "the endpoint is on by default, on loopback";
    EXPECT_EQ(r.config.webConfig, "");
}

// Each case is placed under [service]; off and an empty value turn the endpoint off, which leaves
// the host empty and the port 0.
TEST(ServiceConfig, TheEndpointsAddresses) {
    struct TCase {
        std::string lines;
        std::string host;
        int port;
        std::string webConfig;
    };
    for (const TCase& c : std::vector<TCase>{
             {"listen=off\n", "", 0, ""},
             {"listen=\n", "", 0, ""},
             {"listen=127.0.0.2:0\n", "127.0.0.2", 0, ""},
             {"listen=[::1]:9633\n", "::1", 9633, ""},
             {"listen=0.0.0.0:443\nweb-config=web.yml\n", "0.0.0.0", 443,
              "/etc/tvsupervisor/web.yml"},
             {"listen=[::]:9633\nweb-config=/srv/web.yml\n", "::", 9633, "/srv/web.yml"},
         }) {
        // Port 0 is accepted, brackets around an IPv6 address are removed from the host, and a
        // relative web-config= is resolved against the configuration folder.
        const TConfigResult r = ParseServiceConfig("[service]\n" + c.lines, kFile);
        ASSERT_TRUE(r.Ok()) << c.lines << AllErrors(r);
        EXPECT_EQ(r.config.listenHost, c.host) << c.lines;
        EXPECT_EQ(r.config.listenPort, c.port) << c.lines;
        // listen is empty exactly when the endpoint is off.
        EXPECT_EQ(r.config.listen.empty(), c.host.empty()) << c.lines;
        EXPECT_EQ(r.config.webConfig, c.webConfig) << c.lines;
    }
    EXPECT_TRUE(IsLoopbackHost("127.8.9.10"));
    EXPECT_TRUE(IsLoopbackHost("::1"));
    EXPECT_FALSE(IsLoopbackHost("::"));
    EXPECT_FALSE(IsLoopbackHost("128.0.0.1"));
    EXPECT_FALSE(IsLoopbackHost("0.0.0.0"));
}

// Two sites, two contacts, one rule with every key set and one rule with only sites=* and
// escalate=, and the service's notification settings.
TEST(ServiceConfig, ReadsContactsAndRules) {
    const std::string text = "[site Hill]\nport=/dev/ttyS0\nline=bus\n"
                             "[site Valley]\nport=/dev/ttyS1\nline=bus\n"
                             "[contact Anna]\nmobile=+4915112345\nemail=anna@example.org\n"
                             "[contact Ben]\nemail=ben@example.org\n"
                             "[rule transmitters]\n"
                             "sites=hill, Valley\n"
                             "sources=parameter,FAULT\n"
                             "priority=high\n"
                             "on=raised,returned\n"
                             "repeat=30\n"
                             "escalate=anna,Ben\n"
                             "escalate-after=10\n"
                             "channels=email,command\n"
                             "[rule rest]\nsites=*\nescalate=Ben\n"
                             "[service]\nsms-port=/dev/ttyUSB3\nsendmail=bin/sendmail\n"
                             "notify-command=/usr/local/bin/page\nnotify-timeout=20\n"
                             "notify-attempts=5\nsms-poll=10\n";
    const TConfigResult r = ParseServiceConfig(text, kFile);
    ASSERT_TRUE(r.Ok()) << AllErrors(r);
    const TNotifySettings& n = r.config.notify;
    EXPECT_EQ(n.smsPort, "/dev/ttyUSB3");
    EXPECT_EQ(n.smsPoll, 10s);
    // A relative sendmail= path is resolved against the configuration folder, while an absolute
    // notify-command= stays as it is.
    EXPECT_EQ(n.sendmail, "/etc/tvsupervisor/bin/sendmail");
    EXPECT_EQ(n.command, "/usr/local/bin/page");
    // notify-timeout= and sms-poll= are in seconds.
    EXPECT_EQ(n.timeout, 20s);
    EXPECT_EQ(n.attempts, 5);
    ASSERT_EQ(n.contacts.size(), 2u);
    EXPECT_EQ(n.contacts[0].mobile, "+4915112345");
    EXPECT_EQ(n.contacts[1].mobile, "");
    ASSERT_EQ(n.rules.size(), 2u);
    const TNotifyRule& t = n.rules[0];
    // Site names in a rule are matched without regard to case and stored with the spelling of the
    // site sections, so hill becomes Hill.
    EXPECT_EQ(t.sites, (std::vector<std::string>{"Hill", "Valley"}))
        << "names as the sites have them";
    // Sources are stored in lower case, so FAULT becomes fault.
    EXPECT_EQ(t.sources, (std::vector<std::string>{"parameter", "fault"}));
    EXPECT_EQ(t.priority, TRulePriority::High);
    EXPECT_TRUE(t.onRaised && t.onReturned);
    // repeat= and escalate-after= are in minutes.
    EXPECT_EQ(t.repeat, 30min);
    // Contact names take the spelling of the contact sections, so anna becomes Anna.
    EXPECT_EQ(t.escalate, (std::vector<std::string>{"Anna", "Ben"}));
    EXPECT_EQ(t.escalateAfter, 10min);
    // With channels= given, ChannelsFor returns the listed channels in the order they were listed.
    EXPECT_EQ(n.ChannelsFor(t, n.contacts[0]),
              (std::vector<TNotifyChannel>{TNotifyChannel::Email, TNotifyChannel::Command}));
    const TNotifyRule& rest = n.rules[1];
    // sites=* is stored as an empty list, as is a missing sources=.
    EXPECT_TRUE(rest.sites.empty() && rest.sources.empty());
    // Without on=, a rule acts only when an alarm is raised.
    EXPECT_TRUE(rest.onRaised && !rest.onReturned);
    EXPECT_EQ(rest.repeat, 0min);
    // Without channels=, ChannelsFor returns every channel both the contact and the service can
    // use: Anna has a mobile and sms-port= is set, so SMS comes first.
    EXPECT_EQ(n.ChannelsFor(rest, n.contacts[0]),
              (std::vector<TNotifyChannel>{TNotifyChannel::Sms, TNotifyChannel::Email,
                                           TNotifyChannel::Command}))
        << "without channels=, every channel the contact has";
    // Ben has no mobile, so his list has no SMS.
    EXPECT_EQ(n.ChannelsFor(rest, n.contacts[1]),
              (std::vector<TNotifyChannel>{TNotifyChannel::Email, TNotifyChannel::Command}));
}

// name becomes the test's name, text is the whole file, line is where the single error must be
// reported, and message is a part its message must contain.
struct TBadCase {
    const char* name;
    std::string text;
    int line;
    const char* message;
};

// Each file holds one fault; it must be the only error, on its line, and
// say what is wrong.
const TBadCase kBadFiles[] = {
    {"LineNotUnderstood", "[service]\nretention 30\n", 2,
     "line is not understood: \"retention 30\""},
    {"HeaderNotClosed", "[service\n", 1, "line is not understood"},
    {"KeyWithoutName", "[service]\n=5\n", 2, "line is not understood"},
    {"KeyBeforeAnySection", "heartbeat=5\n[service]\n", 1, "heartbeat= stands before any section"},
    {"ControlBytesAreNotEchoed", "a\rb=1\n[service]\n", 1, "a?b= stands before any section"},
    {"UnknownSection", "[contacts]\nsms=+4912345\nmail=ops@example.org\n", 1,
     "unknown section [contacts]"},
    {"UnknownServiceKey", "[service]\nport=/dev/ttyS0\n", 2, "unknown key port= in [service]"},
    {"UnknownSiteKey", "[site A]\nport=/dev/ttyS0\nline=bus\ncolour=red\n", 4,
     "unknown key colour= in [site A] (known: port, line"},
    {"KeyTwiceInAnyCase", "[site A]\nport=/dev/ttyS0\nline=bus\nPORT=/dev/ttyS1\n", 4,
     "port= is given twice in [site A] (first at line 2)"},
    {"SiteTwiceInAnyCase", "[site A]\nport=/dev/ttyS0\nline=bus\n[SITE a]\nport=/dev/ttyS1\n", 4,
     "site \"a\" is given twice (first at line 1)"},
    {"ServiceTwice", "[service]\nretention=5\n[service]\nretention=6\n", 3,
     "[service] is given twice (first at line 1)"},
    {"SiteWithoutName", "[site]\nport=/dev/ttyS0\n", 1, "[site] needs a name"},
    {"SiteNameWithControl", "[site A\x01]\nport=/dev/ttyS0\nline=bus\n", 1, "control characters"},
    {"EmptyValue", "[site A]\nport=\nline=bus\n", 2, "port= has no value"},
    {"NotANumber", "[site A]\nport=/dev/ttyS0\nline=bus\nscan=ten\n", 4,
     "scan=ten is not a whole number"},
    {"NumberWithUnit", "[site A]\nport=/dev/ttyS0\nline=bus\nscan=10s\n", 4,
     "scan=10s is not a whole number"},
    {"NegativeNumber", "[site A]\nport=/dev/ttyS0\nline=bus\nscan=-5\n", 4,
     "scan=-5 is not a whole number"},
    {"ScanZero", "[site A]\nport=/dev/ttyS0\nline=bus\nscan=0\n", 4,
     "scan=0 is out of range (1 to 86400 seconds)"},
    {"NumberTooLongForAnyRange",
     "[site A]\nport=/dev/ttyS0\nline=bus\nscan=99999999999999999999999\n", 4, "is out of range"},
    {"RetentionZero", "[service]\nretention=0\n", 2,
     "retention=0 is out of range (1 to 36500 days)"},
    {"HeartbeatOverADay", "[service]\nheartbeat=1441\n", 2, "heartbeat=1441 is out of range"},
    {"SiteOnDelayZero", "[site A]\nport=/dev/ttyS0\nline=bus\non-delay=0\n", 4,
     "on-delay=0 is out of range (1 to 100 scans)"},
    {"CallOverAWeek", "[site A]\nport=/dev/ttyS0\nline=gsm\nphone=123\ncall=10081\n", 5,
     "call=10081 is out of range"},
    {"UnknownLineKind", "[site A]\nport=/dev/ttyS0\nline=modem\n", 3,
     "line=modem is none of bus, rs232, rds, dialup, gsm"},
    {"NoPort", "[service]\n[site A]\nline=bus\n", 2, "site \"A\" has no port="},
    {"NoLine", "[site A]\nport=/dev/ttyS0\n", 1, "site \"A\" has no line="},
    {"DialupWithoutPhoneOrDirectory", "[site A]\nport=/dev/ttyS0\nline=dialup\n", 1,
     "has line=dialup but no phone= (nor directory="},
    {"PhoneOnADirectLine", "[site A]\nport=/dev/ttyS0\nline=bus\nphone=123\n", 4,
     "phone= is only for dialup and gsm lines"},
    {"CallOnADirectLine", "[site A]\ncall=30\nport=/dev/ttyS0\nline=rds\n", 2,
     "call= is only for dialup and gsm lines, site \"A\" has line=rds"},
    {"ScanOnACalledLine", "[site A]\nport=/dev/ttyS0\nline=gsm\nphone=123\nscan=5\n", 5,
     "scan= is for direct lines"},
    {"PhoneTheDialerRefuses", "[site A]\nport=/dev/ttyS0\nline=dialup\nphone=0800 CALL\n", 4,
     "phone=0800 CALL may hold only digits"},
    {"PasswordAndPasswordFile",
     "[site A]\nport=/dev/ttyS0\nline=bus\npassword-file=a.pw\npassword=x\n", 5,
     "password= and password-file= exclude each other"},
    {"PasswordTooLong",
     "[site A]\nport=/dev/ttyS0\nline=bus\npassword=" + std::string(256, 'x') + "\n", 4,
     "password= is longer than 255 characters"},
    {"PortNeitherPathNorAddress", "[site A]\nport=COM1\nline=bus\n", 2,
     "port=COM1 is neither a device path"},
    {"NetworkPortWithoutPort", "[site A]\nport=tcp://10.0.0.7\nline=bus\n", 2, "names no port"},
    {"SimulatorWithoutSite", "[site A]\nport=sim:\nline=bus\n", 2, "port=sim: names no site"},
    {"TwoDirectSitesOnOneLine",
     "[site A]\nport=/dev/ttyS0\nline=bus\n[site B]\nline=bus\nport=/dev/ttyS0\n", 6,
     "port=/dev/ttyS0 is already the line of site \"A\" (line 2)"},
    {"DialupAndGsmOnOneModem",
     "[site A]\nport=/dev/ttyS0\nline=dialup\nphone=1\n[site "
     "B]\nport=/dev/ttyS0\nline=gsm\nphone=2\n",
     6, "only dialup or gsm sites of one kind may share a modem"},
    {"ScanAllNeitherYesNorNo", "[site A]\nport=/dev/ttyS0\nline=bus\nscan-all=maybe\n", 4,
     "scan-all=maybe is neither yes nor no"},
    {"ListenWithoutPort", "[service]\nlisten=127.0.0.1\n", 2,
     "listen=127.0.0.1 is not ADDRESS:PORT"},
    {"ListenPortTooLarge", "[service]\nlisten=127.0.0.1:65536\n", 2, "is not ADDRESS:PORT"},
    {"ListenPortNotANumber", "[service]\nlisten=127.0.0.1:http\n", 2, "is not ADDRESS:PORT"},
    {"ListenHostName", "[service]\nlisten=localhost:9633\n", 2,
     "localhost is not an IPv4 address (host names are not looked up)"},
    {"ListenIpv6WithoutBrackets", "[service]\nlisten=::1:9633\n", 2, "is not an IPv4 address"},
    {"ListenIpv6NotClosed", "[service]\nlisten=[::1:9633\n", 2, "is not ADDRESS:PORT"},
    {"ListenElsewhereWithoutWebConfig", "[service]\nretention=9\nlisten=0.0.0.0:9633\n", 3,
     "listen=0.0.0.0:9633 is not a loopback address; an endpoint other machines reach needs "
     "web-config="},
    {"WebConfigWithoutPath", "[service]\nweb-config=\n", 2, "web-config= has no value"},
    {"ContactWithoutAddress", "[contact A]\n", 1, "contact \"A\" has neither mobile= nor email="},
    {"ContactWithoutName", "[contact]\nemail=a@b.org\n", 1, "[contact] needs a name"},
    {"ContactTwice", "[contact A]\nemail=a@b.org\n[contact a]\nemail=c@d.org\n", 3,
     "contact \"a\" is given twice (first at line 1)"},
    {"MobileWithLetters", "[contact A]\nmobile=0171 CALL\nemail=a@b.org\n", 2,
     "mobile=0171 CALL is not a number"},
    {"MobileTooShort", "[contact A]\nmobile=+1\nemail=a@b.org\n", 2, "is not a number"},
    {"EmailWithSecondRecipient", "[contact A]\nemail=a@b.org,c@d.org\nmobile=123456\n", 2,
     "is not a mail address"},
    {"EmailWithoutDomain", "[contact A]\nemail=anna@\nmobile=123456\n", 2, "is not a mail address"},
    {"UnknownContactKey", "[contact A]\nemail=a@b.org\npager=1\n", 3,
     "unknown key pager= in [contact A] (known: mobile, email)"},
    {"RuleWithoutEscalate", "[rule R]\nsites=*\n", 1, "rule \"R\" has no escalate="},
    {"RuleUnknownContact", "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A,Bob\n", 4,
     "escalate=: no contact is named \"Bob\""},
    {"RuleContactTwice", "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A,a\n", 4,
     "contact \"A\" is named twice"},
    {"RuleUnknownSite", "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A\nsites=Nowhere\n", 5,
     "sites=: no site is named \"Nowhere\""},
    {"RuleEmptyListItem", "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A,,\n", 4,
     "escalate=A,, has an empty item"},
    {"RuleUnknownSource", "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A\nsources=site\n", 5,
     "sources=: site is no alarm source"},
    {"RuleBadPriority", "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A\npriority=low\n", 5,
     "priority=low is none of high, warning, any"},
    {"RuleBadOn", "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A\non=raised,cleared\n", 5,
     "on=: cleared is neither raised nor returned"},
    {"RuleRepeatNegative", "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A\nrepeat=-1\n", 5,
     "repeat=-1 is not a whole number"},
    {"RuleEscalateAfterZero",
     "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A\nescalate-after=0\n", 5,
     "escalate-after=0 is out of range"},
    {"RuleUnknownChannel", "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A\nchannels=fax\n", 5,
     "channels=: fax is none of sms, email, command"},
    {"RuleSmsWithoutModem", "[contact A]\nmobile=123456\n[rule R]\nescalate=A\nchannels=sms\n", 5,
     "channels=sms needs sms-port= in [service]"},
    {"RuleCommandWithoutHook",
     "[contact A]\nemail=a@b.org\n[rule R]\nescalate=A\nchannels=command\n", 5,
     "channels=command needs notify-command="},
    {"RuleContactUnreachable",
     "[service]\nsms-port=/dev/ttyUSB0\n[contact A]\nemail=a@b.org\n[rule R]\nescalate=A\n"
     "channels=sms\n",
     7, "rule \"R\" cannot reach contact \"A\""},
    {"RuleContactUnreachableByDefault", "[contact A]\nmobile=123456\n[rule R]\nescalate=A\n", 4,
     "rule \"R\" cannot reach contact \"A\""},
    {"SmsPortNotAPath", "[service]\nsms-port=COM3\n", 2, "sms-port=COM3 is not a device path"},
    {"NotifyTimeoutTooLong", "[service]\nnotify-timeout=601\n", 2,
     "notify-timeout=601 is out of range (1 to 600 seconds)"},
    {"NotifyAttemptsZero", "[service]\nnotify-attempts=0\n", 2,
     "notify-attempts=0 is out of range"},
    {"SmsPollZero", "[service]\nsms-poll=0\n", 2, "sms-poll=0 is out of range (1 to 3600 seconds)"},
    {"CommentAfterValue", "[site A]\nport=/dev/ttyS0\nline=bus\nscan=10 ; seconds\n", 4,
     "scan=10 ; seconds is not a whole number"},
};

// Google Test calls this to show a parameter; printing only the name keeps failure output short
// instead of dumping the file text.
void PrintTo(const TBadCase& c, std::ostream* os) {
    *os << c.name;
}

class ServiceConfigBad : public testing::TestWithParam<TBadCase> {};

// Checks that each faulty file gives exactly one error, with the right file name and line and the
// expected message, and that Text starts with "file:line: ".
TEST_P(ServiceConfigBad, IsOneErrorWithFileAndLine) {
    const TBadCase& c = GetParam();
    const TConfigResult r = ParseServiceConfig(c.text, kFile);
    ASSERT_EQ(r.errors.size(), 1u) << AllErrors(r);
    const TConfigError& e = r.errors[0];
    EXPECT_EQ(e.file, kFile);
    EXPECT_EQ(e.line, c.line) << e.Text();
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.Text();
    // rfind with a start position of 0 only matches at the very beginning, so comparing with 0
    // tests for a prefix.
    EXPECT_EQ(e.Text().rfind(std::string(kFile) + ":" + std::to_string(c.line) + ": ", 0), 0u)
        << e.Text();
}

// Instances are named after the name field, so each name in the table must be unique and usable as
// a test name.
INSTANTIATE_TEST_SUITE_P(Table, ServiceConfigBad, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<TBadCase>& info) {
                             return std::string(info.param.name);
                         });

// Every error is collected, not only the first, and the errors are sorted by line.
TEST(ServiceConfig, ReportsEveryErrorInLineOrder) {
    // The missing port is found only at the end of the file, and still
    // takes its place by line.
    const std::string text = "[site A]\n"           // 1: no port
                             "line=bus\n"           // 2
                             "scan=fast\n"          // 3
                             "[site B]\n"           // 4
                             "port=/dev/ttyS1\n"    // 5
                             "line=telegraph\n"     // 6
                             "[contacts]\n"         // 7
                             "sms=1\n"              // 8: not reported
                             "[service]\n"          // 9
                             "retention=forever\n"; // 10
    const TConfigResult r = ParseServiceConfig(text, "s.conf");
    std::vector<std::string> texts;
    for (const auto& e : r.errors)
        texts.push_back(e.Text());
    EXPECT_EQ(
        texts,
        (std::vector<std::string>{
            "s.conf:1: site \"A\" has no port=",
            "s.conf:3: scan=fast is not a whole number",
            "s.conf:6: line=telegraph is none of bus, rs232, rds, dialup, gsm",
            "s.conf:7: unknown section [contacts] (known: [service], [site NAME], [contact NAME], "
            "[rule NAME])",
            "s.conf:10: retention=forever is not a whole number",
        }));
}

// When the file name has no folder, relative paths are left as they were written.
TEST(ServiceConfig, RelativePathsOfAFileNamedWithoutFolderStayRelative) {
    const TConfigResult r =
        ParseServiceConfig("[service]\ndatabase=journal.db\n[site A]\nport=sim:a.json\nline=bus\n",
                           "tvsupervisord.conf");
    ASSERT_TRUE(r.Ok()) << AllErrors(r);
    EXPECT_EQ(r.config.database, "journal.db");
    EXPECT_EQ(r.config.sites[0].port, "sim:a.json");
}

// Binary mode writes "\r\n" byte for byte on every platform, so the CR LF case really holds a CR.
void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Six sites each name a password file: one with CR LF, one with two lines, one too long, one
// empty, one missing, and one over the size limit.
TEST(ServiceConfigLoad, ReadsPasswordFilesBesideTheConfiguration) {
    TTempFolder dir;
    const std::filesystem::path root(dir.Path());
    std::filesystem::create_directories(root / "secrets");
    Write(root / "secrets" / "a.pw", "s3cret\r\n");
    Write(root / "b.pw", "two\nlines\n");
    // 256 characters is one more than the 255 a password may have.
    Write(root / "c.pw", std::string(256, 'p'));
    Write(root / "d.pw", "");
    Write(root / "e.pw", std::string(5000, 'p'));
    Write(root / "svc.conf", "[site A]\nport=/dev/ttyS0\nline=bus\npassword-file=secrets/a.pw\n"
                             "[site B]\nport=/dev/ttyS1\nline=bus\npassword-file=b.pw\n"
                             "[site C]\nport=/dev/ttyS2\nline=bus\npassword-file=c.pw\n"
                             "[site D]\nport=/dev/ttyS3\nline=bus\npassword-file=d.pw\n"
                             "[site E]\nport=/dev/ttyS4\nline=bus\npassword-file=missing.pw\n"
                             "[site F]\nport=/dev/ttyS5\nline=bus\npassword-file=e.pw\n");
    const std::string conf = (root / "svc.conf").string();
    const TConfigResult r = LoadServiceConfig(conf);
    // All six sites are returned even though four of their password files are faulty.
    ASSERT_EQ(r.config.sites.size(), 6u);
    // The trailing CR LF is not part of the password.
    EXPECT_EQ(r.config.sites[0].password, "s3cret") << "without its line break";
    EXPECT_EQ(r.config.sites[3].password, "") << "an empty file is an empty password";
    std::vector<std::pair<int, std::string>> errors;
    for (const auto& e : r.errors) {
        EXPECT_EQ(e.file, conf);
        errors.emplace_back(e.line, e.message);
    }
    const std::string folder = root.string();
    EXPECT_EQ(
        errors,
        (std::vector<std::pair<int, std::string>>{
            {8, "password-file=" + folder + "/b.pw holds more than one line"},
            {12, "password-file=" + folder + "/c.pw holds a password longer than 255 characters"},
            {20, "password-file=" + folder + "/missing.pw cannot be read: no such file"},
            {24, "password-file=" + folder + "/e.pw cannot be read: larger than 4096 bytes"},
        }));
}

// A sites directory is written with five entries and then loaded through the configuration's
// directory= key.
TEST(ServiceConfigLoad, CalledSitesTakeTheirNumbersFromTheSitesDirectory) {
    TTempFolder dir;
    const std::filesystem::path root(dir.Path());
    {
        // The list is closed at the end of this scope, after SaveSites has written it to sites.sdb
        // and before the configuration is loaded.
        TLANObjectsList sites(nullptr, (root / "sites.sdb").string());
        const auto add = [&](const std::string& name, const std::string& phone,
                             const std::string& region) {
            sites.AddSite();
            sites.CurrentSite()->SetSiteName(name);
            sites.CurrentSite()->SetPhone(phone);
            sites.CurrentSite()->SetRegion(region);
        };
        add("Valley", "+49-30;555", "North");
        add("Ridge", "0", "");
        add("Lab", "", "South");
        add("Hill", "999", "");
        add("Fen", "555 12 34", "");
        sites.SaveSites();
    }
    Write(root / "svc.conf", "[service]\ndirectory=sites.sdb\n"
                             "[site Valley]\nport=/dev/ttyUSB0\nline=dialup\n"
                             "[site Ridge]\nport=/dev/ttyUSB0\nline=dialup\n"
                             "[site Moor]\nport=/dev/ttyUSB1\nline=gsm\n"
                             "[site Lab]\nport=/dev/ttyS0\nline=bus\n"
                             "[site Hill]\nport=/dev/ttyUSB0\nline=dialup\nphone=123\n"
                             "[site Fen]\nport=/dev/ttyUSB0\nline=dialup\n");
    const std::string conf = (root / "svc.conf").string();
    const TConfigResult r = LoadServiceConfig(conf);
    ASSERT_EQ(r.config.sites.size(), 6u);
    const TSiteConfig& valley = r.config.sites[0];
    EXPECT_EQ(valley.phone, "+49-30;555");
    ASSERT_TRUE(valley.directoryEntry);
    // directoryEntry keeps the site's fields from the directory; the field at index 2 is the
    // region, as written by SetRegion.
    EXPECT_EQ((*valley.directoryEntry)[2], "North");
    // A site on a direct line keeps its directory entry too, although it needs no phone number.
    ASSERT_TRUE(r.config.sites[3].directoryEntry) << "a direct line's entry is kept too";
    EXPECT_EQ((*r.config.sites[3].directoryEntry)[2], "South");
    // Moor is not in the directory, so it has no entry.
    EXPECT_FALSE(r.config.sites[2].directoryEntry);
    // A phone= in the file wins over the directory's 999.
    EXPECT_EQ(r.config.sites[4].phone, "123") << "phone= goes before the directory";

    const std::string named = "directory=" + (root / "sites.sdb").string();
    std::vector<std::pair<int, std::string>> errors;
    for (const auto& e : r.errors)
        errors.emplace_back(e.line, e.message);
    EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{
                          {6, "site \"Ridge\" has no phone= and its entry in " + named +
                                  " has no telephone number"},
                          {9, "site \"Moor\" has no phone= and " + named + " does not list it"},
                          {19, "site \"Fen\": its entry in " + named +
                                   ": phone=555 12 34 may hold only digits, '+', '-' and ';'"},
                      }));

    // A directory that is missing, or is another table, is one error at
    // its line.
    Write(root / "junk.sdb", "not a table");
    for (const std::string file : {"none.sdb", "junk.sdb"}) {
        Write(root / "svc.conf", "[site Valley]\nport=/dev/ttyUSB0\nline=dialup\n"
                                 "[service]\ndirectory=" +
                                     file + "\n");
        const TConfigResult bad = LoadServiceConfig(conf);
        ASSERT_EQ(bad.errors.size(), 1u) << AllErrors(bad);
        EXPECT_EQ(bad.errors[0].line, 5);
        EXPECT_NE(bad.errors[0].message.find("directory=" + (root / file).string()),
                  std::string::npos)
            << bad.errors[0].message;
    }
}

// A path that does not exist and a folder each give one error that has no line number, so Text is
// the path followed by ": cannot be read: " and the reason.
TEST(ServiceConfigLoad, AFileThatCannotBeReadIsOneErrorNamingIt) {
    TTempFolder dir;
    for (const auto& [path, why] : std::vector<std::pair<std::string, std::string>>{
             {dir.Path() + "/none.conf", "no such file"}, {dir.Path(), "not a regular file"}}) {
        const TConfigResult r = LoadServiceConfig(path);
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0].Text(), path + ": cannot be read: " + why);
    }
}

} // namespace

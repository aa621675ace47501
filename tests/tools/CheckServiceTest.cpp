// SPDX-License-Identifier: GPL-3.0-or-later
// The monitoring plugin through the service: a supervisor watching
// simulated sites behind its HTTP endpoint on 127.0.0.1, asked as the
// plugin asks it, whose verdicts must be those of a session on the site
// itself; then the ways the check cannot look (no service, an error, an
// answer that is not one, no answer in time, a certificate nobody vouches
// for), each an UNKNOWN that says why.
#include "HttpServer.h"
#include "PluginCheck.h"
#include "PortCheck.h"
#include "ServiceAnswer.h"
#include "ServiceCheck.h"
#include "SimLine.h"
#include "SimPorts.h"
#include "Supervisor.h"
#include "TestCertificate.h"
#include "WebApi.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The fixture as a char array, so it can be joined to "sim:" and passed to ReadText.
constexpr char kFixture[] = TVS_TEST_DATA "/plugin-site.json";

// Reads the whole file as bytes into one string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixture site as a site's name asks for it: "Test" as it is (a fault,
// a value out of its alarm limits, one out of its warning limits),
// "warned" with only the value out of its warning limits, "calm" with
// everything within.
std::string SiteText(const std::string& name) {
    // Parsed anew on each call, so each site's text is edited from the fixture as it stands.
    json site = json::parse(ReadText(kFixture));
    if (name == "Test") return site.dump();
    // devices[0] is the TV Amplifier at 0x02. Setting its state to 0 and moving parameters 1
    // (Reflected Power) and 2 (Drain Voltage) takes away what makes Test critical.
    json& server = site["devices"][0];
    server["state"] = 0;
    // warned's 80 is at or above the reflected power's warning high of 50; the 30 of calm and cut
    // is inside 0:50.
    server["parameters"][1]["value"] = name == "warned" ? 80 : 30;
    // 32 lies inside the drain voltage's alarm range of 30:34.
    server["parameters"][2]["value"] = 32;
    server["parameters"][2].erase("alarm");
    return site.dump();
}

// The port is never opened as given: StartService's factory supplies each site's line. The 1 s
// scan lets every site be scanned soon after start.
TSiteConfig SiteNamed(const std::string& name) {
    TSiteConfig site;
    site.name = name;
    site.port = "test";
    site.scan = 1s;
    return site;
}

// The deadline is now plus the timeout, fixed when the check is built. The result is judged here,
// so tests compare the plugin's status and line.
TCheckResult Check(const std::string& url, const std::string& site,
                   std::optional<std::uint8_t> device = std::nullopt,
                   std::chrono::milliseconds timeout = 20s) {
    TServiceCheck check;
    check.url = url;
    check.site = site;
    check.device = device;
    check.deadline = std::chrono::steady_clock::now() + timeout;
    return JudgeSite(CheckThroughService(check));
}

class PluginService : public ::testing::Test {
protected:
    void StartService() {
        // cut gets calm's values through SiteText, so only its lost line can make it critical.
        for (const char* name : {"Test", "warned", "calm", "cut"})
            config_.sites.push_back(SiteNamed(name));
        // The supervisor calls this factory once per site. Each line fills its simulated site from
        // that site's text.
        supervisor_ = std::make_unique<TSupervisor>(config_, [this](const TSiteConfig& site) {
            const std::string text = SiteText(site.name);
            auto line = std::make_unique<TControlledLine>(
                [text](sim::TSiteConfig& config) { config = sim::ParseSite(text, "plugin site"); });
            // Ownership of the line passes to the supervisor with the unique_ptr. cut_ is a plain
            // pointer into it, and is only used while supervisor_ lives.
            if (site.name == "cut") cut_ = line.get();
            return line;
        });
        ASSERT_TRUE(supervisor_->Start(dir_.filePath("service.db").toStdString()))
            << supervisor_->Error();
        // The api is given a clock fixed at one millisecond count, so answers do not depend on
        // when the test runs.
        api_ = std::make_unique<TWebApi>(*supervisor_, config_, false, TUserPasswords(),
                                         [] { return std::int64_t{1'800'000'000'000}; });
        server_ = std::make_unique<THttpServer>(
            [this](const THttpRequest& request) { return api_->Serve(request); });
        // Port 0 lets the system choose a free port, which Port() then reports. The empty
        // certificate and key make this a plain HTTP server.
        ASSERT_TRUE(server_->Start({"127.0.0.1", 0, {}, {}, 1024})) << server_->Error();
        url_ = "http://127.0.0.1:" + std::to_string(server_->Port());
        // Every site scanned at least once; then one line is cut, and the
        // service finds its site unreachable.
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                // Waits until every configured site has a snapshot with at least one scan, so no
                // case below can be judged "not reached yet".
                for (const TSiteConfig& s : config_.sites) {
                    const auto site = supervisor_->SiteSnapshot(s.name);
                    if (!site || site->scans.count == 0) return false;
                }
                return true;
            },
            60s));
        // The line stops answering. Waiting until cut's snapshot is down makes the cut case below
        // see an unreachable site and not its last scan.
        cut_->Answer(false);
        ASSERT_TRUE(RunEventsUntil([&] { return !supervisor_->SiteSnapshot("cut")->up; }, 60s));
    }

    // Members are destroyed in reverse order: first the server that calls api_, then the api built
    // on *supervisor_, then the supervisor, and last the temporary folder that holds its database.
    QTemporaryDir dir_;
    TServiceConfig config_;
    std::unique_ptr<TSupervisor> supervisor_;
    std::unique_ptr<TWebApi> api_;
    std::unique_ptr<THttpServer> server_;
    std::string url_;
    // Stays null until the factory builds cut's line during Start.
    TControlledLine* cut_ = nullptr;
};

TEST_F(PluginService, TheServiceGivesTheVerdictOfASessionOnTheSite) {
    StartService();

    struct TCase {
        std::string site;
        std::optional<std::uint8_t> device;
        TPluginStatus status;
        std::string line;
    };
    // Reflected Power is the one value with warning limits (;0:50;); the rest carry alarm limits
    // (;;low:high).
    const std::string perf =
        "'0x02 TV Amplifier Forward Power (W)'=500;;400:600 '0x02 TV Amplifier Reflected Power "
        "(W)'=30;0:50; "
        "'0x02 TV Amplifier Drain Voltage (V)'=32;;30:34 '0x03 Transmitter Mains (V)'=230;;207:253";
    // Address 3 narrows Test to its Transmitter Mains; address 9 is no device. A site the service
    // does not know comes back as the service's 404 and its message, judged UNKNOWN.
    const std::vector<TCase> cases = {
        {"calm",
         {},
         TPluginStatus::Ok,
         "TVSUPERVISOR OK - calm: 4 values within their limits | " + perf},
        {"warned",
         {},
         TPluginStatus::Warning,
         "TVSUPERVISOR WARNING - warned: 0 critical, 1 warning: 0x02 TV Amplifier Reflected Power "
         "80 W at or "
         "above 50 | '0x02 TV Amplifier Forward Power (W)'=500;;400:600 '0x02 TV Amplifier "
         "Reflected Power (W)'=80;0:50; "
         "'0x02 TV Amplifier Drain Voltage (V)'=32;;30:34 '0x03 Transmitter Mains "
         "(V)'=230;;207:253"},
        {"Test", 3, TPluginStatus::Ok,
         "TVSUPERVISOR OK - Test: 1 value within their limits | '0x03 Transmitter Mains "
         "(V)'=230;;207:253"},
        {"Test", 9, TPluginStatus::Critical,
         "TVSUPERVISOR CRITICAL - Test: no device at the address asked for"},
        {"nowhere",
         {},
         TPluginStatus::Unknown,
         "TVSUPERVISOR UNKNOWN - nowhere: the service at " + url_ +
             " answered HTTP 404: no site is named nowhere"},
    };
    for (const TCase& c : cases) {
        const TCheckResult r = Check(url_, c.site, c.device);
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.status, c.status) << r.line;
    }

    // The site that no longer answers, whatever its devices last said.
    const TCheckResult cut = Check(url_, "cut");
    EXPECT_EQ(cut.status, TPluginStatus::Critical);
    // Only the start is compared, since the contact time depends on when cut was last scanned.
    EXPECT_THAT(cut.line, StartsWith("TVSUPERVISOR CRITICAL - cut: the site does not answer the "
                                     "service (last contact 20"));

    // The site with a fault and both kinds of excess reads the same through
    // the service as through a session of the check's own.
    const TCheckResult through = Check(url_ + "/", "Test");
    // The trailing slash on the address must still reach the same endpoint.
    EXPECT_EQ(through.status, TPluginStatus::Critical);
    // Two critical, the amplifier's fault and the drain voltage beyond its alarm limits, and one
    // warning, the reflected power.
    EXPECT_THAT(through.line, HasSubstr("2 critical, 1 warning: 0x02 "));
    // A session of the check's own on the same fixture gives the reference line; the service path
    // must match it to the byte.
    TPortCheck port;
    port.port = std::string("sim:") + kFixture;
    port.site = "Test";
    port.timeout = 20s;
    TPathSerialProvider provider(port.port);
    EXPECT_EQ(through.line, JudgeSite(CheckThroughPort(port, provider)).line);

    // A service that is not there.
    server_->Stop();
    // With the server stopped, the connection fails and the plugin reports UNKNOWN with the reason
    // appended.
    const TCheckResult gone = Check(url_, "calm");
    EXPECT_EQ(gone.status, TPluginStatus::Unknown);
    EXPECT_THAT(gone.line, StartsWith("TVSUPERVISOR UNKNOWN - calm: the service at " + url_ +
                                      " cannot be reached: "));
}

TEST_F(PluginService, BeforeTheServiceHasTriedTheSiteThePluginDoesNotGuess) {
    config_.sites.push_back(SiteNamed("Test"));
    // Each line is told not to answer before the supervisor starts, so the site has nothing to
    // report when asked.
    TSupervisor fresh(config_, [](const TSiteConfig&) {
        auto line = std::make_unique<TControlledLine>();
        line->Answer(false);
        return line;
    });
    ASSERT_TRUE(fresh.Start(dir_.filePath("fresh.db").toStdString())) << fresh.Error();
    TWebApi api(fresh, config_, false, TUserPasswords(), [] { return std::int64_t{1}; });
    // Asked at once, before any report of the site's worker is taken.
    THttpRequest request;
    request.method = "GET";
    request.path = "/api/v1/parameters";
    request.query = "site=Test";
    const THttpResponse answer = api.Serve(request);
    ASSERT_EQ(answer.status, 200) << answer.body;
    TSiteHealth health;
    health.site = "Test";
    std::string error;
    // std::nullopt asks for every device of the site.
    ASSERT_TRUE(ReadServiceAnswer(answer.body, std::nullopt, health, error)) << error;
    const TCheckResult r = JudgeSite(health);
    EXPECT_EQ(r.line, "TVSUPERVISOR UNKNOWN - Test: the service has not reached the site yet");
    EXPECT_EQ(r.status, TPluginStatus::Unknown);
}

// A server that answers every request with `answer`.
class Answering {
public:
    // The server replies with the same response to every request. A non-empty certificate and key
    // make it serve TLS. If Start fails, Ok() is false, which every caller asserts.
    explicit Answering(THttpResponse answer, std::string certPem = {}, std::string keyPem = {})
        : server_([answer](const THttpRequest&) { return answer; }) {
        ok_ = server_.Start({"127.0.0.1", 0, certPem, keyPem, 1024});
    }
    bool Ok() const { return ok_; }
    // The caller chooses the scheme, so a TLS server can also be addressed with http.
    std::string Url(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(server_.Port());
    }

private:
    THttpServer server_;
    bool ok_ = false;
};

// Builds a response with only a status and a body.
THttpResponse Answer(int status, std::string body) {
    THttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// One device at 19 (0x13) with one watched value, 12.5, inside 8:15. Priority "high" marks these
// limits as alarm limits.
constexpr char kCalmAnswer[] =
    R"({"site": "Hill", "up": true, "last_contact_ms": 1767323045678, "devices": [
         {"address": 19, "title": "Exciter", "state": 0, "fault": false, "fault_text": "",
          "answered": true, "parameters": [
            {"index": 0, "name": "Output", "unit": "W", "value": 12.5, "low": 8, "high": 15,
             "watched": true, "outside": false, "priority": "high"}]}]})";

TEST(PluginServiceAnswers, WhatIsNotAnAnswerIsUnknownAndSaysWhy) {
    struct TCase {
        int status;
        std::string body;
        std::string why;
    };
    // An empty reason marks the one answer that must judge OK. An error body's "error" text
    // follows the status; an empty body gives the status alone. 9 MiB of spaces is over the
    // 8388608-byte (8 × 1024 × 1024) cap.
    const std::vector<TCase> cases = {
        {200, kCalmAnswer, ""},
        {500, R"({"error": "the service's database cannot be read"})",
         "answered HTTP 500: the service's database cannot be read"},
        {401, "", "answered HTTP 401"},
        {302, "", "answered HTTP 302"},
        {200, "<html>", "the service's answer is not JSON"},
        {200, R"({"up": true})",
         "the service's answer is not understood: the answer has no \"devices\""},
        // More than the plugin takes from any service.
        {200, std::string(9 * 1024 * 1024, ' '), "sent more than 8388608 bytes"},
    };
    for (const TCase& c : cases) {
        Answering server(Answer(c.status, c.body));
        ASSERT_TRUE(server.Ok());
        const TCheckResult r = Check(server.Url(), "Hill");
        if (c.why.empty()) {
            EXPECT_EQ(r.line, "TVSUPERVISOR OK - Hill: 1 value within their limits | "
                              "'0x13 Exciter Output (W)'=12.5;;8:15");
            continue;
        }
        EXPECT_EQ(r.status, TPluginStatus::Unknown) << r.line;
        EXPECT_THAT(r.line, StartsWith("TVSUPERVISOR UNKNOWN - Hill: "));
        EXPECT_THAT(r.line, HasSubstr(c.why));
        // Whatever the body held, the result stays one line.
        EXPECT_EQ(r.line.find('\n'), std::string::npos);
    }
}

TEST(PluginServiceAnswers, TheReaderRefusesEveryAnswerOfAnotherShape) {
    const json calm = json::parse(kCalmAnswer);
    // Returns calm with the value at the JSON pointer replaced, or with that member removed when
    // the value is discarded.
    const auto with = [&calm](const std::string& pointer, json value) {
        json d = calm;
        if (value.is_discarded())
            d[json::json_pointer(pointer).parent_pointer()].erase(
                json::json_pointer(pointer).back());
        else
            d[json::json_pointer(pointer)] = std::move(value);
        return d.dump();
    };
    // A discarded value, used as the marker for "remove this member".
    const json none(json::value_t::discarded);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[]", "the answer is not a JSON object"},
        {with("/up", "yes"), "the answer.up is not true, false or null"},
        {with("/devices", json::object()), "the answer.devices is not a list"},
        {with("/devices/0", 7), "devices[0] is not an object"},
        {with("/devices/0/address", 256), "devices[0].address is not a bus address from 0 to 255"},
        {with("/devices/0/address", -1), "devices[0].address is not a bus address from 0 to 255"},
        {with("/devices/0/title", none), "devices[0] has no \"title\""},
        {with("/devices/0/answered", 1), "devices[0].answered is not true or false"},
        {with("/devices/0/parameters/0/value", "12.5"),
         "devices[0].parameters[0].value is not a number"},
        {with("/devices/0/parameters/0/high", nullptr),
         "devices[0].parameters[0].high is not a number"},
        {with("/devices/0/parameters/0/priority", "urgent"),
         "devices[0].parameters[0].priority is neither \"high\" nor \"warning\""},
        // A malformed device is refused even when another one is asked for.
        {with("/devices/0/parameters/0/watched", none),
         "devices[0].parameters[0] has no \"watched\""},
    };
    for (const auto& [body, why] : cases) {
        TSiteHealth health;
        std::string error;
        // No case's answer holds device 0x20, so none of these refusals depends on which device is
        // asked for.
        EXPECT_FALSE(ReadServiceAnswer(body, 0x20, health, error)) << body;
        EXPECT_EQ(error, "the service's answer is not understood: " + why);
    }

    // What the service says of its devices, as the port check would say it.
    json d = calm;
    // A second device at 20 (0x14) that did not answer. The first has a fault and its only
    // parameter is unwatched, so the line has two critical entries and no performance data. The
    // site name is empty because health.site is never set.
    d["devices"].push_back(d["devices"][0]);
    d["devices"][1]["address"] = 20;
    d["devices"][1]["answered"] = false;
    d["devices"][0]["fault"] = true;
    d["devices"][0]["fault_text"] = "ALR VSWR";
    d["devices"][0]["parameters"][0]["watched"] = false;
    TSiteHealth health;
    std::string error;
    ASSERT_TRUE(ReadServiceAnswer(d.dump(), std::nullopt, health, error)) << error;
    EXPECT_EQ(JudgeSite(health).line,
              "TVSUPERVISOR CRITICAL - : 2 critical, 0 warning: 0x13 Exciter ALR VSWR; 0x14 "
              "Exciter did not answer");
    // A site that is down is critical whatever its devices last said.
    d["up"] = false;
    // error is reused from above; a successful read is expected to leave it alone, as ASSERT_TRUE
    // checks.
    TSiteHealth down;
    down.site = "Hill";
    ASSERT_TRUE(ReadServiceAnswer(d.dump(), std::nullopt, down, error)) << error;
    // The last contact comes from last_contact_ms and is written in UTC.
    EXPECT_EQ(JudgeSite(down).line, "TVSUPERVISOR CRITICAL - Hill: the site does not answer the "
                                    "service (last contact 2026-01-02 03:04:05 UTC)");
}

TEST(PluginServiceAnswers, TheTimeOutHoldsAndTheRequestCarriesTheNameAndTheUser) {
    // A service that takes the connection and never answers.
    QTcpServer silent;
    // Any free port on the loopback address.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QByteArray request;
    std::unique_ptr<QTcpSocket> held;
    // Holding the accepted socket keeps the connection open, and appending on readyRead collects
    // the request the plugin sent.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        held.reset(silent.nextPendingConnection());
        QObject::connect(held.get(), &QTcpSocket::readyRead, [&] { request += held->readAll(); });
    });
    TServiceCheck check;
    // The /tvs/ prefix must be kept before the API path.
    check.url = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/tvs/";
    // A site name with &, a space, + and a non-ASCII letter, which the query must percent-encode
    // byte by byte in UTF-8.
    check.site = "a&b c+é";
    check.user = "nagios";
    check.password = "pw";
    const auto started = std::chrono::steady_clock::now();
    // A 500 ms deadline.
    check.deadline = started + 500ms;
    const TCheckResult r = JudgeSite(CheckThroughService(check));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.line, "TVSUPERVISOR UNKNOWN - a&b c+é: the service at " + check.url +
                          " did not answer within the time-out");
    // The 500 ms deadline must end the wait; 3 s leaves room for a slow machine.
    EXPECT_LT(took, 3s);
    EXPECT_THAT(request.toStdString(),
                StartsWith("GET /tvs/api/v1/parameters?site=a%26b%20c%2B%C3%A9 HTTP/1.1\r\n"));
    // With a user and a password set, the request carries a Basic Authorization header.
    EXPECT_THAT(request.toStdString(), HasSubstr("\r\nAuthorization: Basic bmFnaW9zOnB3\r\n"));
}

TEST(PluginServiceAnswers, OverTlsTheServiceMustShowACertificateTheCaFileVouchesFor) {
    QTemporaryDir dir;
    // The certificate and key are written into a temporary folder that is removed when the test
    // ends.
    const TTestCertificate tls = MakeTestCertificate(dir.path());
    if (tls.noOpenssl) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(tls.error.empty()) << tls.error;
    Answering server(Answer(200, kCalmAnswer), tls.cert, tls.key);
    ASSERT_TRUE(server.Ok());

    const auto check = [&](const std::string& url, const std::string& caFile) {
        TServiceCheck c;
        c.url = url;
        c.site = "Hill";
        c.caFile = caFile;
        c.deadline = std::chrono::steady_clock::now() + 20s;
        return JudgeSite(CheckThroughService(c)).line;
    };
    // The server's certificate is self-signed, so naming it as the CA file is enough to verify it.
    EXPECT_THAT(check(server.Url("https"), tls.certFile),
                StartsWith("TVSUPERVISOR OK - Hill: 1 value"));
    // Without a CA file, nothing vouches for the self-signed certificate and the connection fails
    // as unreachable.
    EXPECT_THAT(check(server.Url("https"), ""),
                StartsWith("TVSUPERVISOR UNKNOWN - Hill: the service at " + server.Url("https") +
                           " cannot be reached: "));
    // A CA file that cannot be read is reported as holding no PEM certificate.
    EXPECT_EQ(check(server.Url("https"), tls.certFile + ".missing"),
              "TVSUPERVISOR UNKNOWN - Hill: --ca-file " + tls.certFile +
                  ".missing holds no PEM certificate");
    // A CA file is refused with an http address before anything is sent.
    EXPECT_EQ(check(server.Url("http"), tls.certFile),
              "TVSUPERVISOR UNKNOWN - Hill: --ca-file is for an https:// address");
    // An address with a query is not accepted as the service's address.
    EXPECT_EQ(check("http://127.0.0.1:1?site=x", ""),
              "TVSUPERVISOR UNKNOWN - Hill: --url http://127.0.0.1:1?site=x is not the service's "
              "address (http://HOST:PORT or https://HOST:PORT)");
}

} // namespace

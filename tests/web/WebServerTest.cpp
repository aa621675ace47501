// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP endpoint on 127.0.0.1 in front of a supervisor watching a
// simulated site: reading, changing with and without the right user,
// TLS with a certificate made for the test, and requests that are too
// large or malformed, after each of which the server still answers.
#include "HttpServer.h"
#include "LineLease.h"
#include "SimLine.h"
#include "Supervisor.h"
#include "TestCertificate.h"
#include "WebApi.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// "secret" at cost 4.
constexpr char kSecret[] = "$2b$04$KBCwKxOzLha2MUDgW0PjXe/hE/UCO9qF89dOydoHjSwxcHev5LRn.";

// Wall-clock milliseconds since the epoch, given to the API as its clock so that relative query
// times count back from the real present.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// What Fetch keeps of an answer. status is 0 when no HTTP answer came, for example after a refused
// TLS handshake or a closed connection.
struct TReply {
    int status = 0;
    json body;
    QByteArray authenticate;
    QByteArray allow;
    QByteArray retryAfter;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Builds a supervisor with one simulated site, the API over it, and the HTTP server in front on a
// port the system picks. Tests that need a special handler replace server_ directly and do not
// call Start.
class WebServer : public ::testing::Test {
protected:
    // `web`: a web configuration with alice's password, else none.
    void Start(bool web, const std::string& certPem = {}, const std::string& keyPem = {}) {
        // The factory gives the supervisor a controlled line and keeps a raw pointer to it in
        // line_, so tests can change what the site answers; the supervisor owns the line.
        supervisor_ = std::make_unique<TSupervisor>(NorthConfig(), [this](const TSiteConfig&) {
            auto line = std::make_unique<TControlledLine>();
            line_ = line.get();
            return line;
        });
        // The database goes into the temporary folder, so each test starts with an empty store.
        ASSERT_TRUE(supervisor_->Start(dir_.filePath("service.db").toStdString()))
            << supervisor_->Error();
        // With web true the API accepts changes and knows alice with kSecret; with web false it
        // gets no users.
        api_ = std::make_unique<TWebApi>(
            *supervisor_, NorthConfig(), web,
            web ? TUserPasswords(std::map<std::string, std::string>{{"alice", kSecret}})
                : TUserPasswords(),
            NowMs);
        // The handler reaches api_ through this, so api_ must outlive the server, which the member
        // order below ensures.
        server_ = std::make_unique<THttpServer>(
            [this](const THttpRequest& request) { return api_->Serve(request); });
        THttpServer::TOptions options;
        options.host = "127.0.0.1";
        // Port 0 lets the system choose a free port; Port() reads it back for Url and Raw.
        options.port = 0;
        options.certPem = certPem;
        options.keyPem = keyPem;
        ASSERT_TRUE(server_->Start(options)) << server_->Error();
        ASSERT_GT(server_->Port(), 0);
        // Without this a system-wide proxy could take the requests meant for 127.0.0.1.
        nam_.setProxy(QNetworkProxy::NoProxy);
    }

    QUrl Url(const QString& path, const char* scheme = "http") const {
        return QUrl(QString("%1://127.0.0.1:%2%3").arg(scheme).arg(server_->Port()).arg(path));
    }

    // Sends one request and waits up to 10 s for its answer. credentials are user:password, sent
    // as Basic authentication. tls, when given, replaces the request's TLS configuration.
    TReply Fetch(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                 const QByteArray& credentials = {}, const QSslConfiguration* tls = nullptr) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!credentials.isEmpty())
            request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
        if (tls) request.setSslConfiguration(*tls);
        // HEAD has no body to wait for, which only head() knows.
        QNetworkReply* reply =
            method == "HEAD" ? nam_.head(request) : nam_.sendCustomRequest(request, method, body);
        // A timeout is reported, but the reply is still read, so the test sees what arrived
        // instead of hanging.
        const bool done = RunEventsUntil([reply] { return reply->isFinished(); }, 10s);
        TReply r;
        EXPECT_TRUE(done) << "no answer to " << method.constData() << " "
                          << url.toString().toStdString();
        r.error = reply->error();
        // Without an HTTP answer there is no status attribute, and toInt() yields 0.
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.authenticate = reply->rawHeader("WWW-Authenticate");
        r.allow = reply->rawHeader("Allow");
        r.retryAfter = reply->rawHeader("Retry-After");
        const QByteArray text = reply->readAll();
        // With exceptions turned off, nlohmann returns a discarded value for text that is not
        // JSON, such as an empty body.
        r.body = json::parse(text.toStdString(), nullptr, false);
        // The reply belongs to nam_; deleteLater frees it once control is back in the event loop.
        reply->deleteLater();
        return r;
    }

    // Bytes as a client that does not follow the rules sends them; the
    // status of the answer, 0 for none.
    int Raw(const QByteArray& bytes) {
        // A bare socket sends what QNetworkAccessManager would not build, such as a broken escape
        // or a bad header line.
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", static_cast<quint16>(server_->Port()));
        if (!RunEventsUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5s))
            return 0;
        socket.write(bytes);
        QByteArray answer;
        // Reads until the end of the answer's header, because the status is all Raw returns.
        RunEventsUntil(
            [&] {
                answer += socket.readAll();
                // Either ending is enough: a refused request may be closed with no answer at all,
                // which Raw reports as 0.
                return answer.contains("\r\n\r\n") ||
                       socket.state() == QAbstractSocket::UnconnectedState;
            },
            10s);
        // "HTTP/1.1 400 Bad Request"
        return answer.startsWith("HTTP/1.") ? answer.mid(9, 3).toInt() : 0;
    }

    // The server counts as alive when the list of sites still comes back with 200.
    bool StillAnswers() { return Fetch("GET", Url("/api/v1/sites")).status == 200; }

    std::string StateOf(const std::string& alarm) {
        return StoredState(supervisor_->Store(), alarm);
    }

    // The whole journal; the tests read back() as the newest line.
    std::vector<TJournalEntry> Journal() { return supervisor_->Store().Journal({}).value(); }

    // Waits for the first scan to store the site's parameter names. It then has the line report
    // 2600, the raw value the values test later finds above the high limit, and waits up to 30 s
    // for kVoltage to become unacknowledged.
    void Raise() {
        ASSERT_TRUE(RunEventsUntil(
            [&] { return !supervisor_->Store().ParameterNames("north").value().empty(); }, 30s));
        line_->Hold(kServer, 0, 2600);
        ASSERT_TRUE(RunEventsUntil([&] { return StateOf(kVoltage) == "unacknowledged"; }, 30s));
    }

    // Members are destroyed in reverse order: nam_ first, then the server, the API it calls, the
    // supervisor the API reads, and last the folder holding the database.
    QTemporaryDir dir_;
    // Not owned; set by the line factory.
    TControlledLine* line_ = nullptr;
    std::unique_ptr<TSupervisor> supervisor_;
    std::unique_ptr<TWebApi> api_;
    std::unique_ptr<THttpServer> server_;
    QNetworkAccessManager nam_;
};

TEST_F(WebServer, ReadsTheSitesAlarmsAndValues) {
    Start(false);
    Raise();
    TReply sites = Fetch("GET", Url("/api/v1/sites"));
    ASSERT_EQ(sites.status, 200);
    ASSERT_EQ(sites.body["sites"].size(), 1u) << sites.body.dump();
    const json& north = sites.body["sites"][0];
    EXPECT_EQ(north["site"], "north");
    EXPECT_EQ(north["state"], "watching");
    EXPECT_TRUE(north["last_contact_ms"].is_number());
    // The held value raises exactly one alarm, counted either as high or as warning.
    EXPECT_EQ(north["alarms"]["high"].get<int>() + north["alarms"]["warning"].get<int>(), 1);

    const TReply alarms = Fetch("GET", Url("/api/v1/alarms?site=north&limit=5"));
    ASSERT_EQ(alarms.status, 200);
    ASSERT_EQ(alarms.body["alarms"].size(), 1u) << alarms.body.dump();
    EXPECT_EQ(alarms.body["alarms"][0]["alarm"], kVoltage);
    EXPECT_EQ(alarms.body["alarms"][0]["state"], "unacknowledged");
    // The journal ends with the raise, newest line last.
    ASSERT_FALSE(alarms.body["journal"].empty());
    EXPECT_EQ(alarms.body["journal"].back()["to"], "unacknowledged");
    // An unknown site is answered 404, not with an empty list.
    EXPECT_EQ(Fetch("GET", Url("/api/v1/alarms?site=south")).status, 404);

    const TReply values =
        Fetch("GET", Url("/api/v1/values?site=north&device=SS200-1907-0042&parameter=0&from=1h"));
    ASSERT_EQ(values.status, 200) << values.body.dump();
    bool high = false;
    for (const json& v : values.body["values"])
        high = high || v["raw"] == 2600;
    EXPECT_TRUE(high) << values.body.dump();
    // The limits the device's own check uses, which the value above crossed.
    ASSERT_TRUE(values.body["limits"].is_object()) << values.body.dump();
    const double low = values.body["limits"]["low"], top = values.body["limits"]["high"];
    EXPECT_LT(low, top);
    // value is sent as text in the parameter's units; read as a number, the newest one exceeds the
    // high limit.
    EXPECT_GT(std::stod(values.body["values"].back()["value"].get<std::string>()), top);
    // The alarm names its parameter and tells its value as the value log
    // does, in the parameter's units.
    const json& alarm = alarms.body["alarms"][0];
    // The alarm and the value log must agree on the device title, the parameter name and the unit.
    EXPECT_EQ(alarm["device_title"], values.body["device_title"]);
    EXPECT_EQ(alarm["parameter_name"], values.body["name"]);
    EXPECT_EQ(alarm["unit"], values.body["dim"]);
    EXPECT_EQ(alarm["value_raw"], 2600);
    for (const json& v : values.body["values"]) {
        if (v["raw"] != 2600) continue;
        // The alarm's value text is the same as the text of the log row with the same raw value.
        EXPECT_EQ(alarm["value"], v["value"]);
    }
    EXPECT_TRUE(alarm["limit"].is_string()) << alarm.dump();
    EXPECT_TRUE(alarm["raised_ms"].is_number()) << alarm.dump();
    // The alarm is not yet acknowledged, so it has no acknowledgement time.
    EXPECT_TRUE(alarm["acknowledged_at_ms"].is_null()) << alarm.dump();
    // A read is bounded, and says when it left values out.
    const TReply one = Fetch(
        "GET", Url("/api/v1/values?site=north&device=SS200-1907-0042&parameter=0&from=1h&limit=1"));
    ASSERT_EQ(one.status, 200) << one.body.dump();
    // limit=1 returns one row, and truncated tells whether more rows existed.
    EXPECT_EQ(one.body["values"].size(), 1u);
    EXPECT_EQ(one.body["truncated"], values.body["values"].size() > 1);
    EXPECT_EQ(values.body["truncated"], false);
    const TReply all = Fetch("GET", Url("/api/v1/alarms?since=1h"));
    const TReply newest = Fetch("GET", Url("/api/v1/alarms?since=1h&limit=1"));
    ASSERT_EQ(newest.status, 200);
    ASSERT_EQ(newest.body["journal"].size(), 1u);
    // With limit=1 the journal keeps its newest line, the last line of the unlimited answer, not
    // the oldest.
    EXPECT_EQ(newest.body["journal"][0], all.body["journal"].back());
    EXPECT_EQ(newest.body["truncated"], all.body["journal"].size() > 1);
    EXPECT_EQ(all.body["truncated"], false);
    const TReply nodevice =
        Fetch("GET", Url("/api/v1/values?site=north&device=nothing&parameter=0"));
    // An unknown device is answered 404, and the error quotes its name.
    EXPECT_EQ(nodevice.status, 404);
    EXPECT_NE(nodevice.body["error"].get<std::string>().find("no device \"nothing\""),
              std::string::npos);
    // HEAD is answered like GET; Fetch sends it through head().
    EXPECT_EQ(Fetch("HEAD", Url("/api/v1/sites")).status, 200);
}

TEST_F(WebServer, AChangeNeedsTheRightUserAndNamesThem) {
    Start(true);
    Raise();
    const QByteArray ack = R"({"alarm":")" + QByteArray(kVoltage) + R"(","comment":"on it"})";
    const std::size_t lines = Journal().size();
    // Four failures: no credentials, a wrong password, a user nobody has, and a name with no colon
    // or password. Each must be refused with a Basic challenge and leave the alarm state and the
    // journal unchanged.
    for (const QByteArray& who : {QByteArray(), QByteArray("alice:wrong"),
                                  QByteArray("mallory:secret"), QByteArray("alice")}) {
        const TReply r = Fetch("POST", Url("/api/v1/ack"), ack, who);
        EXPECT_EQ(r.status, 401) << who.constData();
        EXPECT_TRUE(r.authenticate.startsWith("Basic realm=")) << r.authenticate.constData();
        EXPECT_EQ(StateOf(kVoltage), "unacknowledged");
        EXPECT_EQ(Journal().size(), lines) << "nothing journalled for " << who.constData();
    }
    // A stranger's malformed body is not even read.
    EXPECT_EQ(Fetch("POST", Url("/api/v1/ack"), "{", "alice:wrong").status, 401);
    EXPECT_EQ(Fetch("POST", Url("/api/v1/ack"), "{", "alice:secret").status, 400);

    const TReply done = Fetch("POST", Url("/api/v1/ack"), ack, "alice:secret");
    ASSERT_EQ(done.status, 200) << done.body.dump();
    // changed counts the alarms the operation affected, here one.
    EXPECT_EQ(done.body["changed"], 1);
    EXPECT_EQ(StateOf(kVoltage), "acknowledged");
    // The journal names the user from the credentials; the body carries no user.
    const TJournalEntry last = Journal().back();
    EXPECT_EQ(last.toState, "acknowledged");
    EXPECT_EQ(last.user, "alice");
    EXPECT_EQ(last.comment, "on it");
    // The listed alarm carries who acknowledged it, the comment, and the time of that journal
    // line.
    const json listed = Fetch("GET", Url("/api/v1/alarms?site=north")).body["alarms"][0];
    EXPECT_EQ(listed["acknowledged_by"], "alice");
    EXPECT_EQ(listed["comment"], "on it");
    EXPECT_EQ(listed["acknowledged_at_ms"], last.timeMs);

    // Understood, and refused by the service: it says why.
    const TReply again = Fetch("POST", Url("/api/v1/ack"), ack, "alice:secret");
    // A second ack of the same alarm parses, but the service refuses it with 422 and ok false.
    EXPECT_EQ(again.status, 422);
    EXPECT_FALSE(again.body["ok"].get<bool>());
    // Another kind of operation by alice is journalled under her name as well.
    const TReply off = Fetch("POST", Url("/api/v1/out-of-service"), R"({"site":"north","on":true})",
                             "alice:secret");
    EXPECT_EQ(off.status, 200) << off.body.dump();
    EXPECT_EQ(Journal().back().user, "alice");
}

TEST_F(WebServer, WrongPasswordsAreSlowedDownWhileAUserJustVerifiedGetsIn) {
    Start(true);
    const QByteArray call = R"({"site":"north"})";
    // The first right password is verified and remembered by the gate.
    ASSERT_EQ(Fetch("POST", Url("/api/v1/call"), call, "alice:secret").status, 200);
    const std::size_t lines = Journal().size();
    // kBurst wrong passwords each get 401 and empty the gate's bucket.
    for (int i = 0; i < TAuthGate::kBurst; ++i)
        ASSERT_EQ(Fetch("POST", Url("/api/v1/call"), call, "alice:wrong").status, 401) << i;
    // With the bucket empty, a wrong password and an unknown user both get 429 with Retry-After:
    // 1.
    for (const QByteArray& who : {QByteArray("alice:wrong"), QByteArray("mallory:secret")}) {
        const TReply r = Fetch("POST", Url("/api/v1/call"), call, who);
        EXPECT_EQ(r.status, 429) << who.constData();
        EXPECT_EQ(r.retryAfter, "1");
    }
    // Neither the refused nor the throttled requests reached the journal.
    EXPECT_EQ(Journal().size(), lines);
    // Recognised without a bcrypt run, which the gate would not allow now.
    EXPECT_EQ(Fetch("POST", Url("/api/v1/call"), call, "alice:secret").status, 200);
}

TEST(WebAuthGate, FailuresSpendTheBucketAndVerifiedPasswordsAreRemembered) {
    using TTime = std::chrono::steady_clock::time_point;
    // The gate reads time only through this lambda, so the test moves the clock by hand and never
    // depends on the real one.
    TTime now{};
    TAuthGate gate(TUserPasswords(std::map<std::string, std::string>{{"alice", kSecret}}),
                   [&now] { return now; });
    const auto answer = [&gate](const char* user, const char* password) {
        return gate.Check(user, password).answer;
    };
    // A full bucket allows kBurst checks of a wrong password, each answered No.
    for (int i = 0; i < TAuthGate::kBurst; ++i)
        ASSERT_EQ(answer("alice", "wrong"), TAuthGate::TAnswer::No) << i;
    // The next check is Later, and it says to retry in one second.
    const TAuthGate::TVerdict later = gate.Check("alice", "wrong");
    EXPECT_EQ(later.answer, TAuthGate::TAnswer::Later);
    EXPECT_EQ(later.retryAfterSeconds, 1);
    // Not yet verified: even the right password waits for a token.
    EXPECT_EQ(answer("alice", "secret"), TAuthGate::TAnswer::Later);
    // Half a second is not enough for a new token; a full second is, and the right password then
    // gets Yes.
    now += 500ms;
    EXPECT_EQ(answer("alice", "secret"), TAuthGate::TAnswer::Later);
    now += 500ms;
    EXPECT_EQ(answer("alice", "secret"), TAuthGate::TAnswer::Yes);
    // A right password spends no token; the wrong one after it does.
    EXPECT_EQ(answer("nobody", "secret"), TAuthGate::TAnswer::No);
    EXPECT_EQ(answer("alice", "wrong"), TAuthGate::TAnswer::Later);
    // The password just verified is matched without a token; any other password for alice still
    // needs one.
    EXPECT_EQ(answer("alice", "secret"), TAuthGate::TAnswer::Yes) << "remembered";
    EXPECT_EQ(answer("alice", "Secret"), TAuthGate::TAnswer::Later) << "only that password";
    // Remembered for a while only; by then the bucket is full again.
    now += TAuthGate::kRemember;
    for (int i = 0; i < TAuthGate::kBurst; ++i)
        ASSERT_EQ(answer("alice", "wrong"), TAuthGate::TAnswer::No) << i;
    EXPECT_EQ(answer("alice", "secret"), TAuthGate::TAnswer::Later);
}

// Both a std::exception and a thrown int reach the server, which answers 500 with a fixed message
// and keeps serving.
TEST_F(WebServer, AHandlerThatThrowsIsAnswered500AndTheServerGoesOn) {
    server_ = std::make_unique<THttpServer>([](const THttpRequest& request) -> THttpResponse {
        if (request.path == "/std") throw std::runtime_error("broken");
        if (request.path == "/other") throw 7;
        return THttpResponse{200, "application/json", "{}", false, {}, 0};
    });
    // The fixture's Start is not used: only the server is started, so this handler never touches a
    // supervisor.
    ASSERT_TRUE(server_->Start({"127.0.0.1", 0, {}, {}, 1024})) << server_->Error();
    for (const char* path : {"/std", "/other"}) {
        const TReply r = Fetch("GET", Url(path));
        EXPECT_EQ(r.status, 500) << path;
        // The message is fixed, so the text of the exception does not reach the client.
        EXPECT_EQ(r.body["error"], "the request could not be served");
    }
    EXPECT_EQ(Fetch("GET", Url("/fine")).status, 200);
}

TEST_F(WebServer, OneAddressCannotTakeEveryConnection) {
    server_ = std::make_unique<THttpServer>([](const THttpRequest&) {
        return THttpResponse{200, "application/json", "{}", false, {}, 0};
    });
    ASSERT_TRUE(server_->Start({"127.0.0.1", 0, {}, {}, 1024})) << server_->Error();
    // A request on a connection of its own: the answer's status, 0 when the
    // server closed the connection without one.
    const auto ask = [this] {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", static_cast<quint16>(server_->Port()));
        // The request is written before the connection is up; QTcpSocket buffers it and sends it
        // once connected.
        socket.write("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray answer;
        bool closed = false;
        // closed tells a connection dropped without an answer apart from one that is only slow,
        // and in that case the status stays 0.
        QObject::connect(&socket, &QTcpSocket::disconnected, [&closed] { closed = true; });
        RunEventsUntil(
            [&] {
                answer += socket.readAll();
                return closed || answer.contains("\r\n\r\n");
            },
            5s);
        // "HTTP/1.1 " is nine characters long, so mid(9, 3) is the status code.
        return answer.startsWith("HTTP/1.") ? answer.mid(9, 3).toInt() : 0;
    };
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 16; ++i) {
        auto& socket = idle.emplace_back(std::make_unique<QTcpSocket>());
        socket->connectToHost("127.0.0.1", static_cast<quint16>(server_->Port()));
        ASSERT_TRUE(
            RunEventsUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 5s));
    }
    // The seventeenth connection is closed without an answer.
    EXPECT_EQ(ask(), 0) << "one more is closed unanswered";
    // Destroying one idle socket closes its connection and frees a place.
    idle.pop_back();
    // Retried until it gets 200, since the server learns of the close only when that event reaches
    // it.
    EXPECT_TRUE(RunEventsUntil([&] { return ask() == 200; }, 5s));
}

TEST_F(WebServer, WithoutAWebConfigurationNothingChanges) {
    Start(false);
    const std::size_t lines = Journal().size();
    for (const QByteArray& who : {QByteArray(), QByteArray("alice:secret")}) {
        const TReply r =
            Fetch("POST", Url("/api/v1/out-of-service"), R"({"site":"north","on":true})", who);
        // Without a web configuration every change is answered 403, with or without credentials,
        // and the error points to web-config=.
        EXPECT_EQ(r.status, 403);
        EXPECT_NE(r.body["error"].get<std::string>().find("web-config="), std::string::npos);
    }
    EXPECT_EQ(Journal().size(), lines);
    // No alarm was put out of service either.
    const auto alarms = supervisor_->Store().Alarms();
    for (const auto& a : alarms.value())
        EXPECT_NE(a.state, "out-of-service");
}

TEST_F(WebServer, WrongRequestsGetTheirErrorAndTheServerGoesOn) {
    Start(true);
    struct TCase {
        const char* what;
        int status;
        std::function<int()> send;
    };
    // Each case sends one wrong request and names the status it expects; StillAnswers after each
    // shows the server survived it.
    const std::vector<TCase> cases = {
        {"unknown path", 404, [&] { return Fetch("GET", Url("/api/v2/sites")).status; }},
        {"metrics nobody provides", 404, [&] { return Fetch("GET", Url("/metrics")).status; }},
        {"reading with POST", 405,
         [&] { return Fetch("POST", Url("/api/v1/sites"), "{}").status; }},
        {"changing with GET", 405, [&] { return Fetch("GET", Url("/api/v1/ack")).status; }},
        {"bad query", 400, [&] { return Fetch("GET", Url("/api/v1/alarms?limit=many")).status; }},
        {"parameters without a site", 400,
         [&] { return Fetch("GET", Url("/api/v1/parameters")).status; }},
        {"parameters of no site", 404,
         [&] { return Fetch("GET", Url("/api/v1/parameters?site=south")).status; }},
        {"broken escape", 400,
         [&] { return Raw("GET /api/v1/alarms?site=%zz HTTP/1.1\r\nHost: x\r\n\r\n"); }},
        {"too large, sent whole", 413,
         [&] {
             // A 70 KiB body sent whole is refused as too large.
             return Fetch("POST", Url("/api/v1/ack"), QByteArray(70 * 1024, 'x'), "alice:secret")
                 .status;
         }},
        {"announced far too large", 413,
         [&] {
             // Only the header announces 100,000,000 bytes, and the server answers 413 without
             // waiting for a body that never comes.
             return Raw("POST /api/v1/ack HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n"
                        "Content-Type: application/json\r\n\r\n");
         }},
        {"too large in chunks", 413,
         [&] {
             // Nine chunks of 0x2000 = 8192 bytes make 73,728 bytes, refused as too large although
             // no header announced a length.
             QByteArray chunked = "POST /api/v1/ack HTTP/1.1\r\nHost: x\r\n"
                                  "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
             for (int i = 0; i < 9; ++i)
                 chunked += "2000\r\n" + QByteArray(0x2000, 'x') + "\r\n";
             return Raw(chunked + "0\r\n\r\n");
         }},
        {"header line without a colon", 400,
         [&] { return Raw("GET /api/v1/sites HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n"); }},
        // The library hangs up on what is no request at all.
        {"not HTTP", 0, [&] { return Raw("HELLO\r\n\r\n"); }},
        {"header too large", 431,
         [&] {
             // A single header line of 100 KiB.
             return Raw("GET /api/v1/sites HTTP/1.1\r\nHost: x\r\nX-Long: " +
                        QByteArray(100 * 1024, 'a') + "\r\n\r\n");
         }},
    };
    for (const TCase& c : cases) {
        const int status = c.send();
        // The library picks the status for an oversized header, so any 4xx is accepted there.
        if (c.status == 431)
            EXPECT_TRUE(status >= 400 && status < 500) << c.what << ": " << status;
        else
            EXPECT_EQ(status, c.status) << c.what;
        EXPECT_TRUE(StillAnswers()) << "after " << c.what;
    }
    // A 405 names the allowed method in Allow and carries a JSON error.
    const TReply r = Fetch("GET", Url("/api/v1/ack"));
    EXPECT_EQ(r.allow, "POST");
    EXPECT_TRUE(r.body.contains("error"));
}

TEST_F(WebServer, ServesOverTlsWithACertificateOfItsOwn) {
    const TTestCertificate made = MakeTestCertificate(dir_.path());
    // The certificate is made with the openssl program; without it the test is skipped rather than
    // failed.
    if (made.noOpenssl) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(made.error.empty()) << made.error;
    Start(true, made.cert, made.key);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The client trusts the test certificate as its authority.
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(made.certFile)));
    const TReply sites = Fetch("GET", Url("/api/v1/sites", "https"), {}, {}, &tls);
    EXPECT_EQ(sites.status, 200) << sites.error;
    EXPECT_EQ(sites.body["sites"][0]["site"], "north");
    const TReply change =
        Fetch("POST", Url("/api/v1/call", "https"), R"({"site":"north"})", "alice:secret", &tls);
    EXPECT_EQ(change.status, 200) << change.body.dump();
    // The certificate is checked: one nobody vouches for is refused.
    QSslConfiguration untrusted = QSslConfiguration::defaultConfiguration();
    // With no authority at all the handshake fails, and Fetch sees status 0.
    untrusted.setCaCertificates({});
    // Drops the connection kept from the trusted requests, so the next request makes a new
    // handshake with the new configuration.
    nam_.clearConnectionCache();
    EXPECT_EQ(Fetch("GET", Url("/api/v1/sites", "https"), {}, {}, &untrusted).status, 0);
    // Plain HTTP to the TLS port gets no HTTP answer.
    EXPECT_EQ(Fetch("GET", Url("/api/v1/sites")).status, 0) << "no plain HTTP on the TLS port";
    // Cleared again so the trusted request below does its own handshake, which shows the failed
    // attempts left the server serving.
    nam_.clearConnectionCache();
    EXPECT_EQ(Fetch("GET", Url("/api/v1/sites", "https"), {}, {}, &tls).status, 200);
}

TEST(WebServerStart, APortInUseOrAKeyThatIsNotPemIsAnError) {
    THttpServer first([](const THttpRequest&) { return THttpResponse(); });
    ASSERT_TRUE(first.Start({"127.0.0.1", 0, {}, {}, 1024})) << first.Error();
    THttpServer second([](const THttpRequest&) { return THttpResponse(); });
    // Binding the port the first server holds must fail.
    EXPECT_FALSE(second.Start({"127.0.0.1", first.Port(), {}, {}, 1024}));
    // The operator reads why: the address is taken, not a remark of the
    // library's about its own options.
    EXPECT_NE(second.Error().find("in use"), std::string::npos) << second.Error();
    // The same object can be started again after a failed Start; text that is not PEM also fails,
    // with a reason.
    EXPECT_FALSE(second.Start({"127.0.0.1", 0, "not a certificate", "not a key", 1024}));
    EXPECT_FALSE(second.Error().empty());
}

} // namespace

// The window's side of lending: it borrows the line through the API, the
// service lets the site go and says so, a second window is refused, and
// the line goes back to the service when the window returns it.
TEST_F(WebServer, AWindowBorrowsASitesLineAndGivesItBack) {
    Start(true);
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !supervisor_->Store().ParameterNames("north").value().empty(); }, 30s));
    // The state the API reports for north, the only site.
    const auto state = [&] {
        return Fetch("GET", Url("/api/v1/sites")).body["sites"][0]["state"].get<std::string>();
    };
    // Each lease's answers as they come: (ok, why).
    using TAnswers = std::vector<std::pair<bool, QString>>;
    // Records each answer a lease signals, so the test can wait until one arrives.
    const auto listen = [](TLineLease& lease, auto signal, TAnswers& into) {
        QObject::connect(&lease, signal,
                         [&into](bool ok, const QString& why) { into.emplace_back(ok, why); });
    };
    // window and other use alice's right password and stranger a wrong one; all three talk to this
    // server.
    TLineLease window, other, stranger;
    window.SetService(Url("/"), "alice", "secret");
    other.SetService(Url("/"), "alice", "secret");
    stranger.SetService(Url("/"), "alice", "wrong");
    TAnswers borrowed, returned;
    listen(window, &TLineLease::Borrowed, borrowed);
    listen(window, &TLineLease::Returned, returned);
    // Borrow answers asynchronously, through the Borrowed signal.
    window.Borrow("north");
    ASSERT_TRUE(RunEventsUntil([&] { return !borrowed.empty(); }, 10s));
    ASSERT_TRUE(borrowed[0].first) << borrowed[0].second.toStdString();
    EXPECT_TRUE(window.Held());
    line_ = nullptr; // closed with the site's session
    EXPECT_EQ(state(), "operator-session");
    // The metrics mark the site as lent.
    EXPECT_TRUE(supervisor_->MetricsSnapshot().sites.at(0).lent);

    // Neither a second lease with the right password nor one with a wrong password gets the line.
    // Each is told why, and the site stays in the window's session.
    for (TLineLease* refused : {&other, &stranger}) {
        TAnswers answer;
        listen(*refused, &TLineLease::Borrowed, answer);
        refused->Borrow("north");
        ASSERT_TRUE(RunEventsUntil([&] { return !answer.empty(); }, 10s));
        EXPECT_FALSE(answer[0].first);
        EXPECT_FALSE(refused->Held());
        EXPECT_FALSE(answer[0].second.isEmpty());
    }
    EXPECT_EQ(state(), "operator-session");

    // Return answers through Returned, and the site is then expected back in watching within 30 s.
    window.Return();
    ASSERT_TRUE(RunEventsUntil([&] { return !returned.empty(); }, 10s));
    EXPECT_TRUE(returned[0].first) << returned[0].second.toStdString();
    EXPECT_FALSE(window.Held());
    EXPECT_TRUE(RunEventsUntil([&] { return state() == "watching"; }, 30s)) << state();
}

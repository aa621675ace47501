// SPDX-License-Identifier: GPL-3.0-or-later
// The client against a small HTTP responder of the test's own that answers
// canned documents: polling feeds the models, a lost service shows as lost
// and never as sites that are well, and the changes go out as
// authenticated POSTs.
#include "ServiceClient.h"

#include "AlarmListModel.h"
#include "Documents.h"
#include "Responder.h"
#include "SiteStatesModel.h"

#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct ServiceClientTest : ::testing::Test {
    ServiceClientTest() {
        // The lambdas read sites and alarms when a request comes, so a test changes what the next
        // poll sees by assigning them.
        responder.answer = [this](const TRequest& r) -> TAnswer {
            if (r.path == "/api/v1/sites") return {200, sites};
            if (r.path == "/api/v1/alarms") return {200, alarms};
            return {404, R"({"error": "nothing"})"};
        };
        // The password holds a colon, so the test checks that Basic authorization carries it
        // whole.
        client.SetConnection(responder.Url(), "ann", "s3cret:x");
        client.SetInterval(50);
        client.SetTimeout(2000);
        // A fixed clock makes the "unreachable since" moment known in advance.
        client.SetClock([] { return qint64(1'700'000'000'000); });
    }
    QByteArray sites = SitesBody({{.site = "North"}, {.site = "South"}});
    QByteArray alarms = AlarmsBody({{.alarm = "s1", .site = "South"}});
    TResponder responder;
    TSiteStatesModel sitesModel;
    TAlarmListModel alarmsModel;
    // Declared after the models it feeds, so it is built after them and destroyed before them.
    TServiceClient client{sitesModel, alarmsModel};
};

TSiteServiceState StateOf(const TSiteStatesModel& m, const QString& site) {
    return static_cast<TSiteServiceState>(
        m.index(m.RowOf(site), 0).data(TSiteStatesModel::StateRole).toInt());
}

TEST_F(ServiceClientTest, PollingFeedsBothModelsAndFollowsChanges) {
    client.Start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return client.Reachable(); }, 5000));
    EXPECT_EQ(sitesModel.rowCount(), 2);
    // South's one alarm, s1, is unacknowledged by default.
    EXPECT_EQ(StateOf(sitesModel, "South"), TSiteServiceState::UnacknowledgedAlarm);
    EXPECT_EQ(alarmsModel.RowOf("s1"), 0);

    // A changed document that only a later poll can pick up.
    alarms = AlarmsBody({{.alarm = "s1", .site = "South", .state = "acknowledged"}});
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return StateOf(sitesModel, "South") == TSiteServiceState::AcknowledgedAlarm; },
        5000));
    EXPECT_GT(responder.Count("/api/v1/sites"), 1) << "the timer keeps asking";
}

TEST_F(ServiceClientTest, AServiceThatStopsAnsweringIsUnreachableNotWell) {
    client.Start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return client.Reachable(); }, 5000));
    // Made after the first reachable poll, so it counts only the transitions of the cases.
    QSignalSpy reachable(&client, &TServiceClient::ReachableChanged);

    // Each way a poll can fail: an error status, a document that is not
    // the service's, no answer within the time-out.
    const struct {
        const char* name;
        TAnswer answer;
        const char* problem;
    } cases[] = {
        {"error status", {500, R"({"error": "store locked"})"}, "store locked"},
        {"not a document", {200, "<html>proxy login</html>"}, "cannot be read"},
        {"silent", {200, {}, true}, ""},
    };
    // A short time-out so the silent case fails quickly.
    client.SetTimeout(200);
    for (const auto& c : cases) {
        reachable.clear();
        const TAnswer bad = c.answer;
        responder.answer = [bad](const TRequest&) { return bad; };
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return !client.Reachable() && !client.Problem().isEmpty(); }, 5000))
            << c.name;
        EXPECT_TRUE(client.Problem().contains(c.problem))
            << c.name << client.Problem().toStdString();
        // The fixed clock's moment.
        EXPECT_EQ(client.UnreachableSinceMs(), 1'700'000'000'000);
        // A lost service shows its sites as out of contact, never as the states last polled.
        EXPECT_EQ(StateOf(sitesModel, "North"), TSiteServiceState::NoContact) << c.name;
        EXPECT_TRUE(sitesModel.index(0, TSiteStatesModel::StateColumn)
                        .data()
                        .toString()
                        .startsWith("Service unreachable since"));
        // Exactly one turn to unreachable per case.
        EXPECT_EQ(reachable.count(), 1);
        EXPECT_FALSE(reachable.at(0).at(0).toBool());

        // The service answers again, and the next poll must bring the sites back.
        responder.answer = [this](const TRequest& r) -> TAnswer {
            return {200, r.path == "/api/v1/sites" ? sites : alarms};
        };
        ASSERT_TRUE(QTest::qWaitFor([this] { return client.Reachable(); }, 5000)) << c.name;
        EXPECT_EQ(StateOf(sitesModel, "North"), TSiteServiceState::Normal);
        EXPECT_EQ(reachable.count(), 2);
    }
}

TEST_F(ServiceClientTest, NoServiceAtAllIsUnreachableFromTheStart) {
    // Port 1 of the local host, where nothing is expected to listen.
    client.SetConnection(QUrl("http://127.0.0.1:1/"), "ann", "pw");
    client.Start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return client.UnreachableSinceMs() != 0; }, 5000));
    EXPECT_FALSE(client.Reachable());
    EXPECT_FALSE(client.Problem().isEmpty());
    EXPECT_TRUE(sitesModel.ServiceLost());
}

// The responder never answers, and the 60-second time-out keeps each request open.
TEST_F(ServiceClientTest, AtMostOneRequestOfEachKindIsInFlight) {
    responder.answer = [](const TRequest&) { return TAnswer{200, {}, true}; };
    client.SetTimeout(60'000);
    client.Start();
    // About eight 50-ms intervals pass, yet each document must have been asked for only once.
    QTest::qWait(400);
    EXPECT_EQ(responder.Count("/api/v1/sites"), 1);
    EXPECT_EQ(responder.Count("/api/v1/alarms"), 1);
}

TEST_F(ServiceClientTest, ChangesArePostsWithTheUsersCredentialsAndTheirAnswers) {
    QSignalSpy finished(&client, &TServiceClient::OperationFinished);
    TAnswer next{200, R"({"ok": true})"};
    // Captured by reference, so assigning next changes the answer to the following POST.
    responder.answer = [&next](const TRequest&) { return next; };

    client.Acknowledge("s1", "on my way");
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_EQ(responder.Posts().size(), 1u);
    const TRequest ack = responder.Posts().back();
    EXPECT_EQ(ack.method, "POST");
    EXPECT_EQ(ack.path, "/api/v1/ack");
    // The header is "Basic " plus base64, and the six characters are cut before decoding
    // "user:password".
    EXPECT_EQ(QByteArray::fromBase64(ack.authorization.mid(6)), "ann:s3cret:x");
    EXPECT_EQ(QJsonDocument::fromJson(ack.body).object(),
              (QJsonObject{{"alarm", "s1"}, {"comment", "on my way"}}));
    // OperationFinished carries the operation's name, whether it succeeded, and a message that is
    // empty on success.
    EXPECT_EQ(finished.at(0), (QList<QVariant>{"ack", true, QString()}));

    const struct {
        std::function<void()> call;
        QByteArray path;
        QJsonObject body;
    } calls[] = {
        {[this] { client.AcknowledgeSite("South", {}); }, "/api/v1/ack", {{"site", "South"}}},
        {[this] { client.Shelve("s1", 3600, "storm"); },
         "/api/v1/shelve",
         {{"alarm", "s1"}, {"seconds", 3600}, {"comment", "storm"}}},
        {[this] { client.Unshelve("s1"); }, "/api/v1/unshelve", {{"alarm", "s1"}}},
        {[this] { client.SetOutOfService("South", true, "mast work"); },
         "/api/v1/out-of-service",
         {{"site", "South"}, {"on", true}, {"comment", "mast work"}}},
    };
    for (const auto& c : calls) {
        finished.clear();
        c.call();
        ASSERT_TRUE(finished.wait(5000));
        // Checks only the newest POST, the one this call sent.
        const TRequest post = responder.Posts().back();
        EXPECT_EQ(post.path, c.path);
        EXPECT_EQ(QJsonDocument::fromJson(post.body).object(), c.body) << c.path.constData();
    }

    // Refusals come back with the service's words.
    const struct {
        TAnswer answer;
        QString message;
    } refusals[] = {
        {{401, R"({"error": "a user and password of the web configuration are needed"})"},
         "the service refused the user or the password"},
        {{422, R"({"ok": false, "error": "no alarm s9"})"}, "no alarm s9"},
        {{503, ""}, "the service answered 503"},
    };
    for (const auto& r : refusals) {
        next = r.answer;
        finished.clear();
        client.Acknowledge("s9", {});
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_EQ(finished.at(0).at(1).toBool(), false);
        EXPECT_EQ(finished.at(0).at(2).toString(), r.message);
    }
}

} // namespace

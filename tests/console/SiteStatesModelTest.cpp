// SPDX-License-Identifier: GPL-3.0-or-later
// The service's documents read strictly, each site's state derived from its
// status and its alarms, and the sites model updated row by row.
#include "SiteStatesModel.h"

#include "Documents.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

using S = TSiteServiceState;

TEST(ServiceDocuments, AnythingButTheServicesShapeIsRefusedWithWhere) {
    // A refused document must say where the fault is. The good site goes first, so the bad one
    // sits at index 1 and each message is expected to name sites[1].
    QJsonObject noName = SiteJson({.site = "A"});
    // An empty site name counts as no name at all.
    noName.insert("site", "");
    QJsonObject badTime = SiteJson({.site = "A"});
    badTime.insert("last_contact_ms", "yesterday");
    QJsonObject noFlag = SiteJson({.site = "A"});
    noFlag.remove("configured");
    QJsonObject badCount = SiteJson({.site = "A"});
    // A fractional count is refused. The message names the alarms object and the key, but not the
    // rule.
    badCount.insert("alarms", QJsonObject{{"high", 1.5}, {"warning", 0}});
    // Wraps a well-formed site and then the given one into a whole sites document.
    const auto doc = [](QJsonObject site) {
        return QJsonDocument(QJsonObject{{"sites", QJsonArray{SiteJson({.site = "ok"}), site}}})
            .toJson();
    };
    const struct {
        QByteArray body;
        const char* says;
    } cases[] = {
        {"", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {"{\"sites\": {}}", "\"sites\" is not a list"},
        {"{\"sites\": [1]}", "sites[0] is not an object"},
        {doc(noName), "sites[1] has no name"},
        {doc(badTime), "sites[1]: \"last_contact_ms\" is not a whole number"},
        {doc(noFlag), "sites[1]: \"configured\" is not true or false"},
        {doc(badCount), "sites[1].alarms: \"high\""},
    };
    // Each bad body must fail, and its error text must contain the case's phrase.
    for (const auto& c : cases) {
        // The output starts with one entry, so a parser that wrote part of a refused document
        // would change its size.
        std::vector<TServiceSite> sites{TServiceSite{}};
        QString error;
        EXPECT_FALSE(ParseSitesDocument(c.body, sites, error)) << c.says;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
        EXPECT_EQ(sites.size(), 1u) << "a refused document leaves what was read before";
    }

    // The alarms document is held to the same rule: a journal line whose value is text rather than
    // a number is refused, with its position given as journal[0].
    TAlarmsDocument alarms;
    QString error;
    QJsonObject line = LineJson({.id = 1, .alarm = "a", .from = "normal", .to = "unacknowledged"});
    line.insert("value", "high");
    EXPECT_FALSE(ParseAlarmsDocument(
        QJsonDocument(QJsonObject{{"alarms", QJsonArray{}}, {"journal", QJsonArray{line}}})
            .toJson(),
        alarms, error));
    EXPECT_TRUE(error.contains("journal[0]: \"value\" is not a number")) << error.toStdString();
}

// Reads fields that may legitimately be blank. An empty state and a last contact of 0 come through
// unchanged instead of being refused.
TEST(ServiceDocuments, ReadsTheFieldsAndNullsOfBothDocuments) {
    std::vector<TServiceSite> sites;
    QString error;
    ASSERT_TRUE(ParseSitesDocument(
        SitesBody({{.site = "North", .state = "", .lastContactMs = 0, .reason = "port busy"}}),
        sites, error))
        << error.toStdString();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].state, "");
    EXPECT_EQ(sites[0].lastContactMs, 0);
    EXPECT_EQ(sites[0].reason, "port busy");

    TAlarmsDocument alarms;
    ASSERT_TRUE(
        ParseAlarmsDocument(AlarmsBody({{.alarm = "x", .site = "North", .source = "unreachable"}},
                                       {{.id = 7,
                                         .alarm = "x",
                                         .from = "normal",
                                         .to = "unacknowledged",
                                         .timeMs = 5,
                                         .value = 12.5,
                                         .limit = 10}}),
                            alarms, error))
        << error.toStdString();
    ASSERT_EQ(alarms.alarms.size(), 1u);
    // The alarm for an unreachable site carries no parameter or device, and they read as -1 and an
    // empty string.
    EXPECT_EQ(alarms.alarms[0].parameter, -1);
    EXPECT_EQ(alarms.alarms[0].device, "");
    EXPECT_TRUE(alarms.alarms[0].active);
    ASSERT_EQ(alarms.journal.size(), 1u);
    EXPECT_EQ(alarms.journal[0].value, 12.5);
    EXPECT_EQ(alarms.journal[0].limit, 10);
}

// Precedence, as the cases pin it. Out of service beats everything. Not configured, or stopped,
// gives NotSupervised even with an unacknowledged alarm. An unacknowledged alarm, including
// returned-unacknowledged, beats no contact and an operator session. An acknowledged alarm of the
// unreachable source leaves NoContact standing. Shelved alarms and other sites' alarms count as
// nothing.
TEST(SiteState, FollowsTheWeightiestOfStatusAndAlarms) {
    // The acknowledged flag is set only for the "acknowledged" state. The source defaults to a
    // parameter alarm.
    const auto alarm = [](QString state, QString source = "parameter") {
        TServiceAlarm a;
        a.site = "A";
        a.state = state;
        a.source = source;
        a.acknowledged = state == "acknowledged";
        return a;
    };
    TServiceSite well;
    well.site = "A";
    well.configured = true;
    well.state = "watching";
    well.lastContactMs = 1000;
    // Each variant copies the well site and changes one field, so each case isolates one cause.
    TServiceSite lost = well;
    lost.state = "unreachable";
    TServiceSite never = well;
    // A site that has never answered counts as no contact, even while its state says watching.
    never.lastContactMs = 0;
    TServiceSite off = well;
    off.outOfService = true;
    TServiceSite gone = well;
    gone.configured = false;
    TServiceSite stopped = well;
    stopped.state = "stopped";
    TServiceSite lent = well;
    lent.state = "operator-session";
    TServiceSite lentOff = lent;
    lentOff.outOfService = true;
    TServiceAlarm elsewhere = alarm("unacknowledged");
    elsewhere.site = "B";

    const struct {
        const char* name;
        TServiceSite site;
        std::vector<TServiceAlarm> alarms;
        S state;
    } cases[] = {
        {"well", well, {}, S::Normal},
        {"another site's alarm", well, {elsewhere}, S::Normal},
        {"unacknowledged",
         well,
         {alarm("acknowledged"), alarm("unacknowledged")},
         S::UnacknowledgedAlarm},
        {"returned, unacknowledged",
         well,
         {alarm("returned-unacknowledged")},
         S::UnacknowledgedAlarm},
        {"acknowledged", well, {alarm("acknowledged")}, S::AcknowledgedAlarm},
        {"shelved only", well, {alarm("shelved")}, S::Normal},
        {"unreachable", lost, {}, S::NoContact},
        {"unreachable with its alarm unseen",
         lost,
         {alarm("unacknowledged", "unreachable")},
         S::UnacknowledgedAlarm},
        {"unreachable with its alarm seen",
         lost,
         {alarm("acknowledged", "unreachable")},
         S::NoContact},
        {"never answered", never, {}, S::NoContact},
        {"out of service",
         off,
         {alarm("out-of-service", "site"), alarm("unacknowledged")},
         S::OutOfService},
        {"no longer configured", gone, {alarm("unacknowledged")}, S::NotSupervised},
        {"stopped", stopped, {}, S::NotSupervised},
        {"lent to a window", lent, {alarm("acknowledged")}, S::OperatorSession},
        {"lent with its alarm unseen", lent, {alarm("unacknowledged")}, S::UnacknowledgedAlarm},
        {"lent and out of service", lentOff, {}, S::OutOfService},
    };
    // Each case's name goes into the failure message, so a wrong result names its case.
    for (const auto& c : cases)
        EXPECT_EQ(DeriveSiteState(c.site, c.alarms), c.state) << c.name;
}

// Colour is never the only sign: every state has words and a shape of its
// own.
TEST(SiteState, EveryStateHasItsOwnWordsAndIcon) {
    std::set<QString> words;
    std::vector<QImage> images;
    // The loop relies on the states being numbered from 0 up to NotSupervised, with no gaps.
    for (int i = 0; i <= static_cast<int>(S::NotSupervised); ++i) {
        const auto state = static_cast<S>(i);
        // The insert fails on a duplicate, so two states sharing the same words fail here.
        EXPECT_TRUE(words.insert(SiteStateText(state)).second) << i;
        const QImage image = SiteStateIcon(state).pixmap(32).toImage();
        ASSERT_FALSE(image.isNull()) << i;
        // Each icon, rendered at 32 pixels, is compared with every icon before it, so no two
        // states may draw alike.
        for (std::size_t j = 0; j < images.size(); ++j)
            EXPECT_NE(image, images[j]) << i << " looks like " << j;
        images.push_back(image);
    }
}

// Show puts the test's documents through the same parsers the service's bodies go through, so the
// model receives parsed data. The tester checks the model's invariants on every signal and stops
// at the first breach. The spies record the signals for the tests to count.
struct SiteStatesModelTest : ::testing::Test {
    void Show(const std::vector<TSiteDoc>& sites, const std::vector<TAlarmDoc>& alarms = {}) {
        std::vector<TServiceSite> s;
        TAlarmsDocument a;
        QString error;
        ASSERT_TRUE(ParseSitesDocument(SitesBody(sites), s, error)) << error.toStdString();
        ASSERT_TRUE(ParseAlarmsDocument(AlarmsBody(alarms), a, error)) << error.toStdString();
        model.Show(s, a.alarms);
    }
    // The state is read back as the enum's integer through StateRole on the state column.
    S StateAt(int row) const {
        return static_cast<S>(model.index(row, TSiteStatesModel::StateColumn)
                                  .data(TSiteStatesModel::StateRole)
                                  .toInt());
    }
    QString TextAt(int row) const {
        return model.index(row, TSiteStatesModel::StateColumn).data().toString();
    }

    TSiteStatesModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    TModelSpies spies{model};
};

// Polls are compared with the rows already shown, and only differences are signalled.
TEST_F(SiteStatesModelTest, APollChangesOnlyTheRowsOfSitesThatChanged) {
    Show({{.site = "North"}, {.site = "South"}, {.site = "East"}});
    EXPECT_EQ(model.rowCount(), 3);
    // Cleared so that the first three insertions are not counted below.
    spies.Clear();

    Show({{.site = "North"}, {.site = "South"}, {.site = "East"}});
    EXPECT_EQ(spies.changed.count() + spies.inserted.count() + spies.removed.count(), 0)
        << "the same documents change nothing";

    // An alarm at South, in row 1, may touch only that row.
    Show({{.site = "North"}, {.site = "South"}, {.site = "East"}},
         {{.alarm = "s1", .site = "South"}});
    EXPECT_EQ(spies.ChangedRows(), std::vector<int>{1});
    EXPECT_EQ(StateAt(1), S::UnacknowledgedAlarm);
    EXPECT_EQ(TextAt(1), "Alarm, unacknowledged");
    EXPECT_FALSE(model.index(1, TSiteStatesModel::StateColumn)
                     .data(Qt::DecorationRole)
                     .value<QIcon>()
                     .isNull());

    spies.Clear();
    // South leaves and West arrives. That is one removal and one insertion, with no reset, and
    // North and East keep their rows unchanged.
    Show({{.site = "North"}, {.site = "East"}, {.site = "West"}});
    EXPECT_EQ(spies.removed.count(), 1);
    EXPECT_EQ(spies.inserted.count(), 1);
    EXPECT_EQ(spies.changed.count(), 0);
    EXPECT_EQ(spies.resets.count(), 0);
    // The new site lands at the end, after North and East, as the document lists it.
    EXPECT_EQ(model.RowOf("West"), 2);
}

// A lost service overrides every row's own state with NoContact, and the connection error goes
// into the tooltip.
TEST_F(SiteStatesModelTest, ALostServiceMarksEverySiteUntilItAnswersAgain) {
    Show({{.site = "North"}, {.site = "South", .state = "unreachable"}});
    // The time is in milliseconds, and the same value formatted by ServiceTimeText must appear in
    // each row's text.
    model.ShowServiceLost(1'700'000'000'000, "Connection refused");
    EXPECT_TRUE(model.ServiceLost());
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(StateAt(row), S::NoContact);
        EXPECT_TRUE(TextAt(row).startsWith("Service unreachable since "));
        EXPECT_TRUE(TextAt(row).contains(ServiceTimeText(1'700'000'000'000)));
        EXPECT_TRUE(model.index(row, 0).data(Qt::ToolTipRole).toString().contains("refused"));
    }
    // The next successful poll clears the lost flag. Each row then returns to its derived state:
    // North to Normal, and South, reported unreachable, to plain "No contact". None of this resets
    // the model.
    Show({{.site = "North"}, {.site = "South", .state = "unreachable"}});
    EXPECT_FALSE(model.ServiceLost());
    EXPECT_EQ(StateAt(0), S::Normal);
    EXPECT_EQ(StateAt(1), S::NoContact);
    EXPECT_EQ(TextAt(1), "No contact");
    EXPECT_EQ(spies.resets.count(), 0);
}

} // namespace

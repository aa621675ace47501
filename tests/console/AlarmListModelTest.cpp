// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm list: rows by alarm id that change one at a time, what the
// journal said of each alarm kept past the journal's window, and the
// sorting and filtering proxy.
#include "AlarmListModel.h"

#include "Documents.h"
#include "SiteStatesModel.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

namespace {

// The tester in Fatal mode checks the model's structure on each change and stops the test at a
// broken one. The spies record which signals each Show emitted.
struct AlarmListModelTest : ::testing::Test {
    void Show(const std::vector<TAlarmDoc>& alarms, const std::vector<TLineDoc>& journal = {}) {
        TAlarmsDocument d;
        QString error;
        ASSERT_TRUE(ParseAlarmsDocument(AlarmsBody(alarms, journal), d, error))
            << error.toStdString();
        model.Show(d);
    }
    QString At(const QString& alarm, int column) const {
        // RowOf gives -1 for an alarm without a row, as the tests below expect, and the invalid
        // index then gives empty text.
        return model.index(model.RowOf(alarm), column).data().toString();
    }

    TAlarmListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    TModelSpies spies{model};
};

TEST_F(AlarmListModelTest, APollThatChangesOneAlarmChangesItsRowOnly) {
    std::vector<TAlarmDoc> alarms;
    for (int i = 0; i < 5; ++i)
        alarms.push_back({.alarm = QString("a%1").arg(i), .site = "North"});
    Show(alarms);
    // TAlarmDoc's default state is unacknowledged, so all five count.
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.UnacknowledgedCount(), 5);
    spies.Clear();

    // The same document again must emit no dataChanged at all.
    Show(alarms);
    EXPECT_EQ(spies.changed.count(), 0);

    alarms[3].state = "acknowledged";
    // The journal line is where the row's user and comment come from.
    Show(alarms, {{.id = 1,
                   .alarm = "a3",
                   .from = "unacknowledged",
                   .to = "acknowledged",
                   .cause = "acknowledge",
                   .timeMs = 2000,
                   .user = "ann",
                   .comment = "on it"}});
    // Only a3's row, row 3, changes, and nothing is inserted, removed or reset.
    EXPECT_EQ(spies.ChangedRows(), std::vector<int>{3});
    EXPECT_EQ(spies.inserted.count() + spies.removed.count() + spies.resets.count(), 0);
    EXPECT_EQ(At("a3", TAlarmListModel::ByColumn), "ann");
    // The comment shows as the By column's tool tip.
    EXPECT_EQ(model.index(3, TAlarmListModel::ByColumn).data(Qt::ToolTipRole), "on it");
    EXPECT_EQ(model.UnacknowledgedCount(), 4);

    // a1 is gone from the document and from the journal: its row goes.
    spies.Clear();
    // Removes a1, the second alarm, which has no journal line either.
    alarms.erase(alarms.begin() + 1);
    Show(alarms);
    EXPECT_EQ(spies.removed.count(), 1);
    EXPECT_EQ(spies.changed.count(), 0);
    EXPECT_EQ(model.RowOf("a1"), -1);
    // a3 was row 3; with row 1 removed, it moves up to row 2.
    EXPECT_EQ(model.RowOf("a3"), 2) << "the others keep their order";
}

TEST_F(AlarmListModelTest, TheJournalTellsRaisedAcknowledgedReturnedAndKeepsTelling) {
    const TAlarmDoc standing{.alarm = "p", .site = "North", .state = "returned-unacknowledged"};
    // Lines given out of id order: 10, 12, 11.
    Show({standing}, {{.id = 10,
                       .alarm = "p",
                       .from = "normal",
                       .to = "unacknowledged",
                       .timeMs = 1000,
                       .value = 130,
                       .limit = 120},
                      {.id = 12,
                       .alarm = "p",
                       .from = "unacknowledged",
                       .to = "returned-unacknowledged",
                       .timeMs = 3000,
                       .value = 110,
                       .limit = 120},
                      // A line of another alarm that has cleared since: a recent row.
                      {.id = 11,
                       .alarm = "q",
                       .from = "acknowledged",
                       .to = "normal",
                       .timeMs = 2000,
                       .site = "South"}});
    // p comes from the document, and q only from its journal line.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(At("p", TAlarmListModel::RaisedColumn), ServiceTimeText(1000));
    EXPECT_EQ(At("p", TAlarmListModel::ReturnedColumn), ServiceTimeText(3000));
    EXPECT_EQ(At("p", TAlarmListModel::ValueColumn), "110");
    EXPECT_EQ(At("p", TAlarmListModel::LimitColumn), "120");
    EXPECT_EQ(At("p", TAlarmListModel::StateColumn), "Returned, unacknowledged");
    // q's site and cleared state come from its line alone, and a cleared row is not standing.
    EXPECT_EQ(At("q", TAlarmListModel::StateColumn), "Cleared");
    EXPECT_EQ(At("q", TAlarmListModel::SiteColumn), "South");
    EXPECT_FALSE(model.index(model.RowOf("q"), 0).data(TAlarmListModel::StandingRole).toBool());

    // The lines leave the newest window; the standing alarm keeps what they
    // said, the cleared one goes.
    spies.Clear();
    Show({standing}, {{.id = 40,
                       .alarm = "r",
                       .from = "normal",
                       .to = "normal",
                       .cause = "in-service",
                       .timeMs = 9000}});
    EXPECT_EQ(At("p", TAlarmListModel::RaisedColumn), ServiceTimeText(1000));
    EXPECT_EQ(At("p", TAlarmListModel::ValueColumn), "110");
    EXPECT_EQ(model.RowOf("q"), -1);
    // p's shown values are unchanged, so no dataChanged is emitted for it.
    EXPECT_EQ(spies.changed.count(), 0) << "p did not change";

    // Raised again: its story starts over.
    Show({{.alarm = "p", .site = "North"}}, {{.id = 41,
                                              .alarm = "p",
                                              .from = "returned-unacknowledged",
                                              .to = "unacknowledged",
                                              .timeMs = 10000,
                                              .value = 140,
                                              .limit = 120}});
    EXPECT_EQ(At("p", TAlarmListModel::RaisedColumn), ServiceTimeText(10000));
    EXPECT_EQ(At("p", TAlarmListModel::ReturnedColumn), "");
    EXPECT_EQ(At("p", TAlarmListModel::ValueColumn), "140");
}

// The service tells a standing alarm's story from the alarm's own lines, so
// it outranks what the newest lines of all alarms happen to hold; once the
// alarm clears, its row keeps the names and the numbers in units.
TEST_F(AlarmListModelTest, TheServicesStoryOutranksTheJournalsAndOutlivesTheAlarm) {
    // The document's raisedMs 5000 disagrees with the journal line at 900; the document's value is
    // the one shown.
    Show({{.alarm = "p",
           .site = "North",
           .state = "acknowledged",
           .raisedMs = 5000,
           .value = "130.5",
           .valueRaw = 1305,
           .acknowledgedBy = "ann",
           .acknowledgedMs = 6000,
           .comment = "crew on the way"}},
         {{.id = 1, .alarm = "p", .from = "normal", .to = "unacknowledged", .timeMs = 900}});
    EXPECT_EQ(At("p", TAlarmListModel::RaisedColumn), ServiceTimeText(5000));
    // The value text and unit come from the document. "120.0 W" is the limit text AlarmJson sends
    // whenever raisedMs is set.
    EXPECT_EQ(At("p", TAlarmListModel::ValueColumn), "130.5 W");
    EXPECT_EQ(At("p", TAlarmListModel::LimitColumn), "120.0 W");
    EXPECT_EQ(At("p", TAlarmListModel::DeviceColumn), "Exciter 1");
    EXPECT_EQ(At("p", TAlarmListModel::ParameterColumn), "Power");
    EXPECT_EQ(At("p", TAlarmListModel::ByColumn), "ann");
    EXPECT_EQ(At("p", TAlarmListModel::CommentColumn), "crew on the way");
    const QModelIndex row = model.index(model.RowOf("p"), 0);
    // The roles give the ids that AlarmJson sends for a parameter alarm, "SN1" and 3, while the
    // columns show their titles.
    EXPECT_EQ(row.data(TAlarmListModel::DeviceRole), "SN1");
    EXPECT_EQ(row.data(TAlarmListModel::ParameterRole), 3);

    // p leaves the document and a line clears it at 7000 with raw numbers 1100 and 1200.
    Show({}, {{.id = 2,
               .alarm = "p",
               .from = "acknowledged",
               .to = "normal",
               .timeMs = 7000,
               .value = 1100,
               .limit = 1200}});
    // The row stays, and the returned time comes from the clearing line. The value stays the
    // document's "130.5 W" rather than the line's raw numbers.
    ASSERT_NE(model.RowOf("p"), -1);
    EXPECT_EQ(At("p", TAlarmListModel::StateColumn), "Cleared");
    EXPECT_EQ(At("p", TAlarmListModel::ReturnedColumn), ServiceTimeText(7000));
    EXPECT_EQ(At("p", TAlarmListModel::RaisedColumn), ServiceTimeText(5000));
    EXPECT_EQ(At("p", TAlarmListModel::ValueColumn), "130.5 W");
    EXPECT_EQ(At("p", TAlarmListModel::ParameterColumn), "Power");
    EXPECT_EQ(At("p", TAlarmListModel::ByColumn), "ann");
}

TEST_F(AlarmListModelTest, AnAlarmRaisedBeforeTheJournalsWindowShowsItsSince) {
    // No journal line and no raisedMs, so the Raised column shows the alarm's since.
    Show({{.alarm = "old", .site = "North", .sinceMs = 777}});
    EXPECT_EQ(At("old", TAlarmListModel::RaisedColumn), ServiceTimeText(777));
}

TEST_F(AlarmListModelTest, TheProxySortsByWeightAndTimeAndFiltersBySiteAndStanding) {
    // Three alarms since 3000, 1000 and 2000, plus "gone", known only from a clearing line at 500.
    // "gone" has LineJson's high priority and TLineDoc's default site North.
    Show({{.alarm = "n1", .site = "North", .state = "acknowledged", .sinceMs = 3000},
          {.alarm = "n2", .site = "North", .priority = "warning", .sinceMs = 1000},
          {.alarm = "s1", .site = "South", .sinceMs = 2000}},
         {{.id = 1, .alarm = "gone", .from = "acknowledged", .to = "normal", .timeMs = 500}});
    TAlarmFilterModel proxy;
    // A second tester watches the proxy itself while it sorts and filters.
    QAbstractItemModelTester proxyTester(&proxy,
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&model);
    const auto ids = [&proxy] {
        std::vector<QString> out;
        for (int r = 0; r < proxy.rowCount(); ++r)
            out.push_back(proxy.index(r, 0).data(TAlarmListModel::AlarmIdRole).toString());
        return out;
    };

    proxy.sort(TAlarmListModel::RaisedColumn, Qt::AscendingOrder);
    // Ascending by raised time: 500, 1000, 2000, 3000.
    EXPECT_EQ(ids(), (std::vector<QString>{"gone", "n2", "s1", "n1"}));
    // Descending by state puts the cleared row last and the acknowledged n1 after the two
    // unacknowledged rows.
    proxy.sort(TAlarmListModel::StateColumn, Qt::DescendingOrder);
    EXPECT_EQ(ids().back(), "gone");
    EXPECT_EQ(ids()[2], "n1") << "acknowledged after the unacknowledged";
    // n2 is the only warning row; ascending order must put it before the high ones.
    proxy.sort(TAlarmListModel::PriorityColumn, Qt::AscendingOrder);
    EXPECT_EQ(ids().front(), "n2");

    proxy.SetSite("North");
    proxy.sort(TAlarmListModel::RaisedColumn, Qt::AscendingOrder);
    // "gone" stays in the list because its line's site is North.
    EXPECT_EQ(ids(), (std::vector<QString>{"gone", "n2", "n1"}));
    proxy.SetStandingOnly(true);
    // Standing-only drops the cleared row.
    EXPECT_EQ(ids(), (std::vector<QString>{"n2", "n1"}));
    proxy.SetSite({});
    // The lower-case "south" must still find s1, the only row of the South site.
    proxy.setFilterFixedString("south");
    EXPECT_EQ(ids(), (std::vector<QString>{"s1"}));
}

} // namespace

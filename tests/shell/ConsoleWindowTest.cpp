// SPDX-License-Identifier: GPL-3.0-or-later
// The window as the operator's console, against a service the test starts
// in-process (the supervisor watching a simulated site, behind its HTTP
// API): the alarm reaches the alarm list and the sites pane by polling, an
// acknowledgement made in the window reaches the journal with the user's
// name and quiets the sound; a service that is not configured shows
// nothing, one that cannot be reached says so, and the password goes to
// the keyring and never to the INI file.
#include "AlarmListFrame.h"
#include "HttpServer.h"
#include "MemoryKeyring.h"
#include "ServiceConnectionDialog.h"
#include "ServiceConsole.h"
#include "ShellHarness.h"
#include "SimLine.h"
#include "Supervisor.h"
#include "TrendWindow.h"
#include "WebApi.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTcpServer>
#include <QToolButton>
#include <limits>

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kServer = 2;
constexpr char kVoltage[] = "north/parameter/SS200-1907-0042/0";
// "secret" at cost 4.
constexpr char kSecret[] = "$2b$04$KBCwKxOzLha2MUDgW0PjXe/hE/UCO9qF89dOydoHjSwxcHev5LRn.";

TServiceConfig Config() {
    TServiceConfig config;
    TSiteConfig site;
    site.name = "north";
    site.port = "test";
    site.scan = 1s;
    config.sites.push_back(site);
    return config;
}

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class ConsoleWindow : public ::testing::Test {
protected:
    void StartService() {
        supervisor_ = std::make_unique<TSupervisor>(Config(), [this](const TSiteConfig&) {
            auto line = std::make_unique<TControlledLine>();
            line_ = line.get();
            return line;
        });
        ASSERT_TRUE(supervisor_->Start(folder_.Path("service.db"))) << supervisor_->Error();
        api_ = std::make_unique<TWebApi>(
            *supervisor_, Config(), true,
            TUserPasswords(std::map<std::string, std::string>{{"alice", kSecret}}), NowMs);
        server_ = std::make_unique<THttpServer>(
            [this](const THttpRequest& request) { return api_->Serve(request); });
        THttpServer::TOptions options;
        options.host = "127.0.0.1";
        options.port = 0;
        ASSERT_TRUE(server_->Start(options)) << server_->Error();
        url_ = QStringLiteral("http://127.0.0.1:%1").arg(server_->Port());
    }
    // The window with the INI file naming `url` as its service.
    TForm1Orv2Main& StartWindow(const QString& url, const QString& user = QStringLiteral("alice")) {
        if (!url.isEmpty())
            folder_.Write("tvsupervisor.INI", "[Service]\nURL=" + url.toStdString() +
                                                  "\nUser=" + user.toStdString() + "\n");
        harness_.keyring = &keyring_;
        return harness_.Start();
    }
    std::string StateOf(const std::string& alarm) {
        const auto alarms = supervisor_->Store().Alarms();
        for (const auto& a : alarms.value())
            if (a.alarm == alarm) return a.state;
        return "normal";
    }
    // The row of `alarm` in the alarm list as the operator sees it (after
    // sorting and filtering); -1 when not shown.
    int ShownRow(const QString& alarm) const {
        const QAbstractItemModel* m = harness_.Find<QTableView>("AlarmTable")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data(TAlarmListModel::AlarmIdRole).toString() == alarm) return r;
        return -1;
    }
    int SiteState(const QString& site) const {
        const QAbstractItemModel* m = harness_.Find<QTableView>("SiteStates")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == site)
                return m->index(r, 0).data(TSiteStatesModel::StateRole).toInt();
        return -1;
    }

    TProgramFolder folder_;
    TMemoryKeyring keyring_;
    TWindowHarness harness_{folder_};
    TControlledLine* line_ = nullptr;
    std::unique_ptr<TSupervisor> supervisor_;
    std::unique_ptr<TWebApi> api_;
    std::unique_ptr<THttpServer> server_;
    QString url_;
};

TEST_F(ConsoleWindow, AnAlarmShowsWithinTwoSecondsAndTheWindowsAcknowledgementIsJournalled) {
    StartService();
    keyring_.passwords.insert(KeyringAccount(url_, "alice"), "secret");
    TForm1Orv2Main& window = StartWindow(url_);
    TServiceConsole& service = *window.Service();
    ASSERT_TRUE(harness_.Find<TAlarmListFrame>("AlarmList")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return SiteState("north") == int(TSiteServiceState::Normal); }, 30000))
        << "the site is shown in its state, not merely listed";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !supervisor_->Store().ParameterNames("north").value().empty(); }, 30000));
    EXPECT_TRUE(service.KeyringProblem().isEmpty()) << service.KeyringProblem().toStdString();

    line_->Hold(kServer, 0, 2600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(kVoltage) == "unacknowledged"; }, 30000));
    // Polled, without anyone clicking.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownRow(kVoltage) >= 0; }, 2000))
        << "the alarm is not in the list 2 s after the service raised it";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return SiteState("north") == int(TSiteServiceState::UnacknowledgedAlarm); }, 2000));
    EXPECT_TRUE(service.Annunciator().Ringing());
    const QAbstractItemModel* shown = harness_.Find<QTableView>("AlarmTable")->model();
    const int row = ShownRow(kVoltage);
    EXPECT_FALSE(shown->index(row, TAlarmListModel::ParameterColumn).data().toString().isEmpty());
    EXPECT_FALSE(shown->index(row, TAlarmListModel::ValueColumn).data().toString().isEmpty());

    auto* table = harness_.Find<QTableView>("AlarmTable");
    table->selectRow(row);
    harness_.Find<QLineEdit>("AlarmComment")->setText("crew sent");
    QAction* acknowledge = harness_.Find<QAction>("ActionAcknowledge");
    ASSERT_TRUE(acknowledge->isEnabled());
    acknowledge->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(kVoltage) == "acknowledged"; }, 5000))
        << harness_.Find<QLabel>("AlarmOutcome")->text().toStdString();
    const TJournalEntry last = supervisor_->Store().Journal({}).value().back();
    EXPECT_EQ(last.cause, "acknowledge");
    EXPECT_EQ(last.user, "alice");
    EXPECT_EQ(last.comment, "crew sent");

    // The sound stops once the list shows nothing waiting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !service.Annunciator().Ringing(); }, 3000));
    EXPECT_EQ(service.Annunciator().Sound(), TAlarmAnnunciator::TSound::Quiet);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return SiteState("north") == int(TSiteServiceState::AcknowledgedAlarm); }, 3000));
    EXPECT_EQ(shown->index(ShownRow(kVoltage), TAlarmListModel::ByColumn).data().toString(),
              "alice");

    // The site of the chosen alarm out of service, and back.
    table->selectRow(ShownRow(kVoltage));
    QAction* outOfService = harness_.Find<QAction>("ActionOutOfService");
    ASSERT_TRUE(outOfService->isEnabled());
    outOfService->trigger();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return SiteState("north") == int(TSiteServiceState::OutOfService); }, 3000));
    EXPECT_EQ(outOfService->text(), "Back in service");
    outOfService->trigger();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return SiteState("north") != int(TSiteServiceState::OutOfService); }, 3000));
    EXPECT_EQ(supervisor_->Store().Journal({}).value().back().user, "alice");
}

// The trend opened from an alarm holds what the service logged of the
// alarm's parameter: the same moments and values, none missing up to the
// newest it has taken.
TEST_F(ConsoleWindow, TheTrendOpenedFromTheAlarmListHoldsTheLoggedValues) {
    StartService();
    TForm1Orv2Main& window = StartWindow(url_);
    line_->Hold(kServer, 0, 2600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(kVoltage) == "unacknowledged"; }, 30000));
    // A few values logged before the trend asks: the log keeps the value
    // at each alarm transition.
    const auto logged = [&] {
        return supervisor_->Store()
            .Values("north", "SS200-1907-0042", 0, 0, NowMs())
            .value()
            .size();
    };
    for (const std::uint16_t raw : {2300, 2600}) {
        const std::size_t before = logged();
        line_->Hold(kServer, 0, raw);
        ASSERT_TRUE(QTest::qWaitFor([&] { return logged() > before; }, 10000)) << raw;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownRow(kVoltage) >= 0; }, 3000));
    harness_.Find<QTableView>("AlarmTable")->selectRow(ShownRow(kVoltage));
    QAction* trend = harness_.Find<QAction>("ActionTrend");
    ASSERT_TRUE(trend->isVisible());
    ASSERT_TRUE(trend->isEnabled());
    trend->trigger();

    const QList<TTrendWindow*> trends = window.findChildren<TTrendWindow*>();
    ASSERT_EQ(trends.size(), 1);
    TTrendCurvesModel& curves = trends.front()->Curves();
    ASSERT_EQ(curves.rowCount(), 1);
    EXPECT_EQ(curves.Curve(0).key, (TTrendKey{"north", "SS200-1907-0042", 0}));
    // The newest few seconds are asked for only once they have settled:
    // the trend's clock a little ahead, and asked again.
    TTrendFeed& feed = trends.front()->Feed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.Pending() == 0; }, 5000));
    const std::size_t all = logged();
    trends.front()->SetClock([] { return NowMs() + TFetchPlan::kSettleMs + 1000; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.Pending() == 0; }, 5000));
    EXPECT_EQ(curves.Curve(0).series.Size(), all);
    const std::vector<TTrendPoint> shown =
        curves.Curve(0).series.Between(0, std::numeric_limits<std::int64_t>::max());
    std::vector<TValueRow> stored =
        supervisor_->Store().Values("north", "SS200-1907-0042", 0, 0, shown.back().timeMs).value();
    ASSERT_EQ(shown.size(), stored.size());
    // The log keeps the raw number; the parameter shows one decimal.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].timeMs, stored[i].timeMs) << i;
        EXPECT_DOUBLE_EQ(shown[i].value, stored[i].value / 10) << i;
    }
    EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                           [](const TTrendPoint& p) { return p.value == 230.0; }),
              shown.end());
    // The limits of the alarm's parameter come with the values (the raw
    // 2530 it was raised above).
    EXPECT_EQ(curves.Curve(0).high, 253.0);

    // From the sites pane: the chosen site's parameters the alarm list names.
    auto* sites = harness_.Find<QTableView>("SiteStates");
    auto* siteTrend = harness_.Find<QToolButton>("SiteTrend");
    sites->clearSelection();
    sites->selectionModel()->clearCurrentIndex();
    EXPECT_FALSE(siteTrend->isEnabled()) << "no site chosen";
    for (int r = 0; r < sites->model()->rowCount(); ++r)
        if (sites->model()->index(r, 0).data().toString() == "north") sites->selectRow(r);
    ASSERT_TRUE(siteTrend->isEnabled());
    siteTrend->click();
    const QList<TTrendWindow*> now = window.findChildren<TTrendWindow*>();
    ASSERT_EQ(now.size(), 2);
    TTrendCurvesModel& site = (now[0] == trends.front() ? now[1] : now[0])->Curves();
    ASSERT_EQ(site.rowCount(), 1);
    EXPECT_EQ(site.Curve(0).key, curves.Curve(0).key);
}

TEST_F(ConsoleWindow, WithoutAServiceNothingOfItShows) {
    TForm1Orv2Main& window = StartWindow({});
    EXPECT_FALSE(window.Service()->Configured());
    EXPECT_FALSE(harness_.Find<TAlarmListFrame>("AlarmList")->isVisible());
    EXPECT_FALSE(harness_.Find<QWidget>("ServicePane")->isVisible());
}

// A service nobody answers for is shown as such, never as sites that are
// well; a keyring that refuses is said, and does not hold the window.
TEST_F(ConsoleWindow, AServiceThatCannotBeReachedAndAKeyringThatRefusesAreShown) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    keyring_.refusal = QStringLiteral("the keyring is locked");
    TForm1Orv2Main& window = StartWindow(url);
    auto* status = harness_.Find<QLabel>("SiteServiceStatus");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().contains("UNREACHABLE"); }, 5000))
        << status->text().toStdString();
    EXPECT_FALSE(window.Service()->Reachable());
    EXPECT_TRUE(status->text().contains("the keyring is locked")) << status->text().toStdString();
    EXPECT_TRUE(harness_.Find<QLabel>("AlarmServiceStatus")->text().contains("UNREACHABLE"));
    EXPECT_FALSE(harness_.Find<QAction>("ActionAcknowledgeSite")->isEnabled());
}

TEST_F(ConsoleWindow, TheConnectionIsKeptInTheIniFileAndThePasswordInTheKeyring) {
    TForm1Orv2Main& window = StartWindow({});
    const QString url = QStringLiteral("http://127.0.0.1:1");
    // A wrong address is refused in the dialog, which stays open.
    harness_.dialogs.answers.push_back([&](QDialog& d) {
        d.findChild<QLineEdit*>("ServiceUrl")->setText("ftp:/nowhere");
        d.accept();
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.findChild<QLabel*>("ServiceProblem")->isHidden());
        d.findChild<QLineEdit*>("ServiceUrl")->setText(url);
        d.findChild<QLineEdit*>("ServiceUser")->setText("bob");
        d.findChild<QLineEdit*>("ServicePassword")->setText("hunter2");
        d.accept();
        return int(QDialog::Accepted);
    });
    window.EditServiceConnection();
    EXPECT_TRUE(window.Service()->Configured());
    EXPECT_TRUE(harness_.Find<TAlarmListFrame>("AlarmList")->isVisible());
    EXPECT_EQ(keyring_.passwords.value(KeyringAccount(url, "bob")), "hunter2");
    const std::string ini = folder_.Read("tvsupervisor.INI");
    EXPECT_NE(ini.find("URL = " + url.toStdString()), std::string::npos) << ini;
    EXPECT_NE(ini.find("User = bob"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("hunter2"), std::string::npos) << ini;

    // An empty address: no service again, and nothing of it shown.
    harness_.dialogs.answers.push_back([](QDialog& d) {
        d.findChild<QLineEdit*>("ServiceUrl")->clear();
        return int(QDialog::Accepted);
    });
    window.EditServiceConnection();
    EXPECT_FALSE(window.Service()->Configured());
    EXPECT_FALSE(harness_.Find<TAlarmListFrame>("AlarmList")->isVisible());
    EXPECT_EQ(folder_.Read("tvsupervisor.INI").find("URL"), std::string::npos);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The service's main-thread side against a simulated site whose value a
// test moves across its limit: the alarm raised, acknowledged by a named
// user and returned, the value log and the site's state in the store, and
// a restart that takes the alarms up without journalling anything twice.
#include "Supervisor.h"

#include "SimGsmModem.h"
#include "SimLine.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

template <class F> bool Until(F done, std::chrono::milliseconds timeout = 30s) {
    return RunEventsUntil(done, timeout);
}

class Supervisor : public ::testing::Test {
protected:
    std::unique_ptr<TSupervisor> Start(std::function<void(sim::TSiteConfig&)> edit = {},
                                       TServiceConfig config = NorthConfig()) {
        auto s = std::make_unique<TSupervisor>(std::move(config), [this, edit](const TSiteConfig&) {
            auto line = std::make_unique<TControlledLine>(edit);
            line_ = line.get();
            return line;
        });
        EXPECT_TRUE(s->Start(dir.filePath("service.db").toStdString())) << s->Error();
        return s;
    }
    std::vector<std::string> Moves(TSupervisor& s, const std::string& alarm) {
        TJournalFilter f;
        f.alarm = alarm;
        std::vector<std::string> out;
        const auto journal = s.Store().Journal(f).value();
        for (const auto& e : journal)
            out.push_back(e.fromState + ">" + e.toState + (e.user.empty() ? "" : ":" + e.user));
        return out;
    }
    std::string StateOf(TSupervisor& s, const std::string& alarm) {
        return StoredState(s.Store(), alarm);
    }

    QTemporaryDir dir;
    TControlledLine* line_ = nullptr;
};

TEST_F(Supervisor, AValueAcrossItsLimitIsRaisedAcknowledgedAndReturns) {
    auto s = Start();
    ASSERT_TRUE(Until([&] {
        const auto sites = s->Store().SiteStatuses().value();
        return !sites.empty() && sites[0].state == "watching" && sites[0].lastContactMs > 0;
    }));
    ASSERT_FALSE(s->Store().ParameterNames("north").value().empty())
        << "the names came with discovery";
    EXPECT_TRUE(Moves(*s, kVoltage).empty());

    line_->Hold(kServer, 0, 2600);
    ASSERT_TRUE(Until([&] { return StateOf(*s, kVoltage) == "unacknowledged"; }));
    const auto raised = s->Store().Journal({"north", kVoltage, 0, INT64_MAX, 0}).value();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].value, 2600);
    EXPECT_EQ(raised[0].limit, 2530);

    // Refused for what is not unacknowledged; done, and named, for what is.
    EXPECT_FALSE(s->Handle({{"command", "ack"}, {"alarm", "north/unreachable"}}, "alice")["ok"]);
    const auto ack =
        s->Handle({{"command", "ack"}, {"alarm", kVoltage}, {"comment", "on it"}}, "alice");
    ASSERT_TRUE(ack["ok"]) << ack.dump();
    EXPECT_EQ(StateOf(*s, kVoltage), "acknowledged");

    // The site's threshold is 90 % of the scale: its deadband, held to half
    // the room between the limits, leaves the middle of the limits to clear.
    line_->Hold(kServer, 0, 2300);
    ASSERT_TRUE(Until([&] { return StateOf(*s, kVoltage) == "normal"; }));
    EXPECT_EQ(Moves(*s, kVoltage), (std::vector<std::string>{"normal>unacknowledged",
                                                             "unacknowledged>acknowledged:alice",
                                                             "acknowledged>normal"}));
    // The log has the value the journal speaks of, and the one after.
    std::vector<double> logged;
    const auto values = s->Store().Values("north", "SS200-1907-0042", 0, 0, INT64_MAX).value();
    for (const auto& v : values)
        logged.push_back(v.value);
    EXPECT_NE(std::find(logged.begin(), logged.end(), 2600.0), logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(), 2300.0), logged.end());
    EXPECT_EQ(s->FailedSaves(), 0u) << s->LastSaveError();
}

const TDeviceSnapshot* Device(const TServiceSnapshot& s, std::uint8_t address) {
    if (s.sites.size() != 1) return nullptr;
    for (const TDeviceSnapshot& d : s.sites[0].devices)
        if (d.address == address) return &d;
    return nullptr;
}

TEST_F(Supervisor, TheMetricsFollowTheLatestScanAndTheLine) {
    // The device's texts in its code page (windows-1252): "Äuß" and "°C".
    auto s = Start([](sim::TSiteConfig& site) {
        for (sim::TSimDevice& d : site.devices)
            if (d.address == kServer) {
                d.parameters[1].name = "L2 \xC4u\xDF";
                d.parameters[1].dim = std::string("\xB0") + "C";
            }
    });
    ASSERT_TRUE(Until([&] {
        const TServiceSnapshot m = s->MetricsSnapshot();
        return m.sites.size() == 1 && m.sites[0].up && m.sites[0].scans.count >= 1;
    }));
    TServiceSnapshot m = s->MetricsSnapshot();
    const TSiteSnapshot& site = m.sites[0];
    EXPECT_EQ(site.name, "north");
    EXPECT_EQ(site.devices.size(), 7u);
    ASSERT_TRUE(site.lastContact);
    EXPECT_GT(*site.lastContact, 1.7e9);
    EXPECT_GT(site.scans.sumSeconds, 0);
    EXPECT_EQ(site.lineDrops, 0u);
    const TDeviceSnapshot* server = Device(m, kServer);
    ASSERT_NE(server, nullptr);
    ASSERT_GE(server->parameters.size(), 2u);
    // Raw tenths of a volt as displayed: 207.0 to 253.0 V.
    const TParameterSnapshot& voltage = server->parameters[0];
    EXPECT_EQ(voltage.name, "Mains Voltage L1");
    EXPECT_EQ(voltage.unit, "V");
    EXPECT_EQ(voltage.low, 207.0);
    EXPECT_EQ(voltage.high, 253.0);
    EXPECT_GT(voltage.value, 207.0);
    EXPECT_LT(voltage.value, 253.0);
    EXPECT_FALSE(voltage.alarm);
    EXPECT_EQ(server->parameters[1].name, "L2 Äuß");
    EXPECT_EQ(server->parameters[1].unit, "°C");
    const auto alarms = [&s](TAlarmState state, TAlarmPriority priority) {
        return s->MetricsSnapshot().sites[0].alarms[static_cast<std::size_t>(state)]
                                                   [static_cast<std::size_t>(priority)];
    };
    EXPECT_EQ(alarms(TAlarmState::Unacknowledged, TAlarmPriority::High), 0u);

    // Beyond its maximum: flagged at the next scan, and the alarm (its MODE
    // makes it high) counted once the on-delay has passed.
    line_->Hold(kServer, 0, 2600);
    ASSERT_TRUE(Until([&] {
        const TServiceSnapshot now = s->MetricsSnapshot();
        const TDeviceSnapshot* d = Device(now, kServer);
        return d && d->parameters[0].value == 260.0 && d->parameters[0].alarm;
    }));
    ASSERT_TRUE(
        Until([&] { return alarms(TAlarmState::Unacknowledged, TAlarmPriority::High) == 1u; }));

    // The line cut: the site is down, the drop counted, and its devices
    // stay as last scanned.
    line_->Answer(false);
    ASSERT_TRUE(Until([&] { return !s->MetricsSnapshot().sites[0].up; }));
    m = s->MetricsSnapshot();
    EXPECT_EQ(m.sites[0].lineDrops, 1u);
    EXPECT_EQ(m.sites[0].devices.size(), 7u);
}

TEST_F(Supervisor, ARestartTakesTheAlarmsUpAndJournalsNothingTwice) {
    {
        auto s = Start();
        ASSERT_TRUE(Until([&] { return s->Store().SiteStatuses().value().size() == 1u; }));
        line_->Hold(kServer, 0, 2600);
        ASSERT_TRUE(Until([&] { return StateOf(*s, kVoltage) == "unacknowledged"; }));
        ASSERT_TRUE(s->Handle({{"command", "ack"}, {"alarm", kVoltage}}, "bob")["ok"]);
    }
    // The new site starts from its nominal value: in limits again.
    auto s = Start();
    EXPECT_EQ(StateOf(*s, kVoltage), "acknowledged") << "an acknowledgement stays";
    line_->Hold(kServer, 0, 2600);
    // Held beyond the limit over several scans: still the one raise.
    ASSERT_TRUE(Until([&] { return s->Reports() > 8; }));
    EXPECT_EQ(Moves(*s, kVoltage), (std::vector<std::string>{"normal>unacknowledged",
                                                             "unacknowledged>acknowledged:bob"}));

    // The site falls silent: unreachable, raised once.
    line_->Answer(false);
    ASSERT_TRUE(Until([&] { return StateOf(*s, "north/unreachable") == "unacknowledged"; }));
    EXPECT_EQ(Moves(*s, "north/unreachable"), (std::vector<std::string>{"normal>unacknowledged"}));
}

// Stored alarms that cannot be read are no empty store: the service does
// not start afresh, raising again what stands under numbers already used.
TEST_F(Supervisor, AStoreThatCannotBeReadIsNoFreshStart) {
    const std::string path = dir.filePath("service.db").toStdString();
    {
        TServiceStore store;
        ASSERT_TRUE(store.Open(path)) << store.Error();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE alarms;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    TSupervisor s(NorthConfig(),
                  [](const TSiteConfig&) { return std::make_unique<TControlledLine>(); });
    EXPECT_FALSE(s.Start(path));
    EXPECT_NE(s.Error().find("no such table: alarms"), std::string::npos) << s.Error();
}

TEST_F(Supervisor, OperatorRequestsThatCannotBeDoneSayWhy) {
    auto s = Start();
    const struct {
        nlohmann::json request;
        const char* error;
    } cases[] = {
        {{{"command", "ack"}}, "ack needs an alarm or a site"},
        {{{"command", "shelve"}, {"alarm", kVoltage}}, "shelve needs a duration"},
        {{{"command", "shelve"}, {"alarm", kVoltage}, {"seconds", -5}}, "shelve needs a duration"},
        {{{"command", "shelve"}, {"alarm", kVoltage}, {"seconds", 9223372036854775807LL}},
         "an alarm is shelved for a year at most"},
        {{{"command", "out-of-service"}, {"site", "south"}, {"on", true}},
         "no site is named south"},
        {{{"command", "out-of-service"}, {"site", "north"}}, "out-of-service needs on or off"},
        {{{"command", "call"}, {"site", "south"}}, "no site is named south"},
        {{{"command", "reboot"}}, "unknown command reboot"},
    };
    for (const auto& c : cases) {
        const auto answer = s->Handle(c.request, "carol");
        EXPECT_FALSE(answer["ok"]) << c.request.dump();
        EXPECT_EQ(answer.value("error", ""), c.error) << c.request.dump();
    }
    // Out of service and back, journalled with the user.
    ASSERT_TRUE(
        s->Handle({{"command", "out-of-service"}, {"site", "north"}, {"on", true}}, "carol")["ok"]);
    EXPECT_EQ(StateOf(*s, "north/site"), "out-of-service");
    ASSERT_TRUE(s->Handle({{"command", "out-of-service"}, {"site", "north"}, {"on", false}},
                          "carol")["ok"]);
    EXPECT_EQ(Moves(*s, "north/site"), (std::vector<std::string>{"normal>out-of-service:carol",
                                                                 "out-of-service>normal:carol"}));
}

TEST_F(Supervisor, ARaisedAlarmIsMailedAndNotifyTestReportsEachChannel) {
    // A stand-in sendmail that keeps every message it is given.
    const std::string mails = dir.filePath("mails").toStdString();
    const std::string sendmail = dir.filePath("sendmail").toStdString();
    std::ofstream(sendmail) << "#!/bin/sh\ncat >> " << mails << "\necho ==== >> " << mails << "\n";
    chmod(sendmail.c_str(), 0755);
    TServiceConfig config = NorthConfig();
    config.notify.sendmail = sendmail;
    config.notify.command = "/bin/false";
    config.notify.contacts = {{"Anna", 1, "", "anna@example.org"}};
    TNotifyRule rule;
    rule.name = "north";
    rule.escalate = {"Anna"};
    rule.channels = {TNotifyChannel::Email};
    config.notify.rules = {rule};
    auto s = Start({}, config);
    const auto read = [&mails] {
        std::ifstream in(mails);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };

    ASSERT_TRUE(Until([&] { return !s->Store().SiteStatuses().value().empty(); }));
    line_->Hold(kServer, 0, 2600);
    ASSERT_TRUE(Until([&] { return read().find("====") != std::string::npos; }));
    const std::string mail = read();
    EXPECT_NE(mail.find("To: anna@example.org\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Subject: ALARM north: "), std::string::npos) << mail;
    EXPECT_NE(mail.find("Parameter: Mains Voltage L1\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Value: 260.0 V\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Limit: 253.0 V\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find(std::string("Alarm id: ") + kVoltage + "\n"), std::string::npos) << mail;
    ASSERT_TRUE(Until([&] { return s->Store().Notifications("sent").value().size() == 1u; }));
    EXPECT_EQ(s->Store().Attempts().size(), 1u);

    // The test goes on every channel the contact has, the rule aside.
    const auto answer = s->Handle({{"command", "notify-test"}, {"contact", "Anna"}}, "dave");
    ASSERT_TRUE(answer["ok"]) << answer.dump();
    EXPECT_FALSE(answer["delivered"]);
    ASSERT_EQ(answer["results"].size(), 2u) << answer.dump();
    for (const auto& r : answer["results"]) {
        if (r["channel"] == "email") {
            EXPECT_TRUE(r["ok"]) << r.dump();
            EXPECT_EQ(r["address"], "anna@example.org");
        } else {
            EXPECT_EQ(r["channel"], "command");
            EXPECT_FALSE(r["ok"]);
            EXPECT_NE(r["detail"].get<std::string>().find("status 1"), std::string::npos);
        }
    }
    EXPECT_NE(read().find("TEST message"), std::string::npos);
    EXPECT_FALSE(s->Handle({{"command", "notify-test"}, {"contact", "Zoe"}}, "dave")["ok"]);

    // The device's own names and units (its code page) come out as UTF-8.
    line_->Hold(kServer, 6, 400);
    ASSERT_TRUE(Until([&] { return read().find("Shelter Temperature") != std::string::npos; }));
    EXPECT_NE(read().find("Value: 40.0 \u00b0C\n"), std::string::npos) << read();
    EXPECT_NE(read().find("Limit: 35.0 \u00b0C\n"), std::string::npos) << read();
}

// The service told to quit while a test message is on its way: the wait
// ends, and the channel's late answer is still journalled.
TEST_F(Supervisor, NotifyTestEndedEarlyStillTakesTheLateAnswer) {
    const std::string hook = dir.filePath("hook").toStdString();
    std::ofstream(hook) << "#!/bin/sh\ncat >/dev/null\nsleep 0.5\n";
    chmod(hook.c_str(), 0755);
    TServiceConfig config = NorthConfig();
    config.notify.command = hook;
    config.notify.contacts = {{"Anna", 1, "", "anna@example.org"}};
    config.notify.sendmail = "/bin/true";
    auto s = Start({}, config);
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    const auto answer = s->Handle({{"command", "notify-test"}, {"contact", "Anna"}}, "dave");
    EXPECT_FALSE(answer["ok"]) << answer.dump();
    const auto tested = [&s] {
        int n = 0;
        for (const auto& a : s->Store().Attempts())
            n += a.detail.rfind("test by dave", 0) == 0;
        return n;
    };
    ASSERT_TRUE(Until([&] { return tested() == 2; }));
}

// A rule that tells Anna by SMS through the simulator's GSM modem.
TServiceConfig SmsConfig(const std::string& port) {
    TServiceConfig config = NorthConfig();
    config.notify.smsPort = port;
    config.notify.smsPoll = 1s;
    config.notify.timeout = 3s;
    config.notify.contacts = {{"Anna", 1, "+4915112345", ""}, {"Ben", 2, "00491701234", ""}};
    TNotifyRule rule;
    rule.name = "north";
    rule.escalate = {"Anna"};
    rule.channels = {TNotifyChannel::Sms};
    config.notify.rules = {rule};
    return config;
}

TEST_F(Supervisor, AnAlarmGoesBySmsAndAReplyFromAContactsNumberAcknowledgesIt) {
    TSimGsmModem modem;
    auto s = Start({}, SmsConfig(modem.Path()));
    std::vector<std::string> log;
    s->SetLog([&log](const std::string& line) { log.push_back(line); });
    const auto logged = [&log](const std::string& part) {
        return std::any_of(log.begin(), log.end(), [&part](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    ASSERT_TRUE(Until([&] { return !s->Store().SiteStatuses().value().empty(); }));
    line_->Hold(kServer, 0, 2600);
    ASSERT_TRUE(Until([&] { return !modem.Sent().empty(); }));
    const sim::TSmsMessage sms = modem.Sent()[0];
    EXPECT_EQ(sms.number, "+4915112345");
    EXPECT_NE(sms.text.find(std::string(" id ") + kVoltage), std::string::npos) << sms.text;

    // A stranger's acknowledgement and a contact's chat are read, logged,
    // deleted and do nothing.
    modem.Deliver("+4917099999", std::string("ACK ") + kVoltage);
    modem.Deliver("0049 151 12345", "on my way");
    ASSERT_TRUE(Until([&] { return logged("no acknowledgement") && modem.Stored() == 0; }));
    EXPECT_TRUE(logged("sms from +4917099999 \"ACK " + std::string(kVoltage) +
                       "\" ignored: no contact has that number"));
    EXPECT_TRUE(logged("sms from 0049 151 12345 \"on my way\" (Anna) ignored"));
    EXPECT_EQ(StateOf(*s, kVoltage), "unacknowledged");

    // "ACK" alone from Anna's number written another way: the last alarm
    // she was sent; the journal names her.
    modem.Deliver("004915112345", "ack");
    ASSERT_TRUE(Until([&] { return StateOf(*s, kVoltage) == "acknowledged"; }));
    EXPECT_EQ(Moves(*s, kVoltage), (std::vector<std::string>{"normal>unacknowledged",
                                                             "unacknowledged>acknowledged:Anna"}));
    const auto journal = s->Store().Journal({"north", kVoltage, 0, INT64_MAX, 0}).value();
    EXPECT_EQ(journal.back().comment, "by SMS from 004915112345");
    ASSERT_TRUE(Until([&] { return modem.Stored() == 0; })) << "taken once, then deleted";

    // Ben names an alarm; one that is not waiting for an acknowledgement
    // is refused, and said so.
    modem.Deliver("+491701234", std::string("ACK ") + kVoltage);
    ASSERT_TRUE(Until([&] { return logged("(Ben): not acknowledged"); }));
    EXPECT_EQ(Moves(*s, kVoltage).size(), 2u);
    EXPECT_EQ(s->FailedSaves(), 0u) << s->LastSaveError();
}

TEST_F(Supervisor, AModemThatStopsAnsweringRaisesNotificationsFailing) {
    TSimGsmModem modem;
    modem.Mute(true);
    TServiceConfig config = SmsConfig(modem.Path());
    config.notify.timeout = 300ms;
    config.notify.attempts = 1;
    auto s = Start({}, config);
    const std::string failing = AlarmId({{}, TAlarmSource::Notify, {}, -1});
    ASSERT_TRUE(Until([&] { return !s->Store().SiteStatuses().value().empty(); }));
    EXPECT_EQ(StateOf(*s, failing), "normal");
    line_->Hold(kServer, 0, 2600);
    ASSERT_TRUE(Until([&] { return StateOf(*s, failing) == "unacknowledged"; }));
    const auto attempts = s->Store().Attempts();
    ASSERT_FALSE(attempts.empty());
    EXPECT_EQ(attempts[0].channel, "sms");
    EXPECT_EQ(attempts[0].result, "failed");
    EXPECT_NE(attempts[0].detail.find("did not take AT+CMGF=1: no answer"), std::string::npos)
        << attempts[0].detail;
    EXPECT_TRUE(modem.Sent().empty());
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Site workers, each on its own thread, against simulated sites on
// in-process virtual lines: several sites discovered and scanned at once,
// and a site that stops answering given up and found again.
#include "SiteWorker.h"

#include "LANSession.h"
#include "SessionRecorder.h"
#include "SimLine.h"
#include "SimPorts.h"
#include "TempFolder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

class TReports : public QObject {
public:
    TSiteThread::TReceiver Receiver() {
        return [this](const TSiteReport& r) { all.push_back(r); };
    }
    // Runs events until `done` or the time-out.
    template <class F> bool Until(F done, std::chrono::milliseconds timeout = 20s) {
        return RunEventsUntil(done, timeout);
    }
    int Scans(const std::string& site) const {
        int n = 0;
        for (const auto& r : all)
            if (r.site == site && r.scan && r.asked > 0) ++n;
        return n;
    }
    const TSiteReport* Last(const std::string& site, TSiteState state) const {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->site == site && it->state == state) return &*it;
        return nullptr;
    }
    std::vector<TSiteReport> all;
};

TSiteLine Line(const std::string& name) {
    TSiteLine line;
    line.name = name;
    line.port = "sim:reference";
    line.scanEvery = 300ms;
    line.discoveryTimeout = 2s;
    line.portTimings = {1, 1, 1, 1};
    return line;
}

TEST(SiteWorker, ScansSeveralSitesAtOnceEachOnItsOwnLine) {
    TReports reports;
    std::vector<std::unique_ptr<TSiteThread>> sites;
    for (const char* name : {"north", "south", "east"}) {
        sites.push_back(std::make_unique<TSiteThread>(
            Line(name), std::make_unique<TPathSerialProvider>("sim:reference"), reports,
            reports.Receiver()));
        sites.back()->Start();
    }
    ASSERT_TRUE(reports.Until([&] {
        return reports.Scans("north") >= 2 && reports.Scans("south") >= 2 &&
               reports.Scans("east") >= 2;
    }));
    for (const char* name : {"north", "south", "east"}) {
        const TSiteReport* r = reports.Last(name, TSiteState::Watching);
        ASSERT_NE(r, nullptr) << name;
        // The four devices on the bus and the three behind the hub, each once.
        ASSERT_EQ(r->devices.size(), 7u) << name;
        std::map<int, const TScannedDevice*> byAddress;
        for (const auto& d : r->devices)
            byAddress[d.address] = &d;
        EXPECT_EQ(byAddress.size(), 7u);
        const TScannedDevice& server = *byAddress.at(2);
        EXPECT_TRUE(server.complete);
        EXPECT_EQ(server.serialNumber, "SS200-1907-0042");
        ASSERT_EQ(server.parameters.size(), 13u);
        // The watched parameters were read by the scan; the others were not
        // asked for.
        int fresh = 0;
        for (const auto& p : server.parameters) {
            if ((p.row.mode & 0x70) != 0) {
                EXPECT_TRUE(p.fresh) << p.row.name;
            }
            fresh += p.fresh;
        }
        EXPECT_GT(fresh, 0);
        EXPECT_EQ(r->answered, r->asked) << name;
    }
    // Each site went through discovery before its first scan.
    for (const char* name : {"north", "south", "east"})
        EXPECT_NE(reports.Last(name, TSiteState::Discovering), nullptr);
    sites.clear();
    EXPECT_TRUE(reports.Until([&] { return reports.Last("north", TSiteState::Stopped); }));
}

TEST(SiteWorker, ASiteThatStopsAnsweringIsGivenUpAndFoundAgain) {
    TTempFolder folder;
    const std::string historyPath = folder.Path() + "/HistorySession.sdb";
    TReports reports;
    auto owned = std::make_unique<TControlledLine>();
    TControlledLine* line = owned.get();
    TSiteLine config = Line("hill");
    config.discoveryTimeout = 1s;
    config.history = std::make_shared<TSessionRecorder>(historyPath);
    config.directoryRow = {"Hill", "", "North", "Ridge road 1", "2"};
    auto site =
        std::make_unique<TSiteThread>(config, std::move(owned), reports, reports.Receiver());
    site->Start();
    ASSERT_TRUE(reports.Until([&] { return reports.Scans("hill") >= 1; }));

    line->Answer(false);
    ASSERT_TRUE(reports.Until([&] { return reports.Last("hill", TSiteState::Unreachable); }));
    const TSiteReport gone = *reports.Last("hill", TSiteState::Unreachable);
    EXPECT_EQ(gone.reason, "the site stopped answering");
    EXPECT_GE(gone.retryIn, 800ms);
    EXPECT_LE(gone.retryIn, 1200ms);

    // Tries again while the site is silent: the line opens, nobody answers.
    ASSERT_TRUE(reports.Until([&] {
        const TSiteReport* r = reports.Last("hill", TSiteState::Unreachable);
        return r && r->reason == "no device answered";
    }));
    const int before = reports.Scans("hill");
    line->Answer(true);
    ASSERT_TRUE(reports.Until([&] { return reports.Scans("hill") > before + 1; }));
    const TSiteReport* back = reports.Last("hill", TSiteState::Watching);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->devices.size(), 7u);

    // The sessions that found the devices are in the history with them: the
    // one given up and the one the stop ended; the tries that found nobody
    // are not.
    site.reset();
    for (const TSiteReport& r : reports.all)
        EXPECT_EQ(r.historyError, "") << r.reason;
    TObjectsList devices;
    TLANSessionList history(&devices, historyPath);
    ASSERT_EQ(history.Count(), 2);
    history.Select(0);
    EXPECT_EQ(history.GetSiteName(), "Hill");
    EXPECT_EQ(history.GetRegion(), "North");
    history.LoadDevices();
    EXPECT_EQ(devices.Count(), 7);
    history.Select(history.Count() - 1);
    history.LoadDevices();
    EXPECT_EQ(devices.Count(), 7) << "the session the stop ended";
    EXPECT_NE(history.GetDateBegin(), "");
}

TEST(SiteWorker, APortThatDoesNotOpenIsRetriedWithGrowingPauses) {
    TReports reports;
    TSiteLine config = Line("valley");
    config.port = "/nonexistent/tty";
    TSiteThread site(config, std::make_unique<TPathSerialProvider>(config.port), reports,
                     reports.Receiver());
    site.Start();
    ASSERT_TRUE(reports.Until([&] {
        int n = 0;
        for (const auto& r : reports.all)
            n += r.state == TSiteState::Unreachable;
        return n >= 2;
    }));
    std::vector<std::chrono::milliseconds> pauses;
    for (const auto& r : reports.all)
        if (r.state == TSiteState::Unreachable) pauses.push_back(r.retryIn);
    EXPECT_GE(pauses[1], pauses[0]);
    EXPECT_FALSE(reports.all.front().reason.empty());
}

TEST(SiteWorker, SitesSharingAModemAreCalledInTurnOnScheduleAndOnDemand) {
    TReports reports;
    TModemLine modem;
    const auto locks = std::make_shared<TLineLocks>();
    const auto called = [&](const std::string& name, std::chrono::milliseconds every) {
        TSiteLine line = Line(name);
        line.port = "modem";
        line.called = true;
        line.phone = "5551234";
        line.password = "KELLY7";
        line.callEvery = every;
        line.locks = locks;
        auto site = std::make_unique<TSiteThread>(line, std::make_unique<TSharedModem>(modem),
                                                  reports, reports.Receiver());
        site->Start();
        return site;
    };
    // "east" is due again soon after its first call; "west" only on demand.
    auto east = called("east", 1s);
    auto west = called("west", 1h);
    // A call is done when its scan was answered and the site hung up.
    const auto calls = [&](const std::string& site) {
        int n = 0;
        bool scanned = false;
        for (const auto& r : reports.all) {
            if (r.site != site) continue;
            if (r.scan && r.answered > 0) scanned = true;
            if (r.state == TSiteState::Idle && scanned) {
                ++n;
                scanned = false;
            }
        }
        return n;
    };
    ASSERT_TRUE(reports.Until([&] { return calls("east") >= 2 && calls("west") >= 1; }, 120s));
    west->ScanNow();
    const int before = calls("west");
    ASSERT_TRUE(reports.Until([&] { return calls("west") > before; }, 60s));

    // One call at a time on the modem: between a site's dialling and its
    // hang-up the other site reports nothing but waiting.
    std::string onLine;
    for (const auto& r : reports.all) {
        if (r.state == TSiteState::Connecting || r.state == TSiteState::Discovering ||
            r.state == TSiteState::Watching) {
            EXPECT_TRUE(onLine.empty() || onLine == r.site) << r.site << " while " << onLine;
            onLine = r.site;
        } else if (r.state == TSiteState::Idle || r.state == TSiteState::Unreachable) {
            if (onLine == r.site) onLine.clear();
        }
    }
    for (const auto& r : reports.all)
        EXPECT_NE(r.state, TSiteState::Unreachable) << r.reason;
}

TEST(Backoff, DoublesFromOneSecondToFiveMinutesWithinItsJitter) {
    TBackoff b(42);
    double nominal = 1000;
    for (int i = 0; i < 14; ++i) {
        const double got = static_cast<double>(b.Next().count());
        EXPECT_GE(got, nominal * 0.8) << i;
        EXPECT_LE(got, nominal * 1.2) << i;
        nominal = std::min(nominal * 2, 300000.0);
    }
    b.Reset();
    EXPECT_LE(b.Next(), 1200ms);
}

} // namespace

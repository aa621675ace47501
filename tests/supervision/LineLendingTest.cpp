// SPDX-License-Identifier: GPL-3.0-or-later
// Lending a supervised site's line to an operator's window: the leases on
// a clock of the test's, and the supervisor that ends the site's session
// (its port closed), shows the site in the operator's session, and takes
// the line back when the lease is returned or runs out.
#include "LineLending.h"

#include "SimLine.h"
#include "Supervisor.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
// Every time in these tests is an offset from this fixed wall time.
const TWallTime kT0 = TWallTime{} + 1'800'000'000s;

TEST(LineLending, LeasesAreOnePerSiteAndRunOutUnlessRenewed) {
    TLineLending lending;
    std::string error;
    // The fourth argument is the lease's key, which Renew and Return must match.
    ASSERT_TRUE(lending.Lend("north", "ann", 30s, "a", kT0, error)) << error;
    EXPECT_FALSE(lending.Lend("north", "bob", 30s, "b", kT0 + 1s, error));
    EXPECT_NE(error.find("lent to ann"), std::string::npos) << error;
    EXPECT_TRUE(lending.Lend("south", "bob", 30s, "b", kT0, error)) << error;
    // A lease of zero, a negative one and one past kLongestLease are all refused.
    for (const auto lease : {0s, -5s, TLineLending::kLongestLease + 1s})
        EXPECT_FALSE(lending.Lend("east", "ann", lease, "c", kT0, error)) << lease.count();

    // Renewed at 20 s for 30 s: still lent at 45 s, when south has run out.
    EXPECT_FALSE(lending.Renew("north", "b", 30s, kT0 + 20s, error)) << "another's lease";
    ASSERT_TRUE(lending.Renew("north", "a", 30s, kT0 + 20s, error)) << error;
    // At 45 s south, lent at 0 s for 30 s, ended at 30 s; north, renewed at 20 s for 30 s, runs to
    // 50 s, so only south is collected and returned.
    EXPECT_EQ(lending.Expire(kT0 + 45s), std::vector<std::string>{"south"});
    EXPECT_FALSE(lending.Find("south"));
    EXPECT_FALSE(lending.Renew("south", "b", 30s, kT0 + 46s, error)) << "gone";
    // Run out but not collected yet: not renewed, and free to lend again.
    EXPECT_FALSE(lending.Renew("north", "a", 30s, kT0 + 50s, error));
    EXPECT_TRUE(lending.Lend("north", "bob", 30s, "d", kT0 + 50s, error)) << error;
    // Only the current lease key "d" returns the site; the old "a" is refused.
    EXPECT_FALSE(lending.Return("north", "a", error));
    EXPECT_TRUE(lending.Return("north", "d", error)) << error;
    EXPECT_TRUE(lending.Expire(kT0 + 1h).empty());
}

// The site's line: TControlledLine, counting its opens and closes.
struct TCountedLine : TControlledLine {
    explicit TCountedLine(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~TCountedLine() override { --alive_; }
    std::atomic<int>& alive_;
};

class Lending : public ::testing::Test {
protected:
    // One site "north" scanned every second; the supervisor gets a line factory that counts opens
    // and a clock that reads now_, so tests move time by storing to now_ and calling Tick.
    Lending() {
        TSiteConfig site;
        site.name = "north";
        site.port = "test";
        site.scan = 1s;
        config_.sites.push_back(site);
        supervisor_ = std::make_unique<TSupervisor>(
            config_,
            [this](const TSiteConfig&) {
                ++opened_;
                return std::make_unique<TCountedLine>(alive_);
            },
            [this] { return now_.load(); });
        EXPECT_TRUE(supervisor_->Start(dir_.filePath("service.db").toStdString()))
            << supervisor_->Error();
    }
    // Every request is made as the user "ann".
    nlohmann::json Ask(nlohmann::json request) { return supervisor_->Handle(request, "ann"); }
    // Reads north's state from the store, or an empty string if it has none.
    std::string State() {
        const auto statuses = supervisor_->Store().SiteStatuses().value();
        for (const TSiteStatus& s : statuses)
            if (s.site == "north") return s.state;
        return {};
    }
    // Reads north's lent flag from the metrics snapshot, false if north is missing.
    bool Lent() {
        const TServiceSnapshot snapshot = supervisor_->MetricsSnapshot();
        for (const TSiteSnapshot& s : snapshot.sites)
            if (s.name == "north") return s.lent;
        return false;
    }

    QTemporaryDir dir_;
    TServiceConfig config_;
    std::atomic<TWallTime> now_{kT0};
    std::atomic<int> alive_{0};
    std::atomic<int> opened_{0};
    std::unique_ptr<TSupervisor> supervisor_;
};

TEST_F(Lending, TheLineIsFreedWhileLentAndTakenBackOnReturn) {
    // The supervisor must first open the line and reach "watching" before there is anything to
    // lend.
    ASSERT_TRUE(RunEventsUntil([&] { return State() == "watching"; }, 30s)) << State();
    ASSERT_EQ(alive_, 1);

    // south is not a configured site, so lending it fails.
    EXPECT_EQ(Ask({{"command", "lend"}, {"site", "south"}, {"seconds", 30}})["ok"], false);
    const nlohmann::json lent = Ask({{"command", "lend"}, {"site", "north"}, {"seconds", 30}});
    ASSERT_EQ(lent["ok"], true) << lent.dump();
    const std::string lease = lent["lease"];
    // The port is closed before Handle returns the answer.
    EXPECT_EQ(alive_, 0) << "the port is closed when the answer goes out";
    EXPECT_EQ(State(), kOperatorSession);
    EXPECT_TRUE(Lent());
    EXPECT_EQ(Ask({{"command", "lend"}, {"site", "north"}, {"seconds", 30}})["ok"], false)
        << "one window at a time";
    // Nothing the ended session still had on its way changes the state.
    RunEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(State(), kOperatorSession);

    // A wrong lease key leaves the lease and the closed port as they were.
    EXPECT_EQ(Ask({{"command", "return"}, {"site", "north"}, {"lease", "nonsense"}})["ok"], false);
    EXPECT_EQ(alive_, 0);
    ASSERT_EQ(Ask({{"command", "return"}, {"site", "north"}, {"lease", lease}})["ok"], true);
    // Two opens: the first at start, the second when the line is taken back on return.
    EXPECT_EQ(opened_, 2);
    EXPECT_FALSE(Lent());
    EXPECT_TRUE(RunEventsUntil([&] { return State() == "watching"; }, 30s)) << State();
}

TEST_F(Lending, ALeaseNotRenewedRunsOutAndTheServiceResumes) {
    const nlohmann::json lent = Ask({{"command", "lend"}, {"site", "north"}, {"seconds", 30}});
    ASSERT_EQ(lent["ok"], true) << lent.dump();
    // Renewing at 20 s for 30 s moves the end from 30 s to 50 s.
    now_ = kT0 + 20s;
    ASSERT_EQ(Ask({{"command", "renew"},
                   {"site", "north"},
                   {"lease", lent["lease"]},
                   {"seconds", 30}})["ok"],
              true);
    now_ = kT0 + 45s;
    // Tick applies the clock; at 45 s the lease still holds.
    supervisor_->Tick();
    EXPECT_EQ(State(), kOperatorSession) << "renewed until 50 s";
    EXPECT_EQ(alive_, 0);
    // At 51 s the lease has ended at 50 s, so Tick expires it and the line is opened again.
    now_ = kT0 + 51s;
    supervisor_->Tick();
    EXPECT_EQ(alive_, 1) << "the window died: the service has the line again";
    EXPECT_FALSE(Lent());
    EXPECT_TRUE(RunEventsUntil([&] { return State() == "watching"; }, 30s)) << State();
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// What /metrics serves, asked from a server's thread: the snapshot is taken
// on the supervisor's thread while it runs its events, and a supervisor
// that does not run them (blocked, or waiting for the server to stop) makes
// the call fail in bounded time instead of hanging the server.
#include "Metrics.h"
#include "Supervisor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

TServiceConfig OneSite() {
    TServiceConfig config;
    TSiteConfig site;
    site.name = "north \"ridge\"";
    site.port = "unused";
    config.sites.push_back(site);
    return config;
}

TEST(MetricsProvider, TakesTheSnapshotOnTheSupervisorsThreadAndFailsInTimeWithoutIt) {
    TSupervisor supervisor(OneSite());
    // On the supervisor's own thread: at once.
    EXPECT_NE(
        MetricsProvider(supervisor)().find("tvsupervisor_site_up{site=\"north \\\"ridge\\\"\"} 0"),
        std::string::npos);

    // From another thread while this one runs its events.
    const auto provider = MetricsProvider(supervisor, 5s);
    auto served = std::async(std::launch::async, provider);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (served.wait_for(0s) == std::future_status::ready) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
    poll.stop();
    ASSERT_EQ(served.wait_for(0s), std::future_status::ready);
    EXPECT_NE(served.get().find("# TYPE tvsupervisor_site_up gauge"), std::string::npos);

    // This thread busy elsewhere: the call gives up after its wait.
    auto stuck = std::async(std::launch::async, MetricsProvider(supervisor, 100ms));
    ASSERT_EQ(stuck.wait_for(5s), std::future_status::ready);
    EXPECT_THROW(stuck.get(), std::runtime_error);
    // The call it left queued runs harmlessly later.
    QCoreApplication::processEvents();
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Signals delivered to the process reach the event loop as calls, and the
// handlers from before come back when the pipe goes.
#include "SignalPipe.h"

#include "EventPump.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

void Before(int) {}

sighandler_t HandlerOf(int number) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    return now.sa_handler;
}

TEST(SignalPipe, SignalsBecomeCallsOnTheLoopAndTheOldHandlersComeBack) {
    std::signal(SIGUSR1, Before);
    std::signal(SIGUSR2, SIG_DFL);
    {
        std::vector<int> caught;
        TSignalPipe pipe({SIGUSR1, SIGUSR2}, [&caught](int n) { caught.push_back(n); });
        ASSERT_TRUE(pipe.Ok()) << pipe.Error();
        EXPECT_FALSE(pipe.Caught());

        TSignalPipe second({SIGUSR1}, nullptr);
        EXPECT_FALSE(second.Ok()) << "the handlers are the process's: one pipe at a time";

        ASSERT_EQ(std::raise(SIGUSR1), 0);
        EXPECT_TRUE(pipe.Caught()) << "set in the handler, for a loop that polls it";
        EXPECT_TRUE(caught.empty()) << "called on the loop, not in the handler";
        ASSERT_EQ(std::raise(SIGUSR2), 0);
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (caught.size() < 2 && std::chrono::steady_clock::now() < end)
            Delay(5);
        EXPECT_EQ(caught, (std::vector<int>{SIGUSR1, SIGUSR2}));
    }
    EXPECT_EQ(HandlerOf(SIGUSR1), &Before);
    EXPECT_EQ(HandlerOf(SIGUSR2), SIG_DFL);
    // The next pipe may be had once the first has gone.
    TSignalPipe again({SIGUSR1}, nullptr);
    EXPECT_TRUE(again.Ok()) << again.Error();
    EXPECT_FALSE(again.Caught());
    std::signal(SIGUSR1, SIG_DFL);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The controller against what a noisy line, a faulty device or a stranger
// sends: frames from addresses that are no device, discovery that loses
// frames and must fill in what is missing, hub switches.
#include "Faults.h"
#include "MonitorHarness.h"
#include "ShownValues.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace monitortest;
using Bytes = std::vector<std::uint8_t>;

Bytes Definition(std::uint8_t params, std::uint8_t children = 0, std::uint8_t devId = 1) {
    return {0, 0, devId, 0, 0, 0, params, 0, 0, children, 8, 8, 8, 8, 8, 0};
}

class HandFed : public ::testing::Test, public THandFed {};

TEST_F(HandFed, FramesFromAddressesThatAreNoDeviceAreDroppedAndCounted) {
    for (std::uint8_t source : {0x00, 0x01, 0x50, 0xFF}) {
        Feed(source, opPresent);
        Feed(source, opDefinition, Definition(0));
    }
    EXPECT_EQ(devices.Count(), 0);
    EXPECT_TRUE(Sent().empty()) << "no definition asked of the broadcast address";
    EXPECT_EQ(monitor.Drops().notDevice, 8u);

    // A hub names its children by their channel; a child without one is no
    // device behind it.
    Feed(5, opDefinition, Definition(0, 2, 90));
    Feed(5, opChildDefinition, {0x07, 0, 5, 30});
    Feed(5, opChildDefinition, {0x17, 0, 5, 30});
    ASSERT_NE(devices.FindByAddress(5), nullptr);
    EXPECT_EQ(devices.FindByAddress(5)->Children().Count(), 1);
    EXPECT_EQ(devices.FindByAddress(0x07), nullptr);
    EXPECT_EQ(monitor.Drops().notDevice, 9u);
}

TEST_F(HandFed, ADeviceWhoseDefinitionNeverComesIsAskedAgainAFewTimesThenReported) {
    monitor.SetDiscoveryWatch(10, 3);
    Feed(3, opPresent);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{opGetDefinition, 3}}));
    EXPECT_EQ(monitor.Discovery(), TDiscovery::Running);

    // Each quiet spell brings a poll and the definition request again.
    int asked = 0;
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& s : Sent())
            if (s == std::pair<int, int>{opGetDefinition, 3}) ++asked;
        return monitor.Discovery() != TDiscovery::Running;
    }));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(monitor.Discovery(), TDiscovery::Incomplete);
    EXPECT_EQ(views.Count("DiscoveryIncomplete"), 1);
}

TEST_F(HandFed, ACompleteSiteIsNeverAskedAgain) {
    monitor.SetDiscoveryWatch(10, 3);
    Feed(3, opPresent);
    Feed(3, opDefinition, Definition(1));
    Feed(3, opParameterRow, {0, 0, 0, 0, 0, 0, 0x30, 100, 0});
    EXPECT_EQ(monitor.Discovery(), TDiscovery::Complete);
    Sent();
    Delay(60);
    EXPECT_TRUE(Sent().empty());
}

class NoisySession : public ::testing::Test, public TSimSession {};

TEST_F(NoisySession, DiscoveryOfTheReferenceSiteConvergesWhenFramesAreLost) {
    // One bit in ten thousand: about one frame of the discovery in ten is
    // damaged, among them definitions and table rows.
    Attach(sim::TLineKind::Bus, Reference(), sim::ParseFaultSpec("ber=0.0001,seed=7"));
    monitor->StartSession();
    ASSERT_TRUE(RunUntil([&] { return monitor->Discovery() != TDiscovery::Running; }, 60s));
    EXPECT_EQ(monitor->Discovery(), TDiscovery::Complete);
    EXPECT_TRUE(TreeComplete(devices, kReferenceTree));
    const TLineErrorCounts errors = monitor->LineErrors();
    EXPECT_GT(errors[TLineError::Crc] + errors[TLineError::Length] + errors[TLineError::Cut] +
                  errors[TLineError::Timeout],
              0u)
        << "the seed damages frames";
    monitor->StopSession();
}

TEST_F(NoisySession, AScanOnANoisyLineShowsOnlyValuesTheSiteSent) {
    // Far noisier than a usable line: damaged, shortened and lost frames.
    Attach(sim::TLineKind::Bus, Reference(),
           sim::ParseFaultSpec("ber=0.0005,lost=0.0005,garbage=0.02,seed=11"));
    monitor->StartSession();
    ASSERT_TRUE(RunUntil([&] { return monitor->Discovery() != TDiscovery::Running; }, 60s));
    int scanned = -1;
    for (int i = 0; i < devices.Count() && scanned < 0; ++i)
        if (devices.GetDevice(i)->Complete() && devices.GetDevice(i)->ParameterCount() > 0 &&
            devices.GetDevice(i)->GetOwnerAddress() == 0)
            scanned = i;
    ASSERT_GE(scanned, 0);
    const TLANObject& device = *devices.GetDevice(scanned);

    std::vector<sim::TTraceLog::TSentValue> shown;
    views.onUpdateValues = [&] { AddShownValues(device, shown); };
    std::vector<std::uint8_t> rows;
    for (int i = 0; i < device.Parameters().ItemCount(); ++i)
        rows.push_back(static_cast<std::uint8_t>(i));
    for (int tick = 0; tick < 20; ++tick) {
        monitor->Requests().SendGetParameterValues(device.Key(), rows);
        Delay(300);
    }
    views.onUpdateValues = nullptr;

    EXPECT_EQ(views.lost, 0) << "the session survives";
    ASSERT_NE(monitor->BusLink(), nullptr);
    EXPECT_FALSE(shown.empty());
    const auto sent = trace.SentValues();
    for (const auto& v : shown)
        EXPECT_TRUE(sent.count(v))
            << "shown but never sent: device " << int(std::get<0>(v)) << " parameter "
            << int(std::get<1>(v)) << " value " << std::get<2>(v);
    const TLineErrorCounts errors = monitor->LineErrors();
    EXPECT_GT(errors[TLineError::Crc] + errors[TLineError::Length], 0u);
    EXPECT_GT(errors[TLineError::Noise], 0u);
    monitor->StopSession();
}

// The hub announces the devices of its selected channel only; those of the
// channels it left stay in the tree and are neither missing nor asked for.
// A switch is answered by one poll and the hub's report of the channel.
TEST_F(NoisySession, AHubSwitchPollsOnceAndIsNoFault) {
    Attach(sim::TLineKind::Bus);
    monitor->StartSession();
    ASSERT_TRUE(RunUntil([&] {
        return monitor->Discovery() == TDiscovery::Complete && monitor->HubState().Present;
    }));
    TLANObject* hub = devices.FindByAddress(5);
    // Frames to `dest` with `opcode` on the wire, counted from the last hub
    // switch when `sinceSwitch`.
    const auto frames = [&](const std::string& dest, const std::string& opcode,
                            bool sinceSwitch = false) {
        std::size_t n = 0;
        for (const auto& f : trace.With("in  ")) {
            if (sinceSwitch && f.rfind("FE0501", 0) == 0 && f.substr(10, 2) == "40") n = 0;
            if (f.substr(2, 2) == dest && f.substr(10, 2) == opcode) ++n;
        }
        return n;
    };
    monitor->SelectHub(0);
    monitor->SelectHub(5);
    EXPECT_EQ(frames("05", "40"), 0u);

    // Channels 1 to 3 have devices: bits 4 to 6 of the hub's state.
    const std::string reported = "HubState " + std::to_string(0x70);
    const struct {
        int channel;
        std::vector<int> devices;
        int behindHub; // every channel seen so far
    } switches[] = {
        {3, {0x33, 0x34}, 5},       // fewer devices than the channel left
        {1, {0x13, 0x14, 0x15}, 5}, // back: the devices known are updated
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.channel);
        const int hubStates = views.Count(reported);
        monitor->SelectHub(static_cast<std::uint8_t>(s.channel));
        EXPECT_FALSE(monitor->BusLink()->PurgeRequested()) << "the link purged before the poll";
        ASSERT_TRUE(RunUntil([&] { return views.Count(reported) > hubStates; }));
        const auto in = trace.With("in  ");
        const auto select = std::find_if(in.rbegin(), in.rend(), [](const std::string& f) {
            return f.rfind("FE0501", 0) == 0 && f.substr(10, 2) == "40";
        });
        ASSERT_NE(select, in.rend());
        EXPECT_EQ(select->substr(12, 2), (s.channel == 3 ? "03" : "01"));
        EXPECT_EQ(frames("00", "04", true), 1u) << "polls after the switch";
        EXPECT_EQ(hub->Children().Count(), s.behindHub);
        for (int a : s.devices) {
            const TLANObject* d = devices.FindByAddress(static_cast<std::uint8_t>(a));
            ASSERT_NE(d, nullptr) << a;
            EXPECT_TRUE(d->Complete()) << a;
        }
        EXPECT_TRUE(hub->Complete());
        EXPECT_EQ(hub->Definition().Row().state, 0x70);
        EXPECT_EQ(monitor->Discovery(), TDiscovery::Complete);
    }
    // The line is quiet: a watch this short would ask for anything missing.
    monitor->SetDiscoveryWatch(20, 5);
    const std::size_t sent = trace.With("in  ").size();
    Delay(200);
    EXPECT_EQ(trace.With("in  ").size(), sent);
    EXPECT_EQ(frames("05", "06"), 1u) << "the hub's definition asked again";
    EXPECT_EQ(views.Count("DiscoveryIncomplete"), 0);
    monitor->StopSession();
}

} // namespace

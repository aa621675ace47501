// SPDX-License-Identifier: GPL-3.0-or-later
// The controller against what a noisy line, a faulty device or a stranger
// sends: frames from addresses that are no device, discovery that loses
// frames and must fill in what is missing, a hub switch.
#include "Faults.h"
#include "MonitorHarness.h"
#include "ShownValues.h"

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

TEST_F(NoisySession, HubSelectionSendsItsChannelAndPollsAndRefusesOthers) {
    Attach(sim::TLineKind::Bus);
    monitor->StartSession();
    ASSERT_TRUE(RunUntil(
        [&] { return TreeComplete(devices, kReferenceTree) && monitor->HubState().Present; }));
    const auto toHub = [&] {
        std::size_t n = 0;
        for (const auto& f : trace.With("in  "))
            if (f.rfind("FE0501", 0) == 0 && f.substr(10, 2) == "40") ++n;
        return n;
    };
    monitor->SelectHub(0);
    monitor->SelectHub(5);
    EXPECT_EQ(toHub(), 0u);

    monitor->SelectHub(2);
    EXPECT_FALSE(monitor->BusLink()->PurgeRequested()) << "the link purged before the poll";
    ASSERT_TRUE(RunUntil([&] { return toHub() == 1; }));
    // The hub reports the devices of channel 2.
    ASSERT_TRUE(RunUntil([&] { return devices.FindByAddress(0x23) != nullptr; }));
    monitor->StopSession();
}

} // namespace

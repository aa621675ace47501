// SPDX-License-Identifier: GPL-3.0-or-later
// A session of the command-line client against the simulated reference
// site on the in-process virtual line, with the real link thread: when
// discovery counts as done, a reading, and the ends that are not success.
#include "CliSession.h"

#include "ReferenceSite.h"
#include "SiteJson.h"
#include "VirtualSerial.h"
#include "VirtualSite.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using TOutcome = TCliSession::TOutcome;

// Fixture that owns a virtual serial provider, an optional simulated site on the far end of
// "COM1", the device tree the session fills, and the operator log. The session is built with the
// fixture, so it exists before any site is attached, and a test may never call Attach.
class CliSession : public ::testing::Test {
protected:
    // Drops the session first and then the site, while the provider, tree and log they both refer
    // to are still alive.
    ~CliSession() override {
        session.reset();
        site.reset();
    }
    // Puts the reference site, as a bus, on the far end of COM1. The faults text goes through
    // ParseFaultSpec, and the first test passes none and gets the whole tree.
    void Attach(const std::string& faults = {}) {
        site =
            std::make_unique<sim::TVirtualSite>(provider.Line("COM1").FarEnd(), sim::TLineKind::Bus,
                                                sim::ParseSite(sim::kReferenceSite, "reference"),
                                                sim::TLineOptions{}, sim::ParseFaultSpec(faults));
    }

    TVirtualSerialProvider provider;
    std::unique_ptr<sim::TVirtualSite> site;
    TObjectsList devices;
    std::ostringstream log;
    std::unique_ptr<TCliSession> session =
        std::make_unique<TCliSession>(provider, "COM1", devices, log, std::nullopt, false);
};

// Discovery must report Complete within 60 seconds with every device complete. A reading of the
// exciter must then fill its values, and fail once the site is stopped.
TEST_F(CliSession, DiscoveryEndsWithTheWholeTreeThenAReadingArrives) {
    Attach();
    ASSERT_TRUE(session->Open());
    ASSERT_EQ(session->WaitDiscovery(60s), TOutcome::Complete);
    ASSERT_EQ(devices.Count(), 7) << "four on the bus, three behind the hub";
    for (int i = 0; i < devices.Count(); ++i)
        EXPECT_TRUE(devices.GetDevice(i)->IsComplete()) << i;
    EXPECT_GT(session->DiscoveryTime().count(), 0);

    // The exciter behind the hub answers in the child form, from the hub.
    TLANObject* exciter = devices.FindByAddress(0x13);
    ASSERT_NE(exciter, nullptr);
    TParameters& p = exciter->Parameters();
    // Zeroes every value first, so any nonzero value afterwards can only have come from the
    // reading.
    for (int i = 0; i < p.ItemCount(); ++i) {
        p.SetCurrent(i);
        p.SetValue(0);
    }
    ASSERT_TRUE(session->ReadParameters(*exciter, 30s));
    int read = 0;
    for (int i = 0; i < p.ItemCount(); ++i) {
        p.SetCurrent(i);
        read += p.GetValue() != 0;
    }
    // Asks for more than half nonzero rather than all, which leaves room for values that really
    // read back as zero.
    EXPECT_GT(read, p.ItemCount() / 2) << "the reply's values are in the tree";

    // With the far end stopped nothing answers, so the one-second reading must return false.
    site->Stop();
    EXPECT_FALSE(session->ReadParameters(*exciter, 1s)) << "no site, no reading";
    session->Close();
    EXPECT_EQ(log.str(), "") << "nothing for the operator";
}

TEST_F(CliSession, SilentDevicesEndTheWaitAtTheTimeOut) {
    // Four silent faults keep discovery from finishing, so the wait ends at its 1.5 second limit
    // and no device is entered in the tree.
    Attach("silent=2,silent=3,silent=4,silent=5");
    ASSERT_TRUE(session->Open());
    EXPECT_EQ(session->WaitDiscovery(1500ms), TOutcome::TimedOut);
    EXPECT_EQ(devices.Count(), 0);
}

TEST_F(CliSession, ALineHeldElsewhereDoesNotComeUp) {
    // Creates the line, then holds it with a second Open, so the session's own Open finds it
    // taken.
    provider.Line("COM1");
    auto other = provider.Open("COM1");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(session->Open());
    EXPECT_EQ(session->WaitDiscovery(1s), TOutcome::Lost) << "the controller reports it lost";
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's dispatch, fed frames by hand: what each reply does to
// the device tree, the views and the out-queue, and what it must leave
// alone.
#include "MonitorHarness.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace monitortest;
using Bytes = std::vector<std::uint8_t>;

// Counts that a definition announces for each table and for children, plus the device ID. The
// tests build these with designated initializers, so the field order must stay attrs, params,
// controls, commands, children, devId. Every count defaults to zero and the device ID to 1.
struct TCounts {
    std::uint8_t attrs = 0, params = 0, controls = 0, commands = 0, children = 0;
    std::uint8_t devId = 1;
};

// The definition form: fifteen bytes, then the version as a short text.
Bytes Definition(const TCounts& c) {
    // Byte 2 carries the device ID, and bytes 5 to 9 carry the five counts in field order. Bytes
    // 0, 1, 3 and 4 are zero, and bytes 10 to 14 are all 8. For example, Definition({.params = 3})
    // puts 3 at byte 6.
    Bytes b{0,          0,          c.devId, 0, 0, c.attrs, c.params, c.controls,
            c.commands, c.children, 8,       8, 8, 8,       8};
    // The version text is length-prefixed: a 3, then the three characters of "1.0", so a whole
    // definition is 19 bytes.
    b.push_back(3);
    for (char ch : std::string("1.0"))
        b.push_back(static_cast<std::uint8_t>(ch));
    return b;
}

// A parameter row: index, six bytes, then words and texts read as 0.
Bytes ParameterRow(std::uint8_t index) {
    // Byte 0 is the row's index. Byte 6 is the row's format, which a stored row reports as 0x30; a
    // test overwrites it to tell one row from another.
    return {index, 0, 0, 0, 0, 0, 0x30, 100, 0};
}

// The child forms carry the child's LAN address ahead of the body. The vector is taken by value,
// so the caller's bytes stay unprefixed.
Bytes Prefixed(std::uint8_t child, Bytes b) {
    b.insert(b.begin(), child);
    return b;
}

// Feed, Push and Sent come from THandFed. Sent() returns the (operation, address) pairs queued
// since its last call and drains them, so a second call returns only what was queued in between.
class Dispatch : public ::testing::Test, public THandFed {
protected:
    // Returns null while no device with this address is in the list; a test asserts non-null only
    // after a definition has arrived.
    TLANObject* Device(std::uint8_t address) { return devices.FindByAddress(address); }
    // A device at `address` with these counts, its definition request sent.
    TLANObject* Discovered(std::uint8_t address, const TCounts& c) {
        // Sent() here throws away the request that the new definition queued, so each test's first
        // Sent() check sees only what its own frames caused.
        Feed(address, opDefinition, Definition(c));
        Sent();
        return Device(address);
    }
};

// The first two presents come before any Sent(), so the first request is still queued and the
// second adds nothing. The Sent() call drains that request, so the third present may ask again.
TEST_F(Dispatch, PresentAsksForTheDefinitionUntilTheDeviceExists) {
    Feed(3, opPresent);
    Feed(3, opPresent);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{opGetDefinition, 3}}))
        << "no second request while the first still waits in the queue";
    Feed(3, opPresent);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{opGetDefinition, 3}}))
        << "asked again once the first has left";

    // Once the device exists, a present needs no definition, so nothing is queued.
    Feed(3, opDefinition, Definition({}));
    ASSERT_NE(Device(3), nullptr);
    Feed(3, opPresent);
    EXPECT_TRUE(Sent().empty());
}

// A 4-byte definition creates no device, while a 5-byte one does even without the version text.
// Order follows arrival, so address 7 gets 0 and address 8 gets 1.
TEST_F(Dispatch, ANewDeviceNeedsFiveDefinitionBytesAndTakesTheNextOrder) {
    Feed(7, opDefinition, {0, 0, 1, 0});
    EXPECT_EQ(devices.Count(), 0);

    Feed(7, opDefinition, {0, 0, 1, 0, 0});
    Feed(8, opDefinition, Definition({.devId = 20}));
    ASSERT_EQ(devices.Count(), 2);
    EXPECT_EQ(Device(7)->Order, 0);
    EXPECT_EQ(Device(8)->Order, 1);
    EXPECT_EQ(Device(8)->GetDevID(), 20);
    EXPECT_EQ(Device(8)->GetLanAddress(), 8);
    EXPECT_EQ(monitor.DeviceCounter(), 2);
    EXPECT_EQ(views.Count("DeviceAdded 1"), 1);

    // A known device takes a new definition and keeps its address.
    Feed(8, opDefinition, Definition({.params = 2, .devId = 21}));
    EXPECT_EQ(devices.Count(), 2);
    EXPECT_EQ(Device(8)->GetDevID(), 21);
    EXPECT_EQ(Device(8)->GetLanAddress(), 8);
}

// With three parameters announced, the device becomes complete only with row index 2. That
// completion queues a single poll to address 0.
TEST_F(Dispatch, TheLastAnnouncedRowCompletesTheDeviceAndPollsOnce) {
    TLANObject* d = Discovered(4, {.params = 3});
    Feed(4, opParameterRow, ParameterRow(0));
    Feed(4, opParameterRow, ParameterRow(1));
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(d->IsComplete());

    Feed(4, opParameterRow, ParameterRow(2));
    EXPECT_EQ(d->ParameterCount(), 3);
    EXPECT_TRUE(d->IsComplete());
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{opPoll, 0}}));
    EXPECT_EQ(views.Count("Rebuild 2"), 1) << "the parameters view shows the complete table";

    // A row sent again updates its own item: the device stays complete and
    // is not polled for again.
    Feed(4, opParameterRow, ParameterRow(1));
    EXPECT_EQ(d->ParameterCount(), 3);
    EXPECT_TRUE(d->IsComplete());
    EXPECT_TRUE(Sent().empty());
    // The next index still appends, as a device that has grown a row sends it.
    Feed(4, opParameterRow, ParameterRow(3));
    EXPECT_EQ(d->ParameterCount(), 4);
}

// Row 2 arrives before row 1, so it is held rather than stored at position 1. When row 1 comes,
// both are stored by index, and row 2 keeps its own format 0x21 instead of the default 0x30.
TEST_F(Dispatch, ARowAfterALostOneWaitsForItAndNoRowTakesAnothersPlace) {
    TLANObject* d = Discovered(4, {.params = 3});
    Feed(4, opParameterRow, ParameterRow(0));
    Bytes late = ParameterRow(2);
    late[6] = 0x21; // its FORMAT, to tell it from a default row
    Feed(4, opParameterRow, late);
    EXPECT_EQ(d->ParameterCount(), 1) << "row 1 was lost: row 2 waits";
    EXPECT_FALSE(d->IsComplete());

    Feed(4, opParameterRow, ParameterRow(1));
    ASSERT_EQ(d->ParameterCount(), 3);
    EXPECT_EQ(d->Parameters().RowAt(2).format, 0x21);
    EXPECT_EQ(d->Parameters().RowAt(1).format, 0x30);
    EXPECT_TRUE(d->IsComplete());
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{opPoll, 0}}));
}

// Each table announces one row, but the single byte {0} (an index alone) is below every row form's
// minimum. No row is stored, nothing completes, and no poll is queued.
TEST_F(Dispatch, RowsBelowTheirMinimumOrWithoutATableAreDropped) {
    TLANObject* d = Discovered(4, {.attrs = 1, .params = 1, .controls = 1, .commands = 1});
    for (std::uint8_t op : {opAttributeRow, opParameterRow, opControlRow, opCommandRow})
        Feed(4, op, {0});
    EXPECT_EQ(d->AttributeCount() + d->ParameterCount() + d->ControlCount() + d->CommandCount(), 0);
    EXPECT_TRUE(Sent().empty());
}

// Values are form {count, then per entry an ID and two bytes}. The first frame {1, 0, 0x10, 0}
// comes while the table is incomplete and updates no view.
TEST_F(Dispatch, ValuesSkipUnknownIdsWholeAndNeedTheWholeTable) {
    TLANObject* d = Discovered(2, {.params = 5});
    Feed(2, opParameterValues, {1, 0, 0x10, 0});
    EXPECT_EQ(views.Count("UpdateValues"), 0) << "values before the table is complete";
    for (std::uint8_t i = 0; i < 5; ++i)
        Feed(2, opParameterRow, ParameterRow(i));

    // Two entries: ID 7 with 0x34 0x12, and ID 1 with 0x10 0x00. ID 7 is not in the table, so its
    // two value bytes are skipped with it and reading resumes at ID 1. ID 1 then gets 0x0010 = 16,
    // low byte first, while row 0 keeps 0.
    Feed(2, opParameterValues, {0x02, 0x07, 0x34, 0x12, 0x01, 0x10, 0x00});
    d->Parameters().SetCurrent(1);
    EXPECT_EQ(d->Parameters().GetValue(), 16);
    d->Parameters().SetCurrent(0);
    EXPECT_EQ(d->Parameters().GetValue(), 0) << "the entry for ID 7 is dropped, not misread";
    EXPECT_EQ(views.Count("UpdateValues"), 1);
}

// Clock frames are applied only while the settings dialog is open, and each needs at least five
// bytes. In the worked case, the 0 in the fourth byte of dayZero is shown as 1, and the last value
// comes out as 2001.
TEST_F(Dispatch, TheSettingsDialogGetsClockAndCalibrationOnlyWhileOpen) {
    Discovered(2, {});
    const Bytes dayZero{10, 20, 5, 0, 3, 0, 0};
    Feed(2, opDateTime, dayZero);
    EXPECT_FALSE(views.clock);

    views.settingsOpen = true;
    Feed(2, opDateTime, {1, 2, 3, 4});
    EXPECT_FALSE(views.clock) << "a clock needs five bytes";
    Feed(2, opDateTime, dayZero);
    ASSERT_TRUE(views.clock);
    EXPECT_EQ(*views.clock, (TDeviceClock{10, 20, 5, 1, 3, 2001}));

    // The calibration byte holds a magnitude in its low five bits and a sign in bit 0x20. So 0x3F
    // = 0x20|0x1F gives -31, 0x1F gives 31, 0x25 gives -5 and 0x05 gives 5.
    for (const auto& [byte, shown] : std::vector<std::pair<std::uint8_t, int>>{
             {0x3F, -31}, {0x1F, 31}, {0x25, -5}, {0x05, 5}}) {
        Feed(2, opCalibration, {byte});
        EXPECT_EQ(views.calibration, shown) << int(byte);
    }
}

// The device is completed and its poll drained first, so the history frames are handled for a
// complete device.
TEST_F(Dispatch, HistoryStoresWholeRecordsAndAlwaysRefreshes) {
    TLANObject* d = Discovered(5, {.params = 1});
    Feed(5, opParameterRow, ParameterRow(0));
    Sent();

    // A zero record count stores nothing but still refreshes the history view.
    Feed(5, opHistory, {0});
    EXPECT_EQ(devices.History().Count(), 0);
    EXPECT_EQ(views.Count("FillHistory"), 1);

    // Two records announced, one and a half sent.
    Bytes body{2, 37, 12, 4, 9, 12, 0xEA, 0x07, 0x13, 0, 0x34, 0x12, 0x80, 0x81};
    body.insert(body.end(), {1, 2, 3, 4, 5, 6});
    Feed(5, opHistory, body);
    ASSERT_EQ(devices.History().Count(), 1);
    EXPECT_EQ(devices.History().Device, d);
    devices.History().SetItemIndex(0);
    EXPECT_EQ(devices.History().GetDate(), "09.12.2026 04:12:37");
    EXPECT_EQ(devices.History().GetDevAddress(), 0x13);
    EXPECT_EQ(devices.History().GetParamID(), 0);
    EXPECT_EQ(devices.History().GetState(), 0x80);
    EXPECT_EQ(devices.History().GetDevState(), 0x81);
    EXPECT_EQ(views.Count("FillHistory"), 2);
}

// 0x50 is binary 0101 0000, so hubs 1 and 3 are set and hubs 2 and 4 are clear. The sender,
// address 6, becomes the controller address, and the view gets the state in decimal as "HubState
// 80".
TEST_F(Dispatch, HubStateTellsWhichHubsAndWhereTheControllerIs) {
    Discovered(6, {.devId = 90});
    Feed(6, opHubState, {0x50});
    EXPECT_TRUE(monitor.HubState().Present);
    EXPECT_TRUE(monitor.HubState().Hub1);
    EXPECT_FALSE(monitor.HubState().Hub2);
    EXPECT_TRUE(monitor.HubState().Hub3);
    EXPECT_FALSE(monitor.HubState().Hub4);
    EXPECT_EQ(monitor.HubState().ControllerAddress, 6);
    EXPECT_EQ(Device(6)->Definition().GetState(), 0x50);
    EXPECT_EQ(views.Count("HubState 80"), 1);

    // SelectHub addresses its request to the controller address that the last hub state recorded,
    // here 6.
    monitor.SelectHub(3);
    EXPECT_EQ(Sent().front(), (std::pair<int, int>{opSelectHub, 6}));
}

// The hub announces two children. Each child definition is prefixed with the child's own address
// and is stored in the hub's Children, with the hub's address as owner.
TEST_F(Dispatch, AHubsChildrenAreItsOwnAndListedInTheTree) {
    TLANObject* hub = Discovered(5, {.children = 2, .devId = 90});
    Feed(5, opChildDefinition, Prefixed(0x13, Definition({.params = 1, .devId = 30})));
    Feed(5, opChildDefinition, Prefixed(0x14, Definition({.devId = 1})));
    ASSERT_EQ(hub->Children().Count(), 2);
    TLANObject* c = hub->Children().GetDevice(0);
    EXPECT_EQ(c->GetLanAddress(), 0x13);
    EXPECT_EQ(c->GetOwnerAddress(), 5);
    EXPECT_EQ(hub->Children().GetDevice(1)->Order, 1);
    // The list holds the hub plus a reference to each child, so it counts three devices. The
    // children come after the hub, do not move the current device, and leave DeviceCounter at 1.
    EXPECT_EQ(devices.Count(), 3);
    EXPECT_EQ(devices.GetDevice(1), c);
    EXPECT_EQ(devices.CurrentDevice(), hub) << "a child does not become current";
    EXPECT_EQ(monitor.DeviceCounter(), 1) << "children do not count as devices found";

    // The child's parameter table completes and polls.
    Feed(5, opChildParameterRow, Prefixed(0x13, ParameterRow(0)));
    EXPECT_EQ(c->ParameterCount(), 1);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{opPoll, 0}}));

    // State of a transmitter child is shown; of another type it is not.
    Feed(5, opChildState, {0x13, 0x82});
    Feed(5, opChildState, {0x14, 0x82});
    EXPECT_EQ(c->Definition().GetState(), 0x82);
    EXPECT_EQ(hub->Children().GetDevice(1)->Definition().GetState(), 0);
    EXPECT_EQ(views.Count("UpdateIndicators"), 1);

    // Forms naming an unknown child, or from a device without children,
    // change nothing.
    Feed(5, opChildParameterRow, Prefixed(0x15, ParameterRow(0)));
    Discovered(2, {.params = 1});
    Feed(2, opChildDefinition, Prefixed(0x13, Definition({})));
    Feed(2, opChildParameterRow, Prefixed(0x13, ParameterRow(0)));
    EXPECT_EQ(devices.Count(), 4);
    EXPECT_EQ(c->ParameterCount(), 1);
    EXPECT_TRUE(Sent().empty());
}

// A hub announces the devices of the channel it has selected; the devices
// of another channel stay behind it without counting.
TEST_F(Dispatch, AHubCountsTheDevicesOfItsSelectedChannel) {
    // Both children are defined and hub state 0x30 arrives before completeness is checked.
    TLANObject* hub = Discovered(5, {.children = 2, .devId = 90});
    Feed(5, opChildDefinition, Prefixed(0x13, Definition({})));
    Feed(5, opChildDefinition, Prefixed(0x14, Definition({})));
    Feed(5, opHubState, {0x30});
    ASSERT_TRUE(hub->Complete());

    // Channel 2 has no devices: the hub's next definition announces none,
    // and no device of that channel can tell.
    monitor.SelectHub(2);
    // The drained queue holds the select request, so the checks that follow see only what the next
    // definition causes.
    Sent();
    // A definition announcing zero children leaves the hub complete and keeps both stored
    // children, now marked as on another channel. Discovery still counts as complete.
    Feed(5, opDefinition, Definition({.children = 0, .devId = 90}));
    EXPECT_TRUE(hub->Complete());
    EXPECT_EQ(hub->Children().Count(), 2);
    EXPECT_TRUE(Device(0x13)->OnOtherChannel());
    EXPECT_EQ(monitor.Discovery(), TDiscovery::Complete);

    // The hub reports channel 1 after all (the switch never reached it).
    Feed(5, opDefinition, Definition({.children = 2, .devId = 90}));
    EXPECT_FALSE(hub->Complete()) << "its devices not reported yet";
    Feed(5, opChildDefinition, Prefixed(0x13, Definition({})));
    Feed(5, opChildDefinition, Prefixed(0x14, Definition({})));
    EXPECT_TRUE(hub->Complete());
    EXPECT_FALSE(Device(0x13)->OnOtherChannel());
    EXPECT_EQ(hub->Children().Count(), 2);

    // A device that is no hub has no channels: every device behind it counts.
    TLANObject* amplifier = Discovered(2, {.children = 2, .devId = 30});
    Feed(2, opChildDefinition, Prefixed(0x16, Definition({})));
    Feed(2, opChildDefinition, Prefixed(0x26, Definition({})));
    EXPECT_TRUE(amplifier->Complete());
    EXPECT_TRUE(Sent().empty());
}

// With frames not yet accepted, each DispatchReceived takes one frame. The first call drops the
// present and leaves two grants queued.
TEST_F(Dispatch, BeforeAccessEachCallTakesOneFrameAndOnlyGrantOrRefusalCount) {
    monitor.AcceptFrames(false);
    Push(3, opPresent);
    Push(3, opAccessGranted);
    Push(3, opAccessGranted);
    monitor.DispatchReceived();
    EXPECT_EQ(monitor.InQueue().Count(), 2u);
    EXPECT_TRUE(Sent().empty()) << "opPresent before access is dropped";

    // This call takes a grant, marks access as granted and queues one poll. After that it
    // dispatches the rest of the queue, including the second grant, in the same call.
    monitor.DispatchReceived();
    EXPECT_TRUE(monitor.AccessGranted());
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{opPoll, 0}}));
    EXPECT_EQ(monitor.InQueue().Count(), 0u) << "once granted the rest is dispatched";

    Feed(3, opIllegalPassword);
    EXPECT_TRUE(views.messages.empty()) << "a refusal after the grant means nothing";
}

// The grant's dispatch pauses before its poll, and the single-shot timer fires inside that pause.
// StopSession therefore runs while DispatchReceived is still on the stack.
TEST_F(Dispatch, DisconnectInTheGrantsPauseDropsTheRest) {
    monitor.AcceptFrames(false);
    Push(3, opAccessGranted);
    Push(3, opPresent);
    std::optional<bool> stopped;
    // "Disconnect" pressed while the dispatch waits before its first poll.
    QTimer::singleShot(20, [&] { stopped = monitor.StopSession(); });
    monitor.DispatchReceived();
    ASSERT_TRUE(stopped.has_value());
    // Returning false means the stop is deferred until the dispatch returns. By then the queued
    // present has been discarded and the poll was never queued.
    EXPECT_FALSE(*stopped) << "carried out after the dispatch";
    EXPECT_EQ(monitor.InQueue().Count(), 0u);
    EXPECT_TRUE(Sent().empty())
        << "nothing goes once Disconnect is pressed: neither the grant's poll nor a definition "
           "request for the device that announced itself";
    ASSERT_TRUE(RunUntil([&] { return views.Count("Disable") == 1; }));
}

// A refusal before access is granted is shown as a message, and access stays off.
TEST_F(Dispatch, ARefusedPasswordIsShown) {
    monitor.AcceptFrames(false);
    Feed(3, opIllegalPassword);
    EXPECT_EQ(views.messages, std::vector<std::string>{"Illegal password. Access disabled."});
    EXPECT_FALSE(monitor.AccessGranted());
}

// A controller with no port that was never told to accept frames empties its in-queue on dispatch
// without applying the definition.
TEST_F(Dispatch, NothingIsAppliedWhileDispatchIsOffOrFromStrangers) {
    {
        // A controller takes no frames until a session accepts them.
        TLANMonitor off{views, nullptr, devices};
        const TMemoryStream definition(Definition({}));
        off.InQueue().AddFrame(kProgramAddress, 3, &definition, opDefinition);
        off.DispatchReceived();
        EXPECT_FALSE(off.DispatchEnabled());
        EXPECT_EQ(devices.Count(), 0);
        EXPECT_EQ(off.InQueue().Count(), 0u);
    }

    // Address 9 was never defined, so every form from it is ignored, including the unknown
    // operation 200.
    for (std::uint8_t op : {opState, opParameterRow, opHistory, opHubState, opTextMessage})
        Feed(9, op, {1, 2, 3, 4, 5, 6});
    Feed(9, 200, {1, 2, 3});
    EXPECT_EQ(devices.Count(), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(devices.History().Count(), 0);
    EXPECT_FALSE(monitor.HubState().Present);
}

// The device at address 2 is defined first, since text from a device that is not in the list is
// ignored like any form from a stranger.
TEST(DispatchText, ADevicesTextIsOneLineOfThePortLog) {
    TVirtualSerialProvider provider;
    TPortMonitor log{nullptr};
    TCommPort port("COM1", provider, &log, {1, 1, 1, 1});
    TObjectsList devices;
    TRecordedViews views;
    TLANMonitor monitor(views, &port, devices);
    monitor.AcceptFrames(true);
    const TMemoryStream definition(Definition({}));
    // The first byte, 12, is the length of the following twelve bytes. CR, LF, tab and the
    // trailing 0 each become one space in the log line, giving "ok  <--FE x ".
    const TMemoryStream text{12, 'o', 'k', '\r', '\n', '<', '-', '-', 'F', 'E', '\t', 'x', 0};
    monitor.InQueue().AddFrame(kProgramAddress, 2, &definition, opDefinition);
    monitor.InQueue().AddFrame(kProgramAddress, 2, &text, opTextMessage);
    monitor.DispatchReceived();
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back(), "ok  <--FE x ");
}

// One attribute, one control and one command are announced. The device completes only when the
// command row arrives, since the parameter table is empty.
TEST_F(Dispatch, AttributeTextsAndControlValuesReachTheirViews) {
    TLANObject* d = Discovered(3, {.attrs = 1, .controls = 1, .commands = 1});
    // Attribute row: index, name, value (text kind is the default), options.
    Feed(3, opAttributeRow, {0, 4, 'N', 'a', 'm', 'e', 3, 'o', 'l', 'd', 0});
    Feed(3, opControlRow, {0, 0, 5, 0, 0, 0, 10, 0, 4, 'L', 'e', 'v', 'l'});
    // A control value reaches its view at once, even before the device is complete. {0, 7, 0}
    // shows control 0 at 7.
    Feed(3, opControlValue, {0, 7, 0});
    EXPECT_EQ(views.Count("Control 0 7"), 1);
    // An attribute text that arrives before completion is not shown.
    Feed(3, opAttributeText, {0, 3, 'n', 'e', 'w'});
    EXPECT_EQ(views.Count("Attribute 0 new"), 0) << "texts wait until the device is complete";

    Feed(3, opCommandRow, {0, 5, 'R', 'e', 's', 'e', 't'});
    ASSERT_TRUE(d->IsComplete());
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{opPoll, 0}}));
    // After completion, the same attribute text reaches the view.
    Feed(3, opAttributeText, {0, 3, 'n', 'e', 'w'});
    EXPECT_EQ(views.Count("Attribute 0 new"), 1);
}

} // namespace

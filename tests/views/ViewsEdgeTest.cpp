// SPDX-License-Identifier: GPL-3.0-or-later
// The views' rules on devices built by hand, in a window without a session:
// where the tree puts each device and which image it gets, the attributes
// list's definition rows, and the indicator panels.
#include "ConnectedWin.h"
#include "RecordedDialogs.h"

#include <QLabel>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// A device as Add builds it: its type, its LAN address and its state byte, which defaults to 0.
struct TDev {
    int devId, address, state = 0;
};

// The window is built with an empty TConnectionSetup and no session. Every test works through the
// views on devices added by hand.
class Views : public ::testing::Test {
protected:
    // The address is cast to one byte, and the type and state are written into the device's
    // definition.
    TLANObject& Add(const TDev& d) {
        TLANObject& o = *devices.AddDevice();
        o.Definition().SetDevID(d.devId);
        o.SetLanAddress(static_cast<std::uint8_t>(d.address));
        o.Definition().SetState(d.state);
        return o;
    }
    // The tree as "text" lines, children indented.
    std::vector<std::string> Tree(const QModelIndex& parent = {}, const std::string& indent = "") {
        std::vector<std::string> lines;
        QAbstractItemModel& m = frame.ObjectsView().Model();
        for (int i = 0; i < m.rowCount(parent); ++i) {
            const QModelIndex node = m.index(i, 0, parent);
            lines.push_back(indent + node.data().toString().toStdString());
            for (const std::string& below : Tree(node, indent + "  "))
                lines.push_back(below);
        }
        return lines;
    }

    TObjectsList devices;
    TRecordedDialogs dialogs;
    TDrawnIcons icons;
    // The frame is declared last, so the device list, the dialogs and the icons it takes exist
    // before it is built.
    TFrame1ConnectedWin frame{devices, TConnectionSetup{}, dialogs, icons};
};

TEST_F(Views, TreePlacesDevicesByHubAndChannel) {
    struct Case {
        const char* what;
        std::vector<TDev> devices;
        std::vector<std::string> tree;
    };
    // In the addresses, the high nibble picks the hub channel: 0x24 goes under channel 2 and 0x13
    // under channel 1. Addresses 2, 3 and 4 have a high nibble of 0 and stay roots. Types used: 1
    // Server, 10 Exciter, 30 Amplifier, 90 HUB.
    const Case cases[] = {
        {"no hub: each device a root", {{10, 3}, {30, 4}}, {"Exciter", "Amplifier"}},
        {"an amplifier on channel 2 of the hub",
         {{90, 5}, {30, 0x24}},
         {"HUB", "  Amplifier (HUB 2)"}},
        {"two hubs: under the last one",
         {{90, 5}, {90, 6}, {30, 0x13}},
         {"HUB", "HUB", "  Amplifier (HUB 1)"}},
        {"a bus device beside the hub stays a root", {{90, 5}, {1, 2}}, {"HUB", "Server"}},
    };
    for (const Case& c : cases) {
        // The list and the view are both emptied, so no case sees the devices or nodes of the case
        // before it.
        devices.Clear();
        for (const TDev& d : c.devices)
            Add(d);
        frame.ObjectsView().Rebuild();
        EXPECT_EQ(Tree(), c.tree) << c.what;
        frame.ObjectsView().Clear();
    }
}

TEST_F(Views, DevicesDiscoveryGaveUpOnAreMarkedInWords) {
    Add({1, 2});
    // The count of 2 is set, but no attribute rows are added, so the PLL's announced rows stay
    // missing.
    Add({20, 4}).Definition().SetAttrCount(2); // announces rows that never came
    frame.ObjectsView().Rebuild();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Server", "PLL"}));
    // Only the PLL gets the mark. The Server announced nothing and lacks nothing.
    frame.ObjectsView().DiscoveryIncomplete();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Server", "PLL (incomplete)"}));
    // A new session starts unmarked.
    frame.ObjectsView().Clear();
    // Clear drops the mark, so the rebuilt tree shows the PLL by its plain name.
    frame.ObjectsView().Rebuild();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Server", "PLL"}));
}

TEST_F(Views, DeviceImagesByType) {
    // Each pair is a device type and its expected image index, with -1 for a type without an
    // image. Type 32 has none, while 30 and 31 have image 1.
    const std::pair<int, int> cases[] = {{1, 3},   {2, 3},  {10, 0}, {11, 0},  {12, 0}, {20, 4},
                                         {50, 4},  {30, 1}, {31, 1}, {40, 2},  {43, 2}, {60, 5},
                                         {70, 11}, {80, 7}, {90, 8}, {32, -1}, {99, -1}};
    for (auto [type, image] : cases)
        EXPECT_EQ(DeviceTypeImage(type), image) << "type " << type;
}

TEST_F(Views, AttributesListEndsWithTheDefinitionRows) {
    struct Case {
        int devId, state, address;
        std::string stateText, addressText;
    };
    // A hub's state shows as "$" and two hex digits, then "Cn;" for each of bits 4 to 7: 48 = 0x30
    // gives C1 and C2, and 0xF0 gives C1 to C4. An amplifier's 130 shows as plain hex "82". The
    // address is two hex digits, so 36 gives "24".
    const Case cases[] = {
        {90, 48, 5, "$30 C1; C2;", "05"},
        {90, 0, 5, "$00", "05"},
        {90, 0xF0, 5, "$F0 C1; C2; C3; C4;", "05"},
        {30, 130, 36, "82", "24"},
    };
    for (const Case& c : cases) {
        devices.Clear();
        TLANObject& d = Add({c.devId, c.address, c.state});
        d.Attributes().AddItem();
        d.Attributes().SetName("Device Name");
        d.Attributes().SetValue("PA 1");
        TAttributesMonitor& view = frame.AttributesView();
        view.Show(&d);
        QAbstractItemModel& m = view.Model();
        // The six rows are the one attribute followed by five definition rows. Row 3 is STATE and
        // row 4 is the address.
        ASSERT_EQ(m.rowCount(), 6);
        EXPECT_EQ(m.index(0, 1).data().toString(), "PA 1");
        EXPECT_EQ(m.index(3, 0).data().toString(), "STATE");
        EXPECT_EQ(m.index(3, 1).data().toString().toStdString(), c.stateText);
        EXPECT_EQ(m.index(4, 1).data().toString().toStdString(), c.addressText);
        // An arriving attribute text lands in its row, never in the
        // definition rows after them.
        view.SetValue(d, 0, "PA 2");
        // Index 3 is beyond the single attribute, so definition row 3 must keep its STATE text.
        view.SetValue(d, 3, "x");
        EXPECT_EQ(m.index(0, 1).data().toString(), "PA 2");
        // Another device's text is not this list's.
        TLANObject other(nullptr);
        // The view takes only texts for the device it shows. This other device, with no list,
        // leaves both rows as they were.
        view.SetValue(other, 0, "PA 9");
        EXPECT_EQ(m.index(0, 1).data().toString(), "PA 2");
        EXPECT_EQ(m.index(3, 1).data().toString().toStdString(), c.stateText);
    }
    // Without attributes the list stays empty, definition rows too.
    devices.Clear();
    // A device with no attribute rows gets no definition rows either.
    frame.AttributesView().Show(&Add({30, 4}));
    EXPECT_EQ(frame.AttributesView().Model().rowCount(), 0);
}

TEST_F(Views, IndicatorsFollowTheStateByteOfTheirDeviceTypesOnly) {
    // Type 32 with state 0x82 is expected to set ALC and TEMP to alarm and leave the other two
    // panels normal.
    frame.ParametersView().Show(&Add({32, 4, 0x82}));
    const auto state = [&](const char* name) {
        return frame.findChild<QLabel*>(name)->accessibleDescription().toStdString();
    };
    EXPECT_EQ(state("PanelALC"), "alarm");
    EXPECT_EQ(state("PanelTEMP"), "alarm");
    EXPECT_EQ(state("PanelOWERC"), "normal");
    EXPECT_EQ(state("PanelVSWR"), "normal");

    // A PLL's state byte means something else: the panels stay.
    devices.Clear();
    // The PLL's 0x0C is not read as indicator bits. ALC keeps the alarm shown for the previous
    // device, even after an explicit UpdateIndicators.
    TLANObject& pll = Add({20, 4, 0x0C});
    frame.ParametersView().Show(&pll);
    frame.ParametersView().UpdateIndicators(pll);
    EXPECT_EQ(state("PanelALC"), "alarm");
    EXPECT_EQ(state("PanelVSWR"), "normal");
}

TEST_F(Views, ActionsThatNeedASessionOrADeviceDoNothingWithout) {
    // Without a session, Refresh and Request add no devices to the list.
    frame.findChild<QAction*>("Action1Refresh")->trigger();
    frame.findChild<QAction*>("Action1Request")->trigger();
    EXPECT_EQ(devices.Count(), 0);
    // A device without commands: an empty commands list.
    frame.CommandsView().Show(&Add({30, 4}));
    EXPECT_EQ(frame.CommandsView().Model().rowCount(), 0);
    // With no commands there is nothing to send, so the command number stays 0.
    frame.CommandsView().Send(1);
    EXPECT_EQ(frame.CommandsView().CommandNo(), 0);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The offline device list without widgets: a session recorded from the
// simulated reference site rebuilt as it was found (the hub and the devices
// behind it with their channel, the last values with their state images,
// the definition's stored texts), and sessions that cannot be shown whole.
#include "OfflineDeviceList.h"

#include "DeviceTree.h"
#include "MonitorHarness.h"
#include "ViewIcons.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace monitortest;

// Returns the stored LAN address of the node's device, or -1 when the index carries no device. A
// node without a device then fails the comparisons instead of being dereferenced.
int Address(const QModelIndex& node) {
    const TLANObject* d = NodeDevice(node);
    return d ? d->Definition().Row().lanAddress : -1;
}

// The simulated site is recorded once per suite into a temporary directory. Each test then reopens
// the file with a fresh device list and offline list, which SetUp loads and fills.
class OfflineList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        sim::TSiteConfig config = Reference();
        // The TV driver behind the hub runs hot: its PA temperature is above
        // its MAX when the session reads it.
        auto& driver = config.devices[3].channels[0][2];
        // Pins the driver's parameter 6 at 752 with no noise, so the session reads 75.2 against a
        // MAX of 70.0 and gets AtOrAboveMax. Parameter 0 also gets no noise, so its value is
        // reproducible.
        driver.parameters[6].nominal = driver.parameters[6].value = 752;
        driver.parameters[6].noise = 0;
        driver.parameters[0].noise = 0;
        config.excursionIntervalS = 0;
        // Holds whether discovery finished. SetUp asserts it, so every test stops with a message
        // instead of failing on an incomplete file.
        recorded_ =
            RecordSimulatedSession(Path(), std::move(config), nullptr, "12.12.2026 09:30:00");
    }
    // Deleting the QTemporaryDir removes the recorded file with it at the end of the suite.
    static void TearDownTestSuite() { delete dir_; }
    static std::string Path() { return dir_->filePath("HistorySession.sdb").toStdString(); }

    // The history is opened against devices, so loading fills that list. The load must be usable
    // and report no problem before the tree is filled.
    void SetUp() override {
        ASSERT_TRUE(recorded_) << "discovery of the simulated site did not complete";
        history = std::make_unique<TLANSessionList>(&devices, Path());
        list = std::make_unique<TOfflineDeviceList>(*history, icons);
        const TOfflineDeviceList::TLoad load = list->Load();
        ASSERT_TRUE(load.usable);
        EXPECT_EQ(load.problem, "");
        list->FillTree();
    }
    // Looks up the device with the given address in devices and returns its index in the offline
    // tree.
    QModelIndex Node(int address) {
        return FindDeviceNode(list->Tree(),
                              devices.FindByAddress(static_cast<std::uint8_t>(address)));
    }

    // Static, so the single recording and its outcome are shared by every test in the suite.
    static inline QTemporaryDir* dir_ = nullptr;
    static inline bool recorded_ = false;
    TDrawnIcons icons;
    TObjectsList devices;
    std::unique_ptr<TLANSessionList> history;
    std::unique_ptr<TOfflineDeviceList> list;
};

// Expects four top-level rows. The hub at address 5 has three children, each with an address whose
// upper nibble is 1, a " (HUB 1)" title and an icon. The other three rows have no children.
TEST_F(OfflineList, ShowsTheHubFirstWithItsDevicesAndTheirChannelThenTheBus) {
    QAbstractItemModel& tree = list->Tree();
    ASSERT_EQ(tree.rowCount(), 4);
    const QModelIndex hub = tree.index(0, 0);
    EXPECT_EQ(Address(hub), 5);
    EXPECT_EQ(hub.data().toString(), "HUB");
    ASSERT_EQ(tree.rowCount(hub), 3);
    for (int i = 0; i < 3; ++i) {
        const QModelIndex child = tree.index(i, 0, hub);
        EXPECT_EQ(Address(child) >> 4, 1);
        EXPECT_TRUE(child.data().toString().endsWith(" (HUB 1)"))
            << child.data().toString().toStdString();
        EXPECT_FALSE(child.data(Qt::DecorationRole).value<QIcon>().isNull());
    }
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(tree.rowCount(tree.index(i, 0)), 0);
    // The first device is chosen: the hub.
    EXPECT_EQ(list->Current(), devices.FindByAddress(5));
    EXPECT_EQ(list->DeviceName(), "HUB");
}

TEST_F(OfflineList, ShowsTheLastValuesWithTheirStateAndTheDefinitionAsStored) {
    // 0x14 is the device behind hub channel 1, hence the title "TV Driver (HUB 1)".
    list->ShowDevice(Node(0x14));
    EXPECT_EQ(list->DeviceName(), "TV Driver (HUB 1)");
    TParametersModel& params = list->Parameters();
    ASSERT_EQ(params.rowCount(), 13);
    // Each row lists its displayed value, its state under kStateRole, and a non-null state icon.
    const struct {
        int row;
        const char* value;
        TParamState state;
    } rows[] = {{0, "92.0", TParamState::InLimits},
                {4, "8.7", TParamState::NotWatched},
                {6, "75.2", TParamState::AtOrAboveMax}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(params.index(r.row, TParametersModel::colValue).data().toString(), r.value);
        EXPECT_EQ(params.index(r.row, 0).data(TParametersModel::kStateRole).toInt(),
                  static_cast<int>(r.state));
        EXPECT_FALSE(params.index(r.row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    }
    EXPECT_EQ(params.index(6, TParametersModel::colMax).data().toString(), "70.0");

    // The attributes, then the definition's texts unchanged: the address in
    // decimal as stored, not in the connection window's hexadecimal.
    QStandardItemModel& attributes = list->Attributes();
    // Six attribute rows come first, then the five texts stored with the definition.
    ASSERT_EQ(attributes.rowCount(), 6 + 5);
    EXPECT_EQ(attributes.index(0, 0).data().toString(), "Device Name");
    EXPECT_EQ(attributes.index(0, 1).data().toString(), "TV Driver");
    QStringList keys, values;
    for (int r = 6; r < 11; ++r) {
        keys << attributes.index(r, 0).data().toString();
        values << attributes.index(r, 1).data().toString();
    }
    EXPECT_EQ(keys, QStringList({"DEVID", "MODE", "STATE", "LANADDRESS", "Program Version"}));
    EXPECT_EQ(values[0], "41");
    // The stored LANADDRESS 20 is 0x14 in decimal.
    EXPECT_EQ(values[3], "20");
    EXPECT_EQ(values[4], "DRV 2.03");
}

TEST_F(OfflineList, GoingEmptiesTheDeviceList) {
    // The seven devices came from loading the session. Destroying the offline list is expected to
    // empty the device list it filled.
    ASSERT_EQ(devices.Count(), 7);
    list.reset();
    EXPECT_EQ(devices.Count(), 0);
}

// Sessions written by hand: one without devices, one whose record holds no
// device list.
class OfflineListLoad : public ::testing::Test {
protected:
    std::string Path() const { return dir.filePath("HistorySession.sdb").toStdString(); }
    // Writes one session with deviceCount devices of DevID 10 at addresses 2, 3 and so on. Passing
    // nullptr instead of the live list records the session without any device list.
    void Record(int deviceCount, bool withDeviceList = true) {
        TObjectsList live;
        for (int i = 0; i < deviceCount; ++i) {
            TLANObject& d = *live.AddDevice();
            d.Definition().SetDevID(10);
            d.SetLanAddress(static_cast<std::uint8_t>(2 + i));
        }
        TLANSessionList history(withDeviceList ? &live : nullptr, Path());
        history.AddSession("12.12.2026 09:30:00", "end", nullptr);
        history.Close();
    }
    QTemporaryDir dir;
    TDrawnIcons icons;
    TObjectsList devices;
};

// An empty session is still usable: every model stays empty, there is no device name, and
// PrintDocument returns no document.
TEST_F(OfflineListLoad, ASessionWithoutDevicesShowsNothingAndPrintsNothing) {
    Record(0);
    TLANSessionList history(&devices, Path());
    TOfflineDeviceList list(history, icons);
    const TOfflineDeviceList::TLoad load = list.Load();
    EXPECT_TRUE(load.usable);
    EXPECT_EQ(load.problem, "");
    list.FillTree();
    EXPECT_EQ(list.Tree().rowCount(), 0);
    EXPECT_EQ(list.Parameters().rowCount(), 0);
    EXPECT_EQ(list.Attributes().rowCount(), 0);
    EXPECT_EQ(list.DeviceName(), "");
    EXPECT_FALSE(list.PrintDocument("today").has_value());
}

// The problem text names the session by the date string it was recorded with.
TEST_F(OfflineListLoad, ARecordWithoutADeviceListCannotBeShown) {
    Record(2, false);
    TLANSessionList history(&devices, Path());
    TOfflineDeviceList list(history, icons);
    const TOfflineDeviceList::TLoad load = list.Load();
    EXPECT_FALSE(load.usable);
    EXPECT_EQ(load.problem,
              "There is no list of recorded devices in the session of 12.12.2026 09:30:00.");
}

} // namespace

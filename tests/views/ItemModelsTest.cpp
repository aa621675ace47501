// SPDX-License-Identifier: GPL-3.0-or-later
// The device tree and the name/value lists as item models: Qt's own model
// checker watches every change, and the signals say that a growing tree and
// an arriving value insert and change rows instead of resetting the view.
#include "DeviceTree.h"
#include "ValueListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Records the four model signals from construction on. Counts keep adding up until Clear, so a
// test clears them before any step whose signals it wants to count by themselves.
struct TSpies {
    explicit TSpies(QAbstractItemModel& m)
        : resets(&m, &QAbstractItemModel::modelReset),
          inserted(&m, &QAbstractItemModel::rowsInserted),
          removed(&m, &QAbstractItemModel::rowsRemoved),
          changed(&m, &QAbstractItemModel::dataChanged) {}
    void Clear() {
        resets.clear();
        inserted.clear();
        removed.clear();
        changed.clear();
    }
    QSignalSpy resets, inserted, removed, changed;
};

// Appends a device with the given DevID and LAN address and returns a reference to it in the list.
// The address is narrowed to std::uint8_t, so a value above 255 would wrap.
TLANObject& Add(TObjectsList& list, int devId, int address) {
    TLANObject& d = *list.AddDevice();
    d.Definition().SetDevID(devId);
    d.SetLanAddress(static_cast<std::uint8_t>(address));
    return d;
}

// Flattens the model depth first, using column 0's display text. Each child line follows its
// parent and is indented two more spaces, so one expected vector checks both the order and the
// nesting.
std::vector<std::string> Lines(const QAbstractItemModel& m, const QModelIndex& parent = {},
                               const std::string& indent = "") {
    std::vector<std::string> lines;
    for (int i = 0; i < m.rowCount(parent); ++i) {
        const QModelIndex node = m.index(i, 0, parent);
        lines.push_back(indent + node.data().toString().toStdString());
        for (const std::string& below : Lines(m, node, indent + "  "))
            lines.push_back(below);
    }
    return lines;
}

// The list grows by one device before each Fill, so each Fill should insert only the new node:
// three inserts and no reset. The exciter, added first at address 3, still ends last, and the
// amplifier at 0x24 lands under the hub.
TEST(DeviceTreeModel, DiscoveryInsertsNodesAndAChangedTitleIsAChangedRow) {
    TObjectsList list;
    TDeviceTreeModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TSpies spies(model);

    Add(list, 10, 3);
    model.Fill(list);
    TLANObject& hub = Add(list, 90, 5);
    model.Fill(list);
    Add(list, 30, 0x24);
    model.Fill(list);
    EXPECT_EQ(Lines(model), (std::vector<std::string>{"HUB", "  Amplifier (HUB 2)", "Exciter"}));
    EXPECT_EQ(spies.resets.count(), 0);
    // The hub went in before the exciter, the amplifier under the hub.
    EXPECT_EQ(spies.inserted.count(), 3);
    // NodeDevice and FindDeviceNode map both ways between row 0 and the hub object, which the
    // offline tests rely on.
    EXPECT_EQ(NodeDevice(model.index(0, 0)), &hub);
    EXPECT_EQ(FindDeviceNode(model, &hub), model.index(0, 0));

    // Cleared so that the refill's signals are counted by themselves.
    spies.Clear();
    model.Fill(list);
    EXPECT_EQ(spies.inserted.count() + spies.changed.count() + spies.resets.count(), 0)
        << "the same tree again changes nothing";

    // Device 0 is the exciter. Giving it mode 2 changes only its title, so a Fill with true as its
    // second argument should emit one dataChanged and no reset.
    list.GetDevice(0)->Definition().SetMode(2);
    model.Fill(list, true);
    EXPECT_EQ(spies.resets.count(), 0);
    EXPECT_EQ(spies.changed.count(), 1);
    EXPECT_EQ(Lines(model), (std::vector<std::string>{"HUB", "  Amplifier (HUB 2)", "Exciter 2"}));
}

TEST(DeviceTreeModel, ADeviceGoneOrMovedResetsTheTree) {
    TObjectsList list;
    TDeviceTreeModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Add(list, 10, 3);
    Add(list, 30, 4);
    model.Fill(list);
    // The spies start only after the first Fill, so its inserts are not counted and the single
    // reset comes from the deletion.
    TSpies spies(model);
    // Removing the first device is expected to reset the tree rather than remove a row, leaving
    // only the amplifier.
    list.Delete(0);
    model.Fill(list);
    EXPECT_EQ(spies.resets.count(), 1);
    EXPECT_EQ(Lines(model), std::vector<std::string>{"Amplifier"});
    // Clear must leave no top-level rows.
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(ValueListModel, RowsAreKeptChangedAddedAndRemovedInPlace) {
    TValueListModel model("Control", "Value");
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TSpies spies(model);
    // Both rows arrive in a single rowsInserted signal.
    model.SetRows({{"Power", "1"}, {"Mode", "2"}});
    EXPECT_EQ(spies.inserted.count(), 1);
    // The repeated value emits nothing the second time, and row 7, past the two rows, is ignored
    // without a signal. That leaves exactly one dataChanged.
    model.SetValue(1, "3");
    model.SetValue(1, "3");
    model.SetValue(7, "x");
    EXPECT_EQ(spies.changed.count(), 1) << "one value moved, once";
    EXPECT_EQ(model.index(1, 1).data().toString(), "3");

    spies.Clear();
    // Against the previous rows Power is unchanged and Mode moves from 3 to 4, which gives one
    // dataChanged. Band is appended, which gives one insert, and its third field becomes the value
    // under kEditStyleRole.
    model.SetRows({{"Power", "1"}, {"Mode", "4"}, {"Band", "5", TEditStyle::Ellipsis}});
    EXPECT_EQ(spies.changed.count(), 1);
    EXPECT_EQ(spies.inserted.count(), 1);
    EXPECT_EQ(model.index(2, 1).data(kEditStyleRole).toInt(),
              static_cast<int>(TEditStyle::Ellipsis));
    // Shrinking to one row drops the trailing rows in one rowsRemoved signal, still without a
    // reset.
    model.SetRows({{"Power", "1"}});
    EXPECT_EQ(spies.removed.count(), 1);
    EXPECT_EQ(spies.resets.count(), 0);
    // The header texts are the constructor's arguments, so column 1 reads "Value".
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Value");
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The status panel as the view of the line monitor, and the enabled ports
// dialog.
#include "StatusPanel.h"

#include "FormSetEnabledCOM.h"
#include "PortMonitor.h"
#include "SetEnabledCOM.h"
#include "ShellHarness.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

namespace {

TEST(StatusPanel, AFloodOfChangesIsPaintedOnceWithTheLastState) {
    TStatusPanel panel;
    TPortMonitor monitor(nullptr);
    monitor.AddView(&panel);
    QTest::qWait(50);
    const int before = panel.Refreshes();

    for (int i = 0; i < 1000; ++i) {
        monitor.SetRX(i % 2 == 0);
        monitor.SetTX(i % 3 == 0);
        monitor.CountReceived();
    }
    monitor.ShowModemStatus(0x30);
    monitor.AddLine("first");
    monitor.AddLine("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Refreshes() > before; }));
    QTest::qWait(50);
    EXPECT_EQ(panel.Refreshes(), before + 1);

    const auto lamp = [&](const char* name) { return panel.findChild<QLabel*>(name); };
    EXPECT_EQ(lamp("PanelRX")->frameShadow(), QFrame::Raised); // last: i = 999, off
    EXPECT_EQ(lamp("PanelTX")->frameShadow(), QFrame::Sunken); // 999 % 3 == 0, on
    EXPECT_EQ(lamp("PanelDSR")->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(lamp("PanelCTS")->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(lamp("PanelDCD")->frameShadow(), QFrame::Raised);
    EXPECT_EQ(panel.findChild<QLabel*>("LabelCountReceived")->text(), "1000");
    EXPECT_EQ(panel.Memo1()->toPlainText(), "first\nsecond");
    monitor.RemoveView(&panel);
}

TEST(StatusPanel, TheMemoIsEmptiedWithTheMonitorsAndKeepsTheLinesAfter) {
    TStatusPanel panel;
    TPortMonitor monitor(nullptr);
    monitor.AddView(&panel);
    for (std::size_t i = 0; i <= TPortMonitor::kMemoLimit + 1; ++i)
        monitor.AddLine("line " + std::to_string(i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.Memo1()->toPlainText().isEmpty(); }));
    EXPECT_EQ(panel.Memo1()->toPlainText(), "line 201");
    monitor.RemoveView(&panel);
}

TEST(StatusPanel, TheSignalLevelShowsOnlyForGsm) {
    TStatusPanel panel;
    panel.show();
    TPortMonitor monitor(nullptr);
    monitor.AddView(&panel);
    monitor.ShowGsmLevel(true);
    monitor.ShowSignal("+CSQ: 20,0");
    auto* level = panel.findChild<QLabel*>("LabelGSMLevel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return level->text() == "-73dBm"; }));
    EXPECT_TRUE(level->isVisible());
    monitor.ShowGsmLevel(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !level->isVisible(); }));
    monitor.RemoveView(&panel);
}

class EnabledPorts : public ::testing::Test {
protected:
    TProgramFolder folder;
    std::string path = folder.Path("Data/PortList.xml");
};

TEST_F(EnabledPorts, OkTakesTheMarksAndCancelOnlyMarksTheListChanged) {
    folder.EnablePorts({"COM1", "COM2"});
    TEnCOMList list(path);
    list.SetMark(1, 0);
    {
        TFormSetEnabledCOM dialog(list);
        QListWidget* boxes = dialog.CheckListBox1();
        ASSERT_EQ(boxes->count(), 2);
        EXPECT_EQ(boxes->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(boxes->item(1)->checkState(), Qt::Unchecked);
        boxes->item(0)->setCheckState(Qt::Unchecked);
        EXPECT_TRUE(list.Modified);
        // Cancel: the dialog is closed without TakeMarks.
    }
    EXPECT_EQ(list.Mark(0), 1);
    {
        TFormSetEnabledCOM dialog(list);
        dialog.CheckListBox1()->item(1)->setCheckState(Qt::Checked);
        dialog.TakeMarks();
    }
    EXPECT_EQ(list.Mark(0), 1);
    EXPECT_EQ(list.Mark(1), 1);
}

TEST_F(EnabledPorts, AnEmptyListShowsFifteenPortsAndOkCreatesThem) {
    TEnCOMList list(path);
    ASSERT_EQ(list.Count(), 0);
    TFormSetEnabledCOM dialog(list);
    ASSERT_EQ(dialog.CheckListBox1()->count(), 15);
    EXPECT_EQ(dialog.CheckListBox1()->item(14)->text(), "COM15");
    dialog.CheckListBox1()->item(2)->setCheckState(Qt::Checked);
    dialog.TakeMarks();
    ASSERT_EQ(list.Count(), 15);
    EXPECT_EQ(list.Name(2), "COM3");
    EXPECT_EQ(list.Mark(2), 1);
    EXPECT_EQ(list.Mark(0), 0);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The status panel as the view of the line monitor, and the enabled ports
// dialog.
#include "StatusPanel.h"

#include "FormSetEnabledCOM.h"
#include "IniFile.h"
#include "PortMonitor.h"
#include "SetEnabledCOM.h"
#include "ShellHarness.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace {

// The panel must fold a burst of monitor changes into one repaint that shows only the final state,
// and Refreshes() is what proves it.
TEST(StatusPanel, AFloodOfChangesIsPaintedOnceWithTheLastState) {
    TStatusPanel panel;
    TPortMonitor monitor(nullptr);
    monitor.AddView(&panel);
    // Lets the repaint caused by AddView land first, so the baseline excludes it and the later
    // check of before + 1 counts only the burst.
    QTest::qWait(50);
    const int before = panel.Refreshes();

    // The last round, i = 999, is odd and divisible by three, so RX must end off and TX on, and
    // CountReceived runs exactly 1000 times.
    for (int i = 0; i < 1000; ++i) {
        monitor.SetRX(i % 2 == 0);
        monitor.SetTX(i % 3 == 0);
        monitor.CountReceived();
    }
    monitor.ShowModemStatus(0x30);
    monitor.AddLine("first");
    monitor.AddLine("second");
    // Waits for at least one repaint; the extra 50 ms afterwards gives an unwanted second repaint
    // time to appear before the count must be exactly one more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Refreshes() > before; }));
    QTest::qWait(50);
    EXPECT_EQ(panel.Refreshes(), before + 1);

    const auto lamp = [&](const char* name) { return panel.findChild<QLabel*>(name); };
    EXPECT_EQ(lamp("PanelRX")->frameShadow(), QFrame::Raised); // last: i = 999, off
    EXPECT_EQ(lamp("PanelTX")->frameShadow(), QFrame::Sunken); // 999 % 3 == 0, on
    // DSR, CTS and DCD come only from the ShowModemStatus call, not from the loop.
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
    // Shown so that isVisible can be true; a child of a hidden widget always reports false.
    panel.show();
    TPortMonitor monitor(nullptr);
    monitor.AddView(&panel);
    monitor.ShowGsmLevel(true);
    // By the usual +CSQ rule, dBm = -113 + 2 × rssi, so 20 gives -113 + 40 = -73, the text awaited
    // below.
    monitor.ShowSignal("+CSQ: 20,0");
    auto* level = panel.findChild<QLabel*>("LabelGSMLevel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return level->text() == "-73dBm"; }));
    EXPECT_TRUE(level->isVisible());
    monitor.ShowGsmLevel(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !level->isVisible(); }));
    monitor.RemoveView(&panel);
}

// Each test gets its own program folder with the port list file inside it, so no list state
// carries between tests.
class EnabledPorts : public ::testing::Test {
protected:
    TProgramFolder folder;
    std::string path = folder.Path("Data/PortList.xml");
};

TEST_F(EnabledPorts, OkTakesTheMarksAndCancelOnlyMarksTheListChanged) {
    // SetMark(1, 0) clears the mark of index 1, so the dialog must show COM1 checked and COM2
    // unchecked.
    folder.EnablePorts({"COM1", "COM2"});
    TEnCOMList list(path);
    list.SetMark(1, 0);
    {
        TFormSetEnabledCOM dialog(list);
        QTreeWidget* boxes = dialog.CheckListBox1();
        ASSERT_EQ(boxes->topLevelItemCount(), 2);
        EXPECT_EQ(boxes->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_EQ(boxes->topLevelItem(1)->checkState(0), Qt::Unchecked);
        boxes->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        // Toggling a box flags the list modified at once, although only TakeMarks writes the
        // marks.
        EXPECT_TRUE(list.Modified);
        // Cancel: the dialog is closed without TakeMarks.
    }
    // The unchecking never reached the marks, so the next dialog is built from the unchanged list.
    EXPECT_EQ(list.Mark(0), 1);
    {
        TFormSetEnabledCOM dialog(list);
        dialog.CheckListBox1()->topLevelItem(1)->setCheckState(0, Qt::Checked);
        dialog.TakeMarks();
    }
    EXPECT_EQ(list.Mark(0), 1);
    EXPECT_EQ(list.Mark(1), 1);
}

TEST_F(EnabledPorts, AnEmptyListShowsFifteenPortsAndOkCreatesThem) {
    TEnCOMList list(path);
    // An empty list gets COM1 to COM15 by default. TakeMarks then writes all fifteen, with only
    // the checked third one, COM3, marked.
    ASSERT_EQ(list.Count(), 0);
    TFormSetEnabledCOM dialog(list);
    ASSERT_EQ(dialog.CheckListBox1()->topLevelItemCount(), 15);
    EXPECT_EQ(dialog.CheckListBox1()->topLevelItem(14)->text(0), "COM15");
    dialog.CheckListBox1()->topLevelItem(2)->setCheckState(0, Qt::Checked);
    dialog.TakeMarks();
    ASSERT_EQ(list.Count(), 15);
    EXPECT_EQ(list.Name(2), "COM3");
    EXPECT_EQ(list.Mark(2), 1);
    EXPECT_EQ(list.Mark(0), 0);
}

// Beside each COM name the device it leads to; a COM name without a device
// of its own may be given one of the machine's devices no name leads to yet,
// by its stable name, and OK hands the choice over.
TEST_F(EnabledPorts, EachNameShowsItsDeviceAndAFreeNameIsOfferedTheMachinesDevices) {
    folder.EnablePorts({"COM1", "COM2", "COM3"});
    TEnCOMList list(path);
    TIniFile ini;
    // COM1 and COM2 have explicit targets in the mapping, so they are not free. COM3 has none.
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM1=sim:reference\nCOM2=rfc2217://10.0.0.7:2001\n"));
    const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0";
    TSerialDeviceInfo usb{"/dev/ttyUSB0", byId, "FT232R USB UART", "FTDI", "A5XK3RJT"};
    TSerialDeviceInfo uart{"/dev/ttyS2", "", "", "", ""};
    TFormSetEnabledCOM dialog(list, ListPorts({usb, uart}, TPortsMapping(ini)));
    QTreeWidget* lines = dialog.CheckListBox1();
    QComboBox* device = dialog.ComboDevice();
    const struct {
        const char* name;
        std::string shown;
        bool free;
    } cases[] = {
        {"COM1", "sim:reference: simulated site", false},
        {"COM2", "rfc2217://10.0.0.7:2001: serial device server", false},
        {"COM3", "/dev/ttyS2", true},
    };
    ASSERT_EQ(lines->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name);
        QTreeWidgetItem* line = lines->topLevelItem(i);
        EXPECT_EQ(line->text(0), cases[i].name);
        // rfind from position 0 is a prefix test: the device column must begin with the expected
        // text and may carry more.
        EXPECT_EQ(line->text(1).toStdString().rfind(cases[i].shown, 0), 0u)
            << line->text(1).toStdString();
        lines->setCurrentItem(line);
        EXPECT_EQ(device->isEnabled(), cases[i].free);
    }
    // COM3 leads to /dev/ttyS2 by default, which is thus taken; the USB
    // adapter is offered by its by-id name.
    ASSERT_EQ(device->count(), 2);
    EXPECT_EQ(device->itemText(1).toStdString(), byId);
    device->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only on a user choice, so the signal
    // is raised by hand to run the dialog's handler.
    emit device->activated(1);
    EXPECT_EQ(lines->topLevelItem(2)->text(1).toStdString().rfind(byId, 0), 0u);
    EXPECT_EQ(dialog.ChosenDevices(), (std::map<std::string, std::string>{{"COM3", byId}}));
    // Choosing item 0 withdraws the pick and leaves ChosenDevices empty.
    emit device->activated(0);
    EXPECT_TRUE(dialog.ChosenDevices().empty());
}

} // namespace

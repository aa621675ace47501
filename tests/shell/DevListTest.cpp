// SPDX-License-Identifier: GPL-3.0-or-later
// The offline device list as an operator reaches it: a session recorded from
// the simulated reference site, opened from the sessions browser with View,
// browsed, its parameters in the library editor (which cannot send), printed,
// and left with Bak; and a recorded session that cannot be shown.
#include "DevListFrame.h"
#include "DeviceTree.h"
#include "Frames.h"
#include "LANSession.h"
#include "MonitorHarness.h"
#include "ShellHarness.h"
#include "Sites.h"

#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// The first text a report prints: its page header, else its title.
std::string Head(const TReportForm& form) {
    // Tries the page header first and then the title, and skips any band that is empty or whose
    // first line holds no text items. If neither band has text, the result is an empty string.
    for (const TBand& band : {form.PageHeader(), form.Title()})
        if (!band.Empty() && !band.lines[0].empty()) return band.lines[0][0].text;
    return {};
}

// Each test gets a program folder holding the sample sites. It also gets a harness whose device
// list frame hands its printouts to `printed` instead of a printer.
class DevList : public ::testing::Test {
protected:
    // The factory is replaced before any test starts the window. This way every device list frame
    // the window builds uses the recording print hook.
    void SetUp() override {
        folder.CopySampleSites();
        h.makeDevListFrame = [this](const TFrameContext& context) {
            TDevListSetup setup;
            // Each form of a printed document adds its head to `printed`, in document order, so a
            // test can check which reports one Print makes.
            setup.print = [this](const TReportDocument& document) {
                for (const auto& form : document.Forms())
                    printed.push_back(Head(*form));
            };
            return MakeDevListFrame(context, std::move(setup));
        };
    }
    // A row can only be selected after the sessions frame exists, so the helper waits for it. View
    // then acts on row 0.
    void ViewFirstSession() {
        h.Start().findChild<QAction*>("Action1ViewSessions")->trigger();
        ASSERT_TRUE(h.WaitFor([&] { return h.form->SessionsFrame() != nullptr; }));
        h.Find<QTableView>("ListView1")->selectRow(0);
        h.form->findChild<QAction*>("Action1View")->trigger();
    }
    // Looks up a child by object name in the device list frame that is current. A device list
    // frame must be showing when this is called.
    template <class T> T* InFrame(const char* name) const {
        return h.form->DevListFrame()->findChild<T*>(QLatin1String(name));
    }

    TProgramFolder folder;
    // The harness is built from `folder`, so `folder` has to be declared, and therefore
    // constructed, before it.
    TWindowHarness h{folder};
    std::vector<std::string> printed;
};

TEST_F(DevList, ViewShowsTheRecordedSiteTheEditorCannotSendPrintPreviewsAndBakReturns) {
    {
        // The block closes both lists before the window opens the same files.
        TLANObjectsList sites(nullptr, kSitesFile);
        // Records into the history file a session of the simulated reference devices at site 1,
        // with this start time.
        ASSERT_TRUE(monitortest::RecordSimulatedSession(kHistoryFile, monitortest::Reference(),
                                                        sites.GetSite(1), "12.12.2026 09:30:00"));
    }
    ViewFirstSession();
    ASSERT_TRUE(h.WaitFor([&] { return h.form->DevListFrame() != nullptr; }));
    // The device list replaces the browser instead of opening beside it.
    EXPECT_EQ(h.form->SessionsFrame(), nullptr);
    // The device list shows the bare program name as the title; the browser adds ".    Sessions"
    // to it.
    EXPECT_EQ(h.form->windowTitle(), "TV Transmitter");

    auto* tree = InFrame<QTreeView>("TreeView1");
    ASSERT_NE(tree, nullptr);
    QAbstractItemModel& nodes = *tree->model();
    // The tree has four top-level nodes. The hub comes first and has three children.
    ASSERT_EQ(nodes.rowCount(), 4);
    const QModelIndex hub = nodes.index(0, 0);
    EXPECT_EQ(hub.data().toString(), "HUB");
    ASSERT_EQ(nodes.rowCount(hub), 3);
    EXPECT_EQ(InFrame<QLabel>("PanelDevName")->text(), "HUB");

    // The search starts at the hub's first child, so it looks only among the hub's children, for
    // one exact match.
    const QModelIndexList driver = nodes.match(nodes.index(0, 0, hub), Qt::DisplayRole,
                                               "TV Driver (HUB 1)", 1, Qt::MatchExactly);
    ASSERT_EQ(driver.size(), 1);
    // Choosing the driver refills the parameter list; it holds 13 rows for this device.
    tree->setCurrentIndex(driver[0]);
    EXPECT_EQ(InFrame<QLabel>("PanelDevName")->text(), "TV Driver (HUB 1)");
    auto* params = InFrame<QTreeView>("ListViewParam");
    ASSERT_EQ(params->model()->rowCount(), 13);
    // Keeps the first parameter's value column, to compare after the editor has changed the table.
    const QString shownValue = params->model()->index(0, 1).data().toString();

    // Starts as true, so the check below fails if the editor is never opened.
    bool sendEnabled = true;
    QString shown;
    // The next dialog the window opens runs this callback instead of showing modally; the int it
    // returns is the dialog's result.
    h.dialogs.answers.push_back([&](QDialog& editor) {
        shown = editor.objectName();
        auto* send = editor.findChild<QAction*>("Action1Send");
        EXPECT_NE(send, nullptr);
        sendEnabled = send && send->isEnabled();
        auto* items = editor.findChild<QTreeWidget*>("TreeView1");
        EXPECT_TRUE(items && items->topLevelItemCount() > 0 &&
                    !items->topLevelItem(0)->icon(0).isNull())
            << "the image list's pictures";
        // What the editor changes in the table is not shown until the
        // device is chosen again.
        TParameters& table = NodeDevice(tree->currentIndex())->Parameters();
        // Writes parameter 0 of the device's own table behind the view. The check after the editor
        // closes shows the list did not pick it up.
        table.SetCurrent(0);
        table.SetValue(0);
        return int(QDialog::Accepted);
    });
    const QRect row = params->visualRect(params->model()->index(0, 0));
    // A double click counts on the row the press was on.
    QTest::mouseClick(params->viewport(), Qt::LeftButton, {}, row.center());
    // The single click before this presses the row, so the double click lands on the first
    // parameter.
    QTest::mouseDClick(params->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(shown, "FormAttributeValuesEditor");
    EXPECT_FALSE(sendEnabled);
    // The view still shows the old value, although the table now holds 0.
    EXPECT_EQ(params->model()->index(0, 1).data().toString(), shownValue);

    // This button prints. Its heads land in `printed` through the hook set in SetUp.
    QTest::mouseClick(InFrame<QToolButton>("ToolButton1"), Qt::LeftButton);
    // The session report, then a device list and a parameter list for each
    // of the six devices that are not the hub.
    ASSERT_EQ(printed.size(), 13u);
    // 13 heads are 1 + 6 × 2. The loop checks the device lists at indices 1, 3 … 11; the parameter
    // lists sit at the even indices.
    EXPECT_EQ(printed[0], "Orv Report");
    for (std::size_t i = 1; i < printed.size(); i += 2)
        EXPECT_EQ(printed[i], "Devices List") << i;

    // Bak returns to the sessions browser.
    QTest::mouseClick(InFrame<QToolButton>("ToolButtonBak"), Qt::LeftButton);
    ASSERT_TRUE(h.WaitFor([&] { return h.form->SessionsFrame() != nullptr; }));
    EXPECT_EQ(h.form->DevListFrame(), nullptr);
    // Leaving the frame empties the window's device list.
    EXPECT_EQ(h.form->DevicesList()->Count(), 0);
    EXPECT_EQ(h.form->windowTitle(), "TV Transmitter.    Sessions");
    // The browser still lists the one recorded session.
    EXPECT_EQ(h.Find<QTableView>("ListView1")->model()->rowCount(), 1);
    EXPECT_TRUE(h.dialogs.messages.empty()) << h.dialogs.messages.front();
}

// AddSession stores only the times and the site, so this session has no device list.
TEST_F(DevList, ASessionWithoutADeviceListIsReportedAndTheBrowserStays) {
    {
        TLANObjectsList sites(nullptr, kSitesFile);
        TLANSessionList history(nullptr, kHistoryFile);
        history.AddSession("12.12.2026 09:30:00", "12.12.2026 09:31:00", sites.GetSite(1));
    }
    ViewFirstSession();
    // The test waits until Bak is enabled, which marks the end of the failed View.
    QAction* bak = h.form->findChild<QAction*>("Action1Bak");
    ASSERT_TRUE(h.WaitFor([&] { return bak->isEnabled(); }));
    EXPECT_NE(h.form->SessionsFrame(), nullptr);
    EXPECT_EQ(h.form->DevListFrame(), nullptr);
    ASSERT_EQ(h.dialogs.messages.size(), 1u);
    // The message names the session's start time and the name of site 1.
    EXPECT_EQ(h.dialogs.messages[0],
              "There is no list of recorded devices in the session of 12.12.2026 09:30:00 at "
              "Hill 412 relay.");
    EXPECT_TRUE(h.form->findChild<QAction*>("Action1View")->isEnabled());
}

} // namespace

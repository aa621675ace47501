// SPDX-License-Identifier: GPL-3.0-or-later
// The program as an operator uses it: the real connection window opened
// from the sites frame's Connect drop-down on the simulated reference site,
// the discovered tree, the status panel's line counters, Disconnect back to
// the sites frame and the session in the history.
#include "ConnectionFrame.h"
#include "LANSession.h"
#include "ShellHarness.h"
#include "StatusPanel.h"

#include <QLabel>
#include <QMenu>
#include <QTreeView>

namespace {

TEST(ProgramWindow, ConnectsToTheSimulatedSiteDiscoversItAndRecordsTheSession) {
    TProgramFolder folder;
    folder.CopySampleSites();
    folder.Write("tvsupervisor.INI", "[PORTS]\nCOM1=sim:reference\n");
    folder.EnablePorts({"COM1"});
    TWindowHarness h(folder);
    h.makeConnectionFrame = MakeConnectionFrame;
    h.dialogs.Accept();
    TForm1Orv2Main& form = h.Start();
    ASSERT_EQ(form.PopupMenuConnection()->actions().size(), 1);
    const int before = form.SessionList()->Count();

    form.PopupMenuConnection()->actions().first()->trigger();
    ASSERT_TRUE(h.WaitFor([&] { return form.ConnectionFrame() != nullptr; }));
    auto* tree = form.ConnectionFrame()->findChild<QTreeView*>("TreeView1");
    ASSERT_NE(tree, nullptr);
    // The hub first, its three devices under it, the other bus devices.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tree->model()->rowCount() == 4 &&
                   tree->model()->rowCount(tree->model()->index(0, 0)) == 3;
        },
        30000));
    EXPECT_EQ(tree->model()->index(0, 0).data().toString(), "HUB");
    EXPECT_TRUE(form.Panel2()->isVisible());
    EXPECT_NE(form.findChild<QLabel*>("LabelCountReceived")->text(), "0");
    EXPECT_EQ(form.findChild<QLabel*>("LabelLineErrors")->text(), "CRC/Len/T-o 0/0/0");
    EXPECT_FALSE(form.close()) << "closing is refused while connected";

    form.ConnectionFrame()->findChild<QAction*>("Action1CloseSession")->trigger();
    ASSERT_TRUE(h.WaitFor([&] { return form.SitesFrame() != nullptr; }));
    EXPECT_EQ(form.ConnectionFrame(), nullptr);
    EXPECT_EQ(form.SessionList()->Count(), before + 1);
    EXPECT_TRUE(h.dialogs.messages.empty()) << h.dialogs.messages.front();
    EXPECT_TRUE(form.close());
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The sessions browser and the switches between the frames, and closing the
// window while a connection window is shown.
#include "Frames.h"
#include "LANSession.h"
#include "ObjectsList.h"
#include "SDB.h"
#include "ShellHarness.h"
#include "StatusPanel.h"

#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QTableView>

namespace {

// Three recorded sessions, of the sample sites.
void RecordSessions(TProgramFolder& folder) {
    // The history file is written from the sample sites: session i points at site i, so sessions
    // 1, 2 and 3 name Mont Ségur transmitter, Hill 412 relay and Harbour tower, and the third has
    // the latest start. Each start string is passed for both of AddSession's time arguments.
    folder.CopySampleSites();
    TLANObjectsList sites(nullptr, kSitesFile);
    TObjectsList devices;
    TLANSessionList history(&devices, kHistoryFile);
    const char* starts[] = {"01.03.2026 10:00:00", "02.03.2026 11:00:00", "03.03.2026 12:00:00"};
    for (int i = 0; i < 3; ++i)
        history.AddSession(starts[i], starts[i], sites.GetSite(i));
}

// Reads the display text of one column for every row in row order, so a whole column can be
// compared with one QStringList. A model with no rows gives an empty list.
QStringList Column(QAbstractItemModel* model, int column) {
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->index(r, column).data().toString();
    return texts;
}

class Sessions : public ::testing::Test {
protected:
    // The switch to the browser is deferred, so the frame is polled for rather than expected right
    // after the trigger. The sites frame is already gone by then. The table is looked up only
    // afterwards because ListView1 belongs to the sessions frame.
    void OpenBrowser() {
        h.Start().findChild<QAction*>("Action1ViewSessions")->trigger();
        ASSERT_TRUE(h.WaitFor([&] { return h.form->SessionsFrame() != nullptr; }));
        EXPECT_EQ(h.form->SitesFrame(), nullptr);
        EXPECT_EQ(h.form->windowTitle(), "TV Transmitter.    Sessions");
        list = h.Find<QTableView>("ListView1");
    }
    QString Label(const char* name) { return h.Find<QLabel>(name)->text(); }

    // The folder is declared before the harness so that it exists when h binds to it. The folder
    // makes its temporary directory the working directory, so relative paths such as
    // "Data/HistorySession.sdb" lead into it.
    TProgramFolder folder;
    TWindowHarness h{folder};
    QTableView* list = nullptr;
};

TEST_F(Sessions, DeleteRenumbersSelectsTheLastAndIsSaved) {
    RecordSessions(folder);
    OpenBrowser();
    // The browser opens on the last session: Label1 and Label2 show its site and its start.
    EXPECT_EQ(Column(list->model(), 0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Label("Label1"), "Harbour tower");
    EXPECT_EQ(Label("Label2"), "03.03.2026 12:00:00");

    // Selecting row 1 moves the labels to the session of site 1 before it is deleted.
    list->selectRow(1);
    EXPECT_EQ(Label("Label1"), "Hill 412 relay");
    h.form->findChild<QAction*>("Action1Delete")->trigger();

    // Of three sessions, deleting the middle one leaves two numbered 1 and 2. The selection moves
    // to the last row, index 1, which is Harbour tower.
    EXPECT_EQ(Column(list->model(), 0), QStringList({"1", "2"}));
    EXPECT_EQ(Column(list->model(), 2),
              QStringList({QString::fromUtf8("Mont Ségur transmitter"), "Harbour tower"}));
    EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 1);
    EXPECT_EQ(Label("Label1"), "Harbour tower");

    // A fresh list read from the file shows that the delete was written, not only shown.
    TObjectsList devices;
    TLANSessionList stored(&devices, kHistoryFile);
    ASSERT_EQ(stored.Count(), 2);
    stored.Select(1);
    EXPECT_EQ(stored.GetSiteName(), "Harbour tower");
}

TEST_F(Sessions, ADeleteThatCannotBeSavedIsReported) {
    RecordSessions(folder);
    OpenBrowser();
    // The history has already been read into the browser. Replacing its file with a non-empty
    // directory makes every write of it fail.
    QFile::remove("Data/HistorySession.sdb");
    QDir().mkpath("Data/HistorySession.sdb/blocked");
    list->selectRow(0);
    h.form->findChild<QAction*>("Action1Delete")->trigger();
    // The refused delete leaves all three rows and produces exactly one message.
    EXPECT_EQ(list->model()->rowCount(), 3) << "the session is still in the file";
    ASSERT_EQ(h.dialogs.messages.size(), 1u);
    EXPECT_NE(h.dialogs.messages[0].find("could not be saved"), std::string::npos)
        << h.dialogs.messages[0];
    QDir("Data/HistorySession.sdb").removeRecursively();
}

TEST_F(Sessions, ClearAsksFirstThenEmptiesTheHistoryAndDisablesView) {
    RecordSessions(folder);
    OpenBrowser();
    QAction* clear = h.form->findChild<QAction*>("Action1Clear");
    // A refused confirmation must leave both the table and the file at three sessions.
    h.dialogs.confirmAnswer = false;
    clear->trigger();
    EXPECT_EQ(list->model()->rowCount(), 3);
    TObjectsList kept;
    EXPECT_EQ(TLANSessionList(&kept, kHistoryFile).Count(), 3);

    h.dialogs.confirmAnswer = true;
    clear->trigger();
    // Both triggers ask the same question, and it carries the count of sessions, here 3.
    EXPECT_EQ(
        h.dialogs.questions,
        std::vector<std::string>(2, "Delete all 3 recorded sessions? This cannot be undone."));
    // Once the history is empty, Clear and View are disabled and the detail label is blank, so no
    // command acts on a missing session.
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_EQ(Label("Label1"), "");
    EXPECT_FALSE(h.form->findChild<QAction*>("Action1View")->isEnabled());
    TObjectsList devices;
    EXPECT_EQ(TLANSessionList(&devices, kHistoryFile).Count(), 0);
}

TEST_F(Sessions, BakReturnsToTheSitesFrameWithTheFirstSiteSelected) {
    RecordSessions(folder);
    OpenBrowser();
    // Going back rebuilds the sites frame, so the test waits for it and then finds the tree's
    // current row at the first site.
    h.form->findChild<QAction*>("Action1Bak")->trigger();
    ASSERT_TRUE(h.WaitFor([&] { return h.form->SitesFrame() != nullptr; }));
    EXPECT_EQ(h.form->SessionsFrame(), nullptr);
    EXPECT_EQ(h.form->windowTitle(), "TV Transmitter.    Objects List");
    EXPECT_EQ(h.Find<QAbstractItemView>("TreeView1")->currentIndex().row(), 0);
}

// No makeDevListFrame is set, so View has no offline list to show and the window must return to
// the browser.
TEST_F(Sessions, WithoutTheOfflineDeviceListViewLeavesTheBrowserUsable) {
    RecordSessions(folder);
    OpenBrowser();
    QAction* bak = h.form->findChild<QAction*>("Action1Bak");
    list->selectRow(0);
    h.form->findChild<QAction*>("Action1View")->trigger();
    // While the switch is pending the browser takes no command.
    for (const QAction* a : h.form->SessionsFrame()->actions())
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // View takes the selected row, index 0, as the session list's selection before the switch is
    // attempted.
    EXPECT_EQ(h.form->SessionList()->Selected(), 0);
    // The re-enabled Bak action shows that the failed switch has finished. The browser is still
    // the frame on screen.
    ASSERT_TRUE(h.WaitFor([&] { return bak->isEnabled(); }));
    EXPECT_NE(h.form->SessionsFrame(), nullptr);
    for (const QAction* a : h.form->SessionsFrame()->actions())
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

// Desktops set to open items with one click make a click an activation.
class TOneClickStyle : public QProxyStyle {
public:
    // Only the single-click activation hint is overridden; every other hint goes to the proxied
    // style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_ItemView_ActivateItemOnSingleClick) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// With this style a single click emits the view's activated signal. The test checks that the
// browser does not treat that signal as a request to open a session.
TEST_F(Sessions, ASessionOpensOnADoubleClickOrEnterNeverOnOneClick) {
    RecordSessions(folder);
    OpenBrowser();
    auto* style = new TOneClickStyle;
    // QWidget::setStyle does not take ownership, so parenting the style to the table deletes it
    // along with the table.
    style->setParent(list);
    list->setStyle(style);
    // The point is the centre of row 1, column 1. The clicks select session index 1, and the keys
    // then act on that current row.
    const QPoint row = list->visualRect(list->model()->index(1, 1)).center();
    const struct {
        const char* how;
        std::function<void()> act;
        bool opens;
    } cases[] = {
        {"one click", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row); }, false},
        {"double click", [&] { QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row); },
         true},
        {"Enter", [&] { QTest::keyClick(list, Qt::Key_Enter); }, true},
        {"Return", [&] { QTest::keyClick(list, Qt::Key_Return); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // A new spy for each case counts only the requests made by that case's action.
        QSignalSpy view(h.form->SessionsFrame(), &TFrame1Sessions::ViewRequested);
        c.act();
        EXPECT_EQ(view.count(), c.opens ? 1 : 0);
        // Every case leaves session 1 selected, whether or not it opened the session.
        EXPECT_EQ(h.form->SessionList()->Selected(), 1);
        // Without an offline list the browser stays and takes commands again.
        ASSERT_TRUE(h.WaitFor([&] { return h.form->State() == TForm1Orv2Main::TState::Ready; }));
    }
}

TEST_F(Sessions, EnterOnASessionOpensItsDeviceListAndBackReturns) {
    RecordSessions(folder);
    // The factory returns a bare offline frame under the device list's object name, so the switch
    // has a frame to show.
    h.makeDevListFrame = [](const TFrameContext&) {
        auto frame = std::make_unique<TOfflineFrameBase>();
        frame->setObjectName("Frame1DevList");
        return frame;
    };
    OpenBrowser();
    list->selectRow(1);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(h.WaitFor([&] { return h.form->DevListFrame() != nullptr; }));
    EXPECT_EQ(h.form->SessionsFrame(), nullptr);
    EXPECT_EQ(h.form->SessionList()->Selected(), 1);
    // ChangeMode with FromDevList is the way back. It is deferred like the other switches, so the
    // test polls for the sessions frame.
    h.form->ChangeMode(TForm1Orv2Main::FromDevList);
    ASSERT_TRUE(h.WaitFor([&] { return h.form->SessionsFrame() != nullptr; }));
    EXPECT_EQ(h.form->DevListFrame(), nullptr);
}

// Stands in for the connection window: a session that is up until the
// test ends it.
class TStandInConnection : public TConnectionFrameBase {
public:
    // It takes the real connection window's object name. OpenSession only records that it was
    // called, and the session lasts until the test emits Closed.
    TStandInConnection() { setObjectName("Frame1ConnectedWin"); }
    void OpenSession() override { opened = true; }
    bool opened = false;
};

TEST(Connection, ClosingIsRefusedWhileConnectedAndWorksAfterDisconnect) {
    TProgramFolder folder;
    folder.CopySampleSites();
    // COM1 maps to a path that does not exist and COM2 to a simulated site on an RS232 line. With
    // both marked, only COM2 is offered, as "COM2 RS232".
    folder.Write("tvsupervisor.INI", "[PORTS]\nCOM1=" + folder.Path("absent") +
                                         "\nCOM2=sim:" + folder.SiteFile("rs232") + "\n");
    folder.EnablePorts({"COM1", "COM2"});
    TWindowHarness h(folder);
    TStandInConnection* frame = nullptr;
    // The factory keeps a pointer to the frame it makes, so the test can check OpenSession and
    // later emit Closed on it.
    h.makeConnectionFrame = [&](const TConnectionContext&) {
        auto f = std::make_unique<TStandInConnection>();
        frame = f.get();
        return f;
    };
    // The scripted answer is set before Start, because the start shows its dialogs during
    // FormCreate.
    h.dialogs.Accept();
    TForm1Orv2Main& form = h.Start();
    ASSERT_EQ(form.PopupMenuConnection()->actions().size(), 1);
    QAction* item = form.PopupMenuConnection()->actions().first();
    EXPECT_EQ(item->text(), "COM2 RS232");

    item->trigger();
    ASSERT_TRUE(h.WaitFor([&] { return form.ConnectionFrame() != nullptr; }));
    EXPECT_TRUE(frame->opened);
    EXPECT_EQ(form.SitesFrame(), nullptr);
    // Connecting takes the sites frame's selection, site 0, and the chosen port. It shows Panel2
    // and the bare title.
    EXPECT_EQ(form.SelectedSite(), form.SitesList()->GetSite(0));
    ASSERT_NE(form.SelectedPort(), nullptr);
    EXPECT_TRUE(form.Panel2()->isVisible());
    EXPECT_EQ(form.windowTitle(), "TV Transmitter");

    // close() returns false and the window stays visible while the connection frame is up.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());

    // The session ends (the operator disconnected, or it was lost).
    emit frame->Closed();
    // After Closed the window returns to the sites frame, hides Panel2 and lets close() succeed.
    ASSERT_TRUE(h.WaitFor([&] { return form.SitesFrame() != nullptr; }));
    EXPECT_EQ(form.ConnectionFrame(), nullptr);
    EXPECT_FALSE(form.Panel2()->isVisible());
    EXPECT_TRUE(form.close());
}

// No connection factory is set, so choosing the port has no window to show.
TEST(Connection, WithoutAConnectionWindowAPortChoiceChangesNothingVisible) {
    TProgramFolder folder;
    folder.CopySampleSites();
    folder.Write("tvsupervisor.INI", "[PORTS]\nCOM1=" + folder.Path("absent") +
                                         "\nCOM2=sim:" + folder.SiteFile("rs232") + "\n");
    folder.EnablePorts({"COM1", "COM2"});
    TWindowHarness h(folder);
    h.dialogs.Accept();
    TForm1Orv2Main& form = h.Start();
    ASSERT_EQ(form.PopupMenuConnection()->actions().size(), 1);
    form.PopupMenuConnection()->actions().first()->trigger();
    // The test waits two change-mode periods so that any deferred switch would have run before the
    // frame is checked.
    QTest::qWait(TForm1Orv2Main::kChangeModeMs * 2);
    EXPECT_NE(form.SitesFrame(), nullptr);
    EXPECT_TRUE(form.findChild<QAction*>("Action1ViewSessions")->isEnabled());
}

} // namespace

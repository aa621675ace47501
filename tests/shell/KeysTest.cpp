// SPDX-License-Identifier: GPL-3.0-or-later
// The keys the README lists, pressed as an operator presses them: each goes
// to the widget with the keyboard focus, right after the frame it belongs to
// was switched to, without a click into the frame first.
#include "DevListFrame.h"
#include "Frames.h"
#include "LANSession.h"
#include "MonitorHarness.h"
#include "ShellHarness.h"
#include "Sites.h"

#include <QPointer>
#include <QTableView>
#include <QTimer>

namespace {

// A key from the keyboard: the focus widget gets it, or the window when
// nothing has the focus.
void Press(QWidget& window, const QKeySequence& key) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keySequence(focus ? focus : &window, key);
}

TEST(Keys, EveryListedKeyWorksRightAfterEachSwitchOfFrames) {
    TProgramFolder folder;
    folder.CopySampleSites();
    folder.Write("tvsupervisor.INI", "[PORTS]\nCOM1=sim:reference\n");
    folder.EnablePorts({"COM1"});
    {
        TLANObjectsList sites(nullptr, kSitesFile);
        {
            TLANSessionList history(nullptr, kHistoryFile);
            history.AddSession("11.12.2026 08:00:00", "11.12.2026 08:01:00", sites.GetSite(0));
        }
        ASSERT_TRUE(monitortest::RecordSimulatedSession(kHistoryFile, monitortest::Reference(),
                                                        sites.GetSite(1), "12.12.2026 09:30:00"));
    }
    TWindowHarness h(folder);
    std::vector<std::string> printed;
    h.makeDevListFrame = [&printed](const TFrameContext& context) {
        TDevListSetup setup;
        setup.print = [&printed](const TReportDocument&) { printed.push_back("session"); };
        return MakeDevListFrame(context, std::move(setup));
    };
    TForm1Orv2Main& form = h.Start();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const auto shown = [&] { return h.dialogs.shown.empty() ? "" : h.dialogs.shown.back(); };
    const auto rows = [&] { return h.Find<QTableView>("ListView1")->model()->rowCount(); };
    // Until the switch to the frame `shown` gives is over.
    const auto switched = [&](const std::function<QWidget*()>& frame) {
        return h.WaitFor([&] { return frame() && form.State() == TForm1Orv2Main::TState::Ready; });
    };
    const auto sites = [&] { return static_cast<QWidget*>(form.SitesFrame()); };
    const auto sessions = [&] { return static_cast<QWidget*>(form.SessionsFrame()); };
    const auto devices = [&] { return static_cast<QWidget*>(form.DevListFrame()); };

    // The start shows the sites frame.
    Press(form, Qt::Key_F1);
    EXPECT_EQ(shown(), "AboutBox1");
    Press(form, QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_EQ(shown(), "PasswordDlg");
    Press(form, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    EXPECT_EQ(shown(), "FormSetEnabledCOM");
    h.dialogs.shown.clear();
    Press(form, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    EXPECT_EQ(shown(), "PasswordDlg");
    ASSERT_EQ(form.PopupMenuConnection()->actions().size(), 1);
    QPointer<QAction> probed = form.PopupMenuConnection()->actions().first();
    Press(form, Qt::Key_F5);
    EXPECT_TRUE(probed.isNull()) << "the ports were probed again";
    Press(form, QKeySequence(Qt::CTRL | Qt::Key_H));
    ASSERT_TRUE(switched(sessions));
    Press(form, Qt::Key_Return);
    ASSERT_TRUE(switched(devices));
    // A button's key presses it visibly, and clicks it a moment later.
    Press(form, QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_TRUE(h.WaitFor([&] { return printed.size() == 1; }));
    Press(form, QKeySequence(Qt::ALT | Qt::Key_Left));
    ASSERT_TRUE(switched(sessions));
    ASSERT_EQ(rows(), 2);
    Press(form, QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_EQ(rows(), 1);
    Press(form, QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(rows(), 0);
    Press(form, QKeySequence(Qt::ALT | Qt::Key_Left));
    ASSERT_TRUE(switched(sites));
    // Last, as the window is not the active one again once the drop-down
    // has shown on the offscreen platform.
    QString dropped;
    QTimer::singleShot(0, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            dropped = popup->objectName();
            QTest::keyClick(popup, Qt::Key_Escape);
        }
    });
    Press(form, QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_EQ(dropped, "PopupMenuConnection");
}

} // namespace

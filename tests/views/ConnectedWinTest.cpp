// SPDX-License-Identifier: GPL-3.0-or-later
// The connection window driven by its widgets' names against the simulated
// reference site on the virtual line: the discovered tree, reading and
// scanning parameters, setting a parameter and a control, running a
// command, the history, a device behind the hub, Refresh, and the ways a
// session ends (Disconnect, a lost carrier, an opening that failed, and
// Disconnect pressed inside a dispatch).
#include "ConnectedWin.h"

#include "MonitorHarness.h"
#include "RecordedDialogs.h"
#include "Settings.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using namespace monitortest;

class TLogLines : public IPortMonitorView {
public:
    void MemoCleared() override {}
    void LineAdded(const std::string& line) override { lines.push_back(line); }
    void PanelChanged(const TPortMonitor&) override {}
    bool Has(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::vector<std::string> lines;
};

// One frame the site received, from its hex trace.
struct TFrameSeen {
    int dest, opcode;
    std::string body;
};

class ConnectedWin : public ::testing::Test {
protected:
    ConnectedWin() {
        portMonitor.AddView(&log);
        siteEntry.AddItem();
        siteEntry.SetSiteName("Mount Kelly");
        history = std::make_unique<TLANSessionList>(
            &devices, dir.filePath("HistorySession.sdb").toStdString());
    }
    ~ConnectedWin() override {
        frame.reset();
        portMonitor.RemoveView(&log);
        site.reset();
    }

    void Attach(sim::TSiteConfig config = Reference(), sim::TLineKind kind = sim::TLineKind::Bus) {
        site = std::make_unique<sim::TVirtualSite>(provider.Line("COM1").FarEnd(), kind,
                                                   std::move(config), sim::TLineOptions{},
                                                   sim::TFaultSpec{}, trace.Sink());
    }
    void Open(TCommPort* chosen) {
        frame = std::make_unique<TFrame1ConnectedWin>(
            devices,
            TConnectionSetup{
                chosen, &siteEntry, history.get(), nullptr,
                [this](const TReportDocument& d) { printed.push_back(d.Forms().size()); }},
            dialogs, icons);
        frame->resize(1000, 640);
        frame->show();
        frame->OpenSession();
    }
    // Connected to the whole reference site, discovery over.
    void Connect(sim::TSiteConfig config = Reference()) {
        Attach(std::move(config));
        Open(&port);
        ASSERT_TRUE(RunUntil([&] { return TreeComplete(devices, kReferenceTree); }));
        ASSERT_TRUE(RunUntil([&] { return frame->Session()->OutQueue().Count() == 0; }));
        Delay(300);
    }

    template <class T> T* Find(const char* name) {
        T* w = frame->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* Action(const char* name) { return Find<QAction>(name); }
    QTreeView* Tree() { return Find<QTreeView>("TreeView1"); }

    // The tree node of the device at this bus address.
    QModelIndex Node(int address, const QModelIndex& parent = {}) {
        QAbstractItemModel& tree = *Tree()->model();
        for (int i = 0; i < tree.rowCount(parent); ++i) {
            const QModelIndex node = tree.index(i, 0, parent);
            const auto* d = reinterpret_cast<TLANObject*>(
                node.data(TObjectsMonitor::kDeviceRole).value<quintptr>());
            if (d && d->Definition().Row().lanAddress == address) return node;
            if (const QModelIndex below = Node(address, node); below.isValid()) return below;
        }
        return {};
    }
    // A click, and the line quiet again after what it asked (a click
    // behind the hub switches the hub and polls).
    void ClickDevice(int address) {
        const QModelIndex node = Node(address);
        ASSERT_TRUE(node.isValid()) << "no node for address " << address;
        Tree()->setCurrentIndex(node);
        emit Tree()->clicked(node);
        ASSERT_TRUE(RunUntil([&] { return frame->Session()->OutQueue().Count() == 0; }));
        Delay(500);
    }

    // Until neither side has sent a frame for a second.
    void WaitQuiet() {
        std::size_t frames = trace.With("").size();
        for (int quiet = 0, i = 0; quiet < 10 && i < 150; ++i) {
            Delay(100);
            const std::size_t now = trace.With("").size();
            quiet = now == frames ? quiet + 1 : 0;
            frames = now;
        }
    }
    std::vector<TFrameSeen> Seen(int opcode) const {
        std::vector<TFrameSeen> out;
        for (const std::string& hex : trace.With("in  ")) {
            if (hex.size() < 16) continue;
            const int op = std::stoi(hex.substr(10, 2), nullptr, 16);
            const int length = std::stoi(hex.substr(8, 2), nullptr, 16);
            if (op != opcode) continue;
            out.push_back({std::stoi(hex.substr(2, 2), nullptr, 16), op,
                           hex.substr(12, std::size_t(std::max(0, length - 1)) * 2)});
        }
        return out;
    }
    bool WaitSeen(int opcode, std::size_t n) {
        const bool seen = RunUntil([&] { return Seen(opcode).size() >= n; }, 15s);
        if (!seen)
            ADD_FAILURE() << "opcode " << opcode << " seen " << Seen(opcode).size() << " times";
        return seen;
    }
    TParametersModel& Params() { return frame->ParametersView().Model(); }

    QTemporaryDir dir;
    TVirtualSerialProvider provider;
    TPortMonitor portMonitor{nullptr};
    TLogLines log;
    TCommPort port{"COM1", provider, &portMonitor, {1, 1, 1, 1}};
    sim::TTraceLog trace;
    std::unique_ptr<sim::TVirtualSite> site;
    TObjectsList devices;
    std::unique_ptr<TLANSessionList> history;
    // The number of reports in each document "Print" showed.
    std::vector<std::size_t> printed;
    TLANDObject siteEntry{nullptr, std::make_unique<TSDBase>()};
    // Works the device dialogs and the dial-up password.
    TRecordedDialogs dialogs;
    TDrawnIcons icons;
    std::unique_ptr<TFrame1ConnectedWin> frame;
};

TEST_F(ConnectedWin, TheDiscoveredTreePutsTheHubFirstWithItsDevicesAndTheirChannel) {
    Connect();
    QAbstractItemModel& tree = *Tree()->model();
    ASSERT_EQ(tree.rowCount(), 4);
    const QModelIndex hub = tree.index(0, 0);
    EXPECT_EQ(hub.data().toString(), "HUB");
    ASSERT_EQ(tree.rowCount(hub), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(tree.index(i, 0, hub).data().toString().endsWith(" (HUB 1)"))
            << tree.index(i, 0, hub).data().toString().toStdString();
    EXPECT_EQ(tree.index(1, 0).data().toString(), "Server");
    // A device is shown without a click, in every view; the hub's channel
    // buttons follow its state.
    EXPECT_FALSE(Find<QLabel>("PanelDevName")->text().isEmpty());
    EXPECT_EQ(Find<QLabel>("PanelDevName")->text(), Tree()->currentIndex().data().toString());
    EXPECT_GT(Find<QTreeView>("ValueListEditor2")->model()->rowCount(), 0);
    EXPECT_TRUE(Action("Action1SetHUB1")->isEnabled());
    EXPECT_TRUE(Action("Action1SetHUB1")->isVisible());
    EXPECT_TRUE(Action("Action1Print")->isEnabled()) << "the window was given a preview";
    EXPECT_TRUE(Action("Action1Settings")->isEnabled()) << "the window was given the dialogs";
}

// Reading is offered for the transmitter chain's devices: the TV driver
// behind the hub on channel 1.
constexpr int kDriver = 0x14;

TEST_F(ConnectedWin, ReadParametersSendsTheCheckedRows) {
    Connect();
    ClickDevice(kDriver);
    // The hub switch has the channel's devices send their rows again; a
    // row carries its value, so the partial reading below waits for them.
    WaitQuiet();
    ASSERT_GE(Params().rowCount(), 5);
    Params().setData(Params().index(0, 0), Qt::Checked, Qt::CheckStateRole);
    Params().setData(Params().index(3, 0), Qt::Checked, Qt::CheckStateRole);
    Action("Action1ReadParam")->trigger();
    ASSERT_TRUE(WaitSeen(27, 1));
    EXPECT_EQ(Seen(27)[0].dest, kDriver);
    EXPECT_EQ(Seen(27)[0].body, "020003");
    // The reply carries rows 0 and 3 only: the others keep their values,
    // shown as older.
    ASSERT_TRUE(RunUntil([&] { return Params().index(1, 1).data(Qt::ForegroundRole).isValid(); }));
    EXPECT_NE(Params().index(1, 1).data().toString(), "not read");
    EXPECT_FALSE(Params().index(0, 1).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(Params().index(3, 1).data(Qt::ForegroundRole).isValid());

    // Nothing checked: nothing sent.
    Params().SetAllChecked(false);
    Action("Action1ReadParam")->trigger();
    Delay(800);
    EXPECT_EQ(Seen(27).size(), 1u);
}

TEST_F(ConnectedWin, CycleReadsEveryIntervalWithTheTreeLocked) {
    Connect();
    ClickDevice(kDriver);
    Find<QSpinBox>("UpDownScanInterval")->setValue(1);
    Action("Action1SelectAllPar")->trigger();
    EXPECT_EQ(Params().CheckedRows().size(), std::size_t(Params().rowCount()));
    Action("Action1CycleSkanParam")->trigger();
    EXPECT_TRUE(frame->ParametersView().Scanning());
    EXPECT_FALSE(Tree()->isEnabled());
    Delay(200);
    EXPECT_TRUE(Seen(27).empty()) << "the first reading comes one interval after Cycle";
    ASSERT_TRUE(WaitSeen(27, 3));
    for (const TFrameSeen& f : Seen(27))
        EXPECT_EQ(f.body, "FF");
    Action("Action1CycleSkanParam")->trigger();
    EXPECT_FALSE(frame->ParametersView().Scanning());
    EXPECT_TRUE(Tree()->isEnabled());
}

TEST_F(ConnectedWin, SingleAndTripleSetsSendTheSliders) {
    sim::TSiteConfig config = Reference();
    // The TV driver: row 0 set alone, row 3 with its group.
    auto& driver = config.devices[3].channels[0][2];
    driver.parameters[0].assoc = 1;
    driver.parameters[3].assoc = 1;
    driver.parameters[3].klass = 1;
    driver.parameters[3].group = 1;
    Connect(std::move(config));
    ClickDevice(kDriver);
    QTreeView* list = Find<QTreeView>("ListViewParam");
    auto* u = Find<QSlider>("TrackBar2");

    list->setCurrentIndex(Params().index(0, 0));
    emit list->clicked(Params().index(0, 0));
    ASSERT_TRUE(Find<QWidget>("PanelParam")->isVisible());
    EXPECT_FALSE(frame->ParametersView().Triple());
    u->setValue(300);
    Find<QToolButton>("SpeedButton3")->click();
    ASSERT_TRUE(WaitSeen(28, 1));
    EXPECT_EQ(Seen(28)[0].body, "002C01");
    EXPECT_FALSE(Find<QWidget>("PanelParam")->isVisible());

    list->setCurrentIndex(Params().index(3, 0));
    emit list->clicked(Params().index(3, 0));
    ASSERT_TRUE(frame->ParametersView().Triple());
    EXPECT_TRUE(Find<QSlider>("TrackBar4")->isVisible());
    u->setValue(1);
    Find<QSlider>("TrackBar3")->setValue(2);
    Find<QSlider>("TrackBar4")->setValue(3);
    Find<QToolButton>("SpeedButton3")->click();
    ASSERT_TRUE(WaitSeen(28, 2));
    // Class 1, group 1: the U row is the group's first.
    EXPECT_EQ(Seen(28)[1].body, "00010002000300");

    // A row without "Assoc" opens nothing.
    list->setCurrentIndex(Params().index(1, 0));
    emit list->clicked(Params().index(1, 0));
    EXPECT_FALSE(Find<QWidget>("PanelParam")->isVisible());
}

TEST_F(ConnectedWin, SettingAControlSendsItThenReadsEveryControl) {
    Connect();
    ClickDevice(kDriver);
    const std::size_t reads = Seen(34).size();
    auto* editor = Find<QTreeView>("ValueListEditor3");
    ASSERT_EQ(editor->model()->rowCount(), 1);
    emit editor->clicked(editor->model()->index(0, 1));
    ASSERT_FALSE(Find<QWidget>("PanelControl")->isHidden());
    auto* upDown = Find<QSpinBox>("UpDown1");
    EXPECT_EQ(upDown->minimum(), 0);
    EXPECT_EQ(upDown->maximum(), 255);
    EXPECT_EQ(upDown->value(), 128);
    EXPECT_EQ(Find<QSlider>("TrackBar1")->tickInterval(), 25);
    upDown->setValue(200);
    EXPECT_EQ(Find<QSlider>("TrackBar1")->value(), 200);
    Find<QToolButton>("SpeedButton2")->click();
    ASSERT_TRUE(WaitSeen(34, reads + 1));
    ASSERT_EQ(Seen(35).size(), 1u);
    EXPECT_EQ(Seen(35)[0].body, "00C800");
    EXPECT_EQ(Seen(34).back().body, "00");
    EXPECT_TRUE(Find<QWidget>("PanelControl")->isHidden());
}

TEST_F(ConnectedWin, ACommandButtonLogsAndSendsItsNumber) {
    Connect();
    ClickDevice(kDriver);
    auto* button = Find<QToolButton>("CommandButton2");
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(WaitSeen(40, 1));
    EXPECT_EQ(Seen(40)[0].dest, kDriver);
    EXPECT_EQ(Seen(40)[0].body, "02");
    EXPECT_TRUE(log.Has("Send Command RF Off (2)"));
}

TEST_F(ConnectedWin, TheClearButtonSendsCommandOneToADriverAndNothingToAnExciter) {
    Connect();
    ClickDevice(0x13);
    Find<QToolButton>("ToolButtonClear")->click();
    Delay(500);
    EXPECT_TRUE(Seen(40).empty());
    ClickDevice(kDriver);
    Find<QToolButton>("ToolButtonClear")->click();
    ASSERT_TRUE(WaitSeen(40, 1));
    EXPECT_EQ(Seen(40)[0].body, "01");
    EXPECT_TRUE(log.Has("Send Command RF On (1)"));
}

TEST_F(ConnectedWin, TheHistoryPageShowsTheDevicesRecords) {
    Connect();
    ClickDevice(2);
    Action("Action1ReqHistory")->trigger();
    auto* list = Find<QTreeView>("ListView1");
    ASSERT_TRUE(RunUntil([&] { return list->model()->rowCount() == 3; }));
    EXPECT_EQ(list->model()->columnCount(), 8);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "1");
    EXPECT_EQ(list->model()->headerData(7, Qt::Horizontal).toString(), "DEVSTATE");

    // Print: the session report, then the history report.
    ASSERT_TRUE(Action("Action1Print")->isEnabled());
    Action("Action1Print")->trigger();
    EXPECT_EQ(printed, std::vector<std::size_t>{2});
}

TEST_F(ConnectedWin, SettingsShowsTheDeviceCalibrationAndSettingsParametersTheLibraryEditor) {
    Connect();
    // Exciter A behind the hub keeps a calibration of -3.
    ClickDevice(0x13);
    ASSERT_TRUE(Action("Action1Settings")->isEnabled());
    int shown = 0;
    dialogs.answers.push_back([&](QDialog& d) {
        EXPECT_NE(frame->SettingsDialog(), nullptr);
        auto* calibration = d.findChild<QSpinBox*>("UpDownCalibration");
        d.findChild<QAction*>("Action1GetCalibration")->trigger();
        EXPECT_TRUE(RunUntil([&] { return calibration->value() == -3; }));
        shown = calibration->value();
        return int(QDialog::Rejected);
    });
    Action("Action1Settings")->trigger();
    EXPECT_EQ(shown, -3) << "the reply reached the open dialog";
    EXPECT_EQ(frame->SettingsDialog(), nullptr);

    QString editor;
    dialogs.answers.push_back([&](QDialog& d) {
        editor = d.metaObject()->className();
        auto* items = d.findChild<QTreeWidget*>("TreeView1");
        EXPECT_TRUE(items && items->topLevelItemCount() > 0 &&
                    !items->topLevelItem(0)->icon(0).isNull())
            << "the image list's pictures";
        return int(QDialog::Rejected);
    });
    Action("Action1SettingsParam")->trigger();
    EXPECT_EQ(editor, "TFormAttributeValuesEditor");
}

// The devices of a channel the hub has left stay in the tree, and a switch
// is no fault: nothing is asked again and nothing is marked incomplete.
TEST_F(ConnectedWin, ClickingADeviceBehindTheHubSwitchesTheHubAndPollsOnce) {
    Connect();
    const std::size_t definitions = Seen(6).size();
    // HUB 2 brings the devices of channel 2 beside those of channel 1.
    Action("Action1SetHUB2")->trigger();
    ASSERT_TRUE(RunUntil([&] {
        const TLANObject* d = devices.FindByAddress(0x25);
        return d && d->Complete() && devices.FindByAddress(5)->Complete();
    }));

    // A device of channel 1 switches back: the channel, then one poll.
    ClickDevice(kDriver);
    EXPECT_TRUE(Action("Action1SetHUB1")->isChecked());
    WaitQuiet();
    const auto in = trace.With("in  ");
    const auto isSelect = [](const std::string& f) { return f.substr(10, 2) == "40"; };
    ASSERT_EQ(std::count_if(in.begin(), in.end(), isSelect), 2);
    const auto select = std::find_if(in.rbegin(), in.rend(), isSelect).base() - 1;
    const auto seq = [](const std::string& f) {
        return static_cast<std::uint8_t>(std::stoi(f.substr(6, 2), nullptr, 16));
    };
    const auto wire = [](std::uint8_t dest, std::uint8_t seq, std::uint8_t opcode,
                         const Bytes& body) {
        const Bytes f = sim::BuildFrame(dest, kProgramAddress, seq, opcode, body);
        return BytesToHex(f.data(), f.size());
    };
    EXPECT_EQ(*select, wire(5, seq(*select), opSelectHub, {1}));
    std::vector<std::string> polls;
    std::copy_if(select, in.end(), std::back_inserter(polls),
                 [](const std::string& f) { return f.substr(10, 2) == "04"; });
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0], wire(0, seq(polls[0]), opPoll, {}));

    EXPECT_EQ(Seen(6).size(), definitions) << "a definition asked again";
    QAbstractItemModel& tree = *Tree()->model();
    const QModelIndex hub = tree.index(0, 0);
    EXPECT_EQ(hub.data().toString(), "HUB");
    ASSERT_EQ(tree.rowCount(hub), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(tree.index(i, 0, hub).data().toString().contains("incomplete"))
            << tree.index(i, 0, hub).data().toString().toStdString();

    // A root node never touches the hub.
    ClickDevice(2);
    Delay(300);
    EXPECT_EQ(Seen(64).size(), 2u);
}

TEST_F(ConnectedWin, RefreshDiscoversTheSiteAgain) {
    Connect();
    const std::size_t definitions = Seen(6).size();
    Action("Action1Refresh")->trigger();
    ASSERT_TRUE(RunUntil([&] { return Seen(6).size() > definitions; }));
    ASSERT_TRUE(RunUntil([&] { return TreeComplete(devices, kReferenceTree); }));
    EXPECT_EQ(Tree()->model()->rowCount(), 4);
}

TEST_F(ConnectedWin, DisconnectReturnsToTheSitesFrameAndRecordsTheSession) {
    Connect();
    QSignalSpy closed(frame.get(), &TFrame1ConnectedWin::CloseRequested);
    Action("Action1CloseSession")->trigger();
    ASSERT_EQ(closed.count(), 1) << "after the pause";
    EXPECT_EQ(history->Count(), 1);
    EXPECT_EQ(port.Handle(), nullptr);
    EXPECT_EQ(Tree()->model()->rowCount(), 0);
    EXPECT_FALSE(Action("Action1CloseSession")->isEnabled());
    // Asked again, it closes once.
    frame->CloseSession();
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(ConnectedWin, AnOpeningThatFailedIsNotRecorded) {
    Open(nullptr);
    QSignalSpy closed(frame.get(), &TFrame1ConnectedWin::CloseRequested);
    ASSERT_TRUE(RunUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(history->Count(), 0);
}

TEST_F(ConnectedWin, DisconnectInsideADispatchClosesOnceAfterIt) {
    Attach();
    Open(&port);
    QSignalSpy closes(frame.get(), &TFrame1ConnectedWin::CloseRequested);
    // The operator presses Disconnect while a device is being added: a
    // dispatch of the link thread is lower on the stack, and pressed again
    // while the close waits for it.
    std::optional<bool> inDispatch;
    QObject::connect(Tree()->model(), &QAbstractItemModel::rowsInserted, frame.get(), [&] {
        if (inDispatch) return;
        inDispatch = frame->Session() && frame->Session()->InDispatch();
        frame->CloseSession();
        frame->CloseSession();
    });
    ASSERT_TRUE(RunUntil([&] { return closes.count() > 0; }));
    ASSERT_TRUE(inDispatch.has_value());
    EXPECT_TRUE(*inDispatch);
    Delay(300);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(frame->Session(), nullptr);
    EXPECT_EQ(port.Handle(), nullptr);
    EXPECT_EQ(history->Count(), 1);
}

// Printing reads the live tree: afterwards every action still reaches the
// device the operator chose, not the first one of the list.
TEST_F(ConnectedWin, AfterPrintEveryActionReachesTheChosenDevice) {
    Connect();
    ClickDevice(kDriver);
    const int selected = devices.ItemIndex();
    Action("Action1Print")->trigger();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(devices.ItemIndex(), selected) << "printing changes nothing the operator sees";

    dialogs.answers.push_back([&](QDialog& d) {
        EXPECT_EQ(frame->SettingsDialog()->Target().address, kDriver);
        d.findChild<QAction*>("Action1GetCalibration")->trigger();
        return int(QDialog::Rejected);
    });
    Action("Action1Settings")->trigger();
    ASSERT_TRUE(WaitSeen(opGetCalibration, 1));
    EXPECT_EQ(Seen(opGetCalibration).back().dest, kDriver);

    dialogs.answers.push_back([&](QDialog& d) {
        d.findChild<QAction*>("Action1Send")->trigger();
        return int(QDialog::Rejected);
    });
    Action("Action1SettingsParam")->trigger();
    ASSERT_TRUE(WaitSeen(opParameterRow, 1));
    EXPECT_EQ(Seen(opParameterRow).back().dest, kDriver);

    Find<QToolButton>("ToolButtonClear")->click();
    ASSERT_TRUE(WaitSeen(opExecuteCommand, 1));
    EXPECT_EQ(Seen(opExecuteCommand).back().dest, kDriver);

    Params().SetAllChecked(true);
    Action("Action1ReadParam")->trigger();
    ASSERT_TRUE(WaitSeen(opGetParameterValues, 1));
    EXPECT_EQ(Seen(opGetParameterValues).back().dest, kDriver);
}

// A set panel belongs to the device it was opened for: choosing another
// device closes it, and Apply then sends nothing anywhere.
TEST_F(ConnectedWin, ASetPanelClosesWhenAnotherDeviceIsChosen) {
    sim::TSiteConfig config = Reference();
    config.devices[3].channels[0][2].parameters[0].assoc = 1;
    Connect(std::move(config));
    ClickDevice(kDriver);
    auto* controls = Find<QTreeView>("ValueListEditor3");
    ASSERT_GT(controls->model()->rowCount(), 0);
    emit controls->clicked(controls->model()->index(0, 1));
    ASSERT_FALSE(Find<QWidget>("PanelControl")->isHidden());
    QTreeView* list = Find<QTreeView>("ListViewParam");
    list->setCurrentIndex(Params().index(0, 0));
    emit list->clicked(Params().index(0, 0));
    ASSERT_TRUE(Find<QWidget>("PanelParam")->isVisible());

    ClickDevice(2);
    EXPECT_TRUE(Find<QWidget>("PanelControl")->isHidden());
    EXPECT_FALSE(Find<QWidget>("PanelParam")->isVisible());
    Find<QToolButton>("SpeedButton2")->click();
    Find<QToolButton>("SpeedButton3")->click();
    Delay(500);
    EXPECT_TRUE(Seen(opControlValue).empty());
    EXPECT_TRUE(Seen(opParameterValues).empty());
}

// The controls panel follows the highlighted row, by keys as by mouse.
TEST_F(ConnectedWin, TheControlsPanelFollowsTheKeyboard) {
    sim::TSiteConfig config = Reference();
    auto& driver = config.devices[3].channels[0][2];
    driver.controls.push_back(driver.controls.at(0));
    Connect(std::move(config));
    ClickDevice(kDriver);
    auto* controls = Find<QTreeView>("ValueListEditor3");
    ASSERT_EQ(controls->model()->rowCount(), 2);
    emit controls->clicked(controls->model()->index(0, 1));
    EXPECT_EQ(frame->ControlsView().ControlRow(), 0);
    controls->setFocus();
    QTest::keyClick(controls, Qt::Key_Down);
    EXPECT_FALSE(Find<QWidget>("PanelControl")->isHidden());
    EXPECT_EQ(frame->ControlsView().ControlRow(), 1);
}

// Disconnect pressed while a request waits for the out-queue: the request
// gives up without sending, and the session is freed only after it.
TEST_F(ConnectedWin, DisconnectWhileARequestWaitsForTheQueue) {
    Connect();
    QSignalSpy closed(frame.get(), &TFrame1ConnectedWin::CloseRequested);
    const std::size_t polls = Seen(opPoll).size();
    std::optional<TBusyHold> busy;
    busy.emplace(frame->Session()->OutQueue(), [] { return true; });
    ASSERT_TRUE(busy->Held());
    std::optional<bool> waiting;
    QTimer::singleShot(50, frame.get(), [&] {
        waiting = frame->Session()->Requests().Waiting() > 0;
        frame->CloseSession();
    });
    Action("Action1Request")->trigger();
    busy.reset();
    ASSERT_TRUE(waiting.has_value());
    EXPECT_TRUE(*waiting);
    ASSERT_TRUE(RunUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(frame->Session(), nullptr);
    EXPECT_EQ(Seen(opPoll).size(), polls);
}

// The settings of a device behind the hub go to its own address, hub
// channel included.
TEST_F(ConnectedWin, AHubChildsSettingsGoToItsAddress) {
    Connect();
    ClickDevice(0x13);
    dialogs.answers.push_back([&](QDialog& d) {
        d.findChild<QAction*>("Action1GetCalibration")->trigger();
        return int(QDialog::Rejected);
    });
    Action("Action1Settings")->trigger();
    ASSERT_TRUE(WaitSeen(opGetCalibration, 1));
    EXPECT_EQ(Seen(opGetCalibration).back().dest, 0x13);
}

class ConnectedWinDialUp : public ConnectedWin {
protected:
    // The site behind its telephone modem, on a port probed at start-up.
    void AttachModem() {
        const sim::TSiteConfig config = ProbedModemSite(provider, port);
        settings.CancelCallTime = "1";
        settings.TryToConnect = "2";
        settings.WaitAttempts = "0";
        port.SetDialSettings(&settings);
        Attach(config, sim::TLineKind::Hayes);
        dialogs.Type("Password", "KELLY7");
        // A site reached by dialling has a number.
        siteEntry.SetPhone("5551234");
        frame = std::make_unique<TFrame1ConnectedWin>(
            devices, TConnectionSetup{&port, &siteEntry, history.get(), nullptr, {}}, dialogs,
            icons);
    }
    TDialSettings settings;
};

TEST_F(ConnectedWinDialUp, ASessionWhoseCarrierDropsClosesByItselfAndIsRecorded) {
    AttachModem();
    QSignalSpy closed(frame.get(), &TFrame1ConnectedWin::CloseRequested);
    frame->OpenSession();
    ASSERT_NE(frame->Session(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return devices.Count() > 0; }));
    EXPECT_EQ(dialogs.shown, std::vector<std::string>{"PasswordDlg"}) << "the site's password";
    site.reset();
    provider.Line("COM1").FarEnd().SetModemLines(kStatusCts | kStatusDsr);
    ASSERT_TRUE(RunUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(history->Count(), 1);
    EXPECT_EQ(history->GetSiteName(), "Mount Kelly");
}

TEST_F(ConnectedWinDialUp, DisconnectDuringTheDialClosesOnceTheOpeningHasReturned) {
    AttachModem();
    QSignalSpy closed(frame.get(), &TFrame1ConnectedWin::CloseRequested);
    bool dialling = false;
    QTimer::singleShot(200, frame.get(), [&] {
        dialling = frame->Session() && frame->Session()->Dialer();
        frame->CloseSession();
    });
    frame->OpenSession();
    EXPECT_TRUE(dialling);
    EXPECT_EQ(closed.count(), 0) << "nothing is freed while the opening is on the stack";
    ASSERT_TRUE(RunUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(frame->Session(), nullptr);
    EXPECT_EQ(port.Handle(), nullptr);
    EXPECT_EQ(trace.With("carrier up").size(), trace.With("carrier down").size());
    // Left before it was connected: not a session to record.
    EXPECT_EQ(history->Count(), 0);
}

} // namespace

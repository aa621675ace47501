// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start: the order of its steps against simulated ports, the
// Connect drop-down, a second copy, and the files it cannot use.
#include "FormSetEnabledCOM.h"
#include "Frames.h"
#include "IniFile.h"
#include "LANSession.h"
#include "ShellHarness.h"
#include "SingleInstance.h"
#include "Sites.h"
#include "StartCheck.h"
#include "StatusPanel.h"

#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

namespace {

TEST(StartUp, ProbesTheEnabledPortsAfterTheDialogAndFillsTheConnectDropDown) {
    TProgramFolder folder;
    folder.CopySampleSites();
    // Five ports are mapped: two to the reference simulation, two to simulated sites with RS232
    // and Hayes lines, and COM4 to a path that does not exist.
    folder.Write("tvsupervisor.INI",
                 "[PORTS]\nCOM1=sim:reference\nCOM2=sim:" + folder.SiteFile("rs232") +
                     "\nCOM3=sim:" + folder.SiteFile("hayes") +
                     "\nCOM4=" + folder.Path("no-such-tty") + "\nCOM5=sim:reference\n");
    // COM5 is left unmarked: it gets a port object but is not probed.
    folder.Write("Data/PortList.xml",
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><PORTLIST>"
                 "<COM1 Type=\"boolean\" Value=\"1\"/><COM2 Type=\"boolean\" Value=\"1\"/>"
                 "<COM3 Type=\"boolean\" Value=\"1\"/><COM4 Type=\"boolean\" Value=\"1\"/>"
                 "<COM5 Type=\"boolean\" Value=\"0\"/></PORTLIST>");
    TWindowHarness h(folder);
    bool checkedAtDialog = false;
    // The answer runs while the port dialog is open, so it sees the window as it is before any
    // probe.
    h.dialogs.answers.push_back([&](QDialog& dialog) {
        // The window is on screen with its sites, and no port probed yet.
        TForm1Orv2Main& form = *h.form;
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.windowTitle(), "TV Transmitter.    Objects List");
        auto* tree = form.findChild<QTreeView*>("TreeView1");
        EXPECT_EQ(tree->model()->rowCount(), 4);
        EXPECT_EQ(tree->currentIndex().data().toString(),
                  QString::fromUtf8("Mont Ségur transmitter"));
        EXPECT_TRUE(form.PopupMenuConnection()->isEmpty());
        // Nothing of the sites frame takes a command before the probe.
        EXPECT_EQ(form.State(), TForm1Orv2Main::TState::Busy);
        for (const QAction* a : form.SitesFrame()->actions())
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_FALSE(form.findChild<QToolButton*>("ToolButtonConnect")->isEnabled());
        EXPECT_FALSE(form.findChild<QToolButton*>("ToolButton13")->isEnabled());
        // The port that did not open has lost its mark.
        auto* list = dialog.findChild<QTreeWidget*>("CheckListBox1");
        EXPECT_EQ(list->topLevelItemCount(), 5);
        EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
        // COM4 was marked in the file but failed to open, so the dialog shows it unmarked.
        EXPECT_EQ(list->topLevelItem(3)->checkState(0), Qt::Unchecked);
        // Each entry says where it leads.
        EXPECT_EQ(list->topLevelItem(0)->text(1), "sim:reference: simulated site");
        EXPECT_EQ(list->topLevelItem(3)->text(1).toStdString(),
                  folder.Path("no-such-tty") + ": not present");
        checkedAtDialog = true;
        return int(QDialog::Accepted);
    });
    TForm1Orv2Main& form = h.Start();

    EXPECT_TRUE(checkedAtDialog);
    // The port dialog is the only dialog shown during the start.
    EXPECT_EQ(h.dialogs.shown, std::vector<std::string>{"FormSetEnabledCOM"});
    // Only the marked ports that opened appear: COM1 to COM3. COM4 failed and COM5 was never
    // probed.
    EXPECT_EQ(MenuTexts(form.PopupMenuConnection()),
              QStringList({"COM1 RS485", "COM2 RS232", "COM3 Modem HCF 56K Modem"}));
    EXPECT_EQ(form.State(), TForm1Orv2Main::TState::Ready);
    for (const QAction* a : form.SitesFrame()->actions())
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    for (const QAction* a : form.PopupMenuConnection()->actions())
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(h.Find<QToolButton>("ToolButtonConnect")->isEnabled());
    EXPECT_TRUE(h.Find<QToolButton>("ToolButton13")->isEnabled());
    // When the start is done, Panel2 is hidden and its animation is stopped.
    EXPECT_FALSE(form.Panel2()->isVisible());
    EXPECT_FALSE(form.Panel2()->Animate1()->Active());
    EXPECT_TRUE(h.dialogs.messages.empty()) << h.dialogs.messages.front();
}

TEST(StartUp, NoEnabledPortThatOpensLeavesTheDropDownEmpty) {
    TProgramFolder folder;
    // No sample sites are copied, so the directory is empty. COM1's path does not exist, so no
    // port opens.
    folder.Write("tvsupervisor.INI", "[PORTS]\nCOM1=" + folder.Path("absent") + "\n");
    folder.EnablePorts({"COM1"});
    TWindowHarness h(folder);
    TForm1Orv2Main& form = h.Start();
    EXPECT_TRUE(form.PopupMenuConnection()->isEmpty());
    // An empty directory: an empty tree and no fields.
    EXPECT_EQ(h.Find<QTreeView>("TreeView1")->model()->rowCount(), 0);
    EXPECT_EQ(h.Find<QAbstractItemView>("ValueListEditor1")->model()->rowCount(), 0);
}

TEST(StartUp, ASecondCopyAsksTheFirstToShowItselfAndDoesNotRun) {
    QTemporaryDir runtime;
    // The second instance uses the same key and runtime directory, so its Acquire fails and the
    // first receives RaiseRequested within 3 seconds.
    TSingleInstance first(QStringLiteral("tvs-test"), runtime.path());
    ASSERT_TRUE(first.Acquire());
    QSignalSpy raise(&first, &TSingleInstance::RaiseRequested);

    TSingleInstance second(QStringLiteral("tvs-test"), runtime.path());
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(raise.wait(3000));

    // Another program's key is no second copy.
    TSingleInstance other(QStringLiteral("tvs-other"), runtime.path());
    // A different key is a separate lock, so it is acquired.
    EXPECT_TRUE(other.Acquire());
}

// Each file the program cannot use at start: one message naming it, and the
// program runs with its sites frame.
TEST(StartUp, EachUnusableFileIsReportedOnceAndTheProgramRuns) {
    struct TCase {
        const char* name;
        std::function<void(TProgramFolder&)> spoil;
        std::string file;
        std::string says;
    };
    // For PortList.xml the expected text is empty. find("") always returns 0, so only the file's
    // name is checked in that message.
    const std::vector<TCase> cases = {
        {"sites directory", [](TProgramFolder& f) { f.Write("Data/ObjctsList.sdb", "garbage"); },
         "Data/ObjctsList.sdb", "moved to"},
        {"session history",
         [](TProgramFolder& f) { f.Write("Data/HistorySession.sdb", "SSDB.garbage"); },
         "Data/HistorySession.sdb", "moved to"},
        {"INI file", [](TProgramFolder& f) { QDir().mkpath(QString::fromStdString(f.IniPath())); },
         "tvsupervisor.INI", "moved to"},
        {"PortList.xml", [](TProgramFolder& f) { f.Write("Data/PortList.xml", "<PORTLIST><COM1"); },
         "PortList.xml", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder. The other files are absent there, so the spoiled file
        // causes the only message.
        TProgramFolder folder;
        c.spoil(folder);
        TWindowHarness h(folder);
        TForm1Orv2Main& form = h.Start();
        ASSERT_EQ(h.dialogs.messages.size(), 1u);
        EXPECT_NE(h.dialogs.messages[0].find(c.file), std::string::npos) << h.dialogs.messages[0];
        EXPECT_NE(h.dialogs.messages[0].find(c.says), std::string::npos) << h.dialogs.messages[0];
        EXPECT_NE(form.SitesFrame(), nullptr);
        EXPECT_TRUE(form.isVisible());
    }
}

// The start without a person: what the window offers, and each message of
// the start as a problem that makes the check fail.
TEST(StartUp, TheUnattendedStartNamesEachProblemAndFailsOnAny) {
    const struct {
        const char* what;
        std::function<void(TProgramFolder&)> prepare;
        int exit;
        std::vector<std::string> problems;
    } cases[] = {
        {"a sound start",
         [](TProgramFolder& f) {
             f.Write("tvsupervisor.INI", "[PORTS]\nCOM1=sim:reference\n");
             f.EnablePorts({"COM1"});
         },
         0,
         {}},
        {"an unusable sites directory",
         [](TProgramFolder& f) { f.Write("Data/ObjctsList.sdb", "garbage"); },
         1,
         {"ObjctsList.sdb cannot be used as the sites directory"}},
        {"an unusable INI file and port list",
         [](TProgramFolder& f) {
             QDir().mkpath(QString::fromStdString(f.IniPath()));
             f.Write("Data/PortList.xml", "<PORTLIST><COM1");
         },
         1,
         {"tvsupervisor.INI cannot be used", "PortList.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TProgramFolder folder;
        folder.CopySampleSites();
        c.prepare(folder);
        TWindowHarness h(folder);
        std::ostringstream err, out;
        // The unattended dialogs replace the recorded ones. They write each message to err as it
        // comes, so err can be checked afterwards.
        TUnattendedDialogs unattended(err);
        TShellSetup setup = h.Setup();
        setup.dialogs = &unattended;
        TForm1Orv2Main form(std::move(setup));
        form.FormCreate();

        // ReportStart returns the exit code, 0 for a sound start and 1 when any problem was
        // reported, and writes its lines to out.
        EXPECT_EQ(ReportStart(form, unattended, out), c.exit) << out.str();
        std::istringstream lines(out.str());
        std::vector<std::string> problems;
        // Only lines starting with "problem" and two spaces are compared, in order, each by
        // substring.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("problem  ", 0) == 0) problems.push_back(line);
        // The report begins with the title of the frame on screen.
        EXPECT_EQ(out.str().rfind("shown  TV Transmitter.    Objects List\n", 0), 0u) << out.str();
        if (c.exit == 0) {
            EXPECT_NE(out.str().find("\nconnect  COM1 RS485\n"), std::string::npos) << out.str();
        }
        ASSERT_EQ(problems.size(), c.problems.size()) << out.str();
        for (std::size_t i = 0; i < problems.size(); ++i)
            EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i];
        // Standard error had each as it came.
        for (const std::string& problem : c.problems)
            EXPECT_NE(err.str().find(problem), std::string::npos) << err.str();
    }
}

// A device chosen for a free COM name in the dialog at start is written to
// the INI file, and the ports are opened on the new mapping before the probe.
TEST(StartUp, ADeviceChosenForAFreePortIsMappedInTheIniFile) {
    TProgramFolder folder;
    folder.Write("tvsupervisor.INI", "[PORTS]\nCOM1=sim:reference\n");
    folder.EnablePorts({"COM1", "COM2"});
    const std::string byId = "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0";
    TWindowHarness h(folder);
    // The machine's serial devices are replaced by one USB adapter, reached through its by-id
    // path.
    h.listDevices = [&] {
        return std::vector<TSerialDeviceInfo>{{"/dev/ttyUSB3", byId, "PL2303", "Prolific", ""}};
    };
    h.dialogs.answers.push_back([](QDialog& dialog) {
        auto& ports = static_cast<TFormSetEnabledCOM&>(dialog);
        // Item 1 of the check list is COM2, which the INI file leaves unmapped. Selecting it
        // enables the device combo box.
        ports.CheckListBox1()->setCurrentItem(ports.CheckListBox1()->topLevelItem(1));
        EXPECT_TRUE(ports.ComboDevice()->isEnabled());
        emit ports.ComboDevice()->activated(1);
        return int(QDialog::Accepted);
    });
    TForm1Orv2Main& form = h.Start();
    TIniFile ini;
    ASSERT_TRUE(ini.Load(folder.IniPath()));
    // Accepting the dialog writes COM2's device path into the INI file and leaves COM1's mapping
    // as it was.
    EXPECT_EQ(TPortsMapping(ini).PathOf("COM2"), byId);
    EXPECT_EQ(TPortsMapping(ini).PathOf("COM1"), "sim:reference");
    // After the probe only COM1 RS485 is in the drop-down, and no message was shown.
    EXPECT_EQ(MenuTexts(form.PopupMenuConnection()), QStringList({"COM1 RS485"}));
    EXPECT_TRUE(h.dialogs.messages.empty()) << h.dialogs.messages.front();
}

} // namespace

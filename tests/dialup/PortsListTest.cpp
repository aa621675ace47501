// SPDX-License-Identifier: GPL-3.0-or-later
// The port list: the candidates of the enabled ports file opened once, the
// lookup by name, and the dialling settings of the INI file.
#include "PortsList.h"

#include "DialupHarness.h"
#include "PosixSerial.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace dialup;

namespace {

// Tests the port list built from a temporary folder holding Data/PortList.xml and tvs.INI, with a
// virtual serial provider, a recorded message list and a monitor that has no owner. Each test
// first writes or loads the INI and the port list, then builds the list through Make, which passes
// the same provider, monitor, INI object, paths and timings every time. Checks on the files on
// disk run only after the list is gone. The tests cover the DIALING defaults and how they are read
// back, which enabled ports get a TCommPort, the messages for refused ports, and an INI file that
// cannot be written.
class PortsList : public ::testing::Test {
protected:
    // WritePortList's ofstream cannot create the Data folder, so without this step the port list
    // would silently never be written.
    void SetUp() override { ASSERT_TRUE(QDir(dir.path()).mkpath("Data")); }
    std::string Path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    void WritePortList(const std::string& xml) { std::ofstream(Path("Data/PortList.xml")) << xml; }
    // Every input comes from a fixture member, so a test can set up the INI or the provider first
    // and inspect them after the list is destroyed.
    std::unique_ptr<TCommPortsList> Make() {
        return std::make_unique<TCommPortsList>(provider, &monitor, ini, Path("tvs.INI"),
                                                Path("Data/PortList.xml"), &messages,
                                                TPortTimings{1, 1, 1, 1});
    }
    // Returns the raw file text, which is the only way to check section order; key lookups cannot
    // show it.
    std::string IniText() const {
        std::ifstream in(Path("tvs.INI"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Removed with everything in it when the fixture ends, so tests never share files.
    QTemporaryDir dir;
    TVirtualSerialProvider provider;
    // Gathers each message the list shows to the user, in order, in `shown`.
    TRecordedMessages messages;
    TPortMonitor monitor{nullptr};
    TIniFile ini;
};

} // namespace

TEST_F(PortsList, WithoutAnIniFileTheDefaultsAreWrittenInTableOrder) {
    // The INI file does not exist yet, and loading it still succeeds with nothing in it, so every
    // DIALING key below can only come from the defaults.
    ASSERT_TRUE(ini.Load(Path("tvs.INI")));
    Make().reset();
    // Reads the shared INI object the list updated, which keeps keys in insertion order, so this
    // checks that the defaults are added in table order.
    const std::vector<std::string> keys = ini.Keys("DIALING");
    const std::vector<std::string> expected = {"DialUsing",
                                               "AccesOutideCallLocal",
                                               "AccesOutideCallDistance",
                                               "WaitDialtone",
                                               "CancelCall",
                                               "CancelCallTime",
                                               "Autoanswer",
                                               "NumberRings",
                                               "AreaCode",
                                               "Phone",
                                               "PinCode",
                                               "TryToConnect",
                                               "WaitAttempts",
                                               "EnableIdleDisconnect",
                                               "DisconnectIfIdle"};
    ASSERT_EQ(keys, expected);
    // A fresh object loaded from disk shows that the defaults reached the file and not just the
    // in-memory INI.
    TIniFile written;
    ASSERT_TRUE(written.Load(Path("tvs.INI")));
    std::vector<std::string> values;
    for (const auto& key : written.Keys("DIALING"))
        values.push_back(written.ReadString("DIALING", key, "?"));
    EXPECT_EQ(values, (std::vector<std::string>{"P", "", "", "1", "1", "32", "0", "3", "", "", "",
                                                "60", "3", "1", "10"}));
    // A missing INI file is not worth a message.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PortsList, FlagsReadAnyIntegerButZeroAsSetAndOtherSectionsAreKept) {
    // Key names are mixed in case, CancelCall holds 5 rather than 1, EnableIdleDisconnect holds a
    // word, and there are extra keys and sections that must all survive the rewrite.
    std::ofstream(Path("tvs.INI")) << "[Form1Orv2Main]\nCount=5\n[DIALING]\nwaitdialtone=0\n"
                                      "CancelCall=5\nEnableIdleDisconnect=yes\nTRYTOCONNECT=7\n"
                                      "Extra=kept\n[PORTS]\nCOM1=/dev/ttyUSB0\n";
    ASSERT_TRUE(ini.Load(Path("tvs.INI"))) << ini.Error();
    {
        auto list = Make();
        EXPECT_FALSE(list->DialSettings.WaitDialtone);
        EXPECT_TRUE(list->DialSettings.CancelCall);
        // "yes" is not an integer, so the default of 1 seen in the first test applies.
        EXPECT_TRUE(list->DialSettings.EnableIdleDisconnect) << "not an integer: the default";
        EXPECT_EQ(list->DialSettings.TryToConnect, "7") << "names compare without case";
    }
    TIniFile written;
    ASSERT_TRUE(written.Load(Path("tvs.INI")));
    // Any non-zero integer counts as set and is written back as "1".
    EXPECT_EQ(written.ReadString("DIALING", "CancelCall", ""), "1");
    EXPECT_EQ(written.ReadString("DIALING", "WaitDialtone", ""), "0");
    EXPECT_EQ(written.ReadString("DIALING", "Extra", ""), "kept");
    EXPECT_EQ(written.ReadString("Form1Orv2Main", "Count", ""), "5");
    EXPECT_EQ(written.ReadString("PORTS", "COM1", ""), "/dev/ttyUSB0");
    const std::string text = IniText();
    // Form1Orv2Main came first in the input and must still come first after the list rewrites the
    // file.
    EXPECT_LT(text.find("[Form1Orv2Main]"), text.find("[DIALING]")) << "section order kept";
}

TEST_F(PortsList, OnlyCandidatesThatOpenGetAPortAndTheOthersLoseTheirMark) {
    // COM1 and COM2 are enabled and COM3 is not; the provider gets lines for COM1 and COM3 only.
    WritePortList("<PORTLIST><COM1 Type=\"boolean\" Value=\"1\"/><COM2 Type=\"boolean\" "
                  "Value=\"1\"/><COM3 Type=\"boolean\" Value=\"0\"/></PORTLIST>");
    // The file is copied before the list exists so that it can be compared byte for byte once the
    // list is gone.
    const std::string before = [&] {
        std::ifstream in(Path("Data/PortList.xml"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    // Line(name) creates a virtual line; only named lines can be opened, so COM2 cannot be opened.
    provider.Line("COM1");
    provider.Line("COM3");
    {
        auto list = Make();
        ASSERT_EQ(list->Count(), 2);
        EXPECT_EQ(list->Item(0)->Name(), "COM1");
        EXPECT_EQ(list->Item(1)->Name(), "COM3");
        // Item returns null past the end instead of failing.
        EXPECT_EQ(list->Item(2), nullptr);
        EXPECT_EQ(list->EnabledPorts().Mark(0), 1);
        EXPECT_EQ(list->EnabledPorts().Mark(1), 0);
        // Construction opens each candidate once and closes it again, so no port holds a handle
        // and the far end sees no program.
        EXPECT_EQ(list->Item(0)->Handle(), nullptr) << "closed again";
        EXPECT_FALSE(provider.Line("COM1").FarEnd().ProgramOpen());
        EXPECT_EQ(list->FindPort("COM3"), list->Item(1));
        // FindPort compares case exactly, unlike the INI keys.
        EXPECT_EQ(list->FindPort("com3"), nullptr);
        EXPECT_EQ(list->FindPort("COM2"), nullptr);
        // Every port points at the list's one DialSettings, so a change there reaches all ports.
        EXPECT_EQ(list->Item(0)->DialSettings(), &list->DialSettings);
        // Opening at start is not enough; IsSerialPort stays false until that port's own Probe has
        // run.
        EXPECT_FALSE(list->IsSerialPort("COM1")) << "not probed yet";
        list->Item(0)->Probe();
        EXPECT_TRUE(list->IsSerialPort("COM1"));
        EXPECT_FALSE(list->IsSerialPort("COM2"));
    }
    std::ifstream in(Path("Data/PortList.xml"));
    std::stringstream after;
    after << in.rdbuf();
    EXPECT_EQ(after.str(), before) << "an unopened port is not written back as disabled";
}

// The list's side of a refusal, for any user: an enabled port the provider
// refuses is named once with the provider's reason; a port that is only
// missing, or that is refused but not enabled, stays silent.
TEST_F(PortsList, OnlyAnEnabledPortThatIsRefusedIsNamed) {
    // Opens nothing and reports a refusal for the last name it was asked to open; COM2's empty
    // refusal makes it look merely missing.
    class TRefusingProvider : public ISerialProvider {
    public:
        std::unique_ptr<ISerialDevice> Open(const std::string& portName) override {
            last_ = portName;
            return nullptr;
        }
        std::string Refusal() const override {
            return last_ == "COM2" ? std::string() : "no permission for " + last_;
        }

    private:
        std::string last_;
    } refusing;
    WritePortList("<PORTLIST><COM1 Type=\"boolean\" Value=\"1\"/><COM2 Type=\"boolean\" "
                  "Value=\"1\"/><COM3 Type=\"boolean\" Value=\"0\"/><COM4 Type=\"boolean\" "
                  "Value=\"1\"/></PORTLIST>");
    // Built directly because this provider is local to the test and cannot be passed through Make.
    TCommPortsList list(refusing, &monitor, ini, Path("tvs.INI"), Path("Data/PortList.xml"),
                        &messages, TPortTimings{1, 1, 1, 1});
    EXPECT_EQ(list.Count(), 0);
    // The refusals of COM1 and COM4 are joined by a newline into one message in file order. COM2
    // is left out because its refusal is empty, and COM3 because it is not enabled.
    EXPECT_EQ(messages.shown,
              std::vector<std::string>{"no permission for COM1\nno permission for COM4"});
}

// A device this user may not open (a file without permissions stands in for
// such a tty) is named once at start, with what to do, when its port is
// enabled; a missing device or a disabled port stays silent.
TEST_F(PortsList, AnEnabledPortThisUserMayNotOpenIsNamedWithTheGroupToJoin) {
    // Root ignores file permissions, so the open would succeed and no refusal would appear.
    if (geteuid() == 0) GTEST_SKIP() << "root may open every file";
    const std::string device = Path("ttyNoPermission");
    // An empty file stripped of every permission makes the POSIX open fail the way an inaccessible
    // tty does.
    std::ofstream(device) << "";
    std::filesystem::permissions(device, std::filesystem::perms::none);
    WritePortList("<PORTLIST><COM1 Type=\"boolean\" Value=\"1\"/><COM2 Type=\"boolean\" "
                  "Value=\"1\"/><COM3 Type=\"boolean\" Value=\"0\"/></PORTLIST>");
    // COM1 and COM3 map to the same unreadable file; only COM1 is enabled, so one message is
    // expected. COM2 maps to a path that does not exist.
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM1=" + device + "\nCOM2=" + Path("missing") +
                             "\nCOM3=" + device + "\n"));
    TPosixSerialProvider devices(TPortPaths::FromIni(ini));
    TCommPortsList list(devices, &monitor, ini, Path("tvs.INI"), Path("Data/PortList.xml"),
                        &messages, TPortTimings{1, 1, 1, 1});

    EXPECT_EQ(list.Count(), 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    // The message is the port name, a colon and a space, followed by NoPermissionText for that
    // device path.
    EXPECT_EQ(messages.shown[0], "COM1: " + NoPermissionText(device));
    // The message must name both the device file and the group that DeviceGroup reports for it.
    for (const std::string& part : {std::string("ttyNoPermission"), DeviceGroup(device)->name})
        EXPECT_NE(messages.shown[0].find(part), std::string::npos) << part;
}

TEST_F(PortsList, AnIniFileThatCannotBeWrittenIsReported) {
    // A folder at the INI path makes every write of the file fail.
    ASSERT_TRUE(QDir(dir.path()).mkpath("tvs.INI")); // a folder in its place
    auto list = Make();
    // SaveDialSettings returns false on failure and also shows a message naming the file.
    EXPECT_FALSE(list->SaveDialSettings());
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_NE(messages.shown.back().find("tvs.INI"), std::string::npos);
}

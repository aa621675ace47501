// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventPump.h"
#include "IniFile.h"
#include "PosixSerial.h"
#include "Pty.h"
#include "TempFolder.h"
#include "UucpLock.h"
#include "VirtualSerial.h"

#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Drops the per-byte RTS flag from the wire record, so byte sequences compare as plain values.
std::vector<std::uint8_t> Values(const std::vector<TWireByte>& w) {
    std::vector<std::uint8_t> v;
    for (const auto& b : w)
        v.push_back(b.value);
    return v;
}

TEST(VirtualNullModem, BytesArriveAtTheLineRate) {
    TVirtualNullModem line;
    auto dev = line.OpenProgramEnd();
    ASSERT_TRUE(dev);
    dev->SetSettings({9600, 8, TParity::None, TStopBits::One});
    const std::vector<std::uint8_t> bytes(48, 0x55);
    const auto start = TSteadyClock::now();
    // Write returns the time at which the last byte has left the far end.
    const TTimePoint last = line.FarEnd().Write(bytes);
    // 48 bytes of 10 bit times at 9600 baud: 50 ms on the wire.
    EXPECT_GE(last - start, 49ms);
    // Right after the write, fewer than 48 bytes are waiting, which shows that the bytes are paced
    // rather than delivered at once.
    EXPECT_LT(dev->BytesWaiting(), bytes.size()) << "not all at once";
    dev->SetReadTimeout(2s);
    std::vector<std::uint8_t> got;
    // Each Read may return only part of the data. A Read that times out at 0 would end the test
    // through the ASSERT instead of looping until the two-second timeout.
    while (got.size() < bytes.size()) {
        std::uint8_t buf[64];
        const long n = dev->Read(buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.insert(got.end(), buf, buf + n);
    }
    // No byte is delivered before its wire time, so the whole buffer cannot be complete before the
    // last byte's time.
    EXPECT_GE(TSteadyClock::now(), last);
    EXPECT_EQ(got, bytes);
}

TEST(VirtualNullModem, ModemLinesCrossTheCable) {
    TVirtualNullModem line;
    auto dev = line.OpenProgramEnd();
    // The extra low bits, 0x0F, are expected not to come back in ModemStatus.
    line.FarEnd().SetModemLines(kStatusCts | kStatusDsr | kStatusRi | kStatusDcd | 0x0F);
    EXPECT_EQ(dev->ModemStatus(), 0xF0) << "only the four status lines exist";
    EXPECT_FALSE(line.FarEnd().Rts());
    dev->SetRts(true);
    dev->SetDtr(true);
    EXPECT_TRUE(line.FarEnd().Rts());
    EXPECT_TRUE(line.FarEnd().Dtr());
}

TEST(VirtualNullModem, FarEndSeesRtsAsItStoodForEachByte) {
    TVirtualNullModem line;
    auto dev = line.OpenProgramEnd();
    dev->SetSettings({57600, 8, TParity::None, TStopBits::One});
    dev->SetRts(false);
    const std::uint8_t a[] = {1, 2, 3};
    // Drain waits until bytes 1 to 3 are off the wire, so they are recorded with RTS still low.
    // Byte 4 follows the raised RTS.
    dev->WriteAll(a, 3);
    dev->Drain();
    dev->SetRts(true);
    const std::uint8_t b[] = {4};
    dev->WriteAll(b, 1);
    // The second Drain makes sure byte 4 has also gone out before Take collects the record.
    ASSERT_TRUE(line.FarEnd().WaitReadable(TSteadyClock::now() + 2s));
    dev->Drain();
    const auto wire = line.FarEnd().Take();
    ASSERT_EQ(Values(wire), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(wire[0].rts);
    EXPECT_FALSE(wire[2].rts);
    EXPECT_TRUE(wire[3].rts);
}

TEST(VirtualNullModem, OpenIsExclusiveAndWakeEndsAWait) {
    TVirtualSerialProvider provider;
    // Line registers the name, so only "COM3" can be opened.
    provider.Line("COM3");
    EXPECT_EQ(provider.Open("COM9"), nullptr) << "no such line";
    auto first = provider.Open("COM3");
    ASSERT_TRUE(first);
    EXPECT_EQ(provider.Open("COM3"), nullptr) << "in use";
    // The Wake from another thread after 20 ms has to end a 10-second wait with Woken, not with a
    // timeout.
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        first->Wake();
    });
    EXPECT_EQ(first->WaitReadable(TSteadyClock::now() + 10s), TWaitResult::Woken);
    waker.join();
    // Destroying the device releases the line for the next Open.
    first.reset();
    EXPECT_TRUE(provider.Open("COM3")) << "free again after close";
}

TEST(VirtualNullModem, PurgeDropsWhatWaitsNotWhatIsOnTheWire) {
    TVirtualNullModem line;
    auto dev = line.OpenProgramEnd();
    dev->SetSettings({9600, 8, TParity::None, TStopBits::One});
    line.FarEnd().Write({1, 2});
    // At 9600 baud, two bytes take about 2 ms, so after 10 ms bytes 1 and 2 have arrived while
    // byte 3 is still to come.
    std::this_thread::sleep_for(10ms);
    const auto last = line.FarEnd().Write({3});
    // The purge drops only bytes 1 and 2. Byte 3, written later, still arrives after the purge.
    dev->Purge(false, true);
    std::this_thread::sleep_until(last + 1ms);
    std::uint8_t buf[4];
    ASSERT_EQ(dev->Read(buf, 4), 1);
    EXPECT_EQ(buf[0], 3);
}

// Each test gets a fresh pseudo-terminal and is stopped in SetUp if none can be had.
class PosixTty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal on this machine"; }
    TTestPty pty;
};

TEST_F(PosixTty, RawBytesBothWaysAndSettingsReachTheDriver) {
    termios before{};
    {
        // The slave's settings are recorded before the device touches them, so they can be
        // compared after close.
        auto probe = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(probe, 0);
        ::tcgetattr(probe, &before);
        ::close(probe);
    }
    std::string error;
    auto dev = TPosixSerialDevice::Open(pty.Path(), &error);
    ASSERT_TRUE(dev) << error;
    dev->SetSettings({9600, 7, TParity::Even, TStopBits::Two});
    TLineSettings s;
    ASSERT_TRUE(dev->GetSettings(s));
    // A pseudo-terminal keeps the rate and the stop bits but forces 8 data
    // bits without parity: what GetSettings reports is the kernel's truth.
    EXPECT_EQ(s, (TLineSettings{9600, 8, TParity::None, TStopBits::Two}));
    // An unsupported rate is refused as a whole.
    EXPECT_FALSE(dev->SetSettings({12345, 8, TParity::None, TStopBits::One})) << "no such rate";
    dev->GetSettings(s);
    EXPECT_EQ(s.baud, 9600u) << "the refused rate leaves the previous one";

    // Raw mode: CR, 0x03 and 0xFF pass untouched in both directions.
    const std::uint8_t out[] = {'A', '\r', 0x03, 0xFF, '\n'};
    ASSERT_TRUE(dev->WriteAll(out, sizeof out));
    // ReadFor collects up to five bytes within two seconds. A cooked tty would have turned the CR
    // into a newline or acted on the 0x03.
    EXPECT_EQ(pty.ReadFor(2s, 5), std::string("A\r\x03\xFF\n", 5));
    pty.Write(std::string("\r\x11\xFE", 3));
    // WaitReadable alone reports data. The Read loop that follows gathers the three bytes, which
    // may arrive in pieces.
    EXPECT_EQ(dev->WaitReadable(TSteadyClock::now() + 2s), TWaitResult::Readable);
    dev->SetReadTimeout(500ms);
    std::string in;
    while (in.size() < 3) {
        std::uint8_t buf[8];
        const long n = dev->Read(buf, sizeof buf);
        ASSERT_GT(n, 0);
        in.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(in, std::string("\r\x11\xFE", 3));
    EXPECT_EQ(dev->ModemStatus(), 0) << "a pseudo-terminal has no modem lines";

    // Closing the device restores the settings that were recorded at the start.
    dev.reset();
    auto probe = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    termios after{};
    ::tcgetattr(probe, &after);
    ::close(probe);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the original settings are back after close";
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(PosixTty, SecondOpenFailsWhileInUse) {
    TIniFile ini;
    // The [PORTS] section maps the name COM4 to this pseudo-terminal.
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM4=" + pty.Path() + "\n"));
    TPosixSerialProvider provider(TPortPaths::FromIni(ini));
    auto first = provider.Open("COM4");
    ASSERT_TRUE(first);
    std::string error;
    // A direct open of the same tty is refused with an "in use" message, even though the first
    // open came through the provider.
    EXPECT_EQ(TPosixSerialDevice::Open(pty.Path(), &error), nullptr);
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    // The provider refuses too, until the first device is released.
    EXPECT_EQ(provider.Open("COM4"), nullptr);
    first.reset();
    EXPECT_TRUE(provider.Open("COM4"));
    // A port name that is not listed does not open here.
    EXPECT_EQ(provider.Open("COM7"), nullptr) << "/dev/ttyS6 is no tty here, or none at all";
}

TEST_F(PosixTty, WakeEndsAWaitOnASilentLine) {
    auto dev = TPosixSerialDevice::Open(pty.Path());
    ASSERT_TRUE(dev);
    // With nothing written, a short wait ends with TimedOut, not Woken.
    EXPECT_EQ(dev->WaitReadable(TSteadyClock::now() + 20ms), TWaitResult::TimedOut);
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        dev->Wake();
    });
    EXPECT_EQ(dev->WaitReadable(TSteadyClock::now() + 10s), TWaitResult::Woken);
    waker.join();
}

// A quiet line reads nothing and so does a hung-up one: only the hang-up
// is a lost line, and every wait on it fails at once from then on.
TEST_F(PosixTty, AHangUpIsALostLineAQuietOneIsNot) {
    auto dev = TPosixSerialDevice::Open(pty.Path());
    ASSERT_TRUE(dev);
    dev->SetReadTimeout(20ms);
    std::uint8_t b = 0;
    // A quiet line returns 0 when the read timeout passes and does not count as lost.
    EXPECT_EQ(dev->Read(&b, 1), 0);
    EXPECT_EQ(dev->WaitReadable(TSteadyClock::now() + 20ms), TWaitResult::TimedOut);
    EXPECT_FALSE(dev->LineLost());

    pty.HangUp();
    const auto start = TSteadyClock::now();
    // After the master closes, the wait fails at once instead of running its full 10 seconds.
    EXPECT_EQ(dev->WaitReadable(TSteadyClock::now() + 10s), TWaitResult::Failed);
    EXPECT_LT(TSteadyClock::now() - start, 5s) << "the wait ran to its end";
    EXPECT_TRUE(dev->LineLost());
    dev->SetReadTimeout(10s);
    // Once the line is lost, Read returns -1 without waiting out its 10-second timeout, and writes
    // fail.
    EXPECT_EQ(dev->Read(&b, 1), -1);
    const std::uint8_t byte = 0x55;
    EXPECT_FALSE(dev->WriteAll(&byte, 1));
}

// Whole file as text. A missing file reads as an empty string.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A PID that ran and is gone.
pid_t DeadPid() {
    // The child exits at once, and waitpid reaps it, so no zombie is left holding the PID.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(PosixTty, UucpLockFileKeepsOutOthersAndNamesTheHolder) {
    TTempFolder locks;
    // The lock file is kept in a private temporary folder, so the test never touches the system
    // lock folder.
    const std::string lockFile = locks.Path() + "/" + TUucpLock::FileName(pty.Path());
    // The name is "LCK.." followed by the path without "/dev/", with its slash replaced by an
    // underscore. For example, "/dev/pts/3" gives "LCK..pts_3".
    EXPECT_EQ(lockFile, locks.Path() + "/LCK.." + pty.Path().substr(5).replace(3, 1, "_"));
    {
        auto dev = TPosixSerialDevice::Open(pty.Path(), nullptr, locks.Path());
        ASSERT_TRUE(dev);
        char want[16];
        // The holder's PID is written right-aligned in ten characters and followed by a newline.
        // The 16-byte buffer fits those 11 characters and the terminator.
        std::snprintf(want, sizeof want, "%10d\n", static_cast<int>(::getpid()));
        EXPECT_EQ(FileText(lockFile), want);
    }
    // The device's scope ended at the closing brace, and the lock file has to be gone with it.
    EXPECT_FALSE(std::filesystem::exists(lockFile)) << "removed on close";

    // A program that follows the convention holds the port: process 1
    // always runs.
    std::ofstream(lockFile) << "         1\n";
    std::string error;
    EXPECT_EQ(TPosixSerialDevice::Open(pty.Path(), &error, locks.Path()), nullptr);
    // The message is compared exactly, including the PID that was read from the file.
    EXPECT_EQ(error, pty.Path() + " is in use by process 1");

    // Stale locks (owner gone, or no PID at all) are taken over.
    for (const std::string& stale : {std::to_string(DeadPid()), std::string("junk")}) {
        std::ofstream(lockFile) << stale << "\n";
        auto dev = TPosixSerialDevice::Open(pty.Path(), &error, locks.Path());
        EXPECT_TRUE(dev) << stale << ": " << error;
        // The taken-over lock file must now hold this process's PID.
        EXPECT_EQ(std::stoi(FileText(lockFile)), ::getpid()) << stale;
    }
}

// Global, because a lambda converted to QtMessageHandler cannot capture.
std::vector<std::string> gWarnings;

TEST_F(PosixTty, UnwritableLockFolderIsToldOnceAndTheTtyStaysExclusive) {
    gWarnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            gWarnings.push_back(text.toStdString());
        });
    // The lock folder does not exist, yet the open has to succeed.
    auto dev = TPosixSerialDevice::Open(pty.Path(), nullptr, "/nonexistent/lock");
    std::string error;
    auto second = TPosixSerialDevice::Open(pty.Path(), &error, "/nonexistent/lock");
    // The old handler is put back before any ASSERT, so an early return cannot leave this one
    // installed.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(dev);
    EXPECT_EQ(second, nullptr);
    // The second open is still refused as in use, even without a lock file.
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    // Two opens with the same bad folder must log exactly one warning.
    ASSERT_EQ(gWarnings.size(), 1u) << "said once a run";
    EXPECT_NE(gWarnings[0].find("/nonexistent/lock"), std::string::npos) << gWarnings[0];
}

TEST_F(PosixTty, FailedFlockLeavesTheTtyNotExclusive) {
    TTempFolder locks;
    // Another descriptor holds an exclusive flock, so the device's own lock attempt fails.
    const int holder = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    std::string error;
    EXPECT_EQ(TPosixSerialDevice::Open(pty.Path(), &error, locks.Path()), nullptr);
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    int exclusive = -1;
    // TIOCGEXCL reads the tty's exclusive flag. It has to be 0 after the failed open.
    ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "TIOCEXCL left behind for every later opener";
    ::close(holder);
}

TEST_F(PosixTty, ReadWaitsForItsTimeOut) {
    auto dev = TPosixSerialDevice::Open(pty.Path());
    ASSERT_TRUE(dev);
    // With a 10-second timeout, Read has to block until the byte written after about 50 ms
    // arrives, and return 1 rather than 0.
    dev->SetReadTimeout(10s);
    std::thread writer([&] {
        std::this_thread::sleep_for(50ms);
        pty.Write("Z");
    });
    std::uint8_t b = 0;
    EXPECT_EQ(dev->Read(&b, 1), 1) << "returned before the byte came";
    EXPECT_EQ(b, 'Z');
    writer.join();
}

// The advice names the group that owns the device, and offers joining it
// only where that gives access.
TEST(SerialPaths, ThePermissionAdviceNamesTheDevicesOwnGroup) {
    // Each case lists the text that must appear and the text that must not appear. A group without
    // access, the superuser's group and an unknown group must not offer adduser.
    const struct {
        const char* what;
        std::optional<TDeviceGroup> group;
        std::vector<std::string> says, never;
    } cases[] = {
        {"the usual group",
         TDeviceGroup{20, "dialout", true},
         {"group dialout", "sudo adduser ann dialout", "next login"},
         {}},
        {"another system's group",
         TDeviceGroup{14, "uucp", true},
         {"group uucp", "sudo adduser ann uucp"},
         {"dialout"}},
        {"a group without access",
         TDeviceGroup{5, "tty", false},
         {"nor by the members of its group tty", "administrator"},
         {"adduser", "dialout"}},
        {"the superuser's group",
         TDeviceGroup{0, "root", true},
         {"its group root", "administrator"},
         {"adduser"}},
        {"a device that cannot be looked at",
         std::nullopt,
         {"permission denied", "administrator"},
         {"adduser", "dialout"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = NoPermissionText("/dev/ttyUSB0", c.group, "ann");
        // rfind at position 0 checks that the text starts with this sentence.
        EXPECT_EQ(text.rfind("/dev/ttyUSB0 may not be opened by this user", 0), 0u) << text;
        for (const std::string& part : c.says)
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        for (const std::string& part : c.never)
            EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
    }

    // A plain file stands in for a device. Created by this process, it is expected to carry the
    // effective group.
    TTempFolder folder;
    const std::string device = folder.Path() + "/ttyS9";
    std::ofstream(device) << "";
    const std::optional<TDeviceGroup> mine = DeviceGroup(device);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->gid, getegid());
    using std::filesystem::perms;
    // membersMayUse follows the group's write bit: read and write give true, read alone gives
    // false.
    std::filesystem::permissions(device, perms::owner_read | perms::owner_write |
                                             perms::group_read | perms::group_write);
    EXPECT_TRUE(DeviceGroup(device)->membersMayUse);
    std::filesystem::permissions(device,
                                 perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_FALSE(DeviceGroup(device)->membersMayUse);
    // A missing path gives no group at all.
    EXPECT_FALSE(DeviceGroup(folder.Path() + "/missing"));
}

// A file without permissions stands in for a tty this user may not open.
TEST(SerialPaths, ADeviceThisUserMayNotOpenIsARefusalThatNamesTheGroup) {
    // Root can open the file despite its permissions, so the refusal could not happen.
    if (geteuid() == 0) GTEST_SKIP() << "root may open every file";
    TTempFolder folder;
    const std::string device = folder.Path() + "/ttyNoPermission";
    std::ofstream(device) << "";
    std::filesystem::permissions(device, std::filesystem::perms::none);
    std::string error;
    EXPECT_EQ(TPosixSerialDevice::Open(device, &error, folder.Path()), nullptr);
    // The one-argument form looks up the group itself and has to give the same text that Open
    // reported.
    EXPECT_EQ(error, NoPermissionText(device));
    for (const std::string& part : {device, "group " + DeviceGroup(device)->name})
        EXPECT_NE(error.find(part), std::string::npos) << part;

    TIniFile ini;
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM1=" + device + "\nCOM2=" + folder.Path() + "/missing\n"));
    TPosixSerialProvider provider(TPortPaths::FromIni(ini));
    EXPECT_EQ(provider.Open("COM1"), nullptr);
    // A refusal is remembered with the port name in front of the error text.
    EXPECT_EQ(provider.Refusal(), "COM1: " + error);
    EXPECT_EQ(provider.Open("COM2"), nullptr);
    // A missing device sets only LastError and leaves Refusal empty.
    EXPECT_EQ(provider.Refusal(), "") << "a missing device is no refusal";
    EXPECT_NE(provider.LastError().find("missing"), std::string::npos);
}

TEST(SerialPaths, AcmModemIsKnownBehindSymlinks) {
    TTempFolder dev;
    std::ofstream(dev.Path() + "/ttyACM3");
    std::ofstream(dev.Path() + "/ttyUSB0");
    std::filesystem::create_directory(dev.Path() + "/by-id");
    // The by-id links are relative to their own folder, so they resolve to files in the temporary
    // folder.
    std::filesystem::create_symlink("../ttyACM3", dev.Path() + "/by-id/usb-Modem_123-if00");
    std::filesystem::create_symlink("../ttyUSB0", dev.Path() + "/by-id/usb-FTDI_9-if00-port0");
    EXPECT_TRUE(IsAcmModemPath(dev.Path() + "/ttyACM3"));
    EXPECT_TRUE(IsAcmModemPath(dev.Path() + "/by-id/usb-Modem_123-if00"));
    // Following a link to a ttyUSB device does not count as an ACM modem.
    EXPECT_FALSE(IsAcmModemPath(dev.Path() + "/by-id/usb-FTDI_9-if00-port0"));
    EXPECT_TRUE(IsAcmModemPath("/dev/ttyACM0")) << "a device not plugged in keeps its name";
}

TEST(Delay, RunsTheEventLoopUntilItsDeadline) {
    // A zero or negative delay has to return and not wait.
    Delay(0);
    Delay(-5);
    bool ran = false;
    // The timer can fire only if Delay runs the event loop during its 60 ms.
    QTimer::singleShot(5, [&] { ran = true; });
    const auto start = TSteadyClock::now();
    Delay(60);
    EXPECT_TRUE(ran) << "events are processed while waiting";
    EXPECT_GE(TSteadyClock::now() - start, 60ms);
}

} // namespace

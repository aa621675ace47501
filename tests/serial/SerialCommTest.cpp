// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialComm.h"

#include "IniFile.h"
#include "PosixSerial.h"
#include "Pty.h"
#include "TestServer.h"
#include "VirtualSerial.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One settings text, the line settings it should parse to, and the text written back for a port
// named COM1.
struct TSettingsCase {
    const char* text;
    TLineSettings line;
    const char* rebuilt; // as the port COM1 writes it back
};

TEST(SettingsText, ReadAndWrittenBack) {
    const TSettingsCase cases[] = {
        {"COM2:9600,e,7,2", {9600, 7, TParity::Even, TStopBits::Two}, "COM1:9600,e,7,2"},
        {"COM1:57600,x,8,1", {57600, 8, TParity::None, TStopBits::One}, "COM1:57600,n,8,1"},
        {"COM1:9600,n,9,1", {9600, 8, TParity::None, TStopBits::One}, "COM1:9600,n,8,1"},
        {"COM1:1205,n,8,1", {1200, 8, TParity::None, TStopBits::One}, "COM1:1200,n,8,1"},
        {"COM1:19200,o,4,1.5",
         {19200, 4, TParity::Odd, TStopBits::OneAndHalf},
         "COM1:19200,o,4,1.5"},
        {"COM1:2400,m,5,3", {2400, 5, TParity::Mark, TStopBits::One}, "COM1:2400,m,5,1"},
        {"COM1:4800,s,6,2,junk", {4800, 6, TParity::Space, TStopBits::Two}, "COM1:4800,s,6,2"},
        {"COM1:fast,n,8,1", {110, 8, TParity::None, TStopBits::One}, "COM1:110,n,8,1"},
        {"COM1:99999999999,n,8,1", {110, 8, TParity::None, TStopBits::One}, "COM1:110,n,8,1"},
        {"COM1:", {110, 8, TParity::None, TStopBits::One}, "COM1:110,n,8,1"},
        {"", {110, 8, TParity::None, TStopBits::One}, "COM1:110,n,8,1"},
        {"9600,e", {9600, 8, TParity::Even, TStopBits::One}, "COM1:9600,e,8,1"},
    };
    // The table shows the parsing rules. The name before the colon is dropped and the writer uses
    // its own. An unknown parity letter gives n. Nine data bits become 8 and three stop bits
    // become 1. 1205 becomes 1200. A rate that is not numeric or overflows, or an empty text,
    // gives 110,n,8,1. Extra fields are ignored, and a text with no colon is read as rate and
    // parity.
    for (const auto& c : cases) {
        const TLineSettings s = ParseSettingsText(c.text);
        EXPECT_EQ(s, c.line) << c.text;
        EXPECT_EQ(SettingsTextFor("COM1", s), c.rebuilt) << c.text;
    }
}

TEST(SettingsText, PortNameWithColonsKeepsItsRate) {
    // The by-path name contains colons of its own, yet the settings after it must still be found.
    const std::string byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    EXPECT_EQ(ParseSettingsText(byPath + ":9600,e,7,2"),
              (TLineSettings{9600, 7, TParity::Even, TStopBits::Two}));
    TVirtualSerialProvider provider;
    TVirtualFarEnd& far = provider.Line(byPath).FarEnd();
    TPortMonitor monitor(nullptr);
    TCommPort port(byPath, provider, &monitor, {1, 1, 1, 1});
    ASSERT_TRUE(port.Open());
    // With no modem lines the virtual line opens at 57600, and the settings text keeps the whole
    // path as the port name.
    EXPECT_EQ(far.Settings().baud, 57600u);
    EXPECT_EQ(port.SettingsText(), byPath + ":57600,n,8,1");
    // The name in the text is ignored; both the line settings and the logged *** line use the
    // port's own path.
    port.ApplySettings("COM2:9600,e,7,2");
    EXPECT_EQ(far.Settings(), (TLineSettings{9600, 7, TParity::Even, TStopBits::Two}));
    EXPECT_EQ(monitor.Lines().back(), "*** " + byPath + ":9600,e,7,2");
}

// A line whose every wait fails at once, as a hung-up tty's does.
class THungUpLine : public ISerialDevice {
public:
    // Counts waits in the provider's counter, so the test can see how often the port waited.
    explicit THungUpLine(int& waits) : waits_(waits) {}
    bool GetSettings(TLineSettings& out) override {
        out = {};
        return true;
    }
    bool SetSettings(const TLineSettings&) override { return true; }
    bool SetRts(bool) override { return true; }
    bool SetDtr(bool) override { return true; }
    std::uint8_t ModemStatus() override { return 0; }
    std::size_t BytesWaiting() override { return 0; }
    void SetReadTimeout(std::chrono::milliseconds) override {}
    long Read(std::uint8_t*, std::size_t) override { return -1; }
    bool WriteAll(const std::uint8_t*, std::size_t) override { return false; }
    void Drain() override {}
    void Purge(bool, bool) override {}
    TWaitResult WaitReadable(TTimePoint) override {
        ++waits_;
        return TWaitResult::Failed;
    }
    void Wake() override {}
    std::uint32_t ProviderSubType() const override { return kSubTypeRs232; }

private:
    int& waits_;
};

class THungUpProvider : public ISerialProvider {
public:
    // Every open gives a new line that shares the provider's counter.
    std::unique_ptr<ISerialDevice> Open(const std::string&) override {
        return std::make_unique<THungUpLine>(waits);
    }
    int waits = 0;
};

TEST(HungUpLine, AFailedWaitEndsTheReplyWait) {
    THungUpProvider provider;
    TCommPort port("COM4", provider, nullptr, {1, 1, 1, 1});
    ASSERT_TRUE(port.Open());
    port.SetTimeoutMs(300);
    // With a 300 ms time-out, ReadResult returns empty after the first failed wait instead of
    // waiting again; the count of exactly one shows this.
    EXPECT_EQ(port.ReadResult(), "");
    EXPECT_EQ(provider.waits, 1) << "the reading went round on a line that only fails";
}

class VirtualPort : public ::testing::Test {
protected:
    static constexpr TPortTimings kQuick{1, 1, 1, 1};
    // far is bound before port is built, and monitor is initialized between them. That follows the
    // declaration order provider, far, monitor, port, on which the constructor depends.
    VirtualPort() : far(provider.Line("COM4").FarEnd()), port("COM4", provider, &monitor, kQuick) {}

    // Writes from the far end, as the device would answer.
    void Reply(const std::string& s) {
        far.Write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    // Takes everything the port has written so far and turns each byte value into a character.
    std::string Sent() {
        std::string s;
        for (const auto& b : far.Take())
            s += static_cast<char>(b.value);
        return s;
    }
    bool Logged(const std::string& line) const {
        const auto& l = monitor.Lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }

    TVirtualSerialProvider provider;
    TVirtualFarEnd& far;
    TPortMonitor monitor{nullptr};
    TCommPort port;
};

TEST_F(VirtualPort, ApplySettingsUsesThePortsOwnName) {
    ASSERT_TRUE(port.Open());
    port.ApplySettings("COM2:9600,e,7,2");
    EXPECT_EQ(far.Settings(), (TLineSettings{9600, 7, TParity::Even, TStopBits::Two}));
    EXPECT_EQ(port.SettingsText(), "COM4:9600,e,7,2");
    EXPECT_EQ(monitor.StateText(), "COM4:9600,e,7,2");
    EXPECT_EQ(monitor.Lines().back(), "*** COM4:9600,e,7,2");
}

TEST_F(VirtualPort, SetBaudRateAppliesOnlyTheListedRates) {
    // Before Open nothing is stored, and BaudRate still reports 57600.
    port.SetBaudRate(9600);
    EXPECT_EQ(port.BaudRate(), 57600) << "a closed port stores nothing";
    ASSERT_TRUE(port.Open());
    const std::size_t lines = monitor.Lines().size();
    // 38400 is stored in BaudRate but neither applied to the line nor logged; 19200 is both
    // applied and logged with the new settings text.
    port.SetBaudRate(38400);
    EXPECT_EQ(port.BaudRate(), 38400);
    EXPECT_EQ(far.Settings().baud, 57600u) << "the line stays at its rate";
    EXPECT_EQ(monitor.Lines().size(), lines) << "no *** line";
    port.SetBaudRate(19200);
    EXPECT_EQ(far.Settings().baud, 19200u);
    EXPECT_EQ(monitor.Lines().back(), "*** COM4:19200,n,8,1");
}

struct TOpenCase {
    std::uint8_t lines;
    std::uint32_t baud;
    bool direct;
    const char* state;
};

TEST_F(VirtualPort, OpenChoosesTheRateFromTheModemLines) {
    // With no lines the port opens at 57600 as RS485, and CTS with DSR gives 9600 RS485. Adding
    // DCD makes it direct RS232 at 57600. Each open logs "*** Open port" plus the settings text
    // and leaves RTS and DTR raised.
    const TOpenCase cases[] = {
        {0, 57600, false, "COM4:57600,n,8,1 RS485"},
        {kStatusCts | kStatusDsr, 9600, false, "COM4:9600,n,8,1 RS485"},
        {kStatusCts | kStatusDsr | kStatusDcd, 57600, true, "COM4:57600,n,8,1 RS232"},
    };
    for (const auto& c : cases) {
        far.SetModemLines(c.lines);
        ASSERT_TRUE(port.Open());
        EXPECT_EQ(far.Settings().baud, c.baud) << int(c.lines);
        EXPECT_EQ(port.IsDirect(), c.direct) << int(c.lines);
        EXPECT_EQ(monitor.StateText(), c.state);
        EXPECT_TRUE(Logged("*** Open port " + port.SettingsText()));
        EXPECT_TRUE(far.Rts() && far.Dtr()) << "raised after the open";
        // Closed between cases, so the next Open reads the new modem lines.
        port.Close();
    }
}

TEST_F(VirtualPort, PortInUseFailsToOpenAndLogsNothing) {
    ASSERT_TRUE(port.Open());
    TPortMonitor otherMonitor(nullptr);
    TCommPort other("COM4", provider, &otherMonitor, kQuick);
    // A second port on a line already open fails to open. With no handle it reports zero bytes
    // pending and zero modem status, and its monitor stays empty.
    EXPECT_FALSE(other.Open());
    EXPECT_EQ(other.Handle(), nullptr);
    EXPECT_TRUE(otherMonitor.Lines().empty());
    EXPECT_EQ(other.BytesPending(), 0u);
    EXPECT_EQ(other.ModemStatus(), 0);
}

TEST_F(VirtualPort, CloseDropsTheLinesAndFreesThePort) {
    ASSERT_TRUE(port.Open());
    // Close lowers RTS and DTR, releases the line, sets the state text to DISCONNECT and logs
    // once; a second Close adds no line.
    port.Close();
    EXPECT_FALSE(far.ProgramOpen());
    EXPECT_FALSE(far.Rts());
    EXPECT_FALSE(far.Dtr());
    EXPECT_EQ(monitor.StateText(), "DISCONNECT");
    EXPECT_EQ(monitor.Lines().back(), "*** Close port COM4");
    port.Close();
    EXPECT_EQ(monitor.Lines().back(), "*** Close port COM4") << "harmless when closed";
}

struct TResultCase {
    const char* stream;
    const char* result;
    bool waitsForTimeout;
};

TEST_F(VirtualPort, ReadResultLineRules) {
    const TResultCase cases[] = {
        {"\r\nOK\r\n", "OK", false},
        {"0\r", "0", true},        // a one-character line does not end at its CR
        {"0\rAB\r", "0AB", false}, // ... it runs on into the next line
        {"\n\n\r\rCONNECT 9600\r", "CONNECT 9600", false},
        {"", "", true},
    };
    ASSERT_TRUE(port.Open());
    for (const auto& c : cases) {
        // Set before each case, so every read has the same 300 ms limit.
        port.SetTimeoutMs(300);
        Reply(c.stream);
        const auto start = TSteadyClock::now();
        EXPECT_EQ(port.ReadResult(), c.result) << c.stream;
        // Cases whose line never ends must return only after the full time-out has passed.
        if (c.waitsForTimeout) {
            EXPECT_GE(TSteadyClock::now() - start, 300ms) << c.stream;
        }
        // Non-empty results are also logged with the MODEM RESULT prefix.
        if (*c.result) {
            EXPECT_EQ(monitor.Lines().back(), std::string("MODEM RESULT: ") + c.result);
        }
    }
    port.Close();
    // After Close, ReadResult still takes the whole 300 ms before returning empty.
    const auto start = TSteadyClock::now();
    EXPECT_EQ(port.ReadResult(), "") << "a closed port waits out its time-out";
    EXPECT_GE(TSteadyClock::now() - start, 300ms);
}

TEST_F(VirtualPort, CommandSkipsTheEchoAndQueryTheOk) {
    ASSERT_TRUE(port.Open());
    // Discards what the open itself wrote, so only the command is compared.
    Sent();
    Reply("AT\r\r\nOK\r\n");
    // Command sends the text with a CR, skips the echoed line and returns OK; it also keeps 2000
    // as the port's time-out.
    EXPECT_EQ(port.Command("AT", 2000), "OK");
    EXPECT_EQ(port.TimeoutMs(), 2000);
    EXPECT_EQ(Sent(), "AT\r");
    EXPECT_TRUE(Logged("MODEM COMMAND: AT"));

    Reply("AT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
    // Query returns the information line whether it comes before or after OK, and returns ERROR
    // itself when there is no information line.
    EXPECT_EQ(port.Query("AT+CSQ", 4000), "+CSQ: 17,99");
    Reply("\r\nOK\r\n\r\n+CGMM: MC35i\r\n");
    EXPECT_EQ(port.Query("AT+CGMM", 4000), "+CGMM: MC35i");
    Reply("ERROR\r\n");
    EXPECT_EQ(port.Query("AT+X", 500), "ERROR");
}

TEST_F(VirtualPort, EscapeGoesWithoutCarriageReturn) {
    ASSERT_TRUE(port.Open());
    Sent();
    EXPECT_TRUE(port.SendCommand("+++"));
    EXPECT_TRUE(port.SendCommand("ATH"));
    // The escape goes out with no CR, so the far end sees "+++" run straight into "ATH\r"; Drain
    // is called before reading the far end.
    port.Handle()->Drain();
    EXPECT_EQ(Sent(), "+++ATH\r");
    port.Close();
    EXPECT_FALSE(port.SendCommand("ATZ")) << "nothing went out on a closed port";
}

TEST_F(VirtualPort, GsmModemIsAskedForSignalAndRegistrationOnOpen) {
    // A GSM modem answering with echo, the information line and OK; its
    // signal and registration change between the probe and the open.
    std::atomic<bool> probed{false};
    std::atomic<bool> stop{false};
    // Each round waits up to 20 ms for bytes, adds them to heard, and answers once heard ends with
    // a known command, clearing it afterwards.
    std::thread modem([&] {
        std::string heard;
        while (!stop) {
            if (!far.WaitReadable(TSteadyClock::now() + 20ms)) continue;
            for (const auto& b : far.Take())
                heard += static_cast<char>(b.value);
            // The answer is the echo, CRLF, the information line, a blank line and OK.
            const auto answer = [&](const std::string& command, const std::string& info) {
                if (heard.size() < command.size() ||
                    heard.compare(heard.size() - command.size(), command.size(), command) != 0)
                    return;
                Reply(command + "\r\n" + info + "\r\n\r\nOK\r\n");
                heard.clear();
            };
            answer("AT\r", "");
            answer("AT+GMM\r", "MC35i");
            // probed switches the answers, so the probe sees 10 and registration 5 and the open
            // sees 20 and registration 1. That lets the test tell which values each call read.
            answer("AT+CSQ\r", probed ? "+CSQ: 20,99" : "+CSQ: 10,99");
            answer("AT+CREG?\r", probed ? "+CREG: 0,1" : "+CREG: 0,5");
        }
    });
    const TProbeResult found = port.Probe();
    const std::string probedRegistration = port.RegistrationText();
    probed = true;
    // The OK after the probe's last answer is still crossing the line;
    // the open purges it once it is in.
    Delay(100);
    const bool opened = port.Open();
    stop = true;
    modem.join();
    EXPECT_EQ(found.ModemType(), 3);
    EXPECT_EQ(probedRegistration, "+CREG: 0,5");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(monitor.GsmLevelVisible());
    // The level shown is from the open's reading: 20 gives -113 + 40 = -73 dBm.
    EXPECT_EQ(monitor.GsmLevelText(), "-73dBm");
    EXPECT_EQ(port.RegistrationText(), "+CREG: 0,1");
    port.Close();
    // Closing hides the signal level again.
    EXPECT_FALSE(monitor.GsmLevelVisible());
}

TEST(PosixPort, SettingsReachTheKernelTty) {
    TTestPty pty;
    ASSERT_TRUE(pty.Ok());
    TIniFile ini;
    // Maps COM4 to the real pseudo-terminal, so settings go through the kernel's tty driver.
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM4=" + pty.Path() + "\n"));
    TPosixSerialProvider provider(TPortPaths::FromIni(ini));
    TPortMonitor monitor(nullptr);
    TCommPort port("COM4", provider, &monitor, {1, 1, 1, 1});
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.SettingsText(), "COM4:57600,n,8,1") << "no modem lines on a pseudo-terminal";
    // The kernel's pty keeps rate and stop bits and forces 8 bits without
    // parity; the text shows what the driver kept, not what was asked.
    port.ApplySettings("COM2:9600,e,7,2");
    TLineSettings s;
    ASSERT_TRUE(port.Handle()->GetSettings(s));
    EXPECT_EQ(s, (TLineSettings{9600, 8, TParity::None, TStopBits::Two}));
    EXPECT_EQ(port.SettingsText(), "COM4:9600,n,8,2");
    EXPECT_EQ(monitor.Lines().back(), "*** COM4:9600,n,8,2");
    port.ApplySettings("COM4:1205,n,4,1.5");
    // The requested 1205 baud, 4 bits and 1.5 stop bits come back as 1200, 8 and the earlier 2,
    // which is what the driver kept.
    EXPECT_EQ(port.SettingsText(), "COM4:1200,n,8,2");

    port.ApplySettings("COM4:57600,n,8,1");
    // The reply is queued before the command; ReadFor then reads from the pty, within 2 s, the
    // three bytes the port sent.
    pty.Write("AT\r\r\nOK\r\n");
    EXPECT_EQ(port.Command("AT", 2000), "OK");
    EXPECT_EQ(pty.ReadFor(2s, 3), "AT\r");

    TCommPort second("COM4", provider, nullptr, {1, 1, 1, 1});
    // The first port still holds the pty open, so a second port on it fails to open.
    EXPECT_FALSE(second.Open()) << "in use by the first";
}

TEST(NetworkPort, RawLineShowsTheCarrierOnlyWhileACallStands) {
    TTestServer server;
    TIniFile ini;
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM4=" + server.Url("tcp") + "\n"));
    TPosixSerialProvider provider(TPortPaths::FromIni(ini));
    TCommPort port("COM4", provider, nullptr, {1, 1, 1, 1});
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.SettingsText(), "COM4:57600,n,8,1") << "a plain line, as a bus";
    EXPECT_EQ(port.ModemStatus(), 0);
    // On a network line only the link state drives the modem status: Connected reports CTS, DSR
    // and DCD, and HangingUp reports none.
    port.SetLinkState(TLinkState::Connected);
    EXPECT_EQ(port.ModemStatus(), kStatusCts | kStatusDsr | kStatusDcd);
    port.SetLinkState(TLinkState::HangingUp);
    EXPECT_EQ(port.ModemStatus(), 0);
    port.SetLinkState(TLinkState::Connected);
    port.Close();
    // Reopening after Close starts without a call, even though the link state was Connected at
    // close.
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.ModemStatus(), 0) << "a new open starts without a call";
}

} // namespace

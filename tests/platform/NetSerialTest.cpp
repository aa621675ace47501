// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetSerial.h"

#include "ComPortClient.h"
#include "IniFile.h"
#include "PosixSerial.h"
#include "TestServer.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace telnet;

// Joins byte sequences in order, to build a stream from telnet commands and text.
TBytes Cat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The bytes of a string as they are, with no telnet escaping.
TBytes Text(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

TEST(ComPortClient, LineBytesSurviveCommandsInEverySplit) {
    const TBytes stream = Cat({
        Text("A"),
        {kIac, kIac},
        Text("B"),
        {kIac, kDo, kComPort}, // the answer to our offer
        Text("C"),
        {kIac, kSb, kComPort, 107, 0xB3, kIac, kSe}, // CTS DSR DCD, deltas
        Text("D"),
        {kIac, kWill, 1}, // echo: refused
        Text("E"),
        {kIac, 241}, // NOP
        Text("F"),
        {kIac, kSb, kComPort, 101, 0, 0, 0x25, 0x80, kIac, kSe}, // 9600 baud
        {kIac, kSb, kComPort, 107},                              // cut short by a command
        {kIac, kDo, 24},                                         // terminal type: refused
        Text("G"),
    });
    // Feeding the stream one, two or three bytes at a time, or all at once, checks that the parser
    // keeps its state across Receive calls, so a command split between calls is still recognized.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, stream.size()}) {
        TComPortClient c;
        TBytes data, reply;
        for (std::size_t i = 0; i < stream.size(); i += chunk)
            c.Receive(stream.data() + i, std::min(chunk, stream.size() - i), data, reply);
        // The doubled IAC gives one 0xFF data byte; the commands, the one cut short among them,
        // leave nothing in data.
        EXPECT_EQ(data, Text("A\xFF"
                             "BCDEFG"))
            << chunk;
        // Only the refused options, echo and terminal type, are answered; DO COM-PORT answers our
        // own offer, and NOP and subnegotiations need no reply.
        EXPECT_EQ(reply, (TBytes{kIac, kDont, 1, kIac, kWont, 24})) << chunk;
        EXPECT_EQ(c.Agreement(), TComPortClient::TAgreement::Accepted);
        EXPECT_EQ(c.ModemState(), kStatusCts | kStatusDsr | kStatusDcd);
        // The subnegotiation interrupted by IAC DO is dropped, so just one modem notification
        // counts.
        EXPECT_EQ(c.ModemNotifications(), 1u);
        EXPECT_EQ(c.Settings().baud, 9600u);
        EXPECT_EQ(c.SettingAnswers(), 1u);
    }
}

TEST(ComPortClient, NegotiationAnswersOnlyChanges) {
    struct TStep {
        TBytes in;
        TBytes reply;
    };
    // An option is answered only when its state changes: DO for an option already on, or DONT for
    // one already off, gets no reply. WONT for an option we asked for gets none either, while a
    // later WILL for it gets DO.
    const TStep steps[] = {
        {{kIac, kDo, kBinary}, {}},   // our offer taken
        {{kIac, kWill, kBinary}, {}}, // our request taken
        {{kIac, kDo, kBinary}, {}},   // nothing new
        {{kIac, kDont, kBinary}, {kIac, kWont, kBinary}},
        {{kIac, kDont, kBinary}, {}},                   // already off
        {{kIac, kDo, kBinary}, {kIac, kWill, kBinary}}, // asked again
        {{kIac, kWont, kSuppressGoAhead}, {}},          // refuses what we asked for
        {{kIac, kWill, kSuppressGoAhead}, {kIac, kDo, kSuppressGoAhead}},
    };
    TComPortClient c;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        TBytes data, reply;
        c.Receive(steps[i].in.data(), steps[i].in.size(), data, reply);
        EXPECT_EQ(reply, steps[i].reply) << "step " << i;
        EXPECT_TRUE(data.empty());
    }
    const TBytes refuse{kIac, kDont, kComPort};
    TBytes data, reply;
    c.Receive(refuse.data(), refuse.size(), data, reply);
    // DONT COM-PORT after our offer moves the agreement to Refused.
    EXPECT_EQ(c.Agreement(), TComPortClient::TAgreement::Refused);
    EXPECT_TRUE(reply.empty()) << "the answer to our offer needs none";
}

TEST(ComPortClient, OverlongOrMalformedSubnegotiationIsDropped) {
    TBytes stream{kIac, kSb, kComPort, 107};
    // Two hundred bytes of payload make the subnegotiation overlong, so the whole command is
    // dropped; the 'x' after it still arrives as data.
    stream.insert(stream.end(), 200, 0x30);
    stream.insert(stream.end(), {kIac, kSe, 'x'});
    // Wrong lengths for the answers they claim to be.
    stream.insert(stream.end(), {kIac, kSb, kComPort, 101, 1, 2, kIac, kSe});
    stream.insert(stream.end(), {kIac, kSb, kComPort, 107, 1, 2, kIac, kSe});
    // Subnegotiations with no option byte, one empty and one holding only an escaped 0xFF, are
    // dropped as well, before 'y'.
    stream.insert(stream.end(), {kIac, kSb, kIac, kSe, kIac, kSb, kIac, kIac, kIac, kSe, 'y'});
    TComPortClient c;
    TBytes data, reply;
    c.Receive(stream.data(), stream.size(), data, reply);
    EXPECT_EQ(data, Text("xy"));
    // None of the malformed answers is counted, so no state is taken from them.
    EXPECT_EQ(c.ModemNotifications(), 0u);
    EXPECT_EQ(c.SettingAnswers(), 0u);
}

TEST(ComPortClient, CommandsEscapeTheirValues) {
    TBytes escaped;
    const TBytes raw{1, kIac, 2, kIac};
    // Each 0xFF in the data is doubled so the far end does not read it as IAC.
    AppendTelnetData(raw.data(), raw.size(), escaped);
    EXPECT_EQ(escaped, (TBytes{1, kIac, kIac, 2, kIac, kIac}));
    // Command wraps the code and its values in IAC SB COM-PORT and IAC SE, doubling an IAC among
    // the values.
    EXPECT_EQ(TComPortClient::Command(kSetControl, {kIac}),
              (TBytes{kIac, kSb, kComPort, kSetControl, kIac, kIac, kIac, kSe}));
    TComPortClient c;
    // The baud goes out as four bytes, high first: 0x0100FF00 is 1, 0, 0xFF, 0, with the 0xFF
    // doubled. Space parity is sent as 5 and one-and-a-half stop bits as 3, each setting in its
    // own command.
    EXPECT_EQ(c.SettingsCommands({0x0100FF00, 7, TParity::Space, TStopBits::OneAndHalf}),
              Cat({{kIac, kSb, kComPort, kSetBaud, 1, 0, kIac, kIac, 0, kIac, kSe},
                   {kIac, kSb, kComPort, kSetDataSize, 7, kIac, kSe},
                   {kIac, kSb, kComPort, kSetParity, 5, kIac, kSe},
                   {kIac, kSb, kComPort, kSetStopSize, 3, kIac, kSe}}));
}

TEST(NetAddress, ParsedOrRefusedWithAReason) {
    struct TCase {
        const char* text;
        bool ok;
        TNetAddress::TKind kind;
        const char* host;
        int port;
    };
    // Only tcp and rfc2217 parse; the port must be a number from 1 to 65535, brackets around an
    // IPv6 host are removed, and a missing host or port or an unclosed bracket is refused.
    const TCase cases[] = {
        {"tcp://10.1.2.3:2001", true, TNetAddress::TKind::RawTcp, "10.1.2.3", 2001},
        {"rfc2217://site-7.example:4001", true, TNetAddress::TKind::Rfc2217, "site-7.example",
         4001},
        {"rfc2217://[::1]:7000", true, TNetAddress::TKind::Rfc2217, "::1", 7000},
        {"tcp://10.1.2.3", false, {}, "", 0},
        {"tcp://:2001", false, {}, "", 0},
        {"tcp://host:0", false, {}, "", 0},
        {"tcp://host:65536", false, {}, "", 0},
        {"tcp://host:20x", false, {}, "", 0},
        {"tcp://[::1:7000", false, {}, "", 0},
        {"udp://host:1", false, {}, "", 0},
        {"/dev/ttyUSB0", false, {}, "", 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto a = ParseNetAddress(c.text, &error);
        ASSERT_EQ(a.has_value(), c.ok) << c.text;
        EXPECT_EQ(IsNetAddress(c.text), std::string(c.text).find("://") != std::string::npos &&
                                            std::string(c.text).rfind("udp", 0) != 0)
            << c.text;
        if (!c.ok) {
            // Each refused case's reason quotes the text it was given.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(a->kind, c.kind);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
    }
}

class Rfc2217Line : public ::testing::Test {
protected:
    // Open runs on a second thread because it waits for the server's negotiation; the server must
    // accept, read the client's greeting and answer it before the open can finish, and without the
    // DO COM-PORT it would wait until its timeout.
    void SetUp() override {
        ASSERT_GT(server.Port(), 0);
        auto opening = std::async(std::launch::async, [&] {
            return TNetSerialDevice::Open(*ParseNetAddress(server.Url("rfc2217")), &error);
        });
        ASSERT_TRUE(server.Accept());
        const TBytes greeting = TComPortClient().Greeting();
        EXPECT_EQ(server.Receive(greeting.size()), greeting);
        server.Send({kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, kComPort});
        dev = opening.get();
        ASSERT_TRUE(dev) << error;
    }
    TTestServer server;
    // Filled by Open when it fails, and shown by the assertion.
    std::string error;
    // The open line each test of the fixture works on.
    std::unique_ptr<TNetSerialDevice> dev;
};

TEST_F(Rfc2217Line, BytesSettingsLinesAndTheEnd) {
    const std::uint8_t frame[] = {0xFE, 0x00, 0x01, 0xFF};
    ASSERT_TRUE(dev->WriteAll(frame, sizeof frame));
    // WriteAll doubles the trailing 0xFF, so four bytes arrive as five.
    EXPECT_EQ(server.Receive(5), (TBytes{0xFE, 0x00, 0x01, kIac, kIac}));
    server.Send({0xFE, kIac, kIac, 0x07});
    dev->SetReadTimeout(5s);
    std::uint8_t in[8] = {};
    // The doubled 0xFF comes back as one byte, so four bytes sent read as three.
    ASSERT_EQ(dev->Read(in, 8), 3);
    EXPECT_EQ(TBytes(in, in + 3), (TBytes{0xFE, 0xFF, 0x07}));

    // The server sets 9600 where 19200 was asked: the line shows its truth.
    auto setting = std::async(std::launch::async, [&] {
        // SetSettings runs on another thread because it waits for the server to answer each
        // setting.
        return dev->SetSettings({19200, 8, TParity::Even, TStopBits::One});
    });
    EXPECT_EQ(
        server.Receive(
            TComPortClient().SettingsCommands({19200, 8, TParity::Even, TStopBits::One}).size()),
        TComPortClient().SettingsCommands({19200, 8, TParity::Even, TStopBits::One}));
    // The server answers 9600 where 19200 was asked, and the data size, parity and stop bits as
    // asked.
    server.Send(Cat({{kIac, kSb, kComPort, 101, 0, 0, 0x25, 0x80, kIac, kSe},
                     {kIac, kSb, kComPort, 102, 8, kIac, kSe},
                     {kIac, kSb, kComPort, 103, 3, kIac, kSe},
                     {kIac, kSb, kComPort, 104, 1, kIac, kSe}}));
    // SetSettings returns false when the answers differ from the request, yet the device keeps
    // what the server reported.
    EXPECT_FALSE(setting.get());
    TLineSettings s;
    ASSERT_TRUE(dev->GetSettings(s));
    EXPECT_EQ(s, (TLineSettings{9600, 8, TParity::Even, TStopBits::One}));

    EXPECT_TRUE(dev->SetRts(false));
    EXPECT_TRUE(dev->SetDtr(true));
    dev->Purge(true, true);
    // Four commands of seven bytes each (IAC SB COM-PORT, code, value, IAC SE) make 28 bytes.
    EXPECT_EQ(server.Receive(28), Cat({TComPortClient::Command(kSetControl, {kRtsOff}),
                                       TComPortClient::Command(kSetControl, {kDtrOn}),
                                       TComPortClient::Command(kPurgeData, {kPurgeToLine}),
                                       TComPortClient::Command(kPurgeData, {kPurgeFromLine})}));

    EXPECT_EQ(dev->ModemStatus(), 0);
    server.Send({kIac, kSb, kComPort, 107, 0x90 | 0x08, kIac, kSe});
    // The notification is taken up apart from this thread, so the test polls the counter for up to
    // 5 seconds, 500 times 10 ms.
    for (int i = 0; i < 500 && dev->ModemNotifications() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(dev->ModemStatus(), kStatusCts | kStatusDcd);

    EXPECT_FALSE(dev->LineLost());
    server.Send({0x42});
    server.Drop();
    EXPECT_EQ(dev->WaitReadable(TSteadyClock::now() + 5s), TWaitResult::Readable)
        << "what came before the end is still read";
    ASSERT_EQ(dev->Read(in, 8), 1);
    // Once the buffered byte is read, the closed connection shows as Failed, and from then on the
    // device reports the line lost.
    EXPECT_EQ(dev->WaitReadable(TSteadyClock::now() + 5s), TWaitResult::Failed);
    EXPECT_TRUE(dev->LineLost());
    EXPECT_EQ(dev->Read(in, 8), -1);
    EXPECT_EQ(dev->ModemStatus(), 0) << "a lost line has no carrier";
    EXPECT_FALSE(dev->WriteAll(frame, sizeof frame));
}

TEST(RawTcpLine, BytesAsTheyAreAndLinesOnlyForACall) {
    TTestServer server;
    std::string error;
    // Open is called before Accept and need not wait for it, since a raw line has no negotiation.
    auto dev = TNetSerialDevice::Open(*ParseNetAddress(server.Url("tcp")), &error);
    ASSERT_TRUE(dev) << error;
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(dev->ProviderSubType(), kSubTypeNetworkBridge);
    const std::uint8_t frame[] = {0xFE, 0xFF, 0xFD};
    ASSERT_TRUE(dev->WriteAll(frame, sizeof frame));
    // No doubling on a raw line: 0xFF goes out as one byte.
    EXPECT_EQ(server.Receive(3), TBytes(frame, frame + 3));
    server.Send({kIac, kDo, kComPort});
    dev->SetReadTimeout(5s);
    std::uint8_t in[8] = {};
    std::size_t got = 0;
    // Reads repeat because the three bytes may arrive in more than one piece.
    while (got < 3) {
        const long n = dev->Read(in + got, sizeof in - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(TBytes(in, in + 3), (TBytes{kIac, kDo, kComPort})) << "no telnet on a raw line";

    EXPECT_EQ(dev->ModemStatus(), 0) << "a plain line: the bus link, no modem online";
    // On a raw line ModemStatus reports no lines until SetCallActive marks a call, then reports
    // CTS, DSR and DCD all on.
    dev->SetCallActive(true);
    EXPECT_EQ(dev->ModemStatus(), kStatusCts | kStatusDsr | kStatusDcd);
    server.Drop();
    EXPECT_EQ(dev->WaitReadable(TSteadyClock::now() + 5s), TWaitResult::Failed);
    EXPECT_TRUE(dev->LineLost());
    EXPECT_EQ(dev->ModemStatus(), 0) << "the carrier falls with the connection";
}

TEST(NetLine, CannotOpenSaysWhy) {
    int freePort = 0;
    {
        TTestServer gone;
        freePort = gone.Port();
    }
    std::string error;
    const std::string url = "tcp://127.0.0.1:" + std::to_string(freePort);
    EXPECT_EQ(TNetSerialDevice::Open(*ParseNetAddress(url), &error), nullptr);
    // The message names the address and the system's reason for the failure.
    EXPECT_EQ(error, "connect 127.0.0.1:" + std::to_string(freePort) + ": Connection refused");

    // A raw server that never answers the COM-PORT-OPTION.
    TTestServer raw;
    // The 300 ms timeout bounds how long Open waits for the COM-PORT answer.
    EXPECT_EQ(TNetSerialDevice::Open(*ParseNetAddress(raw.Url("rfc2217")), &error, 300ms), nullptr);
    EXPECT_NE(error.find("does not speak RFC 2217"), std::string::npos) << error;
}

TEST(NetLine, PortsEntriesOpenNetworkLines) {
    TTestServer server;
    int gonePort = 0;
    {
        TTestServer gone;
        gonePort = gone.Port();
    }
    TIniFile ini;
    // COM5 points at the live server and is marked as a modem, COM6 at a port nothing listens on,
    // and COM7 at an address with no port.
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM5=" + server.Url("tcp") +
                             "\nCOM5.Modem=1\nCOM6=tcp://127.0.0.1:" + std::to_string(gonePort) +
                             "\nCOM7=tcp://nowhere\n"));
    TPosixSerialProvider provider(TPortPaths::FromIni(ini));
    auto modem = provider.Open("COM5");
    ASSERT_TRUE(modem) << provider.LastError();
    // The Modem mark gives the network line the modem subtype instead of the network-bridge one a
    // plain raw line reports.
    EXPECT_EQ(modem->ProviderSubType(), kSubTypeModem) << "marked in PORTS";
    EXPECT_EQ(provider.Open("COM6"), nullptr);
    EXPECT_NE(provider.LastError().find("Connection refused"), std::string::npos)
        << provider.LastError();
    EXPECT_EQ(provider.Open("COM7"), nullptr);
    // COM7's address fails to parse, and the provider's message says it names no port.
    EXPECT_NE(provider.LastError().find("names no port"), std::string::npos)
        << provider.LastError();
}

} // namespace

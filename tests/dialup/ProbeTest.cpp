// SPDX-License-Identifier: GPL-3.0-or-later
// What the probe makes of each kind of line on the virtual pair: a cable, a
// telephone or GSM modem, a radio link or nothing but a bus; the modem type
// table and the signal reading.
#include "DialupHarness.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace dialup;

namespace {

// Runs the port's Probe against simulated far ends on COM2 and checks what it concludes about the
// line. The fixture is also a TModemLine, so it has that harness's provider, port, monitor, trace
// and Logged. AttachSite has to run before Probe, because the site answers from the far end while
// the probe runs. Other tests drive the far end by hand: a scripted modem, modem lines raised
// directly, or a thread writing fixed replies to the radio link test. Free tests at the end cover
// the model-to-type table, the reading of the signal reply, and TCommPort::ParseSignal's dBm text
// and warnings.
class Probe : public ::testing::Test, public TModemLine {
protected:
    TVirtualNullModem& Line() { return provider.Line("COM2"); }
    // The site is kept in a member so that it keeps answering for the whole probe; it gets default
    // line options, no faults, and the trace's sink so its traffic is recorded.
    void AttachSite(sim::TLineKind kind, sim::TSiteConfig config = ReferenceSite()) {
        site = std::make_unique<sim::TVirtualSite>(Line().FarEnd(), kind, std::move(config),
                                                   sim::TLineOptions{}, sim::TFaultSpec{},
                                                   trace.Sink());
    }
};

} // namespace

TEST_F(Probe, ACableWithEveryLineUpIsRs232WithoutAnyAtCommand) {
    AttachSite(sim::TLineKind::Rs232);
    port.Probe();
    // A cable with all its lines up is settled from the line states alone, so neither trace prefix
    // records any traffic.
    EXPECT_EQ(port.KindText(), " RS232");
    EXPECT_TRUE(port.IsSerial());
    EXPECT_TRUE(trace.With("at  ").empty());
    EXPECT_TRUE(trace.With("in  ").empty()) << "nothing at all went out";
    EXPECT_TRUE(Logged("COM2 ENABLED."));
    EXPECT_TRUE(Logged("ProvSubType RS-232 serial port"));
    // The probe closes the port again before it returns.
    EXPECT_EQ(port.Handle(), nullptr) << "left closed";
}

TEST_F(Probe, AModemDeviceAnsweringItsModelIsATelephoneModem) {
    // This sub type makes the probe log the port as a modem device, and that sends it down the
    // modem path.
    Line().SetProviderSubType(6);
    auto config = ReferenceSite();
    config.modem.hayesModel = "Internal Modem";
    AttachSite(sim::TLineKind::Hayes, std::move(config));
    port.Probe();
    EXPECT_TRUE(Logged("ProvSubType Modem device"));
    EXPECT_EQ(port.ModemType(), 1);
    EXPECT_EQ(port.KindText(), " Modem Internal Modem");
    const auto at = trace.With("at  ");
    ASSERT_GE(at.size(), 2u);
    // The plain AT comes first, so the identification ATI4 is the second command sent.
    EXPECT_EQ(at[1], "ATI4") << "a modem device is asked ATI4 first";
}

TEST_F(Probe, AModemDeviceRefusingBothIdentificationsStaysAnInternalModemAt9600) {
    Line().SetProviderSubType(6);
    // Answers OK only to a bare AT, so ATI4 and AT+GMM both fail. With no model known, the modem
    // device falls back to "Internal Modem" at 9600 baud.
    TScriptedModem modem(Line().FarEnd(), [](const std::string& l) {
        return std::string(l == "AT" ? "OK" : "ERROR");
    });
    port.Probe();
    EXPECT_EQ(modem.Heard(), (std::vector<std::string>{"AT", "ATI4", "AT+GMM"}))
        << "no radio link test";
    EXPECT_EQ(port.ModemModel(), "Internal Modem");
    EXPECT_TRUE(port.IsModem());
    EXPECT_FALSE(port.IsRadioLink());
    EXPECT_EQ(port.BaudRate(), 9600);
    EXPECT_FALSE(Logged("Not Answer RDS"));
}

TEST_F(Probe, AGsmModemIsTypeThreeWithItsSignalAndRegistration) {
    AttachSite(sim::TLineKind::Gsm);
    // Probe also returns its findings; they must match what the port keeps afterwards.
    const TProbeResult found = port.Probe();
    EXPECT_EQ(found.ModemModel, "MC35i");
    EXPECT_TRUE(found.IsModem);
    EXPECT_EQ(port.ModemModel(), "MC35i");
    EXPECT_EQ(port.ModemType(), 3);
    EXPECT_TRUE(port.IsModem());
    EXPECT_EQ(port.RegistrationText(), "+CREG: 0,1");
    // The GSM signal reading reaches the monitor's level text.
    EXPECT_EQ(monitor.GsmLevelText(), "-75dBm");
    EXPECT_EQ(port.KindText(), " Modem MC35i") << "the signal text comes with the dialer";
}

TEST_F(Probe, ARadioLinkAnsweringTheProbeFrameIsRds) {
    AttachSite(sim::TLineKind::Radio);
    port.Probe();
    EXPECT_TRUE(Logged(std::string("Send RDS: ") + kRadioLinkProbe));
    EXPECT_TRUE(Logged("Answer RDS: Ok"));
    EXPECT_EQ(port.KindText(), " RDS");
    // The probe frame goes out once and no other traffic is recorded under that prefix.
    EXPECT_EQ(trace.With("in  ").size(), 1u);
}

TEST_F(Probe, SilenceWithCtsAndDsrUpIsABus) {
    // Only CTS and DSR are raised and nothing answers, so the radio link test times out and the
    // line is taken for a bus at 57600 baud.
    Line().FarEnd().SetModemLines(kStatusCts | kStatusDsr);
    port.Probe();
    const auto& lines = monitor.Lines();
    const auto sent =
        std::find(lines.begin(), lines.end(), std::string("Send RDS: ") + kRadioLinkProbe);
    ASSERT_NE(sent, lines.end());
    // Guards the dereference below, which checks that "Not Answer RDS" is the log line right after
    // the send.
    ASSERT_NE(sent + 1, lines.end());
    EXPECT_EQ(*(sent + 1), "Not Answer RDS");
    EXPECT_EQ(port.KindText(), " RS485");
    EXPECT_EQ(port.BaudRate(), 57600);
}

TEST_F(Probe, TheRadioLinkTestReadsOnlyItsTwoPatterns) {
    struct Case {
        std::vector<std::uint8_t> reply;
        bool rds;
    };
    // Each reply is written once the probe bytes arrive; the first two must be taken as a radio
    // link and the other two must not.
    for (const Case& c :
         {Case{{0xFE, 0x02, 0x18, 0x00, 0xFF}, true}, Case{{0x01, 0x03, 0x18, 0x00}, true},
          Case{{0xFE, 0x04, 0x18, 0x00, 0xFF}, false}, Case{{0x02, 0x18, 0x01}, false}}) {
        // A fresh harness per case keeps leftover bytes from one case out of the next.
        TModemLine line;
        auto& far = line.provider.Line("COM2").FarEnd();
        ASSERT_TRUE(line.port.Open());
        // The far end waits up to 5 s for the probe, drops it and answers; the thread captures the
        // case and harness by reference, so it must be joined before the loop moves on.
        std::thread device([&] {
            far.WaitReadable(TSteadyClock::now() + std::chrono::seconds(5));
            far.Take();
            far.Write(c.reply);
        });
        // On failure, the last log line shows what the test made of the reply.
        EXPECT_EQ(line.port.TestRadioLink(kRadioLinkProbe), c.rds) << line.monitor.Lines().back();
        device.join();
    }
}

TEST(ModemTypeTable, LaterRowsWinAndUnknownModemDevicesBecomeInternal) {
    struct Case {
        const char* model;
        bool modemDevice;
        int type;
    };
    for (const Case& c :
         {Case{"Internal Modem", false, 1}, Case{"HCF 56K PCI Modem", false, 2},
          Case{"HCF 56K Modem", false, 2}, Case{"M20", false, 3}, Case{"mc35i", false, 0},
          Case{"my gsm box", false, 3}, Case{"Wavecom Fastrack", false, 3}, Case{"NOKIA", false, 3},
          Case{"nokia 30", false, 4}, Case{"Nokia D211", false, 4},
          Case{"GSM 900 Phone Falcom A2", false, 4},
          Case{"FM-56SA FOR STANDARD 05/21/99 X3_A", false, 5}, Case{"Zoom", false, 0},
          Case{"Zoom", true, 1}, Case{"", true, 1}}) {
        EXPECT_EQ(ModemTypeOf(c.model, c.modemDevice), c.type) << c.model;
        if (c.modemDevice) {
            EXPECT_EQ(ModemModelOf(c.model, c.modemDevice), "Internal Modem");
        } else {
            EXPECT_EQ(ModemModelOf(c.model, c.modemDevice), c.model);
        }
    }
    // A model the table knows keeps its own name even on a modem device.
    EXPECT_EQ(ModemModelOf("MC35i", true), "MC35i") << "a known model keeps its name";
}

TEST(SignalReply, TheLevelIsTheDigitsBeforeTheFirstComma) {
    struct Case {
        const char* reply;
        std::optional<int> level;
    };
    // A space between digits is skipped, so "1 4,0" gives 14. A missing comma still yields the
    // digits, so "+CSQ: 0" gives 0. No digits give no level. A number too long to hold gives the
    // kCsqOverLong value instead of overflowing.
    for (const Case& c : {Case{"+CSQ: 17,99", 17}, Case{"+CSQ: 0", 0}, Case{"+CSQ: 1 4,0", 14},
                          Case{"OK", std::nullopt}, Case{",17", std::nullopt},
                          Case{"", std::nullopt}, Case{"+CSQ: 999999999,0", 999'999'999},
                          Case{"+CSQ: 99999999999999999999,0", kCsqOverLong}}) {
        EXPECT_EQ(ParseCsqLevel(c.reply), c.level) << c.reply;
    }
}

TEST(SignalReading, LevelsConvertToDbmAndWeakOrUnknownOnesWarn) {
    struct Case {
        const char* reply;
        const char* text;
        int level; // 31: the earlier reading stays
        bool warned;
    };
    TVirtualSerialProvider provider;
    for (const Case& c :
         {Case{"+CSQ: 17,99", "+CSQ: -79dBm", 17, false},
          Case{"+CSQ: 14,0", "+CSQ: -85dBm", 14, true},
          Case{"+CSQ: 99,99", "+CSQ: 85dBm", 99, true},
          Case{"+CSQ: 15,99", "+CSQ: -83dBm", 15, false}, Case{"ERROR", "", 31, false},
          Case{"+CSQ: 99999999999999999999,0", "", 31, false}}) {
        TRecordedMessages messages;
        // No monitor is attached; only the port's own text, level and messages are checked.
        TCommPort port("COM1", provider, nullptr);
        // Each case starts from a reading of 31, shown as -113 + 2 * 31 = -51 dBm, so a reply that
        // cannot be read visibly leaves it.
        port.ParseSignal("+CSQ: 31,0");
        ASSERT_EQ(port.SignalText(), "+CSQ: -51dBm");
        // Messages are attached only after the baseline reading, so a warning from the baseline
        // would not be counted.
        port.SetMessages(&messages);
        port.ParseSignal(c.reply);
        EXPECT_EQ(port.SignalText(), c.text) << c.reply;
        EXPECT_EQ(port.SignalLevel(), c.level) << c.reply;
        EXPECT_EQ(messages.shown.size(), c.warned ? 1u : 0u) << c.reply;
    }
}

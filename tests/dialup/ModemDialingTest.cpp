// SPDX-License-Identifier: GPL-3.0-or-later
// The dialer against the simulated telephone and GSM modems on the virtual
// line: initialisation, the dial command, retries and cancel, the checks
// that refuse a dial, and the hang-up.
#include "ModemDialing.h"

#include "DialupHarness.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace dialup;

namespace {

// The fixture is itself a TModemLine, so tests use its port, settings and trace directly; tests
// that need a fresh line for each case build their own TModemLine.
class Dialer : public ::testing::Test, public TModemLine {
protected:
    // Every pause the dialer asks for is recorded; it waits at most a
    // little, enough for the modem's escape guard time.
    TModemDialing::TPause RecordedPause() {
        // The requested length is recorded before onPause runs and the real wait is capped at 150
        // ms, so a 90000 ms pause keeps its recorded value without holding up the test.
        return [this](long ms) {
            pauses.push_back(ms);
            if (onPause) onPause(ms);
            Delay(std::min(ms, 150L));
        };
    }
    // Each call builds a new dialer over the fixture's port, with its cancel check and recorded
    // pauses.
    TModemDialing NewDialer() { return TModemDialing(port, Cancel(), RecordedPause()); }
    TModemDialing::TCancelled Cancel() {
        // The flag is read at every check, so setting cancelled from onPause takes effect at the
        // dialer's next check.
        return [this] { return cancelled; };
    }
    // With the default reference site the call connects; tests pass Answering(...) to choose
    // another dial result.
    TDialOutcome DialHayes(sim::TSiteConfig config = ReferenceSite()) {
        Attach(sim::TLineKind::Hayes, std::move(config), "HCF 56K Modem");
        port.SetPhoneNumber("123");
        return NewDialer().Dial();
    }

    bool cancelled = false;
    std::vector<long> pauses;
    std::function<void(long)> onPause;
};

// A copy of the reference site in which only the modem's dial result is changed.
sim::TSiteConfig Answering(sim::TModemSettings::TDial dial) {
    auto config = ReferenceSite();
    config.modem.dial = dial;
    return config;
}

} // namespace

TEST_F(Dialer, ConnectsThroughTheOutsideLineAndAreaCodes) {
    struct Case {
        const char* local;
        const char* distance;
        const char* dialed;
    };
    // The prefix comes first, then area code 5, then number 123. With local prefix 9 and no
    // distance prefix the dial is 95123. With distance prefix 0 it is 05123, replacing the local
    // prefix. With no prefix it is 5123.
    for (const Case c : {Case{"9", "", "95123"}, Case{"9", "0", "05123"}, Case{"", "", "5123"}}) {
        SCOPED_TRACE(c.dialed);
        // A separate line for each case keeps each trace and port apart; the pauses still go to
        // the fixture's vector through RecordedPause.
        TModemLine line;
        line.settings.AccesOutideCallLocal = c.local;
        line.settings.AccesOutideCallDistance = c.distance;
        line.settings.AreaCode = "5";
        line.Attach(sim::TLineKind::Hayes, ReferenceSite(), "HCF 56K Modem");
        line.port.SetPhoneNumber("123");
        // An empty cancel function is passed, so nothing can cancel this dial.
        const TDialOutcome outcome = TModemDialing(line.port, {}, RecordedPause()).Dial();

        EXPECT_EQ(line.trace.With("dial "), std::vector<std::string>{c.dialed});
        EXPECT_TRUE(line.Logged(std::string("MODEM COMMAND: ATDT") + c.dialed));
        EXPECT_EQ(line.port.LinkState(), TLinkState::Connected);
        EXPECT_EQ(outcome, TDialOutcome::Connected);
        EXPECT_TRUE(line.Logged("*** CONNECTED"));
        // The DCD bit of the port's modem status is set while the carrier is up.
        EXPECT_NE(line.port.ModemStatus() & kStatusDcd, 0) << "the carrier is up";
    }
}

TEST_F(Dialer, InitialisesATelephoneModemWithItsRingsSetting) {
    settings.Autoanswer = true;
    settings.NumberRings = "4";
    DialHayes();
    // Only commands reaching the site's modem are traced; the probe in Attach talks to a modem of
    // its own, so index 0 is the first command after the open.
    const auto at = trace.With("at  ");
    ASSERT_GE(at.size(), 3u);
    EXPECT_EQ(at[0], "ATZ&F");
    // S0=4 comes from NumberRings "4" with Autoanswer on.
    EXPECT_EQ(at[1], "ATS0=4Q0E0M1V1X1&C1&D2L0");
    EXPECT_EQ(at[2], "ATDT123");
    EXPECT_TRUE(port.ModemReady());
    // Every dial in these tests records 300 ms as its first pause, before any attempt.
    EXPECT_EQ(pauses.front(), 300);
}

TEST_F(Dialer, FailedAttemptsHangUpAndPauseOnlyBetweenAttempts) {
    // A pause of more than a minute is kept as it stands.
    settings.WaitAttempts = "90";
    // WaitAttempts of 90 seconds becomes 90000 ms. Three attempts have two gaps between them,
    // giving {300, 90000, 90000}, with no pause after the last attempt.
    settings.TryToConnect = "3";
    EXPECT_EQ(DialHayes(Answering(sim::TModemSettings::TDial::Busy)), TDialOutcome::Busy);
    EXPECT_EQ(trace.With("dial ").size(), 3u);
    EXPECT_EQ(pauses, (std::vector<long>{300, 90000, 90000}));
    EXPECT_EQ(port.LinkState(), TLinkState::Idle);
    const auto at = trace.With("at  ");
    // Each busy attempt is followed by ATH, so three attempts send three of them.
    EXPECT_EQ(std::count(at.begin(), at.end(), "ATH"), 3);
}

TEST_F(Dialer, AnAbsurdPauseIsCutToADayInsteadOfOverflowing) {
    // 2147483647 seconds times 1000 does not fit in 32 bits. The pause is cut to 86,400,000 ms,
    // which is 24 hours. With the line's default of two attempts only one such pause appears.
    settings.WaitAttempts = "2147483647";
    DialHayes(Answering(sim::TModemSettings::TDial::Busy));
    EXPECT_EQ(pauses, (std::vector<long>{300, 86'400'000}));
}

TEST_F(Dialer, OneAttemptHangsUpWithoutAPauseAndNoAttemptDialsNothing) {
    settings.TryToConnect = "1";
    // A single attempt is hung up with ATH but no pause beyond the initial 300 ms is taken.
    EXPECT_EQ(DialHayes(Answering(sim::TModemSettings::TDial::NoCarrier)), TDialOutcome::NoCarrier);
    EXPECT_EQ(trace.With("dial ").size(), 1u);
    EXPECT_EQ(trace.With("at  ").back(), "ATH");
    EXPECT_EQ(pauses, std::vector<long>{300});

    // With TryToConnect "0" the modem is still initialised, but no number is dialled and the
    // outcome is Failed.
    TModemLine idle;
    idle.settings.TryToConnect = "0";
    idle.Attach(sim::TLineKind::Hayes, ReferenceSite(), "HCF 56K Modem");
    idle.port.SetPhoneNumber("123");
    const TDialOutcome outcome = TModemDialing(idle.port, {}, RecordedPause()).Dial();
    EXPECT_TRUE(idle.port.ModemReady()) << "initialised all the same";
    EXPECT_TRUE(idle.trace.With("dial ").empty());
    EXPECT_EQ(idle.port.LinkState(), TLinkState::Idle);
    EXPECT_EQ(outcome, TDialOutcome::Failed);
}

TEST_F(Dialer, CancelIsHonouredBeforeTheNextAttempt) {
    settings.TryToConnect = "5";
    settings.WaitAttempts = "3";
    // WaitAttempts "3" gives a 3000 ms pause after the first attempt; that pause raises the flag,
    // and the check before the second attempt stops the dial.
    onPause = [this](long ms) {
        if (ms == 3000) cancelled = true;
    };
    EXPECT_EQ(DialHayes(Answering(sim::TModemSettings::TDial::Busy)), TDialOutcome::Cancelled);
    EXPECT_EQ(trace.With("dial ").size(), 1u);
}

TEST_F(Dialer, TheLastAttemptsResultLineIsTheOutcome) {
    struct Case {
        const char* result; // empty: no line at all
        const char* cancelCallTime;
        TDialOutcome outcome;
    };
    // An empty result makes the scripted modem write nothing back to the dial command, not even
    // the echo, so the dialer sees no result line at all.
    for (const Case& c :
         {Case{"NO ANSWER", "1", TDialOutcome::NoAnswer},
          Case{"NO DIALTONE", "1", TDialOutcome::NoDialtone},
          Case{"ERROR", "1", TDialOutcome::Failed}, Case{"", "0", TDialOutcome::NoResult}}) {
        SCOPED_TRACE(c.result);
        TModemLine line;
        line.settings.TryToConnect = "1";
        line.settings.CancelCallTime = c.cancelCallTime;
        const std::string result = c.result;
        // A scripted modem takes the place of the simulated site: it names its model to AT+GMM so
        // the probe finds a modem, gives the case's result to any ATDT line and OK to everything
        // else.
        TScriptedModem modem(line.provider.Line("COM2").FarEnd(), [&](const std::string& l) {
            if (l == "AT+GMM") return std::string("HCF 56K Modem\r\n\r\nOK");
            // rfind with position 0 tests whether the line starts with ATDT.
            if (l.rfind("ATDT", 0) == 0) return result;
            return std::string("OK");
        });
        // The port is probed before it is opened, as Attach does.
        line.port.Probe();
        ASSERT_TRUE(line.port.Open());
        line.port.SetPhoneNumber("123");
        EXPECT_EQ(TModemDialing(line.port, {}, RecordedPause()).Dial(), c.outcome);
        EXPECT_EQ(line.port.LinkState(), TLinkState::Idle);
    }
}

TEST_F(Dialer, RefusesANumberWithABlankAndDialsNothing) {
    Attach(sim::TLineKind::Hayes, ReferenceSite(), "HCF 56K Modem");
    // A blank inside the number, an empty number and a letter are each refused; the log line
    // repeats the number as given.
    for (const char* number : {"12 3", "", "123a"}) {
        port.SetPhoneNumber(number);
        EXPECT_EQ(NewDialer().Dial(), TDialOutcome::InvalidNumber) << number;
        EXPECT_TRUE(Logged(std::string("***  Illegal Phone Number: ") + number)) << number;
    }
    EXPECT_TRUE(trace.With("dial ").empty());
    // Plus, minus and semicolon are accepted among the digits.
    EXPECT_TRUE(NewDialer().CheckPhoneNumber("+7-495;123"));
}

TEST_F(Dialer, ASettingThatIsNotAnIntegerIsNamedAndNothingIsSent) {
    struct Case {
        // A pointer to member lets each case set a different string field of the same settings.
        std::string TDialSettings::*field;
        const char* key;
    };
    for (const Case c : {Case{&TDialSettings::CancelCallTime, "CancelCallTime"},
                         Case{&TDialSettings::NumberRings, "NumberRings"},
                         Case{&TDialSettings::TryToConnect, "TryToConnect"},
                         Case{&TDialSettings::WaitAttempts, "WaitAttempts"},
                         Case{&TDialSettings::DisconnectIfIdle, "DisconnectIfIdle"}}) {
        SCOPED_TRACE(c.key);
        TModemLine line;
        // "3 0" holds a blank, so it is not an integer.
        line.settings.*c.field = "3 0";
        line.Attach(sim::TLineKind::Hayes, ReferenceSite(), "HCF 56K Modem");
        line.port.SetPhoneNumber("123");
        TModemDialing dialer(line.port, {}, RecordedPause());
        EXPECT_EQ(dialer.Dial(), TDialOutcome::SettingsInvalid);
        EXPECT_FALSE(dialer.SettingsValid());
        ASSERT_EQ(line.messages.shown.size(), 1u);
        EXPECT_NE(line.messages.shown[0].find(c.key), std::string::npos);
        // No AT command reaches the modem, so the settings are checked before initialisation
        // starts.
        EXPECT_TRUE(line.trace.With("at  ").empty());
    }
    // Out of the 32-bit range is no integer either.
    settings.TryToConnect = "4294967296";
    // 4294967296 is 2 to the 32nd, one more than the largest 32-bit unsigned value.
    Attach(sim::TLineKind::Hayes, ReferenceSite(), "HCF 56K Modem");
    EXPECT_FALSE(NewDialer().SettingsValid());
}

TEST_F(Dialer, SkipsTheEchoAndOkBeforeTheConnectResult) {
    // A modem with echo on that also confirms the dial with OK before the
    // result, as some do.
    TScriptedModem modem(provider.Line("COM2").FarEnd(), [](const std::string& l) {
        if (l == "ATI4" || l == "AT+GMM") return std::string("HCF 56K Modem\r\n\r\nOK");
        // The reply to the dial is the echo, then OK, then the connect line; the dialer must pass
        // over the OK to reach the result.
        if (l == "ATDT123") return std::string("OK\r\n\r\nCONNECT 9600");
        return std::string("OK");
    });
    port.Probe();
    ASSERT_TRUE(port.Open());
    port.SetPhoneNumber("123");
    const TDialOutcome outcome = NewDialer().Dial();
    EXPECT_EQ(port.LinkState(), TLinkState::Connected);
    EXPECT_EQ(outcome, TDialOutcome::Connected);
    const auto heard = modem.Heard();
    // The intermediate OK is not taken as a failed attempt, so the number is dialled only once.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "ATDT123"), 1);
}

TEST_F(Dialer, AGsmModemIsCheckedForSignalAndRegistration) {
    Attach(sim::TLineKind::Gsm, ReferenceSite(), "MC35i");
    port.SetPhoneNumber("123");
    EXPECT_EQ(NewDialer().Dial(), TDialOutcome::Connected);
    const auto at = trace.With("at  ");
    const std::vector<std::string> init = {"ATZE0",        "ATQ0V1X4", "AT&S0&C1&D2",
                                           "ATS0=0S10=50", "AT+CSQ",   "AT+CREG?"};
    ASSERT_GE(at.size(), init.size() + 1);
    // Opening the port already asked for the signal and the registration.
    EXPECT_EQ(std::vector<std::string>(at.end() - 7, at.end() - 1), init);
    EXPECT_EQ(at.back(), "ATDT123");
    EXPECT_EQ(port.SignalText(), "+CSQ: -75dBm");
    EXPECT_EQ(port.KindText(), " GSM-Modem MC35i");
    EXPECT_EQ(port.LinkState(), TLinkState::Connected);
}

TEST_F(Dialer, AGsmModemThatIsNotHomeOrHearsTooLittleIsNotDialed) {
    struct Case {
        std::uint8_t csq;
        const char* creg;
        std::vector<std::string> shown;
        TDialOutcome outcome;
    };
    // Both weak-signal cases expect the same message, listed twice.
    const std::vector<std::string> weak = {"Received signal less than 83 dBm",
                                           "Received signal less than 83 dBm"};
    // Registration status 5 is not home registration. A CSQ of 5 is low, and 99 is the AT+CSQ
    // value for an unknown signal; all three cases are refused before dialling.
    for (const Case& c :
         {Case{20, "0,5", {"Error CREG +CREG: 0,5"}, TDialOutcome::GsmNotRegistered},
          Case{5, "0,1", weak, TDialOutcome::WeakSignal},
          Case{99, "0,1", weak, TDialOutcome::WeakSignal}}) {
        SCOPED_TRACE(c.creg + std::to_string(c.csq));
        TModemLine line;
        auto config = ReferenceSite();
        config.modem.csq = c.csq;
        config.modem.creg = c.creg;
        line.Attach(sim::TLineKind::Gsm, std::move(config), "MC35i");
        line.port.SetPhoneNumber("123");
        const TDialOutcome outcome = TModemDialing(line.port, {}, RecordedPause()).Dial();
        EXPECT_EQ(line.messages.shown, c.shown);
        EXPECT_TRUE(line.trace.With("dial ").empty());
        // The check fails before the modem counts as ready.
        EXPECT_FALSE(line.port.ModemReady());
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST_F(Dialer, HangUpEscapesAConnectedLineAndOnlySendsAthOtherwise) {
    Attach(sim::TLineKind::Hayes, ReferenceSite(), "HCF 56K Modem");
    // On a line that is not connected, hang-up sends only ATH, with no escape and no disconnect
    // log line.
    NewDialer().HangUp();
    EXPECT_EQ(trace.With("at  "), std::vector<std::string>{"ATH"});
    EXPECT_FALSE(Logged("*** DISCONNECT"));

    port.SetPhoneNumber("123");
    NewDialer().Dial();
    ASSERT_TRUE(port.IsOnline());
    // The pauses are cleared so that only the hang-up's own pause is compared; the capped 150 ms
    // wait still exceeds the site's 100 ms guard time.
    pauses.clear();
    NewDialer().HangUp();
    EXPECT_TRUE(Logged("*** DISCONNECT"));
    EXPECT_TRUE(Logged("MODEM COMMAND: +++"));
    EXPECT_EQ(trace.With("at  ").back(), "ATH");
    EXPECT_EQ(trace.With("carrier down").size(), 1u);
    EXPECT_EQ(pauses, std::vector<long>{2000});
    EXPECT_EQ(port.LinkState(), TLinkState::Idle);
    // The hanging-up state is cleared once the hang-up has finished.
    EXPECT_FALSE(port.HangingUp());
    EXPECT_FALSE(port.IsOnline());
}

TEST_F(Dialer, ASignalReplyWithoutALevelIsNoReading) {
    // A good level from an earlier reading must not let the dial go ahead.
    std::atomic<bool> measured{true};
    TScriptedModem modem(provider.Line("COM2").FarEnd(), [&](const std::string& l) {
        if (l == "AT+GMM") return std::string("MC35i\r\n\r\nOK");
        if (l == "AT+CSQ" && measured) return std::string("+CSQ: 20,99\r\n\r\nOK");
        if (l == "AT+CREG?") return std::string("+CREG: 0,1\r\n\r\nOK");
        return std::string("OK");
    });
    port.Probe();
    // Parsing a reply directly gives the port a good level before it is opened.
    port.ParseSignal("+CSQ: 20,99");
    ASSERT_EQ(port.SignalLevel(), 20);
    // From here on, AT+CSQ is answered with a bare OK that carries no level.
    measured = false;
    ASSERT_TRUE(port.Open());
    port.SetPhoneNumber("123");
    // The earlier level of 20 must not count, so the dial is refused as weak and ATDT123 is never
    // sent.
    EXPECT_EQ(NewDialer().Dial(), TDialOutcome::WeakSignal);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Received signal less than 83 dBm"});
    const auto heard = modem.Heard();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "ATDT123"), 0);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The site behind an emulated modem and behind the radio data link: the AT
// dialogues the program relies on, the call and the access password.
#include "SimHarness.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

// The reference site with the chosen dial result and a 2000 ms connect delay. The dial tests rely
// on that delay: nothing at 1900 ms, the result by 2100 ms.
sim::TSiteConfig Site(sim::TModemSettings::TDial dial = sim::TModemSettings::TDial::Connect) {
    auto s = THarness::Reference();
    s.modem.dial = dial;
    s.modem.connectDelayMs = 2000;
    return s;
}

class SimModem : public ::testing::Test {
protected:
    // The harness is on a Hayes line unless a subclass picks another kind.
    explicit SimModem(sim::TLineKind kind = sim::TLineKind::Hayes,
                      const sim::TFaultSpec& faults = {})
        : h(Site(), kind, {}, faults) {}

    // A command as the program sends it: the text and one carriage return.
    std::string At(const std::string& cmd, long wait = 100) {
        h.Write(cmd + "\r");
        // Text() returns what came back during the wait. Each call then sees only its own reply.
        h.Run(wait);
        return h.Text();
    }
    void Call() {
        At("ATDT0197082811", 2500);
        // Dials and waits 2500 ms, past the connect delay. The reference cast throws bad_cast if
        // the front is not a modem front.
        ASSERT_TRUE(dynamic_cast<sim::TModemFront&>(*h.front).Online());
    }
    std::vector<sim::TFrame> Frames(const Bytes& b) {
        h.Write(b);
        h.Run(100);
        return h.Frames();
    }
    static Bytes Password(const std::string& p, std::uint8_t seq) {
        // The body is a length byte followed by the characters. An empty password is the single
        // byte 0.
        Bytes body{static_cast<std::uint8_t>(p.size())};
        body.insert(body.end(), p.begin(), p.end());
        if (p.empty()) body = {0};
        return Request(0, sim::opAccessPassword, body, seq);
    }

    THarness h;
};

class SimGsm : public SimModem {
protected:
    SimGsm() : SimModem(sim::TLineKind::Gsm) {}
};

} // namespace

TEST_F(SimModem, HayesAnswersTheIdentificationAndInitialisation) {
    // With echo on, a reply is the command and its carriage return, then the answer framed by CR
    // LF.
    EXPECT_EQ(h.line.lines, sim::kLineCts | sim::kLineDsr) << "no carrier before a call";
    EXPECT_EQ(At("AT"), "AT\r\r\nOK\r\n");
    EXPECT_EQ(At("ATI4"), "ATI4\r\r\nHCF 56K Modem\r\n\r\nOK\r\n");
    EXPECT_EQ(At("AT+GMM"), "AT+GMM\r\r\nERROR\r\n") << "a telephone modem knows no GSM commands";
    EXPECT_EQ(At("ATZ&F"), "ATZ&F\r\r\nOK\r\n");
    EXPECT_EQ(At("ATS0=0Q0E0M1V1X1&C1&D2L0"), "ATS0=0Q0E0M1V1X1&C1&D2L0\r\r\nOK\r\n");
    EXPECT_EQ(At("AT"), "\r\nOK\r\n") << "E0 turned the echo off";
    // S0 is reported as three digits.
    EXPECT_EQ(At("ATS0?"), "\r\n000\r\n\r\nOK\r\n");
    EXPECT_EQ(At("ATFOO"), "\r\nERROR\r\n");
}

TEST_F(SimGsm, GsmAnswersModelSignalAndRegistration) {
    // The GSM modem answers model, signal and registration queries, and refuses the Hayes
    // identification.
    EXPECT_EQ(At("AT+GMM"), "AT+GMM\r\r\nMC35i\r\n\r\nOK\r\n");
    EXPECT_EQ(At("ATI4"), "ATI4\r\r\nERROR\r\n");
    EXPECT_EQ(At("AT+CSQ"), "AT+CSQ\r\r\n+CSQ: 19,99\r\n\r\nOK\r\n");
    EXPECT_EQ(At("AT+CREG?"), "AT+CREG?\r\r\n+CREG: 0,1\r\n\r\nOK\r\n");
    for (const char* init : {"ATZE0", "ATQ0V1X4", "AT&S0&C1&D2", "ATS0=0S10=50"})
        EXPECT_NE(At(init).find("\r\nOK\r\n"), std::string::npos) << init;
    EXPECT_EQ(At("AT&S1"), "\r\nOK\r\n");
    // With &S1, DSR drops until a call.
    EXPECT_EQ(h.line.lines, sim::kLineCts) << "with &S1 DSR waits for the call";
}

TEST(SimModemDial, EachDialResultAsConfigured) {
    using TDial = sim::TModemSettings::TDial;
    struct Case {
        TDial dial;
        const char* result;
        bool carrier;
    };
    // For each configured result, nothing arrives at 1900 ms and the result text by 2100 ms. Only
    // CONNECT raises DCD, and None sends no text at all.
    for (const Case& c :
         {Case{TDial::Connect, "\r\nCONNECT 9600\r\n", true},
          Case{TDial::Busy, "\r\nBUSY\r\n", false},
          Case{TDial::NoCarrier, "\r\nNO CARRIER\r\n", false}, Case{TDial::None, "", false}}) {
        SCOPED_TRACE(c.result);
        THarness h(Site(c.dial), sim::TLineKind::Hayes);
        h.Write(std::string("ATE0\r"));
        h.Run(100);
        // Drains the echo and OK of ATE0.
        h.Text();
        h.Write(std::string("ATDT95123\r"));
        h.Run(1900);
        EXPECT_EQ(h.Text(), "") << "nothing before the dial delay";
        h.Run(200);
        EXPECT_EQ(h.Text(), c.result);
        EXPECT_EQ((h.line.lines & sim::kLineDcd) != 0, c.carrier);
        // After a failed call the modem takes commands again.
        if (!c.carrier) {
            h.Write(std::string("ATH\r"));
            h.Run(100);
            EXPECT_EQ(h.Text(), "\r\nOK\r\n");
        }
    }
}

TEST_F(SimModem, TheSiteBehindTheModemWantsThePasswordFirst) {
    // An alarm raised before the call is not told to the caller before the
    // password.
    h.site.FindDevice(2)->parameters[6].nominal = 410;
    h.Run(20000);
    h.Write(std::string("ATDT0197082811\r"));
    h.Run(3000);
    // Connected, yet no frame comes unasked. A poll before the password is answered with nothing.
    // Three password frames sent back to back bring a single grant.
    EXPECT_TRUE(h.Frames().empty());
    EXPECT_EQ(h.line.lines, sim::kLineCts | sim::kLineDsr | sim::kLineDcd);
    EXPECT_TRUE(Frames(Request(0, sim::opPoll)).empty()) << "a locked site answers nothing";
    h.Write(Password("KELLY7", 1));
    h.Write(Password("KELLY7", 2));
    auto f = Frames(Password("KELLY7", 3));
    ASSERT_EQ(f.size(), 1u) << "three password frames, one answer";
    EXPECT_EQ(f[0].opcode, sim::opAccessGranted);
    f = Frames(Request(0, sim::opPoll, {}, 4));
    EXPECT_EQ(f.size(), 4u) << "answered at once: a modem link has no turns";
}

TEST_F(SimModem, AWrongPasswordIsRefusedAndTheNextCallAsksAgain) {
    Call();
    auto f = Frames(Password("guess", 1));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].opcode, sim::opIllegalPassword);
    EXPECT_TRUE(Frames(Request(0, sim::opPoll)).empty());
    // "+++" after a guard time of silence, then ATH.
    h.Run(1500);
    h.Write(std::string("+++"));
    h.Run(900);
    EXPECT_EQ(h.Text(), "") << "the guard time after the escape has not passed";
    h.Run(200);
    EXPECT_EQ(h.Text(), "\r\nOK\r\n");
    EXPECT_NE(h.line.lines & sim::kLineDcd, 0) << "still online in command mode";
    EXPECT_EQ(At("ATH"), "ATH\r\r\nOK\r\n");
    EXPECT_EQ(h.line.lines & sim::kLineDcd, 0);
    Call();
    f = Frames(Password("KELLY7", 1));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].opcode, sim::opAccessGranted);
}

TEST_F(SimModem, PlusSignsInsideDataAreNotAnEscape) {
    Call();
    h.Frames();
    h.Write(Password("KELLY7", 1));
    h.Run(100);
    // "+++" 100 ms after data is taken as data. After 3000 ms the link is still in data mode.
    h.Write(std::string("+++")); // no silence before
    h.Run(3000);
    h.Frames();
    EXPECT_EQ(Frames(Request(0, sim::opPoll)).size(), 4u) << "still in data mode";
    // ATO goes back online after an escape.
    h.Run(1500);
    h.Write(std::string("+++"));
    h.Run(1500);
    EXPECT_EQ(h.Text(), "\r\nOK\r\n");
    EXPECT_EQ(At("ATO"), "ATO\r\r\nCONNECT 9600\r\n");
    EXPECT_EQ(Frames(Request(0, sim::opPoll)).size(), 4u);
}

TEST_F(SimModem, DroppingDtrHangsUp) {
    Call();
    // The call the test name describes as dropping DTR: within 10 ms the modem reports NO CARRIER
    // and lowers DCD.
    h.front->ProgramLines(true, false, h.now);
    h.Run(10);
    EXPECT_EQ(h.Text(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(h.line.lines & sim::kLineDcd, 0);
}

TEST(SimRadio, TheRadioLinkAnswersItsProbeAndCarriesTheBus) {
    THarness h(THarness::Reference(), sim::TLineKind::Radio);
    EXPECT_EQ(h.line.lines, sim::kLineCts | sim::kLineDsr);
    TMemoryStream probe;
    // The probe bytes come from a fixed hex string. The answer is checked only for one fixed hex
    // substring.
    HexToStream("FE000000022C02FC46FF", probe);
    h.Write(probe.Data());
    h.Run(500);
    TMemoryStream answer(h.line.written);
    EXPECT_NE(StreamToHex(answer).find("021800"), std::string::npos) << StreamToHex(answer);
    // Clears the probe's answer, so Frames() holds only the poll's replies. Unlike the modem, the
    // radio link answers with four presents and the end of turn.
    h.line.written.clear();
    h.Write(Request(0, sim::opPoll));
    h.Write(EndOfTurn());
    h.Run(100);
    EXPECT_EQ(h.Frames().size(), 5u);

    THarness bus(THarness::Reference(), sim::TLineKind::Bus);
    bus.Write(probe.Data());
    bus.Run(500);
    EXPECT_TRUE(bus.line.written.empty()) << "a plain bus does not answer the probe";
}

// Text messages through the GSM modem, as the service sends and reads them.
TEST_F(SimGsm, SendsATextMessageWithTheExactDialogue) {
    auto& modem = dynamic_cast<sim::TModemFront&>(*h.front);
    EXPECT_EQ(At("AT+CMGF=1"), "AT+CMGF=1\r\r\nOK\r\n");
    // The "> " prompt has no line end. The text ends with Ctrl-Z, and the echoed text is followed
    // by +CMGS with reference 1 and OK.
    EXPECT_EQ(At("AT+CMGS=\"+4915112345\""), "AT+CMGS=\"+4915112345\"\r\r\n> ");
    h.Write(std::string("ALARM north: ok? id a/b\x1A"));
    h.Run(100);
    EXPECT_EQ(h.Text(), "ALARM north: ok? id a/b\r\n+CMGS: 1\r\n\r\nOK\r\n");
    ASSERT_EQ(modem.SentSms().size(), 1u);
    EXPECT_EQ(modem.SentSms()[0].number, "+4915112345");
    EXPECT_EQ(modem.SentSms()[0].text, "ALARM north: ok? id a/b");
    EXPECT_EQ(At("AT"), "AT\r\r\nOK\r\n") << "back to commands after the message";

    // The ways a message is refused or dropped leave nothing sent.
    const struct {
        std::string command, text, answer;
    } refused[] = {
        {"AT+CMGS=\"+49 151\"", "", "\r\nERROR\r\n"},
        {"AT+CMGS=\"\"", "", "\r\nERROR\r\n"},
        {"AT+CMGS=\"0151\"", std::string(161, 'x') + "\x1A", "\r\n+CMS ERROR: 305\r\n"},
        {"AT+CMGS=\"0151\"", "never mind\x1B", "\r\nOK\r\n"},
    };
    // Echo off, so each reply holds only the modem's answer. A number with a space, or an empty
    // number, gets ERROR at once. 161 characters get +CMS ERROR 305 after the prompt. ESC (0x1B)
    // abandons the message with OK.
    h.Write(std::string("ATE0\r"));
    h.Run(100);
    h.Text();
    for (const auto& r : refused) {
        SCOPED_TRACE(r.command);
        std::string got = At(r.command);
        if (!r.text.empty()) {
            EXPECT_EQ(got, "\r\n> ");
            h.Write(r.text);
            h.Run(100);
            got = h.Text();
        }
        EXPECT_EQ(got, r.answer);
    }
    EXPECT_EQ(modem.SentSms().size(), 1u);
    // Leaving text mode makes CMGS fail with 302.
    EXPECT_EQ(At("AT+CMGF=0"), "\r\nOK\r\n");
    EXPECT_EQ(At("AT+CMGS=\"0151\""), "\r\n+CMS ERROR: 302\r\n") << "no PDU mode";
}

TEST_F(SimGsm, StoresListsReadsAndDeletesIncomingMessages) {
    auto& modem = dynamic_cast<sim::TModemFront&>(*h.front);
    At("ATE0");
    // Listing before text mode is set fails with 302.
    EXPECT_EQ(At("AT+CMGL=\"ALL\""), "\r\n+CMS ERROR: 302\r\n") << "text mode first";
    At("AT+CMGF=1");
    // ReceiveSms returns the storage index. Each message brings one +CMTI line on the next run.
    EXPECT_EQ(
        modem.ReceiveSms("+4915112345", "ACK north/unreachable", "26/12/13,21:00:00+04", h.now), 1);
    EXPECT_EQ(modem.ReceiveSms("01701234", "hello", "26/12/13,21:00:05+04", h.now), 2);
    h.Run(10);
    EXPECT_EQ(h.Text(), "\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n");
    EXPECT_EQ(At("AT+CMGL=\"REC UNREAD\""),
              "\r\n+CMGL: 1,\"REC UNREAD\",\"+4915112345\",,\"26/12/13,21:00:00+04\"\r\n"
              "ACK north/unreachable\r\n"
              "\r\n+CMGL: 2,\"REC UNREAD\",\"01701234\",,\"26/12/13,21:00:05+04\"\r\nhello\r\n"
              "\r\nOK\r\n");
    // Listing unread messages marks them read, so a second listing is empty and CMGR shows REC
    // READ.
    EXPECT_EQ(At("AT+CMGL=\"REC UNREAD\""), "\r\nOK\r\n") << "listed once as unread";
    EXPECT_EQ(At("AT+CMGR=2"),
              "\r\n+CMGR: \"REC READ\",\"01701234\",,\"26/12/13,21:00:05+04\"\r\nhello\r\n"
              "\r\nOK\r\n");
    EXPECT_EQ(At("AT+CMGD=1"), "\r\nOK\r\n");
    // A deleted index gives 321, both on read and on a second delete.
    EXPECT_EQ(At("AT+CMGR=1"), "\r\n+CMS ERROR: 321\r\n");
    EXPECT_EQ(At("AT+CMGD=1"), "\r\n+CMS ERROR: 321\r\n");
    EXPECT_EQ(modem.ReceiveSms("+49", "again", "x", h.now), 1) << "the lowest free index";
    // The +CMTI for the message just stored at index 1 arrives before the OK. Deleting with flag 4
    // empties the store.
    EXPECT_EQ(At("AT+CMGD=0,4"), "\r\n+CMTI: \"SM\",1\r\n\r\nOK\r\n");
    EXPECT_TRUE(modem.StoredSms().empty());
    // The store fills with indices 1 to kSmsStorage. One more message returns 0.
    for (int i = 1; i <= sim::TModemFront::kSmsStorage; ++i)
        ASSERT_EQ(modem.ReceiveSms("+49", "m", "x", h.now), i);
    EXPECT_EQ(modem.ReceiveSms("+49", "one too many", "x", h.now), 0);
}

TEST_F(SimGsm, AMutedModemAnswersNothingUntilUnmuted) {
    auto& modem = dynamic_cast<sim::TModemFront&>(*h.front);
    modem.SetMuted(true);
    // While muted, neither a reply nor the +CMTI indication is sent. Echo was never turned off, so
    // after unmuting the reply starts with the echoed command.
    EXPECT_EQ(At("AT+CMGF=1"), "");
    modem.ReceiveSms("+49", "unheard", "x", h.now);
    h.Run(10);
    EXPECT_EQ(h.Text(), "") << "not even the indication";
    modem.SetMuted(false);
    EXPECT_EQ(At("AT+CMGF=1"), "AT+CMGF=1\r\r\nOK\r\n");
}

TEST_F(SimModem, ATelephoneModemKnowsNoTextMessages) {
    auto& modem = dynamic_cast<sim::TModemFront&>(*h.front);
    EXPECT_EQ(At("AT+CMGF=1"), "AT+CMGF=1\r\r\nERROR\r\n");
    // A telephone modem refuses text mode, and ReceiveSms returns 0 for it.
    EXPECT_EQ(modem.ReceiveSms("+49", "x", "x", h.now), 0);
}

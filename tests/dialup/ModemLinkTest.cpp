// SPDX-License-Identifier: GPL-3.0-or-later
// The modem link thread against a scripted far end on the virtual pair:
// the password frames, clear-to-send pacing, the carrier watch and the
// hang-up after a refused password.
#include "DialupHarness.h"
#include "EventPump.h"
#include "VirtualSerial.h"

#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using dialup::TModemController;

// Turns hex text into raw bytes through a memory stream.
Bytes HexBytes(const std::string& text) {
    TMemoryStream s;
    HexToStream(text, s);
    return s.Data();
}

const std::string kDevicePresent = "FE01050003050207F893FF"; // from 5, opcode 5
const std::string kDeviceEndOfTurn = "FE0005000103E451FF";   // from 5, opcode 3

class ModemLink : public ::testing::Test {
protected:
    // far and port are initialised in declaration order, after provider, so both bind to the
    // provider's COM1 line. The controller likewise binds to out and in, which are declared before
    // it.
    ModemLink()
        : far(provider.Line("COM1").FarEnd()), port("COM1", provider, &monitor, {1, 1, 1, 1}),
          controller(out, in) {}

    // DSR is always added to the given lines. Take() discards whatever the open wrote, so wire
    // collects only the thread's own frames.
    void Start(const std::string& password, std::uint8_t lines = kStatusCts | kStatusDcd) {
        far.SetModemLines(lines | kStatusDsr);
        ASSERT_TRUE(port.Open());
        far.Take();
        reader = std::make_unique<TLANReaderModem>(controller, password, out, in, port);
        reader->start();
    }
    // On failure the port log is printed. The thread is stopped and awaited here, before the
    // members it uses are destroyed.
    void TearDown() override {
        if (HasFailure())
            for (const auto& l : monitor.Lines())
                std::cerr << "  log: " << l << '\n';
        if (reader) {
            reader->Terminate();
            EXPECT_TRUE(reader->WaitFinished());
        }
    }
    // The hold keeps the list busy while the frame is added; FrameQueued then tells the thread
    // there is something to send.
    void Queue(std::uint8_t dest, std::uint8_t opcode) {
        TBusyHold hold(out, [] {
            Delay(1);
            return true;
        });
        out.AddFrame(dest, kProgramAddress, nullptr, opcode);
        reader->FrameQueued();
    }
    // Polls every 2 ms, collecting far-end bytes on each round; returns false on reaching the
    // limit before done() holds.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto end = TSteadyClock::now() + limit;
        while (!done()) {
            if (TSteadyClock::now() >= end) return false;
            Delay(2);
            Collect();
        }
        return true;
    }
    // The thread purges the line as it starts, so a frame is written again
    // until it has been handed on; true once it has.
    bool HandOn(const std::string& hex) {
        // Each write waits up to 200 ms for a handed-on frame before the frame is written again,
        // for at most 5 s in all.
        const auto end = TSteadyClock::now() + 5s;
        while (TSteadyClock::now() < end) {
            far.Write(HexBytes(hex));
            if (RunUntil([&] { return !controller.frames.empty(); }, 200ms)) return true;
        }
        return false;
    }
    // The program's frames as the far end saw them, unstuffed.
    void Collect() {
        // Bytes are gathered in current until a frame end arrives, since a frame can span several
        // Take() calls; the frame is then unstuffed and stored as hex.
        for (const auto& b : far.Take()) {
            current.push_back(b.value);
            if (b.value == kFrameEnd) {
                TMemoryStream f(current);
                UnescapeFrame(f);
                wire.push_back(StreamToHex(f));
                current.clear();
            }
        }
    }

    TVirtualSerialProvider provider;
    TVirtualFarEnd& far;
    TPortMonitor monitor{nullptr};
    TCommPort port;
    TMessagesList out, in;
    TModemController controller;
    std::unique_ptr<TLANReaderModem> reader;
    Bytes current;
    std::vector<std::string> wire;
};

} // namespace

TEST_F(ModemLink, ADialUpPortSendsThePasswordThreeTimes) {
    struct Case {
        const char* password;
        const char* body;
    };
    // The body is a short string, a length byte followed by the characters, so an empty password
    // gives just 00.
    for (const Case c : {Case{"abc", "03616263"}, Case{"", "00"}}) {
        SCOPED_TRACE(c.password);
        TVirtualSerialProvider p;
        TVirtualFarEnd& f = p.Line("COM1").FarEnd();
        TPortMonitor m{nullptr};
        // Each case has its own provider, port and lists, so the cases share no line or queue.
        TCommPort dialup("COM1", p, &m, {1, 1, 1, 1});
        TMessagesList o, i;
        TModemController ctl(o, i);
        f.SetModemLines(kStatusCts | kStatusDsr | kStatusDcd);
        // The driver calls it a modem device.
        p.Line("COM1").SetProviderSubType(kSubTypeModem);
        dialup.Probe();
        // The probe takes the modem kind from the provider subtype just set.
        ASSERT_TRUE(dialup.IsModem());
        ASSERT_TRUE(dialup.Open());
        f.Take();
        TLANReaderModem link(ctl, c.password, o, i, dialup);
        link.start();
        std::vector<std::string> frames;
        Bytes bytes;
        const auto end = TSteadyClock::now() + 5s;
        // Frames are gathered until three have arrived or 5 s have passed.
        while (frames.size() < 3 && TSteadyClock::now() < end) {
            Delay(2);
            for (const auto& b : f.Take()) {
                bytes.push_back(b.value);
                if (b.value == kFrameEnd) {
                    TMemoryStream s(bytes);
                    UnescapeFrame(s);
                    frames.push_back(StreamToHex(s));
                    bytes.clear();
                }
            }
        }
        ASSERT_EQ(frames.size(), 3u);
        // The length field is 02 with the one-byte body and 05 with the four-byte one.
        const std::string length = c.body == std::string("00") ? "02" : "05";
        for (std::size_t k = 0; k < 3; ++k) {
            // FE, broadcast, from the program, sequence, length, opcode 46.
            EXPECT_EQ(frames[k].substr(0, 6), "FE0001");
            // The sequence byte at hex offset 6 is skipped. The check covers the length, opcode 2E
            // (46) and the body.
            EXPECT_EQ(frames[k].substr(8, 4 + std::string(c.body).size()), length + "2E" + c.body);
        }
        // Each repeat carries a sequence number of its own.
        EXPECT_NE(frames[0].substr(6, 2), frames[1].substr(6, 2)) << "own sequence numbers";
        link.Terminate();
        EXPECT_TRUE(link.WaitFinished());
    }
}

TEST_F(ModemLink, ADirectLineSendsNoPassword) {
    // Without a probe the port is not a modem, so the password is not sent.
    Start("secret");
    Queue(5, 6);
    ASSERT_TRUE(RunUntil([&] { return !wire.empty(); }));
    // Hex offset 10 is the opcode, after the start, destination, source, sequence and length
    // bytes.
    EXPECT_EQ(wire[0].substr(10, 2), "06") << "the first frame is the queued one";
}

TEST_F(ModemLink, FramesWaitForClearToSendWhileReceivedOnesStillArrive) {
    // Only DCD is up; CTS is down.
    Start("", kStatusDcd);
    Queue(5, 6);
    // Received frames are still handed on while sending is held back.
    ASSERT_TRUE(HandOn(kDevicePresent));
    Delay(200);
    Collect();
    EXPECT_TRUE(wire.empty());
    // After 200 ms nothing has been sent and the queued frame is still in the list.
    EXPECT_EQ(out.Count(), 1u);
    // Raising CTS releases the frame, and the list empties once it is sent.
    far.SetModemLines(kStatusCts | kStatusDsr | kStatusDcd);
    ASSERT_TRUE(RunUntil([&] { return !wire.empty(); }));
    EXPECT_EQ(out.Count(), 0u);
}

TEST_F(ModemLink, AnEndOfTurnFrameFromTheFarSideIsHandedOn) {
    Start("");
    ASSERT_TRUE(HandOn(kDeviceEndOfTurn));
    EXPECT_EQ(controller.frames[0], kDeviceEndOfTurn);
    Delay(100);
    Collect();
    EXPECT_TRUE(wire.empty()) << "the program sends no end-of-turn frame of its own";
}

TEST_F(ModemLink, AShortCarrierDropSurvivesAndALongOneEndsTheSession) {
    Start("");
    // A frame handed on shows the thread watching the carrier.
    ASSERT_TRUE(HandOn(kDevicePresent));
    const std::uint8_t up = kStatusCts | kStatusDsr | kStatusDcd;
    // Drops well inside the grace time, often enough that the thread sees
    // several of them.
    for (int i = 0; i < 10; ++i) {
        far.SetModemLines(kStatusCts | kStatusDsr);
        std::this_thread::sleep_for(5ms);
        far.SetModemLines(up);
        Delay(30);
    }
    // Ten drops of 5 ms, each followed by 30 ms with the carrier up, leave the thread running and
    // no session lost.
    EXPECT_FALSE(reader->isFinished());
    EXPECT_EQ(controller.lost, 0);
    // A drop that is held ends the thread, and the loss is reported exactly once.
    far.SetModemLines(kStatusCts | kStatusDsr);
    ASSERT_TRUE(RunUntil([&] { return reader->isFinished() && controller.lost > 0; }));
    EXPECT_EQ(controller.lost, 1);
}

TEST_F(ModemLink, ARefusedPasswordEndsTheThreadWithSessionLost) {
    Start("");
    // The hang-up request makes the thread finish and report the session lost, and the request
    // flag is cleared as it ends.
    reader->RequestHangUp();
    ASSERT_TRUE(RunUntil([&] { return reader->isFinished() && controller.lost > 0; }));
    EXPECT_FALSE(reader->HangUpRequested());
}

TEST_F(ModemLink, WithoutACarrierAtTheStartTheSessionIsLostAndTheLinkBroughtToRest) {
    // No DCD is raised from the start.
    far.SetModemLines(kStatusCts | kStatusDsr);
    ASSERT_TRUE(port.Open());
    reader = std::make_unique<TLANReaderModem>(controller, "", out, in, port);
    // Left over from before the start: a frame still queued, DTR down and
    // its lamp off.
    Queue(5, 6);
    // Both the port's DTR and the monitor's lamp are lowered, so the checks below show that the
    // thread raises them again.
    port.Handle()->SetDtr(false);
    monitor.SetDTR(false);
    reader->start();
    ASSERT_TRUE(RunUntil([&] { return reader->isFinished() && controller.lost > 0; }));
    EXPECT_EQ(controller.lost, 1);
    EXPECT_EQ(out.Count(), 0u) << "the queues are emptied";
    EXPECT_TRUE(far.Dtr());
    // The lamps are shown from the event loop.
    EXPECT_TRUE(RunUntil([&] { return monitor.Lamp(TLamp::DTR); }));
    Collect();
    EXPECT_TRUE(wire.empty()) << "nothing is sent without a carrier";
}

TEST(ModemLinkTimeout, FrameTimeFollowsTheBaudRate) {
    TVirtualSerialProvider provider;
    // The line is created so that Open finds it; this port has no monitor.
    provider.Line("COM1");
    TCommPort port("COM1", provider, nullptr, {1, 1, 1, 1});
    TMessagesList out, in;
    TModemController controller(out, in);
    ASSERT_TRUE(port.Open());
    port.SetBaudRate(9600);
    // FrameTimeout is fixed when the link is built, from the port's baud rate at that moment; the
    // faster rate gives the shorter time.
    EXPECT_EQ(TLANReaderModem(controller, "", out, in, port).FrameTimeout, 585ms);
    port.SetBaudRate(57600);
    EXPECT_EQ(TLANReaderModem(controller, "", out, in, port).FrameTimeout, 390ms);
}

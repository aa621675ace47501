// SPDX-License-Identifier: GPL-3.0-or-later
// The bus link thread against a scripted far end on the virtual null-modem
// pair. The main thread plays the controller: it runs the event loop while
// it waits, so the thread's dispatches and log lines arrive.
#include "LANReader.h"

#include "EventPump.h"
#include "IniFile.h"
#include "PosixSerial.h"
#include "Pty.h"
#include "TestServer.h"
#include "VirtualSerial.h"

#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs a TLANReader bus thread against a scripted far end on a virtual null-modem pair, then over
// a pseudo-terminal and a TCP connection. The LinkThread fixture opens COM1, starts the reader on
// the out and in queues with a TRecorder as controller, and waits until its turn is active;
// teardown terminates the thread and joins it. Tests queue frames into out and call FrameQueued,
// or write hex bytes from the far end. RunUntil pumps the event loop and calls Collect, which
// groups the far end's bytes into wire frames at each frame end byte and records their RTS state
// and timing. Results are checked through recorder.frames, the wire frames and the monitor's
// counts, lamps and log lines.
Bytes HexBytes(const std::string& text) {
    TMemoryStream s;
    HexToStream(text, s);
    return s.Data();
}

// Frames kept as hex so that they compare directly with StreamToHex output, Collect's wire frames
// and the log lines.
const std::string kEndOfTurn = "FE0001000103159BFF";
const std::string kDevicePresent = "FE01050003050207F893FF"; // from 5, opcode 5
const std::string kDeviceEndOfTurn = "FE0005000103E451FF";

// Takes every received frame, as the session controller will.
class TRecorder : public ILinkController {
public:
    // Keeps a reference to the in queue, so the queue must outlive the recorder.
    explicit TRecorder(TMessagesList& in) : in_(in) {}
    // Each dispatch is counted and the hook runs before anything else. Unless keep is set, every
    // queued frame is copied out as hex and the queue is emptied, so the next dispatch sees only
    // frames that arrived later.
    void DispatchReceived() override {
        ++dispatches;
        if (hook) hook();
        if (keep) return;
        TBusyHold hold(in_, [] {
            Delay(1);
            return true;
        });
        for (std::size_t i = 0; i < in_.Count(); ++i) {
            in_.SetCurrent(static_cast<int>(i));
            TMemoryStream f;
            in_.CopyCurrent(f);
            frames.push_back(StreamToHex(f));
        }
        in_.FreeAll();
    }
    // Counted rather than acted on; the tests expect exactly one loss per hang-up.
    void SessionLost() override { ++lost; }
    std::vector<std::string> frames;
    int dispatches = 0;
    int lost = 0;
    bool keep = false; // leave the frames queued
    std::function<void()> hook;

private:
    TMessagesList& in_;
};

struct TWireFrame {
    std::string hex;
    bool rtsDown = true; // RTS was low for every byte
    // Arrival times of the frame's first and last byte, used to check that frames go out within
    // one window.
    TTimePoint first, last;
};

class LinkThread : public ::testing::Test {
protected:
    // Members are initialised in declaration order. provider must come before line and far,
    // monitor before port, and in before recorder, or these references would bind to objects not
    // yet built.
    LinkThread()
        : line(provider.Line("COM1")), far(line.FarEnd()),
          port("COM1", provider, &monitor, {1, 1, 1, 1}), recorder(in) {}

    void SetUp() override {
        ASSERT_TRUE(port.Open());
        // Drops whatever the far end saw while the port opened, so Collect starts with an empty
        // line.
        far.Take();
        reader = std::make_unique<TLANReader>(recorder, out, in, port);
        reader->start();
        // The thread purges the line as it starts; the script begins after.
        ASSERT_TRUE(RunUntil([&] { return reader->TurnActive(); }));
    }
    void TearDown() override {
        // On failure the monitor's whole log is printed, since timing failures are hard to read
        // from the assertion alone.
        if (HasFailure())
            for (const auto& l : monitor.Lines())
                std::cerr << "  log: " << l << '\n';
        // Terminate before WaitFinished, or the join would wait on a thread that never stops.
        reader->Terminate();
        EXPECT_TRUE(reader->WaitFinished());
    }

    // Adds one frame from kProgramAddress under a hold on the out queue; an empty body is passed
    // as null. FrameQueued then wakes the thread.
    void Queue(std::uint8_t dest, std::uint8_t opcode, const Bytes& body = {}) {
        TBusyHold hold(out, [] {
            Delay(1);
            return true;
        });
        TMemoryStream b(body);
        out.AddFrame(dest, kProgramAddress, body.empty() ? nullptr : &b, opcode);
        reader->FrameQueued();
    }
    void Send(const std::string& hex) { far.Write(HexBytes(hex)); }

    // Runs the event loop until `done` holds or a generous limit passes.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        // Each pass runs the event loop for 2 ms, so the thread's dispatches and log lines arrive,
        // then collects the wire; the check runs first, so a condition that already holds returns
        // at once.
        const auto end = TSteadyClock::now() + limit;
        while (!done()) {
            if (TSteadyClock::now() >= end) return false;
            Delay(2);
            Collect();
        }
        return true;
    }
    // The program's frames as the far end saw them.
    void Collect() {
        // Bytes of an unfinished frame stay in current between calls, so a frame split across two
        // Take calls still becomes one TWireFrame.
        for (const auto& b : far.Take()) {
            current.push_back(b);
            if (b.value == kFrameEnd) {
                TWireFrame f;
                for (const auto& w : current) {
                    f.hex += BytesToHex(&w.value, 1);
                    // rtsDown stays true only if RTS was low for every byte of the frame.
                    f.rtsDown = f.rtsDown && !w.rts;
                }
                f.first = current.front().at;
                f.last = current.back().at;
                wire.push_back(f);
                current.clear();
            }
        }
    }
    std::size_t Count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& l : monitor.Lines())
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    bool Logged(const std::string& line) const {
        const auto& l = monitor.Lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }

    TVirtualSerialProvider provider;
    TVirtualNullModem& line;
    TVirtualFarEnd& far;
    TPortMonitor monitor{nullptr};
    TCommPort port;
    TMessagesList out, in;
    TRecorder recorder;
    std::unique_ptr<TLANReader> reader;
    std::vector<TWireByte> current;
    std::vector<TWireFrame> wire;
};

TEST_F(LinkThread, NothingIsSentWhileIdle) {
    // Two whole window cycles with nothing queued.
    Delay(700);
    Collect();
    EXPECT_TRUE(wire.empty());
    EXPECT_TRUE(current.empty());
    // "-->" starts every line for a sent frame, so zero means nothing was logged as sent.
    EXPECT_EQ(Count("-->"), 0u);
    EXPECT_TRUE(far.Rts()) << "listening";
}

TEST_F(LinkThread, QueuedFramesGoBackToBackWithOneEndOfTurnAndRtsDown) {
    {
        // Both frames queued in one hold, as the controller queues a batch.
        TBusyHold hold(out, [] {
            Delay(1);
            return true;
        });
        out.AddFrame(0, 1, nullptr, 4);
        out.AddFrame(3, 1, nullptr, 6);
    }
    // The wake-up comes only after the hold ends, so the thread finds both frames at once.
    reader->FrameQueued();
    ASSERT_TRUE(RunUntil([&] { return wire.size() >= 3; }));
    // Waits long enough for a second window, in which the thread must send nothing more.
    Delay(400); // and nothing more follows
    Collect();
    ASSERT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire[0].hex, "FE0001010104C2DCFF");
    EXPECT_EQ(wire[1].hex, "FE0301020106024BFF");
    EXPECT_EQ(wire[2].hex, kEndOfTurn);
    for (const auto& f : wire)
        EXPECT_TRUE(f.rtsDown) << f.hex;
    // One window: the batch is on the wire well inside 20 ms (27 bytes at
    // 57600 baud take 4.7 ms).
    EXPECT_LT(wire[2].last - wire[0].first, 20ms);
    // Sent counts the end of turn too, so it is 3 here. The RTS lamp is lit and the TX lamp is out
    // once sending ends.
    EXPECT_TRUE(RunUntil([&] { return far.Rts() && monitor.Sent() == 3; }));
    EXPECT_TRUE(Logged("-->FE0001010104C2DCFF"));
    EXPECT_TRUE(Logged("-->" + kEndOfTurn));
    EXPECT_TRUE(monitor.Lamp(TLamp::RTS));
    EXPECT_FALSE(monitor.Lamp(TLamp::TX));
}

TEST_F(LinkThread, DeviceFramesReachTheControllerButItsEndOfTurnDoesNot) {
    Send(kDevicePresent + kDeviceEndOfTurn);
    ASSERT_TRUE(RunUntil([&] { return Logged("<--" + kDeviceEndOfTurn); }));
    Delay(50);
    EXPECT_EQ(recorder.frames, (std::vector<std::string>{kDevicePresent}));
    // The device's end of turn is counted as received and logged but never dispatched, so the
    // recorder holds only kDevicePresent.
    EXPECT_EQ(monitor.Received(), 2u);
    EXPECT_EQ(monitor.Errors(), 0u);
    EXPECT_FALSE(monitor.Lamp(TLamp::RX)) << "the device's end of turn puts the RX lamp out";
}

TEST_F(LinkThread, DeviceEndOfTurnRestartsTheCycle) {
    // A batch first, so the cycle's phase is known: its window opens 20 ms
    // after the batch, the next one 300 ms after that.
    Queue(0, 4);
    ASSERT_TRUE(RunUntil([&] { return wire.size() >= 2; }));
    const TTimePoint batch = wire[1].last;
    // Lands between the batch's window and the next one, so a frame sent before batch + 320 ms can
    // only come from a restarted cycle.
    std::this_thread::sleep_until(batch + 100ms); // inside the long gap
    // Write returns when the bytes were put on the line, which is the reference time for the new
    // window.
    const TTimePoint eot = far.Write(HexBytes(kDeviceEndOfTurn));
    Queue(3, 6);
    ASSERT_TRUE(RunUntil([&] { return wire.size() >= 4; }));
    // Sent in the window 20 ms after the device's end of turn, not in the
    // one the old cycle would have opened 320 ms after the batch.
    EXPECT_GE(wire[2].first, eot + 20ms);
    EXPECT_LT(wire[2].first, batch + 250ms);
    EXPECT_EQ(wire[2].hex, "FE0301020106024BFF");
    EXPECT_TRUE(recorder.frames.empty());
}

TEST_F(LinkThread, FrameQueuedWithoutAWakeUpIsStillSent) {
    // A device's frame stops the turn; the thread then has no deadline.
    Send(kDevicePresent);
    ASSERT_TRUE(RunUntil([&] { return !recorder.frames.empty(); }));
    {
        // The hold's callback returns at once; the test relies on the thread finding the frame
        // without a wake-up.
        TBusyHold hold(out, [] { return true; });
        out.AddFrame(0, 1, nullptr, 4);
    }
    EXPECT_TRUE(RunUntil([&] { return wire.size() >= 2; }));
}

TEST_F(LinkThread, LateFrameEndIsAnErrorAndTheRestIsNoise) {
    // The first part of the frame, then a pause long enough to pass the frame time-out before the
    // rest and a good frame arrive.
    Send("FE01050003050207");
    std::this_thread::sleep_for(70ms);
    Send("F893FF" + kDevicePresent);
    ASSERT_TRUE(RunUntil([&] { return !recorder.frames.empty(); }));
    EXPECT_TRUE(Logged("ERROR FE01050003050207")) << "the bytes received before the time-out";
    EXPECT_EQ(monitor.Errors(), 1u) << "the tail F8 93 FF is dropped, not judged";
    EXPECT_EQ(recorder.frames, (std::vector<std::string>{kDevicePresent}));
    EXPECT_EQ(monitor.LineErrors()[TLineError::Timeout], 1u);
    // The noise count can trail the dispatch, so it is waited for rather than read once.
    ASSERT_TRUE(RunUntil([&] { return monitor.LineErrors()[TLineError::Noise] == 3; }))
        << "the tail's three bytes";
}

TEST_F(LinkThread, LogShowsReceivedFramesUnescapedAndSentFramesStuffed) {
    // The device frame contains escape pairs and the queued body is a single 0xFE. The received
    // frame must be logged and dispatched unescaped, and the sent frame logged as it went on the
    // wire, escape bytes included.
    Send("FE0105000429FD00FD01FD02B732FF");
    Queue(5, 41, {0xFE});
    ASSERT_TRUE(RunUntil([&] { return !recorder.frames.empty() && monitor.Sent() >= 2; }));
    EXPECT_TRUE(Logged("<--FE0105000429FDFEFFB732FF"));
    EXPECT_TRUE(Logged("-->FE0501010229FD01C4B2FF"));
    EXPECT_EQ(recorder.frames.at(0), "FE0105000429FDFEFFB732FF");
}

TEST_F(LinkThread, ResetEmptiesBothQueues) {
    // The frames stay queued, so any emptying of in can only come from the reset.
    recorder.keep = true;
    recorder.hook = [&] {
        // Acts on the first dispatch only; later dispatches would queue more frames and request a
        // second reset.
        if (recorder.dispatches > 1) return;
        {
            TBusyHold hold(out, [] { return true; });
            out.AddFrame(0, 1, nullptr, 4);
            out.AddFrame(0, 1, nullptr, 4);
        }
        reader->RequestReset();
    };
    Send(kDevicePresent);
    // ResetRequested turns false once the thread has handled the reset, and only then are both
    // queues checked.
    ASSERT_TRUE(RunUntil([&] { return recorder.dispatches > 0 && !reader->ResetRequested(); }));
    EXPECT_EQ(in.Count(), 0u);
    EXPECT_EQ(out.Count(), 0u);
    Delay(400);
    Collect();
    EXPECT_TRUE(wire.empty()) << "the frames queued before the reset never went out";
    EXPECT_EQ(recorder.dispatches, 1);
    // After the reset both control lines are high, as when listening.
    EXPECT_TRUE(far.Rts() && far.Dtr());
}

struct TErrorCase {
    const char* name;
    std::string bytes;
    // Frame errors the case must add to the monitor's total.
    unsigned errors;
    // The kind the last error is counted as, where one alone is right.
    std::optional<TLineError> kind;
    // Bytes the case must add to the noise count, which counts each byte rather than each frame.
    unsigned noise = 0;
};

TEST_F(LinkThread, EachBadFrameCountsOneErrorAndTheNextGoodFrameArrives) {
    const TErrorCase cases[] = {
        {"bad CRC", "FE01050003050207F894FF", 1, TLineError::Crc},
        {"bad length", "FE010500020502074CE5FF", 1, TLineError::Length},
        {"FD at the end", "FE01050003050207F893FDFF", 1, {}},
        {"frame cut short by the next FE", "FE010500030502", 1, TLineError::Cut},
        {"back-to-back bad frames", "FE01050003050207F894FFFE010500020502074CE5FF", 2,
         TLineError::Length},
        {"stray FE inside a frame", "FE0105FE0003050207F893FF", 2, {}},
        {"noise between frames", "0012FD027F", 0, {}, 5},
        // At the line's rate its FF would come after the frame time-out.
        {"longer than any frame", "FE" + std::string(2 * 530, '1'), 1, {}},
    };
    unsigned errors = 0;
    std::size_t frames = 0;
    TLineErrorCounts before;
    for (const auto& c : cases) {
        // A good frame follows every bad input, so its arrival marks the point at which that case
        // is fully handled.
        Send(c.bytes + kDevicePresent);
        ++frames;
        ASSERT_TRUE(RunUntil([&] { return recorder.frames.size() >= frames; })) << c.name;
        errors += c.errors;
        // The monitor counts across all cases, so the expected total keeps growing.
        EXPECT_EQ(monitor.Errors(), errors) << c.name;
        EXPECT_EQ(recorder.frames.back(), kDevicePresent) << c.name;
        // Counted by kind too: every frame error once, noise per byte.
        const TLineErrorCounts now = monitor.LineErrors();
        // The per-kind counts of this case are taken as differences from before, so the sum must
        // equal the case's frame errors.
        unsigned long long framed = 0;
        for (auto k : {TLineError::Crc, TLineError::Length, TLineError::Timeout, TLineError::Cut,
                       TLineError::Overlong})
            framed += now[k] - before[k];
        EXPECT_EQ(framed, c.errors) << c.name;
        if (c.kind) {
            // Only a lower bound, since a case with two errors may also count one of another kind.
            EXPECT_GE(now[*c.kind], before[*c.kind] + 1) << c.name;
        }
        ASSERT_TRUE(RunUntil([&] {
            return monitor.LineErrors()[TLineError::Noise] - before[TLineError::Noise] >= c.noise;
        })) << c.name;
        before = monitor.LineErrors();
    }
    EXPECT_EQ(recorder.frames.size(), std::size(cases));
}

TEST_F(LinkThread, FrameSplitAtEveryByteBoundaryArrivesWhole) {
    const Bytes frame = HexBytes(kDevicePresent);
    // kDevicePresent is 11 bytes, so k runs from 1 to 10 and the k-th split must bring the
    // recorder to k frames.
    for (std::size_t k = 1; k < frame.size(); ++k) {
        far.Write(frame.data(), k);
        std::this_thread::sleep_for(5ms);
        far.Write(frame.data() + k, frame.size() - k);
        ASSERT_TRUE(RunUntil([&] { return recorder.frames.size() >= k; })) << "split at " << k;
    }
    EXPECT_EQ(monitor.Errors(), 0u);
}

TEST_F(LinkThread, TerminateEndsAnIdleThreadPromptly) {
    reader->Terminate();
    EXPECT_TRUE(reader->WaitFinished());
    // Terminate and the join in TearDown both run; a second join on a finished thread must also
    // return true.
    EXPECT_TRUE(reader->isFinished());
}

} // namespace

namespace {

// The same thread on the POSIX device over a real pseudo-terminal: its
// waits are ppoll on the tty and the wake-up descriptor.
class LinkOverPty : public ::testing::Test {
protected:
    // COM2 points at the pseudo-terminal through the PORTS section. Waiting for the turn to become
    // active is bounded by 5 s but is not asserted.
    void SetUp() override {
        pty = std::make_unique<TTestPty>();
        ASSERT_TRUE(pty->Ok());
        TIniFile ini;
        ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM2=" + pty->Path() + "\n"));
        provider = std::make_unique<TPosixSerialProvider>(TPortPaths::FromIni(ini));
        port = std::make_unique<TCommPort>("COM2", *provider, &monitor, TPortTimings{1, 1, 1, 1});
        ASSERT_TRUE(port->Open());
        reader = std::make_unique<TLANReader>(recorder, out, in, *port);
        reader->start();
        const auto end = TSteadyClock::now() + 5s;
        while (!reader->TurnActive() && TSteadyClock::now() < end)
            Delay(2);
    }
    void TearDown() override {
        reader->Terminate();
        EXPECT_TRUE(reader->WaitFinished());
    }
    // There is no virtual far end to collect from; the pty's output is read directly by the test.
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = TSteadyClock::now() + 5s;
        while (!done()) {
            if (TSteadyClock::now() >= end) return false;
            Delay(2);
        }
        return true;
    }
    void Queue() {
        {
            TBusyHold hold(out, [] {
                Delay(1);
                return true;
            });
            out.AddFrame(0, 1, nullptr, 4);
        }
        reader->FrameQueued();
    }

    std::unique_ptr<TTestPty> pty;
    std::unique_ptr<TPosixSerialProvider> provider;
    TPortMonitor monitor{nullptr};
    std::unique_ptr<TCommPort> port;
    TMessagesList out, in;
    TRecorder recorder{in};
    std::unique_ptr<TLANReader> reader;
};

TEST_F(LinkOverPty, FramesBothWays) {
    // The same 11 bytes as kDevicePresent, written raw from the terminal side.
    pty->Write(std::string("\xFE\x01\x05\x00\x03\x05\x02\x07\xF8\x93\xFF", 11));
    ASSERT_TRUE(RunUntil([&] { return !recorder.frames.empty(); }));
    EXPECT_EQ(recorder.frames[0], kDevicePresent);
    Queue();
    // Reads 18 bytes within 5 s: the 9-byte data frame followed by the 9-byte end of turn.
    EXPECT_EQ(BytesToHex(reinterpret_cast<const std::uint8_t*>(pty->ReadFor(5s, 18).data()), 18),
              "FE0001010104C2DCFF" + kEndOfTurn);
}

// The far side hanging up (a simulator that exits) ends the session at
// once, as a dropped carrier does, rather than leaving it to the silence;
// a frame queued meanwhile is never counted as sent.
TEST_F(LinkOverPty, AHungUpLineEndsTheSessionAndSendsNothing) {
    // Hangs up before anything is queued, so the queued frame meets a dead line.
    pty->HangUp();
    Queue();
    ASSERT_TRUE(RunUntil([&] { return recorder.lost > 0; }));
    EXPECT_TRUE(reader->WaitFinished());
    EXPECT_TRUE(reader->isFinished()) << "the thread ends by itself";
    EXPECT_EQ(recorder.lost, 1);
    EXPECT_EQ(monitor.Sent(), 0u);
    // The device itself reports that the line is lost.
    EXPECT_TRUE(port->Handle()->LineLost());
}

} // namespace

namespace {

TEST(LinkThreadStart, ClosedPortEndsTheThreadWithoutTouchingTheLine) {
    TVirtualSerialProvider provider;
    TVirtualFarEnd& far = provider.Line("COM1").FarEnd();
    TPortMonitor monitor(nullptr);
    // The port is never opened, so the thread has no line to use.
    TCommPort port("COM1", provider, &monitor, {1, 1, 1, 1});
    TMessagesList out, in;
    TRecorder recorder(in);
    {
        TBusyHold hold(out, [] { return true; });
        out.AddFrame(0, 1, nullptr, 4);
    }
    TLANReader reader(recorder, out, in, port);
    // Constructing the reader already empties the out queue, before start.
    EXPECT_EQ(out.Count(), 0u) << "creation empties the queues";
    reader.start();
    EXPECT_TRUE(reader.WaitFinished());
    // The thread ends without opening the line, writing to it or logging anything.
    EXPECT_FALSE(far.ProgramOpen());
    EXPECT_TRUE(far.Take().empty());
    EXPECT_TRUE(monitor.Lines().empty());
}

TEST(LinkOnANetworkLine, AClosedConnectionEndsTheSession) {
    TTestServer server;
    TIniFile ini;
    // The PORTS entry is a TCP address from the test server, so the POSIX provider opens a network
    // connection in place of a tty.
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM1=" + server.Url("tcp") + "\n"));
    TPosixSerialProvider provider(TPortPaths::FromIni(ini));
    TPortMonitor monitor(nullptr);
    TCommPort port("COM1", provider, &monitor, {1, 1, 1, 1});
    ASSERT_TRUE(port.Open()) << provider.LastError();
    ASSERT_TRUE(server.Accept());
    TMessagesList out, in;
    TRecorder controller(in);
    TLANReader reader(controller, out, in, port);
    reader.start();
    // The server closes the connection once the reader is running, and the reader must report
    // exactly one lost session within 10 s.
    server.Drop();
    const auto end = TSteadyClock::now() + 10s;
    while (controller.lost == 0 && TSteadyClock::now() < end)
        Delay(5);
    EXPECT_EQ(controller.lost, 1);
    EXPECT_TRUE(reader.WaitFinished()) << "the thread ends by itself";
    EXPECT_TRUE(reader.isFinished());
}

} // namespace

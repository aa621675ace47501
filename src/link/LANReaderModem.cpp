// SPDX-License-Identifier: GPL-3.0-or-later
#include "LANReaderModem.h"

#include "LinkReceive.h"

#include <QMetaObject>
#include <thread>

namespace {
// The modem lines do not wake the line's wait, so CTS and the carrier are
// looked at at least this often, as the line's 10 ms read time-out did.
constexpr auto kLineLook = std::chrono::milliseconds(10);
} // namespace

TLANReaderModem::TLANReaderModem(IModemLinkController& controller, std::string linkPassword,
                                 TMessagesList& outQueue, TMessagesList& inQueue, TCommPort& port)
    : TLinkThread(controller, outQueue, inQueue, port),
      FrameTimeout(port.BaudRate() == 9600 ? 585 : 390), ModemController(controller),
      LinkPassword(std::move(linkPassword)) {}

TLANReaderModem::~TLANReaderModem() {
    Finish();
}

void TLANReaderModem::RequestHangUp() {
    HangUpRequested_ = true;
    if (Device) Device->Wake();
}

void TLANReaderModem::run() {
    if (!Device) return;
    Device->SetReadTimeout(kLineLook);
    Device->SetRts(true);
    Device->Purge(false, true);
    Device->Purge(true, false);
    if (Monitor) {
        Monitor->SetRX(false);
        Monitor->SetTX(false);
    }
    std::uint8_t s = Port.ModemStatus();
    if (!(s & kStatusDcd) && !CarrierBack(s)) {
        // A line without a carrier from the start is as dead as one that
        // lost it, and the session must hear of it: it would otherwise wait
        // for devices that cannot answer. Nothing was carried, so the link
        // is still brought to rest below like one that was told to end.
        ReportSessionLost();
    } else {
        // A direct line to a modem already online has no password to give.
        if (Port.IsModem()) SendPasswords();
        if (!CarrySession(s)) return;
    }
    ResetQueuesAndLine();
    Port.ModemStatus();
}

bool TLANReaderModem::CarrySession(std::uint8_t s) {
    while (!Stopping() && (s & kStatusDcd)) {
        ShowQueues();
        s = Port.ModemStatus();
        if (Device->BytesWaiting() == 0) {
            if ((s & kStatusCts) && OutQueue.Count() > 0) SendAll();
        } else {
            std::uint8_t b = 0;
            const bool got = Device->Read(&b, 1) == 1;
            if (got && b != kFrameStart) NoiseByte();
            if (got && b == kFrameStart) {
                if (Monitor) Monitor->SetRX(true);
                // Every good frame goes to the controller, an end-of-turn
                // frame too: there are no turns on this line.
                if (ReceiveFrame()) EnqueueReceived();
                if (Monitor) Monitor->SetRX(false);
            }
        }
        if (InQueue.Count() > 0 && DispatchPending && !Stopping()) Dispatch();
        if (ResetRequested_) ResetQueuesAndLine();
        PurgeIfRequested();
        // A session that ends here leaves its queued frames to the
        // controller, which empties the queues when it closes the session.
        if (HangUpRequested_) {
            HangUpRequested_ = false;
            ReportSessionLost();
            return false;
        }
        if (!(s & kStatusDcd) && !CarrierBack(s)) {
            ReportSessionLost();
            return false;
        }
        const bool work = Device->BytesWaiting() > 0 || Stopping() || ResetRequested_ ||
                          PurgeRequested_ || HangUpRequested_ ||
                          (InQueue.Count() > 0 && DispatchPending);
        if (!work) ReportNoise();
        if (!work && Device->WaitReadable(TClock::now() + kLineLook) == TWaitResult::Failed) {
            // A line gone for good ends the call as a lost carrier does.
            if (Device->LineLost()) {
                ReportSessionLost();
                return false;
            }
            std::this_thread::sleep_for(kFailedLinePause);
        }
    }
    return true;
}

bool TLANReaderModem::CarrierBack(std::uint8_t& status) {
    std::this_thread::sleep_for(kCarrierGrace);
    status = Port.ModemStatus();
    return (status & kStatusDcd) != 0;
}

void TLANReaderModem::SendPasswords() {
    // The controller builds the frames (sequence numbers, the queue's Busy)
    // on its own thread; three, as a noisy line may swallow one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (int i = 0; i < 3; ++i)
                ModemController.SendAccessPassword(LinkPassword);
        },
        Qt::BlockingQueuedConnection);
}

void TLANReaderModem::ReportSessionLost() {
    // Carried out on the controller's thread once this thread has ended
    // its work; dropped if the thread object is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { ModemController.SessionLost(); }, Qt::QueuedConnection);
}

bool TLANReaderModem::ReceiveFrame() {
    return CollectFrame(
        *Device, Receiver, FrameTimeout, [this] { return Stopping(); }, Port, Monitor, RxBuffer);
}

void TLANReaderModem::SendAll() {
    if (Monitor) Monitor->SetTX(true);
    Device->SetRts(false);
    // The modem may withdraw clear-to-send between two frames of a batch;
    // the rest then waits in the queue.
    while (OutQueue.Count() > 0 && (Port.ModemStatus() & kStatusCts)) {
        if (!TakeNext()) break;
        if (CheckFrameLength(TxBuffer)) {
            WriteFrame(TSentLogForm::AsBuilt);
            std::this_thread::sleep_for(kFrameGap);
        }
    }
    Device->SetRts(true);
    if (Monitor) Monitor->SetTX(false);
}

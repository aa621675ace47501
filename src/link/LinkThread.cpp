// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkThread.h"

#include "EventPump.h"

#include <QMetaObject>
#include <thread>

namespace {
constexpr auto kBusyRetry = std::chrono::microseconds(200);
// On the way out a queue is emptied even though termination was asked for;
// a holder that does not let go within this time is given up on.
constexpr auto kFinalBusyLimit = std::chrono::milliseconds(500);
} // namespace

TLinkThread::TLinkThread(ILinkController& controller, TMessagesList& outQueue,
                         TMessagesList& inQueue, TCommPort& port)
    : Controller(controller), OutQueue(outQueue), InQueue(inQueue), Port(port),
      Device(port.Handle()), Monitor(port.Monitor()) {
    const auto pause = [] {
        Delay(1);
        return true;
    };
    for (TMessagesList* q : {&OutQueue, &InQueue}) {
        TBusyHold hold(*q, pause);
        q->FreeAll();
    }
}

void TLinkThread::Finish() {
    Terminate();
    WaitFinished();
}

void TLinkThread::Terminate() {
    requestInterruption();
    if (Device) Device->Wake();
}

bool TLinkThread::WaitFinished() {
    if (InDispatch.load()) return false;
    while (!wait(QDeadlineTimer(5)))
        ProcessPendingEvents();
    return true;
}

void TLinkThread::RequestReset() {
    ResetRequested_ = true;
    if (Device) Device->Wake();
}

void TLinkThread::RequestPurge() {
    PurgeRequested_ = true;
    if (Device) Device->Wake();
}

void TLinkThread::PurgeIfRequested() {
    if (!PurgeRequested_) return;
    Device->Purge(false, true);
    Receiver.Reset();
    PurgeRequested_ = false;
}

void TLinkThread::ReportNoise() {
    if (PendingNoise == 0) return;
    if (Monitor) Monitor->CountLineError(TLineError::Noise, PendingNoise);
    PendingNoise = 0;
}

void TLinkThread::FrameQueued() {
    if (Device) Device->Wake();
}

bool TLinkThread::BusyPause(bool finalReset, TClock::time_point giveUpAt) const {
    if (finalReset ? TClock::now() >= giveUpAt : Stopping()) return false;
    std::this_thread::sleep_for(kBusyRetry);
    return true;
}

bool TLinkThread::TakeNext() {
    TBusyHold hold(OutQueue, [this] { return BusyPause(false, {}); });
    if (!hold.Held()) return false;
    OutQueue.SetCurrent(0);
    TxBuffer.Clear();
    OutQueue.CopyCurrent(TxBuffer);
    OutQueue.DeleteMessage(0);
    return true;
}

void TLinkThread::EnqueueReceived() {
    TBusyHold hold(InQueue, [this] { return BusyPause(false, {}); });
    if (!hold.Held()) return;
    if (!InQueue.AddCopy(RxBuffer)) {
        if (Monitor) Monitor->CountLineError(TLineError::Overflow);
        return;
    }
    DispatchPending = true;
}

void TLinkThread::Dispatch() {
    const std::size_t before = InQueue.Count();
    QMetaObject::invokeMethod(
        this,
        [this] {
            InDispatch = true;
            if (Monitor) Monitor->ShowInQueue(InQueue.Count());
            Controller.DispatchReceived();
            InDispatch = false;
        },
        Qt::BlockingQueuedConnection);
    // A controller that left frames queued is asked again only after the
    // next frame arrives, not in a loop.
    DispatchPending = InQueue.Count() > 0 && InQueue.Count() < before;
}

void TLinkThread::WriteFrame(TSentLogForm form) {
    // The bus link shows what went onto the shared wire byte for byte,
    // stuffing included, as a line analyser on the bus would see it and
    // only once it is out. The modem link shows the frame as it was built:
    // the modem's data channel carries it to one site, and the frame before
    // stuffing is the one to read there (its "<--" answers are shown
    // unstuffed too).
    if (form == TSentLogForm::AsBuilt) Port.Log("-->" + StreamToHex(TxBuffer));
    EscapeFrame(TxBuffer);
    if (Device->WriteAll(TxBuffer.Data().data(), TxBuffer.Size())) {
        if (Monitor) Monitor->CountSent();
        if (form == TSentLogForm::OnTheWire) Port.Log("-->" + StreamToHex(TxBuffer));
    } else {
        if (Monitor) Monitor->CountLineError(TLineError::Write);
        Port.Log("ERROR " + StreamToHex(TxBuffer));
    }
}

void TLinkThread::ShowQueues() {
    if (!Monitor) return;
    const std::size_t out = OutQueue.Count(), in = InQueue.Count();
    if (out != ShownOut) Monitor->ShowOutQueue(ShownOut = out);
    if (in != ShownIn) Monitor->ShowInQueue(ShownIn = in);
}

void TLinkThread::ResetQueuesAndLine() {
    const bool finalReset = Stopping();
    const auto giveUpAt = TClock::now() + kFinalBusyLimit;
    for (TMessagesList* q : {&OutQueue, &InQueue}) {
        TBusyHold hold(*q, [&] { return BusyPause(finalReset, giveUpAt); });
        if (hold.Held()) q->FreeAll();
    }
    DispatchPending = false;
    Device->SetRts(true);
    Device->SetDtr(true);
    Device->Purge(true, false);
    Device->Purge(false, true);
    Receiver.Reset();
    PurgeRequested_ = false;
    if (Monitor) {
        Monitor->SetRX(false);
        Monitor->SetTX(false);
        Monitor->SetDTR(true);
        Monitor->SetRTS(true);
    }
    ResetRequested_ = false;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortMonitor.h"

#include "SignalReply.h"

#include <QThread>
#include <algorithm>

// The panel starts in its reset state; that reset goes through OnOwnThread like every other
// change.
TPortMonitor::TPortMonitor(IOperatorMessages* messages, QObject* parent)
    : QObject(parent), messages_(messages) {
    Reset();
}

// Runs f at once on the monitor's own thread, otherwise queues it to that thread. Panel state and
// views are thus only touched there, and a call from another thread returns before its change is
// made, which is why the lambdas capture texts by copy.
template <class F> void TPortMonitor::OnOwnThread(F f) {
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

// Views are not owned and are not passed through OnOwnThread. A view added twice gets every event
// twice, and RemoveView drops all of its entries.
void TPortMonitor::AddView(IPortMonitorView* view) {
    views_.push_back(view);
}

void TPortMonitor::RemoveView(IPortMonitorView* view) {
    std::erase(views_, view);
}

void TPortMonitor::PanelChanged() {
    for (auto* v : views_)
        v->PanelChanged(*this);
}

// Only the TX and RX lamps are switched off. The four modem status lamps, the state text and the
// GSM visibility keep their values.
void TPortMonitor::Reset() {
    OnOwnThread([this] {
        lines_.clear();
        for (auto* v : views_)
            v->MemoCleared();
        sent_ = received_ = errors_ = 0;
        lineErrors_ = {};
        inQueue_ = outQueue_ = 0;
        gsmLevel_.assign(1, '0'); // not = "0": GCC 12 -O3 warns falsely (-Wrestrict)
        lamps_[static_cast<std::size_t>(TLamp::TX)] = false;
        lamps_[static_cast<std::size_t>(TLamp::RX)] = false;
        PanelChanged();
    });
}

void TPortMonitor::AddLine(const std::string& text) {
    OnOwnThread([this, text] {
        // Emptied rather than trimmed, so that appending stays cheap on a
        // long session.
        if (lines_.size() > kMemoLimit) {
            lines_.clear();
            for (auto* v : views_)
                v->MemoCleared();
        }
        lines_.push_back(text);
        for (auto* v : views_)
            v->LineAdded(text);
    });
}

void TPortMonitor::ShowState(const std::string& text) {
    OnOwnThread([this, text] {
        state_ = text;
        PanelChanged();
    });
}

void TPortMonitor::CountSent() {
    OnOwnThread([this] {
        ++sent_;
        PanelChanged();
    });
}

void TPortMonitor::CountReceived() {
    OnOwnThread([this] {
        ++received_;
        PanelChanged();
    });
}

void TPortMonitor::CountErrors() {
    OnOwnThread([this] {
        ++errors_;
        PanelChanged();
    });
}

// Adds n to the kind's own counter. Noise and overflow stay out of the total: a CRC error followed
// by three noise bytes raises the total by 1 and the noise count by 3.
void TPortMonitor::CountLineError(TLineError kind, unsigned long long n) {
    OnOwnThread([this, kind, n] {
        lineErrors_[kind] += n;
        if (kind != TLineError::Noise && kind != TLineError::Overflow) errors_ += n;
        PanelChanged();
    });
}

void TPortMonitor::ShowInQueue(std::size_t n) {
    OnOwnThread([this, n] {
        inQueue_ = n;
        PanelChanged();
    });
}

void TPortMonitor::ShowOutQueue(std::size_t n) {
    OnOwnThread([this, n] {
        outQueue_ = n;
        PanelChanged();
    });
}

void TPortMonitor::SetLamp(TLamp lamp, bool on) {
    OnOwnThread([this, lamp, on] {
        lamps_[static_cast<std::size_t>(lamp)] = on;
        PanelChanged();
    });
}

// Sets the four status lamps from the status bits; TX and RX are left to SetLamp.
void TPortMonitor::ShowModemStatus(std::uint8_t status) {
    OnOwnThread([this, status] {
        lamps_[static_cast<std::size_t>(TLamp::DSR)] = (status & kStatusDsr) != 0;
        lamps_[static_cast<std::size_t>(TLamp::CTS)] = (status & kStatusCts) != 0;
        lamps_[static_cast<std::size_t>(TLamp::RI)] = (status & kStatusRi) != 0;
        lamps_[static_cast<std::size_t>(TLamp::DCD)] = (status & kStatusDcd) != 0;
        PanelChanged();
    });
}

void TPortMonitor::ShowSignal(const std::string& reply) {
    OnOwnThread([this, reply] {
        // Empty replies and bare result lines are no reading and leave the shown level as it is.
        if (reply.empty() || reply == "OK" || reply == "ERROR") return;
        const std::optional<int> level = ParseCsqLevel(reply);
        // A reply without a level shows as below the scale, with no warning.
        if (!level) {
            gsmLevel_ = ">-113 dBm";
        } else {
            // 99 is the modem's "not known"; 32..98 and above are no
            // reading at all. Neither is a level to show as dBm.
            const int n = *level;
            const bool measured = n <= 31 && n != 99;
            // Levels 0 and 1 give a warning but are still shown, so 1 shows -111dBm; 20 shows
            // -73dBm with no warning. A reading of 99 gives the warning and shows as below the
            // scale.
            if (n < 2 || !measured) {
                if (messages_) messages_->ShowMessage("Received signal less than 110 dBm");
            }
            if (measured) {
                gsmLevel_ = std::to_string(2 * n - 113);
                gsmLevel_.append("dBm");
            } else {
                gsmLevel_ = ">-113 dBm";
            }
        }
        PanelChanged();
    });
}

void TPortMonitor::ShowGsmLevel(bool visible) {
    OnOwnThread([this, visible] {
        gsmVisible_ = visible;
        PanelChanged();
    });
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <thread>

namespace {
// Set only by TEventThreadScope, and per thread, so marking one session thread leaves every other
// thread sleeping in Delay.
thread_local bool tMarked = false;
} // namespace

bool OnEventThread() {
    if (tMarked) return true;
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Saving the earlier mark lets nested scopes on one thread restore it in reverse order.
TEventThreadScope::TEventThreadScope() : before_(tMarked) {
    tMarked = true;
}

TEventThreadScope::~TEventThreadScope() {
    tMarked = before_;
}

void ProcessPendingEvents() {
    if (OnEventThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Delay(long ms) {
    if (ms <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!OnEventThread()) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    // A Qt timer may fire a little early; the loop goes on until the
    // monotonic deadline has really passed.
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        // Rounded up, so 0.3 ms left asks for 1 ms rather than 0, which would make the loop spin.
        const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // A fresh loop and timer each round; other events run inside exec until the timer quits
        // it.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The cap keeps the value within int; a longer pause simply takes several rounds.
        timer.start(static_cast<int>(std::min<long long>(leftMs, 1'000'000)));
        loop.exec();
    }
}

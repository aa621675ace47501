// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metrics.h"
#include "Supervisor.h"

#include <QMetaObject>
#include <QThread>
#include <future>
#include <memory>
#include <stdexcept>

std::function<std::string()> MetricsProvider(TSupervisor& supervisor,
                                             std::chrono::milliseconds wait) {
    return [&supervisor, wait] {
        if (QThread::currentThread() == supervisor.thread())
            return RenderMetrics(supervisor.MetricsSnapshot());
        // Not a blocking queued call: a supervisor thread that is itself
        // waiting for the server (stopping it) would never run it.
        auto promise = std::make_shared<std::promise<TServiceSnapshot>>();
        std::future<TServiceSnapshot> future = promise->get_future();
        QMetaObject::invokeMethod(
            &supervisor,
            [&supervisor, promise] { promise->set_value(supervisor.MetricsSnapshot()); },
            Qt::QueuedConnection);
        if (future.wait_for(wait) != std::future_status::ready)
            throw std::runtime_error("the supervisor did not answer in time");
        // A call the supervisor dropped unrun (it was destroyed) breaks the
        // promise, which get() reports as an exception too.
        return RenderMetrics(future.get());
    };
}

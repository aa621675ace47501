// SPDX-License-Identifier: GPL-3.0-or-later
// One supervised site on a thread of its own: the port, the session
// controller and its link thread live there, since the controller's waits
// run that thread's events and two sessions must never share them. The
// worker keeps a standing session on a direct line: it discovers the
// devices, scans them on schedule, and when the line drops or the site
// falls silent it closes the session and tries again after a back-off.
// Everything it learns leaves the thread as a TSiteReport, posted to the
// thread of the receiver given at start.
#pragma once

#include "Backoff.h"
#include "SerialComm.h"
#include "SiteReport.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class ISerialProvider;

// What a worker needs to know of its site.
struct TSiteLine {
    std::string name;
    // A device path, a serial device server's address or "sim:...".
    std::string port;
    std::string password;
    std::chrono::milliseconds scanEvery{10000};
    // Every parameter, not only those the devices watch against limits.
    bool scanAll = false;
    // Discovery that has found no device by then counts as no answer.
    std::chrono::milliseconds discoveryTimeout{60000};
    // This many scans in a row without any answer: the site has stopped
    // answering.
    int silentScans = 3;
    TPortTimings portTimings;
};

class TSiteThread {
public:
    using TReceiver = std::function<void(const TSiteReport&)>;

    // `provider` opens the site's port (owned; it lives and dies on the
    // worker's thread with the port). Reports run `onReport` on the thread
    // of `receiver` (not owned; must outlive this object).
    TSiteThread(TSiteLine line, std::unique_ptr<ISerialProvider> provider, QObject& receiver,
                TReceiver onReport);
    // Ends the session and joins the thread.
    ~TSiteThread();
    TSiteThread(const TSiteThread&) = delete;
    TSiteThread& operator=(const TSiteThread&) = delete;

    void Start();
    // Scans at once instead of at the next scheduled time.
    void ScanNow();
    const std::string& Name() const { return name_; }

private:
    class TWorker;
    class TThread;

    std::string name_;
    std::unique_ptr<TThread> thread_;
};

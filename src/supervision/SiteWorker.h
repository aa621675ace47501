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
#include "Sites.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class ISerialProvider;
class TSessionRecorder;

// The lines that several sites share (a modem that calls them in turn): a
// worker holds its line for the length of a call, and a worker that finds
// it held queues for it, so that a site called often cannot keep the others
// from their turn. Safe from any thread.
class TLineLocks {
public:
    // True when `site` now holds `line`: the line was free and no site
    // queued before it. Otherwise `site` keeps (or takes) its place.
    bool TryTake(const std::string& line, const std::string& site);
    void Release(const std::string& line);

private:
    std::mutex mutex_;
    std::set<std::string> held_;
    std::map<std::string, std::deque<std::string>> waiting_;
};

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

    // A called site (dial-up, GSM): each call dials `phone`, discovers,
    // scans once and hangs up; calls start `callEvery` apart.
    bool called = false;
    std::string phone;
    std::chrono::milliseconds callEvery{3600000};
    // Shared with the other sites on the same line; may be null for a line
    // of its own.
    std::shared_ptr<TLineLocks> locks;

    // Where every session that came up is recorded, as this site (its row
    // in the sites directory); null: sessions are not recorded.
    std::shared_ptr<TSessionRecorder> history;
    TSiteRow directoryRow;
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
    // Scans at once instead of at the next scheduled time; calls a called
    // site now.
    void ScanNow();
    const std::string& Name() const { return name_; }

private:
    class TWorker;
    class TThread;

    std::string name_;
    std::unique_ptr<TThread> thread_;
};

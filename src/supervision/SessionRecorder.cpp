// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionRecorder.h"

#include "LANSession.h"
#include "SdbError.h"

std::string TSessionRecorder::Record(const std::string& start, const std::string& end,
                                     const TSiteRow& site, TObjectsList& devices) {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
        // A history records from the one device tree it is bound to, and
        // every worker has its own: it is opened for each session.
        TLANSessionList history(&devices, path_);
        history.AddSession(start, end, site);
        history.Close();
        const TOpenReport& report = history.Report();
        if (report.setAside) {
            return path_ + " could not be used (" + report.reason + ") and was moved to " +
                   report.setAsidePath + "; a new history was started";
        }
        return {};
    } catch (const ESDBError& e) {
        return "the session could not be recorded in " + path_ + ": " + e.reason();
    }
}

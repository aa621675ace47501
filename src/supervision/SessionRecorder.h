// SPDX-License-Identifier: GPL-3.0-or-later
// The service's own session history: every session a site worker opened,
// with the devices it found, in the same table file form as the window's
// history, so that the client lists and prints the service's sessions as
// it does the window's. The workers' threads record in turn; other
// processes are kept apart by the file's lock.
#pragma once

#include "Sites.h"

#include <mutex>
#include <string>

class TObjectsList;

class TSessionRecorder {
public:
    explicit TSessionRecorder(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }
    // Appends a session that came up, from `start` to `end` (the history's
    // date texts), for `site`, with every device of `devices`, and saves.
    // Empty when recorded, else why not. A history file that could not be
    // used was set aside first; that is told too, after recording.
    std::string Record(const std::string& start, const std::string& end, const TSiteRow& site,
                       TObjectsList& devices);

private:
    std::mutex mutex_;
    std::string path_;
};

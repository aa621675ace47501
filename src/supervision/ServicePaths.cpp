// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServicePaths.h"

#include <cstdlib>
#include <filesystem>

// The configuration's database= wins outright; the state directory is consulted only when it is
// empty.
std::string DatabasePath(const TServiceConfig& config) {
    if (!config.database.empty()) return config.database;
    const char* state = std::getenv("STATE_DIRECTORY");
    // systemd may list several directories, separated by ':'.
    std::string folder = state && *state ? std::string(state) : kDefaultStateDirectory;
    // With no ':' find returns npos and substr keeps the whole value, so "/a:/b" yields "/a" and
    // "/a" stays "/a".
    folder = folder.substr(0, folder.find(':'));
    return folder + "/tvsupervisord.db";
}

std::string ControlSocketPath(const std::string& database) {
    return database + ".control";
}

std::string SessionHistoryPath(const std::string& database) {
    // A bare file name such as "tvsupervisord-try.db" has an empty parent, so the history lands in
    // the working directory beside it.
    return (std::filesystem::path(database).parent_path() / "HistorySession.sdb").string();
}

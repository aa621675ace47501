// SPDX-License-Identifier: GPL-3.0-or-later
// Where the service and its client find the configuration, the database
// and the control socket, so that both ends agree without being told.
#pragma once

#include "ServiceConfig.h"

#include <string>

// The installed configuration file.
inline constexpr char kDefaultConfigPath[] = "/etc/tvsupervisor/tvsupervisord.conf";
// The state directory the system service gets; the service may be given
// another in $STATE_DIRECTORY.
inline constexpr char kDefaultStateDirectory[] = "/var/lib/tvsupervisor";

// The configuration's database=, else tvsupervisord.db in the state
// directory ($STATE_DIRECTORY when set, else the installed one).
std::string DatabasePath(const TServiceConfig& config);
// The control socket: beside the database, so that whoever may read the
// one finds the other.
std::string ControlSocketPath(const std::string& database);
// The service's session history: HistorySession.sdb beside the database,
// the window's file name for its own history, so that the client reads
// either the same way.
std::string SessionHistoryPath(const std::string& database);

// A configuration to try the service without writing one: the simulated
// reference site on a bus line, its database in the working directory.
inline constexpr char kTryConfig[] = "; The configuration tvsupervisord --try runs.\n"
                                     "[service]\n"
                                     "database = tvsupervisord-try.db\n"
                                     "\n"
                                     "[site reference]\n"
                                     "port = sim:reference\n"
                                     "line = bus\n"
                                     "scan = 5\n";

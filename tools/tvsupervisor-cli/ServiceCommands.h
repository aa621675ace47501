// SPDX-License-Identifier: GPL-3.0-or-later
// The client's commands for the supervision service: status, alarms and
// values read the service's database; ack, shelve, unshelve,
// out-of-service and call ask the running service through its control
// socket. Both are found from the service's configuration file, as the
// service finds them.
#pragma once

#include "CliArgs.h"
#include "ServiceConfig.h"

#include <ostream>

// The service's configuration file as the client needs it: its sites and
// where its database is. Its password files stay unread, being the
// service's secret. A file that cannot be read or holds an error is thrown
// as an ECliFailure.
TServiceConfig LoadClientConfig(const std::string& path);

// Writes the result to `out` and returns the exit status; a failure is
// thrown as an ECliFailure.
int RunServiceCommand(const TCliOptions& options, std::ostream& out);

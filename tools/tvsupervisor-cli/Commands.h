// SPDX-License-Identifier: GPL-3.0-or-later
// The client's commands. Each returns the exit status and writes its
// result to `out`; a failure is one line on `err`.
#pragma once

#include "CliArgs.h"
#include "CliStatus.h"

#include <ostream>

// `executable` names the program file, whose place decides where the INI
// file and the Data folder are.
int RunCommand(const TCliOptions& options, const std::string& executable, std::ostream& out,
               std::ostream& err);

// SPDX-License-Identifier: GPL-3.0-or-later
// How a command of the client ends: its exit status, and in failure one
// line for standard error with it.
#pragma once

#include <stdexcept>
#include <string>

enum TCliStatus {
    kExitOk = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitTimeout = 3,
    kExitInterrupted = 130
};

class ECliFailure : public std::runtime_error {
public:
    ECliFailure(const std::string& what, int status = kExitFailure)
        : std::runtime_error(what), status_(status) {}
    int Status() const { return status_; }

private:
    int status_;
};

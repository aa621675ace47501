// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes and the access password dialog of a session, behind one
// seam: the main window answers with real dialogs, tests with set answers,
// so no flow waits on a modal loop nobody can close.
#pragma once

#include <optional>
#include <string>

class ISessionMessages {
public:
    virtual ~ISessionMessages() = default;
    // One of the system's fixed texts (8-bit, as the session gives it).
    virtual void ShowMessage(const std::string& text) = 0;
    // The typed password on OK, none on Cancel.
    virtual std::optional<std::string> AskPassword() = 0;
};

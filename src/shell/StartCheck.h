// SPDX-License-Identifier: GPL-3.0-or-later
// A start without a person, to check an installation (`tvsupervisor
// --check-start`): the program starts as it always does, the first-start
// offer is taken, every other dialog is cancelled and every message goes to
// standard error; once the start-up has run, what the window offers and
// what went wrong are printed and the program ends.
#pragma once

#include "Dialogs.h"

#include <ostream>
#include <string>
#include <vector>

class TForm1Orv2Main;

class TUnattendedDialogs final : public IDialogs {
public:
    explicit TUnattendedDialogs(std::ostream& err) : err_(err) {}
    // A start tells the operator only of what went wrong: each message is a
    // problem.
    void Tell(QWidget* parent, const QString& text, TMessageKind kind) override;
    // Yes: the only question of a start is the first-start offer.
    bool Confirm(const QString& text) override;
    // A problem, and its way out not taken.
    bool Offer(QWidget* parent, const QString& text, const QString& action) override;
    // Every dialog is cancelled, which changes nothing.
    std::optional<QString> OpenFileName(QWidget* parent, const QString& folder) override;
    std::optional<QString> SaveFileName(QWidget* parent, const QString& folder) override;
    int Exec(QDialog& dialog) override;

    const std::vector<std::string>& Problems() const { return problems_; }

private:
    void Cancelled(const QString& title);

    std::ostream& err_;
    std::vector<std::string> problems_;
};

// After FormCreate: "shown", one "connect" line per item of the Connect
// drop-down and one "problem" line per message of the start on `out`. 0
// when the main window is shown and nothing went wrong, else 1.
int ReportStart(const TForm1Orv2Main& form, const TUnattendedDialogs& dialogs, std::ostream& out);

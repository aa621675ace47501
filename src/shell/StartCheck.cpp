// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartCheck.h"

#include "MainWindow.h"

#include <QDialog>
#include <QMenu>
#include <algorithm>

// Every message counts as a problem, including one the caller meant only as information: the kind
// is ignored, and the text goes both to the error stream and into Problems() for ReportStart.
void TUnattendedDialogs::Tell(QWidget*, const QString& text, TMessageKind) {
    err_ << "tvsupervisor: " << text.toStdString() << '\n';
    problems_.push_back(text.toStdString());
}

// Logged but not recorded, so a confirmed question on its own never turns the exit code to 1.
bool TUnattendedDialogs::Confirm(const QString& text) {
    err_ << "tvsupervisor: " << text.toStdString() << " (answered Yes)\n";
    return true;
}

// Passed through Tell, so the offer counts as a problem; false means its action is not run.
bool TUnattendedDialogs::Offer(QWidget* parent, const QString& text, const QString&) {
    Tell(parent, text, TMessageKind::Refusal);
    return false;
}

void TUnattendedDialogs::Cancelled(const QString& title) {
    err_ << "tvsupervisor: the dialog \"" << title.toStdString() << "\" was cancelled\n";
}

std::optional<QString> TUnattendedDialogs::OpenFileName(QWidget*, const QString&) {
    Cancelled(QStringLiteral("Open File"));
    return std::nullopt;
}

std::optional<QString> TUnattendedDialogs::SaveFileName(QWidget*, const QString&) {
    Cancelled(QStringLiteral("Save File"));
    return std::nullopt;
}

// The dialog is never shown; its window title names it in the log.
int TUnattendedDialogs::Exec(QDialog& dialog) {
    Cancelled(dialog.windowTitle());
    return QDialog::Rejected;
}

int ReportStart(const TForm1Orv2Main& form, const TUnattendedDialogs& dialogs, std::ostream& out) {
    if (form.isVisible()) out << "shown  " << form.windowTitle().toStdString() << '\n';
    for (const QAction* item : form.PopupMenuConnection()->actions())
        out << "connect  " << item->text().toStdString() << '\n';
    // The problem is taken by value, so replacing newlines changes only the printed copy, not
    // Problems().
    for (std::string problem : dialogs.Problems()) {
        // One line each, for scripts that read the report line by line.
        std::replace(problem.begin(), problem.end(), '\n', ' ');
        out << "problem  " << problem << '\n';
    }
    // Example: a shown window with one problem gives 1, and a hidden window with no problems also
    // gives 1.
    return form.isVisible() && dialogs.Problems().empty() ? 0 : 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartCheck.h"

#include "MainWindow.h"

#include <QDialog>
#include <QMenu>
#include <algorithm>

void TUnattendedDialogs::ShowMessage(const std::string& text) {
    err_ << "tvsupervisor: " << text << '\n';
    problems_.push_back(text);
}

bool TUnattendedDialogs::Confirm(const QString& text) {
    err_ << "tvsupervisor: " << text.toStdString() << " (answered Yes)\n";
    return true;
}

int TUnattendedDialogs::Exec(QDialog& dialog) {
    err_ << "tvsupervisor: the dialog \"" << dialog.windowTitle().toStdString()
         << "\" was cancelled\n";
    return QDialog::Rejected;
}

int ReportStart(const TForm1Orv2Main& form, const TUnattendedDialogs& dialogs, std::ostream& out) {
    if (form.isVisible()) out << "shown  " << form.windowTitle().toStdString() << '\n';
    for (const QAction* item : form.PopupMenuConnection()->actions())
        out << "connect  " << item->text().toStdString() << '\n';
    for (std::string problem : dialogs.Problems()) {
        // One line each, for scripts that read the report line by line.
        std::replace(problem.begin(), problem.end(), '\n', ' ');
        out << "problem  " << problem << '\n';
    }
    return form.isVisible() && dialogs.Problems().empty() ? 0 : 1;
}

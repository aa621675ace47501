// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartCheck.h"

#include "MainWindow.h"

#include <QDialog>
#include <QMenu>

void TUnattendedDialogs::ShowMessage(const std::string& text) {
    err_ << "tvsupervisor: " << text << '\n';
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

int ReportStart(const TForm1Orv2Main& form, std::ostream& out) {
    if (!form.isVisible()) return 1;
    out << "shown  " << form.windowTitle().toStdString() << '\n';
    for (const QAction* item : form.PopupMenuConnection()->actions())
        out << "connect  " << item->text().toStdString() << '\n';
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dialogs.h"

#include <QDialog>
#include <QMessageBox>

void TMessageBoxes::ShowMessage(const std::string& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("TV Transmitter"),
                    QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TMessageBoxes::Confirm(const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                    QMessageBox::Yes | QMessageBox::No, parent_);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

int TMessageBoxes::Exec(QDialog& dialog) {
    return dialog.exec();
}

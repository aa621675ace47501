// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogPrompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

// Plain text keeps characters such as "<" in a path from being read as markup.
void TMessageBoxPrompts::Refuse(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The only buttons are Cancel and the named action, which is the default. Closing the box or
// pressing Escape returns false.
bool TMessageBoxPrompts::Offer(QWidget* parent, const QString& text, const QString& action) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), text, QMessageBox::Cancel,
                    parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* take = box.addButton(action, QMessageBox::AcceptRole);
    box.setDefaultButton(take);
    box.exec();
    return box.clickedButton() == take;
}

std::optional<QString> TMessageBoxPrompts::AskPassword(QWidget* parent) {
    bool ok = false;
    // ok is false on Cancel. An empty password confirmed with OK still comes back as an empty
    // string.
    const QString text =
        QInputDialog::getText(parent, QStringLiteral("Access control"), QStringLiteral("Password"),
                              QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return text;
}

namespace {
std::optional<QString> LibraryFile(QWidget* parent, const QString& folder, bool save) {
    QFileDialog dialog(parent, save ? QStringLiteral("Save File") : QStringLiteral("Open File"),
                       folder, QStringLiteral("*.sdb"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("sdb"));
    // A cancelled dialog, or one with no file chosen, answers with no value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
} // namespace

std::optional<QString> TMessageBoxPrompts::OpenFileName(QWidget* parent, const QString& folder) {
    return LibraryFile(parent, folder, false);
}

std::optional<QString> TMessageBoxPrompts::SaveFileName(QWidget* parent, const QString& folder) {
    return LibraryFile(parent, folder, true);
}

// Only the result code of exec is returned.
int TMessageBoxPrompts::RunModal(QDialog& dialog) {
    return dialog.exec();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dialogs.h"

#include "PasswordDialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

void IDialogs::ShowMessage(const std::string& text) {
    // There is no parent here, so Tell places the notice over window_.
    Tell(nullptr, QString::fromStdString(text), TMessageKind::Notice);
}

std::optional<QString> IDialogs::AskPassword(QWidget* parent) {
    TPasswordDlg dialog(parent);
    // The password dialog runs through Exec, so the answer can come from whatever runs dialogs for
    // this instance.
    if (Exec(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.Password()->text();
}

void TMessageBoxes::Tell(QWidget* parent, const QString& text, TMessageKind kind) {
    const bool notice = kind == TMessageKind::Notice;
    // Notices get an information box; every other kind gets a warning titled "Error". A null
    // parent falls back to window_.
    QMessageBox box(notice ? QMessageBox::Information : QMessageBox::Warning,
                    notice ? QStringLiteral("TV Transmitter") : QStringLiteral("Error"), text,
                    QMessageBox::Ok, parent ? parent : window_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TMessageBoxes::Confirm(const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                    QMessageBox::Yes | QMessageBox::No, window_);
    box.setTextFormat(Qt::PlainText);
    // No is the default, so pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool TMessageBoxes::Offer(QWidget* parent, const QString& text, const QString& action) {
    // Unlike Tell, the parent is passed as given, with no fallback to window_. The box returns
    // true only when the action button is clicked.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), text, QMessageBox::Cancel,
                    parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* take = box.addButton(action, QMessageBox::AcceptRole);
    box.setDefaultButton(take);
    box.exec();
    return box.clickedButton() == take;
}

namespace {
std::optional<QString> LibraryFile(QWidget* parent, const QString& folder, bool save) {
    QFileDialog dialog(parent, save ? QStringLiteral("Save File") : QStringLiteral("Open File"),
                       folder, QStringLiteral("*.sdb"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("sdb"));
    // Cancelling, or choosing no file, answers with no value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
} // namespace

std::optional<QString> TMessageBoxes::OpenFileName(QWidget* parent, const QString& folder) {
    return LibraryFile(parent, folder, false);
}

std::optional<QString> TMessageBoxes::SaveFileName(QWidget* parent, const QString& folder) {
    return LibraryFile(parent, folder, true);
}

// Runs the dialog modally and returns its result code.
int TMessageBoxes::Exec(QDialog& dialog) {
    return dialog.exec();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordDialogs.h"

#include "ValueLabel.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Adds OK and Cancel, wired to accept and reject. OK is the default button, so Enter accepts.
QDialogButtonBox* OkCancel(QDialog* dialog, const QString& okText) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setAccessibleName(ok->text());
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setAccessibleName(cancel->text());
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
} // namespace

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QStringLiteral("Access control"));
    setAccessibleName(windowTitle());
    auto* label = new QLabel(QStringLiteral("Enter password:"), this);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("Password"));
    password_->setAccessibleName(QStringLiteral("Access password"));
    password_->setEchoMode(QLineEdit::Password);
    label->setBuddy(password_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(password_);
    layout->addWidget(OkCancel(this, QStringLiteral("OK")));
    // The dialog keeps its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TFormNewPassword::TFormNewPassword(const QString& current, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormNewPassword"));
    setWindowTitle(QStringLiteral("Change Password"));
    setAccessibleName(windowTitle());
    // The old password is shown as a label and also prefilled in the edit, so OK without typing
    // keeps it.
    oldPassword_ = NameValueLabel(new QLabel(current, this), QStringLiteral("Old password"));
    oldPassword_->setObjectName(QStringLiteral("LabelOldPassword"));
    editPassword_ = new QLineEdit(current, this);
    editPassword_->setObjectName(QStringLiteral("EditPassword"));
    editPassword_->setAccessibleName(QStringLiteral("New password"));
    // Setting the limit after the text cuts a current password longer than kMaxLength in the edit,
    // while the label keeps it whole.
    editPassword_->setMaxLength(kMaxLength);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Old Password"), oldPassword_);
    form->addRow(QStringLiteral("Enter new password:"), editPassword_);
    auto* buttons = OkCancel(this, QStringLiteral("OK"));
    // Cancel puts the old password back, so nothing typed survives it.
    connect(buttons, &QDialogButtonBox::rejected, this,
            [this] { editPassword_->setText(oldPassword_->text()); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// After Cancel this returns the old password, as restored into the edit.
QString TFormNewPassword::NewPassword() const {
    return editPassword_->text();
}

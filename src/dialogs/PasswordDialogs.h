// SPDX-License-Identifier: GPL-3.0-or-later
// The access dialog and the dialog that changes the password.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget* parent = nullptr);
    QLineEdit* Password() const { return password_; }

private:
    QLineEdit* password_;
};

class TFormNewPassword : public QDialog {
    Q_OBJECT
public:
    // The longest password the dialog lets one type.
    static constexpr int kMaxLength = 6;
    TFormNewPassword(const QString& current, QWidget* parent = nullptr);
    QString NewPassword() const;

private:
    QLabel* oldPassword_;
    QLineEdit* editPassword_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// The service connection in the window's settings: the service's address
// and the user the operator's changes are made as. The password typed here
// goes to the desktop keyring, never to the INI file; left empty, the one
// kept there stays. An empty address means no service.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

class TServiceConnectionDialog : public QDialog {
    Q_OBJECT
public:
    TServiceConnectionDialog(const QString& url, const QString& user, QWidget* parent = nullptr);

    QString Url() const;
    QString User() const;
    // Empty: keep the one in the keyring.
    QString Password() const;

    // Refuses (and says why under the fields) an address that is not an
    // http or https URL with a host, and a password without a user.
    void done(int result) override;

private:
    QLineEdit* url_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLabel* problem_;
};

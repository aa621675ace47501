// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceConnectionDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Each field gets an object name, so it can be looked up with findChild, and an accessible name
// for screen readers; the layout that later takes it becomes its owner.
QLineEdit* Edit(const char* name, const QString& spoken, const QString& text) {
    auto* e = new QLineEdit(text);
    e->setObjectName(QLatin1String(name));
    e->setAccessibleName(spoken);
    e->setMinimumWidth(280);
    return e;
}
} // namespace

TServiceConnectionDialog::TServiceConnectionDialog(const QString& url, const QString& user,
                                                   QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ServiceConnection"));
    setWindowTitle(tr("Supervision service"));
    setAccessibleName(tr("Supervision service connection"));
    url_ = Edit("ServiceUrl", tr("Service address"), url);
    url_->setPlaceholderText(QStringLiteral("https://supervisor.example:9108"));
    user_ = Edit("ServiceUser", tr("User"), user);
    // The password field always starts empty whatever is kept, so the stored password is never put
    // into the dialog.
    password_ = Edit("ServicePassword", tr("Password"), QString());
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(tr("unchanged (kept in the desktop keyring)"));
    // Hidden until done() refuses the input; plain text keeps a message from being read as rich
    // text.
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("ServiceProblem"));
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->hide();

    auto* form = new QFormLayout;
    form->addRow(tr("Service address:"), url_);
    form->addRow(tr("User:"), user_);
    form->addRow(tr("Password:"), password_);
    auto* note = new QLabel(tr("Leave the address empty to work without a service."));
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
}

// Trimmed, so spaces around the address never reach the URL check or the caller.
QString TServiceConnectionDialog::Url() const {
    return url_->text().trimmed();
}
QString TServiceConnectionDialog::User() const {
    return user_->text().trimmed();
}
// Not trimmed, unlike the address and user: spaces may be part of a password.
QString TServiceConnectionDialog::Password() const {
    return password_->text();
}

void TServiceConnectionDialog::done(int result) {
    if (result == QDialog::Accepted) {
        QString why;
        // StrictMode makes QUrl reject malformed input instead of correcting it.
        const QUrl url(Url(), QUrl::StrictMode);
        if (!Url().isEmpty() &&
            (!url.isValid() || url.host().isEmpty() ||
             (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))))
            why = tr("The address must be an http:// or https:// address with a host, "
                     "such as https://supervisor:9108.");
        else if (!Password().isEmpty() && User().isEmpty())
            why = tr("A password needs the user it belongs to.");
        // Returning without QDialog::done keeps the dialog open with what was typed. Cancel is
        // never checked and closes at once.
        if (!why.isEmpty()) {
            problem_->setText(why);
            problem_->show();
            return;
        }
    }
    QDialog::done(result);
}

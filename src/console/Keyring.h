// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window keeps the password it sends the service: the desktop's
// keyring, never the INI file. Behind an interface so that the tests keep
// it in memory. Every call answers exactly once, also when the keyring is
// missing, locked or never answers (then after a time-out with why), so
// the window never waits on it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

struct TKeyringAnswer {
    bool ok = false;
    // Read: the password; empty when none is stored (still ok).
    QString password;
    // Why not, in words for the operator.
    QString error;
};

class IKeyring {
public:
    using TDone = std::function<void(const TKeyringAnswer&)>;
    virtual ~IKeyring() = default;
    // `account` names the password ("alice at https://host:9108").
    virtual void Read(const QString& account, TDone done) = 0;
    virtual void Write(const QString& account, const QString& password, TDone done) = 0;
};

// The desktop's keyring through QtKeychain.
class TDesktopKeyring final : public QObject, public IKeyring {
public:
    explicit TDesktopKeyring(QObject* parent = nullptr, int timeoutMs = 10000);
    void Read(const QString& account, TDone done) override;
    void Write(const QString& account, const QString& password, TDone done) override;

private:
    int timeoutMs_;
};

// The account a service connection's password is kept under.
QString KeyringAccount(const QString& url, const QString& user);

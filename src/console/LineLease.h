// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of borrowing a supervised site's line: before the
// window opens the port the service holds, it asks the service to lend it
// the line, renews the lease while connected, and returns it when the
// session ends. A window that dies stops renewing, and the service takes
// the line back when the lease runs out. The port is opened only once the
// service has answered that it let it go.
#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>

class QJsonObject;
class QNetworkAccessManager;

class TLineLease : public QObject {
    Q_OBJECT
public:
    // The lease asked for, and how often it is renewed within it.
    static constexpr int kLeaseSeconds = 30;
    static constexpr int kRenewMs = 10'000;

    explicit TLineLease(QObject* parent = nullptr);
    ~TLineLease() override;

    void SetService(const QUrl& base, const QString& user, const QString& password);
    void SetTimeout(int ms) { timeoutMs_ = ms; }

    // Asks for `site`'s line; Borrowed tells the answer. Renewing starts
    // with the lease.
    void Borrow(const QString& site);
    // Gives the line back (the session has ended); nothing when none is
    // held.
    void Return();
    bool Held() const { return !lease_.isEmpty(); }
    QString Site() const { return site_; }

signals:
    // The service lent the line (the port is free) or refused with why.
    void Borrowed(bool ok, const QString& error);
    // A renewal was refused or not answered: the service may take the
    // line back, and the session should end.
    void Lost(const QString& error);
    void Returned(bool ok, const QString& error);

private:
    void Post(const QString& operation, const QJsonObject& body,
              std::function<void(bool ok, const QJsonObject& answer, const QString& error)> done);
    void Renew();

    QNetworkAccessManager* network_;
    QUrl base_;
    QString user_;
    QString password_;
    int timeoutMs_ = 10'000;
    QString site_;
    QString lease_;
    QTimer renew_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineLease.h"

#include "ServiceDocuments.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

TLineLease::TLineLease(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
    // Every 10 s within a 30 s lease, so a renewal is sent about three times in each lease period.
    renew_.setInterval(kRenewMs);
    connect(&renew_, &QTimer::timeout, this, &TLineLease::Renew);
}

TLineLease::~TLineLease() = default;

void TLineLease::SetService(const QUrl& base, const QString& user, const QString& password) {
    base_ = base;
    user_ = user;
    password_ = password;
}

void TLineLease::Post(
    const QString& operation, const QJsonObject& body,
    std::function<void(bool ok, const QJsonObject& answer, const QString& error)> done) {
    QUrl url = base_;
    QString prefix = base_.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + QLatin1String("/api/v1/") + operation);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization",
                         "Basic " + (user_ + QLatin1Char(':') + password_).toUtf8().toBase64());
    QNetworkReply* reply =
        network_->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // deleteLater defers the deletion to the event loop, so the reply can still be read below.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->isOpen() ? reply->readAll() : QByteArray();
        if (status == 200) {
            done(true, QJsonDocument::fromJson(answer).object(), {});
            return;
        }
        // The message is chosen in this order: a fixed one for 401, else the service's own "error"
        // text, else the HTTP status, and with no status at all (0) the network error.
        QString message = RefusalText(answer);
        if (status == 401) message = tr("the service refused the user or the password");
        if (message.isEmpty())
            message = status ? tr("the service answered %1").arg(status) : reply->errorString();
        done(false, {}, message);
    });
}

void TLineLease::Borrow(const QString& site) {
    Post(QStringLiteral("lend"), {{"site", site}, {"seconds", kLeaseSeconds}},
         [this, site](bool ok, const QJsonObject& answer, const QString& error) {
             const QString lease = answer.value(QLatin1String("lease")).toString();
             // A 200 without a lease id counts as a refusal: nothing is stored and renewing does
             // not start, since renew and return both need the id.
             if (ok && lease.isEmpty()) {
                 emit Borrowed(false, tr("the service lent the line without naming the lease"));
                 return;
             }
             if (ok) {
                 site_ = site;
                 lease_ = lease;
                 renew_.start();
             }
             emit Borrowed(ok, error);
         });
}

void TLineLease::Renew() {
    if (!Held()) return;
    // The lease is captured as it was when sent, so an answer that comes after Return or a newer
    // Borrow is compared against the current one.
    Post(QStringLiteral("renew"), {{"site", site_}, {"lease", lease_}, {"seconds", kLeaseSeconds}},
         [this, lease = lease_](bool ok, const QJsonObject&, const QString& error) {
             // An answer to a lease given back meanwhile is no news.
             if (ok || lease != lease_) return;
             // Clearing the lease makes Held false, so the next Renew tick and any Return do
             // nothing.
             renew_.stop();
             lease_.clear();
             emit Lost(error);
         });
}

void TLineLease::Return() {
    if (!Held()) return;
    renew_.stop();
    // The body is built before lease_ is cleared; clearing before the post makes Held false at
    // once and turns any renewal answer still on its way into no news.
    const QJsonObject body{{"site", site_}, {"lease", lease_}};
    lease_.clear();
    Post(QStringLiteral("return"), body,
         [this](bool ok, const QJsonObject&, const QString& error) { emit Returned(ok, error); });
}

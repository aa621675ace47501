// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceClient.h"

#include "AlarmListModel.h"
#include "SiteStatesModel.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

TServiceClient::TServiceClient(TSiteStatesModel& sites, TAlarmListModel& alarms, QObject* parent)
    : QObject(parent), sitesModel_(sites), alarmsModel_(alarms),
      network_(new QNetworkAccessManager(this)),
      nowMs_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    // Polls every second unless SetInterval changes it; Poll skips kinds still in flight, so a
    // slow service does not get requests piled up.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TServiceClient::Poll);
}

TServiceClient::~TServiceClient() {
    // Aborts the requests still in flight and drops their answers.
    Stop();
}

void TServiceClient::SetConnection(const QUrl& base, const QString& user, const QString& password) {
    // Stops polling and drops answers from the old address; Start must be called again to resume.
    Stop();
    base_ = base;
    user_ = user;
    password_ = password;
}

void TServiceClient::Start() {
    timer_.start();
    Poll();
}

void TServiceClient::Stop() {
    timer_.stop();
    // Bumped before the aborts: an aborted reply still emits finished, and its handler, seeing an
    // old generation, must not report a loss.
    ++generation_;
    for (QNetworkReply* r : {sitesReply_.data(), alarmsReply_.data()})
        if (r) r->abort();
    sitesReply_.clear();
    alarmsReply_.clear();
}

QUrl TServiceClient::Url(const QString& path) const {
    QUrl url = base_;
    QString prefix = base_.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + QLatin1String("/api/v1/") + path);
    // Any query in the base address is dropped; only its path prefix is kept.
    url.setQuery(QString());
    return url;
}

void TServiceClient::Poll() {
    // A kind whose reply is still pending is not asked for again; the QPointer also becomes null
    // once a reply is deleted.
    if (!sitesReply_) Get(TKind::Sites);
    if (!alarmsReply_) Get(TKind::Alarms);
}

void TServiceClient::Get(TKind kind) {
    QNetworkRequest request(
        Url(kind == TKind::Sites ? QStringLiteral("sites") : QStringLiteral("alarms")));
    request.setTransferTimeout(timeoutMs_);
    QNetworkReply* reply = network_->get(request);
    (kind == TKind::Sites ? sitesReply_ : alarmsReply_) = reply;
    // Taken now, so that an answer arriving after Stop or SetConnection is dropped unseen.
    const quint64 generation = generation_;
    connect(reply, &QNetworkReply::finished, this, [this, kind, reply, generation] {
        reply->deleteLater();
        if (generation == generation_) Received(kind, reply);
    });
}

// The pending pointer is cleared first, so the next tick asks again whatever this answer turns out
// to be.
void TServiceClient::Received(TKind kind, QNetworkReply* reply) {
    (kind == TKind::Sites ? sitesReply_ : alarmsReply_).clear();
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString what = kind == TKind::Sites ? tr("the sites") : tr("the alarms");
    // No HTTP status together with a network error means a time-out, a refused connection or
    // similar; the error string is the reason.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        Lost(reply->errorString());
        return;
    }
    if (status != 200) {
        const QString refusal = RefusalText(body);
        // For example "the service answered 503 for the alarms: busy", with the suffix only when
        // the body has an "error" text.
        Lost(tr("the service answered %1 for %2%3")
                 .arg(status)
                 .arg(what, refusal.isEmpty() ? QString() : QLatin1String(": ") + refusal));
        return;
    }
    QString error;
    if (kind == TKind::Sites) {
        std::vector<TServiceSite> sites;
        // Parsed into a local, so a bad document leaves the previous sites in place.
        if (!ParseSitesDocument(body, sites, error)) {
            Lost(tr("%1 from the service cannot be read: %2").arg(what, error));
            return;
        }
        sites_ = std::move(sites);
        sitesFresh_ = true;
    } else {
        TAlarmsDocument alarms;
        if (!ParseAlarmsDocument(body, alarms, error)) {
            Lost(tr("%1 from the service cannot be read: %2").arg(what, error));
            return;
        }
        alarms_ = std::move(alarms);
        alarmsFresh_ = true;
        // The alarm list is shown at once; the sites wait for a pair.
        alarmsModel_.Show(alarms_);
    }
    // The sites' states need both documents: an alarm's acknowledgement is
    // only in the alarms.
    if (!sitesFresh_ || !alarmsFresh_) return;
    // Remembered before clearing, so ReachableChanged(true) is sent only when a lost period ends.
    const bool wasLost = lostSinceMs_ != 0;
    lostSinceMs_ = 0;
    problem_.clear();
    sitesModel_.Show(sites_, alarms_.alarms);
    emit Updated();
    if (wasLost) emit ReachableChanged(true);
}

void TServiceClient::Lost(const QString& why) {
    // Both flags drop, so the sites model is fed again only after a complete new pair has been
    // read.
    sitesFresh_ = alarmsFresh_ = false;
    problem_ = why;
    const bool wasLost = lostSinceMs_ != 0;
    // Kept across repeated failures: lost at 1000 and failing again at 3000, it still reads 1000
    // until a pair arrives.
    if (!wasLost) lostSinceMs_ = nowMs_();
    // Told on every failure, so the shown reason is always the latest.
    sitesModel_.ShowServiceLost(lostSinceMs_, why);
    if (!wasLost) emit ReachableChanged(false);
}

void TServiceClient::Post(const QString& operation, const QJsonObject& body) {
    QNetworkRequest request(Url(operation));
    request.setTransferTimeout(timeoutMs_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Only the changes carry basic authentication; the GETs go without it.
    request.setRawHeader("Authorization",
                         "Basic " + (user_ + QLatin1Char(':') + password_).toUtf8().toBase64());
    QNetworkReply* reply =
        network_->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply, operation] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->isOpen() ? reply->readAll() : QByteArray();
        if (status == 200) {
            emit OperationFinished(operation, true, QString());
            // The change shows at once rather than at the next tick.
            Poll();
            return;
        }
        QString message = RefusalText(answer);
        // The same choice of message as in TLineLease: a fixed one for 401, then the service's
        // text, then the status, then the network error.
        if (status == 401) message = tr("the service refused the user or the password");
        if (message.isEmpty())
            message = status ? tr("the service answered %1").arg(status) : reply->errorString();
        emit OperationFinished(operation, false, message);
    });
}

namespace {

// An empty comment leaves the key out of the body rather than sending an empty text.
QJsonObject WithComment(QJsonObject body, const QString& comment) {
    if (!comment.isEmpty()) body.insert(QStringLiteral("comment"), comment);
    return body;
}

} // namespace

void TServiceClient::Acknowledge(const QString& alarm, const QString& comment) {
    // Acknowledging one alarm and a whole site share the "ack" path and differ only in the key
    // sent.
    Post(QStringLiteral("ack"), WithComment({{QStringLiteral("alarm"), alarm}}, comment));
}

void TServiceClient::AcknowledgeSite(const QString& site, const QString& comment) {
    Post(QStringLiteral("ack"), WithComment({{QStringLiteral("site"), site}}, comment));
}

void TServiceClient::Shelve(const QString& alarm, int seconds, const QString& comment) {
    Post(QStringLiteral("shelve"),
         WithComment({{QStringLiteral("alarm"), alarm}, {QStringLiteral("seconds"), seconds}},
                     comment));
}

void TServiceClient::Unshelve(const QString& alarm) {
    Post(QStringLiteral("unshelve"), {{QStringLiteral("alarm"), alarm}});
}

void TServiceClient::SetOutOfService(const QString& site, bool on, const QString& comment) {
    Post(QStringLiteral("out-of-service"),
         WithComment({{QStringLiteral("site"), site}, {QStringLiteral("on"), on}}, comment));
}

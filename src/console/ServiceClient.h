// SPDX-License-Identifier: GPL-3.0-or-later
// The window's client of the supervision service's HTTP API. It asks for
// the sites and the alarms once per interval, at most one request of each
// kind at a time, each with a time-out, and feeds the models. A service
// that does not answer, answers with an error, or answers with a document
// this client cannot read is "unreachable since" the first such moment,
// and the sites model says so: a lost service is never shown as sites that
// are well. The operator's changes go as POSTs with basic authentication.
#pragma once

#include "ServiceDocuments.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class TAlarmListModel;
class TSiteStatesModel;

class TServiceClient : public QObject {
    Q_OBJECT
public:
    TServiceClient(TSiteStatesModel& sites, TAlarmListModel& alarms, QObject* parent = nullptr);
    ~TServiceClient() override;

    // `base`: the service's address ("http://host:9108"); `user` and
    // `password` for the changes (reading needs none).
    void SetConnection(const QUrl& base, const QString& user, const QString& password);
    // For the changes from now on; the polling goes on.
    void SetPassword(const QString& password) { password_ = password; }
    QUrl Base() const { return base_; }
    void SetInterval(int ms) { timer_.setInterval(ms); }
    void SetTimeout(int ms) { timeoutMs_ = ms; }
    // Where "unreachable since" takes its moments; the wall clock unless set.
    void SetClock(std::function<qint64()> nowMs) { nowMs_ = std::move(nowMs); }

    void Start();
    void Stop();
    // Asks for both documents now (a kind already asked for is not asked
    // again).
    void Poll();

    // Both documents came with the latest answers; false before the first.
    bool Reachable() const { return lostSinceMs_ == 0 && sitesFresh_ && alarmsFresh_; }
    qint64 UnreachableSinceMs() const { return lostSinceMs_; }
    QString Problem() const { return problem_; }

    // Each answers with OperationFinished.
    void Acknowledge(const QString& alarm, const QString& comment);
    void AcknowledgeSite(const QString& site, const QString& comment);
    void Shelve(const QString& alarm, int seconds, const QString& comment);
    void Unshelve(const QString& alarm);
    void SetOutOfService(const QString& site, bool on, const QString& comment);

signals:
    void ReachableChanged(bool reachable);
    // The models took a new pair of documents.
    void Updated();
    // `operation` as its path ("ack", "shelve" ...); `message` the
    // service's refusal or why it was not reached.
    void OperationFinished(const QString& operation, bool ok, const QString& message);

private:
    enum class TKind { Sites, Alarms };
    QUrl Url(const QString& path) const;
    void Get(TKind kind);
    void Received(TKind kind, QNetworkReply* reply);
    void Lost(const QString& why);
    void Post(const QString& operation, const QJsonObject& body);

    TSiteStatesModel& sitesModel_;
    TAlarmListModel& alarmsModel_;
    QNetworkAccessManager* network_;
    QTimer timer_;
    int timeoutMs_ = 5000;
    std::function<qint64()> nowMs_;
    QUrl base_;
    QString user_;
    QString password_;
    QPointer<QNetworkReply> sitesReply_;
    QPointer<QNetworkReply> alarmsReply_;
    // Bumped by SetConnection and Stop, so an answer to an earlier
    // connection's request is dropped.
    quint64 generation_ = 0;
    std::vector<TServiceSite> sites_;
    TAlarmsDocument alarms_;
    bool sitesFresh_ = false;
    bool alarmsFresh_ = false;
    qint64 lostSinceMs_ = 0;
    QString problem_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// What a trend window asks of the service: each shown parameter's logged
// values over the parts of the range it does not hold yet, and the sites'
// alarm journals over the range for the alarm periods. One request per
// curve at a time; an answer for an earlier service is dropped. The
// service caps the values of one answer, keeping the earliest: a long
// range of frequent scans comes in several answers, one after the other.
#pragma once

#include "TrendCurves.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <set>

class QNetworkAccessManager;
class QNetworkReply;

class TTrendFeed : public QObject {
    Q_OBJECT
public:
    // The most journal lines asked for a range (the service's own bound).
    static constexpr int kJournalLines = 10000;

    explicit TTrendFeed(TTrendCurvesModel& curves, QObject* parent = nullptr);
    ~TTrendFeed() override;

    // The service's address ("http://host:9108"); none: nothing is asked.
    void SetService(const QUrl& base);
    bool HasService() const { return base_.isValid() && !base_.isEmpty(); }
    void SetTimeout(int ms) { timeoutMs_ = ms; }
    // The most values asked for in one request; 0: as many as the service
    // gives in one answer. A span with more is read in pieces, each from
    // where the one before stopped.
    void SetValuesLimit(int limit) { valuesLimit_ = limit; }
    void SetClock(std::function<qint64()> nowMs) { nowMs_ = std::move(nowMs); }

    // Asks for what the curves lack of `range` and for its alarm periods.
    void Want(TTimeRange range);
    // Requests not answered yet.
    int Pending() const { return static_cast<int>(busy_.size()) + journals_; }

signals:
    // Why the latest request failed; empty once one succeeds.
    void Problem(const QString& text);
    // Every request asked for has been answered.
    void Settled();

private:
    QUrl Url(const QString& path, const QList<std::pair<QString, QString>>& query) const;
    void GetValues(int row, TTimeRange span);
    void GetJournal(const QString& site, TTimeRange range);
    // What of `asked` an answer covers: all of it, or up to where a capped
    // answer stopped.
    static TTimeRange Taken(const TValuesDocument& document, TTimeRange asked);
    // The body of a good answer; nothing, with Problem told, for any other.
    std::optional<QByteArray> Answer(QNetworkReply* reply, const QString& what);
    void Done();

    TTrendCurvesModel& curves_;
    QNetworkAccessManager* network_;
    QUrl base_;
    int timeoutMs_ = 15000;
    int valuesLimit_ = 0;
    std::function<qint64()> nowMs_;
    quint64 generation_ = 0;
    std::set<int> busy_;
    int journals_ = 0;
};

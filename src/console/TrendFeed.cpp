// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrendFeed.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <algorithm>

// The network manager is a child of the feed, so it and its replies go with it. The clock defaults
// to wall time in milliseconds, and SetClock replaces it.
TTrendFeed::TTrendFeed(TTrendCurvesModel& curves, QObject* parent)
    : QObject(parent), curves_(curves), network_(new QNetworkAccessManager(this)),
      nowMs_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

TTrendFeed::~TTrendFeed() {
    // Raising the generation makes any reply handler that still runs while the members are torn
    // down return at once, before it touches the curves or emits anything.
    ++generation_;
}

void TTrendFeed::SetService(const QUrl& base) {
    // Answers still on their way belong to the earlier service. The new generation drops them
    // unread, and since their handlers will never count themselves off, the busy rows and the
    // journal count are reset here; otherwise Pending would never reach zero and those rows would
    // never be asked again.
    ++generation_;
    busy_.clear();
    journals_ = 0;
    base_ = base;
}

QUrl TTrendFeed::Url(const QString& path, const QList<std::pair<QString, QString>>& query) const {
    QUrl url = base_;
    QString prefix = base_.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + QLatin1String("/api/v1/") + path);
    QUrlQuery q;
    for (const auto& [key, value] : query)
        q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(q);
    return url;
}

void TTrendFeed::Want(TTimeRange range) {
    if (!HasService() || range.Empty()) return;
    // Read once, so that every row and every journal in this call measure against the same moment.
    const qint64 now = nowMs_();
    std::set<QString> sites;
    for (int row = 0; row < curves_.rowCount(); ++row) {
        sites.insert(curves_.Curve(row).key.site);
        // The site is still collected for a busy row, so its journal is asked for; only its values
        // wait for the request already out.
        if (busy_.count(row)) continue;
        const std::vector<TTimeRange> missing = curves_.Curve(row).plan.Missing(range, now);
        // One request from the first gap to the last: the parts between
        // that are held already are dropped from the answer.
        if (!missing.empty()) GetValues(row, {missing.front().fromMs, missing.back().toMs});
    }
    // The set gives one journal request per site, however many curves share it. The end of the
    // range is held at now because no alarm can be logged later.
    for (const QString& site : sites)
        GetJournal(site, {range.fromMs, std::min<qint64>(range.toMs, now)});
}

std::optional<QByteArray> TTrendFeed::Answer(QNetworkReply* reply, const QString& what) {
    // A status of 0 means no HTTP answer came at all (refused, unreachable or timed out), so the
    // reply's own error text is shown instead. For example, a 503 whose body gives the refusal
    // "busy" reads "the service answered 503 for …: busy".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    if (status == 200) return body;
    const QString refusal = RefusalText(body);
    emit Problem(
        status == 0
            ? tr("the service was not reached for %1: %2").arg(what, reply->errorString())
            : tr("the service answered %1 for %2%3")
                  .arg(status)
                  .arg(what, refusal.isEmpty() ? QString() : QLatin1String(": ") + refusal));
    return std::nullopt;
}

void TTrendFeed::GetValues(int row, TTimeRange span) {
    const TTrendKey key = curves_.Curve(row).key;
    // The service's to= is the last moment taken.
    QList<std::pair<QString, QString>> query{
        {QStringLiteral("site"), key.site},
        {QStringLiteral("device"), key.device},
        {QStringLiteral("parameter"), QString::number(key.parameter)},
        {QStringLiteral("from"), QString::number(span.fromMs)},
        {QStringLiteral("to"), QString::number(span.toMs - 1)}};
    // Without a limit, the service's own cap decides how much comes back. Either way, Taken finds
    // where a capped answer stopped.
    if (valuesLimit_ > 0) query.append({QStringLiteral("limit"), QString::number(valuesLimit_)});
    QNetworkRequest request(Url(QStringLiteral("values"), query));
    request.setTransferTimeout(timeoutMs_);
    QNetworkReply* reply = network_->get(request);
    // The row is marked busy once the request is out, which keeps Want from asking for this curve
    // again until the handler clears it.
    busy_.insert(row);
    const quint64 generation = generation_;
    connect(reply, &QNetworkReply::finished, this, [this, reply, row, key, span, generation] {
        // Scheduled first, so the reply is freed on every path, including the stale return just
        // below.
        reply->deleteLater();
        if (generation != generation_) return;
        busy_.erase(row);
        const QString what =
            tr("the values of %1 %2 %3").arg(key.site, key.device).arg(key.parameter);
        if (const auto body = Answer(reply, what)) {
            TValuesDocument document;
            QString error;
            const bool read = ParseValuesDocument(*body, document, error);
            // When parsing fails, TakeValues is never called, so `taken` is not used.
            const TTimeRange taken = read ? Taken(document, span) : span;
            if (!read || !curves_.TakeValues(document, taken, error)) {
                emit Problem(tr("%1 cannot be read: %2").arg(what, error));
            } else {
                // An empty text clears the earlier failure message.
                emit Problem({});
                // A capped answer leaves the rest of the span; it is asked for at once. The row is
                // busy again before Done runs, so Pending stays above zero and Settled waits for
                // the last piece.
                if (taken.toMs < span.toMs) GetValues(row, {taken.toMs, span.toMs});
            }
        }
        // Reached on success and on failure alike; only stale answers skip it.
        Done();
    });
}

// For example, with asked = [1000, 5000), a truncated answer and a lastMs of 3000, the result is
// [1000, 3000) and the next request starts again at 3000. A lastMs of 1000 gives [1000, 1001), so
// every piece moves on by at least 1 ms. A lastMs past 5000 is clamped to 5000.
TTimeRange TTrendFeed::Taken(const TValuesDocument& document, TTimeRange asked) {
    if (!document.truncated || !document.lastMs) return asked;
    // The values at the last moment given may go on past the cap: that
    // moment is asked for again with the rest, unless it is the first of
    // the span, where asking again would bring the same answer.
    const std::int64_t last = *document.lastMs;
    const std::int64_t end = last > asked.fromMs ? last : last + 1;
    return {asked.fromMs, std::clamp(end, asked.fromMs + 1, asked.toMs)};
}

void TTrendFeed::GetJournal(const QString& site, TTimeRange range) {
    // Only the start of the range is sent. The whole range goes to TakeJournal, which places the
    // lines in it.
    QNetworkRequest request(
        Url(QStringLiteral("alarms"), {{QStringLiteral("site"), site},
                                       {QStringLiteral("since"), QString::number(range.fromMs)},
                                       {QStringLiteral("limit"), QString::number(kJournalLines)}}));
    request.setTransferTimeout(timeoutMs_);
    QNetworkReply* reply = network_->get(request);
    // A plain count, not one per site: a second Want before this answer comes asks for the same
    // site again.
    ++journals_;
    const quint64 generation = generation_;
    connect(reply, &QNetworkReply::finished, this, [this, reply, site, range, generation] {
        reply->deleteLater();
        if (generation != generation_) return;
        --journals_;
        const QString what = tr("the alarms of %1").arg(site);
        if (const auto body = Answer(reply, what)) {
            TAlarmsDocument alarms;
            QString error;
            if (!ParseAlarmsDocument(*body, alarms, error)) {
                emit Problem(tr("%1 cannot be read: %2").arg(what, error));
            } else {
                curves_.TakeJournal(alarms, range, site);
            }
        }
        Done();
    });
}

void TTrendFeed::Done() {
    // Emitted by whichever handler answers last, values or journal.
    if (Pending() == 0) emit Settled();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceCheck.h"

#include "ServiceAnswer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <nlohmann/json.hpp>

namespace {

// One site's document is a few kilobytes; a much larger answer is not one.
constexpr qint64 kMostAnswer = 8 * 1024 * 1024;

// Converts a Qt string to the UTF-8 std::string the failure texts are built from.
std::string Str(const QString& text) {
    return text.toStdString();
}

// The service's own words for a refusal ({"error": ...}), else none.
std::string ErrorOf(const QByteArray& body) {
    // With no callback and exceptions turned off, a body that is not JSON parses to a discarded
    // value, which is not an object, so the caller gets an empty text and adds nothing to its
    // line.
    const auto document = nlohmann::json::parse(body.toStdString(), nullptr, false);
    if (!document.is_object()) return {};
    const auto it = document.find("error");
    // Only a string "error" counts, cut to its first 300 bytes so a long refusal cannot swell the
    // plugin's one line.
    return it != document.end() && it->is_string() ? it->get<std::string>().substr(0, 300)
                                                   : std::string();
}

} // namespace

// Every outcome except a body that ReadServiceAnswer accepts goes through `unknown`, so only the
// service's own account of the site can produce a critical failure.
TSiteHealth CheckThroughService(const TServiceCheck& check) {
    TSiteHealth health;
    health.site = check.site;
    // Returns a copy of `health` with the reason set and failureCritical false, which is what
    // makes the failure unknown rather than critical.
    const auto unknown = [&health](std::string why) {
        health.failure = std::move(why);
        health.failureCritical = false;
        return health;
    };

    QUrl url(QString::fromStdString(check.url), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty() ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return unknown("--url " + check.url +
                       " is not the service's address (http://HOST:PORT or https://HOST:PORT)");
    if (!check.caFile.empty() && scheme != "https")
        return unknown("--ca-file is for an https:// address");
    // Trailing slashes are dropped so the API path joins cleanly: "/base//" gives
    // "/base/api/v1/parameters", and an empty path gives "/api/v1/parameters".
    QString path = url.path();
    while (path.endsWith('/'))
        path.chop(1);
    url.setPath(path + "/api/v1/parameters");
    // Every byte of the name that is not a letter, a digit or "-._~" is
    // escaped, so '&', '=', '+' and '%' in it stay part of it.
    url.setQuery("site=" +
                 QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(check.site))));

    QNetworkRequest request(url);
    // A redirect would carry the credentials elsewhere; the service makes
    // none.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Basic authentication is "user:password" in Base64. When no password file was given, the
    // password is empty and only "user:" is encoded.
    if (!check.user.empty())
        request.setRawHeader(
            "Authorization",
            "Basic " + QByteArray::fromStdString(check.user + ":" + check.password).toBase64());
    // The CA file replaces the default configuration's authorities rather than adding to them.
    // FixedString makes the path be read literally, not as a wildcard pattern.
    if (scheme == "https") {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!check.caFile.empty()) {
            const QList<QSslCertificate> authorities =
                QSslCertificate::fromPath(QString::fromStdString(check.caFile), QSsl::Pem,
                                          QSslCertificate::PatternSyntax::FixedString);
            if (authorities.isEmpty())
                return unknown("--ca-file " + check.caFile + " holds no PEM certificate");
            tls.setCaCertificates(authorities);
        }
        request.setSslConfiguration(tls);
    }

    // The deadline was fixed when the program started, so time already spent (for example, reading
    // the password file) is subtracted. With none left, no request is made.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        check.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return unknown("no time was left to ask the service");

    QNetworkAccessManager network;
    // The service is on the monitoring network; a proxy from the
    // environment is not asked.
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool late = false, tooLarge = false;
    // Using `reply` as the context object ties the lambda's life to the reply. abort() ends the
    // reply with finished, which quits the loop below.
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        late = true;
        reply->abort();
    });
    // `received` is the byte count so far. The flag makes abort run once even if more progress
    // signals arrive after it.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
        if (received > kMostAnswer && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(left);
    // If the reply has already finished, exec would wait for a finished signal that is not coming
    // again.
    if (!reply->isFinished()) loop.exec();
    timer.stop();

    const std::string where = "the service at " + check.url;
    // Status 0 means no HTTP response arrived at all: the connection, name lookup or TLS handshake
    // failed.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // After an abort the reply is closed, so a late or oversized answer leaves an empty body.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    // Time-out and size are tested first because the abort they cause also sets an error, which
    // the later tests would misreport.
    if (late) return unknown(where + " did not answer within the time-out");
    if (tooLarge)
        return unknown(where + " sent more than " + std::to_string(kMostAnswer) + " bytes");
    if (status == 0) return unknown(where + " cannot be reached: " + Str(errorText));
    // An error alongside a status below 400 means an answer began but did not complete. For 4xx
    // and 5xx, Qt also reports an error, so those fall through to the status test, which adds the
    // service's own words.
    if (error != QNetworkReply::NoError && status < 400)
        return unknown(where + " broke off its answer: " + Str(errorText));
    // Redirects are not followed, so a 302 ends here as "answered HTTP 302".
    if (status != 200) {
        const std::string said = ErrorOf(body);
        return unknown(where + " answered HTTP " + std::to_string(status) +
                       (said.empty() ? "" : ": " + said));
    }
    std::string why;
    // The view borrows `body`'s bytes, which stay alive until this function returns.
    if (!ReadServiceAnswer(
            std::string_view(body.constData(), static_cast<std::size_t>(body.size())), check.device,
            health, why))
        return unknown(why);
    return health;
}

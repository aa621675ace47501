// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

namespace {
// Above this many alarms in one call, NotifyAlarms sends a single summary notification instead of
// one for each alarm.
constexpr int kOneByOne = 5;
}

bool TDesktopNotifier::Notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Bodies may be read as markup by the daemon; a device's text is not.
    QString plain = body.toHtmlEscaped();
    // Arguments follow the freedesktop Notify signature: application name, replaces-id 0 for a new
    // notification, icon, summary, body, no actions, hints with urgency 2 (critical), and expire
    // timeout -1 for the server's default.
    call << QStringLiteral("TV Transmitter") << 0u << QStringLiteral("dialog-warning") << summary
         << plain << QStringList()
         << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(2)}} << -1;
    return bus.send(call);
}

int TDesktopNotifier::NotifyAlarms(const QStringList& news) {
    // With 7 alarms there is one notification titled "7 new alarms", holding the first five lines
    // and an ellipsis, and the result is 1 or 0.
    if (news.size() > kOneByOne)
        return Notify(QObject::tr("%1 new alarms").arg(news.size()),
                      news.mid(0, kOneByOne).join(QLatin1Char('\n')) + QStringLiteral("\n…"))
                   ? 1
                   : 0;
    // Five or fewer alarms, an empty list included, go one notification each; the count is of the
    // calls the bus took.
    int sent = 0;
    for (const QString& n : news)
        sent += Notify(QObject::tr("New alarm"), n) ? 1 : 0;
    return sent;
}

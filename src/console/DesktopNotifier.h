// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications through the freedesktop notification service on
// the session bus. Without a session bus, or without the service, nothing
// happens: the alarm list and the sound still tell. The call is
// asynchronous, so a slow notification daemon never holds the window.
#pragma once

#include <QString>
#include <QStringList>

class TDesktopNotifier {
public:
    // False when no session bus is there to take it.
    bool Notify(const QString& summary, const QString& body);
    // One notification per line, or one that counts them when a poll
    // brings more than a few at once (a first look at a busy service).
    int NotifyAlarms(const QStringList& news);
};

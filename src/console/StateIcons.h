// SPDX-License-Identifier: GPL-3.0-or-later
// The states a supervised site or an alarm is shown in, each with its own
// words and an icon whose shape differs as well as its colour, so that no
// one needs to tell red from green.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

enum class TSiteServiceState {
    Normal,
    UnacknowledgedAlarm,
    AcknowledgedAlarm,
    // The site does not answer, or the service itself cannot be reached.
    NoContact,
    // Its line is lent to an operator's window: the service does not watch
    // it until the window gives the line back.
    OperatorSession,
    OutOfService,
    NotSupervised
};

QString SiteStateText(TSiteServiceState state);
// Drawn once per state; needs a QGuiApplication.
QIcon SiteStateIcon(TSiteServiceState state);
// A pale tint of the icon's colour behind the state's words, so that a
// site in alarm stands out of a long list; none for a site that is well
// or not supervised.
QColor SiteStateTint(TSiteServiceState state);

// SPDX-License-Identifier: GPL-3.0-or-later
// The states a supervised site or an alarm is shown in, each with its own
// words and an icon whose shape differs as well as its colour, so that no
// one needs to tell red from green.
#pragma once

#include <QIcon>
#include <QString>

enum class TSiteServiceState {
    Normal,
    UnacknowledgedAlarm,
    AcknowledgedAlarm,
    // The site does not answer, or the service itself cannot be reached.
    NoContact,
    OutOfService,
    NotSupervised
};

QString SiteStateText(TSiteServiceState state);
// Drawn once per state; needs a QGuiApplication.
QIcon SiteStateIcon(TSiteServiceState state);

// SPDX-License-Identifier: GPL-3.0-or-later
// The window's connection to the supervision service, owned by the main
// window for the whole run: the client polling the service, the models of
// the sites' states and the alarms that the sites frame and the alarm list
// show, the sound and the desktop notifications. Without a configured
// service it does nothing and the window shows nothing of it.
#pragma once

#include "AlarmAnnunciator.h"
#include "AlarmListModel.h"
#include "DesktopNotifier.h"
#include "ServiceClient.h"
#include "SiteStatesModel.h"

#include <QObject>
#include <QUrl>

class IKeyring;
class QSoundEffect;

// Where the service is, as the INI file keeps it (the password is in the
// keyring).
struct TServiceSettings {
    QString url;
    QString user;
    bool Configured() const { return !url.trimmed().isEmpty(); }
};

class TServiceConsole : public QObject {
    Q_OBJECT
public:
    // `keyring` is borrowed and outlives this.
    TServiceConsole(IKeyring& keyring, QObject* parent = nullptr);
    ~TServiceConsole() override;

    // Starts (or stops, for none) watching the service. The password comes
    // from the keyring; until it does, the lists show and changes wait.
    void Configure(const TServiceSettings& settings);
    // Keeps `password` in the keyring for the configured service and uses
    // it; `done` with false and why when the keyring refused.
    void StorePassword(const QString& password,
                       std::function<void(bool ok, const QString& error)> done);
    const TServiceSettings& Settings() const { return settings_; }
    bool Configured() const { return settings_.Configured(); }
    // One line on how the service stands, for the frames.
    QString StatusText() const;
    bool Reachable() const { return client_.Reachable(); }
    // The keyring's reason when the password could not be had; empty when
    // it could.
    QString KeyringProblem() const { return keyringProblem_; }

    TSiteStatesModel& Sites() { return sites_; }
    TAlarmListModel& Alarms() { return alarms_; }
    TServiceClient& Client() { return client_; }
    TAlarmAnnunciator& Annunciator() { return annunciator_; }

signals:
    void ConfiguredChanged(bool configured);
    void StatusChanged();

private:
    void Ring(bool on);

    IKeyring& keyring_;
    TServiceSettings settings_;
    TSiteStatesModel sites_;
    TAlarmListModel alarms_;
    TServiceClient client_;
    TAlarmAnnunciator annunciator_;
    TDesktopNotifier notifier_;
    QSoundEffect* sound_ = nullptr;
    QString keyringProblem_;
    // Bumped by Configure, so that a keyring answer for an earlier service
    // is dropped.
    quint64 generation_ = 0;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceConsole.h"

#include "Keyring.h"

#include <QSoundEffect>

// sites_ and alarms_ are declared before client_ and annunciator_, so both models exist before the
// client that fills them and the annunciator that reads the alarms.
TServiceConsole::TServiceConsole(IKeyring& keyring, QObject* parent)
    : QObject(parent), keyring_(keyring), client_(sites_, alarms_), annunciator_(alarms_) {
    // The annunciator looks at the alarms again on every update, before the frames hear of the
    // change.
    connect(&client_, &TServiceClient::Updated, this, [this] {
        annunciator_.Update();
        emit StatusChanged();
    });
    connect(&client_, &TServiceClient::ReachableChanged, this, &TServiceConsole::StatusChanged);
    connect(&annunciator_, &TAlarmAnnunciator::RingingChanged, this, &TServiceConsole::Ring);
    connect(&annunciator_, &TAlarmAnnunciator::Raised, this,
            [this](const QStringList& news) { notifier_.NotifyAlarms(news); });
}

// The body runs before any member is destroyed, so polling stops while the models it writes into
// still exist.
TServiceConsole::~TServiceConsole() {
    client_.Stop();
}

void TServiceConsole::Configure(const TServiceSettings& settings) {
    const bool was = Configured();
    settings_ = settings;
    settings_.url = settings_.url.trimmed();
    ++generation_;
    keyringProblem_.clear();
    // Every call stops the client and resets the annunciator, even when the same service is given
    // again.
    client_.Stop();
    annunciator_.Reset();
    if (Configured()) {
        // Polling starts at once with an empty password; the keyring's answer below supplies the
        // real one later.
        client_.SetConnection(QUrl(settings_.url), settings_.user, QString());
        client_.Start();
        // Without a user the keyring is not read, and the problem text stays empty.
        if (!settings_.user.isEmpty()) {
            const quint64 generation = generation_;
            keyring_.Read(KeyringAccount(settings_.url, settings_.user),
                          [this, generation](const TKeyringAnswer& a) {
                              if (generation != generation_) return;
                              if (a.ok) {
                                  client_.SetPassword(a.password);
                                  // A successful read that returns an empty password still counts
                                  // as a problem, though the client is given the empty password.
                                  if (a.password.isEmpty())
                                      keyringProblem_ = tr("no password is kept for %1 in the "
                                                           "desktop keyring")
                                                            .arg(settings_.user);
                              } else {
                                  keyringProblem_ = a.error;
                              }
                              emit StatusChanged();
                          });
        }
    }
    if (was != Configured()) emit ConfiguredChanged(Configured());
    emit StatusChanged();
}

void TServiceConsole::StorePassword(const QString& password,
                                    std::function<void(bool, const QString&)> done) {
    // The client uses the new password before the keyring has confirmed it.
    client_.SetPassword(password);
    const quint64 generation = generation_;
    keyring_.Write(KeyringAccount(settings_.url, settings_.user), password,
                   [this, generation, done](const TKeyringAnswer& a) {
                       // If Configure ran meanwhile, the problem text of the new service is left
                       // alone, but `done` is still called.
                       if (generation == generation_) {
                           keyringProblem_ = a.ok ? QString() : a.error;
                           emit StatusChanged();
                       }
                       done(a.ok, a.error);
                   });
}

QString TServiceConsole::StatusText() const {
    if (!Configured()) return {};
    QString text;
    // Connected, unreachable once the client reports a nonzero time, and otherwise connecting; any
    // keyring problem is added to whichever line applies.
    if (client_.Reachable())
        text = tr("Service %1: connected").arg(settings_.url);
    else if (client_.UnreachableSinceMs() > 0)
        text = tr("Service %1 UNREACHABLE since %2: %3")
                   .arg(settings_.url, ServiceTimeText(client_.UnreachableSinceMs()),
                        client_.Problem());
    else
        text = tr("Service %1: connecting…").arg(settings_.url);
    if (!keyringProblem_.isEmpty())
        text += tr(" (changes cannot be sent: %1)").arg(keyringProblem_);
    return text;
}

void TServiceConsole::Ring(bool on) {
    if (!on) {
        if (sound_) sound_->stop();
        return;
    }
    // The sound is made on the first ring and loops until Ring(false) stops it.
    if (!sound_) {
        sound_ = new QSoundEffect(this);
        sound_->setSource(QUrl(QStringLiteral("qrc:/sounds/alarm.wav")));
        sound_->setLoopCount(QSoundEffect::Infinite);
    }
    sound_->play();
}

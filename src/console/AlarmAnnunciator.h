// SPDX-License-Identifier: GPL-3.0-or-later
// What tells the operator of alarms besides the list: the sound, which
// rings while any alarm waits for an acknowledgement until the operator
// silences it (an alarm raised after that rings again), and the news of
// each alarm raised since the last look, for a desktop notification. It
// follows the alarm list model and knows nothing of audio or D-Bus.
#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>

class TAlarmListModel;

class TAlarmAnnunciator : public QObject {
    Q_OBJECT
public:
    enum class TSound { Quiet, Ringing, Silenced };

    explicit TAlarmAnnunciator(const TAlarmListModel& alarms, QObject* parent = nullptr);

    // Looks at the list again; the owner calls it after each poll.
    void Update();
    // Until an alarm is raised that was not waiting yet.
    void Silence();
    // Forgets what was seen: after a change of service, every waiting
    // alarm is news again.
    void Reset();

    TSound Sound() const { return sound_; }
    bool Ringing() const { return sound_ == TSound::Ringing; }

signals:
    void RingingChanged(bool ringing);
    // One line each ("North: Forward Power above its maximum"), for alarms
    // that wait for an acknowledgement and did not at the last look.
    void Raised(const QStringList& news);

private:
    void SetSound(TSound sound);

    const TAlarmListModel& alarms_;
    QSet<QString> waiting_;
    TSound sound_ = TSound::Quiet;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlarmAnnunciator.h"

#include "AlarmListModel.h"

TAlarmAnnunciator::TAlarmAnnunciator(const TAlarmListModel& alarms, QObject* parent)
    : QObject(parent), alarms_(alarms) {}

// Builds a new set of waiting alarm ids, plus news lines for the ids that were not in the old set.
// The sound turns Quiet when nothing waits. It turns Ringing on any news, or when alarms wait and
// the sound was Quiet; otherwise Silenced stays Silenced.
void TAlarmAnnunciator::Update() {
    QSet<QString> waiting;
    QStringList news;
    for (int row = 0; row < alarms_.rowCount(); ++row) {
        const QModelIndex i = alarms_.index(row, 0);
        if (!i.data(TAlarmListModel::UnacknowledgedRole).toBool()) continue;
        const QString key = i.data(TAlarmListModel::AlarmIdRole).toString();
        waiting.insert(key);
        if (waiting_.contains(key)) continue;
        const TAlarmRow* r = alarms_.RowAt(row);
        news << r->site + QStringLiteral(": ") + r->text;
    }
    waiting_ = std::move(waiting);
    if (waiting_.isEmpty())
        SetSound(TSound::Quiet);
    else if (!news.isEmpty() || sound_ == TSound::Quiet)
        SetSound(TSound::Ringing);
    if (!news.isEmpty()) emit Raised(news);
}

void TAlarmAnnunciator::Silence() {
    if (sound_ == TSound::Ringing) SetSound(TSound::Silenced);
}

void TAlarmAnnunciator::Reset() {
    waiting_.clear();
    SetSound(TSound::Quiet);
}

// RingingChanged fires only when Ringing() flips, so a change from Silenced to Quiet emits
// nothing.
void TAlarmAnnunciator::SetSound(TSound sound) {
    const bool was = Ringing();
    sound_ = sound;
    if (was != Ringing()) emit RingingChanged(Ringing());
}

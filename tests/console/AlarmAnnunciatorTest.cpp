// SPDX-License-Identifier: GPL-3.0-or-later
// The sound and the news follow the alarm list: ringing while an alarm
// waits, silenced until another one is raised, quiet when none waits; each
// waiting alarm is news once.
#include "AlarmAnnunciator.h"

#include "AlarmListModel.h"
#include "Documents.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using TSound = TAlarmAnnunciator::TSound;

struct AlarmAnnunciatorTest : ::testing::Test {
    void Show(const std::vector<TAlarmDoc>& alarms) {
        TAlarmsDocument d;
        QString error;
        // ASSERT_TRUE inside a helper returns only from Show, so a body that fails to parse is
        // recorded as a failure and the step goes on with the model as it was.
        ASSERT_TRUE(ParseAlarmsDocument(AlarmsBody(alarms), d, error)) << error.toStdString();
        model.Show(d);
        // Update comes after each Show, so each step stands for one poll that the annunciator is
        // told of.
        annunciator.Update();
    }
    TAlarmListModel model;
    TAlarmAnnunciator annunciator{model};
    QSignalSpy ringing{&annunciator, &TAlarmAnnunciator::RingingChanged};
    QSignalSpy raised{&annunciator, &TAlarmAnnunciator::Raised};
};

// Each step is one poll: the alarms the document holds, whether the user silences after it, the
// sound then expected, and the "site: text" lines expected in a single Raised, or none.
TEST_F(AlarmAnnunciatorTest, RingsWhileAnAlarmWaitsAndASilenceHoldsUntilANewOne) {
    const TAlarmDoc a{.alarm = "a", .site = "North", .text = "Forward Power above its maximum"};
    const TAlarmDoc b{.alarm = "b", .site = "South", .text = "Exciter 2 missing"};
    struct TStep {
        const char* what;
        std::vector<TAlarmDoc> alarms;
        bool silence;
        TSound sound;
        QStringList news;
    };
    TAlarmDoc aAcknowledged = a;
    aAcknowledged.state = "acknowledged";
    TAlarmDoc aShelved = a;
    aShelved.state = "shelved";
    TAlarmDoc aReturned = a;
    aReturned.state = "returned-unacknowledged";
    // Only states of waiting alarms ring: acknowledged and shelved ones are quiet, and
    // returned-unacknowledged rings and is news again.
    const std::vector<TStep> steps = {
        {"nothing", {}, false, TSound::Quiet, {}},
        {"a raised", {a}, false, TSound::Ringing, {"North: Forward Power above its maximum"}},
        {"a still waits", {a}, false, TSound::Ringing, {}},
        {"silenced", {a}, true, TSound::Silenced, {}},
        {"a waits on, silenced", {a}, false, TSound::Silenced, {}},
        {"b raised rings again", {a, b}, false, TSound::Ringing, {"South: Exciter 2 missing"}},
        {"b gone, a waits", {a}, false, TSound::Ringing, {}},
        {"a acknowledged", {aAcknowledged}, false, TSound::Quiet, {}},
        {"a returned unacknowledged",
         {aReturned},
         false,
         TSound::Ringing,
         {"North: Forward Power above its maximum"}},
        {"a shelved does not ring", {aShelved}, false, TSound::Quiet, {}},
        {"silence when quiet stays quiet", {}, true, TSound::Quiet, {}},
    };
    // Carried across steps so a RingingChanged is expected only where the sound turns to or from
    // Ringing.
    bool wasRinging = false;
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.what);
        // Cleared per step, so the counts are of this step's poll and silence only.
        ringing.clear();
        raised.clear();
        Show(s.alarms);
        // Silence after the poll, as a user would press it while the list is shown.
        if (s.silence) annunciator.Silence();
        EXPECT_EQ(annunciator.Sound(), s.sound);
        const bool nowRinging = s.sound == TSound::Ringing;
        // Silenced counts as not ringing. "silenced" goes from Ringing to Silenced and expects one
        // signal, while "a waits on, silenced" stays not ringing and expects none.
        EXPECT_EQ(ringing.count(), wasRinging != nowRinging ? 1 : 0);
        if (s.news.isEmpty()) {
            EXPECT_EQ(raised.count(), 0);
        } else {
            ASSERT_EQ(raised.count(), 1);
            // Raised's first argument is the list of news lines.
            EXPECT_EQ(raised.at(0).at(0).toStringList(), s.news);
        }
        wasRinging = nowRinging;
    }
}

// Reset forgets what was news, so the same waiting alarm is raised and rings again on the next
// Update.
TEST_F(AlarmAnnunciatorTest, AfterAResetEveryWaitingAlarmIsNewsAgain) {
    Show({{.alarm = "a", .site = "North", .text = "x"}});
    annunciator.Reset();
    EXPECT_EQ(annunciator.Sound(), TSound::Quiet);
    // Cleared after Reset so that only the Update's Raised is counted.
    raised.clear();
    annunciator.Update();
    EXPECT_EQ(raised.count(), 1);
    EXPECT_TRUE(annunciator.Ringing());
}

} // namespace

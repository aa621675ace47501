// SPDX-License-Identifier: GPL-3.0-or-later
#include "Alarms.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A fixed UTC noon as time zero; each scan is 10 s later, so At(5) is kT0 + 50 s, and the times
// printed in expected texts follow from it.
const TWallTime kT0 = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 12h;
TWallTime At(int scan) {
    return kT0 + scan * 10s;
}

constexpr char kSite[] = "Hill Top";
constexpr char kDevice[] = "SN 77";

// "Forward power": one decimal (FORMAT 01), limits 10.0 and 90.0 W, full
// scale 100.0 W, threshold 5 % (50 raw steps); alarm, min and max checks
// enabled.
TParameterRow Row(std::uint32_t value, std::int32_t mode = 0xF0) {
    // Raw values are tenths of a watt under FORMAT 01: 950 prints as 95.0 W. Mode bits seen in
    // these tests: 0xF0 raises with High priority, 0x70 with Warning, 0x10 still raises, 0x8F and
    // 0x00 raise nothing.
    TParameterRow r;
    r.id = 3;
    r.mode = mode;
    r.format = 0x01;
    // Threshold 5 per cent of scale 1000 gives the 50-step band an alarm must clear before it
    // returns.
    r.scale = 1000;
    r.value = static_cast<std::int32_t>(value);
    r.min = 100;
    r.max = 900;
    r.threshold = 5;
    r.name = "Forward power";
    r.dim = "W";
    return r;
}

// Renders a transition as from>to, for example normal>unacknowledged.
std::string Move(const TAlarmTransition& t) {
    return std::string(AlarmStateName(t.from)) + ">" + std::string(AlarmStateName(t.to));
}

std::vector<std::string> Moves(const std::vector<TAlarmTransition>& ts) {
    std::vector<std::string> out;
    for (const auto& t : ts)
        out.push_back(Move(t));
    return out;
}

// The moves one call made, as one text ("" for none).
std::string Made(TAlarmEngine& engine) {
    // TakeTransitions empties the engine's list, so each call sees only moves made since the
    // previous one.
    std::string out;
    for (const auto& t : engine.TakeTransitions())
        out += (out.empty() ? "" : " ") + Move(t);
    return out;
}

// Keys of sources without a parameter index use -1; this one names parameter 3 of the device.
const TAlarmKey kParameterKey{kSite, TAlarmSource::Parameter, kDevice, 3};
const std::string kParameterId = "Hill Top/parameter/SN 77/3";

// outside[i] is the reading of scan i; made[i] holds the moves expected right after it.
struct TOnDelayCase {
    const char* name;
    int onDelay;
    std::vector<bool> outside;
    std::vector<std::string> made;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TOnDelayCase& c, std::ostream* os) {
    *os << c.name;
}

// With on-delay 2, true, false, true never gives two outside readings in a row; in TwoInARow the
// second outside reading raises and the first inside reading returns it at once, as returning has
// no delay.
const TOnDelayCase kOnDelayCases[] = {
    {"OneNoisyReadingNeverRaises", 2, {true, false, true, false, false}, {"", "", "", "", ""}},
    {"TwoInARowRaise",
     2,
     {false, true, true, true, false},
     {"", "", "normal>unacknowledged", "", "unacknowledged>returned-unacknowledged"}},
    {"AnInsideReadingStartsTheCountAfresh",
     3,
     {true, true, false, true, true, true},
     {"", "", "", "", "", "normal>unacknowledged"}},
    {"OneRaisesAtOnce",
     1,
     {true, false},
     {"normal>unacknowledged", "unacknowledged>returned-unacknowledged"}},
};

class AlarmOnDelay : public testing::TestWithParam<TOnDelayCase> {};

TEST_P(AlarmOnDelay, RaisesAfterConsecutiveScans) {
    const TOnDelayCase& c = GetParam();
    // SetOnDelay for the site overrides the 5 given to the constructor, as the cases' counts of 1
    // to 3 show.
    TAlarmEngine engine(5);
    engine.SetOnDelay(kSite, c.onDelay);
    std::vector<std::string> made;
    for (std::size_t i = 0; i < c.outside.size(); ++i) {
        // 950 lies above the 900 maximum and 500 well inside, clear of the band.
        engine.ObserveParameter(kSite, kDevice, Row(c.outside[i] ? 950 : 500), At(int(i)));
        made.push_back(Made(engine));
    }
    EXPECT_EQ(made, c.made);
}

// Names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Table, AlarmOnDelay, testing::ValuesIn(kOnDelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlarmDeadband, AValueHoveringAtItsLimitRaisesOnceAndReturnsOnce) {
    // 900 is outside (at or above the maximum), so 900 and 901 raise at index 2; later outside
    // readings while raised add nothing; 851 and 850 are within 50 steps of 900, so 849 at index
    // 11 is the first return; 900 and 901 at 13 and 14 raise again straight from
    // returned-unacknowledged.
    TAlarmEngine engine;
    const std::uint32_t values[] = {899, 900, 901, 899, 900, 902, 899, 880,
                                    851, 850, 901, 849, 899, 900, 901};
    std::vector<std::pair<int, std::string>> made;
    for (int i = 0; i < int(std::size(values)); ++i) {
        engine.ObserveParameter(kSite, kDevice, Row(values[i]), At(i));
        for (const auto& t : engine.TakeTransitions())
            made.emplace_back(i, Move(t));
    }
    // Raised by 900 and 901; 851 and 850 are inside the limits but not by
    // more than the 50 steps of the band; 849 is. Only a new crossing after
    // that raises again.
    EXPECT_EQ(made, (std::vector<std::pair<int, std::string>>{
                        {2, "normal>unacknowledged"},
                        {11, "unacknowledged>returned-unacknowledged"},
                        {14, "returned-unacknowledged>unacknowledged"},
                    }));
}

// One band setup; min and max are raw unsigned values, cast to the row's signed fields in the
// test.
struct TBandCase {
    const char* name;
    std::int32_t scale, threshold;
    std::uint32_t min, max;
    // The first value, coming back from beyond the limit one step at a
    // time, at which the alarm returns.
    std::uint32_t backFromMax, backFromMin;
};

void PrintTo(const TBandCase& c, std::ostream* os) {
    *os << c.name;
}

// Worked cases: 5 % of 1000 is 50, so a value returns at 849 below max 900 or 150 above min 100; 5
// % of 30 is 1.5, taken as 1, giving 898 and 101; with no band the first inside values 899 and 100
// return.
const TBandCase kBandCases[] = {
    {"FivePercentOfTheScale", 1000, 5, 100, 900, 849, 150},
    {"AFractionalBandRoundsDown", 30, 5, 100, 900, 898, 101},
    {"ScaleZeroHasNoBand", 0, 20, 100, 900, 899, 100},
    {"ThresholdZeroHasNoBand", 1000, 0, 100, 900, 899, 100},
    {"ANegativeThresholdHasNoBand", 1000, -5, 100, 900, 899, 100},
    // 50 steps would leave no value that returns; the band keeps to half
    // the room between the limits.
    {"NarrowLimitsKeepRoomToReturn", 1000, 5, 100, 110, 105, 104},
    // SCALE and the limits are raw unsigned numbers.
    {"AFullRangeScale", -1, 50, 1000, 3000, 2000, 1999},
};

class AlarmBand : public testing::TestWithParam<TBandCase> {};

TEST_P(AlarmBand, ReturnsOnlyInsideByMoreThanTheBand) {
    const TBandCase& c = GetParam();
    const auto row = [&](std::uint32_t value) {
        TParameterRow r = Row(value);
        r.scale = c.scale;
        r.threshold = c.threshold;
        r.min = static_cast<std::int32_t>(c.min);
        r.max = static_cast<std::int32_t>(c.max);
        return r;
    };
    const auto firstBack = [&](std::uint32_t outside, std::uint32_t from, int step) {
        // engine(1) raises at the first outside reading; the value then steps one at a time
        // inward, and the first value that journals any move is returned, 0 when none does before
        // leaving [min, max).
        TAlarmEngine engine(1);
        engine.ObserveParameter(kSite, kDevice, row(outside), At(0));
        EXPECT_EQ(Made(engine), "normal>unacknowledged");
        // An unsigned step below 0 wraps to a huge value, which the v < c.max test stops.
        for (std::uint32_t v = from; v >= c.min && v < c.max; v += step) {
            engine.ObserveParameter(kSite, kDevice, row(v), At(1));
            if (!Made(engine).empty()) return v;
        }
        return std::uint32_t{0};
    };
    // From max the walk starts at max - 1 going down; from min it raises at min - 1 and walks up
    // from min itself, the lowest inside value.
    EXPECT_EQ(firstBack(c.max, c.max - 1, -1), c.backFromMax);
    EXPECT_EQ(firstBack(c.min - 1, c.min, +1), c.backFromMin);
}

INSTANTIATE_TEST_SUITE_P(Table, AlarmBand, testing::ValuesIn(kBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both devices raise in one call with engine(1); the transitions come out in observation order,
// each with the raw value and the crossed limit, and the text scales raw values by the format: 950
// as 95.0, 50 as 5.0.
TEST(AlarmParameter, PriorityValueAndLimitComeFromTheRow) {
    TAlarmEngine engine(1);
    engine.ObserveParameter(kSite, kDevice, Row(950, 0xF0), At(0));
    engine.ObserveParameter(kSite, "SN 78", Row(50, 0x70), At(0));
    const auto ts = engine.TakeTransitions();
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[0].id, kParameterId);
    EXPECT_EQ(ts[0].priority, TAlarmPriority::High) << "MODE bit 7, Alarm Enabled";
    EXPECT_EQ(ts[0].value, 950u);
    EXPECT_EQ(ts[0].limit, 900u);
    EXPECT_EQ(ts[0].text, "Forward power 95.0 W at or above its maximum 90.0 W");
    EXPECT_EQ(ts[1].priority, TAlarmPriority::Warning);
    EXPECT_EQ(ts[1].limit, 100u);
    EXPECT_EQ(ts[1].text, "Forward power 5.0 W below its minimum 10.0 W");

    // Back inside: the journal names the limit that was crossed.
    engine.ObserveParameter(kSite, kDevice, Row(500, 0xF0), At(1));
    // The return keeps limit 900, the one crossed on the way up, and carries the new value 500.
    const auto back = engine.TakeTransitions();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].value, 500u);
    EXPECT_EQ(back[0].limit, 900u);
    EXPECT_EQ(back[0].text, "Forward power 50.0 W, inside its limits 10.0 W to 90.0 W");
}

// Mode 0x8F carries no check, so even 950 leaves no record; with 0x10 it raises, and dropping to
// 0x00 returns it though the value is still above 900.
TEST(AlarmParameter, AParameterWithoutChecksIsNeverRaisedAndLosingThemReturnsIt) {
    TAlarmEngine engine(1);
    engine.ObserveParameter(kSite, kDevice, Row(950, 0x8F), At(0));
    EXPECT_EQ(Made(engine), "");
    EXPECT_EQ(engine.Find(kParameterKey), nullptr) << "nothing to remember";

    engine.ObserveParameter(kSite, kDevice, Row(950, 0x10), At(1));
    EXPECT_EQ(Made(engine), "normal>unacknowledged");
    // Still beyond its limit, but the operator turned the checks off.
    engine.ObserveParameter(kSite, kDevice, Row(950, 0x00), At(2));
    EXPECT_EQ(Made(engine), "unacknowledged>returned-unacknowledged");
}

// observe drives one source on or off; onDelay says whether it needs two readings in the engine(2)
// test below before raising.
struct TSourceCase {
    const char* name;
    std::function<void(TAlarmEngine&, bool, TWallTime)> observe;
    std::string id;
    bool onDelay;
    TAlarmPriority priority;
};

void PrintTo(const TSourceCase& c, std::ostream* os) {
    *os << c.name;
}

const TSourceCase kSources[] = {
    {"Parameter",
     [](TAlarmEngine& e, bool on, TWallTime t) {
         e.ObserveParameter(kSite, kDevice, Row(on ? 950 : 500), t);
     },
     kParameterId, true, TAlarmPriority::High},
    {"DeviceFault",
     [](TAlarmEngine& e, bool on, TWallTime t) {
         // Device fault state bits: 0x0004 while on, 0 when clear.
         e.ObserveDeviceFault(kSite, kDevice, on, on ? 0x0004 : 0, on ? "PA overheated" : "", t);
     },
     "Hill Top/fault/SN 77", true, TAlarmPriority::High},
    {"DeviceMissing",
     [](TAlarmEngine& e, bool on, TWallTime t) { e.ObserveDeviceMissing(kSite, kDevice, on, t); },
     "Hill Top/missing/SN 77", false, TAlarmPriority::High},
    {"DiscoveryIncomplete",
     [](TAlarmEngine& e, bool on, TWallTime t) { e.ObserveDiscoveryIncomplete(kSite, on, t); },
     "Hill Top/discovery", false, TAlarmPriority::Warning},
    {"Unreachable",
     [](TAlarmEngine& e, bool on, TWallTime t) { e.ObserveUnreachable(kSite, on, t); },
     "Hill Top/unreachable", false, TAlarmPriority::High},
    {"NoContact", [](TAlarmEngine& e, bool on, TWallTime t) { e.ObserveNoContact(kSite, on, t); },
     "Hill Top/no-contact", false, TAlarmPriority::High},
};

class AlarmSource : public testing::TestWithParam<TSourceCase> {};

TEST_P(AlarmSource, IsRaisedAcknowledgedReturnedShelvedAndExpires) {
    const TSourceCase& c = GetParam();
    // engine(2): on-delay sources need two outside readings; the others raise on the first.
    TAlarmEngine engine(2);
    int scan = 0;
    std::vector<TAlarmTransition> ts;
    // Collects every move into ts and reports how many this call added.
    const auto take = [&] {
        auto more = engine.TakeTransitions();
        ts.insert(ts.end(), more.begin(), more.end());
        return more.size();
    };
    // Raises as the source does: after the on-delay or at once.
    const auto raise = [&] {
        // Drains leftovers first so the check below sees only this reading's moves.
        take();
        c.observe(engine, true, At(++scan));
        if (c.onDelay) {
            EXPECT_EQ(take(), 0u) << "one reading never raises";
            c.observe(engine, true, At(++scan));
        }
    };
    const auto user = [&](TAlarmActionResult r) { EXPECT_TRUE(r.done) << r.reason; };

    // Trace: acknowledged then cleared goes to normal; cleared while unacknowledged goes to
    // returned-unacknowledged, and acknowledging that goes to normal; a shelve hides the reading
    // taken while shelved, nothing happens at tick +4, at +5 the shelve expires into
    // unacknowledged as the condition is still on, and clearing at +6 returns it.
    raise();
    user(engine.Acknowledge(c.id, "alice", "seen", At(++scan)));
    c.observe(engine, false, At(++scan));
    raise();
    c.observe(engine, false, At(++scan));
    user(engine.Acknowledge(c.id, "bob", "", At(++scan)));
    raise();
    const int shelvedAt = ++scan;
    user(engine.Shelve(c.id, At(shelvedAt + 5), "carol", "crew on the way", At(shelvedAt)));
    // Raised while shelved: journals nothing until the shelve ends.
    c.observe(engine, true, At(shelvedAt + 1));
    engine.Tick(At(shelvedAt + 4));
    // A tick exactly at the shelve's end expires it.
    engine.Tick(At(shelvedAt + 5));
    c.observe(engine, false, At(shelvedAt + 6));

    take();
    EXPECT_EQ(Moves(ts), (std::vector<std::string>{
                             "normal>unacknowledged",
                             "unacknowledged>acknowledged",
                             "acknowledged>normal",
                             "normal>unacknowledged",
                             "unacknowledged>returned-unacknowledged",
                             "returned-unacknowledged>normal",
                             "normal>unacknowledged",
                             "unacknowledged>shelved",
                             "shelved>unacknowledged",
                             "unacknowledged>returned-unacknowledged",
                         }));
    // Sequence numbers count from 1 with no gaps, and every move of one source carries that
    // source's priority.
    for (std::size_t i = 0; i < ts.size(); ++i) {
        EXPECT_EQ(ts[i].id, c.id);
        EXPECT_EQ(ts[i].sequence, i + 1);
        EXPECT_EQ(ts[i].priority, c.priority) << i;
    }
    // Operator moves carry cause, user and comment; moves driven by readings carry cause Condition
    // and no user.
    EXPECT_EQ(ts[1].cause, TAlarmCause::Acknowledge);
    EXPECT_EQ(ts[1].user, "alice");
    EXPECT_EQ(ts[1].comment, "seen");
    EXPECT_EQ(ts[2].cause, TAlarmCause::Condition);
    EXPECT_EQ(ts[2].user, "");
    EXPECT_EQ(ts[7].cause, TAlarmCause::Shelve);
    EXPECT_EQ(ts[7].comment, "crew on the way");
    EXPECT_EQ(ts[8].cause, TAlarmCause::ShelveExpired);
    EXPECT_EQ(ts[8].time, ts[7].time + 5 * 10s) << "journalled by the tick that saw it end";
}

INSTANTIATE_TEST_SUITE_P(Table, AlarmSource, testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlarmSource, FaultJournalsTheStateBits) {
    TAlarmEngine engine(1);
    // Bits 0x0104 show in the text as four hex digits; a fault has no limit.
    engine.ObserveDeviceFault(kSite, kDevice, true, 0x0104, "PA overheated, VSWR", At(0));
    const auto ts = engine.TakeTransitions();
    ASSERT_EQ(ts.size(), 1u);
    EXPECT_EQ(ts[0].value, 0x0104u);
    EXPECT_EQ(ts[0].limit, std::nullopt);
    EXPECT_EQ(ts[0].text, "device SN 77 state fault: PA overheated, VSWR (state 0x0104)");
}

// An empty site or device name is refused with false, journals nothing and leaves no record to
// snapshot.
TEST(AlarmSource, EmptyNamesAreNotTaken) {
    TAlarmEngine engine(1);
    EXPECT_FALSE(engine.ObserveParameter("", kDevice, Row(950), At(0)));
    EXPECT_FALSE(engine.ObserveParameter(kSite, "", Row(950), At(0)));
    EXPECT_FALSE(engine.ObserveDeviceFault(kSite, "", true, 1, "", At(0)));
    EXPECT_FALSE(engine.ObserveDeviceMissing(kSite, "", true, At(0)));
    EXPECT_FALSE(engine.ObserveUnreachable("", true, At(0)));
    EXPECT_TRUE(engine.TakeTransitions().empty());
    EXPECT_TRUE(engine.Snapshot().alarms.empty());
}

// An engine with one alarm in each state at "Hill Top", and the site "Lab"
// out of service.
class AlarmActions : public testing::Test {
protected:
    // Each alarm is driven into its state with engine{1}: discovery is raised, cleared to
    // returned-unacknowledged and acknowledged back to normal; SN 77 is shelved until At(100); SN
    // 78, raised and cleared, stays returned-unacknowledged; Lab goes out of service with no
    // alarms of its own.
    void SetUp() override {
        engine.ObserveUnreachable(kSite, true, At(0)); // unacknowledged
        engine.ObserveNoContact(kSite, true, At(0));   // acknowledged
        engine.Acknowledge("Hill Top/no-contact", "op", "", At(1));
        engine.ObserveDiscoveryIncomplete(kSite, true, At(0)); // normal again
        engine.ObserveDiscoveryIncomplete(kSite, false, At(1));
        engine.Acknowledge("Hill Top/discovery", "op", "", At(1));
        engine.ObserveDeviceMissing(kSite, kDevice, true, At(0)); // shelved
        engine.Shelve("Hill Top/missing/SN 77", At(100), "op", "", At(1));
        engine.ObserveDeviceMissing(kSite, "SN 78", true, At(0)); // returned
        engine.ObserveDeviceMissing(kSite, "SN 78", false, At(1));
        engine.SetOutOfService("Lab", true, "op", "", At(1));
        // Discards the setup's moves so each test sees only its own.
        engine.TakeTransitions();
    }
    TAlarmEngine engine{1};
};

TEST_F(AlarmActions, AcknowledgingWhatIsNotUnacknowledgedIsRefusedAndNotJournalled) {
    const struct {
        std::string id, user, reason;
    } cases[] = {
        {"Hill Top/unreachable", "", "an acknowledgement needs the user's name"},
        {"Hill Top/unreachabl", "op", "\"Hill Top/unreachabl\" is not an alarm id"},
        {"Vale/unreachable", "op", "no alarm Vale/unreachable"},
        {"Hill Top/no-contact", "op", "Hill Top/no-contact is acknowledged, not unacknowledged"},
        {"Hill Top/discovery", "op", "Hill Top/discovery is normal, not unacknowledged"},
        {"Hill Top/missing/SN 77", "op", "Hill Top/missing/SN 77 is shelved, not unacknowledged"},
        {"Lab/site", "op", "Lab/site is the site's service state: use out-of-service"},
    };
    // The snapshot and the drained change list let the test show that refusals touch nothing.
    const TAlarmSnapshot before = engine.Snapshot();
    engine.TakeChanged();
    // The refusals cover no user, a text that is not a valid id, a valid id with no alarm, each
    // state other than unacknowledged, and a site's service record.
    for (const auto& c : cases) {
        const TAlarmActionResult r = engine.Acknowledge(c.id, c.user, "", At(2));
        EXPECT_FALSE(r.done) << c.id;
        EXPECT_EQ(r.reason, c.reason);
    }
    EXPECT_TRUE(engine.TakeTransitions().empty());
    EXPECT_TRUE(engine.TakeChanged().empty());
    EXPECT_EQ(engine.Snapshot().alarms, before.alarms);
}

TEST_F(AlarmActions, AcknowledgeSiteTakesEveryUnacknowledgedAlarmOfTheSite) {
    // An alarm at another site, Vale, must stay unacknowledged.
    engine.ObserveUnreachable("Vale", true, At(2));
    engine.TakeTransitions();
    // changed counts both moves: returned-unacknowledged goes to normal and unacknowledged to
    // acknowledged; acknowledged, normal and shelved alarms are passed over.
    const TAlarmActionResult r = engine.AcknowledgeSite(kSite, "op", "all seen", At(3));
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.changed, 2);
    const auto ts = engine.TakeTransitions();
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[0].id, "Hill Top/missing/SN 78");
    EXPECT_EQ(Move(ts[0]), "returned-unacknowledged>normal");
    EXPECT_EQ(ts[1].id, "Hill Top/unreachable");
    EXPECT_EQ(Move(ts[1]), "unacknowledged>acknowledged");
    EXPECT_EQ(engine.Find({"Vale", TAlarmSource::Unreachable, {}, -1})->state,
              TAlarmState::Unacknowledged);

    // With nothing left unacknowledged the call is refused rather than done with 0 changes.
    const TAlarmActionResult again = engine.AcknowledgeSite(kSite, "op", "", At(4));
    EXPECT_FALSE(again.done);
    EXPECT_EQ(again.reason, "site Hill Top has no unacknowledged alarm");
}

TEST_F(AlarmActions, ShelveNeedsATimeAheadAndCanBeExtendedOrEndedEarly) {
    const std::string id = "Hill Top/unreachable";
    // An end equal to now is refused; At(2) is kT0 + 20 s, the time the reason prints.
    EXPECT_EQ(engine.Shelve(id, At(2), "op", "", At(2)).reason,
              "a shelve must end after now (2024-05-01 12:00:20 UTC)");
    EXPECT_FALSE(engine.Shelve(id, At(5), "", "", At(2)).done);
    EXPECT_EQ(engine.Shelve("Lab/unreachable", At(5), "op", "", At(2)).reason,
              "no alarm Lab/unreachable");
    EXPECT_TRUE(engine.TakeTransitions().empty());

    // A second shelve on a shelved alarm replaces its end, journalled as shelved>shelved; At(50),
    // kT0 + 500 s, is the end named in ts[1].
    ASSERT_TRUE(engine.Shelve(id, At(5), "op", "", At(2)).done);
    ASSERT_TRUE(engine.Shelve(id, At(50), "op", "longer", At(3)).done);
    // At(10) is past the first end At(5) but before At(50), so the alarm stays shelved.
    engine.Tick(At(10));
    EXPECT_EQ(engine.Find({kSite, TAlarmSource::Unreachable, {}, -1})->state, TAlarmState::Shelved)
        << "the first time no longer counts";
    EXPECT_EQ(engine.Unshelve("Hill Top/no-contact", "op", "", At(11)).reason,
              "Hill Top/no-contact is acknowledged, not shelved");
    // Unshelving early returns the alarm to unacknowledged with cause Unshelve.
    ASSERT_TRUE(engine.Unshelve(id, "op", "back", At(12)).done);

    const auto ts = engine.TakeTransitions();
    ASSERT_EQ(ts.size(), 3u);
    EXPECT_EQ(Move(ts[0]), "unacknowledged>shelved");
    EXPECT_EQ(Move(ts[1]), "shelved>shelved");
    EXPECT_EQ(ts[1].text, "shelved by op until 2024-05-01 12:08:20 UTC");
    EXPECT_EQ(Move(ts[2]), "shelved>unacknowledged");
    EXPECT_EQ(ts[2].cause, TAlarmCause::Unshelve);
    EXPECT_EQ(ts[2].comment, "back");
}

struct TShelveCase {
    const char* name;
    // The state before the shelve, reached with the unreachable source.
    std::vector<const char*> before;
    // Readings given during the shelve, after the before steps set its starting state.
    std::vector<bool> whileShelved;
    TAlarmState after;
};

void PrintTo(const TShelveCase& c, std::ostream* os) {
    *os << c.name;
}

// after is what the condition and acknowledgement give at expiry: an acknowledged alarm whose
// condition cleared and came back is unacknowledged again, and a cleared alarm goes to normal even
// if it was never acknowledged.
const TShelveCase kShelveCases[] = {
    {"UnacknowledgedStillActive", {"raise"}, {true, true}, TAlarmState::Unacknowledged},
    {"AcknowledgedStillActive", {"raise", "ack"}, {true}, TAlarmState::Acknowledged},
    {"AcknowledgedGone", {"raise", "ack"}, {false}, TAlarmState::Normal},
    {"UnacknowledgedGone", {"raise"}, {false}, TAlarmState::Normal},
    {"AcknowledgedGoneAndBack", {"raise", "ack"}, {false, true}, TAlarmState::Unacknowledged},
    {"ReturnedUnacknowledged", {"raise", "clear"}, {}, TAlarmState::Normal},
    {"NormalRaisedWhileShelved", {"raise", "ack", "clear"}, {true}, TAlarmState::Unacknowledged},
};

class AlarmShelve : public testing::TestWithParam<TShelveCase> {};

TEST_P(AlarmShelve, ReturnsToTheStateItsConditionGivesWhenItExpires) {
    const TShelveCase& c = GetParam();
    TAlarmEngine engine;
    const std::string id = "Hill Top/unreachable";
    // Copying into std::string makes == compare by content rather than by pointer.
    for (const std::string step : c.before) {
        if (step == "ack")
            ASSERT_TRUE(engine.Acknowledge(id, "op", "", At(0)).done);
        else
            engine.ObserveUnreachable(kSite, step == "raise", At(0));
    }
    engine.TakeTransitions();
    // The shelve is the only move the test expects until it ends at At(10), kT0 + 100 s.
    ASSERT_TRUE(engine.Shelve(id, At(10), "op", "", At(1)).done);
    for (const bool active : c.whileShelved)
        engine.ObserveUnreachable(kSite, active, At(2));
    // At(9) is one scan short of the end, so nothing expires.
    engine.Tick(At(9));
    const auto ts = engine.TakeTransitions();
    ASSERT_EQ(ts.size(), 1u) << "nothing while shelved";
    EXPECT_EQ(ts[0].to, TAlarmState::Shelved);
    engine.Tick(At(10));
    const auto end = engine.TakeTransitions();
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].from, TAlarmState::Shelved);
    EXPECT_EQ(end[0].to, c.after);
    EXPECT_EQ(end[0].cause, TAlarmCause::ShelveExpired);
    EXPECT_EQ(end[0].text, "shelve until 2024-05-01 12:01:40 UTC expired");
}

INSTANTIATE_TEST_SUITE_P(Table, AlarmShelve, testing::ValuesIn(kShelveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlarmOutOfService, NothingRaisesAndTheSiteStartsAfreshWhenBack) {
    // Setup states: unreachable raised at once; the parameter, with on-delay 2, raised on its
    // second reading and acknowledged; the fault, seen once, is still normal with one pending
    // reading; SN 78 missing is shelved; Vale is another site.
    TAlarmEngine engine(2);
    const auto param = [&](std::uint32_t v, int scan) {
        engine.ObserveParameter(kSite, kDevice, Row(v), At(scan));
    };
    engine.ObserveUnreachable(kSite, true, At(0)); // unacknowledged
    param(950, 0);                                 // acknowledged below
    param(950, 1);
    ASSERT_TRUE(engine.Acknowledge(kParameterId, "op", "", At(1)).done);
    engine.ObserveDeviceFault(kSite, kDevice, true, 4, "", At(1)); // normal, one pending
    engine.ObserveDeviceMissing(kSite, "SN 78", true, At(1));      // shelved
    ASSERT_TRUE(engine.Shelve("Hill Top/missing/SN 78", At(50), "op", "", At(1)).done);
    engine.ObserveUnreachable("Vale", true, At(1)); // another site
    engine.TakeTransitions();

    // Taking the site out of service moves the site record and each raised or shelved Hill Top
    // alarm to out-of-service with cause, user and comment; the fault, normal with a pending
    // reading, gets no move, and Vale is left alone.
    ASSERT_TRUE(engine.SetOutOfService(kSite, true, "tech", "new amplifier", At(2)).done);
    auto ts = engine.TakeTransitions();
    std::vector<std::string> made;
    for (const auto& t : ts) {
        made.push_back(t.id + " " + Move(t));
        EXPECT_EQ(t.cause, TAlarmCause::OutOfService);
        EXPECT_EQ(t.user, "tech");
        EXPECT_EQ(t.comment, "new amplifier");
    }
    EXPECT_EQ(made, (std::vector<std::string>{
                        "Hill Top/site normal>out-of-service",
                        "Hill Top/parameter/SN 77/3 acknowledged>out-of-service",
                        "Hill Top/missing/SN 78 shelved>out-of-service",
                        "Hill Top/unreachable unacknowledged>out-of-service",
                    }));
    EXPECT_TRUE(engine.OutOfService(kSite));
    EXPECT_FALSE(engine.OutOfService("Vale"));

    // In maintenance: readings come and go, nobody is alarmed, and nothing
    // an operator does to the site's alarms is taken.
    for (int scan = 3; scan < 6; ++scan) {
        // Each of scans 3 to 5 turns every condition on, yet nothing is journalled.
        param(950, scan);
        engine.ObserveDeviceFault(kSite, kDevice, true, 4, "", At(scan));
        engine.ObserveDiscoveryIncomplete(kSite, true, At(scan));
    }
    // Tick(60) passes the SN 78 shelve end At(50) yet expires nothing while out of service.
    engine.Tick(At(60));
    EXPECT_FALSE(engine.Acknowledge("Hill Top/unreachable", "op", "", At(6)).done);
    EXPECT_EQ(engine.Shelve(kParameterId, At(60), "op", "", At(6)).reason,
              kParameterId + ": the site is out of service");
    EXPECT_EQ(engine.SetOutOfService(kSite, true, "op", "", At(6)).reason,
              "site Hill Top is already out of service");
    EXPECT_EQ(Made(engine), "");

    // Back in service each alarm of the site goes to normal with cause InService, whatever its
    // condition was.
    ASSERT_TRUE(engine.SetOutOfService(kSite, false, "tech", "done", At(7)).done);
    made.clear();
    for (const auto& t : engine.TakeTransitions()) {
        made.push_back(t.id + " " + Move(t));
        EXPECT_EQ(t.cause, TAlarmCause::InService);
    }
    EXPECT_EQ(made, (std::vector<std::string>{
                        "Hill Top/site out-of-service>normal",
                        "Hill Top/parameter/SN 77/3 out-of-service>normal",
                        "Hill Top/missing/SN 78 out-of-service>normal",
                        "Hill Top/unreachable out-of-service>normal",
                    }));
    EXPECT_EQ(engine.SetOutOfService(kSite, false, "op", "", At(8)).reason,
              "site Hill Top is in service");

    // Afresh: the fault's pending reading from before is forgotten.
    engine.ObserveDeviceFault(kSite, kDevice, true, 4, "", At(8));
    param(950, 8);
    engine.ObserveUnreachable(kSite, true, At(8));
    EXPECT_EQ(Made(engine), "normal>unacknowledged") << "the unreachable site, at once";
    // The single fault reading from before maintenance no longer counts: fault and parameter each
    // need readings at 8 and 9 to raise, while unreachable raised at once.
    engine.ObserveDeviceFault(kSite, kDevice, true, 4, "", At(9));
    param(950, 9);
    EXPECT_EQ(Made(engine), "normal>unacknowledged normal>unacknowledged");
}

TEST(AlarmId, RoundTripsEveryKey) {
    // Each key must give its id and parse back; '/' in a name becomes %2F, '%' becomes %25 and a
    // tab %09, and keys without a device or index use {} and -1.
    const struct {
        TAlarmKey key;
        std::string id;
    } cases[] = {
        {{kSite, TAlarmSource::Parameter, kDevice, 3}, "Hill Top/parameter/SN 77/3"},
        {{"A/B 100%", TAlarmSource::Unreachable, {}, -1}, "A%2FB 100%25/unreachable"},
        {{"Tab\tSite", TAlarmSource::DeviceFault, "@5", -1}, "Tab%09Site/fault/@5"},
        {{"\xD0\x93ora", TAlarmSource::DeviceMissing, "x/y", -1}, "\xD0\x93ora/missing/x%2Fy"},
        // A serial number in the devices' 8-bit text: plain ASCII in the id.
        {{"S", TAlarmSource::DeviceFault, "N\xBA 7", -1}, "S/fault/N%BA 7"},
        {{"S", TAlarmSource::DiscoveryIncomplete, {}, -1}, "S/discovery"},
        {{"S", TAlarmSource::NoContact, {}, -1}, "S/no-contact"},
        {{"S", TAlarmSource::Site, {}, -1}, "S/site"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AlarmId(c.key), c.id);
        EXPECT_EQ(ParseAlarmId(c.id), c.key) << c.id;
    }
}

TEST(AlarmId, RefusesWhatItWouldNotWrite) {
    // Ids the writer never makes are refused: missing or extra parts, an unknown or capitalised
    // source, an index with a leading zero, sign or overflow, and escapes that are incomplete,
    // lower case or of a character that needs none.
    for (const char* id :
         {"", "Hill", "Hill/unknown", "/unreachable", "Hill/unreachable/SN", "Hill/fault",
          "Hill/fault/", "Hill/fault/SN/3", "Hill/parameter/SN", "Hill/parameter/SN/x",
          "Hill/parameter/SN/03", "Hill/parameter/SN/+3", "Hill/parameter/SN/-1",
          "Hill/parameter/SN/99999999999", "%41/unreachable", "Hill%2/unreachable",
          "Hill%2f/unreachable", "Hill%zz/unreachable", "Hill/Unreachable"}) {
        EXPECT_EQ(ParseAlarmId(id), std::nullopt) << id;
    }
}

// An address is written as @ and its decimal value, 0x25 as @37; a serial number starting with @
// gets another @ so it never reads as an address.
TEST(AlarmId, DeviceIdIsTheSerialNumberElseTheAddress) {
    EXPECT_EQ(DeviceId("TX-0042", 0x25), "TX-0042");
    EXPECT_EQ(DeviceId("", 0x25), "@37");
    EXPECT_EQ(DeviceId("@37", 0x25), "@@37") << "never taken for an address";
}

// Every state, source, cause and priority name must read back; names are case-sensitive, so Normal
// is refused.
TEST(AlarmNames, EveryNameReadsBack) {
    for (int i = 0; i <= int(TAlarmState::OutOfService); ++i)
        EXPECT_EQ(AlarmStateFromName(AlarmStateName(TAlarmState(i))), TAlarmState(i));
    for (int i = 0; i <= int(TAlarmSource::Site); ++i)
        EXPECT_EQ(AlarmSourceFromName(AlarmSourceName(TAlarmSource(i))), TAlarmSource(i));
    for (int i = 0; i <= int(TAlarmCause::InService); ++i)
        EXPECT_EQ(AlarmCauseFromName(AlarmCauseName(TAlarmCause(i))), TAlarmCause(i));
    for (auto p : {TAlarmPriority::Warning, TAlarmPriority::High})
        EXPECT_EQ(AlarmPriorityFromName(AlarmPriorityName(p)), p);
    EXPECT_EQ(AlarmStateFromName("Normal"), std::nullopt);
}

// A day of two sites: scans, operator actions, a shelve that expires, a
// maintenance visit. Each step is one batch the store commits.
std::vector<std::function<void(TAlarmEngine&)>> Script() {
    std::vector<std::function<void(TAlarmEngine&)>> steps;
    // Parameter readings: 905 and 903 cross the 900 maximum, 899 and 870 stay within the 50-step
    // band, 840 returns, and 950 and 951 cross again.
    const std::uint32_t hovering[] = {880, 905, 903, 899, 870, 840, 950, 951};
    int scan = 0;
    for (const std::uint32_t v : hovering) {
        const int s = scan++;
        // v and s are captured by value, so each step replays the same scan whenever it runs.
        steps.push_back([v, s](TAlarmEngine& e) {
            e.ObserveParameter(kSite, kDevice, Row(v), At(s));
            // The fault is on except on every third scan, Vale is unreachable on scans 2 to 4, and
            // Dial's no-contact is on at odd scans.
            e.ObserveDeviceFault(kSite, kDevice, s % 3 != 0, s % 3 != 0 ? 4 : 0, "", At(s));
            e.ObserveUnreachable("Vale", s >= 2 && s < 5, At(s));
            e.ObserveNoContact("Dial", s % 2 == 1, At(s));
        });
        // Operator actions are separate batches between scans; the s == 5 batch ticks at At(6),
        // the end given to the Vale shelve.
        if (s == 2) {
            steps.push_back([](TAlarmEngine& e) {
                e.Acknowledge(kParameterId, "alice", "looking", At(2));
                e.Shelve("Vale/unreachable", At(6), "bob", "known", At(2));
            });
        }
        if (s == 4)
            steps.push_back([](TAlarmEngine& e) { e.AcknowledgeSite("Dial", "carol", "", At(4)); });
        if (s == 5) {
            steps.push_back([](TAlarmEngine& e) {
                e.Tick(At(6));
                e.SetOutOfService("Dial", true, "dave", "modem swap", At(6));
            });
        }
        if (s == 6)
            steps.push_back(
                [](TAlarmEngine& e) { e.SetOutOfService("Dial", false, "dave", "", At(7)); });
    }
    return steps;
}

// What must be journalled the same, however the engine got there. The
// latest reading is not part of the saved state: after a restart an
// operator's transition carries no value until the next scan.
std::string Journal(const TAlarmTransition& t) {
    // Time is whole seconds since kT0; sequence, id, priority, move, cause, user and comment must
    // match exactly.
    std::string out = std::to_string(t.sequence) + " " + std::to_string((t.time - kT0) / 1s) + " " +
                      t.id + " " + std::string(AlarmPriorityName(t.priority)) + " " + Move(t) +
                      " " + std::string(AlarmCauseName(t.cause)) + " " + t.user + " " + t.comment;
    // Value, limit and text are compared only for moves caused by readings, since an operator move
    // after a restore has no reading yet.
    if (t.cause == TAlarmCause::Condition) {
        out += " " + (t.value ? std::to_string(*t.value) : "-") + " " +
               (t.limit ? std::to_string(*t.limit) : "-") + " " + t.text;
    }
    return out;
}

TEST(AlarmRestore, ARestoredEngineJournalsEachTransitionOnce) {
    const auto steps = Script();
    // The run without a crash, and what a store saved after each step.
    TAlarmEngine original;
    std::vector<std::vector<std::string>> journalOf(steps.size());
    std::vector<TAlarmSnapshot> snapshots;
    std::vector<TAlarmSnapshot> stored;
    std::map<TAlarmKey, TAlarmRecord> store;
    // Each step runs on the uncrashed engine, recording its journal, a Snapshot, and a store
    // updated from the records TakeChanged hands back.
    for (std::size_t k = 0; k < steps.size(); ++k) {
        steps[k](original);
        for (const auto& t : original.TakeTransitions())
            journalOf[k].push_back(Journal(t));
        snapshots.push_back(original.Snapshot());
        for (const auto& r : original.TakeChanged())
            store[r.key] = r;
        // The store's view also holds records at rest; NextSequence keeps journal numbering going
        // after a restore.
        TAlarmSnapshot fromStore{{}, original.NextSequence()};
        std::vector<TAlarmRecord> notAtRest;
        for (const auto& [key, r] : store) {
            fromStore.alarms.push_back(r);
            // Dropping normal records with nothing pending must give exactly the snapshot, so the
            // snapshot holds only alarms not at rest.
            if (r.state != TAlarmState::Normal || r.pending != 0) notAtRest.push_back(r);
        }
        EXPECT_EQ(notAtRest, snapshots.back().alarms)
            << "the changes keep the store whole, step " << k;
        stored.push_back(fromStore);
    }
    std::size_t total = 0;
    for (const auto& j : journalOf)
        total += j.size();
    ASSERT_GE(total, 20u) << "the script exercises the engine";

    // A crash after each commit: the restored engine carries on.
    for (const auto* saved : {&snapshots, &stored}) {
        // For both the snapshots and the store's view, a fresh engine restored after step k runs
        // steps k + 1 onwards and must journal exactly what the original did from there, sequence
        // numbers included.
        for (std::size_t k = 0; k < steps.size(); ++k) {
            TAlarmEngine restored;
            std::string error;
            ASSERT_TRUE(restored.Restore((*saved)[k], &error)) << error;
            std::vector<std::string> journal, expected;
            for (std::size_t i = k + 1; i < steps.size(); ++i) {
                steps[i](restored);
                for (const auto& t : restored.TakeTransitions())
                    journal.push_back(Journal(t));
                expected.insert(expected.end(), journalOf[i].begin(), journalOf[i].end());
            }
            EXPECT_EQ(journal, expected) << "crash after step " << k;
        }
    }
}

TEST(AlarmRestore, TheLastScanAgainJournalsNothingAndAnAcknowledgementStays) {
    // The state after scan 1 is restored and scan 1 replayed: conditions it already reflects
    // journal nothing, the acknowledgement survives, and the sequence counter matches.
    TAlarmEngine engine(1);
    const auto scan = [](TAlarmEngine& e, int s) {
        e.ObserveParameter(kSite, kDevice, Row(950), At(s));
        e.ObserveUnreachable("Vale", true, At(s));
        e.ObserveNoContact("Dial", false, At(s));
    };
    scan(engine, 0);
    // Dial's no-contact is raised and cleared before anyone acknowledges it, leaving it
    // returned-unacknowledged.
    engine.ObserveNoContact("Dial", true, At(0));
    engine.ObserveNoContact("Dial", false, At(1));
    ASSERT_TRUE(engine.Acknowledge(kParameterId, "op", "", At(1)).done);
    scan(engine, 1);
    engine.TakeTransitions();

    TAlarmEngine restored(1);
    ASSERT_TRUE(restored.Restore(engine.Snapshot()));
    scan(restored, 1);
    EXPECT_TRUE(restored.TakeTransitions().empty());
    EXPECT_EQ(restored.Find(kParameterKey)->state, TAlarmState::Acknowledged);
    EXPECT_EQ(restored.Find({"Vale", TAlarmSource::Unreachable, {}, -1})->state,
              TAlarmState::Unacknowledged);
    EXPECT_EQ(restored.Find({"Dial", TAlarmSource::NoContact, {}, -1})->state,
              TAlarmState::ReturnedUnacknowledged);
    EXPECT_EQ(restored.NextSequence(), engine.NextSequence());
}

TEST(AlarmRestore, RefusesASnapshotNoEngineCouldHaveMade) {
    // Each case spoils a valid one-alarm snapshot in one way; Restore must refuse it, report an
    // error containing the expected text and leave the engine's own alarm and sequence as they
    // were.
    TAlarmEngine source(1);
    source.ObserveUnreachable(kSite, true, At(0));
    const TAlarmSnapshot good = source.Snapshot();
    ASSERT_EQ(good.alarms.size(), 1u);
    const TAlarmRecord unack = good.alarms[0];

    const struct {
        const char* name;
        std::function<void(TAlarmSnapshot&)> spoil;
        std::string error;
    } cases[] = {
        {"KeyTwice", [&](TAlarmSnapshot& s) { s.alarms.push_back(unack); },
         "Hill Top/unreachable: given twice"},
        {"StateNotFromItsFacts", [](TAlarmSnapshot& s) { s.alarms[0].active = false; },
         "Hill Top/unreachable: unacknowledged does not follow from its condition and "
         "acknowledgement"},
        {"OutOfServiceOnASiteInService",
         [](TAlarmSnapshot& s) { s.alarms[0].state = TAlarmState::OutOfService; },
         "Hill Top/unreachable: out of service on a site in service"},
        {"AlarmOnASiteOutOfService",
         [](TAlarmSnapshot& s) {
             TAlarmRecord site;
             site.key = {kSite, TAlarmSource::Site, {}, -1};
             site.state = TAlarmState::OutOfService;
             s.alarms.push_back(site);
         },
         "Hill Top/unreachable: unacknowledged on a site out of service"},
        {"SiteUnacknowledged",
         [](TAlarmSnapshot& s) { s.alarms[0].key.source = TAlarmSource::Site; },
         "Hill Top/site: a site is only normal or out of service"},
        {"PendingBelowZero",
         [](TAlarmSnapshot& s) {
             // A default record, then made a no-contact alarm with a pending count below zero.
             s.alarms[0] = {};
             s.alarms[0].key = {kSite, TAlarmSource::NoContact, {}, -1};
             s.alarms[0].pending = -1;
         },
         "Hill Top/no-contact: pending -1 does not fit"},
        {"PendingWhileRaised", [](TAlarmSnapshot& s) { s.alarms[0].pending = 1; },
         "Hill Top/unreachable: pending 1 does not fit"},
        {"ParameterWithoutIndex",
         [](TAlarmSnapshot& s) {
             s.alarms[0].key = {kSite, TAlarmSource::Parameter, kDevice, -1};
         },
         "the key is not well formed"},
        {"ShelvedWithoutTime", [](TAlarmSnapshot& s) { s.alarms[0].state = TAlarmState::Shelved; },
         "Hill Top/unreachable: a shelve time belongs to a shelved alarm only"},
        {"SequenceZero", [](TAlarmSnapshot& s) { s.nextSequence = 0; },
         "the next sequence number is 0; the journal counts from 1"},
    };
    for (const auto& c : cases) {
        // A different existing alarm, Dial's no-contact, shows that a failed Restore neither
        // clears nor merges.
        TAlarmEngine engine(1);
        engine.ObserveNoContact("Dial", true, At(0));
        const TAlarmSnapshot before = engine.Snapshot();
        TAlarmSnapshot spoilt = good;
        c.spoil(spoilt);
        std::string error;
        EXPECT_FALSE(engine.Restore(spoilt, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(engine.Snapshot().alarms, before.alarms) << c.name << ": left as it was";
        EXPECT_EQ(engine.NextSequence(), before.nextSequence) << c.name;
    }
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// What each request does to the site and what comes back. Run on the RS-232
// front, which answers without waiting for a turn.
#include "SimHarness.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

// Each test gets a fresh harness with the reference site on the RS-232 front, so state changed by
// one test never reaches another; seq starts at 0 and Ask raises it before each request.
class SimRequest : public ::testing::Test {
protected:
    SimRequest() : h(THarness::Reference(), sim::TLineKind::Rs232) {}

    // Writes one request with the next sequence number (1 for the first, wrapping after 255), lets
    // 50 ms of test clock pass and returns every checked frame written since the last Frames call,
    // so anything left from an earlier h.Run that was not drained comes back here too; that is why
    // tests call h.Frames() after long runs.
    std::vector<sim::TFrame> Ask(std::uint8_t dest, std::uint8_t opcode, const Bytes& body = {}) {
        h.Write(Request(dest, opcode, body, ++seq));
        h.Run(50);
        return h.Frames();
    }
    // Returns the first frame with that opcode or nullptr; the pointer points into the caller's
    // vector and is only good while that vector lives.
    const sim::TFrame* Find(const std::vector<sim::TFrame>& f, std::uint8_t opcode) {
        for (const auto& x : f)
            if (x.opcode == opcode) return &x;
        return nullptr;
    }
    // Reads the leading short string of a text reply body; any bytes after it are ignored.
    static std::string TextOf(const sim::TFrame& f) {
        TMemoryStream s(f.body);
        return ReadShortString(s);
    }
    // Asks for a single parameter (count 1, then its id) and rebuilds its value from the reply,
    // whose body is count, id, low byte, high byte: a body of {1, 3, 90, 0} gives 90.
    std::uint16_t Value(std::uint8_t dest, std::uint8_t id) {
        const auto f = Ask(dest, sim::opGetParameterValues, {1, id});
        EXPECT_EQ(f.size(), 1u);
        // An empty reply yields 0 after the size check has already failed; a reply shorter than
        // four body bytes is not guarded against here.
        return f.empty() ? 0 : static_cast<std::uint16_t>(f[0].body[2] | (f[0].body[3] << 8));
    }

    THarness h;
    std::uint8_t seq = 0;
};

} // namespace

// The RS-232 front raises CTS, DSR and DCD by itself, and a poll is answered within the 50 ms of
// Ask without any end-of-turn frame; the pseudo-terminal test, which sends one, gets a fifth
// frame.
TEST_F(SimRequest, DirectLineHoldsTheModemLinesAndNeedsNoTurn) {
    EXPECT_EQ(h.line.lines, sim::kLineCts | sim::kLineDsr | sim::kLineDcd);
    const auto f = Ask(0, sim::opPoll);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].opcode, sim::opPresent);
}

// 0xFF asks for every parameter: the body is a count and then three bytes per parameter (id, low,
// high), so 13 parameters give 1 + 39 bytes. The second request lists three ids; 99 is dropped,
// leaving entries at body[1..3] and body[4..6].
TEST_F(SimRequest, ParameterValuesForAllOrSelectedParameters) {
    auto f = Ask(2, sim::opGetParameterValues, {0xFF});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].opcode, sim::opParameterValues);
    EXPECT_EQ(f[0].body[0], 13);
    EXPECT_EQ(f[0].body.size(), 1u + 13 * 3);
    f = Ask(2, sim::opGetParameterValues, {3, 0, 5, 99});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].body[0], 2) << "an index the device does not have is left out";
    EXPECT_EQ(f[0].body[1], 0);
    EXPECT_EQ(f[0].body[4], 5);
    EXPECT_EQ(f[0].body[5] | (f[0].body[6] << 8), 38) << "UPS Load 38 %";
}

// Address 0x13 reaches a device behind the hub at address 5: each reply comes in the child form,
// sent by the hub, with the child's address as the first body byte. GetControlValue is asked
// before ControlValue, so the set value is checked only once, after the loop.
TEST_F(SimRequest, ADeviceBehindTheHubAnswersInChildFormsFromTheHub) {
    struct Case {
        std::uint8_t opcode;
        Bytes body;
        std::uint8_t reply;
    };
    const Case cases[] = {
        {sim::opGetParameterValues, {0xFF}, sim::opChildParameterValues},
        {sim::opGetState, {}, sim::opChildState},
        {sim::opGetControlValue, {0}, sim::opChildControlValue},
        {sim::opControlValue, {0, 90, 0}, sim::opChildControlValue},
        {sim::opAttributeText, {0, 3, 'E', 'x', 'A'}, sim::opChildAttributeText},
        {sim::opGetDefinition, {}, sim::opChildDefinition},
    };
    // SCOPED_TRACE gets the opcode as an int so a failure shows a number rather than a uint8_t
    // printed as a character.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.opcode));
        const auto f = Ask(0x13, c.opcode, c.body);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f[0].opcode, c.reply);
        EXPECT_EQ(f[0].src, 5);
        EXPECT_EQ(f[0].body[0], 0x13);
    }
    EXPECT_EQ(h.site.FindDevice(0x13)->attributes[0].value, "ExA");
    EXPECT_EQ(h.site.FindDevice(0x13)->controls[0].value, 90);
}

// Writes use {index, low, high}; the reply is a ParameterValues frame with count 1. Running a
// simulated minute and draining its frames shows that the set value is held and does not wander.
// Control 0 accepts 50..110, so 200 is stored and echoed as 110.
TEST_F(SimRequest, ASetParameterIsHeldAndAControlIsKeptWithinItsLimits) {
    auto f = Ask(3, sim::opParameterValues, {3, 90, 0}); // Output Power Setpoint 90 %
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].body, (Bytes{1, 3, 90, 0}));
    // The minute's output is dropped so that Value sees only its own reply.
    h.Run(60000);
    h.Frames();
    EXPECT_EQ(Value(3, 3), 90);
    // The three-slider form sets the first value.
    f = Ask(3, sim::opParameterValues, {3, 80, 0, 10, 0, 20, 0});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].body, (Bytes{1, 3, 80, 0}));

    f = Ask(3, sim::opControlValue, {0, 200, 0}); // Output Power Level, 50..110
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].body, (Bytes{0, 110, 0}));
    f = Ask(3, sim::opGetControlValue, {0});
    EXPECT_EQ(f[0].body, (Bytes{0, 110, 0}));
}

// 0x019A is 410, in tenths 41.0 °C, above the 35.0 °C limit; two simulated seconds let the site
// raise the alarm and send its text. Going back to 24.5 °C leaves the state latched until command
// 0 clears it, which answers with a text and then a State frame of 0.
TEST_F(SimRequest, AnAlarmLatchesUntilClearAlarmsAndIsTold) {
    // Shelter Temperature (parameter 6, limit 35.0 °C) driven to 41.0 °C.
    Ask(2, sim::opParameterValues, {6, 0x9A, 0x01});
    h.Run(2000);
    auto f = h.Frames();
    const auto* text = Find(f, sim::opTextMessage);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(TextOf(*text), "Site Server: Shelter Temperature above limit");
    f = Ask(2, sim::opGetState);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].body[0], sim::kStateAlarm | sim::kStateTemp);

    Ask(2, sim::opParameterValues, {6, 245, 0}); // back to 24.5 °C
    h.Run(2000);
    h.Frames();
    f = Ask(2, sim::opGetState);
    EXPECT_EQ(f[0].body[0], sim::kStateAlarm | sim::kStateTemp) << "the alarm stays latched";
    f = Ask(2, sim::opExecuteCommand, {0});
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(TextOf(f[0]), "Alarm memory cleared");
    EXPECT_EQ(f[1].opcode, sim::opState);
    EXPECT_EQ(f[1].body[0], 0);
    f = Ask(2, sim::opGetHistory);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].body[0], 4) << "three records of the file and the new alarm";
    EXPECT_EQ(f[0].body.size(), 1u + 4 * 13);
    // History records are 13 bytes after a count byte; the fourth record starts at 1 + 3 * 13 and
    // its byte 8 holds the parameter id.
    EXPECT_EQ(f[0].body[1 + 3 * 13 + 8], 6) << "parameter ID of the new record";
}

// Each command is followed by two minutes of test clock before checking; the drained frames keep
// Value reading only its own reply.
TEST_F(SimRequest, SwitchingTheTransmitterOffTakesItsRfDown) {
    Ask(3, sim::opExecuteCommand, {2}); // Transmitter Off
    h.Run(120000);
    h.Frames();
    EXPECT_LT(Value(3, 0), 50) << "antenna forward power";
    EXPECT_GT(Value(3, 4), 100) << "inlet temperature does not follow the RF";
    EXPECT_EQ(Ask(3, sim::opGetState)[0].body[0], 0) << "no alarm for RF switched off on purpose";
    Ask(3, sim::opExecuteCommand, {1}); // Transmitter On
    h.Run(120000);
    h.Frames();
    EXPECT_GT(Value(3, 0), 2000);
}

// SetDeviceType is answered with a Definition carrying the new type at body[2], and SetMode with
// one carrying the mode at body[3]; mode 16 gets no reply. SetAddress replies with nothing:
// afterwards the device answers at 9 and no longer at 4, and a move onto address 2, held by
// another device, leaves it at 9.
TEST_F(SimRequest, SettingsChangeTheDevice) {
    auto f = Ask(4, sim::opSetDeviceType, {21});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].opcode, sim::opDefinition);
    EXPECT_EQ(f[0].body[2], 21);
    f = Ask(4, sim::opSetMode, {3});
    EXPECT_EQ(f[0].body[3], 3);
    EXPECT_TRUE(Ask(4, sim::opSetMode, {16}).empty()) << "modes are 0..15";

    EXPECT_TRUE(Ask(4, sim::opSetAddress, {9}).empty());
    EXPECT_TRUE(Ask(4, sim::opGetState).empty());
    EXPECT_EQ(Ask(9, sim::opGetState).size(), 1u);
    EXPECT_TRUE(Ask(9, sim::opSetAddress, {2}).empty());
    EXPECT_NE(h.site.FindDevice(9), nullptr) << "an address in use is refused";

    f = Ask(2, sim::opAttributeText, {0, 6, 'S', 'e', 'r', 'v', 'e', 'r'});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].body, (Bytes{0, 6, 'S', 'e', 'r', 'v', 'e', 'r'}));

    // The body is seconds, minutes, hours, day, month and the year as a low/high pair (0x07EA is
    // 2026); one simulated second later the seconds byte reads 31.
    f = Ask(2, sim::opDateTime, {30, 15, 4, 31, 12, 0xEA, 0x07}); // 31.12.2026 04:15:30
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].body, (Bytes{30, 15, 4, 31, 12, 0xEA, 0x07}));
    h.Run(1000);
    f = Ask(2, sim::opGetDateTime);
    EXPECT_EQ(f[0].body, (Bytes{31, 15, 4, 31, 12, 0xEA, 0x07})) << "the clock runs";

    f = Ask(2, sim::opCalibration, {0x25});
    EXPECT_EQ(f[0].body, (Bytes{0x25}));
    f = Ask(2, sim::opGetCalibration);
    EXPECT_EQ(f[0].body, (Bytes{0x25}));

    // The new password is sent as a length byte followed by its characters, and the site keeps it
    // in its config.
    f = Ask(2, sim::opNewPassword, {4, 'N', 'E', 'W', '1'});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(TextOf(f[0]), "Access password changed");
    EXPECT_EQ(h.site.Config().password, "NEW1");
}

// Row writes get no reply, so the stored row is read back from the site's own device record.
TEST_F(SimRequest, RowsWrittenByTheLibraryEditorAreStored) {
    // A parameter row: SCALE 1000, VALUE 500, MIN 100, MAX 900, threshold 200 (20 %).
    const Bytes row{0,    1,    0,    0,    0,    0, 0x31, 0xE8, 0x03, 0xF4, 0x01, 0x64,
                    0x00, 0x84, 0x03, 0xC8, 0x00, 1, 2,    'P',  '1',  1,    'V'};
    EXPECT_TRUE(Ask(4, sim::opParameterRow, row).empty());
    const auto& p = h.site.FindDevice(4)->parameters[0];
    EXPECT_EQ(p.name, "P1");
    EXPECT_EQ(p.scale, 1000);
    EXPECT_EQ(p.max, 900);
    EXPECT_EQ(p.threshold, 200);
    // An attribute row without a value (a number attribute): index, name, options.
    EXPECT_TRUE(Ask(4, sim::opAttributeRow, {1, 4, 'R', 'a', 'c', 'k', 7}).empty());
    EXPECT_EQ(h.site.FindDevice(4)->attributes[1].name, "Rack");
    EXPECT_EQ(h.site.FindDevice(4)->attributes[1].options, 7);
    // Beyond the room the definition announced, nothing is appended.
    const auto before = h.site.FindDevice(4)->attributes.size();
    // The index equal to the current attribute count lies past the announced room; the row is
    // dropped and the count stays the same.
    Ask(4, sim::opAttributeRow, {static_cast<std::uint8_t>(before), 1, 'X', 1, 'Y', 0});
    EXPECT_EQ(h.site.FindDevice(4)->attributes.size(), before);
}

// Drives a TSite directly with no front, advancing it to each whole second of four simulated hours
// with an excursion every 120 s, and samples every tenth second. Only parameters with an alarm
// kind count as outside when they leave min..max.
TEST(SimValues, ValuesWanderWithinTheScaleAndNowAndThenBeyondTheirLimits) {
    auto config = THarness::Reference();
    config.excursionIntervalS = 120;
    sim::TSite site(std::move(config));
    int samples = 0, outside = 0, alarmed = 0;
    for (long s = 1; s <= 4 * 3600; ++s) {
        // Advance takes an absolute time, so each call moves the site forward by one second.
        site.Advance(Millis(s * 1000));
        if (s % 10) continue;
        for (const auto& d : site.Config().devices) {
            alarmed += (d.state & sim::kStateAlarm) != 0;
            for (const auto& p : d.parameters) {
                ASSERT_LE(p.value, p.scale) << p.name;
                ++samples;
                outside += p.alarm != sim::TAlarmKind::None && (p.value < p.min || p.value > p.max);
            }
        }
    }
    EXPECT_GT(outside, 0) << "excursions happen";
    EXPECT_GT(alarmed, 0);
    // Outside readings must stay under 5 % of all samples.
    EXPECT_LT(outside * 20, samples) << "but values rest within their limits most of the time";
    // The outbox is never read here, so this checks that it stays at no more than 64 entries on
    // its own.
    EXPECT_FALSE(site.Outbox().size() > 64) << "unread alarm texts do not pile up";
}

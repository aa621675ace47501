// SPDX-License-Identifier: GPL-3.0-or-later
// The request frames as they leave for the link thread.
#include "Requests.h"

#include <gtest/gtest.h>

namespace {
using Frame = std::vector<std::uint8_t>;

// Builds requests against a real queue and device list, then reads back whole frames or bodies.
// The fixed clock callback makes the date-and-time body predictable.
class Requests : public ::testing::Test {
protected:
    // Copies the whole queued frame at i, from start byte to end byte, and leaves the queue's
    // cursor on it.
    Frame FrameAt(int i) {
        queue_.SetCurrent(i);
        TMemoryStream f;
        queue_.CopyCurrent(f);
        return f.Data();
    }
    // The body of the only frame queued, which is then dropped.
    Frame TakeBody(std::uint8_t expectedOpcode) {
        EXPECT_EQ(queue_.Count(), 1u);
        queue_.SetCurrent(0);
        EXPECT_EQ(queue_.GetOpcode(), expectedOpcode);
        EXPECT_EQ(queue_.GetSource(), 1);
        TMemoryStream body;
        queue_.GetBody(body);
        queue_.DeleteMessage(0);
        return body.Data();
    }
    // Adds a top-level device with that bus address.
    TLANObject& Device(std::uint8_t address) {
        TLANObject& d = *devices_.AddDevice();
        d.SetLanAddress(address);
        return d;
    }

    TMessagesList queue_;
    TObjectsList devices_;
    int wakeUps_ = 0;
    // Declared after queue_, devices_ and wakeUps_, which it is given, so those are initialised
    // first. The first callback counts each wake-up.
    TSessionRequests requests_{queue_, devices_, [this] { ++wakeUps_; },
                               [] { return TDeviceClock{5, 30, 12, 11, 12, 2026}; }};
};
} // namespace

TEST_F(Requests, WorkedFramesOnAFreshQueue) {
    TLANObject& d = Device(0x23);
    for (int i = 0; i < 12; ++i)
        d.Parameters().AddItem();
    requests_.SendPoll();
    requests_.SendGetDefinition(3);
    std::vector<std::uint8_t> all(12);
    for (std::uint8_t i = 0; i < 12; ++i)
        all[i] = i;
    EXPECT_TRUE(requests_.SendGetParameterValues(d.Key(), all));

    ASSERT_EQ(queue_.Count(), 3u);
    // After 0xFE come the destination, source 1, a number that rises 1, 2, 3 over these frames,
    // the opcode plus body length (1 for an empty body, 2 for the 0xFF selection), the opcode, the
    // body, two more bytes, then 0xFF.
    EXPECT_EQ(FrameAt(0), (Frame{0xFE, 0x00, 0x01, 0x01, 0x01, 0x04, 0xC2, 0xDC, 0xFF}));
    EXPECT_EQ(FrameAt(1), (Frame{0xFE, 0x03, 0x01, 0x02, 0x01, 0x06, 0x02, 0x4B, 0xFF}));
    // Selecting all 12 parameters of the device shrinks the body to the single byte 0xFF.
    const Frame third{0xFE, 0x23, 0x01, 0x03, 0x02, 0x1B, 0xFF, 0x93, 0x94, 0xFF};
    EXPECT_EQ(FrameAt(2), third);
    TMemoryStream wire(third);
    // The queue holds frames unescaped. On the wire a 0xFF inside the frame becomes FD 02, while
    // the opening 0xFE and the closing 0xFF stay as they are.
    EscapeFrame(wire);
    EXPECT_EQ(wire.Data(),
              (Frame{0xFE, 0x23, 0x01, 0x03, 0x02, 0x1B, 0xFD, 0x02, 0x93, 0x94, 0xFF}));
    // One wake-up per request queued.
    EXPECT_EQ(wakeUps_, 3);
}

// The poll is dropped because a definition request already waits in the queue.
TEST_F(Requests, PollOnlyOnAnEmptyQueue) {
    requests_.SendGetDefinition(3);
    requests_.SendPoll();
    EXPECT_EQ(queue_.Count(), 1u);
}

TEST_F(Requests, BodiesToTheNamedDevice) {
    Device(0x05);
    TLANObject& d = Device(0x23);
    for (int i = 0; i < 12; ++i)
        d.Parameters().AddItem();
    d.Controls().AddItem();
    d.Controls().AddItem();
    const TDeviceKey k = d.Key();
    // The list's current device is the views' selection: never the target.
    devices_.SetItemIndex(0);

    // Index order does not matter: {5, 0} goes out as count 2, then 0, then 5. It goes to the
    // key's device 0x23, not to the selected 0x05.
    requests_.SendGetParameterValues(k, {5, 0});
    queue_.SetCurrent(0);
    EXPECT_EQ(queue_.GetDest(), 0x23);
    EXPECT_EQ(TakeBody(opGetParameterValues), (Frame{0x02, 0x00, 0x05}));
    // An empty selection queues nothing and returns false.
    EXPECT_FALSE(requests_.SendGetParameterValues(k, {}));
    EXPECT_EQ(queue_.Count(), 0u);
    requests_.SendGetAllParameterValues(k);
    EXPECT_EQ(TakeBody(opGetParameterValues), Frame{0xFF});

    // Values go as an index byte, then 16-bit words with the low byte first: 0x1234 is 34 12, and
    // 300 for a control is 2C 01.
    requests_.SendSetParameter(k, 4, 0x1234);
    EXPECT_EQ(TakeBody(opParameterValues), (Frame{0x04, 0x34, 0x12}));
    requests_.SendSetParameter3(k, 4, 0x0102, 0x0304, 0x0506);
    EXPECT_EQ(TakeBody(opParameterValues), (Frame{0x04, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05}));
    requests_.SendSetControl(k, 1, 300);
    EXPECT_EQ(TakeBody(opControlValue), (Frame{0x01, 0x2C, 0x01}));
    requests_.SendGetState(k);
    EXPECT_EQ(TakeBody(opGetState), Frame{});
    requests_.SendGetHistory(k);
    EXPECT_EQ(TakeBody(opGetHistory), Frame{});

    // One request per control row, with the row index as the body's only byte, so two rows give
    // two 10-byte frames.
    requests_.SendGetControlValues(k);
    ASSERT_EQ(queue_.Count(), 2u);
    for (int i = 0; i < 2; ++i) {
        const Frame f = FrameAt(i);
        ASSERT_EQ(f.size(), 10u);
        EXPECT_EQ(f[1], 0x23);
        EXPECT_EQ(f[5], opGetControlValue);
        EXPECT_EQ(f[6], i);
    }
    queue_.FreeAll();

    EXPECT_FALSE(requests_.SendExecuteCommand(k, 2)); // the device has no command rows
    EXPECT_EQ(queue_.Count(), 0u);
    d.Commands().AddItem();
    requests_.SendExecuteCommand(k, 2);
    EXPECT_EQ(TakeBody(opExecuteCommand), Frame{2});
}

// The row body is what WriteRow gives with the cursor on that row, yet the list's cursor is left
// where it was.
TEST_F(Requests, RowAsTheDeviceHoldsItWithoutMovingTheCursor) {
    TLANObject& d = Device(0x05);
    d.Parameters().AddItem();
    d.Parameters().AddItem();
    d.Parameters().SetCurrent(1);
    d.Parameters().SetName("Forward power");
    TMemoryStream expected;
    d.Parameters().WriteRow(expected);
    d.Parameters().SetCurrent(0);

    EXPECT_TRUE(requests_.SendParameterRow(d.Key(), 1));
    EXPECT_EQ(TakeBody(opParameterRow), expected.Data());
    // A values reply or a view steps with that cursor.
    EXPECT_EQ(d.Parameters().GetCurrent(), 0);
    // The device has two parameter rows, so index 2 is refused; it has no control rows at all.
    EXPECT_FALSE(requests_.SendParameterRow(d.Key(), 2)); // not a row
    EXPECT_FALSE(requests_.SendControlRow(d.Key(), 0));
    EXPECT_EQ(queue_.Count(), 0u);
}

TEST_F(Requests, AddressedSettingsAndPasswords) {
    const TDeviceKey k = Device(7).Key();
    // Encoded as EncodeCalibration does, with the sign in bit five, so -31 is 0x3F.
    requests_.SendSetCalibration(k, -31);
    EXPECT_EQ(TakeBody(opCalibration), Frame{0x3F});
    // The body comes from the fixture's clock callback, in the seven-byte form.
    requests_.SendSetDateTime(k);
    EXPECT_EQ(TakeBody(opDateTime), (Frame{5, 30, 12, 11, 12, 0xEA, 0x07}));
    // The access password goes to address 0 as a length byte, then its characters. An empty
    // password is the single byte 0.
    requests_.SendAccessPassword("");
    queue_.SetCurrent(0);
    EXPECT_EQ(queue_.GetDest(), 0);
    EXPECT_EQ(TakeBody(opAccessPassword), Frame{0x00});
    requests_.SendNewPassword(k, "ab");
    EXPECT_EQ(TakeBody(opNewPassword), (Frame{0x02, 'a', 'b'}));
    requests_.SendSetDeviceType(k, 30);
    EXPECT_EQ(TakeBody(opSetDeviceType), Frame{30});
    // Attribute text carries the attribute index, then the length, then the characters.
    requests_.SendAttributeText(k, 2, "AB");
    EXPECT_EQ(TakeBody(opAttributeText), (Frame{0x02, 0x02, 'A', 'B'}));
    requests_.SendSetMode(k, 3);
    EXPECT_EQ(TakeBody(opSetMode), Frame{3});
    requests_.SendSetAddress(k, 9);
    EXPECT_EQ(TakeBody(opSetAddress), Frame{9});
}

TEST_F(Requests, ADeviceBehindAHubIsReachedAtItsOwnAddress) {
    TLANObject& hub = Device(0x0A);
    TLANObject& child = *hub.Children().AddDevice();
    child.SetLanAddress(0x23);
    child.Parameters().AddItem();
    // The destination is the child's own address 0x23, not the hub's 0x0A.
    requests_.SendSetParameter(child.Key(), 0, 7);
    queue_.SetCurrent(0);
    EXPECT_EQ(queue_.GetDest(), 0x23);
}

// A key names one device: the same address read again is another device,
// and nothing at all goes once the session is over.
TEST_F(Requests, NothingToADeviceThatIsGone) {
    TLANObject& first = Device(0x23);
    first.Parameters().AddItem();
    const TDeviceKey old = first.Key();
    // Clearing the list and adding a device at the same address gives a new key, so the old key
    // finds nothing.
    devices_.Clear();
    TLANObject& again = Device(0x23);
    again.Parameters().AddItem();

    EXPECT_EQ(requests_.Target(old), nullptr);
    EXPECT_FALSE(requests_.SendGetState(old));
    EXPECT_FALSE(requests_.SendSetParameter(old, 0, 1));
    EXPECT_FALSE(requests_.SendGetParameterValues(old, {0}));
    EXPECT_FALSE(requests_.SendGetControlValues(old));
    EXPECT_FALSE(requests_.SendParameterRow(old, 0));
    EXPECT_FALSE(requests_.SendNewPassword(old, "x"));
    EXPECT_EQ(queue_.Count(), 0u);

    // An address alone reaches whichever device holds it.
    EXPECT_TRUE(requests_.SendGetState({0x23, 0}));
    queue_.FreeAll();

    // After Close, every request is refused, the poll included, and nothing is queued.
    requests_.Close();
    EXPECT_FALSE(requests_.SendGetState(again.Key()));
    requests_.SendPoll();
    EXPECT_EQ(queue_.Count(), 0u);
}

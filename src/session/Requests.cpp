// SPDX-License-Identifier: GPL-3.0-or-later
#include "Requests.h"

#include "EventPump.h"

#include <algorithm>
#include <ctime>

namespace {
// The device needs this long to store a row before the next one arrives.
constexpr long kRowPauseMs = 200;
// The parameter selection that asks for every value.
constexpr std::uint8_t kAllParameters = 0xFF;
} // namespace

// Only references are kept, so the queue and the tree must outlive these requests.
TSessionRequests::TSessionRequests(TMessagesList& queue, TObjectsList& devices,
                                   std::function<void()> queued, std::function<TDeviceClock()> now)
    : queue_(queue), devices_(devices), queued_(std::move(queued)), now_(std::move(now)) {}

// tm_sec can reach 60 on a leap second and is held at 59 for the clock form. tm_mon counts from 0
// and tm_year from 1900, so 2024-03-05 comes out as month 3, year 2024.
TDeviceClock TSessionRequests::LocalClock() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return {local.tm_sec > 59 ? 59 : local.tm_sec,
            local.tm_min,
            local.tm_hour,
            local.tm_mday,
            local.tm_mon + 1,
            local.tm_year + 1900};
}

bool TSessionRequests::SendRequest(std::uint8_t dest, std::uint8_t opcode,
                                   const TMemoryStream* body) {
    if (closed_) return false;
    bool queued = false;
    {
        // The counter covers only the wait, which runs events, so Waiting() shows when freeing the
        // session would pull the queue out from under a request.
        ++waiting_;
        // The check runs on each wait step: it pauses 1 ms and ends the wait as soon as the
        // requests are closed.
        TBusyHold hold(queue_, [this] {
            Delay(1);
            return !closed_;
        });
        --waiting_;
        // The session may have ended while this waited.
        queued = hold.Held() && !closed_ && queue_.AddFrame(dest, kProgramAddress, body, opcode);
    }
    // `queued_` runs after the block has ended the hold, and only for a frame that actually went
    // onto the queue.
    if (queued && queued_) queued_();
    return queued;
}

void TSessionRequests::SendPoll() {
    // The poll is broadcast, so every device on the bus is asked at once.
    if (queue_.Count() == 0) SendRequest(kBroadcastAddress, opPoll);
}

void TSessionRequests::SendGetDefinition(std::uint8_t address) {
    SendRequest(address, opGetDefinition);
}

void TSessionRequests::SendAccessPassword(const std::string& password) {
    TMemoryStream body;
    WriteShortString(body, password);
    SendRequest(kBroadcastAddress, opAccessPassword, &body);
}

// The closed check comes first, so a closed session finds no device even while the tree still
// holds it.
TLANObject* TSessionRequests::Target(const TDeviceKey& target) const {
    return closed_ ? nullptr : devices_.Find(target);
}

bool TSessionRequests::SendTo(const TDeviceKey& target, std::uint8_t opcode,
                              const TMemoryStream* body) {
    // The frame goes to the key's address; nothing is queued when the lookup fails.
    return Target(target) && SendRequest(target.address, opcode, body);
}

bool TSessionRequests::SendNewPassword(const TDeviceKey& target, const std::string& password) {
    TMemoryStream body;
    WriteShortString(body, password);
    return SendTo(target, opNewPassword, &body);
}

bool TSessionRequests::SendSetDateTime(const TDeviceKey& target) {
    // The body is the seven-byte clock form of `now_`, so a test can fix the time that is sent.
    const TMemoryStream body(EncodeClock(now_()));
    return SendTo(target, opDateTime, &body);
}

bool TSessionRequests::SendGetDateTime(const TDeviceKey& target) {
    return SendTo(target, opGetDateTime);
}

bool TSessionRequests::SendGetCalibration(const TDeviceKey& target) {
    return SendTo(target, opGetCalibration);
}

bool TSessionRequests::SendSetCalibration(const TDeviceKey& target, int value) {
    // A single byte, so values beyond ±31 travel as ±31.
    const TMemoryStream body{EncodeCalibration(value)};
    return SendTo(target, opCalibration, &body);
}

bool TSessionRequests::SendSetDeviceType(const TDeviceKey& target, std::uint8_t code) {
    const TMemoryStream body{code};
    return SendTo(target, opSetDeviceType, &body);
}

bool TSessionRequests::SendAttributeText(const TDeviceKey& target, std::uint8_t index,
                                         const std::string& text) {
    TMemoryStream body{index};
    // The stream is positioned after the index byte, so the text is appended rather than written
    // over it.
    body.SetPosition(body.Size());
    WriteShortString(body, text);
    return SendTo(target, opAttributeText, &body);
}

bool TSessionRequests::SendSetMode(const TDeviceKey& target, std::uint8_t mode) {
    const TMemoryStream body{mode};
    return SendTo(target, opSetMode, &body);
}

bool TSessionRequests::SendSetAddress(const TDeviceKey& target, std::uint8_t address) {
    const TMemoryStream body{address};
    return SendTo(target, opSetAddress, &body);
}

// The member pointer picks which of the device's tables supplies the row, so all three row
// requests share one path.
template <class Tab>
bool TSessionRequests::SendRow(const TDeviceKey& target, int index, std::uint8_t opcode,
                               Tab& (TLANObject::*table)()) {
    TLANObject* d = Target(target);
    if (!d) return false;
    Tab& tab = (d->*table)();
    if (!tab.IsItem(index)) return false;
    TMemoryStream body;
    // The row is written while the table is at `index`, so the body holds that row as the device
    // keeps it.
    tab.AtItem(index, [&] { tab.WriteRow(body); });
    const bool sent = SendRequest(target.address, opcode, &body);
    // The pause happens only after a queued row; a refused row returns at once.
    if (sent) Delay(kRowPauseMs);
    return sent;
}

bool TSessionRequests::SendAttributeRow(const TDeviceKey& target, int index) {
    return SendRow(target, index, opAttributeRow, &TLANObject::Attributes);
}

bool TSessionRequests::SendParameterRow(const TDeviceKey& target, int index) {
    return SendRow(target, index, opParameterRow, &TLANObject::Parameters);
}

bool TSessionRequests::SendControlRow(const TDeviceKey& target, int index) {
    return SendRow(target, index, opControlRow, &TLANObject::Controls);
}

bool TSessionRequests::SendGetState(const TDeviceKey& target) {
    return SendTo(target, opGetState);
}

bool TSessionRequests::SendGetParameterValues(const TDeviceKey& target,
                                              const std::vector<std::uint8_t>& rows) {
    TLANObject* d = Target(target);
    if (!d) return false;
    // Example: rows {2,0,2} on a device with 3 parameters give the body {2,0,2}, and rows {0,1,2}
    // give {FF}. When no row is valid, nothing is sent and the result is false.
    const auto selection = ParameterSelection(rows, d->ParameterCount());
    if (!selection) return false;
    const TMemoryStream body(*selection);
    return SendRequest(target.address, opGetParameterValues, &body);
}

bool TSessionRequests::SendGetAllParameterValues(const TDeviceKey& target) {
    TLANObject* d = Target(target);
    // A device without parameters gets no request, since FF would ask for nothing.
    if (!d || d->ParameterCount() == 0) return false;
    const TMemoryStream body{kAllParameters};
    return SendRequest(target.address, opGetParameterValues, &body);
}

bool TSessionRequests::SendGetControlValues(const TDeviceKey& target) {
    TLANObject* d = Target(target);
    if (!d) return false;
    // Each request's wait for the queue runs window handlers, which may
    // empty the tree: the device is looked up again before each.
    const int count = std::min(d->ControlCount(), 256);
    // With no controls, `sent` starts false and the loop never runs. The loop otherwise stops at
    // the first refused request, and the result is that of the last attempt.
    bool sent = count > 0;
    for (int i = 0; i < count && sent; ++i) {
        const TMemoryStream body{static_cast<std::uint8_t>(i)};
        sent = SendTo(target, opGetControlValue, &body);
    }
    return sent;
}

bool TSessionRequests::SendExecuteCommand(const TDeviceKey& target, std::uint8_t number) {
    TLANObject* d = Target(target);
    // The number is not checked against the command rows, only that some exist.
    if (!d || d->CommandCount() == 0) return false;
    const TMemoryStream body{number};
    return SendRequest(target.address, opExecuteCommand, &body);
}

bool TSessionRequests::SendSetParameter(const TDeviceKey& target, std::uint8_t id,
                                        std::uint16_t value) {
    TMemoryStream body;
    // The body is the parameter id byte, then the value as one word.
    WriteByteValue(body, id);
    WriteWordValue(body, value);
    return SendTo(target, opParameterValues, &body);
}

bool TSessionRequests::SendSetParameter3(const TDeviceKey& target, std::uint8_t id,
                                         std::uint16_t value, std::uint16_t u1,
                                         std::uint16_t current) {
    TMemoryStream body;
    WriteByteValue(body, id);
    WriteWordValue(body, value);
    // The words follow in the order value, U1, Current.
    WriteWordValue(body, u1);
    WriteWordValue(body, current);
    return SendTo(target, opParameterValues, &body);
}

bool TSessionRequests::SendSetControl(const TDeviceKey& target, std::uint8_t index,
                                      std::uint16_t value) {
    TMemoryStream body;
    WriteByteValue(body, index);
    WriteWordValue(body, value);
    return SendTo(target, opControlValue, &body);
}

bool TSessionRequests::SendGetHistory(const TDeviceKey& target) {
    return SendTo(target, opGetHistory);
}

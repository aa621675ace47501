// SPDX-License-Identifier: GPL-3.0-or-later
// The requests the program sends to the devices of a site: each one frame
// from station 1, queued on the session's out-queue for the link thread.
//
// Every request to a device names it by its key, and every table row by
// its index: nothing here reads a cursor of the tree or of a table to find
// where bytes go. A request whose device is gone (the session is over, the
// site was read again) sends nothing and answers false.
#pragma once

#include "DeviceKey.h"
#include "MessagesList.h"
#include "ObjectsList.h"
#include "Protocol.h"

#include <functional>
#include <string>
#include <vector>

class TSessionRequests {
public:
    // `queue` and `devices` are the session's (not owned). `queued` runs
    // after every frame that was queued (the link thread is woken by it);
    // `now` gives the computer's local time for the clock request.
    TSessionRequests(TMessagesList& queue, TObjectsList& devices, std::function<void()> queued = {},
                     std::function<TDeviceClock()> now = LocalClock);

    // Waits for the queue (keeping events running), then queues the frame.
    // False when the frame could not be queued (a body over 254 bytes, a
    // full queue, the requests closed meanwhile).
    bool SendRequest(std::uint8_t dest, std::uint8_t opcode, const TMemoryStream* body = nullptr);

    // Only when nothing else waits to be sent, so that one poll at most is
    // queued.
    void SendPoll();
    void SendGetDefinition(std::uint8_t address);
    // An empty password travels as the one byte 0.
    void SendAccessPassword(const std::string& password);

    // The device `target` names, null when it is gone or the requests are
    // closed.
    TLANObject* Target(const TDeviceKey& target) const;

    // Requests to one device; false, nothing sent, when it is gone.
    bool SendNewPassword(const TDeviceKey& target, const std::string& password);
    bool SendSetDateTime(const TDeviceKey& target);
    bool SendGetDateTime(const TDeviceKey& target);
    bool SendGetCalibration(const TDeviceKey& target);
    bool SendSetCalibration(const TDeviceKey& target, int value);
    bool SendSetDeviceType(const TDeviceKey& target, std::uint8_t code);
    // Attribute `index` of the device's own numbering gets `text`.
    bool SendAttributeText(const TDeviceKey& target, std::uint8_t index, const std::string& text);
    bool SendSetMode(const TDeviceKey& target, std::uint8_t mode);
    // The device answers at `address` from then on.
    bool SendSetAddress(const TDeviceKey& target, std::uint8_t address);

    // Row `index` of one of the device's tables as it holds it, then a
    // 200 ms pause for the device to store it. False for an index that is
    // not a row.
    bool SendAttributeRow(const TDeviceKey& target, int index);
    bool SendParameterRow(const TDeviceKey& target, int index);
    bool SendControlRow(const TDeviceKey& target, int index);
    bool SendGetState(const TDeviceKey& target);
    // The values of the parameters at these rows; nothing when none is.
    bool SendGetParameterValues(const TDeviceKey& target, const std::vector<std::uint8_t>& rows);
    // The values of every parameter, in one request.
    bool SendGetAllParameterValues(const TDeviceKey& target);
    // One request per control row; nothing without controls.
    bool SendGetControlValues(const TDeviceKey& target);
    // Nothing when the device has no command rows.
    bool SendExecuteCommand(const TDeviceKey& target, std::uint8_t number);
    bool SendSetParameter(const TDeviceKey& target, std::uint8_t id, std::uint16_t value);
    // For parameters set by three sliders: "U", "U1" and "Current".
    bool SendSetParameter3(const TDeviceKey& target, std::uint8_t id, std::uint16_t value,
                           std::uint16_t u1, std::uint16_t current);
    bool SendSetControl(const TDeviceKey& target, std::uint8_t index, std::uint16_t value);
    bool SendGetHistory(const TDeviceKey& target);

    // Frames wait to be sent.
    bool Pending() const { return queue_.Count() > 0; }
    // The session is over: every later request, and any still waiting for
    // the queue, is refused.
    void Close() { closed_ = true; }
    bool Closed() const { return closed_; }
    // Requests waiting for the queue right now: whoever frees the session
    // must wait until there are none, since each runs events while it waits.
    int Waiting() const { return waiting_; }

    static TDeviceClock LocalClock();

private:
    // To the device `target` names, whose address the frame goes to.
    bool SendTo(const TDeviceKey& target, std::uint8_t opcode, const TMemoryStream* body = nullptr);
    template <class Tab>
    bool SendRow(const TDeviceKey& target, int index, std::uint8_t opcode,
                 Tab& (TLANObject::*tab)());

    TMessagesList& queue_;
    TObjectsList& devices_;
    std::function<void()> queued_;
    std::function<TDeviceClock()> now_;
    bool closed_ = false;
    int waiting_ = 0;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// The session controller: drives one session with one site. It opens the
// port, brings the link up (straight onto the bus, or by dialling a modem
// and presenting the access password), runs the link thread, discovers the
// site's devices and their tables by polling, applies every frame that
// arrives to the device tree and the views, builds the requests of the
// views and dialogs, and finally takes the link down and closes the port.
//
// Everything here runs on the main thread. The link thread calls
// DispatchReceived there and waits for it; the waits of this class keep
// the event loop running, so window handlers may run inside them.
#pragma once

#include "LANReader.h"
#include "LANReaderModem.h"
#include "ModemDialing.h"
#include "ObjectsList.h"
#include "Requests.h"
#include "SessionViews.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

// Which hubs the hub controller offers, and where it sits on the bus.
struct THubState {
    bool Present = false;
    bool Hub1 = false;
    bool Hub2 = false;
    bool Hub3 = false;
    bool Hub4 = false;
    std::uint8_t ControllerAddress = 0;
};

// What the dispatch dropped because it could not be a device's honest
// answer, counted for the operator and the tests.
struct TDispatchDrops {
    // A source that is not a device: the broadcast, this program, or an
    // address outside the plan (bus addresses, hub channels 1..4).
    unsigned long long notDevice = 0;
    // A reply from an address that has no device and is not a definition.
    unsigned long long unknownDevice = 0;
    // A body shorter than its opcode needs, or a child that is not there.
    unsigned long long malformed = 0;
    // History records past what the session keeps.
    unsigned long long history = 0;
};

// How far discovery has come: still running, every device complete, or
// given up on some device after every attempt to fill it in.
enum class TDiscovery { Running, Complete, Incomplete };

class TLANMonitor : public IModemLinkController {
public:
    // Pauses of the session that the devices see.
    static constexpr long kGrantedPollPauseMs = 100;
    static constexpr long kBusStartPauseMs = 200;
    static constexpr long kModemStartPauseMs = 4000;
    static constexpr long kResetPollPauseMs = 100;
    static constexpr long kHubSelectPauseMs = 1000;
    // A frame lost on a noisy line leaves a device without its definition or
    // with a gap in a table. Once the line has been quiet this long with a
    // device still incomplete, the device is asked again, this many times.
    static constexpr long kDiscoveryQuietMs = 1000;
    static constexpr int kDiscoveryAttempts = 5;
    // Tests shorten the watch.
    void SetDiscoveryWatch(long quietMs, int attempts);
    // The session's parameter history keeps at most this many records.
    static constexpr int kMaxHistoryRows = 65536;

    // `port` may be null (no port chosen): the session then fails to open.
    // `devices` is the session's device tree; both are not owned.
    TLANMonitor(ISessionViews& views, TCommPort* port, TObjectsList& devices);
    // Ends the links; a session still open is stopped. Never from inside a
    // dispatch.
    ~TLANMonitor() override;
    TLANMonitor(const TLANMonitor&) = delete;
    TLANMonitor& operator=(const TLANMonitor&) = delete;

    // The devices have granted access (at once on a direct line).
    bool AccessGranted() const { return accessGranted_; }
    // Frames are applied; false while the link is reset or stopped.
    bool DispatchEnabled() const { return dispatchEnabled_; }
    // Number of devices created from a definition in this session; its low
    // byte is each new device's Order. Kept across Rediscover.
    std::uint16_t DeviceCounter() const { return deviceCounter_; }
    const THubState& HubState() const { return hubState_; }
    // The session could not be opened, or the dial did not connect.
    bool NotConnected() const { return notConnected_; }
    const TDispatchDrops& Drops() const { return drops_; }
    TDiscovery Discovery() const;
    // Addresses that announced themselves and whose definition never came.
    const std::set<std::uint8_t>& Unanswered() const { return announced_; }
    // Line errors by kind since the port monitor was last reset.
    TLineErrorCounts LineErrors() const;

    // Takes frames from the link from now on, as an opened session does;
    // `granted` says whether the devices have already granted access (they
    // have on a direct line; a modem link waits for them).
    void AcceptFrames(bool granted);

    TMessagesList& InQueue() { return inQueue_; }
    TMessagesList& OutQueue() { return outQueue_; }
    // The requests of the views and dialogs, on this session's out-queue.
    TSessionRequests& Requests() { return requests_; }
    TObjectsList& Devices() { return devices_; }
    TCommPort* Port() const { return port_; }
    TLANReader* BusLink() const { return busLink_.get(); }
    TLANReaderModem* ModemLink() const { return modemLink_.get(); }
    TModemDialing* Dialer() const { return dialer_.get(); }

    // Returns when the link is up and the first poll is queued, when a
    // dial-up link is up with the password on its way, or when opening
    // failed (NotConnected, and the views are told SessionLost).
    void StartSession();
    // Takes the link down and closes the port. Asked from a window handler
    // that runs in a pause of a dispatch (the link thread is blocked on
    // that dispatch and cannot end), of the opening (the dialer still holds
    // the port; a dial is cancelled at its next attempt) or of a new
    // discovery, the stop is carried out as soon as that has returned:
    // false then, true when the session is stopped on return.
    bool StopSession();
    // Empties the tree and the link and starts discovery again. Deferred
    // like StopSession.
    bool Rediscover();
    void ResetLinkAndTree();
    void StartBusLink();
    void StartModemLink(const std::string& password);
    // Asks the link threads to end, without waiting.
    void TerminateLinks();
    // Switches the hub controller to `hub` (1..4; nothing for any other),
    // waits for it, drops what arrived while the hub switched, and polls.
    void SelectHub(std::uint8_t hub);
    void ClearHubState() { hubState_ = {}; }

    void EnableSessionActions() { views_.EnableSessionActions(true); }
    void DisableSessionActions() { views_.EnableSessionActions(false); }

    // Link thread side.
    void DispatchReceived() override;
    void SendAccessPassword(const std::string& password) override {
        requests_.SendAccessPassword(password);
    }
    void SessionLost() override;

    // True while a dispatch is on the main thread's stack.
    bool InDispatch() const { return dispatchDepth_ > 0; }
    // True while a dispatch, the opening, a new discovery or a request
    // waiting for the out-queue is on the stack: the controller must not be
    // freed then.
    bool Busy() const { return dispatchDepth_ > 0 || stepDepth_ > 0 || requests_.Waiting() > 0; }

private:
    // One row of the dispatch table: an opcode's rule read in one place.
    struct TFrameRule;
    static const TFrameRule* RuleFor(std::uint8_t opcode);

    void Apply(TLANObject& d, std::uint8_t opcode);
    // Handlers of the dispatch table. `d` is the device the frame came
    // from, or for a child form the child it names.
    void OnDefinition(TLANObject& d);
    void OnState(TLANObject& d);
    void OnChildState(TLANObject& c);
    void OnChildDefinition(TLANObject& hub);
    void OnAttributeRow(TLANObject& d);
    void OnChildAttributeRow(TLANObject& c);
    void OnAttributeText(TLANObject& d);
    void OnChildAttributeText(TLANObject& c);
    void OnParameterRow(TLANObject& d);
    void OnChildParameterRow(TLANObject& c);
    void OnParameterValues(TLANObject& d);
    void OnChildParameterValues(TLANObject& c);
    void OnControlRow(TLANObject& d);
    void OnChildControlRow(TLANObject& c);
    void OnControlValue(TLANObject& d);
    void OnChildControlValue(TLANObject& c);
    void OnCommandRow(TLANObject& d);
    void OnChildCommandRow(TLANObject& c);
    void OnTextMessage(TLANObject& d);
    void OnDeviceText(TLANObject& d);
    void OnDateTime(TLANObject& d);
    void OnCalibration(TLANObject& d);
    void OnHistory(TLANObject& d);
    void OnHubState(TLANObject& d);

    void OnPresent(std::uint8_t address);
    void AddDeviceFromDefinition(std::uint8_t address);
    // The row rule, by the row's own index: a row of an item the table
    // holds updates it, the next row appends, and a row past a gap (rows
    // lost on the line) waits until the gap is filled. True when the table
    // changed.
    template <class Tab> bool PlaceRow(Tab& tab, TLANObject& d, int table, bool child);
    // The child of `hub` whose address is the first body byte, if `hub`
    // announces children at all.
    TLANObject* FindChild(TLANObject& hub);
    void StampTime();
    void FailSession();
    void WaitLinkGone(const std::function<bool()>& gone);
    void HangUpIfConnected();
    using TStep = void (TLANMonitor::*)();
    // Runs `step` now, or once as soon as the controller is not Busy.
    bool WhenIdle(TStep step, bool& pending);
    void RetryWhenIdle(TStep step, bool& pending);
    void StopNow();
    void RediscoverNow();
    void WakeLinks();
    // Discovery's watch over a noisy line.
    void ResetDiscovery();
    void LineActive();
    void AskAgain();
    bool AskDefinition(std::uint8_t address);
    // Damaged frames, lost frame starts (noise) and dropped frames so far.
    unsigned long long LineTrouble() const;
    bool TreeWhole() const;
    // Incomplete, and within reach of a request.
    static bool Missing(const TLANObject& d);
    bool DefinitionQueued(std::uint8_t address);

    ISessionViews& views_;
    TCommPort* port_;
    TObjectsList& devices_;
    TMessagesList inQueue_;
    TMessagesList outQueue_;
    TSessionRequests requests_;
    bool notConnected_ = true;
    // The operator's cancel of a dial, honoured before the next attempt.
    bool abortDialing_ = false;
    bool accessGranted_ = false;
    bool dispatchEnabled_ = false;
    std::uint16_t deviceCounter_ = 0;
    THubState hubState_;
    TDispatchDrops drops_;
    TMemoryStream Body;
    std::unique_ptr<TLANReader> busLink_;
    std::unique_ptr<TLANReaderModem> modemLink_;
    std::unique_ptr<TModemDialing> dialer_;
    int dispatchDepth_ = 0;
    int stepDepth_ = 0;
    bool stopPending_ = false;
    bool rediscoverPending_ = false;

    // Discovery on a noisy line: rows that came before the rows they follow
    // (by device address and table), the addresses announced without a
    // definition yet, and the attempts made per address.
    std::map<std::pair<std::uint8_t, int>, std::map<int, TMemoryStream>> heldRows_;
    std::set<std::uint8_t> announced_;
    std::map<std::uint8_t, int> attempts_;
    int maxAttempts_ = kDiscoveryAttempts;
    bool discoveryStarted_ = false;
    // The hub channel asked for whose definition has not come yet.
    std::uint8_t switchedTo_ = 0;
    bool gaveUp_ = false;
    // A line that damaged frames may have damaged an announcement too: a
    // tree that looks complete is confirmed by a poll once the line has
    // been quiet, as long as it had trouble since the last confirmation.
    unsigned long long confirmedAt_ = 0;
    int confirmations_ = 0;
    std::unique_ptr<QTimer> quietTimer_;

    // Context of the deferred steps and the link threads' end handlers:
    // freed first, so none of them runs on a controller that is gone.
    std::unique_ptr<QObject> context_;
};

// Date and time as the windows and the session history show them.
std::string DateTimeText(const TDeviceClock& clock);
std::string NowText();

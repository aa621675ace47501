// SPDX-License-Identifier: GPL-3.0-or-later
#include "LANMonitor.h"

#include "DeviceTypes.h"
#include "EventPump.h"
#include "ModelText.h"

#include <QTimer>
#include <algorithm>

namespace {

struct TDepth {
    int& depth;
    explicit TDepth(int& d) : depth(d) { ++depth; }
    ~TDepth() { --depth; }
    TDepth(const TDepth&) = delete;
    TDepth& operator=(const TDepth&) = delete;
};

// Bounds the wait for the link to hand over what is still moving before
// it is ended; a site that never stops talking must not hold the stop.
constexpr auto kStopDrainLimit = std::chrono::seconds(2);
constexpr std::size_t kHistoryRecordSize = 13;

// State bytes of these device types behind a hub mean something to the
// parameters view; others are left alone.
bool ChildStateShown(int devId) {
    switch (devId) {
    case 11:
    case 30:
    case 31:
    case 32:
    case 40:
    case 41:
    case 42:
    case 43:
        return true;
    default:
        return false;
    }
}

// Whether a frame's source can be a device: not the broadcast, not this
// program, and within the plan of bus addresses and hub channels 1..4.
bool IsDeviceAddress(std::uint8_t a) {
    return a != kBroadcastAddress && a != kProgramAddress && (a >> 4) <= 4;
}

// A device behind a hub carries its channel 1..4 in the high nibble.
bool IsChildAddress(std::uint8_t a) {
    const int channel = a >> 4;
    return channel >= 1 && channel <= 4;
}

enum TTableKind { tabAttributes = 1, tabParameters, tabControls, tabCommands };

bool Pause() {
    Delay(1);
    return true;
}

} // namespace

std::string DateTimeText(const TDeviceClock& c) {
    return DateTimeText(c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string NowText() {
    return DateTimeText(TSessionRequests::LocalClock());
}

TLANMonitor::TLANMonitor(ISessionViews& views, TCommPort* port, TObjectsList& devices)
    : views_(views), port_(port), devices_(devices),
      requests_(outQueue_, devices, [this] { WakeLinks(); }),
      quietTimer_(std::make_unique<QTimer>()), context_(std::make_unique<QObject>()) {
    notConnected_ = true;
    quietTimer_->setSingleShot(true);
    quietTimer_->setInterval(kDiscoveryQuietMs);
    QObject::connect(quietTimer_.get(), &QTimer::timeout, context_.get(), [this] { AskAgain(); });
}

TLANMonitor::~TLANMonitor() {
    TerminateLinks();
    // A modem link too: a call left up would keep the line (and its bill)
    // running after the window is gone.
    if (port_ && port_->Handle() && (busLink_ || modemLink_)) StopNow();
    // Deferred steps and end handlers must not reach a controller that is
    // gone; the threads are joined by their own destructors.
    context_.reset();
    quietTimer_.reset();
    busLink_.reset();
    modemLink_.reset();
}

void TLANMonitor::WakeLinks() {
    if (busLink_) busLink_->FrameQueued();
    if (modemLink_) modemLink_->FrameQueued();
}

void TLANMonitor::StampTime() {
    views_.SetLabelTime(NowText());
}

// ---- Opening and closing

void TLANMonitor::StartSession() {
    // A session still running would keep the port's old device.
    if (busLink_ || modemLink_) StopNow();
    const TDepth depth(stepDepth_);
    dialer_.reset();
    notConnected_ = false;
    EnableSessionActions();
    // The view lets go of the devices before they are freed.
    views_.Clear();
    devices_.Clear();
    for (TMessagesList* q : {&OutQueue(), &InQueue()}) {
        TBusyHold hold(*q, Pause);
        q->FreeAll();
    }
    notConnected_ = true;
    accessGranted_ = false;
    deviceCounter_ = 0;
    abortDialing_ = false;
    ClearHubState();

    if (!port_ || !port_->Open()) {
        FailSession();
        return;
    }
    if (!port_->IsModem()) {
        accessGranted_ = true;
        if ((port_->ModemStatus() & (kStatusCts | kStatusDcd)) == (kStatusCts | kStatusDcd)) {
            // The cable leads to a modem that is already online.
            notConnected_ = false;
            StartModemLink("");
            views_.Enable(true);
            Delay(kModemStartPauseMs);
        } else {
            Delay(kBusStartPauseMs);
            notConnected_ = false;
            StartBusLink();
            views_.Enable(true);
        }
        RediscoverNow();
    } else if (port_->PhoneNumber() != "0") {
        views_.ShowCancelDialing(true);
        const std::string password = views_.AskPassword().value_or("");
        dialer_ = std::make_unique<TModemDialing>(*port_, [this] { return abortDialing_; });
        const TDialOutcome outcome = dialer_->Dial();
        dialer_.reset();
        views_.ShowCancelDialing(false);
        notConnected_ = outcome != TDialOutcome::Connected;
        if (!notConnected_) {
            dispatchEnabled_ = false;
            ResetLinkAndTree();
            Delay(kResetPollPauseMs);
            dispatchEnabled_ = true;
            ResetDiscovery();
            StartModemLink(password);
            views_.Enable(true);
            // Discovery waits for the devices to grant access.
            Delay(kModemStartPauseMs);
        }
    } else {
        views_.ShowMessage("Error Phone number");
        notConnected_ = true;
    }
    dispatchEnabled_ = true;
    if (notConnected_)
        FailSession();
    else
        EnableSessionActions();
}

void TLANMonitor::FailSession() {
    requests_.Close();
    views_.StopAnimation();
    // Told after the current handler has returned, as the window closes
    // the connection in answer.
    QTimer::singleShot(0, context_.get(), [this] { views_.SessionLost(); });
    ClearHubState();
    accessGranted_ = false;
}

bool TLANMonitor::StopSession() {
    // Nothing more is sent, including a request that waits for the queue.
    requests_.Close();
    if (Busy()) abortDialing_ = true;
    return WhenIdle(&TLANMonitor::StopNow, stopPending_);
}

bool TLANMonitor::Rediscover() {
    return WhenIdle(&TLANMonitor::RediscoverNow, rediscoverPending_);
}

bool TLANMonitor::WhenIdle(TStep step, bool& pending) {
    if (!Busy()) {
        pending = false;
        (this->*step)();
        return true;
    }
    // The rest of a dispatch below us drops what it still holds.
    if (dispatchDepth_ > 0) dispatchEnabled_ = false;
    // Asked twice, it is still carried out once.
    if (!pending) {
        pending = true;
        RetryWhenIdle(step, pending);
    }
    return false;
}

void TLANMonitor::RetryWhenIdle(TStep step, bool& pending) {
    // Looked at again shortly; a dial or the modem's start takes seconds.
    QTimer::singleShot(5, context_.get(), [this, step, &pending] {
        if (!pending) return;
        if (Busy()) {
            RetryWhenIdle(step, pending);
            return;
        }
        pending = false;
        (this->*step)();
    });
}

void TLANMonitor::StopNow() {
    // Its waits run window handlers too: a second stop or a new discovery
    // asked in them waits until this one is over (and then finds the port
    // closed).
    const TDepth depth(stepDepth_);
    dispatchEnabled_ = false;
    quietTimer_->stop();
    discoveryStarted_ = false;
    views_.Enable(false);
    DisableSessionActions();
    accessGranted_ = false;
    ClearHubState();
    if (!port_ || !port_->Handle()) return;

    const auto drain = [this] {
        const auto until = std::chrono::steady_clock::now() + kStopDrainLimit;
        while (InQueue().Count() > 0 && OutQueue().Count() > 0 &&
               std::chrono::steady_clock::now() < until)
            Delay(5);
    };
    // The drain runs events, among them a link's own end, which frees it.
    if (busLink_) drain();
    if (busLink_) {
        busLink_->Terminate();
        WaitLinkGone([this] { return busLink_ == nullptr; });
    }
    ProcessPendingEvents();
    if (modemLink_) drain();
    if (modemLink_) {
        modemLink_->Terminate();
        WaitLinkGone([this] { return modemLink_ == nullptr; });
    }
    HangUpIfConnected();
    ProcessPendingEvents();
    for (TMessagesList* q : {&OutQueue(), &InQueue()}) {
        TBusyHold hold(*q, Pause);
        q->FreeAll();
    }
    port_->Close();
}

void TLANMonitor::HangUpIfConnected() {
    if (!port_->IsModem() || !port_->IsOnline()) return;
    dialer_ = std::make_unique<TModemDialing>(*port_);
    dialer_->HangUp();
    dialer_.reset();
    notConnected_ = true;
}

void TLANMonitor::WaitLinkGone(const std::function<bool()>& gone) {
    // The thread's end handler runs from the event loop and frees it.
    while (!gone())
        Delay(5);
}

void TLANMonitor::RediscoverNow() {
    // Asked before a stop that has closed the session since.
    if (!port_ || !port_->Handle()) return;
    const TDepth depth(stepDepth_);
    dispatchEnabled_ = false;
    ResetLinkAndTree();
    Delay(kResetPollPauseMs);
    dispatchEnabled_ = true;
    ResetDiscovery();
    requests_.SendPoll();
}

void TLANMonitor::ResetLinkAndTree() {
    const auto reset = [this](auto& link) {
        link->RequestReset();
        while (link && link->ResetRequested() && link->isRunning())
            Delay(1);
        views_.Clear();
        devices_.Clear();
    };
    if (busLink_) reset(busLink_);
    if (modemLink_) reset(modemLink_);
}

void TLANMonitor::StartBusLink() {
    if (busLink_ || !port_) return;
    busLink_ = std::make_unique<TLANReader>(*this, OutQueue(), InQueue(), *port_);
    TLANReader* link = busLink_.get();
    QObject::connect(link, &QThread::finished, context_.get(), [this, link] {
        if (busLink_.get() == link) busLink_.reset();
    });
    link->start();
}

void TLANMonitor::StartModemLink(const std::string& password) {
    if (modemLink_ || !port_) return;
    modemLink_ = std::make_unique<TLANReaderModem>(*this, password, OutQueue(), InQueue(), *port_);
    TLANReaderModem* link = modemLink_.get();
    QObject::connect(link, &QThread::finished, context_.get(), [this, link] {
        if (modemLink_.get() == link) modemLink_.reset();
    });
    link->start();
}

void TLANMonitor::TerminateLinks() {
    if (busLink_) busLink_->Terminate();
    if (modemLink_) modemLink_->Terminate();
}

void TLANMonitor::SessionLost() {
    // Reported by the modem link as it ends; the window closes the session
    // in answer, which must not happen inside the link's own call.
    requests_.Close();
    QTimer::singleShot(0, context_.get(), [this] { views_.SessionLost(); });
}

void TLANMonitor::SelectHub(std::uint8_t hub) {
    if (!hubState_.Present || hub < 1 || hub > 4) return;
    const TDepth depth(stepDepth_);
    const TMemoryStream body{hub};
    requests_.SendRequest(hubState_.ControllerAddress, opSelectHub, &body);
    // The hub's next definition announces the devices of the new channel,
    // which count from then on; a channel without devices has none that
    // would tell.
    switchedTo_ = hub;
    Delay(kHubSelectPauseMs);
    // What the devices said while the hub switched belongs to the old
    // channel. The link thread purges (it may be reading a frame).
    const auto purge = [](auto& link) {
        if (!link) return;
        link->RequestPurge();
        while (link && link->PurgeRequested() && link->isRunning())
            Delay(1);
    };
    purge(busLink_);
    purge(modemLink_);
    requests_.SendPoll();
}

// ---- Dispatch

struct TLANMonitor::TFrameRule {
    std::uint8_t opcode;
    // Shorter bodies are dropped.
    std::size_t minBody;
    // A child form: the body starts with the address of a device behind the
    // hub that sent it, and the handler gets that device.
    bool child;
    // Null for replies that are known and carry nothing for the program.
    void (TLANMonitor::*apply)(TLANObject&);
};

const TLANMonitor::TFrameRule* TLANMonitor::RuleFor(std::uint8_t opcode) {
    using M = TLANMonitor;
    static const TFrameRule rules[] = {
        {opDefinition, 0, false, &M::OnDefinition},
        {opState, 1, false, &M::OnState},
        {opChildState, 1, true, &M::OnChildState},
        {opChildDefinition, 1, false, &M::OnChildDefinition},
        {opAttributeRow, 2, false, &M::OnAttributeRow},
        {opChildAttributeRow, 2, true, &M::OnChildAttributeRow},
        {opAttributeText, 2, false, &M::OnAttributeText},
        {opChildAttributeText, 4, true, &M::OnChildAttributeText},
        {opParameterRow, 2, false, &M::OnParameterRow},
        {opChildParameterRow, 5, true, &M::OnChildParameterRow},
        {opParameterValues, 2, false, &M::OnParameterValues},
        {opChildParameterValues, 4, true, &M::OnChildParameterValues},
        {opControlRow, 2, false, &M::OnControlRow},
        {opChildControlRow, 2, true, &M::OnChildControlRow},
        {opControlValue, 2, false, &M::OnControlValue},
        {opChildControlValue, 2, true, &M::OnChildControlValue},
        {opCommandRow, 2, false, &M::OnCommandRow},
        {opChildCommandRow, 2, true, &M::OnChildCommandRow},
        {opTextMessage, 0, false, &M::OnTextMessage},
        {opReply50, 0, false, nullptr},
        {opReply52, 0, false, nullptr},
        {opReply54, 0, false, nullptr},
        {opDateTime, 5, false, &M::OnDateTime},
        {opCalibration, 1, false, &M::OnCalibration},
        {opHistory, 1, false, &M::OnHistory},
        {opHubState, 1, false, &M::OnHubState},
    };
    for (const TFrameRule& r : rules)
        if (r.opcode == opcode) return &r;
    return nullptr;
}

void TLANMonitor::AcceptFrames(bool granted) {
    accessGranted_ = granted;
    dispatchEnabled_ = true;
    ResetDiscovery();
}

void TLANMonitor::DispatchReceived() {
    const TDepth depth(dispatchDepth_);

    const auto dropAll = [this] {
        TBusyHold hold(InQueue(), Pause);
        InQueue().FreeAll();
    };
    if (!dispatchEnabled_) {
        dropAll();
        return;
    }
    Body.Clear();
    for (;;) {
        if (!dispatchEnabled_) {
            // A stop or a reset was asked for in one of the pauses below.
            dropAll();
            return;
        }
        if (InQueue().Count() == 0) {
            StampTime();
            LineActive();
            return;
        }
        std::uint8_t address = 0, opcode = 0;
        {
            TBusyHold hold(InQueue(), Pause);
            if (!hold.Held() || InQueue().Count() == 0) continue;
            InQueue().SetCurrent(0);
            address = InQueue().GetSource();
            opcode = InQueue().GetOpcode();
            Body.Clear();
            if (InQueue().GetLength() >= 2) {
                InQueue().GetBody(Body);
                Body.SetPosition(0);
            }
            InQueue().DeleteMessage(0);
        }
        if (opcode == opAccessGranted && !accessGranted_) {
            accessGranted_ = true;
            Delay(kGrantedPollPauseMs);
            requests_.SendPoll();
            ProcessPendingEvents();
            StampTime();
        }
        if (opcode == opIllegalPassword && !accessGranted_) {
            StampTime();
            ProcessPendingEvents();
            views_.ShowMessage("Illegal password. Access disabled.");
            if (modemLink_) modemLink_->RequestHangUp();
        }
        // Before access is granted each call takes one frame; the link
        // thread calls again for the rest.
        if (!accessGranted_) return;
        if (!dispatchEnabled_) continue;

        if (!IsDeviceAddress(address)) {
            // A device "at address 0" would have its definition asked of
            // the broadcast address, where every device answers at once.
            ++drops_.notDevice;
        } else if (opcode == opPresent) {
            OnPresent(address);
        } else if (TLANObject* d = devices_.FindByAddress(address)) {
            Apply(*d, opcode);
        } else if (opcode == opDefinition && Body.Size() >= 5) {
            AddDeviceFromDefinition(address);
        } else {
            ++drops_.unknownDevice;
        }
        ProcessPendingEvents();
    }
}

void TLANMonitor::Apply(TLANObject& d, std::uint8_t opcode) {
    const TFrameRule* rule = RuleFor(opcode);
    if (!rule) return;
    if (Body.Size() < rule->minBody) {
        ++drops_.malformed;
        return;
    }
    TLANObject* target = &d;
    if (rule->child) {
        target = FindChild(d);
        if (!target) {
            ++drops_.malformed;
            return;
        }
    }
    if (rule->apply) (this->*rule->apply)(*target);
}

void TLANMonitor::OnPresent(std::uint8_t address) {
    if (devices_.FindByAddress(address)) return;
    announced_.insert(address);
    // A device that announces itself again before its definition request
    // has left gets no second one.
    if (!DefinitionQueued(address)) requests_.SendGetDefinition(address);
}

bool TLANMonitor::DefinitionQueued(std::uint8_t address) {
    TBusyHold hold(OutQueue(), Pause);
    if (!hold.Held()) return false;
    for (std::size_t i = 0; i < OutQueue().Count(); ++i) {
        OutQueue().SetCurrent(static_cast<int>(i));
        if (OutQueue().GetDest() == address && OutQueue().GetOpcode() == opGetDefinition)
            return true;
    }
    return false;
}

void TLANMonitor::AddDeviceFromDefinition(std::uint8_t address) {
    announced_.erase(address);
    TLANObject* d = devices_.AddDevice();
    d->Definition().ReadDefinition(Body);
    d->SetLanAddress(address);
    d->Order = static_cast<std::uint8_t>(deviceCounter_ & 0xFF);
    ++deviceCounter_;
    views_.DeviceAdded(*d);
}

TLANObject* TLANMonitor::FindChild(TLANObject& hub) {
    if (hub.GetChildDevCount() == 0 || Body.Size() < 1) return nullptr;
    return hub.Children().FindByAddress(Body.Data()[0]);
}

template <class Tab> bool TLANMonitor::PlaceRow(Tab& tab, TLANObject& d, int table, bool child) {
    const std::size_t at = child ? 1 : 0;
    if (Body.Size() <= at) return false;
    const int index = Body.Data()[at];
    if (index < tab.ItemCount()) return child ? tab.ReadChildRow(Body) : tab.ReadRow(Body);
    const auto key = std::make_pair(static_cast<std::uint8_t>(d.GetLanAddress()), table);
    if (index > tab.ItemCount()) {
        // The rows before it were lost on the line; it waits for them, so
        // that no row is shown in another row's place.
        TMemoryStream copy;
        copy.Assign(Body.Data());
        heldRows_[key][index] = std::move(copy);
        return false;
    }
    bool changed = child ? tab.AddChildRow(Body) : tab.AddRow(Body);
    const auto held = heldRows_.find(key);
    if (held == heldRows_.end()) return changed;
    for (auto next = held->second.find(tab.ItemCount()); next != held->second.end();
         next = held->second.find(tab.ItemCount())) {
        TMemoryStream row = std::move(next->second);
        held->second.erase(next);
        const int before = tab.ItemCount();
        changed = (child ? tab.AddChildRow(row) : tab.AddRow(row)) || changed;
        if (tab.ItemCount() == before) break;
    }
    return changed;
}

void TLANMonitor::OnDefinition(TLANObject& d) {
    const auto address = static_cast<std::uint8_t>(d.GetLanAddress());
    announced_.erase(address);
    d.Definition().ReadDefinition(Body);
    if (switchedTo_ != 0 && hubState_.Present && address == hubState_.ControllerAddress) {
        d.SetSelectedChannel(switchedTo_);
        switchedTo_ = 0;
    }
}

void TLANMonitor::OnState(TLANObject& d) {
    d.Definition().SetState(Body.Data()[0]);
    views_.UpdateIndicators(d);
}

void TLANMonitor::OnChildState(TLANObject& c) {
    if (!ChildStateShown(c.GetDevID())) return;
    c.Definition().SetState(Body.Size() >= 2 ? Body.Data()[1] : 0);
    views_.UpdateIndicators(c);
}

void TLANMonitor::OnChildDefinition(TLANObject& hub) {
    if (hub.GetChildDevCount() == 0) return;
    const std::uint8_t x = Body.Data()[0];
    if (!IsChildAddress(x)) {
        ++drops_.notDevice;
        return;
    }
    const auto owner = static_cast<std::uint8_t>(hub.GetLanAddress());
    // A hub reports the devices of the channel it has selected: the channel
    // to believe, also when a switch was asked and never arrived.
    if (DeviceType::IsHub(hub.GetDevID()) ||
        (hubState_.Present && owner == hubState_.ControllerAddress))
        hub.SetSelectedChannel(x >> 4);
    if (TLANObject* c = hub.Children().FindByAddress(x)) {
        c->Definition().ReadChildDefinition(Body);
        c->SetLanAddress(x);
        c->SetOwnerAddress(owner);
        if (c->IsComplete()) views_.Rebuild(ISessionViews::TView::Objects, *c);
        return;
    }
    TLANObject* c = hub.Children().AddDevice();
    c->Definition().ReadChildDefinition(Body);
    c->SetLanAddress(x);
    c->Order = static_cast<std::uint8_t>(hub.Children().Count() - 1);
    c->SetOwnerAddress(owner);
    devices_.AppendReference(c);
}

void TLANMonitor::OnAttributeRow(TLANObject& d) {
    if (!d.AttributesTable()) return;
    PlaceRow(d.Attributes(), d, tabAttributes, false);
    if (d.IsComplete()) views_.Rebuild(ISessionViews::TView::Attributes, d);
}

void TLANMonitor::OnChildAttributeRow(TLANObject& c) {
    if (!c.AttributesTable()) return;
    PlaceRow(c.Attributes(), c, tabAttributes, true);
    if (c.IsComplete()) views_.Rebuild(ISessionViews::TView::Objects, c);
}

void TLANMonitor::OnAttributeText(TLANObject& d) {
    if (!d.AttributesTable() || !d.IsComplete()) return;
    if (d.Attributes().ReadText(Body))
        views_.SetAttributeValue(d, d.Attributes().GetCurrent(), d.Attributes().GetValue());
}

void TLANMonitor::OnChildAttributeText(TLANObject& c) {
    if (!c.AttributesTable() || c.GetAttrCount() != c.AttributeCount()) return;
    if (c.Attributes().ReadChildText(Body))
        views_.SetAttributeValue(c, c.Attributes().GetCurrent(), c.Attributes().GetValue());
}

void TLANMonitor::OnParameterRow(TLANObject& d) {
    if (!d.ParametersTable()) return;
    const bool was = d.IsComplete();
    PlaceRow(d.Parameters(), d, tabParameters, false);
    if (!d.IsComplete()) return;
    // A row sent again to a complete device (after a hub switch, say) keeps
    // the tree and the operator's scan: only its values are shown anew.
    if (was) {
        views_.UpdateValues(d);
        return;
    }
    views_.Rebuild(ISessionViews::TView::Objects, d);
    views_.Rebuild(ISessionViews::TView::Parameters, d);
    // The parameters are the last table of a device without controls and
    // commands; a device completes once, however often a row comes again.
    if (d.GetControlsCount() == 0 && d.GetCommandCount() == 0) requests_.SendPoll();
}

void TLANMonitor::OnChildParameterRow(TLANObject& c) {
    if (!c.ParametersTable()) return;
    const bool wasFull = c.GetParamCount() == c.ParameterCount();
    PlaceRow(c.Parameters(), c, tabParameters, true);
    if (wasFull) {
        views_.UpdateValues(c);
        return;
    }
    if (c.GetParamCount() == c.ParameterCount()) {
        views_.Rebuild(ISessionViews::TView::Parameters, c);
        if (c.GetCommandCount() == 0 && c.GetControlsCount() == 0) requests_.SendPoll();
    }
    if (c.IsComplete()) views_.Rebuild(ISessionViews::TView::Objects, c);
}

void TLANMonitor::OnParameterValues(TLANObject& d) {
    if (!d.ParametersTable() || d.GetParamCount() != d.ParameterCount()) return;
    d.Parameters().ReadValues(Body);
    views_.UpdateValues(d);
}

void TLANMonitor::OnChildParameterValues(TLANObject& c) {
    if (!c.ParametersTable() || c.GetParamCount() != c.ParameterCount()) return;
    c.Parameters().ReadChildValues(Body);
    views_.UpdateValues(c);
}

void TLANMonitor::OnControlRow(TLANObject& d) {
    if (!d.ControlsTable()) return;
    const bool was = d.IsComplete();
    PlaceRow(d.Controls(), d, tabControls, false);
    if (!d.IsComplete()) return;
    views_.Rebuild(ISessionViews::TView::Objects, d);
    views_.Rebuild(ISessionViews::TView::Controls, d);
    if (!was && d.GetCommandCount() == 0) requests_.SendPoll();
}

void TLANMonitor::OnChildControlRow(TLANObject& c) {
    if (!c.ControlsTable()) return;
    PlaceRow(c.Controls(), c, tabControls, true);
    if (c.IsComplete()) views_.Rebuild(ISessionViews::TView::Objects, c);
}

void TLANMonitor::OnControlValue(TLANObject& d) {
    if (!d.ControlsTable() || d.GetControlsCount() != d.ControlCount()) return;
    if (d.Controls().ReadValue(Body))
        views_.SetControlValue(d, d.Controls().GetCurrent(), d.Controls().GetValue());
}

void TLANMonitor::OnChildControlValue(TLANObject& c) {
    if (!c.ControlsTable() || c.GetControlsCount() != c.ControlCount()) return;
    if (c.Controls().ReadChildValue(Body))
        views_.SetControlValue(c, c.Controls().GetCurrent(), c.Controls().GetValue());
}

void TLANMonitor::OnCommandRow(TLANObject& d) {
    if (!d.CommandsTable()) return;
    const bool was = d.IsComplete();
    PlaceRow(d.Commands(), d, tabCommands, false);
    if (!d.IsComplete()) return;
    views_.Rebuild(ISessionViews::TView::Objects, d);
    views_.Rebuild(ISessionViews::TView::Commands, d);
    if (!was) requests_.SendPoll();
}

void TLANMonitor::OnChildCommandRow(TLANObject& c) {
    if (!c.CommandsTable()) return;
    PlaceRow(c.Commands(), c, tabCommands, true);
    if (c.IsComplete()) views_.Rebuild(ISessionViews::TView::Objects, c);
}

void TLANMonitor::OnTextMessage(TLANObject&) {
    // The device's text becomes one line of the log, whatever it holds.
    std::string text = ReadShortString(Body);
    std::replace_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    if (port_) port_->Log(text);
}

void TLANMonitor::OnDateTime(TLANObject& d) {
    if (views_.SettingsDialogOpen())
        views_.ShowDeviceClock(d, DecodeClock(Body.Data().data(), Body.Size()));
}

void TLANMonitor::OnCalibration(TLANObject& d) {
    if (views_.SettingsDialogOpen()) views_.ShowCalibration(d, DecodeCalibration(Body.Data()[0]));
}

void TLANMonitor::OnHistory(TLANObject& d) {
    THISTORY& history = devices_.History();
    history.Device = &d;
    Body.SetPosition(0);
    const std::size_t announced = ReadByteOrZero(Body);
    // Only whole records: a short body must not invent rows of zeros.
    const std::size_t whole = std::min(announced, (Body.Size() - 1) / kHistoryRecordSize);
    for (std::size_t i = 0; i < whole; ++i) {
        // A device that keeps sending history must not take all memory.
        if (history.Count() >= kMaxHistoryRows) {
            drops_.history += whole - i;
            break;
        }
        const std::uint8_t* r = Body.Data().data() + 1 + i * kHistoryRecordSize;
        history.Append();
        history.SetDate(DateTimeText(DecodeClock(r, kClockFormSize)));
        history.SetDevAddress(r[7]);
        history.SetParamID(r[8]);
        history.SetValue(static_cast<std::uint16_t>(r[9] | (r[10] << 8)));
        history.SetState(r[11]);
        history.SetDevState(r[12]);
    }
    views_.FillHistory();
}

void TLANMonitor::OnHubState(TLANObject& d) {
    if (!d.AttributesTable() || !d.IsComplete()) return;
    const std::uint8_t state = Body.Data()[0];
    d.Definition().SetState(state);
    hubState_.Present = true;
    hubState_.Hub1 = (state & 0x10) != 0;
    hubState_.Hub2 = (state & 0x20) != 0;
    hubState_.Hub3 = (state & 0x40) != 0;
    hubState_.Hub4 = (state & 0x80) != 0;
    hubState_.ControllerAddress = static_cast<std::uint8_t>(d.GetLanAddress());
    views_.ShowHubState(state);
    views_.Rebuild(ISessionViews::TView::Attributes, d);
}

// ---- Discovery on a noisy line

void TLANMonitor::SetDiscoveryWatch(long quietMs, int attempts) {
    quietTimer_->setInterval(static_cast<int>(quietMs));
    maxAttempts_ = attempts;
}

void TLANMonitor::ResetDiscovery() {
    switchedTo_ = 0;
    heldRows_.clear();
    announced_.clear();
    attempts_.clear();
    gaveUp_ = false;
    discoveryStarted_ = true;
    confirmedAt_ = LineTrouble();
    confirmations_ = 0;
    quietTimer_->stop();
}

void TLANMonitor::LineActive() {
    // Only while something is missing: a complete site on a clean line
    // never hears an extra request.
    if (!discoveryStarted_ || gaveUp_ || Discovery() != TDiscovery::Running) return;
    quietTimer_->start();
}

bool TLANMonitor::TreeWhole() const {
    if (!announced_.empty() || devices_.Count() == 0) return false;
    for (int i = 0; i < devices_.Count(); ++i)
        if (Missing(*devices_.GetDevice(i))) return false;
    return true;
}

bool TLANMonitor::Missing(const TLANObject& d) {
    // A device on a channel its hub has left cannot answer; the hub reports
    // it whole when it switches back.
    return !d.Complete() && !d.OnOtherChannel();
}

unsigned long long TLANMonitor::LineTrouble() const {
    const TLineErrorCounts e = LineErrors();
    unsigned long long n = 0;
    for (std::size_t k = 0; k < kLineErrorKinds; ++k)
        if (static_cast<TLineError>(k) != TLineError::Write) n += e.counts[k];
    return n;
}

TDiscovery TLANMonitor::Discovery() const {
    if (gaveUp_) return TDiscovery::Incomplete;
    if (!discoveryStarted_ || !TreeWhole()) return TDiscovery::Running;
    if (LineTrouble() > confirmedAt_ && confirmations_ < maxAttempts_) return TDiscovery::Running;
    return TDiscovery::Complete;
}

bool TLANMonitor::AskDefinition(std::uint8_t address) {
    int& n = attempts_[address];
    if (n >= maxAttempts_) return false;
    ++n;
    if (!DefinitionQueued(address)) requests_.SendGetDefinition(address);
    return true;
}

void TLANMonitor::AskAgain() {
    if (!discoveryStarted_ || gaveUp_ || !dispatchEnabled_ || !accessGranted_) return;
    if (Busy()) {
        quietTimer_->start();
        return;
    }
    std::vector<std::uint8_t> missing(announced_.begin(), announced_.end());
    for (int i = 0; i < devices_.Count(); ++i) {
        const TLANObject* d = devices_.GetDevice(i);
        if (Missing(*d))
            missing.push_back(static_cast<std::uint8_t>(d->Definition().Row().lanAddress));
    }
    if (missing.empty()) {
        // Every device known is whole; a poll finds one whose announcement
        // the line damaged.
        if (Discovery() != TDiscovery::Running) return;
        confirmedAt_ = LineTrouble();
        ++confirmations_;
        requests_.SendPoll();
        quietTimer_->start();
        return;
    }
    if (std::none_of(missing.begin(), missing.end(),
                     [this](std::uint8_t a) { return attempts_[a] < maxAttempts_; })) {
        gaveUp_ = true;
        views_.DiscoveryIncomplete();
        return;
    }
    // A poll first (it is only queued on an empty queue): a device whose
    // announcement was lost is found again.
    requests_.SendPoll();
    for (std::uint8_t address : missing)
        AskDefinition(address);
    quietTimer_->start();
}

TLineErrorCounts TLANMonitor::LineErrors() const {
    if (!port_ || !port_->Monitor()) return {};
    return port_->Monitor()->LineErrors();
}

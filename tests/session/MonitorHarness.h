// SPDX-License-Identifier: GPL-3.0-or-later
// A session controller with recorded views, either fed frames by hand
// (no port, no link) or on the virtual line with the simulated site at the
// far end and the real link thread between.
#pragma once

#include "EventPump.h"
#include "LANMonitor.h"
#include "LANSession.h"
#include "ReferenceSite.h"
#include "SiteJson.h"
#include "TraceLog.h"
#include "VirtualSite.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace monitortest {

using namespace std::chrono_literals;

class TRecordedViews : public ISessionViews {
public:
    void Clear() override { Note("Clear"); }
    void DiscoveryIncomplete() override { Note("DiscoveryIncomplete"); }
    void DeviceAdded(TLANObject& d) override { Note("DeviceAdded " + std::to_string(d.Order)); }
    void Rebuild(TView v, TLANObject&) override {
        Note("Rebuild " + std::to_string(static_cast<int>(v)));
    }
    void Enable(bool on) override { Note(on ? "Enable" : "Disable"); }
    void UpdateValues(TLANObject&) override {
        Note("UpdateValues");
        if (onUpdateValues) onUpdateValues();
    }
    void UpdateIndicators(TLANObject&) override { Note("UpdateIndicators"); }
    void SetAttributeValue(TLANObject&, int index, const std::string& text) override {
        Note("Attribute " + std::to_string(index) + " " + text);
    }
    void SetControlValue(TLANObject&, int index, int value) override {
        Note("Control " + std::to_string(index) + " " + std::to_string(value));
    }
    void ShowHubState(std::uint8_t s) override { Note("HubState " + std::to_string(s)); }
    void FillHistory() override { Note("FillHistory"); }
    void SessionLost() override { ++lost; }
    bool SettingsDialogOpen() override { return settingsOpen; }
    void ShowDeviceClock(TLANObject&, const TDeviceClock& c) override { clock = c; }
    void ShowCalibration(TLANObject&, int value) override { calibration = value; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    std::optional<std::string> AskPassword() override {
        ++asked;
        return password;
    }

    int Count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    std::vector<std::string> events;
    std::vector<std::string> messages;
    std::optional<std::string> password;
    std::optional<TDeviceClock> clock;
    std::optional<int> calibration;
    bool settingsOpen = false;
    int lost = 0;
    int asked = 0;
    // Runs inside the controller's next DeviceAdded (a window handler
    // running in the middle of a dispatch).
    std::function<void()> onDeviceAdded;
    // Runs at every UpdateValues.
    std::function<void()> onUpdateValues;

private:
    void Note(std::string e) {
        events.push_back(std::move(e));
        if (events.back().rfind("DeviceAdded", 0) == 0 && onDeviceAdded) {
            auto f = std::move(onDeviceAdded);
            onDeviceAdded = nullptr;
            f();
        }
    }
};

inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = TSteadyClock::now() + limit;
    while (!done()) {
        if (TSteadyClock::now() >= end) return false;
        Delay(5);
    }
    return true;
}

// Every device of the tree complete, and as many as expected.
inline bool TreeComplete(TObjectsList& devices, int expected) {
    if (devices.Count() != expected) return false;
    for (int i = 0; i < devices.Count(); ++i)
        if (!devices.GetDevice(i)->IsComplete()) return false;
    return true;
}

inline sim::TSiteConfig Reference() {
    return sim::ParseSite(sim::kReferenceSite, "reference");
}

// The reference site: four devices on the bus, the hub's three children on
// its selected channel.
inline constexpr int kReferenceTree = 7;

// A controller with no port, fed frames by hand: what a reply does to the
// tree and the out-queue, one frame at a time.
class THandFed {
public:
    THandFed() { monitor.AcceptFrames(true); }
    void Push(std::uint8_t src, std::uint8_t opcode, const std::vector<std::uint8_t>& body = {}) {
        const TMemoryStream s(body);
        monitor.InQueue().AddFrame(kProgramAddress, src, body.empty() ? nullptr : &s, opcode);
    }
    void Feed(std::uint8_t src, std::uint8_t opcode, const std::vector<std::uint8_t>& body = {}) {
        Push(src, opcode, body);
        monitor.DispatchReceived();
    }
    // Opcode and destination of every request queued, then empties the queue.
    std::vector<std::pair<int, int>> Sent() {
        std::vector<std::pair<int, int>> out;
        TMessagesList& q = monitor.OutQueue();
        for (std::size_t i = 0; i < q.Count(); ++i) {
            q.SetCurrent(static_cast<int>(i));
            out.emplace_back(q.GetOpcode(), q.GetDest());
        }
        q.FreeAll();
        return out;
    }

    TObjectsList devices;
    TRecordedViews views;
    TLANMonitor monitor{views, nullptr, devices};
};

// The reference site behind its telephone modem, quick to connect, with
// `port` already probed as the program probes its ports at start-up (against
// a modem of its own, so that the site's trace starts with the session).
inline sim::TSiteConfig ProbedModemSite(TVirtualSerialProvider& provider, TCommPort& port) {
    auto config = Reference();
    config.modem.connectDelayMs = 100;
    config.modem.guardMs = 100;
    config.modem.hayesModel = "HCF 56K Modem";
    sim::TVirtualSite probed(provider.Line(port.Name()).FarEnd(), sim::TLineKind::Hayes, config);
    port.Probe();
    return config;
}

// A controller and a port on the virtual line, the site attached on demand.
class TSimSession {
public:
    TSimSession() { port.SetMessages(&messages); }
    ~TSimSession() {
        monitor.reset();
        site.reset();
    }
    void Attach(sim::TLineKind kind, sim::TSiteConfig config = Reference(),
                const sim::TFaultSpec& faults = {}) {
        site = std::make_unique<sim::TVirtualSite>(provider.Line("COM1").FarEnd(), kind,
                                                   std::move(config), sim::TLineOptions{}, faults,
                                                   trace.Sink());
    }

    class TMessages : public IOperatorMessages {
    public:
        void ShowMessage(const std::string& text) override { shown.push_back(text); }
        std::vector<std::string> shown;
    } messages;
    TVirtualSerialProvider provider;
    TPortMonitor portMonitor{nullptr};
    TCommPort port{"COM1", provider, &portMonitor, {1, 1, 1, 1}};
    sim::TTraceLog trace;
    std::unique_ptr<sim::TVirtualSite> site;
    TObjectsList devices;
    TRecordedViews views;
    std::unique_ptr<TLANMonitor> monitor = std::make_unique<TLANMonitor>(views, &port, devices);
};

// Discovers `config` on a direct line and records the session, started at
// `start`, for `site` (may be null) in the session history at `path`.
// False when discovery did not complete.
inline bool RecordSimulatedSession(const std::string& path, sim::TSiteConfig config,
                                   TLANDObject* site, const std::string& start) {
    TSimSession s;
    s.Attach(sim::TLineKind::Bus, std::move(config));
    s.monitor->StartSession();
    const bool complete = RunUntil(
        [&] { return TreeComplete(s.devices, kReferenceTree) && s.monitor->HubState().Present; });
    s.monitor->StopSession();
    if (!complete) return false;
    TLANSessionList history(&s.devices, path);
    history.AddSession(start, start, site);
    history.Close();
    return true;
}

} // namespace monitortest

// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated reference site on an in-process virtual line whose far end a
// test controls: it can fall silent, come back, and have a value moved
// while it serves; and the service's configuration of one such site.
#pragma once

#include "ReferenceSite.h"
#include "ServiceConfig.h"
#include "ServiceStore.h"
#include "SiteJson.h"
#include "VirtualSerial.h"
#include "VirtualSite.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TControlledLine : public ISerialProvider {
public:
    // `edit` changes the reference site before it serves; `faults` are what
    // the line does to its answers.
    explicit TControlledLine(std::function<void(sim::TSiteConfig&)> edit = {},
                             sim::TFaultSpec faults = {})
        : edit_(std::move(edit)), faults_(std::move(faults)) {
        Answer(true);
    }
    std::unique_ptr<ISerialDevice> Open(const std::string&) override {
        return line_.OpenProgramEnd();
    }
    void Answer(bool on) {
        const std::lock_guard<std::mutex> lock(mutex_);
        site_.reset();
        if (!on) return;
        sim::TSiteConfig config = sim::ParseSite(sim::kReferenceSite, "reference site");
        if (edit_) edit_(config);
        site_ = std::make_unique<sim::TVirtualSite>(
            line_.FarEnd(), sim::TLineKind::Bus, std::move(config), sim::TLineOptions{}, faults_);
    }
    // For the site served at the next Answer(true).
    void SetFaults(sim::TFaultSpec faults) {
        const std::lock_guard<std::mutex> lock(mutex_);
        faults_ = std::move(faults);
    }
    // Holds a parameter of a device at a raw value.
    void Hold(std::uint8_t address, std::size_t index, std::uint16_t value) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (site_) site_->Post([=](sim::TSite& s) { s.HoldValue(address, index, value); });
    }

private:
    std::function<void(sim::TSiteConfig&)> edit_;
    sim::TFaultSpec faults_;
    std::mutex mutex_;
    TVirtualNullModem line_;
    std::unique_ptr<sim::TVirtualSite> site_;
};

// A modem line to the reference site, which answers any number after a
// short connect; several sites may share it, each through its own
// TSharedModem, as sites share one modem.
class TModemLine {
public:
    TModemLine() {
        line_.SetProviderSubType(kSubTypeModem);
        auto config = sim::ParseSite(sim::kReferenceSite, "reference site");
        config.modem.connectDelayMs = 100;
        config.modem.guardMs = 100;
        site_ = std::make_unique<sim::TVirtualSite>(line_.FarEnd(), sim::TLineKind::Hayes,
                                                    std::move(config));
    }
    TVirtualNullModem& Line() { return line_; }

private:
    TVirtualNullModem line_;
    std::unique_ptr<sim::TVirtualSite> site_;
};

class TSharedModem : public ISerialProvider {
public:
    explicit TSharedModem(TModemLine& modem) : modem_(modem) {}
    std::unique_ptr<ISerialDevice> Open(const std::string&) override {
        return modem_.Line().OpenProgramEnd();
    }

private:
    TModemLine& modem_;
};

// Runs this thread's events until `done` or the time-out; false on the
// time-out.
template <class F> bool RunEventsUntil(F done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The reference site's server: its serial number names it, and its first
// parameter (Mains Voltage L1, raw tenths of a volt, scale 300.0 V) is
// watched between 207.0 and 253.0 V.
inline constexpr std::uint8_t kServer = 2;
inline constexpr char kVoltage[] = "north/parameter/SS200-1907-0042/0";

// One site, "north", scanned every second on whatever line the test's
// opener gives it.
inline TServiceConfig NorthConfig() {
    TServiceConfig config;
    TSiteConfig site;
    site.name = "north";
    site.port = "test";
    site.scan = std::chrono::seconds(1);
    config.sites.push_back(site);
    return config;
}

// An alarm's state as the store holds it; "normal" for one never raised.
inline std::string StoredState(TServiceStore& store, const std::string& alarm) {
    const auto alarms = store.Alarms();
    for (const TStoredAlarm& a : alarms.value())
        if (a.alarm == alarm) return a.state;
    return "normal";
}

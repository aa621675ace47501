// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimPorts.h"

#include "LineFront.h"
#include "PosixSerial.h"
#include "ReferenceSite.h"
#include "SimError.h"
#include "SiteJson.h"

// Only a prefix test: rfind from position 0 matches just at the start.
bool IsSimPortPath(const std::string& path) {
    return path.rfind(kSimPortPrefix, 0) == 0;
}

TSimPorts::~TSimPorts() = default;

// The first open of a port name parses the site and starts it, and lines_ keeps it for later
// opens. A failed parse stores nothing, so the next open tries again.
std::unique_ptr<ISerialDevice> TSimPorts::Open(const std::string& portName, const std::string& path,
                                               std::string& error) {
    error.clear();
    auto it = lines_.find(portName);
    if (it == lines_.end()) {
        // sizeof counts the terminating null, so subtracting one strips exactly "sim:".
        // "sim:reference" leaves "reference".
        const std::string what = path.substr(sizeof(kSimPortPrefix) - 1);
        try {
            sim::TSiteConfig config = what == "reference"
                                          ? sim::ParseSite(sim::kReferenceSite, "reference site")
                                          : sim::LoadSiteFile(what);
            const sim::TLineKind kind = sim::ParseLineKind(config.line);
            auto line = std::make_unique<TLine>();
            if (kind == sim::TLineKind::Hayes || kind == sim::TLineKind::Gsm)
                line->line.SetProviderSubType(kSubTypeModem);
            line->site =
                std::make_unique<sim::TVirtualSite>(line->line.FarEnd(), kind, std::move(config));
            it = lines_.emplace(portName, std::move(line)).first;
        } catch (const sim::ESimError& e) {
            error = e.what();
            return nullptr;
        }
    }
    // Each open after the first reuses the running site. Only the program's end is opened again,
    // and it fails while already open.
    auto device = it->second->line.OpenProgramEnd();
    if (!device) error = portName + " (" + path + ") is in use";
    return device;
}

// paths_ is declared before devices_, so it is copied before paths is moved away.
TSimAwareSerialProvider::TSimAwareSerialProvider(TPortPaths paths)
    : paths_(paths), devices_(std::move(paths)) {}

// Both strings are cleared first, so each describes only this open. Refusal comes only from real
// devices.
std::unique_ptr<ISerialDevice> TSimAwareSerialProvider::Open(const std::string& portName) {
    error_.clear();
    refusal_.clear();
    const std::string path = paths_.PathFor(portName);
    if (IsSimPortPath(path)) return sims_.Open(portName, path, error_);
    auto device = devices_.Open(portName);
    refusal_ = devices_.Refusal();
    return device;
}

std::unique_ptr<ISerialDevice> TPathSerialProvider::Open(const std::string& portName) {
    error_.clear();
    // The fixed path serves every port name, but the name still keys the simulated line in sims_.
    if (IsSimPortPath(path_)) return sims_.Open(portName, path_, error_);
    auto device = OpenSerialPath(path_, modem_, &error_);
    if (!device && error_.empty()) error_ = "cannot open " + path_;
    return device;
}

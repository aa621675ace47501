// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortsList.h"

#include <variant>

namespace {

// Both LoadDialSettings and SaveDialSettings use this section, so any key they handle lives here
// and nowhere else.
constexpr char kSection[] = "DIALING";

// The settings in the order the file keeps them.
struct TKeyText {
    // The key is used exactly as spelled here. A key spelled differently from what an existing INI
    // file holds is not found, and its setting keeps the default.
    const char* key;
    // A pointer to member, so one table row can read or write the matching field of the single
    // TDialSettings object, DialSettings.
    std::string TDialSettings::*field;
};
// Flags go through the INI file's integer and bool calls instead of its string calls.
struct TKeyFlag {
    const char* key;
    bool TDialSettings::*field;
};
using TKey = std::variant<TKeyText, TKeyFlag>;

// To add a setting, add one row here. Load and save both walk this table in order, which is also
// the order the keys are written in.
const TKey kKeys[] = {
    TKeyText{"DialUsing", &TDialSettings::DialUsing},
    TKeyText{"AccesOutideCallLocal", &TDialSettings::AccesOutideCallLocal},
    TKeyText{"AccesOutideCallDistance", &TDialSettings::AccesOutideCallDistance},
    TKeyFlag{"WaitDialtone", &TDialSettings::WaitDialtone},
    TKeyFlag{"CancelCall", &TDialSettings::CancelCall},
    TKeyText{"CancelCallTime", &TDialSettings::CancelCallTime},
    TKeyFlag{"Autoanswer", &TDialSettings::Autoanswer},
    TKeyText{"NumberRings", &TDialSettings::NumberRings},
    TKeyText{"AreaCode", &TDialSettings::AreaCode},
    TKeyText{"Phone", &TDialSettings::Phone},
    TKeyText{"PinCode", &TDialSettings::PinCode},
    TKeyText{"TryToConnect", &TDialSettings::TryToConnect},
    TKeyText{"WaitAttempts", &TDialSettings::WaitAttempts},
    TKeyFlag{"EnableIdleDisconnect", &TDialSettings::EnableIdleDisconnect},
    TKeyText{"DisconnectIfIdle", &TDialSettings::DisconnectIfIdle},
};

} // namespace

TCommPortsList::TCommPortsList(ISerialProvider& provider, TPortMonitor* monitor, TIniFile& ini,
                               std::string iniPath, const std::string& portListPath,
                               IOperatorMessages* messages, TPortTimings timings)
    : Monitor(monitor), ini_(ini), iniPath_(std::move(iniPath)), messages_(messages),
      enabledPorts_(std::make_unique<TEnCOMList>(portListPath, messages)) {
    // Reads into the members' built-in defaults, so a key absent from the file leaves its default
    // in place.
    LoadDialSettings();
    // Gathers every refusal into one message, one line per port, so start-up shows at most one
    // box.
    std::string refusals;
    for (int i = 0; i < enabledPorts_->Count(); ++i) {
        const std::string name = enabledPorts_->Name(i);
        // Opened once and let go at once: a port that is missing or held
        // by another program is only unmarked, without a message. An
        // enabled one that this user may not open is named, since only the
        // operator can change that.
        if (!provider.Open(name)) {
            // The provider's refusal text is asked for only when the list had marked the port
            // enabled. A failing unmarked port adds nothing.
            const std::string refusal = enabledPorts_->Mark(i) ? provider.Refusal() : "";
            if (!refusal.empty()) refusals += (refusals.empty() ? "" : "\n") + refusal;
            enabledPorts_->SetMark(i, 0);
            continue;
        }
        // Port objects exist only for names that opened. Item() indices therefore follow this
        // vector, not the enabled list's indices.
        auto port = std::make_unique<TCommPort>(name, provider, Monitor, timings);
        port->SetMessages(messages_);
        port->SetDialSettings(&DialSettings);
        ports_.push_back(std::move(port));
    }
    // With no messages_ set, the gathered refusals are dropped.
    if (!refusals.empty() && messages_) messages_->ShowMessage(refusals);
}

TCommPortsList::~TCommPortsList() {
    // The ports borrow DialSettings and Monitor, so they are destroyed first. The settings are
    // then saved, and enabledPorts_ is destroyed after this body as a member.
    ports_.clear();
    SaveDialSettings();
}

TCommPort* TCommPortsList::Item(int index) const {
    // A negative or too large index gives nullptr rather than failing.
    return index >= 0 && index < Count() ? ports_[static_cast<std::size_t>(index)].get() : nullptr;
}

TCommPort* TCommPortsList::FindPort(const std::string& name) const {
    // A linear search; if two ports had the same name, the first one would win.
    for (const auto& port : ports_)
        if (port->Name() == name) return port.get();
    return nullptr;
}

bool TCommPortsList::IsSerialPort(const std::string& name) const {
    const TCommPort* port = FindPort(name);
    // A name with no port object (one that did not open at start-up) counts as not serial.
    return port && port->IsSerial();
}

void TCommPortsList::LoadDialSettings() {
    for (const TKey& key : kKeys) {
        if (const auto* t = std::get_if<TKeyText>(&key)) {
            // The current field value is passed as the default, so a missing key leaves the field
            // as it was.
            DialSettings.*t->field = ini_.ReadString(kSection, t->key, DialSettings.*t->field);
        } else {
            const auto& f = std::get<TKeyFlag>(key);
            // Any integer but 0 is true; a value that is no integer keeps
            // the default.
            DialSettings.*f.field =
                ini_.ReadInteger(kSection, f.key, DialSettings.*f.field ? 1 : 0) != 0;
        }
    }
}

bool TCommPortsList::SaveDialSettings() {
    for (const TKey& key : kKeys) {
        if (const auto* t = std::get_if<TKeyText>(&key))
            ini_.WriteString(kSection, t->key, DialSettings.*t->field);
        else
            ini_.WriteBool(kSection, std::get<TKeyFlag>(key).key,
                           DialSettings.*std::get<TKeyFlag>(key).field);
    }
    // An empty iniPath_ means only the in-memory INI is updated, and the call reports success.
    if (iniPath_.empty() || ini_.Save(iniPath_)) return true;
    // The values stay in ini_ even when the file could not be written. The destructor ignores the
    // returned bool.
    if (messages_) messages_->ShowMessage("The dialling settings were not saved: " + ini_.Error());
    return false;
}

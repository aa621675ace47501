// SPDX-License-Identifier: GPL-3.0-or-later
// The dialling settings from an INI file as far as the dialer: read into
// the port list's record, converted by the dialer, written back.
#include "IniFile.h"
#include "ModemDialing.h"
#include "PortsList.h"
#include "VirtualSerial.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
class TNoMessages : public IOperatorMessages {
public:
    void ShowMessage(const std::string&) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TIniFile ini;
    if (!ini.LoadText(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    TVirtualSerialProvider provider;
    TNoMessages messages;
    // No enabled ports file and no INI path: nothing is opened or written.
    TCommPortsList list(provider, nullptr, ini, "", "/nonexistent/PortList.xml", &messages);
    TCommPort port("COM1", provider, nullptr);
    port.SetMessages(&messages);
    port.SetDialSettings(&list.DialSettings);
    port.SetPhoneNumber(list.DialSettings.Phone);
    TModemDialing dialer(port, {}, [](long) {});
    dialer.CheckPhoneNumber(port.PhoneNumber());
    // The port is closed: the dial ends before any wait.
    const TDialOutcome outcome = dialer.Dial();
    if (outcome != (dialer.SettingsValid() ? TDialOutcome::NoModem : TDialOutcome::SettingsInvalid))
        __builtin_trap();
    list.SaveDialSettings();
    return 0;
}

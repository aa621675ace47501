// SPDX-License-Identifier: GPL-3.0-or-later
// What a modem says about itself: the identification text that picks the
// modem type and the signal-quality reply.
#include "SerialComm.h"
#include "VirtualSerial.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {
// An operator-message sink that drops every message, so the port can report without any display.
class TNoMessages : public IOperatorMessages {
public:
    void ShowMessage(const std::string&) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Made once and kept for every run; each run opens its own port on it.
    static TVirtualSerialProvider provider;
    TNoMessages messages;
    // The input's length picks the reading: 4 bytes reads as from a modem device, 5 bytes as not,
    // so both kinds get fuzzed.
    const bool modemDevice = size % 2 == 0;
    const int type = ModemTypeOf(text, modemDevice);
    if (type < 0 || type > 5) __builtin_trap();
    if (modemDevice && type == 0) __builtin_trap();
    // The model text taken from the reply must pick the same modem type again.
    if (ModemTypeOf(ModemModelOf(text, modemDevice), modemDevice) != type) __builtin_trap();
    const std::optional<int> level = ParseCsqLevel(text);
    if (level && (*level < 0 || *level > kCsqOverLong)) __builtin_trap();
    TCommPort port("COM1", provider, nullptr);
    port.SetMessages(&messages);
    port.ParseSignal(text);
    const std::string& s = port.SignalText();
    // Any signal text shown must start with "+CSQ: " and end in "dBm".
    if (!s.empty() &&
        (s.rfind("+CSQ: ", 0) != 0 || s.size() < 9 || s.substr(s.size() - 3) != "dBm"))
        __builtin_trap();
    return 0;
}

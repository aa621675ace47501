// SPDX-License-Identifier: GPL-3.0-or-later
// The device tree of a session as text: the tree itself, then each
// device's state, attributes and parameters as the parameters view shows
// them (formatted value, unit, limits and the row's state mark).
#pragma once

#include "ObjectsList.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

// "ok", "HIGH", "LOW", "-".
const char* ParamStateMark(TParamState state);
// The tables a device has not delivered whole, as "parameters 7 of 10,
// commands 0 of 2"; empty for a complete device.
std::string MissingTables(const TLANObject& device);

// The lit alarm panels of a state byte for the device types that have them
// ("ALR TEMP"); empty for other types and for a state with none lit.
std::string AlarmPanels(int devId, std::uint8_t state);

// "0x13".
std::string AddressText(std::uint8_t address);

class TTreePrinter {
public:
    // Device texts are 8-bit; `display` turns them into the output's text.
    using TDisplay = std::function<std::string(const std::string&)>;

    explicit TTreePrinter(TDisplay display) : display_(std::move(display)) {}

    // Devices on the bus in list order, each hub's devices indented under
    // it with their channel. A device of the list whose hub is not in it
    // is shown at the top, so that nothing found goes unseen.
    void PrintTree(TObjectsList& devices, std::ostream& out) const;
    // The tree, then one block per device in the same order.
    void PrintDevices(TObjectsList& devices, std::ostream& out) const;
    void PrintDevice(TLANObject& device, std::ostream& out) const;
    void PrintParameters(TLANObject& device, std::ostream& out, const std::string& indent) const;

    // Devices in tree order with their depth (0 on the bus, 1 behind a hub).
    static std::vector<std::pair<TLANObject*, int>> TreeOrder(TObjectsList& devices);

private:
    TDisplay display_;
};

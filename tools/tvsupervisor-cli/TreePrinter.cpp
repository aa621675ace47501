// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreePrinter.h"

#include "DeviceTypes.h"
#include "TextTable.h"

#include <algorithm>
#include <cstdio>

namespace {

using TAlign = TTextTable::TAlign;

// Types whose parameters view lights the four alarm panels.
bool HasAlarmPanels(int devId) {
    return DeviceType::ShowsIndicators(devId);
}

// The device's hub when the hub is itself in `devices`.
TLANObject* HubInList(TLANObject& d, TObjectsList& devices) {
    // A device's owning list is its hub's Children list, so the list's owner is the hub; a device
    // on the bus has no such owner and yields null.
    TObjectsList* owner = d.Owner();
    TLANObject* hub = owner ? owner->Owner() : nullptr;
    if (!hub) return nullptr;
    // The match is by pointer identity, so a hub outside `devices` leaves its device at the top
    // level.
    for (int i = 0; i < devices.Count(); ++i)
        if (devices.GetDevice(i) == hub) return hub;
    return nullptr;
}

std::string Address(TLANObject& d) {
    return AddressText(static_cast<std::uint8_t>(d.GetLanAddress()));
}

} // namespace

std::string MissingTables(const TLANObject& d) {
    const TDefinitionRow def = d.Definition().Row();
    const std::pair<const char*, std::pair<int, int>> tables[] = {
        {"attributes", {d.Attributes().ItemCount(), def.attrCount}},
        {"parameters", {d.Parameters().ItemCount(), def.paramCount}},
        {"controls", {d.Controls().ItemCount(), def.controlsCount}},
        {"commands", {d.Commands().ItemCount(), def.commandCount}},
        {"devices behind it", {d.Children().Count(), def.childDevCount}},
    };
    std::string text;
    for (const auto& [name, counts] : tables) {
        // Only the low byte of the delivered count is compared with the definition, so 7 against
        // 10 gives "parameters 7 of 10", while 266 against 10 counts as whole.
        if ((counts.first & 0xFF) == counts.second) continue;
        if (!text.empty()) text += ", ";
        text += std::string(name) + " " + std::to_string(counts.first) + " of " +
                std::to_string(counts.second);
    }
    return text;
}

// NotWatched, and any value outside the four listed, falls through to "-".
const char* ParamStateMark(TParamState state) {
    switch (state) {
    case TParamState::InLimits:
        return "ok";
    case TParamState::AtOrAboveMax:
        return "HIGH";
    case TParamState::BelowMin:
        return "LOW";
    case TParamState::NotWatched:
        break;
    }
    return "-";
}

std::string AlarmPanels(int devId, std::uint8_t state) {
    if (!HasAlarmPanels(devId)) return {};
    std::string lit;
    // The table's order is the output's order, so state 0x86 gives "ALR TEMP OWERC" whatever order
    // the bits sit in.
    const std::pair<std::uint8_t, const char*> panels[] = {
        {0x80, "ALR"}, {0x02, "TEMP"}, {0x04, "OWERC"}, {0x08, "VSWR"}};
    for (const auto& [bit, name] : panels)
        if (state & bit) lit += lit.empty() ? name : std::string(" ") + name;
    return lit;
}

std::string AddressText(std::uint8_t address) {
    char text[8];
    // The widest result, "0xFF", takes five bytes with its terminator, well inside the buffer.
    std::snprintf(text, sizeof text, "0x%02X", address);
    return text;
}

// A device whose hub is in the list is skipped here and appears once, under that hub. A hub's
// children come from its own Children list, even if they are not in `devices`, and only one level
// is walked.
std::vector<std::pair<TLANObject*, int>> TTreePrinter::TreeOrder(TObjectsList& devices) {
    std::vector<std::pair<TLANObject*, int>> order;
    for (int i = 0; i < devices.Count(); ++i) {
        TLANObject* d = devices.GetDevice(i);
        if (HubInList(*d, devices)) continue;
        order.emplace_back(d, 0);
        TObjectsList& children = d->Children();
        for (int k = 0; k < children.Count(); ++k)
            order.emplace_back(children.GetDevice(k), 1);
    }
    return order;
}

void TTreePrinter::PrintTree(TObjectsList& devices, std::ostream& out) const {
    out << "Devices\n";
    TTextTable table({TAlign::Left, TAlign::Left, TAlign::Left});
    for (const auto& [d, depth] : TreeOrder(devices)) {
        if (depth == 0) {
            // The missing third cell is padded empty by AddRow and trimmed away when printed.
            table.AddRow({Address(*d), display_(d->GetTitle())});
            continue;
        }
        // The channel is the high nibble of the LAN address: address 0x35 is channel 3.
        const int channel = (d->GetLanAddress() >> 4) & 0x0F;
        table.AddRow(
            {"  " + Address(*d), display_(d->GetTitle()), "channel " + std::to_string(channel)});
    }
    table.Print(out, "  ");
}

void TTreePrinter::PrintDevices(TObjectsList& devices, std::ostream& out) const {
    PrintTree(devices, out);
    // TreeOrder is computed again, so on an unchanged list the blocks follow the tree's order
    // exactly.
    for (const auto& entry : TreeOrder(devices)) {
        out << '\n';
        PrintDevice(*entry.first, out);
    }
}

void TTreePrinter::PrintDevice(TLANObject& d, std::ostream& out) const {
    out << Address(d) << "  " << display_(d.GetTitle()) << '\n';
    const auto state = static_cast<std::uint8_t>(d.Definition().GetState());
    out << "  state " << AddressText(state);
    // Only the low byte of the device ID picks the alarm panel types.
    const std::string lit = AlarmPanels(d.GetDevID() & 0xFF, state);
    if (!lit.empty()) out << " (" << lit << ")";
    out << '\n';
    const std::string version = d.GetProgramVersion();
    if (!version.empty() && version != "?") out << "  version " << display_(version) << '\n';

    TObjectAttributes& attributes = d.Attributes();
    if (attributes.ItemCount() > 0) {
        out << "  Attributes\n";
        TTextTable table({TAlign::Left, TAlign::Left});
        for (int i = 0; i < attributes.ItemCount(); ++i) {
            // Attributes are read through a cursor: SetCurrent must come before each getter, or
            // the getters read the previous row.
            attributes.SetCurrent(i);
            table.AddRow({display_(attributes.GetName()), display_(attributes.GetValue())});
        }
        table.Print(out, "    ");
    }
    if (d.Parameters().ItemCount() > 0) {
        out << "  Parameters\n";
        PrintParameters(d, out, "    ");
    }
}

void TTreePrinter::PrintParameters(TLANObject& d, std::ostream& out,
                                   const std::string& indent) const {
    TParameters& p = d.Parameters();
    TTextTable table(
        {TAlign::Left, TAlign::Right, TAlign::Left, TAlign::Right, TAlign::Right, TAlign::Left});
    // The header is an ordinary row, so it also sets the column widths and prints first.
    table.AddRow({"PARAMETER", "VALUE", "DIM.", "MIN", "MAX", "STATE"});
    for (int i = 0; i < p.ItemCount(); ++i) {
        p.SetCurrent(i);
        const int format = p.GetFormat();
        const auto value = static_cast<std::uint32_t>(p.GetValue());
        const auto min = static_cast<std::uint32_t>(p.GetMin());
        const auto max = static_cast<std::uint32_t>(p.GetMax());
        const auto mode = static_cast<std::uint32_t>(p.GetMode());
        // A value the last reading did not carry is an old one: neither it
        // nor a mark judged on it belongs under this reading's time.
        const bool fresh = p.ValueFresh(i);
        // Limits and unit are still shown for a stale value; only the value and its mark are
        // replaced.
        table.AddRow({display_(p.GetName()), fresh ? FormatValue(format, value) : "not read",
                      display_(p.GetDim()), FormatValue(format, min), FormatValue(format, max),
                      fresh ? ParamStateMark(ParameterState(mode, value, min, max)) : "?"});
    }
    table.Print(out, indent);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "AttributesMonitor.h"

#include "DeviceTypes.h"
#include "ViewText.h"

#include <cstdio>

namespace {

// Two or more uppercase hex digits; for example, 10 gives "0A".
std::string Hex2(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(n));
    return text;
}

} // namespace

// A hub's state is "$" plus the hex value, followed by one "Cn;" for each channel whose bit is
// set. Channels 1 to 4 use bits 0x10, 0x20, 0x40 and 0x80. For example, state 0x30 gives "$30 C1;
// C2;".
std::string StateText(int devId, int state) {
    if (!DeviceType::IsHub(devId)) return Hex2(state);
    std::string text = "$" + Hex2(state);
    for (int channel = 1; channel <= 4; ++channel)
        if (state & (0x08 << channel)) text += " C" + std::to_string(channel) + ";";
    return text;
}

TAttributesMonitor::TAttributesMonitor(const TObjectsList& objects) : shown_(objects) {}

void TAttributesMonitor::Clear() {
    shown_.Set(nullptr);
    Fill();
}

void TAttributesMonitor::Show(const TLANObject* device) {
    shown_.Set(device);
    Fill();
}

void TAttributesMonitor::Rebuild(const TLANObject& device) {
    // A change to any other device leaves the rows as they are.
    if (shown_.Is(device)) Fill();
}

// Rebuilds every row: first the attributes, then the definition rows. The definition rows are
// added only when the device has attributes and a definition. With no device shown, the model is
// emptied.
void TAttributesMonitor::Fill() {
    std::vector<TValueListModel::TRow> rows;
    attributeRows_ = 0;
    const TLANObject* d = shown_.Get();
    const int count = d ? d->Attributes().ItemCount() : 0;
    for (int i = 0; i < count; ++i) {
        const TAttributeRow a = d->Attributes().RowAt(i);
        rows.push_back({DeviceText(a.name), DeviceText(a.value)});
    }
    // Counts only the attribute rows; SetValue uses it to keep out of the definition rows after
    // them.
    attributeRows_ = count;
    if (count > 0 && d->Definition().ItemCount() > 0) {
        const TDefinitionRow def = d->Definition().Row();
        rows.push_back({"DEVID", QString::number(def.devId)});
        rows.push_back({"MODE", QString::number(def.mode)});
        rows.push_back({"STATE", QString::fromStdString(StateText(def.devId, def.state))});
        rows.push_back({"LANADDRESS", QString::fromStdString(Hex2(def.lanAddress))});
        rows.push_back({"Program Version", DeviceText(def.programVersion)});
    }
    model_.SetRows(std::move(rows));
}

void TAttributesMonitor::SetValue(const TLANObject& device, int index, const std::string& text) {
    // Only an attribute's own row of the device shown: the definition rows
    // follow them.
    if (!shown_.Is(device) || index < 0 || index >= attributeRows_) return;
    model_.SetValue(index, DeviceText(text));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "AttributesMonitor.h"

#include "DeviceTypes.h"
#include "ValueRows.h"
#include "ViewText.h"

#include <cstdio>

namespace {

std::string Hex2(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(n));
    return text;
}

} // namespace

std::string StateText(int devId, int state) {
    if (!DeviceType::IsHub(devId)) return Hex2(state);
    std::string text = "$" + Hex2(state);
    for (int channel = 1; channel <= 4; ++channel)
        if (state & (0x08 << channel)) text += " C" + std::to_string(channel) + ";";
    return text;
}

TAttributesMonitor::TAttributesMonitor(const TObjectsList& objects) : shown_(objects) {
    ResetValueGrid(model_, "Attribute", "Value");
}

void TAttributesMonitor::Clear() {
    shown_.Set(nullptr);
    Fill();
}

void TAttributesMonitor::Show(const TLANObject* device) {
    shown_.Set(device);
    Fill();
}

void TAttributesMonitor::Rebuild(const TLANObject& device) {
    if (shown_.Is(device)) Fill();
}

void TAttributesMonitor::Fill() {
    model_.removeRows(0, model_.rowCount());
    attributeRows_ = 0;
    const TLANObject* d = shown_.Get();
    if (!d) return;
    const TObjectAttributes& attributes = d->Attributes();
    if (attributes.ItemCount() == 0) return;
    for (int i = 0; i < attributes.ItemCount(); ++i) {
        const TAttributeRow a = attributes.RowAt(i);
        AddValueRow(model_, DeviceText(a.name), DeviceText(a.value), true);
    }
    attributeRows_ = attributes.ItemCount();
    if (d->Definition().ItemCount() == 0) return;
    const TDefinitionRow def = d->Definition().Row();
    AddValueRow(model_, "DEVID", QString::number(def.devId), true);
    AddValueRow(model_, "MODE", QString::number(def.mode), true);
    AddValueRow(model_, "STATE", QString::fromStdString(StateText(def.devId, def.state)), true);
    AddValueRow(model_, "LANADDRESS", QString::fromStdString(Hex2(def.lanAddress)), true);
    AddValueRow(model_, "Program Version", DeviceText(def.programVersion), true);
}

void TAttributesMonitor::SetValue(const TLANObject& device, int index, const std::string& text) {
    // Only an attribute's own row of the device shown: the definition rows
    // follow them.
    if (!shown_.Is(device) || index < 0 || index >= attributeRows_) return;
    model_.item(index, 1)->setText(DeviceText(text));
}

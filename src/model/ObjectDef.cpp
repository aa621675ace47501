// SPDX-License-Identifier: GPL-3.0-or-later
#include "ObjectDef.h"

#include <array>

namespace {
// Each definition row's name and whether it is read-only; the read-only flag is passed to
// AddItemAttribute when the definition item is built.
struct TDefRow {
    const char* name;
    bool readOnly;
};
// In item order; the first fifteen are also the bytes of the definition form.
constexpr std::array<TDefRow, 15> kByteRows{{
    {"LINE", true},
    {"OWNER", false},
    {"DEVID", false},
    {"MODE", false},
    {"STATE", false},
    {"AttrCount", true},
    {"ParamCount", true},
    {"ControlsCount", true},
    {"CommandCount", true},
    {"ChildDevCount", true},
    {"maxAttrCount", true},
    {"maxParamCount", true},
    {"maxControlsCount", true},
    {"maxCommandCount", true},
    {"maxChildDevCount", true},
}};
} // namespace

TObjectDef::TObjectDef(TLANObject* device, const TObjFieldTab* names, TSDBase* table)
    : TObjFieldTab(device, names, table) {}

void TObjectDef::AddItem() {
    // Appends the item, then adds fifteen rows in kByteRows order, then "LANADDRESS" and "Program
    // Version". "LANADDRESS" is not part of the definition form, so ReadAt never overwrites it.
    Append();
    for (const TDefRow& row : kByteRows)
        AddItemAttribute(*this, row.name, idfDWord, {}, 0, row.readOnly);
    AddItemAttribute(*this, "LANADDRESS", idfDWord, {}, 0, true);
    AddItemAttribute(*this, "Program Version", idfString, "?", 0, true);
}

bool TObjectDef::ReadAt(TMemoryStream& s, std::size_t offset) {
    // The form fills item 0 only, so it needs AddItem to have run first; TLANObject's constructor
    // does that.
    if (!IsItem(0)) return false;
    SetCurrent(0);
    s.SetPosition(offset);
    for (const TDefRow& row : kByteRows)
        SetItemInt(row.name, ReadByteOrZero(s));
    SetProgramVersion(ReadShortString(s));
    return true;
}

TDefinitionRow TObjectDef::Row() const {
    TDefinitionRow r;
    // ItemIntAt reads item 0 by index without moving the cursor, which is what lets Row stay
    // const.
    const auto n = [this](const char* name) { return ItemIntAt(0, name); };
    r.owner = n("OWNER");
    r.devId = n("DEVID");
    r.mode = n("MODE");
    r.state = n("STATE");
    r.lanAddress = n("LANADDRESS");
    r.attrCount = n("AttrCount");
    r.paramCount = n("ParamCount");
    r.controlsCount = n("ControlsCount");
    r.commandCount = n("CommandCount");
    r.childDevCount = n("ChildDevCount");
    r.programVersion = ItemValueAt(0, "Program Version");
    return r;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ObjectAttributes.h"

// Masking with 0x7F drops the high bit, so a flagged type gets the kind of its base type. Unknown
// types give 0.
int KindOfFieldType(TIDFieldType type) {
    switch (static_cast<TIDFieldType>(type & 0x7F)) {
    case idfWord:
        return 1;
    case idfDWord:
        return 2;
    case idfString:
        return 3;
    case idfDateTime:
        return 4;
    case idfLongint:
        return 5;
    case idfEvent:
        return 6;
    default:
        return 0;
    }
}

// This is not the inverse of KindOfFieldType: kind 1 (word) comes back as idfDWord, and any
// unknown kind gives idfByte.
TIDFieldType FieldTypeOfKind(int kind) {
    switch (kind) {
    case 1:
    case 2:
        return idfDWord;
    case 3:
        return idfString;
    case 4:
        return idfDateTime;
    case 5:
        return idfLongint;
    case 6:
        return idfEvent;
    default:
        return idfByte;
    }
}

// The attributes name themselves, so the object passes itself as the names table.
TObjectAttributes::TObjectAttributes(TLANObject* device, TSDBase* table)
    : TObjFieldTab(device, this, table) {}

// Without an item table the row is appended, but no attribute record is added and its "ATTRID" is
// left unset.
void TObjectAttributes::AddItem() {
    Append();
    if (!ItemTable()) return;
    Attributes().Append();
    SetAttrID(GetCurrent());
}

// This moves the current item while it searches. The first match wins among duplicate names, and
// an absent name gives "0", not empty text.
std::string TObjectAttributes::FindValue(const std::string& name) {
    for (int i = 0; i < ItemCount(); ++i) {
        SetCurrent(i);
        if (GetName() == name) return GetValue();
    }
    return "0";
}

// The item at n becomes current and its ID is set to n.
void TObjectAttributes::Renumber(int n) {
    SetCurrent(n);
    SetAttrID(n);
}

// Every row read through this becomes a text attribute before its name, value and options byte are
// read.
bool TObjectAttributes::ReadRowAt(TMemoryStream& s, std::size_t offset) {
    s.SetPosition(offset);
    if (s.Remaining() == 0) return false;
    const int index = ReadByteOrZero(s);
    if (!IsItem(index)) return false;
    SetCurrent(index);
    SetAttrID(index);
    SetKind(kindText);
    SetName(ReadShortString(s));
    SetValue(ReadShortString(s));
    SetOptions(ReadByteOrZero(s));
    return true;
}

bool TObjectAttributes::AddRow(TMemoryStream& s) {
    AddItem();
    return ReadRow(s);
}

bool TObjectAttributes::AddChildRow(TMemoryStream& s) {
    AddItem();
    return ReadChildRow(s);
}

// Only a text attribute takes the new value. Other kinds still answer true without reading past
// the index.
bool TObjectAttributes::ReadTextAt(TMemoryStream& s, std::size_t offset) {
    s.SetPosition(offset);
    if (s.Remaining() == 0) return false;
    const int index = ReadByteOrZero(s);
    if (!IsItem(index)) return false;
    SetCurrent(index);
    SetAttrID(index);
    if (GetKind() == kindText) SetValue(ReadShortString(s));
    return true;
}

// The value is written only for a text attribute, so a row of another kind is index, name and
// options.
void TObjectAttributes::WriteRow(TMemoryStream& s) {
    WriteByteValue(s, static_cast<std::uint8_t>(GetCurrent()));
    WriteShortString(s, GetName());
    if (GetKind() == kindText) WriteShortString(s, GetValue());
    WriteByteValue(s, static_cast<std::uint8_t>(GetOptions()));
}

// This reads column 0 of the item by name, without moving the current item. The kind comes from
// the stored "TYPE" name.
TAttributeRow TObjectAttributes::RowAt(int item) const {
    TAttributeRow r;
    if (!IsItem(item)) return r;
    r.name = CellAt(item, 0, "NAME");
    r.value = CellAt(item, 0, "VALUE");
    r.options = IntOrZero(CellAt(item, 0, "OPTIONS"));
    r.kind = KindOfFieldType(FieldTypeFromName(CellAt(item, 0, "TYPE")));
    return r;
}

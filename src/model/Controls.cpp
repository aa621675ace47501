// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controls.h"

// ---- TControls

TControls::TControls(TLANObject* device, const TObjFieldTab* names, TSDBase* table)
    : TObjFieldTab(device, names, table) {}

// The "ID" is set only after all six attributes exist and comes from GetCurrent, so a new
// control's ID equals the index of the row it was appended at.
void TControls::AddItem() {
    Append();
    AddItemAttribute(*this, "ID", idfDWord, {}, 0, true);
    AddItemAttribute(*this, "NAME", idfString, "C1", 0, true);
    AddItemAttribute(*this, "ASSOC", idfDWord, {}, 0, true);
    AddItemAttribute(*this, "VALUE", idfDWord, {}, 100, false);
    AddItemAttribute(*this, "MIN", idfDWord, {}, 0, false);
    AddItemAttribute(*this, "MAX", idfDWord, {}, 100, false);
    SetControlID(GetCurrent());
}

// Offset 0 reads a plain row and offset 1 skips one leading byte for a child row. After the index
// byte, each missing byte reads as 0, so a short body still overwrites the fields. For example,
// the body {3, 7} sets item 3's "ASSOC" to 7 and its "VALUE", "MIN" and "MAX" to 0. The "ID" is
// reset to the index, so the stream cannot give a row an ID other than its position.
bool TControls::ReadRowAt(TMemoryStream& s, std::size_t offset) {
    s.SetPosition(offset);
    if (s.Remaining() == 0) return false;
    const int index = ReadByteOrZero(s);
    if (!IsItem(index)) return false;
    SetCurrent(index);
    SetControlID(index);
    SetAssoc(ReadByteOrZero(s));
    SetValue(ReadWordOrZero(s));
    SetMin(ReadWordOrZero(s));
    SetMax(ReadWordOrZero(s));
    SetName(ReadShortString(s));
    return true;
}

// The size test counts the whole stream, not what follows the offset. The appended item stays even
// when the read then answers false.
bool TControls::AddRow(TMemoryStream& s) {
    if (s.Size() <= 4) return false;
    AddItem();
    return ReadRow(s);
}

bool TControls::AddChildRow(TMemoryStream& s) {
    if (s.Size() <= 4) return false;
    AddItem();
    return ReadChildRow(s);
}

// Both fields are read before the index is checked, and the "Remaining() < 3" test makes sure the
// word is really present. For example, the child body {x, 5, lo, hi} read at offset 1 sets only
// item 5's "VALUE".
bool TControls::ReadValueAt(TMemoryStream& s, std::size_t offset) {
    s.SetPosition(offset);
    if (s.Remaining() < 3) return false;
    const int index = ReadByteOrZero(s);
    const std::uint16_t value = ReadWordOrZero(s);
    if (!IsItem(index)) return false;
    SetCurrent(index);
    SetValue(value);
    return true;
}

// The casts keep the low 8 or 16 bits, so a "VALUE" of 70000 goes out as 70000 & 0xFFFF = 4464.
void TControls::WriteRow(TMemoryStream& s) {
    WriteByteValue(s, static_cast<std::uint8_t>(GetControlID()));
    WriteByteValue(s, static_cast<std::uint8_t>(GetAssoc()));
    WriteWordValue(s, static_cast<std::uint16_t>(GetValue()));
    WriteWordValue(s, static_cast<std::uint16_t>(GetMin()));
    WriteWordValue(s, static_cast<std::uint16_t>(GetMax()));
}

// ---- TCommands

TCommands::TCommands(TLANObject* device, const TObjFieldTab* names, TSDBase* table)
    : TObjFieldTab(device, names, table) {}

void TCommands::AddItem() {
    Append();
    AddItemAttribute(*this, "ID", idfDWord, {}, 0, false);
    AddItemAttribute(*this, "NAME", idfString, "C1", 0, false);
    SetCommandID(GetCurrent());
}

// The size test comes before the seek, so with an offset of 0 or 1 there is always an index byte
// to read.
bool TCommands::ReadRowAt(TMemoryStream& s, std::size_t offset) {
    if (s.Size() <= 4) return false;
    s.SetPosition(offset);
    const int index = ReadByteOrZero(s);
    if (!IsItem(index)) return false;
    SetCurrent(index);
    SetCommandID(index);
    SetName(ReadShortString(s));
    return true;
}

bool TCommands::AddRow(TMemoryStream& s) {
    if (s.Size() <= 4) return false;
    AddItem();
    return ReadRow(s);
}

bool TCommands::AddChildRow(TMemoryStream& s) {
    if (s.Size() <= 4) return false;
    AddItem();
    return ReadChildRow(s);
}

// This reads by item number through ItemIntAt rather than the current item, so it needs no
// SetCurrent and stays const. A missing item gives the TControlRow defaults: zeros and an empty
// name.
TControlRow TControls::RowAt(int item) const {
    TControlRow r;
    if (!IsItem(item)) return r;
    r.id = ItemIntAt(item, "ID");
    r.assoc = ItemIntAt(item, "ASSOC");
    r.value = ItemIntAt(item, "VALUE");
    r.min = ItemIntAt(item, "MIN");
    r.max = ItemIntAt(item, "MAX");
    r.name = ItemValueAt(item, "NAME");
    return r;
}

TCommandRow TCommands::RowAt(int item) const {
    TCommandRow r;
    if (!IsItem(item)) return r;
    r.id = ItemIntAt(item, "ID");
    r.name = ItemValueAt(item, "NAME");
    return r;
}

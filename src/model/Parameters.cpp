// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters.h"

#include <cmath>

TParameters::TParameters(TLANObject* device, const TObjFieldTab* names, TSDBase* table)
    : TObjFieldTab(device, names, table) {}

void TParameters::AddItem() {
    // The new item gets fifteen number rows with defaults such as SCALE 100, VALUE 50 and MAX 100.
    // ID then takes the current item's index.
    Append();
    const auto row = [this](const char* name, TIDFieldType type, const char* text,
                            std::int64_t number, bool readOnly) {
        AddItemAttribute(*this, name, type, text, number, readOnly, TListRow::Number);
    };
    row("ID", idfDWord, "", 0, true);
    row("Group", idfList, "", 0, false);
    row("Class", idfList, "", 0, false);
    row("MODE", idfList, "", 0, false);
    row("STATE", idfDWord, "", 0, true);
    row("Assoc", idfList, "", 0, false);
    row("FORMAT", idfDWord, "", 48, false);
    row("SCALE", idfDWord, "", 100, false);
    row("VALUE", idfDWord, "", 50, true);
    row("MIN", idfDWord, "", 0, false);
    row("MAX", idfDWord, "", 100, false);
    row("Threshold", idfDWord, "", 20, false);
    row("CALC", idfList, "", 0, false);
    row("NAME", idfString, "P1", 0, false);
    row("DIM", idfString, "V", 0, false);
    SetParamID(GetCurrent());
}

bool TParameters::ReadRowAt(TMemoryStream& s, std::size_t offset) {
    // Each reader seeks to its offset, so the plain form and the child form can share this one
    // body.
    s.SetPosition(offset);
    if (s.Remaining() == 0) return false;
    const int index = ReadByteOrZero(s);
    // An empty body, or an index with no item, changes nothing and returns false.
    if (!IsItem(index)) return false;
    SetCurrent(index);
    SetParamID(index);
    SetGroup(ReadByteOrZero(s));
    SetClass(ReadByteOrZero(s));
    SetMode(ReadByteOrZero(s));
    SetState(ReadByteOrZero(s));
    SetAssoc(ReadByteOrZero(s));
    SetFormat(ReadByteOrZero(s));
    const std::uint16_t scale = ReadWordOrZero(s);
    SetScale(scale);
    SetValue(ReadWordOrZero(s));
    // Marks the value as read in the current generation, so ValueFresh reports it fresh.
    MarkRead(index);
    SetMin(ReadWordOrZero(s));
    SetMax(ReadWordOrZero(s));
    const std::uint16_t threshold = ReadWordOrZero(s);
    // A device that reports no scale has no threshold to speak of.
    SetThreshold(scale == 0 ? 0
                            : static_cast<std::int64_t>(RoundHalfEven(threshold * 100.0 / scale)));
    SetCalc(ReadByteOrZero(s));
    SetName(ReadShortString(s));
    SetDim(ReadShortString(s));
    return true;
}

bool TParameters::AddRow(TMemoryStream& s) {
    // A body of three bytes or fewer adds no item. A longer one always adds an item, even when
    // ReadRow then fails.
    if (s.Size() <= 3) return false;
    AddItem();
    return ReadRow(s);
}

bool TParameters::AddChildRow(TMemoryStream& s) {
    if (s.Size() <= 3) return false;
    AddItem();
    return ReadChildRow(s);
}

void TParameters::WriteRow(TMemoryStream& s) {
    const auto byte = [&s](std::int64_t n) { WriteByteValue(s, static_cast<std::uint8_t>(n)); };
    const auto word = [&s](std::int64_t n) { WriteWordValue(s, static_cast<std::uint16_t>(n)); };
    byte(GetCurrent());
    byte(GetGroup());
    byte(GetClass());
    byte(GetMode());
    byte(GetState());
    byte(GetAssoc());
    byte(GetFormat());
    const std::int32_t scale = GetScale();
    word(scale);
    word(GetValue());
    word(GetMin());
    word(GetMax());
    // The inverse of the read: the percentage goes back to raw units. Example: scale 200 and
    // threshold 25 write 50; the word cast keeps only the low sixteen bits.
    word(static_cast<std::int64_t>(
        RoundHalfEven(scale * static_cast<double>(GetThreshold()) / 100.0)));
    byte(GetCalc());
    WriteShortString(s, GetName());
    WriteShortString(s, GetDim());
}

int TParameters::ReadValuesAt(TMemoryStream& s, std::size_t offset) {
    s.SetPosition(offset);
    const int count = ReadByteOrZero(s);
    // Each batch starts a new generation, so values missing from this batch stop being fresh.
    ++reading_;
    int set = 0;
    // Entries are an index byte and a value word; the loop stops at the announced count or when
    // fewer than three bytes remain.
    for (int i = 0; i < count && s.Remaining() >= 3; ++i) {
        const int index = ReadByteOrZero(s);
        const std::uint16_t value = ReadWordOrZero(s);
        // An unknown index is skipped and not counted, but its three bytes are still consumed.
        if (!IsItem(index)) continue;
        SetCurrent(index);
        SetValue(value);
        MarkRead(index);
        ++set;
    }
    return set;
}

void TParameters::Attach(TSDBase* table) {
    TObjFieldTab::Attach(table);
    // A new table starts with no marks and generation 0.
    readIn_.clear();
    reading_ = 0;
}

void TParameters::MarkRead(int item) {
    const auto i = static_cast<std::size_t>(item);
    // Grows with zeros, so new slots hold generation 0.
    if (readIn_.size() <= i) readIn_.resize(i + 1, 0);
    readIn_[i] = reading_;
}

bool TParameters::ValueFresh(int item) const {
    if (!IsItem(item)) return false;
    const auto i = static_cast<std::size_t>(item);
    // An item beyond the marks is fresh only before any batch has been read. Example: after one
    // batch the generation is 1, so an unmarked item is stale.
    return i < readIn_.size() ? readIn_[i] == reading_ : reading_ == 0;
}

TParameterRow TParameters::RowAt(int item) const {
    TParameterRow r;
    // A missing item gives a default-constructed row.
    if (!IsItem(item)) return r;
    const auto n = [&](const char* name) { return ItemIntAt(item, name); };
    r.id = n("ID");
    r.group = n("Group");
    r.cls = n("Class");
    r.mode = n("MODE");
    r.state = n("STATE");
    r.assoc = n("Assoc");
    r.format = n("FORMAT");
    r.scale = n("SCALE");
    r.value = n("VALUE");
    r.min = n("MIN");
    r.max = n("MAX");
    r.threshold = n("Threshold");
    r.calc = CalcFromName(ItemValueAt(item, "CALC"));
    r.name = ItemValueAt(item, "NAME");
    r.dim = ItemValueAt(item, "DIM");
    return r;
}

TParamState ParameterState(std::uint32_t mode, std::uint32_t value, std::uint32_t min,
                           std::uint32_t max) {
    // No bit of 0x70 set means not watched. A value equal to max counts as AtOrAboveMax: with min
    // 10 and max 90, a value of 90 is out of limits.
    if ((mode & 0x70) == 0) return TParamState::NotWatched;
    if (value < min) return TParamState::BelowMin;
    if (value >= max) return TParamState::AtOrAboveMax;
    return TParamState::InLimits;
}

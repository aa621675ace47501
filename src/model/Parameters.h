// SPDX-License-Identifier: GPL-3.0-or-later
// A device's parameters: one item per measured quantity with fifteen named
// rows, and the stream forms in which they travel.
#pragma once

#include "Attribute.h"
#include "ValueFormat.h"

class TLANObject;

// One parameter as the views and reports read it.
struct TParameterRow {
    std::int32_t id = 0, group = 0, cls = 0, mode = 0, state = 0, assoc = 0, format = 0;
    std::int32_t scale = 0, value = 0, min = 0, max = 0, threshold = 0;
    int calc = 0;
    std::string name, dim;
};

// How a parameter's value stands against its limits, numbered as the
// parameters view's state images. A device watches a parameter only when one
// of its alarm, minimum or maximum checks (MODE bits 4..6) is on; the raw
// numbers are compared unsigned, MIN first, and MAX itself already counts as
// too high.
enum class TParamState { InLimits = 0, AtOrAboveMax = 1, BelowMin = 2, NotWatched = 3 };
TParamState ParameterState(std::uint32_t mode, std::uint32_t value, std::uint32_t min,
                           std::uint32_t max);
inline TParamState ParameterState(const TParameterRow& r) {
    return ParameterState(static_cast<std::uint32_t>(r.mode), static_cast<std::uint32_t>(r.value),
                          static_cast<std::uint32_t>(r.min), static_cast<std::uint32_t>(r.max));
}

class TParameters : public TObjFieldTab {
public:
    // `names`: the attributes of the device, which name it.
    TParameters(TLANObject* device, const TObjFieldTab* names, TSDBase* table);

    // A new parameter with the default rows; its "ID" is its index.
    void AddItem();

    std::int32_t GetParamID() { return ItemInt("ID"); }
    void SetParamID(std::int64_t n) { SetItemInt("ID", n); }
    std::int32_t GetGroup() { return ItemInt("Group"); }
    void SetGroup(std::int64_t n) { SetItemInt("Group", n); }
    std::int32_t GetClass() { return ItemInt("Class"); }
    void SetClass(std::int64_t n) { SetItemInt("Class", n); }
    std::int32_t GetMode() { return ItemInt("MODE"); }
    void SetMode(std::int64_t n) { SetItemInt("MODE", n); }
    std::int32_t GetState() { return ItemInt("STATE"); }
    void SetState(std::int64_t n) { SetItemInt("STATE", n); }
    std::int32_t GetAssoc() { return ItemInt("Assoc"); }
    void SetAssoc(std::int64_t n) { SetItemInt("Assoc", n); }
    std::int32_t GetFormat() { return ItemInt("FORMAT"); }
    void SetFormat(std::int64_t n) { SetItemInt("FORMAT", n); }
    std::int32_t GetScale() { return ItemInt("SCALE"); }
    void SetScale(std::int64_t n) { SetItemInt("SCALE", n); }
    std::int32_t GetValue() { return ItemInt("VALUE"); }
    void SetValue(std::int64_t n) { SetItemInt("VALUE", n); }
    std::int32_t GetMin() { return ItemInt("MIN"); }
    void SetMin(std::int64_t n) { SetItemInt("MIN", n); }
    std::int32_t GetMax() { return ItemInt("MAX"); }
    void SetMax(std::int64_t n) { SetItemInt("MAX", n); }
    // In percent of "SCALE".
    std::int32_t GetThreshold() { return ItemInt("Threshold"); }
    void SetThreshold(std::int64_t n) { SetItemInt("Threshold", n); }
    int GetCalc() { return CalcFromName(ItemValue("CALC")); }
    void SetCalc(int kind) { SetItemValue("CALC", CalcName(kind)); }
    std::string GetDim() { return ItemValue("DIM"); }
    void SetDim(const std::string& text) { SetItemValue("DIM", text); }
    std::string GetName() override { return ItemValue("NAME"); }
    void SetName(const std::string& text) override { SetItemValue("NAME", text); }

    // The parameter row form: index, "Group", "Class", "MODE", "STATE",
    // "Assoc", "FORMAT" (bytes), "SCALE", "VALUE", "MIN", "MAX", the raw
    // threshold (words), "CALC" (byte), "NAME", "DIM" (short texts). Missing
    // bytes read as 0. Readers answer whether they changed an item: not for
    // an empty body or an index that is not an item. A raw threshold becomes
    // percent of the "SCALE" just read; with "SCALE" 0 it is 0.
    bool ReadRow(TMemoryStream& s) { return ReadRowAt(s, 0); }
    bool ReadChildRow(TMemoryStream& s) { return ReadRowAt(s, 1); }
    // Only for bodies of more than 3 bytes: a new item, then the row, which
    // fills it only when the body's index is its index.
    bool AddRow(TMemoryStream& s);
    bool AddChildRow(TMemoryStream& s);
    // The current parameter in the row form, at the stream's position.
    void WriteRow(TMemoryStream& s);
    // The values form: a count, then (index byte, "VALUE" word) pairs. Pairs
    // whose index is not an item are skipped whole; reading stops at a pair
    // cut short. Answers how many values were set.
    int ReadValues(TMemoryStream& s) { return ReadValuesAt(s, 0); }
    int ReadChildValues(TMemoryStream& s) { return ReadValuesAt(s, 1); }

    // Item `item` without moving any cursor; defaults for a missing item.
    TParameterRow RowAt(int item) const;
    // Whether item `item`'s value came with the last values reply (or with
    // its row, before any reply): a reply may carry fewer values than the
    // device has, and a value it did not carry is an old one.
    bool ValueFresh(int item) const;

    void Attach(TSDBase* table) override;

private:
    bool ReadRowAt(TMemoryStream& s, std::size_t offset);
    int ReadValuesAt(TMemoryStream& s, std::size_t offset);
    void MarkRead(int item);

    // The reply each item's value last came with; 0 is its row.
    std::vector<unsigned> readIn_;
    unsigned reading_ = 0;
};

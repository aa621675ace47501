// SPDX-License-Identifier: GPL-3.0-or-later
// Records and the record lists of tables. The values' own code is in
// Value.cpp.
#include "Records.h"

#include <algorithm>

// ---- TRecord

TRecord::TRecord(TRecords* owner, bool fill) : owner_(owner) {
    // With fill the record gets a value for every field at once; a table with no fields gives
    // Fill(-1), which creates nothing because -1 is below any Filled().
    if (fill) Fill(owner_->Fields().Count() - 1);
}

void TRecord::Fill(int index) const {
    // Values already up to `index` make this a no-op, so repeated look-ups cost no allocation.
    if (index < Filled()) return;
    values_.reserve(static_cast<std::size_t>(index) + 1);
    // The values are ours; only their creation happens in a const look-up.
    auto* self = const_cast<TRecord*>(this);
    // Each new value takes Filled() as its index before it is pushed, so a value's index always
    // equals its position in values_.
    while (Filled() <= index)
        values_.push_back(std::unique_ptr<TValue>(new TValue(self, Filled())));
}

int TRecord::Count() const {
    // A record read with fewer values still counts as one per field; one holding more values than
    // the table now has fields keeps counting them all.
    return std::max(Filled(), owner_->Fields().Count());
}

TRecord::~TRecord() = default;

const TFields& TRecord::Fields() const {
    return owner_->Fields();
}

TValue* TRecord::Values(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    // Asking for index 7 of a record holding 3 values creates the values 3 to 7 at their defaults,
    // not just the eighth.
    Fill(index);
    return values_[static_cast<std::size_t>(index)].get();
}

std::string TRecord::GetText(int index) const {
    if (index < 0 || index >= Count()) return {};
    if (index < Filled()) return values_[static_cast<std::size_t>(index)]->GetText();
    // A value never made is answered with its field's default text, so reading leaves the record
    // as small as it was read.
    return TValue::DefaultText(Fields().Get(index));
}

int TRecord::NestedRecordCount(int index) const {
    // Only values that already exist can hold a nested table; one not yet filled counts 0.
    if (index < 0 || index >= Filled()) return 0;
    return values_[static_cast<std::size_t>(index)]->NestedRecordCount();
}

void TRecord::SetText(int index, const std::string& text) {
    if (TValue* v = Values(index)) v->SetText(text);
}

TValue* TRecord::AddValue() {
    if (Fields().Count() == 0) return nullptr;
    // The values before the new field's exist with the fields they had.
    Fill(Fields().Count() - 2);
    values_.push_back(std::unique_ptr<TValue>(new TValue(this, Filled())));
    return values_.back().get();
}

void TRecord::Assign(TRecord* source) {
    if (!source || source == this) return;
    const int n = std::min(Count(), source->Count());
    for (int i = 0; i < n; ++i) {
        const TField* f = Fields().Get(i);
        // Skipping these keeps the copy's own number and key instead of duplicating the source's.
        if (f && (f->FieldType == idfAutoincrement || f->FieldType == idfKey)) continue;
        Values(i)->Assign(source->Values(i));
    }
}

void TRecord::SetNumber(int n) {
    const int i = Fields().IndexOfType(idfAutoincrement);
    // An index outside the record makes Values return null, so a table without such a field is
    // left unchanged.
    if (TValue* v = Values(i)) v->SetText(std::to_string(n));
}

// ---- TRecords

TRecords::TRecords(TSDBase* owner, const TFields& fields) : owner_(owner), fields_(&fields) {}
TRecords::~TRecords() = default;

TRecord* TRecords::Get(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

TRecord* TRecords::AppendBlank() {
    // No values are made here; they appear on demand, as for records read from a file.
    items_.push_back(std::unique_ptr<TRecord>(new TRecord(this, false)));
    return items_.back().get();
}

TRecord* TRecords::Append() {
    items_.push_back(std::unique_ptr<TRecord>(new TRecord(this, true)));
    TRecord* rec = items_.back().get();
    rec->SetNumber(NextNumber);
    // With NextNumber 5 the record is numbered 5 and the next one gets 6; deleting records does
    // not return numbers.
    ++NextNumber;
    return rec;
}

void TRecords::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
    // Numbering restarts only when the list is empty; deleting records in between never reuses
    // numbers.
    if (items_.empty()) NextNumber = 0;
}

void TRecords::Clear() {
    if (items_.empty()) return;
    items_.clear();
    NextNumber = 0;
}

void TRecords::AppendCopies(const TRecords& source) {
    // Copying a list into itself would grow items_ while the loop walks it.
    if (&source == this) return;
    for (const auto& src : source.items_)
        AppendBlank()->Assign(src.get());
}

TValue* TRecords::GetValue(int record, int field) const {
    const TRecord* rec = Get(record);
    return rec && field >= 0 ? rec->Values(field) : nullptr;
}

std::string TRecords::GetText(int record, int field) const {
    const TRecord* rec = Get(record);
    return rec ? rec->GetText(field) : std::string();
}

void TRecords::SetText(int record, int field, const std::string& text) {
    if (TValue* v = GetValue(record, field)) v->SetText(text);
}

void TRecords::Move(int from, int to) {
    if (from == to) return;
    auto item = std::move(items_[static_cast<std::size_t>(from)]);
    items_.erase(items_.begin() + from);
    // `to` counts positions after the removal: for A B C D, Move(0, 2) gives B C D, then B C A D.
    items_.insert(items_.begin() + to, std::move(item));
}

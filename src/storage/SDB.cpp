// SPDX-License-Identifier: GPL-3.0-or-later
// The table's contents and their editing. Reading and writing the table's
// stream form are in SdbFormat.cpp, its file in SdbFile.cpp.
#include "SDB.h"

#include "Utils.h"

#include <algorithm>
#include <cstdio>

TSDBase::TSDBase(void* owner, const std::string& fileName)
    : owner_(owner), fields_(this), records_(this, fields_), env_(TFileEnv::Posix()) {
    Created = Saved = DateTimeNow();
    if (!fileName.empty()) {
        FileName = fileName;
        // Open's Save is a no-op here because Modified is still false; its result is dropped, so a
        // missing file leaves an empty table bound to the name.
        Open();
    }
}

TSDBase::~TSDBase() {
    if (closed_) return;
    try {
        // Does nothing unless the table has a file name and is Modified.
        Save();
    } catch (const std::exception& e) {
        // The last resort of an owner that did not Close(): nobody is left
        // to tell but the terminal.
        std::fprintf(stderr, "table store: could not save on close: %s\n", e.what());
    }
}

void TSDBase::Close() {
    Save();
    closed_ = true;
}

void TSDBase::Clear() {
    records_.Clear();
    fields_.Clear();
}

TField* TSDBase::GetField(int index) const {
    return fields_.Get(index);
}

TRecord* TSDBase::GetRecord(int index) const {
    // RecCount is 0 without fields, so records then stay unreachable here.
    if (index < 0 || index >= RecCount()) return nullptr;
    return records_.Get(index);
}

TValue* TSDBase::GetValue(int record, int field) const {
    // Values beyond FieldCount, left from lost fields, are not reachable through the table.
    if (field < 0 || field >= FieldCount()) return nullptr;
    const TRecord* rec = GetRecord(record);
    return rec ? rec->Values(field) : nullptr;
}

std::string TSDBase::GetText(int record, int field) const {
    if (field < 0 || field >= FieldCount()) return {};
    const TRecord* rec = GetRecord(record);
    return rec ? rec->GetText(field) : std::string();
}

void TSDBase::SetText(int record, int field, const std::string& text) {
    if (record >= RecCount() || field >= FieldCount()) return;
    if (TValue* v = GetValue(record, field)) v->SetText(text);
    Modified = true;
}

TField* TSDBase::AddField() {
    TField* f = fields_.Add();
    // The field is added first so that each record's AddValue sees the grown field count.
    for (int i = 0; i < records_.Count(); ++i)
        records_.Get(i)->AddValue();
    Modified = true;
    return f;
}

void TSDBase::AddFields(const TFieldNames& names, const TFieldTypes& types) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        TField* f = AddField();
        f->Name = names[i];
        // Missing types become idfUnknown: names a, b, c with types {t} give b and c idfUnknown.
        f->FieldType = i < types.size() ? types[i] : idfUnknown;
    }
}

bool TSDBase::HasFields(const TFieldNames& names) const {
    if (FieldCount() == 0 || static_cast<std::size_t>(FieldCount()) != names.size()) return false;
    for (int i = 0; i < FieldCount(); ++i)
        if (fields_.Get(i)->Name != names[static_cast<std::size_t>(i)]) return false;
    return true;
}

TRecord* TSDBase::AppendRecord() {
    TRecord* rec = records_.Append();
    Modified = true;
    return rec;
}

void TSDBase::DeleteRecord(int index) {
    records_.Delete(index);
    Modified = true;
}

void TSDBase::ClearRecords() {
    if (records_.Count() == 0) return;
    records_.Clear();
    Modified = true;
}

void TSDBase::MoveRecord(int from, int to) {
    const int last = records_.Count() - 1;
    if (last < 0 || from < 0 || to < 0 || from > last) return;
    // A target past the end is clamped: with 5 records, MoveRecord(1, 9) moves record 1 to
    // position 4.
    const int dest = std::min(to, last);
    if (dest == from) return;
    records_.Move(from, dest);
    Modified = true;
}

void TSDBase::Assign(TSDBase& source) {
    if (&source == this) return;
    Clear();
    fields_.Assign(source.fields_);
    // Copied records get values on demand and keep default autoincrement and key values;
    // NextNumber does not advance.
    records_.AppendCopies(source.records_);
}

std::unique_ptr<TSDBase> CreateTable(const TFieldNames& names, const TFieldTypes& types) {
    // Built unbound; nothing is written until a file name is given.
    auto t = std::make_unique<TSDBase>();
    t->AddFields(names, types);
    return t;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// A value and the table it may hold. Apart from Records.cpp because a value
// of a Table field builds, copies and unpacks a whole table: this sits above
// the table and its format, which the records below them do not include.
#include "Records.h"
#include "SDB.h"
#include "SdbFormat.h"

#include <algorithm>
#include <cctype>

namespace {
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

TValue::TValue(TRecord* owner, int index) : owner_(owner), index_(index) {
    const TField* field = Field();
    if (!field) return;
    if (field->FieldType == idfTable) {
        table_ = std::make_unique<TSDBase>(this);
        table_->TableName = "Table";
        text_ = "Table";
    }
    if (field->Items.empty()) {
        text_ = field->DefaultValue;
    } else {
        for (const auto& item : field->Items)
            if (SameTextIgnoringCase(item, field->DefaultValue)) {
                text_ = item;
                break;
            }
    }
}

TValue::~TValue() = default;

std::string TValue::DefaultText(const TField* field) {
    if (!field) return {};
    // As the constructor: a table value answers its new nested table's name.
    if (field->FieldType == idfTable) return "Table";
    if (field->Items.empty()) return field->DefaultValue;
    for (const auto& item : field->Items)
        if (SameTextIgnoringCase(item, field->DefaultValue)) return item;
    return {};
}

TField* TValue::Field() const {
    return owner_->Fields().Get(index_);
}

bool TValue::IsTableValue() const {
    const TField* f = Field();
    return f && f->FieldType == idfTable;
}

TSDBase* TValue::Table() {
    if (!IsTableValue()) return nullptr;
    if (raw_) TSdbFormat::Materialize(*this);
    return table_.get();
}

bool TValue::HasTable() const {
    return IsTableValue() && (table_ || raw_);
}

const std::string& TValue::GetText() const {
    if (table_ && IsTableValue()) return table_->TableName;
    return text_;
}

void TValue::SetText(const std::string& text) {
    text_ = text;
    if (IsTableValue() && (table_ || raw_)) Table()->TableName = text;
}

void TValue::Assign(TValue* source) {
    if (!source || source == this) return;
    const TField* mine = Field();
    const TField* theirs = source->Field();
    const TIDFieldType myType = mine ? mine->FieldType : idfUnknown;
    const TIDFieldType theirType = theirs ? theirs->FieldType : idfUnknown;
    if (myType != theirType) return;
    text_ = source->GetText();
    if (myType == idfTable) {
        if (TSDBase* src = source->Table()) {
            raw_.reset();
            if (!table_) table_ = std::make_unique<TSDBase>(this);
            table_->Assign(*src);
            // The copy answers the same text as its source.
            table_->TableName = text_;
        }
    }
}

int TValue::NestedRecordCount() const {
    if (!IsTableValue()) return 0;
    if (table_) return table_->RecCount();
    return raw_ ? TSdbFormat::RawRecordCount(*raw_) : 0;
}

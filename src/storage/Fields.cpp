// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fields.h"

// Caption is taken through DisplayName(), so a source with an empty Caption gives a copy whose
// Caption is the source's Name. The owner is not copied, so the copy stays with its own TFields.
void TField::Assign(const TField* source) {
    if (!source) return;
    Name = source->Name;
    Caption = source->DisplayName();
    FieldType = source->FieldType;
    ReservedText1 = source->ReservedText1;
    ReservedText2 = source->ReservedText2;
    ReservedText3 = source->ReservedText3;
    DefaultValue = source->DefaultValue;
    ReservedByte = source->ReservedByte;
    FieldKind = source->FieldKind;
    Items = source->Items;
}

TField* TFields::Add() {
    // The constructor is private, so std::make_unique cannot call it; TFields, as a friend, can
    // use new.
    items_.push_back(std::unique_ptr<TField>(new TField(this)));
    return items_.back().get();
}

TField* TFields::Get(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

// Without the self check, Clear would destroy the source's fields before they were copied, leaving
// the list empty.
void TFields::Assign(const TFields& source) {
    if (&source == this) return;
    Clear();
    for (const auto& f : source.items_)
        Add()->Assign(f.get());
}

TField* TFields::FindByType(TIDFieldType type) const {
    const int i = IndexOfType(type);
    return i < 0 ? nullptr : Get(i);
}

// Returns the first match in list order, or -1 when no field has the type.
int TFields::IndexOfType(TIDFieldType type) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<std::size_t>(i)]->FieldType == type) return i;
    return -1;
}

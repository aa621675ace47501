// SPDX-License-Identifier: GPL-3.0-or-later
#include "Attribute.h"

#include <algorithm>

// Function-local statics are built once, on first call, so the references returned stay valid for
// the whole run; a name's position is the index Column takes (0 "ID", 1 "ATTRIBUTES").
const TFieldNames& ItemFieldNames() {
    static const TFieldNames names{"ID", "ATTRIBUTES"};
    return names;
}
const TFieldTypes& ItemFieldTypes() {
    static const TFieldTypes types{idfDWord, idfTable};
    return types;
}
const TFieldNames& AttributeFieldNames() {
    static const TFieldNames names{"ID", "NAME", "TYPE", "VALUE", "OPTIONS"};
    return names;
}
const TFieldTypes& AttributeFieldTypes() {
    static const TFieldTypes types{idfDWord, idfString, idfTypeField, idfString, idfDWord};
    return types;
}

// ---- TTableObj

TTableObj::TTableObj(void* owner, TFieldNames names, TFieldTypes types, TSDBase* table)
    : owner_(owner), names_(std::move(names)), types_(std::move(types)) {
    // Qualified so that only the base Attach runs; a derived override could not be reached from a
    // base constructor anyway.
    TTableObj::Attach(table);
}

namespace {
// A linear search by exact name: the first match wins, and -1 is returned when there is none.
int FieldIndex(const TSDBase& table, const std::string& name) {
    for (int i = 0; i < table.FieldCount(); ++i)
        if (table.GetField(i)->Name == name) return i;
    return -1;
}
} // namespace

void TTableObj::Attach(TSDBase* table) {
    recNo_ = 0;
    fieldNo_ = 0;
    base_ = table;
    // Every column starts unmapped, so with a null table Column answers -1 for all of them.
    columns_.assign(names_.size(), -1);
    if (!table) return;
    // Only the missing columns are added: appending the whole list again to a
    // table that has the needed columns among others would grow it at every
    // attach.
    if (!table->HasFields(names_)) {
        // Example: with names ID, NAME on a table holding NAME and X, ID is added as the third
        // field, and the mapping below gives columns {2, 0}.
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (FieldIndex(*table, names_[i]) >= 0) continue;
            TField* f = table->AddField();
            f->Name = names_[i];
            // A name beyond the type list gets idfUnknown.
            f->FieldType = i < types_.size() ? types_[i] : idfUnknown;
        }
    }
    for (std::size_t i = 0; i < names_.size(); ++i)
        columns_[i] = FieldIndex(*table, names_[i]);
}

void TTableObj::Append() {
    if (!base_) return;
    base_->AppendRecord();
    // The new record is the last one, and it becomes current.
    recNo_ = base_->RecCount() - 1;
}

void TTableObj::Delete(int index) {
    if (!base_ || index < 0 || index >= RecCount()) return;
    base_->DeleteRecord(index);
}

void TTableObj::SetRecNo(int index) {
    // Any index out of range falls back to 0, and so does every index on an empty table.
    recNo_ = index >= 0 && index < RecCount() ? index : 0;
}

int TTableObj::Column(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < columns_.size()
               ? columns_[static_cast<std::size_t>(i)]
               : -1;
}

// ---- TDefTable

std::string TDefTable::GetAsString() const {
    if (!Base() || RecNo() < 0 || FieldNo() < 0) return {};
    return Base()->GetText(RecNo(), FieldNo());
}

void TDefTable::SetAsString(const std::string& text) {
    if (!Base() || RecNo() < 0 || RecNo() >= RecCount() || FieldNo() < 0) return;
    Base()->SetText(RecNo(), FieldNo(), text);
}

std::int32_t TDefTable::GetAsInteger() const {
    // Text that is not a number reads as 0 (IntOrZero).
    return IntOrZero(GetAsString());
}

void TDefTable::SetAsInteger(std::int64_t n) {
    SetAsString(IntText(n));
}

TIDFieldType TDefTable::GetAsFieldType() const {
    return FieldTypeFromName(GetAsString());
}

void TDefTable::SetAsFieldType(TIDFieldType type) {
    SetAsString(FieldTypeName(type));
}

// ---- TAttribute

TAttribute::TAttribute(void* owner, TSDBase* table)
    : TDefTable(owner, AttributeFieldNames(), AttributeFieldTypes(), table) {}

void TAttribute::Append() {
    if (!Base()) return;
    TTableObj::Append();
    const int count = RecCount();
    // The count is taken after the new row exists, so the first row gets ID 1; each setter below
    // writes the new row because Append made it current.
    SetID(count);
    SetOptions(0);
    // For example, the third row is named "F 3".
    SetName("F " + IntText(count));
    SetValue("0");
    SetType(idfString);
}

std::string TAttribute::Text(Col col) const {
    // Column maps the enum position to the table's own field index, so the attribute columns may
    // sit anywhere among the table's fields.
    if (!Base() || Column(col) < 0 || RecNo() < 0) return {};
    return Base()->GetText(RecNo(), Column(col));
}

void TAttribute::Set(Col col, const std::string& text) {
    if (!Base() || Column(col) < 0 || RecNo() < 0 || RecNo() >= RecCount()) return;
    // The field cursor also moves, so a following GetAsString reads the column just written.
    SetFieldNo(Column(col));
    Base()->SetText(RecNo(), Column(col), text);
}

void TAttribute::SetOption(std::uint32_t bit, bool on) {
    // A read-modify-write of the whole OPTIONS value that keeps the other bits: with options 3,
    // clearing optReadOnly leaves 2.
    const auto options = static_cast<std::uint32_t>(GetOptions());
    SetOptions(on ? (options | bit) : (options & ~bit));
}

int TAttribute::RowNamed(const std::string& name) const {
    // Rows are scanned from 0 and the first exact match is returned, so a later row with the same
    // name is never found.
    if (!Base() || Column(colName) < 0) return -1;
    for (int i = 0; i < RecCount(); ++i)
        if (Base()->GetText(i, Column(colName)) == name) return i;
    return -1;
}

std::string TAttribute::FindValue(const std::string& name) const {
    const int row = RowNamed(name);
    // A missing VALUE column gets the same "0" as a missing row.
    if (row < 0 || Column(colValue) < 0) return "0";
    return Base()->GetText(row, Column(colValue));
}

void TAttribute::SetValueByName(const std::string& name, const std::string& text) {
    const int row = RowNamed(name);
    if (row >= 0 && Column(colValue) >= 0) Base()->SetText(row, Column(colValue), text);
}

// ---- TObjFieldTab

TObjFieldTab::TObjFieldTab(void* owner, const TObjFieldTab* names, TSDBase* table)
    : TTableObj(owner, ItemFieldNames(), ItemFieldTypes(), table), names_(names),
      attributes_(std::make_unique<TAttribute>(this, nullptr)) {}

void TObjFieldTab::Attach(TSDBase* table) {
    TTableObj::Attach(table);
    // Otherwise the attribute cursor would stay on an item table of the old table.
    if (attributes_) attributes_->Attach(nullptr);
}

const TSDBase* TObjFieldTab::ItemTableAt(int item) const {
    // Column(1) is the "ATTRIBUTES" column, whose value holds the item's own table; no cursor
    // moves.
    if (!IsItem(item) || Column(1) < 0) return nullptr;
    TValue* v = Base()->GetValue(item, Column(1));
    return v ? v->Table() : nullptr;
}

std::string TObjFieldTab::CellAt(int item, int row, const std::string& column) const {
    const TSDBase* rows = ItemTableAt(item);
    if (!rows || row < 0 || row >= rows->RecCount()) return {};
    // The column is looked up by name in this item's own table on every call, since item tables
    // may lay out their fields differently.
    const int col = FieldIndex(*rows, column);
    return col < 0 ? std::string{} : rows->GetText(row, col);
}

std::string TObjFieldTab::ItemValueAt(int item, const std::string& name) const {
    const TSDBase* rows = ItemTableAt(item);
    if (!rows) return "0";
    // Answers as FindValue does but leaves the Attributes cursor untouched, so views may read
    // while the session steps through items.
    const int nameCol = FieldIndex(*rows, "NAME");
    const int valueCol = FieldIndex(*rows, "VALUE");
    if (nameCol < 0 || valueCol < 0) return "0";
    for (int i = 0; i < rows->RecCount(); ++i)
        if (rows->GetText(i, nameCol) == name) return rows->GetText(i, valueCol);
    return "0";
}

TSDBase* TObjFieldTab::ItemTable() const {
    if (!IsItem(recNo_) || Column(1) < 0) return nullptr;
    TValue* v = Base()->GetValue(recNo_, Column(1));
    return v ? v->Table() : nullptr;
}

TAttribute& TObjFieldTab::GetAttributes() {
    // Attached on every call, which puts the cursor back on row 0 even when the item has not
    // changed.
    attributes_->Attach(ItemTable());
    return *attributes_;
}

TAttribute& TObjFieldTab::CurrentRows() {
    TSDBase* table = ItemTable();
    // The row is kept only on the same table. Example: on row 3, Attach resets it to 0 and
    // SetRecNo puts 3 back, or 0 if the table now has fewer rows.
    const int row = attributes_->Base() == table ? attributes_->RecNo() : 0;
    // Attached anew even on the same table: its columns may have changed.
    attributes_->Attach(table);
    attributes_->SetRecNo(row);
    return *attributes_;
}

void TObjFieldTab::Append() {
    if (!Base()) return;
    TTableObj::Append();
    // Example: appending item 300 sets its ID to 44, the low byte of 300.
    SetItemID(recNo_);
    // A fresh item table without fields gets the five attribute columns first, so the Attach in
    // GetAttributes finds them all rather than adding them itself.
    if (TSDBase* items = ItemTable(); items && items->FieldCount() == 0)
        items->AddFields(AttributeFieldNames(), AttributeFieldTypes());
    GetAttributes();
}

void TObjFieldTab::SetItemID(std::int64_t n) {
    if (IsItem(recNo_) && Column(0) >= 0) Base()->SetText(recNo_, Column(0), IntText(n & 0xFF));
}

void TObjFieldTab::Delete(int index) {
    if (!IsItem(index)) return;
    TTableObj::Delete(index);
    // Each remaining item gets its new index, from 0 upward; Renumber moves the cursor each time,
    // so the last item ends current.
    for (int n = 0; n < ItemCount(); ++n)
        Renumber(n);
    // With no items left, the cursor would point at no item, so Attributes is taken off any table.
    if (ItemCount() == 0) attributes_->Attach(nullptr);
}

void TObjFieldTab::SetCurrent(int index) {
    // No range check: for a non-item ItemTable answers null, and Attributes ends on no table.
    recNo_ = index;
    GetAttributes();
}

void TObjFieldTab::Renumber(int n) {
    SetCurrent(n);
    // Renumber writes row 0's VALUE whatever row Attributes was on before.
    attributes_->SetRecNo(0);
    attributes_->SetValue(IntText(n));
}

void TObjFieldTab::Swap(int to) {
    const int from = recNo_;
    // `to` must be an item, which MoveUp and MoveDown check. Renumbering `to` last leaves the
    // moved item current.
    Base()->MoveRecord(from, to);
    Renumber(from);
    Renumber(to);
}

void TObjFieldTab::MoveUp() {
    // Item 0 has no neighbour above it.
    if (!IsItem(recNo_) || recNo_ == 0) return;
    Swap(recNo_ - 1);
}

void TObjFieldTab::MoveDown() {
    // The last item has no neighbour below it.
    if (!IsItem(recNo_) || recNo_ + 1 >= ItemCount()) return;
    Swap(recNo_ + 1);
}

std::string TObjFieldTab::GetDeviceName() const {
    // An attribute item holds one row: its name and its value.
    for (int item = 0; names_ && item < names_->ItemCount(); ++item)
        if (names_->CellAt(item, 0, "NAME") == "Device Name")
            return names_->CellAt(item, 0, "VALUE");
    // The default when the device has no tab or no "Device Name" row; CellAt reads by name, so no
    // cursor moved while searching.
    return "0";
}

// ---- AddItemAttribute

void AddItemAttribute(TObjFieldTab& tab, const std::string& name, TIDFieldType type,
                      const std::string& defaultText, std::int64_t number, bool readOnly,
                      TListRow list) {
    // Attributes is used as it stands rather than GetAttributes, so the row goes to the item last
    // attached: right after Append, the new one. Without a table nothing is added.
    TAttribute& a = tab.Attributes();
    if (!a.Base()) return;
    // Append's defaults are overwritten below; its OPTIONS 0 is the value the two flags are ORed
    // onto: readOnly gives 1, then preset gives 3.
    a.Append();
    a.SetName(name);
    a.SetType(type);
    // A list row stores a number only with TListRow::Number; other list rows store the text.
    const bool numeric = type == idfByte || type == idfWord || type == idfDWord ||
                         (type == idfList && list == TListRow::Number);
    a.SetValue(numeric ? IntText(number) : defaultText);
    a.SetReadOnly(readOnly);
    a.SetPreset(true);
}

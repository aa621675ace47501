// SPDX-License-Identifier: GPL-3.0-or-later
#include "ObjectsList.h"

#include <algorithm>
#include <atomic>

const TFieldNames& DeviceFieldNames() {
    // Built once, on the first call. The order matters: NestedTable's field indices 0 to 4
    // (DefTable through CommandsTable) follow it.
    static const TFieldNames names{"DEF", "ATTRIBUTES", "PARAMETERS", "CONTROLS", "COMMANDS"};
    return names;
}

namespace {
const TFieldTypes& DeviceFieldTypes() {
    // All five fields are nested tables, one for each field name.
    static const TFieldTypes types(5, idfTable);
    return types;
}

std::uint64_t NextSerial() {
    // Pre-increment from 0 makes the first serial 1, so 0 is never issued. Find treats a key
    // serial of 0 as matching any device at the address.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// Returns the rows table of record 0 in a saved "DEF" table: the field named ItemFieldNames()[1],
// looked up by name. Null when that field or its value is missing.
TSDBase* SavedItemRows(TSDBase& items) {
    for (int i = 0; i < items.FieldCount(); ++i)
        if (items.GetField(i)->Name == ItemFieldNames()[1]) {
            TValue* v = items.GetValue(0, i);
            return v ? v->Table() : nullptr;
        }
    return nullptr;
}
} // namespace

// ---- TLANObject

TLANObject::TLANObject(TObjectsList* owner)
    : owner_(owner), serial_(NextSerial()),
      base_(CreateTable(DeviceFieldNames(), DeviceFieldTypes())) {
    base_->SetOwner(this);
    // The single record whose five values hold the nested tables; NestedTable always reads record
    // 0.
    base_->AppendRecord();
    // Each nested table gets the item fields before any tab is attached to it.
    for (int i = 0; i < 5; ++i)
        NestedTable(i)->AddFields(ItemFieldNames(), ItemFieldTypes());
    // Every tab names its device by the device's attributes.
    attributes_ = std::make_unique<TObjectAttributes>(this, AttributesTable());
    // The attributes tab is built first because every other tab takes it as its names.
    const TObjFieldTab* names = attributes_.get();
    definition_ = std::make_unique<TObjectDef>(this, names, DefTable());
    // Gives the definition its one item now, because ReadDefinition and Row address item 0.
    definition_->AddItem();
    parameters_ = std::make_unique<TParameters>(this, names, ParametersTable());
    controls_ = std::make_unique<TControls>(this, names, ControlsTable());
    commands_ = std::make_unique<TCommands>(this, names, CommandsTable());
    children_ = std::make_unique<TObjectsList>(this);
}

TLANObject::~TLANObject() {
    // Children first, while this device's tables are still there for
    // anything they notify.
    children_.reset();
    // Clears the history's device pointer in both the owning list and the referring list, so
    // neither history keeps pointing at this device after it is freed.
    for (TObjectsList* list : {owner_, referrer_})
        if (list && list->history_->Device == this) list->history_->Device = nullptr;
    // Removes every non-owned entry for this device from the referring list.
    if (referrer_) referrer_->ForgetReference(this);
}

TSDBase* TLANObject::NestedTable(int field) {
    TValue* v = base_->GetValue(0, field);
    return v ? v->Table() : nullptr;
}

TDeviceKey TLANObject::Key() const {
    // The address is the low byte of "LANADDRESS". The serial tells apart two devices that held
    // the same address at different times.
    return {static_cast<std::uint8_t>(definition_->Row().lanAddress), serial_};
}

std::uint8_t TLANObject::ChildCount() {
    // Truncates to the low byte: 256 children give 0.
    return static_cast<std::uint8_t>(children_->Count());
}

std::string TLANObject::GetTitle() {
    return Title();
}

IHistoryDevice* TLANObject::HistoryChild(std::uint8_t address) {
    return children_->FindByAddress(address);
}

std::string TLANObject::Title() const {
    const TDefinitionRow def = definition_->Row();
    // Only devId's low byte picks the name. Example: devId 10 and mode 2 give "Exciter 2"; mode 0
    // gives just "Exciter".
    std::string title = DeviceTypeName(def.devId & 0xFF);
    if (def.mode != 0) title += " " + IntText(def.mode);
    return title;
}

bool TLANObject::IsComplete() {
    return Complete();
}

bool TLANObject::Complete() const {
    // A tab with no table means the device is incomplete, whatever the counts say.
    if (!attributes_->Base() || !parameters_->Base() || !controls_->Base() || !commands_->Base())
        return false;
    const TDefinitionRow def = definition_->Row();
    const auto low = [](int n) { return n & 0xFF; };
    // Announced counts are compared with the low bytes of the held counts. Example: 256 parameters
    // held compare as 0, so an announced 0 matches them.
    return def.attrCount == low(attributes_->ItemCount()) &&
           def.paramCount == low(parameters_->ItemCount()) &&
           def.controlsCount == low(controls_->ItemCount()) &&
           def.commandCount == low(commands_->ItemCount()) &&
           def.childDevCount == (ChildrenOnSelectedChannel() & 0xFF);
}

int TLANObject::ChildrenOnSelectedChannel() const {
    int n = 0;
    for (int i = 0; i < children_->Count(); ++i)
        if (!children_->GetDevice(i)->OnOtherChannel()) ++n;
    return n;
}

bool TLANObject::OnOtherChannel() const {
    // The channel is the high nibble of "LANADDRESS". Example: address 0x23 is on channel 2, so it
    // counts as out of reach while its hub has selected 3. A device with no hub, or whose hub has
    // selected channel 0, is never out of reach.
    const TLANObject* hub = owner_ ? owner_->Owner() : nullptr;
    if (!hub || hub->selectedChannel_ == 0) return false;
    return ((definition_->Row().lanAddress >> 4) & 0x0F) != hub->selectedChannel_;
}

void TLANObject::ReattachTables() {
    // The tabs must be attached again after LoadDevice replaces their tables' contents. For the
    // parameters tab, re-attaching also resets its read marks.
    definition_->Attach(DefTable());
    attributes_->Attach(AttributesTable());
    parameters_->Attach(ParametersTable());
    controls_->Attach(ControlsTable());
    commands_->Attach(CommandsTable());
}

// ---- TObjectsList

TObjectsList::TObjectsList(TLANObject* owner)
    : owner_(owner), historyTable_(CreateTable(THISTORY::FieldNames(), THISTORY::FieldTypes())),
      history_(std::make_unique<THISTORY>(this, historyTable_.get())) {}

TObjectsList::~TObjectsList() {
    // Removes entries one by one from the front, so each owned device is freed while the rest of
    // the list is still whole.
    Clear();
}

TLANObject* TObjectsList::AddDevice() {
    auto device = std::make_unique<TLANObject>(this);
    TLANObject* raw = device.get();
    // The entry keeps both the raw pointer, used by lookups, and the ownership. Freeing happens
    // only when the entry leaves the vector.
    entries_.push_back({raw, std::move(device)});
    itemIndex_ = Count() - 1;
    return raw;
}

void TObjectsList::AppendReference(TLANObject* device) {
    if (!device) return;
    // A device has at most one referrer: another list that refers to it forgets it first. The
    // current index is not changed here.
    if (device->referrer_ && device->referrer_ != this) device->referrer_->ForgetReference(device);
    device->referrer_ = this;
    entries_.push_back({device, nullptr});
}

bool TObjectsList::Owns(int index) const {
    return index >= 0 && index < Count() && entries_[static_cast<std::size_t>(index)].owned;
}

void TObjectsList::RemoveEntry(int index) {
    // Taken out of the list before it is freed: freeing a hub frees its
    // children, which then ask this same list to forget them.
    TEntry entry = std::move(entries_[static_cast<std::size_t>(index)]);
    // An owned device is freed when `entry` goes out of scope at the end of this method, after the
    // erase. Its destructor therefore sees a list that no longer holds it.
    entries_.erase(entries_.begin() + index);
    // Keeps the current index on the same device. Example: with the current index at 5, removing
    // entry 2 makes it 4; removing entry 5 makes it -1.
    if (itemIndex_ == index)
        itemIndex_ = -1;
    else if (itemIndex_ > index)
        --itemIndex_;
    if (!entry.owned) {
        // Only a referred entry needs its back pointer and the history pointer cleared; an owned
        // device does both in its own destructor.
        if (entry.device->referrer_ == this) entry.device->referrer_ = nullptr;
        if (history_->Device == entry.device) history_->Device = nullptr;
    }
}

void TObjectsList::Delete(int index) {
    // An index out of range is ignored.
    if (index < 0 || index >= Count()) return;
    RemoveEntry(index);
}

void TObjectsList::ForgetReference(TLANObject* device) {
    // Walks backward so that erasing an entry does not skip the one after it; every non-owned
    // entry for the device is removed, including duplicates.
    for (int i = Count() - 1; i >= 0; --i) {
        const TEntry& e = entries_[static_cast<std::size_t>(i)];
        if (e.device == device && !e.owned) RemoveEntry(i);
    }
}

void TObjectsList::Clear() {
    while (!entries_.empty())
        RemoveEntry(0);
}

TLANObject* TObjectsList::FindByAddress(std::uint8_t address) {
    for (const TEntry& e : entries_)
        if ((e.device->GetLanAddress() & 0xFF) == address) return e.device;
    return nullptr;
}

TLANObject* TObjectsList::Find(const TDeviceKey& key) const {
    // The search is depth-first: each device is checked before the devices behind it, then the
    // next entry.
    for (const TEntry& e : entries_) {
        TLANObject* d = e.device;
        // The serial number first: it rules out all devices but one cheaply.
        if ((key.serial == 0 || d->Serial() == key.serial) &&
            (d->Definition().Row().lanAddress & 0xFF) == key.address)
            return d;
        if (TLANObject* child = d->Children().Find(key)) return child;
    }
    return nullptr;
}

TLANObject* TObjectsList::FindBySerial(std::uint64_t serial) const {
    // Same depth-first order as Find, but by serial alone, so a device whose address changed is
    // still found.
    for (const TEntry& e : entries_) {
        if (e.device->Serial() == serial) return e.device;
        if (TLANObject* child = e.device->Children().FindBySerial(serial)) return child;
    }
    return nullptr;
}

TLANObject* TObjectsList::GetDevice(int index) const {
    return index >= 0 && index < Count() ? entries_[static_cast<std::size_t>(index)].device
                                         : nullptr;
}

void TObjectsList::SetItemIndex(int index) {
    itemIndex_ = index >= 0 && index < Count() ? index : -1;
}

// ---- free functions

std::string DeviceTypeName(int code) {
    // Codes missing from this table give "?".
    switch (code) {
    case 1:
        return "Server";
    case 2:
        return "Transmitter";
    case 10:
        return "Exciter";
    case 11:
        return "TV Exciter";
    case 12:
        return "HOST";
    case 20:
        return "PLL";
    case 30:
        return "Amplifier";
    case 31:
        return "TV Amplifier";
    case 32:
        return "DC Amplifier";
    case 40:
        return "Driver";
    case 41:
        return "TV Driver";
    case 42:
        return "Combined Bridge";
    case 43:
        return "Combiner";
    case 50:
        return "System Controler";
    case 60:
        return "Modem Controler";
    case 70:
        return "GSM Modem Controler";
    case 80:
        return "RDS Encoder";
    case 90:
        return "HUB";
    case 160:
        return "BootLoader232";
    case 161:
        return "BootLoader485";
    default:
        return "?";
    }
}

bool SaveDevice(TLANObject& device, TSDBase& table) {
    // An empty table gets the five fields. A table with other fields fails HasFields and is
    // refused before anything is appended.
    if (table.FieldCount() == 0) table.AddFields(DeviceFieldNames(), DeviceFieldTypes());
    if (!table.HasFields(DeviceFieldNames())) return false;
    // The record count before the append is the index of the new record.
    const int record = table.RecCount();
    table.AppendRecord();
    TSDBase* sources[] = {device.DefTable(), device.AttributesTable(), device.ParametersTable(),
                          device.ControlsTable(), device.CommandsTable()};
    for (int i = 0; i < 5; ++i) {
        TValue* v = table.GetValue(record, i);
        TSDBase* copy = v ? v->Table() : nullptr;
        // A missing source or copy is skipped, leaving that field as AppendRecord created it.
        if (!copy || !sources[i]) continue;
        copy->Assign(*sources[i]);
        // The copy is owned by the saving table, not by the device.
        copy->SetOwner(&table);
    }
    return true;
}

bool LoadDevice(int index, TLANObject& device, TSDBase& table) {
    if (!table.HasFields(DeviceFieldNames()) || index < 0 || index >= table.RecCount())
        return false;
    TSDBase* saved[5];
    // Every saved table is checked before anything changes, so a false return leaves the device
    // untouched.
    for (int i = 0; i < 5; ++i) {
        TValue* v = table.GetValue(index, i);
        saved[i] = v ? v->Table() : nullptr;
        if (!saved[i]) return false;
    }
    // Item 0's rows only: the device keeps its own definition item. Read
    // without a field tab, which would add missing columns to the saved table.
    if (TSDBase* rows = SavedItemRows(*saved[0])) {
        // Makes item 0 current so that ItemTable returns the device's own definition rows, which
        // then take the saved item 0's rows.
        device.Definition().SetCurrent(0);
        if (TSDBase* def = device.Definition().ItemTable()) def->Assign(*rows);
    }
    TSDBase* mine[] = {device.AttributesTable(), device.ParametersTable(), device.ControlsTable(),
                       device.CommandsTable()};
    for (int i = 0; i < 4; ++i)
        if (mine[i]) mine[i]->Assign(*saved[i + 1]);
    device.ReattachTables();
    return true;
}

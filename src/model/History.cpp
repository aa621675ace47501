// SPDX-License-Identifier: GPL-3.0-or-later
#include "History.h"

#include "ModelText.h"
#include "Parameters.h"

namespace {
// These numbers index the table's columns and must stay in the order of FieldNames and FieldTypes,
// or each getter reads another field.
enum { fDate, fDevAddress, fParamID, fValue, fState, fDevState };
} // namespace

const TFieldNames& THISTORY::FieldNames() {
    static const TFieldNames names{"DATE", "DEVADDRESS", "PARAMID", "VALUE", "STATE", "DEVSTATE"};
    return names;
}

const TFieldTypes& THISTORY::FieldTypes() {
    static const TFieldTypes types{idfDateTime, idfDWord, idfDWord, idfDWord, idfDWord, idfDWord};
    return types;
}

// The first record is current when the table has any; -1 means there is no entry.
THISTORY::THISTORY(TObjectsList* owner, TSDBase* table)
    : owner_(owner), base_(table), itemIndex_(table->RecCount() > 0 ? 0 : -1) {}

// The new last record becomes current, so the setters that follow fill it.
void THISTORY::Append() {
    base_->AppendRecord();
    itemIndex_ = Count() - 1;
}

void THISTORY::Clear() {
    base_->ClearRecords();
    itemIndex_ = -1;
}

// Any out-of-range index becomes -1, so the getters then return their defaults.
void THISTORY::SetItemIndex(int index) {
    itemIndex_ = index >= 0 && index < Count() ? index : -1;
}

std::string THISTORY::Text(int field) const {
    return base_->GetText(itemIndex_, field);
}

void THISTORY::Set(int field, const std::string& text) {
    if (HasEntry()) base_->SetText(itemIndex_, field, text);
}

std::string THISTORY::GetDate() const {
    return HasEntry() ? Text(fDate) : std::string();
}
std::int32_t THISTORY::GetDevAddress() const {
    return HasEntry() ? IntOrZero(Text(fDevAddress)) : 0;
}
std::int32_t THISTORY::GetParamID() const {
    return HasEntry() ? IntOrZero(Text(fParamID)) : -1;
}
std::string THISTORY::GetValue() const {
    return HasEntry() ? Text(fValue) : "0";
}
std::int32_t THISTORY::GetState() const {
    return HasEntry() ? IntOrZero(Text(fState)) : 0;
}
std::int32_t THISTORY::GetDevState() const {
    return HasEntry() ? IntOrZero(Text(fDevState)) : 0;
}

void THISTORY::SetDate(const std::string& text) {
    Set(fDate, text);
}
void THISTORY::SetDevAddress(std::uint8_t address) {
    Set(fDevAddress, IntText(address));
}
void THISTORY::SetParamID(std::int64_t id) {
    Set(fParamID, IntText(id));
}
void THISTORY::SetState(std::uint8_t state) {
    Set(fState, IntText(state));
}
void THISTORY::SetDevState(std::uint8_t state) {
    Set(fDevState, IntText(state));
}

// The address is stored as text, so any 32-bit value can come back. Only 0..255 is passed on, and
// text that is not a number reads as 0 and looks up address 0.
IHistoryDevice* THISTORY::RowDevice() const {
    if (!HasEntry() || !Device) return nullptr;
    const std::int32_t address = GetDevAddress();
    if (address < 0 || address > 0xFF) return nullptr;
    return Device->HistoryChild(static_cast<std::uint8_t>(address));
}

// This moves the device parameters' current item to the entry's parameter, and callers see that
// item afterwards.
TParameters* THISTORY::RowParameters() const {
    IHistoryDevice* device = RowDevice();
    if (!device) return nullptr;
    TParameters& params = device->HistoryParameters();
    const std::int32_t id = GetParamID();
    if (!params.IsItem(id)) return nullptr;
    params.SetCurrent(id);
    return &params;
}

// With no device or parameter found, raw 1234 is stored as "1234".
void THISTORY::SetValue(std::uint16_t raw) {
    TParameters* params = RowParameters();
    Set(fValue, params ? FormatValue(params->GetFormat(), raw) : IntText(raw));
}

// An entry whose parameter is unknown shows an empty title even when its device exists.
std::string THISTORY::GetRowTitle() const {
    IHistoryDevice* device = RowDevice();
    return device && RowParameters() ? device->HistoryTitle() : std::string();
}

std::string THISTORY::GetRowParamName() const {
    TParameters* params = RowParameters();
    return params ? params->GetName() : std::string();
}

std::string THISTORY::GetRowParamDim() const {
    TParameters* params = RowParameters();
    return params ? params->GetDim() : std::string();
}

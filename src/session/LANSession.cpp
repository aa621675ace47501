// SPDX-License-Identifier: GPL-3.0-or-later
#include "LANSession.h"

#include "DeviceTypes.h"

#include <iostream>
#include <optional>
#include <utility>
#include <vector>

namespace {

// What the rebuild needs to know of a recorded device before placing it.
struct TSavedDevice {
    // Index of the device's record in the saved device table, so the rebuild can load it again.
    int record;
    bool hub;
    // Address of the device this one hangs under; 0 means it was recorded at the top of the tree.
    std::uint8_t owner;
    std::uint8_t address;
};

// Loads each saved record into a scratch list only to learn its kind and place; records that fail
// to load are left out of the result.
std::vector<TSavedDevice> ReadPlaces(TSDBase& saved) {
    std::vector<TSavedDevice> places;
    TObjectsList scratch;
    for (int i = 0; i < saved.RecCount(); ++i) {
        TLANObject& d = *scratch.AddDevice();
        if (LoadDevice(i, d, saved))
            places.push_back({i, DeviceType::IsHub(d.GetDevID()),
                              static_cast<std::uint8_t>(d.GetOwnerAddress()),
                              static_cast<std::uint8_t>(d.GetLanAddress())});
        // Emptied after each record, so the scratch list never holds more than one device.
        scratch.Clear();
    }
    return places;
}
} // namespace

// The eight history fields; SessionFieldTypes gives their types in the same order, and both are
// built once on first use.
const TFieldNames& SessionFieldNames() {
    static const TFieldNames names{"DATE BEGIN", "DATE END", "NAME",     "PHONE",
                                   "REGION",     "ADDRESS",  "TIMEZONE", "DevTable"};
    return names;
}

const TFieldTypes& SessionFieldTypes() {
    static const TFieldTypes types{idfDateTime, idfDateTime, idfString, idfString,
                                   idfString,   idfString,   idfDWord,  idfTable};
    return types;
}

namespace {
// A stamp that no file has: after a failed save, whatever is on disk differs.
TFileStamp UnknownFile() {
    TFileStamp s;
    s.exists = true;
    // No real file has a size of -1, so the next comparison with the disk's stamp always reports a
    // change.
    s.size = -1;
    return s;
}
} // namespace

TLANSessionList::TLANSessionList(TObjectsList* devices, std::string path, TFileEnv* env)
    : devices_(devices), path_(std::move(path)), env_(env ? env : TFileEnv::Posix()) {
    // Setting an unusable file aside is a change of the file like any other.
    const auto lock = env_->LockExclusive(path_);
    Read();
}

TLANSessionList::~TLANSessionList() {
    if (!closed_) {
        try {
            // Only ESDBError is caught here.
            Save();
        } catch (const ESDBError& e) {
            std::cerr << "session history: could not save on close: " << e.what() << '\n';
        }
    }
    // Saved above or deliberately not; the table must not try again.
    table_->Modified = false;
}

void TLANSessionList::Read() {
    // The table being replaced holds nothing the file should get.
    if (table_) table_->Modified = false;
    // The stamp is taken right after reading, so later updates can tell whether another program
    // wrote the file since.
    table_ = OpenTable(path_, SessionFieldNames(), SessionFieldTypes(), &report_, env_);
    stamp_ = env_->Stamp(path_);
}

// Runs `change` under the file lock, telling it whether the file differs from what was last read
// or written, then writes the result while still holding the lock.
template <class Change> void TLANSessionList::Update(Change change) {
    const auto lock = env_->LockExclusive(path_);
    try {
        change(env_->Stamp(path_) != stamp_);
    } catch (...) {
        // A failed change leaves the in-memory table unsaved and the stamp unknown, so the next
        // update reloads from the file.
        Forget();
        throw;
    }
    Write();
}

void TLANSessionList::Write() {
    try {
        // Leftover temporary files are removed before writing.
        env_->RemoveLeftoverTemps(path_);
        table_->WriteToFile();
        stamp_ = env_->Stamp(path_);
    } catch (...) {
        Forget();
        throw;
    }
}

void TLANSessionList::Forget() {
    // The change did not reach the file. It is reported once, by the throw
    // that follows; the next change starts again from the file.
    stamp_ = UnknownFile();
    table_->Modified = false;
}

void TLANSessionList::Save() {
    if (!table_->Modified) return;
    const auto lock = env_->LockExclusive(path_);
    // The file changed since it was read: the unsaved changes are dropped by reloading, and the
    // caller learns of it from the throw.
    if (env_->Stamp(path_) != stamp_) {
        Read();
        throw ESDBError(ESDBError::Kind::Io,
                        "another program saved the session history since it was read; the "
                        "changes made here were not written",
                        -1, path_);
    }
    Write();
}

void TLANSessionList::Close() {
    // If Save throws, closed_ stays false, but Save has already cleared the table's Modified flag,
    // so the destructor's own save returns at once.
    Save();
    closed_ = true;
}

// Each given record removes at most one equal row; the scan stops once every given record has been
// matched.
void TLANSessionList::RemoveRecords(std::vector<Bytes> records) {
    std::vector<bool> remove(static_cast<std::size_t>(Count()), false);
    for (int i = 0; i < Count() && !records.empty(); ++i) {
        const Bytes mine = RecordBytes(*table_, i);
        for (auto it = records.begin(); it != records.end(); ++it)
            if (*it == mine) {
                remove[static_cast<std::size_t>(i)] = true;
                records.erase(it);
                break;
            }
    }
    // Rows are deleted from the last one back, so the indices marked above stay valid.
    for (int i = Count() - 1; i >= 0; --i)
        if (remove[static_cast<std::size_t>(i)]) table_->DeleteRecord(i);
}

void TLANSessionList::AddSession(const std::string& start, const std::string& end,
                                 TLANDObject* site) {
    // The site's fields are read before the file is locked.
    std::optional<TSiteRow> row;
    if (site) {
        row = TSiteRow{site->GetSiteName(), site->GetPhone(), site->GetRegion(), site->GetAddress(),
                       IntText(site->GetTimeZone())};
    }
    Update([&](bool changed) {
        // Another program wrote the file: reload it first so that its rows are kept and the new
        // row goes after them.
        if (changed) Read();
        Append(start, end, row ? &*row : nullptr);
    });
}

void TLANSessionList::AddSession(const std::string& start, const std::string& end,
                                 const TSiteRow& site) {
    Update([&](bool changed) {
        if (changed) Read();
        Append(start, end, &site);
    });
}

void TLANSessionList::Append(const std::string& start, const std::string& end,
                             const TSiteRow* site) {
    table_->AppendRecord();
    // The new row becomes the selected session.
    selected_ = Count() - 1;
    SetDateBegin(start);
    SetDateEnd(end);
    if (site) {
        // The site row holds, in order: name, phone, region, address and time zone text.
        SetSiteName((*site)[0]);
        SetPhone((*site)[1]);
        SetRegion((*site)[2]);
        SetAddress((*site)[3]);
        SetText(fTimeZone, (*site)[4]);
    }
    TValue* v = table_->GetValue(selected_, fDevTable);
    TSDBase* saved = v ? v->Table() : nullptr;
    if (saved && devices_) {
        // The device table gets one field per device field name, every one of them typed as a
        // table.
        saved->AddFields(DeviceFieldNames(), TFieldTypes(DeviceFieldNames().size(), idfTable));
        for (int i = 0; i < devices_->Count(); ++i) {
            // Selecting each device in turn leaves the list's current device at the last one.
            devices_->SetItemIndex(i);
            SaveDevice(*devices_->CurrentDevice(), *saved);
        }
    }
}

namespace {

void Rebuild(TSDBase& saved, TObjectsList& devices) {
    const std::vector<TSavedDevice> places = ReadPlaces(saved);
    // A device with an owner goes under that owner only if some top-level record has the owner's
    // address; for example, with a hub at 5, a device owned by 5 goes under the hub, while a
    // device owned by 3 stays at the top when nothing at address 3 was recorded.
    auto onBus = [&](const TSavedDevice& d) {
        if (d.owner == 0) return true;
        for (const TSavedDevice& p : places)
            if (p.owner == 0 && p.address == d.owner) return false;
        return true; // its hub was not recorded: keep it where it can be seen
    };

    // Hubs are loaded first, then the other top-level devices.
    for (bool hubs : {true, false})
        for (const TSavedDevice& d : places)
            if (onBus(d) && d.hub == hubs) LoadDevice(d.record, *devices.AddDevice(), saved);

    // Only the top-level devices loaded above are searched for parents; the first one with a
    // matching address is used.
    const int top = devices.Count();
    for (const TSavedDevice& d : places) {
        if (onBus(d)) continue;
        for (int i = 0; i < top; ++i) {
            TLANObject* parent = devices.GetDevice(i);
            if (static_cast<std::uint8_t>(parent->GetLanAddress()) != d.owner) continue;
            TLANObject& child = *parent->Children().AddDevice();
            LoadDevice(d.record, child, saved);
            // Order is the child's position among its parent's children: the first child gets 0.
            child.Order = static_cast<std::uint8_t>(parent->Children().Count() - 1);
            // The flat list also refers to the child, which is owned by its parent.
            devices.AppendReference(&child);
            break;
        }
    }
    devices.SetItemIndex(0);
}

} // namespace

bool LoadRecordedDevices(TSDBase& history, int index, TObjectsList& devices) {
    // Cleared first, so on every false return the list is empty.
    devices.Clear();
    if (index < 0 || index >= history.RecCount()) return false;
    TValue* v = history.GetValue(index, TLANSessionList::fDevTable);
    TSDBase* saved = v ? v->Table() : nullptr;
    if (!saved || !saved->HasFields(DeviceFieldNames())) return false;
    // An empty device table is a valid, empty tree.
    if (saved->RecCount() == 0) return true;
    try {
        Rebuild(*saved, devices);
    } catch (...) {
        // A rebuild that throws leaves no partial tree behind.
        devices.Clear();
        throw;
    }
    return true;
}

void TLANSessionList::LoadDevices() {
    if (devices_) LoadRecordedDevices(*table_, selected_, *devices_);
}

bool TLANSessionList::HasDeviceList() {
    if (selected_ < 0 || selected_ >= Count()) return false;
    TValue* v = table_->GetValue(selected_, fDevTable);
    TSDBase* saved = v ? v->Table() : nullptr;
    return saved && saved->HasFields(DeviceFieldNames());
}

void TLANSessionList::ClearSessions() {
    // The selection is reset even when nothing is deleted.
    selected_ = 0;
    Update([&](bool changed) {
        if (!changed) {
            table_->ClearRecords();
            return;
        }
        // The rows shown here are captured before the reload replaces the table, so only these
        // rows are removed and rows added by another program are kept.
        std::vector<Bytes> shown;
        for (int i = 0; i < Count(); ++i)
            shown.push_back(RecordBytes(*table_, i));
        Read();
        RemoveRecords(std::move(shown));
    });
}

void TLANSessionList::DeleteSession(int index) {
    selected_ = 0;
    if (index < 0 || index >= Count()) return;
    Update([&](bool changed) {
        if (!changed) {
            table_->DeleteRecord(index);
            return;
        }
        // `index` refers to the table as it was shown, so the row's bytes are taken before the
        // reload and then matched in the new table.
        Bytes shown = RecordBytes(*table_, index);
        Read();
        RemoveRecords({std::move(shown)});
    });
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sites.h"

#include <algorithm>
#include <utility>

namespace {
// Column indexes into the sites table, in the same order as SiteFieldNames and TSiteRow; LoadSites
// uses sfTimeZone to find the one column it must parse.
enum SiteField { sfName, sfPhone, sfRegion, sfAddress, sfTimeZone };

// A stamp that no file has: the file must be read again before a save.
TFileStamp UnknownFile() {
    // SaveSites merges whenever env_->Stamp(path_) differs from stamp_, so storing this stamp
    // makes the next save read the file again, whatever it then holds.
    TFileStamp s;
    s.exists = true;
    s.size = -1;
    return s;
}

// Field f fills both array slot f and table column f, so a row keeps the table's field order;
// records are copied in file order.
std::vector<TSiteRow> RowsOf(TSDBase& table) {
    std::vector<TSiteRow> rows;
    for (int i = 0; i < table.RecCount(); ++i) {
        TSiteRow row;
        for (int f = 0; f < static_cast<int>(row.size()); ++f)
            row[static_cast<std::size_t>(f)] = table.GetText(i, f);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each row of `minus` takes one equal row out of `rows`.
std::vector<TSiteRow> Without(std::vector<TSiteRow> rows, std::vector<TSiteRow> minus) {
    std::vector<TSiteRow> kept;
    // Rows that are not removed keep their order in `kept`. std::find compares all five texts, and
    // only the first equal row in `minus` is erased, so duplicates count one by one: rows {A, A,
    // B} without {A} give {A, B}.
    for (TSiteRow& row : rows) {
        const auto it = std::find(minus.begin(), minus.end(), row);
        if (it != minus.end())
            minus.erase(it);
        else
            kept.push_back(std::move(row));
    }
    return kept;
}
} // namespace

// Built once on first use; the order must stay that of SiteField and TSiteRow, because all of them
// index the same columns.
const TFieldNames& SiteFieldNames() {
    static const TFieldNames names{"NAME", "PHONE", "REGION", "ADDRESS", "TIMEZONE"};
    return names;
}

const TFieldTypes& SiteFieldTypes() {
    static const TFieldTypes types{idfString, idfString, idfString, idfString, idfDWord};
    return types;
}

// Bases are built in the order the class declares them, not the order of this list, so
// TSiteTable's table already exists when table.get() is passed to TObjFieldTab.
TLANDObject::TLANDObject(TLANObjectsList* directory, std::unique_ptr<TSDBase> table)
    : detail::TSiteTable{std::move(table)},
      TObjFieldTab(directory, nullptr, detail::TSiteTable::table.get()) {}

void TLANDObject::AddItem() {
    Append();
    AddItemAttribute(*this, "NAME", idfString, "OBJECT", 0, false);
    AddItemAttribute(*this, "PHONE", idfString, "0", 0, false);
    AddItemAttribute(*this, "REGION", idfString, {}, 0, false);
    AddItemAttribute(*this, "ADDRESS", idfString, {}, 0, false);
    AddItemAttribute(*this, "TIMEZONE", idfWord, {}, 0, false);
}

std::string TLANDObject::ItemText(const std::string& name) {
    // The cursor is moved to item 0 on every access, so a cursor left on another item by earlier
    // calls cannot send a read or write elsewhere.
    SetCurrent(0);
    return ItemValue(name);
}

void TLANDObject::SetItemText(const std::string& name, const std::string& text) {
    SetCurrent(0);
    SetItemValue(name, text);
}

// LoadSites runs here and can throw, so a file that cannot be loaded makes the constructor throw.
// LoadSites leaves the last site current (through Rows), which is why the first site is made
// current afterwards.
TLANObjectsList::TLANObjectsList(void* main, std::string path, TFileEnv* env)
    : main_(main), path_(std::move(path)), env_(env ? env : TFileEnv::Posix()) {
    LoadSites();
    if (Count() > 0) itemIndex_ = 0;
}

TLANObjectsList::~TLANObjectsList() {
    // Clear frees the sites through Delete before the members go.
    Clear();
}

void TLANObjectsList::AddSite() {
    auto site =
        std::make_unique<TLANDObject>(this, CreateTable(ItemFieldNames(), ItemFieldTypes()));
    site->AddItem();
    sites_.push_back(std::move(site));
    itemIndex_ = Count() - 1;
}

// Erasing the unique_ptr frees the site, and later sites move down one place while itemIndex_ does
// not. With sites 0..2 and current 2, Delete(0) leaves Count 2, so the current index becomes -1;
// with current 1 it stays 1, which is now the former site 2.
void TLANObjectsList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    sites_.erase(sites_.begin() + index);
    if (itemIndex_ >= Count()) itemIndex_ = -1;
}

void TLANObjectsList::Clear() {
    // Always index 0, since each Delete shifts the rest down.
    while (Count() > 0)
        Delete(0);
    itemIndex_ = -1;
}

// nullptr for any index outside 0..Count()-1, so CurrentSite is nullptr while itemIndex_ is -1.
TLANDObject* TLANObjectsList::GetSite(int index) const {
    return index >= 0 && index < Count() ? sites_[static_cast<std::size_t>(index)].get() : nullptr;
}

void TLANObjectsList::SetItemIndex(int index) {
    itemIndex_ = index >= 0 && index < Count() ? index : -1;
}

void TLANObjectsList::LoadSites() {
    Clear();
    report_ = {};
    // The lock lives until the function returns, so reading, setting aside, writing the empty file
    // and taking the stamp all happen under it.
    const auto lock = env_->LockExclusive(path_);
    TOpenReport opened;
    auto table = OpenTable(path_, SiteFieldNames(), SiteFieldTypes(), &opened, env_);
    if (opened.setAside) report_ = {true, opened.setAsidePath, opened.reason};

    for (int i = 0; i < table->RecCount(); ++i) {
        // Record i is reported one-based: a bad time zone in record 0 reads as "site 1".
        const auto zone = TextToInt(table->GetText(i, sfTimeZone));
        if (!zone) {
            // Loading the others would let the next save drop this site's
            // time zone without anyone having seen it.
            Clear();
            // The table is released before the file is set aside, and a new table is opened on
            // path_ so that the empty-file write below runs for it.
            table.reset();
            report_ = {true, SetAsideFile(*env_, path_),
                       "the time zone of site " + std::to_string(i + 1) + " is not a number"};
            table = OpenTable(path_, SiteFieldNames(), SiteFieldTypes(), nullptr, env_);
            break;
        }
        // AddSite makes the new site current, so CurrentSite is the site just added.
        AddSite();
        TLANDObject& site = *CurrentSite();
        site.SetSiteName(table->GetText(i, sfName));
        site.SetPhone(table->GetText(i, sfPhone));
        site.SetRegion(table->GetText(i, sfRegion));
        site.SetAddress(table->GetText(i, sfAddress));
        site.SetTimeZone(*zone);
    }
    // The first run without a directory file leaves an empty one behind. The
    // table is unbound first so that it is written once, here, where a
    // failure reaches the caller.
    table->FileName.clear();
    if (env_->FileSize(path_) <= 0) {
        env_->RemoveLeftoverTemps(path_);
        table->SaveCopyTo(path_);
    }
    // shown_ and stamp_ are the baseline SaveSites uses to tell whether another program changed
    // the file and which sites were added or deleted here.
    shown_ = Rows();
    stamp_ = env_->Stamp(path_);
}

std::vector<TSiteRow> TLANObjectsList::Rows() {
    // Each site becomes current in turn, so the last site ends current; with no sites the current
    // index is left as it was.
    std::vector<TSiteRow> rows;
    for (int i = 0; i < Count(); ++i) {
        SetItemIndex(i);
        TLANDObject& site = *CurrentSite();
        rows.push_back({site.GetSiteName(), site.GetPhone(), site.GetRegion(), site.GetAddress(),
                        IntText(site.GetTimeZone())});
    }
    return rows;
}

void TLANObjectsList::SaveSites() {
    // Taken before the lock, since Rows reads only this directory's own sites.
    std::vector<TSiteRow> mine = Rows();
    const auto lock = env_->LockExclusive(path_);
    std::vector<TSiteRow> rows = mine;
    // Merge example: shown_ {A, B}, mine {A, C} (B deleted, C added), file now {A, B, D}.
    // Without(shown_, mine) is {B}, so theirs becomes {A, D}; Without(mine, shown_) is {C}; the
    // file gets {A, D, C}.
    if (env_->Stamp(path_) != stamp_) {
        // Another program saved the directory since: its sites stay, less
        // those removed here, plus those added here, at the end.
        std::vector<TSiteRow> theirs;
        try {
            if (const auto table = ReadTableFile(path_, SiteFieldNames(), env_))
                theirs = RowsOf(*table);
        } catch (const ESDBError& e) {
            // An I/O error ends the save with nothing written; any other error means the file is
            // no sites table, so it is set aside and `theirs` stays empty.
            if (e.kind() == ESDBError::Kind::Io) throw;
            report_ = {true, SetAsideFile(*env_, path_), e.reason()};
        }
        rows = Without(std::move(theirs), Without(shown_, mine));
        for (TSiteRow& row : Without(mine, shown_))
            rows.push_back(std::move(row));
    }
    // A fresh table, so the file is written whole from `rows` in their order.
    auto table = CreateTable(SiteFieldNames(), SiteFieldTypes());
    table->SetEnv(env_);
    for (const TSiteRow& row : rows) {
        const int record = table->RecCount();
        table->AppendRecord();
        for (int f = 0; f < static_cast<int>(row.size()); ++f)
            table->SetText(record, f, row[static_cast<std::size_t>(f)]);
    }
    env_->RemoveLeftoverTemps(path_);
    try {
        table->SaveCopyTo(path_);
    } catch (...) {
        // After a failed write the file's state is unknown, so the next save merges; shown_ is
        // left as it was.
        stamp_ = UnknownFile();
        throw;
    }
    // When the file holds more than this directory shows, the next save
    // must merge again.
    stamp_ = rows == mine ? env_->Stamp(path_) : UnknownFile();
    // shown_ becomes what this directory wrote, even when the file also kept other programs'
    // sites.
    shown_ = std::move(mine);
}

std::vector<TSiteRow> ReadSiteRows(const std::string& path, TFileEnv* env) {
    const auto table = ReadTableFile(path, SiteFieldNames(), env);
    // A null table (no file) gives an empty list.
    return table ? RowsOf(*table) : std::vector<TSiteRow>();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The session history: one record for every session that came up, with its
// start and end, the site's directory data and a copy of every device the
// session found, kept in one table file.
#pragma once

#include "ObjectsList.h"
#include "SDB.h"
#include "Sites.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kHistoryFile = "Data/HistorySession.sdb";

class TLANSessionList {
public:
    enum Field { fDateBegin, fDateEnd, fName, fPhone, fRegion, fAddress, fTimeZone, fDevTable };

    // Opens `path` (relative to the working directory); a missing file
    // starts an empty history, written at the first save. A file of another
    // shape is set aside (see Report). `devices` is the device tree that
    // sessions are recorded from and rebuilt into (not owned). Throws
    // ESDBError when the file can be neither read nor set aside, or its
    // lock file cannot be made (a missing folder).
    //
    // Other processes (the window, a client started by cron) may share the
    // file. Every change below therefore takes the file's lock, reads the
    // file again when somebody else saved it since, applies the change to
    // what is there now and saves before letting go, so that no writer's
    // sessions are lost to another's.
    explicit TLANSessionList(TObjectsList* devices, std::string path = kHistoryFile,
                             TFileEnv* env = nullptr);
    // Writes what Close() would, unless Close() ran; a failure here can only
    // go to stderr, so owners call Close().
    ~TLANSessionList();
    TLANSessionList(const TLANSessionList&) = delete;
    TLANSessionList& operator=(const TLANSessionList&) = delete;

    // The history's table, until the next change: a change may read the
    // file anew into a new table.
    TSDBase& Table() { return *table_; }
    TObjectsList* Devices() const { return devices_; }
    // What opening, or the last re-reading, did with a file it could not use.
    const TOpenReport& Report() const { return report_; }

    int Count() const { return table_->RecCount(); }
    // The session the getters, setters and LoadDevices work on. Any value
    // is taken: getters outside the records answer "" and setters change
    // nothing.
    int Selected() const { return selected_; }
    void Select(int index) { selected_ = index; }

    // Records the session that has just ended: its start and end texts, the
    // site it was opened for (may be null: no site data) and every device of
    // the tree, hub children included; the file is saved at once
    // (ESDBError; the history then goes back to the file's at the next
    // change, and nothing is written again on destruction).
    void AddSession(const std::string& start, const std::string& end, TLANDObject* site);
    // The same for a site known by its directory row (name, phone, region,
    // address, time zone) rather than a directory's site.
    void AddSession(const std::string& start, const std::string& end, const TSiteRow& site);

    std::string GetDateBegin() const { return Text(fDateBegin); }
    std::string GetSiteName() const { return Text(fName); }
    std::string GetPhone() const { return Text(fPhone); }
    std::string GetRegion() const { return Text(fRegion); }
    void SetDateBegin(const std::string& text) { SetText(fDateBegin, text); }
    void SetDateEnd(const std::string& text) { SetText(fDateEnd, text); }
    void SetSiteName(const std::string& text) { SetText(fName, text); }
    void SetPhone(const std::string& text) { SetText(fPhone, text); }
    void SetRegion(const std::string& text) { SetText(fRegion, text); }
    void SetAddress(const std::string& text) { SetText(fAddress, text); }
    void SetTimeZone(std::int64_t n) { SetText(fTimeZone, IntText(n)); }

    // Rebuilds the device tree recorded in the selected session: the
    // devices that were on the site's bus at the top, hubs first, each in
    // the order recorded; a device behind a hub (its OWNER is the hub's
    // LANADDRESS) in that hub's Children and referred to from the tree after
    // the top-level devices, as during the session. The first device ends
    // current. An empty tree for a session without devices or an index
    // that is not a session. Throws ESDBError when the recorded bytes are
    // damaged; the tree is then empty.
    void LoadDevices();
    // The selected session keeps its list of recorded devices (an empty
    // one when none answered); a record without it was not written by this
    // program, and has nothing to show or print.
    bool HasDeviceList();
    // Removes every session this list has shown (sessions another process
    // recorded since are kept) and saves at once (ESDBError).
    void ClearSessions();
    // Removes the session at `index` as this list shows it, wherever it
    // stands in the file now, and saves at once (ESDBError). Nothing
    // happens to the file when another process removed it already.
    void DeleteSession(int index);

    // Writes what was changed through the setters or Table() (ESDBError).
    // Those changes are not merged: when another process saved the file
    // since it was read, they are refused with an error and the history
    // takes the file's sessions.
    void Save();
    // Save(), after which destruction writes nothing (ESDBError).
    void Close();

private:
    int selected_ = 0;
    std::string Text(Field f) const { return table_->GetText(selected_, f); }
    void SetText(Field f, const std::string& text) { table_->SetText(selected_, f, text); }
    // Under the file's lock: runs `change(changed)`, where `changed` says
    // that another process saved the file since this list read or saved it
    // (the change then reads it again with Read()), and saves.
    template <class Change> void Update(Change change);
    // (Re)reads the file; an unusable one is set aside (Report).
    void Read();
    // Under the lock: saves the table and notes the file it made.
    void Write();
    // After a failed change: the table is not saved again on its own, and
    // the next change reads the file first.
    void Forget();
    void Append(const std::string& start, const std::string& end, const TSiteRow* site);
    // Removes one record holding each of these bytes, where found.
    void RemoveRecords(std::vector<Bytes> records);

    TObjectsList* devices_;
    std::string path_;
    TFileEnv* env_;
    TOpenReport report_;
    std::unique_ptr<TSDBase> table_;
    // The file as it was when last read or saved; none after a failed save.
    TFileStamp stamp_;
    bool closed_ = false;
};

// The device tree recorded in session `index` of a history table, rebuilt
// into `devices` as TLANSessionList::LoadDevices does, for readers that hold
// the table on its own (read without the file's lock). False, with the
// tree empty, when the session keeps no list of recorded devices. Throws
// ESDBError when the recorded bytes are damaged; the tree is then empty.
bool LoadRecordedDevices(TSDBase& history, int index, TObjectsList& devices);

// The history's eight fields and their types.
const TFieldNames& SessionFieldNames();
const TFieldTypes& SessionFieldTypes();

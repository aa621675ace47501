// SPDX-License-Identifier: GPL-3.0-or-later
// The session history: recording sessions, rebuilding a recorded tree, the
// record index, and a long history that is opened without being unpacked.
#include "LANSession.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Describes one device to build: its device ID, its LAN address, and the address of the hub it
// sits behind, where 0 means on the bus. The parameter field is the name of the device's single
// parameter.
struct TDev {
    int devID;
    std::uint8_t address;
    std::uint8_t owner;
    const char* parameter;
};

// Adds one parameter to the device and names it. Returns the same device, so the caller can fill a
// freshly added child in one expression.
TLANObject& Fill(TLANObject& d, const TDev& want) {
    d.Definition().SetDevID(want.devID);
    d.SetLanAddress(want.address);
    d.SetOwnerAddress(want.owner);
    d.Parameters().AddItem();
    d.Parameters().SetName(want.parameter);
    return d;
}

// Builds a tree the way a session does: devices on the bus owned by the
// list, devices behind a hub owned by the hub's Children and referred to
// from the list.
void BuildTree(TObjectsList& devices, const std::vector<TDev>& devs) {
    // The devs are processed in order, so a hub must be listed before its children. A device whose
    // owner address is not in the list yet is added as a bus device, but it keeps that owner
    // address.
    for (const TDev& s : devs) {
        TLANObject* hub = s.owner ? devices.FindByAddress(s.owner) : nullptr;
        if (hub) {
            TLANObject& child = Fill(*hub->Children().AddDevice(), s);
            devices.AppendReference(&child);
            // The hub's announced child count follows its Children after each add, so a recorded
            // hub announces exactly the children it holds.
            hub->Definition().SetChildDevCount(hub->Children().Count());
        } else {
            Fill(*devices.AddDevice(), s);
        }
    }
}

// Moves the parameter cursor to row 0 as a side effect and reads that row's name.
std::string ParamName(TLANObject* d) {
    d->Parameters().SetCurrent(0);
    return d->Parameters().GetName();
}

class History : public ::testing::Test {
protected:
    // The directory name joins the process ID and the test name, so concurrent runs and separate
    // tests never share files. Anything left from an earlier run is removed first.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tvs-history-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Data");
        path_ = (dir_ / "Data" / "HistorySession.sdb").string();
        // The site comes from its own table file in the same Data folder, and its fields are what
        // a recorded session copies.
        sites_ = std::make_unique<TLANObjectsList>(nullptr, (dir_ / "Data" / "Sites.sdb").string());
        sites_->AddSite();
        site_ = sites_->CurrentSite();
        site_->SetSiteName("Hill Top");
        site_->SetPhone("0123");
        site_->SetRegion("North");
        site_->SetAddress("Mast Road 1");
        site_->SetTimeZone(2);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Reads the whole history file raw, which gives an empty string if the file is missing.
    std::string Bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The history list is local, so it is destroyed before Record returns, and every later open of
    // path_ finds the session.
    void Record(const std::vector<TDev>& devs, const char* start = "11.12.2026 10:00:00") {
        TObjectsList live;
        BuildTree(live, devs);
        TLANSessionList history(&live, path_);
        history.AddSession(start, "11.12.2026 11:00:00", site_);
    }

    fs::path dir_;
    std::string path_;
    std::unique_ptr<TLANObjectsList> sites_;
    TLANDObject* site_ = nullptr;
};

// Device 2 is on the bus, and 5 (device ID 90) is a hub. The devices at 0x15, 0x25 and 0x35 sit
// behind hub 5.
const std::vector<TDev> kHubSite = {
    {10, 2, 0, "Exciter power"},  {90, 5, 0, "Hub supply"},  {20, 0x15, 5, "Amp 1 power"},
    {20, 0x25, 5, "Amp 2 power"}, {30, 0x35, 5, "PLL lock"},
};
} // namespace

TEST_F(History, SessionRecordsSiteDataAndEveryDeviceWithoutChildren) {
    Record(kHubSite);
    // A list with no device tree still reads the session fields and the nested device table.
    TLANSessionList history(nullptr, path_);
    ASSERT_EQ(history.Count(), 1);
    EXPECT_FALSE(history.Report().setAside);
    EXPECT_EQ(history.GetDateBegin(), "11.12.2026 10:00:00");
    EXPECT_EQ(history.Table().GetText(0, TLANSessionList::fDateEnd), "11.12.2026 11:00:00");
    EXPECT_EQ(history.GetSiteName(), "Hill Top");
    EXPECT_EQ(history.GetPhone(), "0123");
    EXPECT_EQ(history.GetRegion(), "North");
    EXPECT_EQ(history.Table().GetText(0, TLANSessionList::fAddress), "Mast Road 1");
    EXPECT_EQ(history.Table().GetText(0, TLANSessionList::fTimeZone), "2");

    // The device table is stored as a nested table inside the session record's fDevTable field.
    TSDBase* saved = history.Table().GetValue(0, TLANSessionList::fDevTable)->Table();
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->HasFields(DeviceFieldNames()));
    // The hub with its three children: five devices, five records, in the
    // tree's order; a record holds no children.
    ASSERT_EQ(saved->RecCount(), 5);
    TObjectsList check;
    for (int i = 0; i < 5; ++i) {
        TLANObject& d = *check.AddDevice();
        ASSERT_TRUE(LoadDevice(i, d, *saved));
        EXPECT_EQ(d.GetLanAddress(), kHubSite[static_cast<std::size_t>(i)].address);
        EXPECT_EQ(d.Children().Count(), 0);
    }
}

// Rebuilding does not keep the recorded order. The hub comes first, then bus device 2, then list
// references to the three children, which the hub's Children owns.
TEST_F(History, LoadDevicesRebuildsTheTreeAsItWas) {
    Record(kHubSite);
    TObjectsList devices;
    TLANSessionList history(&devices, path_);
    history.LoadDevices();

    // Hub first, then the bus device, then the references to the children.
    ASSERT_EQ(devices.Count(), 5);
    EXPECT_EQ(devices.GetDevice(0)->GetLanAddress(), 5);
    EXPECT_EQ(devices.GetDevice(1)->GetLanAddress(), 2);
    EXPECT_EQ(ParamName(devices.GetDevice(1)), "Exciter power");
    EXPECT_EQ(devices.ItemIndex(), 0);
    TObjectsList& children = devices.GetDevice(0)->Children();
    ASSERT_EQ(children.Count(), 3);
    const std::uint8_t channels[] = {0x15, 0x25, 0x35};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(children.GetDevice(i)->GetLanAddress(), channels[i]);
        EXPECT_EQ(children.GetDevice(i)->Order, i);
        EXPECT_EQ(devices.GetDevice(2 + i), children.GetDevice(i));
        EXPECT_FALSE(devices.Owns(2 + i));
    }
    EXPECT_EQ(ParamName(children.GetDevice(2)), "PLL lock");
    EXPECT_EQ(devices.GetDevice(1)->Children().Count(), 0);
}

// Device 0x17 names owner 7, and no device 7 exists. It is kept as a bus device that the list
// owns, with its parameter intact.
TEST_F(History, LoadDevicesKeepsASiteWithoutHubAndDevicesWhoseHubIsMissing) {
    Record({{10, 2, 0, "Exciter power"}, {20, 3, 0, "Amp power"}, {30, 0x17, 7, "Orphan"}});
    TObjectsList devices;
    TLANSessionList history(&devices, path_);
    history.LoadDevices();
    ASSERT_EQ(devices.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(devices.Owns(i));
    EXPECT_EQ(ParamName(devices.GetDevice(2)), "Orphan");
}

// The tree is refilled before each pass, so each pass shows that loading from record 0 (an empty
// tree), from index 1 (past the end) and from -1 all clear it.
TEST_F(History, LoadDevicesLeavesAnEmptyTreeWithoutDevicesOrRecord) {
    Record({});
    TObjectsList devices;
    BuildTree(devices, {{10, 2, 0, "stale"}});
    TLANSessionList history(&devices, path_);
    for (int index : {0, 1, -1}) {
        SCOPED_TRACE(index);
        BuildTree(devices, {{10, 2, 0, "stale"}});
        history.Select(index);
        history.LoadDevices();
        EXPECT_EQ(devices.Count(), 0);
    }
}

// Record 0 holds an empty tree, which still counts as a device list. Record 2 was added with no
// tree, so it has none. Indexes 3 and -1 are out of range and report false.
TEST_F(History, OnlyARecordWithItsDeviceListHasDevicesToShow) {
    Record({});
    Record(kHubSite);
    {
        TLANSessionList withoutList(nullptr, path_);
        withoutList.AddSession("11.12.2026 12:00:00", "11.12.2026 12:30:00", site_);
    }
    TObjectsList devices;
    TLANSessionList history(&devices, path_);
    for (const auto& [index, has] :
         {std::pair{0, true}, {1, true}, {2, false}, {3, false}, {-1, false}}) {
        history.Select(index);
        EXPECT_EQ(history.HasDeviceList(), has) << index;
    }
}

TEST_F(History, DeleteClearAndTheIndexOutsideTheRecords) {
    Record({}, "first");
    Record({}, "second");
    {
        TLANSessionList history(nullptr, path_);
        ASSERT_EQ(history.Count(), 2);
        // For index 5, which is past the end, the getters return empty strings.
        history.Select(5);
        EXPECT_EQ(history.GetDateBegin(), "");
        history.SetSiteName("lost");
        history.Select(1);
        // Deleting record 0 while record 1 is selected moves the selection down to 0, which now
        // shows "second".
        history.DeleteSession(0);
        EXPECT_EQ(history.Selected(), 0);
        EXPECT_EQ(history.GetDateBegin(), "second");
        history.Select(0);
        history.DeleteSession(0);
        EXPECT_EQ(history.Count(), 0);
        EXPECT_EQ(history.Selected(), 0);
        EXPECT_EQ(history.GetSiteName(), "");
    }
    // Each reached the file at once.
    EXPECT_EQ(TLANSessionList(nullptr, path_).Count(), 0);

    Record({}, "a");
    Record({}, "b");
    {
        TLANSessionList history(nullptr, path_);
        history.Select(1);
        // Clearing returns the selection to 0 from 1.
        history.ClearSessions();
        EXPECT_EQ(history.Selected(), 0);
    }
    EXPECT_EQ(TLANSessionList(nullptr, path_).Count(), 0);
}

// Recorded devices stay the bytes they were stored as until a session is
// rebuilt: adding a session writes the earlier ones back untouched (a table
// that had been unpacked would carry a new save stamp).
TEST_F(History, EarlierSessionsAreNotUnpackedWhenTheHistoryGrows) {
    Record(kHubSite, "first");
    const std::string before = Bytes();
    // Searching from offset 1 skips a match at the very start of the file. The later match is
    // taken as where the nested device table begins, and everything from there to the end serves
    // as its stored bytes.
    const std::size_t nested = before.find("\x05SSDB.", 1);
    ASSERT_NE(nested, std::string::npos);
    const std::string firstDevices = before.substr(nested);

    // The pause lets a rewritten table get a different save stamp, so rewriting it would change
    // its bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Record(kHubSite, "second");
    EXPECT_NE(Bytes().find(firstDevices), std::string::npos);

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        TObjectsList devices;
        TLANSessionList history(&devices, path_);
        // Loading the devices unpacks record 0, so the next save writes it with a new stamp, and
        // the first stored bytes disappear from the file.
        history.LoadDevices(); // record 0 is unpacked now and written anew
        history.AddSession("third", "end", site_);
    }
    EXPECT_EQ(Bytes().find(firstDevices), std::string::npos);
}

TEST_F(History, FileOfAnotherShapeIsSetAsideAndReported) {
    {
        // A table with other fields stands in the history's path. It is created, given one record,
        // and saved there.
        auto other = CreateTable({"DATE BEGIN", "NAME"}, {idfDateTime, idfString});
        other->AppendRecord();
        other->SaveCopyTo(path_);
    }
    const std::string before = Bytes();
    // Opening that file starts an empty history, and the original bytes are moved unchanged to the
    // path in the report.
    TLANSessionList history(nullptr, path_);
    EXPECT_EQ(history.Count(), 0);
    ASSERT_TRUE(history.Report().setAside);
    std::ifstream aside(history.Report().setAsidePath, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), before);
}

namespace {
// Rereads the file apart from any list, so it shows what was saved. It returns an empty vector if
// the read gives no table.
std::vector<std::string> Begins(const std::string& path) {
    std::vector<std::string> begins;
    const auto t = ReadTableFile(path, SessionFieldNames());
    for (int i = 0; t && i < t->RecCount(); ++i)
        begins.push_back(t->GetText(i, TLANSessionList::fDateBegin));
    return begins;
}

// Collects every file in the directory whose name contains ".tmp-".
std::vector<std::string> TempFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

using Texts = std::vector<std::string>;
} // namespace

// Two lists on one file stand for the window and a client sharing a Data
// folder: each change is made to what the file holds when it is made.
TEST_F(History, TwoWritersKeepEachOthersChanges) {
    Record({}, "old");
    TLANSessionList a(nullptr, path_);
    TLANSessionList b(nullptr, path_);
    // Each list's add is made to the file as it stands, so b's add keeps a's and all three dates
    // are saved.
    a.AddSession("from a", "end", site_);
    b.AddSession("from b", "end", site_);
    EXPECT_EQ(Begins(path_), (Texts{"old", "from a", "from b"}));

    // Indexes are those the list shows, wherever the session stands now.
    b.DeleteSession(0);
    ASSERT_EQ(a.Count(), 2);
    a.Select(1);
    ASSERT_EQ(a.GetDateBegin(), "from a");
    a.DeleteSession(1);
    EXPECT_EQ(Begins(path_), (Texts{"from b"}));
    // Deleting what another writer deleted already changes nothing: b
    // still shows "from a" first.
    b.Select(0);
    ASSERT_EQ(b.GetDateBegin(), "from a");
    b.DeleteSession(0);
    EXPECT_EQ(Begins(path_), (Texts{"from b"}));

    // Clearing removes what the list showed, not what was recorded since.
    b.AddSession("shown to b", "end", site_);
    a.AddSession("from a again", "end", site_);
    // b clears "from b" and "shown to b", which it showed, but not "from a again", which was added
    // after. b then shows the one record left.
    b.ClearSessions();
    EXPECT_EQ(Begins(path_), (Texts{"from a again"}));
    EXPECT_EQ(b.Count(), 1);
    a.ClearSessions();
    EXPECT_EQ(Begins(path_), (Texts{}));
}

TEST_F(History, TwoProcessesRecordEverySession) {
    Record({}, "old");
    pid_t pids[2];
    // Each child replaces itself with the writer, which records 25 sessions with 2 devices each.
    // If exec fails, _exit(127) ends the child without returning into the test.
    for (pid_t& pid : pids) {
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl(HISTORY_WRITER, HISTORY_WRITER, path_.c_str(), "25", "2", nullptr);
            ::_exit(127);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // One earlier session plus 25 from each writer makes 51 records, so no save lost another's
    // records. Leaving no temp files shows that every save cleaned up after itself.
    EXPECT_EQ(Begins(path_).size(), 51u);
    EXPECT_EQ(TempFiles(dir_ / "Data"), Texts{});
}

TEST_F(History, ASaveRemovesWhatAKilledSaveLeftBehind) {
    Record({}, "first");
    // Two temp files beside the history: the save removes the one ending in Ab12Cd and keeps the
    // one ending in notours.
    const std::string leftover = path_ + ".tmp-Ab12Cd";
    const std::string stranger = path_ + ".tmp-notours";
    std::ofstream(leftover) << "half a table";
    std::ofstream(stranger) << "not ours";
    Record({}, "second");
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(stranger));
    EXPECT_EQ(Begins(path_), (Texts{"first", "second"}));
}

namespace {
// The real file system, whose saves fail while `failSaves` is set.
class FailingSaves : public TFileEnv {
public:
    // While set, every temp-file creation throws an I/O error, so a save fails before writing
    // anything. Every other call goes straight to the Posix environment.
    bool failSaves = false;
    std::int64_t FileSize(const std::string& p) override { return real_->FileSize(p); }
    std::shared_ptr<const TBuffer> ReadAll(const std::string& p) override {
        return real_->ReadAll(p);
    }
    std::unique_ptr<TWritableFile> CreateTemp(const std::string& target,
                                              std::string& temp) override {
        if (failSaves) throw ESDBError(ESDBError::Kind::Io, "no space left on device");
        return real_->CreateTemp(target, temp);
    }
    void Rename(const std::string& a, const std::string& b) override { real_->Rename(a, b); }
    bool LinkNoReplace(const std::string& a, const std::string& b) override {
        return real_->LinkNoReplace(a, b);
    }
    bool RenameNoReplace(const std::string& a, const std::string& b) override {
        return real_->RenameNoReplace(a, b);
    }
    void Remove(const std::string& p) override { real_->Remove(p); }
    void SyncDir(const std::string& d) override { real_->SyncDir(d); }
    TFileStamp Stamp(const std::string& p) override { return real_->Stamp(p); }
    std::unique_ptr<TFileLock> LockExclusive(const std::string& p) override {
        return real_->LockExclusive(p);
    }
    void RemoveLeftoverTemps(const std::string& t) override { real_->RemoveLeftoverTemps(t); }

private:
    // All real file work is delegated to the Posix environment, so only save creation can fail.
    TFileEnv* real_ = TFileEnv::Posix();
};
} // namespace

// A failed change reaches its caller, once: not again at destruction, and
// the next change starts from the file, not from the one that failed.
TEST_F(History, AFailedSaveIsReportedToTheCallerOnce) {
    // Stderr is captured to show that the failures are not reported again when the list closes or
    // is destroyed.
    Record({}, "kept");
    FailingSaves env;
    ::testing::internal::CaptureStderr();
    {
        TLANSessionList history(nullptr, path_, &env);
        env.failSaves = true;
        EXPECT_THROW(history.DeleteSession(0), ESDBError);
        EXPECT_THROW(history.AddSession("failed", "end", site_), ESDBError);
        env.failSaves = false;
        // This add starts from the file, so "kept" is still there (the failed delete was not
        // applied), and the failed "failed" session never appears.
        history.AddSession("second", "end", site_);
        // The rename of record 0, made through the table, is saved by Close.
        history.Table().SetText(0, TLANSessionList::fName, "renamed");
        history.Close();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Begins(path_), (Texts{"kept", "second"}));
    EXPECT_EQ(ReadTableFile(path_, SessionFieldNames())->GetText(0, TLANSessionList::fName),
              "renamed");
}

// Edits made through the table are not merged with another writer's save:
// they are refused, and the list takes the file's sessions.
TEST_F(History, EditsOverAnotherWritersSaveAreRefused) {
    // a edits through its table, and b then saves an add.
    Record({}, "first");
    TLANSessionList a(nullptr, path_);
    TLANSessionList b(nullptr, path_);
    a.Table().SetText(0, TLANSessionList::fName, "edited by a");
    b.AddSession("from b", "end", site_);
    // a's edit was made over b's save, so Close throws, and a takes the file's two sessions with
    // record 0's name back at "Hill Top".
    EXPECT_THROW(a.Close(), ESDBError);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Table().GetText(0, TLANSessionList::fName), "Hill Top");
    // A new edit is made over the file as a now holds it, so Close saves it.
    a.Table().SetText(0, TLANSessionList::fName, "edited again");
    a.Close();
    EXPECT_EQ(ReadTableFile(path_, SessionFieldNames())->GetText(0, TLANSessionList::fName),
              "edited again");
}

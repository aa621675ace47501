// SPDX-License-Identifier: GPL-3.0-or-later
// Tables on disk: open, save with backup, copies, OpenTable, failing writes.
#include "SDB.h"
#include "StorageFixtures.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using fixtures::TempDir;

namespace {

// These names and types match the sample file, which is why OpenTable loads it below without
// setting it aside.
const TFieldNames kNames = {"ID", "NAME", "KIND", "DATA"};
const TFieldTypes kTypes = {idfAutoincrement, idfString, idfList, idfTable};

// The real file system, with one chosen operation made to fail.
class FaultyEnv : public TFileEnv {
public:
    // Fails the n-th call (1-based) counted over appends, syncs, closes,
    // renames and links; 0 fails nothing.
    explicit FaultyEnv(int failAt) : failAt_(failAt) {}
    // Only Step advances this counter. FileSize, ReadAll, Remove, Stamp, LockExclusive and
    // RemoveLeftoverTemps go straight to the real environment and never fail.
    int calls = 0;

    std::int64_t FileSize(const std::string& p) override { return real_->FileSize(p); }
    std::shared_ptr<const TBuffer> ReadAll(const std::string& p) override {
        return real_->ReadAll(p);
    }
    std::unique_ptr<TWritableFile> CreateTemp(const std::string& target,
                                              std::string& temp) override {
        Step("create");
        // Step runs before the real create, so a failure at this step creates no temp file. The
        // wrapper sends the temp file's own appends, syncs and closes through Step as well.
        return std::make_unique<File>(*this, real_->CreateTemp(target, temp));
    }
    void Rename(const std::string& a, const std::string& b) override {
        Step("rename");
        real_->Rename(a, b);
    }
    bool LinkNoReplace(const std::string& a, const std::string& b) override {
        Step("link");
        return real_->LinkNoReplace(a, b);
    }
    bool RenameNoReplace(const std::string& a, const std::string& b) override {
        Step("move");
        return real_->RenameNoReplace(a, b);
    }
    // Removal is not counted and never fails here.
    void Remove(const std::string& p) override { real_->Remove(p); }
    void SyncDir(const std::string& d) override {
        Step("sync folder");
        real_->SyncDir(d);
    }
    TFileStamp Stamp(const std::string& p) override { return real_->Stamp(p); }
    std::unique_ptr<TFileLock> LockExclusive(const std::string& p) override {
        return real_->LockExclusive(p);
    }
    void RemoveLeftoverTemps(const std::string& t) override { real_->RemoveLeftoverTemps(t); }

    // The counter is raised before the compare, so it is at least 1 and a failAt_ of 0 never
    // matches. Every call counts, including those that succeed, so failAt_ = 3 fails the third
    // step whatever kind it is.
    void Step(const char* what) {
        if (++calls == failAt_)
            throw ESDBError(ESDBError::Kind::Io, std::string("injected failure of ") + what);
    }

private:
    // Holds a reference to its FaultyEnv, so the env must outlive any temp file it created.
    struct File : TWritableFile {
        File(FaultyEnv& env, std::unique_ptr<TWritableFile> f) : env(env), real(std::move(f)) {}
        void Append(const std::uint8_t* d, std::size_t n) override {
            env.Step("write");
            real->Append(d, n);
        }
        void Sync() override {
            env.Step("sync");
            real->Sync();
        }
        void Close() override {
            env.Step("close");
            real->Close();
        }
        FaultyEnv& env;
        std::unique_ptr<TWritableFile> real;
    };
    int failAt_;
    // Points at the shared Posix environment, which this class does not own.
    TFileEnv* real_ = TFileEnv::Posix();
};

// EXPECT rather than ASSERT, so a failed load still returns a table and the test goes on.
std::unique_ptr<TSDBase> Load(const std::string& path) {
    auto t = std::make_unique<TSDBase>();
    EXPECT_TRUE(t->LoadFromFile(path)) << path;
    return t;
}

} // namespace

TEST(File, OpenAnswersFalseForMissingAndEmptyFiles) {
    TempDir dir;
    TSDBase t;
    EXPECT_FALSE(t.Open(dir.Path("missing.sdb")));
    fixtures::WriteFileBytes(dir.Path("empty.sdb"), {});
    EXPECT_FALSE(t.LoadFromFile(dir.Path("empty.sdb")));
}

// The backup name replaces the .sdb extension with .~sdb.
TEST(File, BackupSequence) {
    TempDir dir;
    const std::string path = dir.Path("Sites.sdb");
    const std::string backup = dir.Path("Sites.~sdb");
    auto t = CreateTable({"NAME"}, {idfString});
    t->FileName = path;

    t->AppendRecord();
    t->SetText(0, 0, "first");
    // No file existed yet, so this save makes no backup and SaveCount becomes 1.
    t->Save();
    EXPECT_EQ(t->SaveCount, 1);
    EXPECT_EQ(t->BackupName, "");
    EXPECT_FALSE(std::filesystem::exists(backup)) << "the first save keeps no backup";

    t->SetText(0, 0, "second");
    // The second save moves the first file aside as the backup and records its name.
    t->Save();
    EXPECT_EQ(t->SaveCount, 2);
    EXPECT_EQ(t->BackupName, backup);
    EXPECT_EQ(Load(backup)->GetText(0, 0), "first");

    t->SetText(0, 0, "third");
    // The backup already exists, so this save replaces only the main file and the backup still
    // holds "first".
    t->Save();
    EXPECT_EQ(Load(backup)->GetText(0, 0), "first") << "an existing backup is kept";
    auto now = Load(path);
    EXPECT_EQ(now->GetText(0, 0), "third");
    EXPECT_EQ(now->SaveCount, 3);
    EXPECT_EQ(now->BackupName, backup);

    // Clearing Modified both before and after the edit leaves the table unmodified, so Save writes
    // nothing and the folder holds just the two files.
    t->Modified = false;
    t->SetText(0, 0, "unsaved");
    t->Modified = false;
    t->Save();
    EXPECT_EQ(Load(path)->GetText(0, 0), "third") << "an unmodified table writes nothing";
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Sites.sdb", "Sites.~sdb"}));
}

TEST(File, FirstSaveOfAnOpenedFileMovesItToTheBackup) {
    TempDir dir;
    const std::string path = dir.Path("lib");
    {
        auto t = CreateTable({"A"}, {idfString});
        t->SaveCount = 3;
        t->SaveCopyTo(path);
    }
    auto raw = Load(path);
    raw->SaveCount = 3;
    raw->FileName = path;
    raw->Modified = true;
    // This is the table's first save over a file that exists, so the old file goes to the backup
    // even though SaveCount is already 3. The count then becomes 4.
    raw->Save();
    EXPECT_EQ(raw->BackupName, path + ".~") << "a name without extension gets ~ as extension";
    EXPECT_EQ(Load(path)->SaveCount, 4);
    EXPECT_TRUE(std::filesystem::exists(path + ".~"));
}

TEST(File, SaveCopyToWritesAFreshCopyAndLeavesTheTableBound) {
    TempDir dir;
    auto t = fixtures::MakeSampleTable();
    t->FileName = dir.Path("own.sdb");
    t->BackupName = "somewhere.~sdb";
    t->SaveCount = 7;
    // SaveCopyTo clears Modified but leaves FileName, SaveCount and BackupName as they were. The
    // copy starts with SaveCount 0 and no backup, and own.sdb is never written.
    t->SaveCopyTo(dir.Path("copy.sdb"));
    EXPECT_FALSE(t->Modified);
    EXPECT_EQ(t->FileName, dir.Path("own.sdb"));
    EXPECT_EQ(t->SaveCount, 7);
    EXPECT_EQ(t->BackupName, "somewhere.~sdb");
    auto copy = Load(dir.Path("copy.sdb"));
    EXPECT_EQ(copy->SaveCount, 0);
    EXPECT_EQ(copy->BackupName, "");
    EXPECT_EQ(fixtures::Describe(*copy), fixtures::Describe(*t));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"copy.sdb"}));
}

TEST(File, DestroyingAModifiedBoundTableSavesIt) {
    TempDir dir;
    {
        // OpenTable on a missing path gives a new, modified table bound to that path. Destroying
        // it at the end of the scope writes the file and names the table after it.
        auto t = OpenTable(dir.Path("new.sdb"), {"A"}, {idfString});
        EXPECT_TRUE(t->Modified);
    }
    auto back = Load(dir.Path("new.sdb"));
    EXPECT_TRUE(back->HasFields({"A"}));
    EXPECT_EQ(back->TableName, "new.sdb");
}

// The table matches the file and is not modified, so neither opening nor destroying it touches the
// file: its time and bytes stay the same.
TEST(File, OpenTableOnRightFileLoadsItAndWritesNothing) {
    TempDir dir;
    const std::string path = dir.Path("t.sdb");
    fixtures::WriteFileBytes(path, fixtures::SampleBytes());
    const auto before = std::filesystem::last_write_time(path);
    {
        TOpenReport report;
        auto t = OpenTable(path, kNames, kTypes, &report);
        EXPECT_FALSE(report.setAside);
        EXPECT_FALSE(t->Modified);
        EXPECT_EQ(t->RecCount(), 3);
        EXPECT_EQ(t->FileName, path);
    }
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
    EXPECT_EQ(fixtures::ReadFileBytes(path), fixtures::SampleBytes());
}

TEST(File, OpenTableSetsAsideWhatItCannotUseAndNeverOverwritesEarlierOnes) {
    TempDir dir;
    const std::string path = dir.Path("t.sdb");
    const Bytes sample = fixtures::SampleBytes();
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"other fields", fixtures::SampleBytes()},
        {"bad signature", Bytes{4, 'S', 'S', 'D', 'B', 0, 0}},
        {"truncated", Bytes(sample.begin(), sample.begin() + 60)},
    };
    // Each case rewrites `path`, while the files set aside earlier stay, so they are named
    // t.sdb.bad, then t.sdb.bad2, then t.sdb.bad3.
    int n = 0;
    for (const auto& c : cases) {
        fixtures::WriteFileBytes(path, c.bytes);
        TOpenReport report;
        // The first case is a good file, but its fields differ from the ones asked for, and that
        // is enough to set it aside too.
        auto t = OpenTable(path, {"OTHER"}, {idfString}, &report);
        ++n;
        const std::string expected = path + (n == 1 ? ".bad" : ".bad" + std::to_string(n));
        EXPECT_TRUE(report.setAside) << c.name;
        EXPECT_EQ(report.setAsidePath, expected) << c.name;
        EXPECT_FALSE(report.reason.empty()) << c.name;
        EXPECT_EQ(fixtures::ReadFileBytes(expected), c.bytes) << c.name;
        EXPECT_TRUE(t->HasFields({"OTHER"}));
        EXPECT_EQ(t->RecCount(), 0);
        EXPECT_EQ(t->FileName, path);
        // The damaged file was moved aside, so this save finds nothing to back up.
        t->Save();
        EXPECT_FALSE(std::filesystem::exists(path + ".~sdb"));
    }
    // Missing file: nothing to set aside.
    std::filesystem::remove(path);
    TOpenReport report;
    auto t = OpenTable(path, kNames, kTypes, &report);
    EXPECT_FALSE(report.setAside);
    EXPECT_EQ(t->TableName, "t.sdb");
    // Cleared so that destroying the table does not save it.
    t->Modified = false;
}

TEST(File, WriteIntoAMissingFolderFailsAndKeepsModified) {
    TempDir dir;
    auto t = CreateTable({"A"}, {idfString});
    t->FileName = dir.Path("missing-folder/t.sdb");
    EXPECT_THROW(t->Save(), ESDBError);
    EXPECT_TRUE(t->Modified);
    EXPECT_EQ(t->SaveCount, 0);
    t->Modified = false;
}

// Makes the n-th file operation of a save fail, for every n until the save
// goes through, and checks that the file on disk is always whole: the old
// table or the new one, never a mixture, never missing, and no leftovers.
TEST(File, EverySaveFailureLeavesAWholeFile) {
    enum Start { NoFile, FileWithoutBackup, FileWithBackup };
    for (const Start start : {NoFile, FileWithoutBackup, FileWithBackup}) {
        // Raises failAt one step at a time until a save completes, so every step of the save fails
        // once. The check at the bottom stops a save that never completes.
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE("start " + std::to_string(start) + ", failure " + std::to_string(failAt));
            TempDir dir;
            const std::string path = dir.Path("h.sdb");
            const std::string backup = dir.Path("h.~sdb");
            auto t = fixtures::MakeSampleTable();
            t->FileName = path;
            // For FileWithBackup the second save, with different text, creates h.~sdb holding the
            // first save.
            if (start != NoFile) t->Save();
            if (start == FileWithBackup) {
                t->SetText(0, 1, "middle");
                t->Save();
            }
            const Bytes old = fixtures::ReadFileBytes(path);
            const Bytes oldBackup = fixtures::ReadFileBytes(backup);

            FaultyEnv env(failAt);
            // The faulty env is set only for the save under test; the setup saves above used the
            // default one.
            t->SetEnv(&env);
            t->SetText(1, 1, "changed");
            // Three hundred new records in a nested table make the data to be written larger.
            for (int i = 0; i < 300; ++i)
                t->GetValue(2, 3)->Table()->AppendRecord();
            const std::int32_t saveCount = t->SaveCount;
            bool failed = false;
            try {
                t->Save();
            } catch (const ESDBError& e) {
                failed = true;
                EXPECT_EQ(e.kind(), ESDBError::Kind::Io);
                EXPECT_TRUE(t->Modified);
                EXPECT_EQ(t->SaveCount, saveCount);
            }
            // The real env comes back before the checks, so the loads, the destructor and any
            // later save no longer go through the faulty one.
            t->SetEnv(TFileEnv::Posix());

            std::vector<std::string> names;
            // h.sdb must exist unless there was no file and the save failed. h.~sdb exists only if
            // it was there before, or if a save over a file without a backup succeeded. A first
            // save from NoFile keeps no backup.
            if (start != NoFile || !failed) names.push_back("h.sdb");
            if (start == FileWithBackup || (start == FileWithoutBackup && !failed))
                names.push_back("h.~sdb");
            EXPECT_EQ(dir.Names(), names);
            if (failed) {
                // For NoFile, the name check above has already shown that a failed save leaves no
                // file behind.
                EXPECT_EQ(fixtures::ReadFileBytes(path), old) << "a failed save changed the file";
            } else {
                EXPECT_EQ(fixtures::Describe(*Load(path)), fixtures::Describe(*t));
                if (start == FileWithoutBackup) {
                    // A successful save over a file that had no backup moves the old bytes into
                    // h.~sdb unchanged.
                    EXPECT_EQ(fixtures::ReadFileBytes(backup), old);
                }
            }
            if (start == FileWithBackup) {
                // An existing backup keeps its bytes whether the save failed or succeeded.
                EXPECT_EQ(fixtures::ReadFileBytes(backup), oldBackup);
            }
            t->Modified = false;
            if (!failed) break;
            ASSERT_LT(failAt, 50) << "the save never completes";
        }
    }
}

// A record count below the records that follow would have the next save
// drop them all: such a file is damage and is set aside, never read short.
TEST(File, BytesAfterTheTableMakeTheFileCorrupt) {
    TempDir dir;
    const std::string path = dir.Path("h.sdb");
    auto table = CreateTable({"NAME"}, {idfString});
    TMemoryStream empty;
    table->WriteToStream(empty, TSavedStamp::Keep);
    // An empty table's stream ends with its 4-byte record count. The records come after it, so the
    // count keeps this offset once records are added.
    const std::size_t countAt = empty.Size() - 4;
    for (const char* name : {"first", "second", "third"}) {
        table->AppendRecord();
        table->SetText(table->RecCount() - 1, 0, name);
    }
    TMemoryStream whole;
    table->WriteToStream(whole, TSavedStamp::Keep);

    // Each of these values is below the three records that follow, so bytes are always left over
    // after the last record the count allows.
    for (const std::int32_t count : {2, 1, 0, -1}) {
        Bytes bytes = whole.Data();
        std::memcpy(bytes.data() + countAt, &count, 4);
        fixtures::WriteFileBytes(path, bytes);
        TSDBase t;
        try {
            // Must throw Corrupt, with a reason naming the bytes that follow. Returning at all,
            // true or false, reaches ADD_FAILURE.
            t.LoadFromFile(path);
            ADD_FAILURE() << "count " << count << " read short";
        } catch (const ESDBError& e) {
            EXPECT_EQ(e.kind(), ESDBError::Kind::Corrupt) << count;
            EXPECT_NE(e.reason().find("bytes follow the end"), std::string::npos) << e.what();
        }
        // A failed load leaves the table with no records.
        EXPECT_EQ(t.RecCount(), 0);

        TOpenReport report;
        auto opened = OpenTable(path, {"NAME"}, {idfString}, &report);
        EXPECT_TRUE(report.setAside) << count;
        // The set-aside file holds the damaged bytes unchanged. It is removed afterwards, along
        // with clearing Modified, so the next round starts with only h.sdb.
        EXPECT_EQ(fixtures::ReadFileBytes(report.setAsidePath), bytes);
        opened->Modified = false;
        std::filesystem::remove(report.setAsidePath);
    }
    fixtures::WriteFileBytes(path, whole.Data());
    // The intact bytes load all three records, so the failures came from the altered count alone.
    EXPECT_EQ(Load(path)->RecCount(), 3);
}

TEST(File, CloseReportsAFailedSaveAndDestructionThenWritesNothing) {
    TempDir dir;
    auto t = CreateTable({"A"}, {idfString});
    t->FileName = dir.Path("missing-folder/t.sdb");
    // Close saves first. The save fails, so Close throws and the table stays modified.
    EXPECT_THROW(t->Close(), ESDBError);
    EXPECT_TRUE(t->Modified);
    // Closed after a good save: a later change stays in memory.
    t->FileName = dir.Path("t.sdb");
    // After Close has saved, a later change is neither saved by destruction nor seen in the file,
    // which still has zero records.
    t->Close();
    t->AppendRecord();
    t.reset();
    EXPECT_EQ(Load(dir.Path("t.sdb"))->RecCount(), 0);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The sites directory and its file.
#include "Sites.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace fs = std::filesystem;

namespace {
// Each test gets its own directory under the temp path, named from the run's random seed and the
// test name. It contains a Data folder, and the sites file path points inside it.
class SitesDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tvs-sites-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same seed and name.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Data");
        path_ = (dir_ / "Data" / "ObjctsList.sdb").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Reads the whole file as a string, for byte-for-byte comparison.
    std::string Bytes(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Stages a table file at the sites path before a directory opens it.
    void WriteTable(TSDBase& table) const { table.SaveCopyTo(path_); }

    fs::path dir_;
    std::string path_;
};
} // namespace

// A new site holds five preset, writable rows, NAME through TIMEZONE, and TIMEZONE is a word.
TEST_F(SitesDir, NewSiteHasTheInitialValuesAsPresetWritableRows) {
    TLANObjectsList sites(nullptr, path_);
    sites.AddSite();
    TLANDObject& site = *sites.CurrentSite();
    EXPECT_EQ(site.GetSiteName(), "OBJECT");
    EXPECT_EQ(site.GetPhone(), "0");
    EXPECT_EQ(site.GetRegion(), "");
    EXPECT_EQ(site.GetAddress(), "");
    EXPECT_EQ(site.GetTimeZone(), 0);

    // The site's single item must be current before GetAttributes reaches its rows.
    site.SetCurrent(0);
    TAttribute& rows = site.GetAttributes();
    const char* names[] = {"NAME", "PHONE", "REGION", "ADDRESS", "TIMEZONE"};
    ASSERT_EQ(rows.RecCount(), 5);
    for (int i = 0; i < 5; ++i) {
        rows.SetRecNo(i);
        EXPECT_EQ(rows.GetName(), names[i]);
        EXPECT_TRUE(rows.GetPreset());
        EXPECT_FALSE(rows.GetReadOnly());
    }
    rows.SetRecNo(4);
    EXPECT_EQ(rows.GetType(), idfWord);
}

TEST_F(SitesDir, SavedSitesLoadBackInOrderWithTheFirstCurrent) {
    {
        TLANObjectsList sites(nullptr, path_);
        sites.AddSite();
        sites.CurrentSite()->SetSiteName("Hill Top");
        sites.CurrentSite()->SetPhone("+44 1632 960123");
        sites.CurrentSite()->SetRegion("North");
        sites.CurrentSite()->SetAddress("Mast Road 1");
        sites.CurrentSite()->SetTimeZone(-3);
        sites.AddSite();
        sites.CurrentSite()->SetSiteName("Valley");
        sites.SetItemIndex(0);
        sites.SaveSites();
        EXPECT_EQ(sites.ItemIndex(), 1);
    }
    // The saved file has one record per site. The time zone is stored as text in column 4.
    auto table = OpenTable(path_, SiteFieldNames(), SiteFieldTypes());
    ASSERT_EQ(table->RecCount(), 2);
    EXPECT_EQ(table->GetText(0, 4), "-3");
    EXPECT_EQ(table->SaveCount, 0);
    EXPECT_EQ(table->BackupName, "");

    // Loading makes the first site current and sets nothing aside. An index past the last site
    // answers null, and no backup file remains beside the file.
    TLANObjectsList loaded(nullptr, path_);
    EXPECT_FALSE(loaded.Report().setAside);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.ItemIndex(), 0);
    TLANDObject& first = *loaded.GetSite(0);
    EXPECT_EQ(first.GetSiteName(), "Hill Top");
    EXPECT_EQ(first.GetPhone(), "+44 1632 960123");
    EXPECT_EQ(first.GetRegion(), "North");
    EXPECT_EQ(first.GetAddress(), "Mast Road 1");
    EXPECT_EQ(first.GetTimeZone(), -3);
    EXPECT_EQ(loaded.GetSite(1)->GetSiteName(), "Valley");
    EXPECT_EQ(loaded.GetSite(2), nullptr);
    EXPECT_FALSE(fs::exists(path_ + ".~sdb"));
}

// A missing file yields an empty directory and is created empty with the site fields. Saving the
// empty directory keeps those five fields with no records.
TEST_F(SitesDir, MissingFileGivesAnEmptyDirectoryAndAnEmptyFile) {
    TLANObjectsList sites(nullptr, path_);
    EXPECT_EQ(sites.Count(), 0);
    EXPECT_EQ(sites.ItemIndex(), -1);
    EXPECT_FALSE(sites.Report().setAside);
    auto table = OpenTable(path_, SiteFieldNames(), SiteFieldTypes());
    ASSERT_TRUE(fs::exists(path_));
    EXPECT_EQ(table->RecCount(), 0);

    sites.SaveSites(); // an empty directory still writes its five fields
    TSDBase reread;
    ASSERT_TRUE(reread.LoadFromFile(path_));
    EXPECT_TRUE(reread.HasFields(SiteFieldNames()));
    EXPECT_EQ(reread.RecCount(), 0);
}

// A file the directory cannot use starts it empty and is kept, byte for
// byte, beside the new empty one; the caller hears why.
TEST_F(SitesDir, UnusableFileIsSetAsideAndReported) {
    // A sixth field and a non-numeric time zone each make the file unusable.
    const struct {
        const char* name;
        TFieldNames fields;
        TFieldTypes types;
        const char* zone;
    } cases[] = {
        {"extra sixth field",
         {"NAME", "PHONE", "REGION", "ADDRESS", "TIMEZONE", "NOTE"},
         {idfString, idfString, idfString, idfString, idfDWord, idfString},
         "1"},
        {"time zone not a number", SiteFieldNames(), SiteFieldTypes(), "GMT+1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Data folder for each case, so copies set aside by the previous case cannot be
        // mistaken for this one's.
        fs::remove_all(dir_ / "Data");
        fs::create_directories(dir_ / "Data");
        auto table = CreateTable(c.fields, c.types);
        table->AppendRecord();
        table->SetText(0, 0, "Kept");
        table->SetText(0, 4, c.zone);
        WriteTable(*table);
        const std::string before = Bytes(path_);

        // The directory starts empty and reports a reason. Its set-aside copy equals the staged
        // bytes, and a new empty file with the site fields takes the original's place.
        TLANObjectsList sites(nullptr, path_);
        EXPECT_EQ(sites.Count(), 0);
        EXPECT_EQ(sites.ItemIndex(), -1);
        ASSERT_TRUE(sites.Report().setAside);
        EXPECT_FALSE(sites.Report().reason.empty());
        EXPECT_EQ(Bytes(sites.Report().setAsidePath), before);
        TSDBase fresh;
        ASSERT_TRUE(fresh.LoadFromFile(path_));
        EXPECT_TRUE(fresh.HasFields(SiteFieldNames()));
        EXPECT_EQ(fresh.RecCount(), 0);
    }
}

// Content that is not a table at all is also set aside unchanged.
TEST_F(SitesDir, NotATableFileIsSetAsideToo) {
    { std::ofstream(path_, std::ios::binary) << "not a table"; }
    TLANObjectsList sites(nullptr, path_);
    EXPECT_EQ(sites.Count(), 0);
    ASSERT_TRUE(sites.Report().setAside);
    EXPECT_EQ(Bytes(sites.Report().setAsidePath), "not a table");
}

// Without the Data folder the file cannot be made, and the constructor throws ESDBError.
TEST_F(SitesDir, MissingDataFolderIsAnErrorForTheCaller) {
    fs::remove_all(dir_ / "Data");
    EXPECT_THROW(TLANObjectsList(nullptr, path_), ESDBError);
}

// AddSite makes each new site current, so three adds leave index 2. An index past the end leaves
// no current site. Deleting the current site also leaves none. Deleting an index past the end
// removes nothing.
TEST(SitesList, IndexRules) {
    const std::string path =
        (fs::temp_directory_path() / "tvs-sites-index" / "ObjctsList.sdb").string();
    fs::create_directories(fs::path(path).parent_path());
    // Removes a file left by an earlier run, so the directory starts empty.
    fs::remove(path);
    TLANObjectsList sites(nullptr, path);
    sites.AddSite();
    sites.AddSite();
    sites.AddSite();
    EXPECT_EQ(sites.ItemIndex(), 2);
    sites.SetItemIndex(3);
    EXPECT_EQ(sites.ItemIndex(), -1);
    EXPECT_EQ(sites.CurrentSite(), nullptr);
    sites.SetItemIndex(2);
    sites.Delete(2);
    EXPECT_EQ(sites.ItemIndex(), -1);
    sites.Delete(7);
    EXPECT_EQ(sites.Count(), 2);
    sites.Clear();
    EXPECT_EQ(sites.Count(), 0);
    fs::remove_all(fs::path(path).parent_path());
}

namespace {
// Opens a separate directory on the file, so the names are what is on disk, not what a writer
// holds in memory.
std::vector<std::string> Names(const std::string& path) {
    TLANObjectsList sites(nullptr, path);
    std::vector<std::string> names;
    for (int i = 0; i < sites.Count(); ++i)
        names.push_back(sites.GetSite(i)->GetSiteName());
    return names;
}

// Relies on AddSite making the new site current.
void AddNamed(TLANObjectsList& sites, const std::string& name) {
    sites.AddSite();
    sites.CurrentSite()->SetSiteName(name);
}

using Texts = std::vector<std::string>;
} // namespace

// Two directories on one file stand for two programs: a save keeps what the
// other saved since, and applies only what changed here.
TEST_F(SitesDir, TwoWritersKeepEachOthersSites) {
    {
        TLANObjectsList first(nullptr, path_);
        AddNamed(first, "North");
        AddNamed(first, "South");
        first.SaveSites();
    }
    // Both directories load North and South. A saves first. B's save then applies only B's own
    // changes, removing North, renaming South and adding From B, and keeps From A, which A saved
    // in the meantime.
    TLANObjectsList a(nullptr, path_);
    TLANObjectsList b(nullptr, path_);
    AddNamed(a, "From A");
    a.SaveSites();
    b.Delete(0);
    b.GetSite(0)->SetSiteName("South edited");
    AddNamed(b, "From B");
    b.SaveSites();
    EXPECT_EQ(Names(path_), (Texts{"From A", "South edited", "From B"}));

    // A directory that saved over a merge merges again next time: A does not
    // show B's sites, and must not drop them.
    a.GetSite(2)->SetPhone("555");
    // In A's view index 2 is From A. The file has changed since A last read it, so A's save keeps
    // B's sites without showing them. The edited From A comes out after them.
    a.SaveSites();
    EXPECT_EQ(Names(path_), (Texts{"South edited", "From B", "From A"}));

    // Unchanged by others, a save writes the directory as it stands here:
    // an edited site keeps its place.
    TLANObjectsList c(nullptr, path_);
    // C read the file as it now stands, so nothing has changed under it, and its rename keeps the
    // site at index 0.
    c.GetSite(0)->SetSiteName("South again");
    c.SaveSites();
    EXPECT_EQ(Names(path_), (Texts{"South again", "From B", "From A"}));
}

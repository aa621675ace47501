// SPDX-License-Identifier: GPL-3.0-or-later
// The sites directory editor on the program's directory, its file read back
// through the table store.
#include "FormObjectsListEd.h"
#include "SDB.h"
#include "ShellHarness.h"
#include "Sites.h"

#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Each test works on the sample directory. The fixture's sites list is the in-memory directory
// that the editor changes.
class SitesEditor : public ::testing::Test {
protected:
    // The directory as the next start of the program reads it.
    std::vector<std::string> NamesInFile() const {
        // A new list read from kSitesFile holds only what the editor saved, not the fixture's
        // unsaved changes.
        TLANObjectsList stored(nullptr, kSitesFile);
        std::vector<std::string> names;
        for (int i = 0; i < stored.Count(); ++i)
            names.push_back(stored.GetSite(i)->GetSiteName());
        return names;
    }
    void Click(QDialog& d, const char* button) {
        // The button must exist and be enabled before it is clicked. A click on a disabled button
        // does nothing, and the test would then fail later, far from the cause.
        auto* b = d.findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isEnabled()) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void Select(QDialog& d, int row) {
        auto* list = d.findChild<QListWidget*>("ListView1");
        list->setCurrentRow(row);
    }
    void Type(QDialog& d, const char* edit, const QString& text) {
        auto* e = d.findChild<QLineEdit*>(edit);
        // The edit is cleared first, and the text is then typed as key events, so the edit reacts
        // as it does to a user.
        e->clear();
        QTest::keyClicks(e, text);
    }

    TProgramFolder folder;
    // The sample sites are in place before the directory reads them.
    const bool copied = (folder.CopySampleSites(), true);
    TRecordedDialogs dialogs;
    TLANObjectsList sites{nullptr, kSitesFile};
};

TEST_F(SitesEditor, EditWritesTheWholeDirectoryAndLeavesNothingSelected) {
    TFormObjectsListEd editor(sites, dialogs);
    // With no row selected, Edit is disabled.
    EXPECT_FALSE(editor.findChild<QPushButton*>("ButtonEdit")->isEnabled());
    Select(editor, 1);
    EXPECT_EQ(editor.findChild<QLineEdit*>("EditName")->text(), "Hill 412 relay");
    Click(editor, "ButtonEdit");
    // While a site is being edited, the list is disabled, so the selection cannot move away from
    // the edit.
    EXPECT_FALSE(editor.findChild<QListWidget*>("ListView1")->isEnabled());
    Type(editor, "EditName", "Hill 413 relay");
    editor.findChild<QSpinBox*>("UpDownTimeZone")->setValue(-3);
    Click(editor, "ButtonApply");

    // Apply rewrites the whole directory. Only row 1 has changed, and the other three names keep
    // their order.
    EXPECT_EQ(NamesInFile(),
              (std::vector<std::string>{"Mont S\xE9gur transmitter", "Hill 413 relay",
                                        "Harbour tower", "Valley gap filler"}));
    TLANObjectsList stored(nullptr, kSitesFile);
    EXPECT_EQ(stored.GetSite(1)->GetTimeZone(), -3);
    // After Apply nothing is selected, so Edit and Delete are disabled again and the list is
    // usable.
    EXPECT_FALSE(editor.findChild<QPushButton*>("ButtonEdit")->isEnabled());
    EXPECT_FALSE(editor.findChild<QPushButton*>("ButtonDelete")->isEnabled());
    EXPECT_TRUE(editor.findChild<QListWidget*>("ListView1")->isEnabled());
}

// What was typed and cancelled is neither shown nor stored by a later Apply;
// a click shows the site as stored.
TEST_F(SitesEditor, CancelDropsWhatWasTypedAndAClickShowsTheStoredSite) {
    const std::vector<std::string> names = NamesInFile();
    const std::string phone = sites.GetSite(1)->GetPhone();
    const auto text = [](QDialog& d, const char* edit) {
        return d.findChild<QLineEdit*>(edit)->text().toStdString();
    };
    // The same check runs for an edit and for a new site. A new editor each time starts with no
    // selection.
    for (const char* start : {"ButtonEdit", "ButtonNew"}) {
        SCOPED_TRACE(start);
        TFormObjectsListEd editor(sites, dialogs);
        Select(editor, 1);
        Click(editor, start);
        Type(editor, "EditName", "Typed, then cancelled");
        Type(editor, "EditPhone", "555");
        Click(editor, "ButtonCancel");
        EXPECT_EQ(text(editor, "EditName"), "Hill 412 relay");
        EXPECT_EQ(text(editor, "EditPhone"), phone);
        // An Edit and Apply with nothing typed must store the directory unchanged. The count of 4
        // shows that the cancelled New added no site.
        Click(editor, "ButtonEdit");
        Click(editor, "ButtonApply");
        EXPECT_EQ(NamesInFile(), names);
        EXPECT_EQ(sites.Count(), 4);
    }

    TFormObjectsListEd editor(sites, dialogs);
    Select(editor, 2);
    // The site is renamed in memory after it was selected. The click shows the new name, so the
    // fields are read from the site at each click.
    sites.GetSite(2)->SetSiteName("Renamed meanwhile");
    auto* list = editor.findChild<QListWidget*>("ListView1");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(text(editor, "EditName"), "Renamed meanwhile");
}

TEST_F(SitesEditor, ANewSiteWithNothingTypedHasTheInitialValues) {
    TFormObjectsListEd editor(sites, dialogs);
    Click(editor, "ButtonNew");
    Click(editor, "ButtonApply");
    TLANObjectsList stored(nullptr, kSitesFile);
    ASSERT_EQ(stored.Count(), 5);
    TLANDObject& site = *stored.GetSite(4);
    EXPECT_EQ(site.GetSiteName(), "");
    // An untouched new site is stored with an empty name and region, phone "0" and time zone 0.
    EXPECT_EQ(site.GetPhone(), "0");
    EXPECT_EQ(site.GetRegion(), "");
    EXPECT_EQ(site.GetTimeZone(), 0);
    EXPECT_EQ(editor.findChild<QListWidget*>("ListView1")->count(), 5);
}

// The editor changes only the in-memory list. The first editor is destroyed without Apply, so the
// file keeps four sites while the list has three.
TEST_F(SitesEditor, DeleteAndClearChangeTheFileOnlyAtTheNextApply) {
    {
        TFormObjectsListEd editor(sites, dialogs);
        Select(editor, 0);
        Click(editor, "ButtonDelete");
        EXPECT_EQ(sites.Count(), 3);
        EXPECT_EQ(NamesInFile().size(), 4u);
    }
    {
        TFormObjectsListEd editor(sites, dialogs);
        // The second editor works on the same list, still at three sites. A refused Clear leaves
        // it unchanged.
        dialogs.confirmAnswer = false;
        editor.Action1ClearList()->trigger();
        EXPECT_EQ(sites.Count(), 3);
        dialogs.confirmAnswer = true;
        editor.Action1ClearList()->trigger();
        EXPECT_EQ(dialogs.questions,
                  (std::vector<std::string>{"Clear all objects?", "Clear all objects?"}));
        EXPECT_EQ(sites.Count(), 0);
        // The accepted Clear empties the list but not the file. The next Apply replaces the file's
        // four sites with the one typed.
        EXPECT_EQ(NamesInFile().size(), 4u);
        Click(editor, "ButtonNew");
        Type(editor, "EditName", "Only site");
        Click(editor, "ButtonApply");
    }
    EXPECT_EQ(NamesInFile(), std::vector<std::string>{"Only site"});
}

TEST_F(SitesEditor, ASaveThatFailsIsReportedAndTheEditKept) {
    // A directory in place of the sites file makes the save fail.
    QFile::remove(QStringLiteral("Data/ObjctsList.sdb"));
    QDir().mkpath(QStringLiteral("Data/ObjctsList.sdb/blocked"));
    TFormObjectsListEd editor(sites, dialogs);
    Click(editor, "ButtonNew");
    Type(editor, "EditName", "Kept");
    Click(editor, "ButtonApply");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("ObjctsList.sdb"), std::string::npos);
    // The message names the file, and the new site stays at the end of the in-memory list.
    EXPECT_EQ(sites.GetSite(sites.Count() - 1)->GetSiteName(), "Kept");
}

// The editor as the sites frame opens it: behind the password, and the
// tree rebuilt afterwards.
TEST(SitesFrame, ObjectsListAsksThePasswordAndRefillsTheTree) {
    TProgramFolder folder;
    folder.CopySampleSites();
    TWindowHarness h(folder);
    TForm1Orv2Main& form = h.Start();
    QAction* objectList = form.findChild<QAction*>("Action1ObjectList");

    // A wrong password shows the password dialog and then the message, and the editor is never
    // opened.
    h.dialogs.Type("Password", "wrong");
    objectList->trigger();
    EXPECT_EQ(h.dialogs.shown.back(), "PasswordDlg");
    EXPECT_TRUE(h.dialogs.Said("Illegal Pasword"));

    h.dialogs.Type("Password", "");
    // The scripted editor deletes the first site and is then rejected. The tree still shows three
    // sites, so the frame refills its tree after the editor closes, whatever the result.
    h.dialogs.answers.push_back([](QDialog& d) {
        d.findChild<QListWidget*>("ListView1")->setCurrentRow(0);
        QTest::mouseClick(d.findChild<QPushButton*>("ButtonDelete"), Qt::LeftButton);
        return int(QDialog::Rejected);
    });
    objectList->trigger();
    EXPECT_EQ(h.dialogs.shown.back(), "FormObjectsListEd");
    auto* tree = h.Find<QAbstractItemView>("TreeView1");
    EXPECT_EQ(tree->model()->rowCount(), 3);
    // The tree's current item is the first of the remaining sites.
    EXPECT_EQ(tree->currentIndex().data().toString(), "Hill 412 relay");
}

} // namespace

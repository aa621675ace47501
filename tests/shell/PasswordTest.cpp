// SPDX-License-Identifier: GPL-3.0-or-later
// The access password: the access dialog, changing it, and how it is kept
// in the INI file.
#include "IniFile.h"
#include "PasswordDialogs.h"
#include "ShellHarness.h"

#include <QLineEdit>

namespace {

class Password : public ::testing::Test {
protected:
    TProgramFolder folder;
    TWindowHarness h{folder};
};

// Without an INI file the access password is empty. Type fills the named field of the next dialog,
// and Reject cancels the next dialog.
TEST_F(Password, WithoutAnIniFileOnlyTheEmptyEntryPasses) {
    TForm1Orv2Main& form = h.Start();
    h.dialogs.messages.clear();

    h.dialogs.Type("Password", "");
    EXPECT_TRUE(form.CheckPassword(form.AccessPassword()));
    EXPECT_TRUE(h.dialogs.messages.empty());

    h.dialogs.Type("Password", "x");
    EXPECT_FALSE(form.CheckPassword(form.AccessPassword()));
    h.dialogs.Reject();
    EXPECT_FALSE(form.CheckPassword(form.AccessPassword()));
    // A wrong entry and a cancel each give the same message, spelled as the program spells it.
    EXPECT_EQ(h.dialogs.messages, (std::vector<std::string>{"Illegal Pasword", "Illegal Pasword"}));
}

TEST_F(Password, ChangedToAbcItIsWrittenScrambledAndReadBackAtTheNextStart) {
    h.Start();
    h.dialogs.Type("Password", "");
    h.dialogs.Type("EditPassword", "abc");
    // ChangePassword first asks for the current password, here empty, and then for the new one.
    h.form->ChangePassword();

    TIniFile ini;
    ASSERT_TRUE(ini.Load(folder.IniPath()));
    // Across these tests, Count reads 5 for three characters, 4 for two and 2 for none. Each
    // character has one CountN key holding a number, not the letter itself.
    EXPECT_EQ(ini.ReadInteger("Form1Orv2Main", "Count", 0), 5);
    EXPECT_EQ(ini.ReadInteger("Form1Orv2Main", "Count1", 0), 147);
    EXPECT_EQ(ini.ReadInteger("Form1Orv2Main", "Count2", 0), 148);
    EXPECT_EQ(ini.ReadInteger("Form1Orv2Main", "Count3", 0), 149);

    // Destroying the window writes its files before the second harness reads them.
    h.form.reset();
    TWindowHarness again(folder);
    EXPECT_EQ(again.Start().AccessPassword(), "abc");
    // The old password no longer opens the access dialog.
    again.dialogs.Type("Password", "");
    // The empty entry no longer passes.
    EXPECT_FALSE(again.form->CheckPassword(again.form->AccessPassword()));
}

// Change Password and the exit write the settings file: what was written
// into it by hand while the window ran stays.
TEST_F(Password, EditsMadeToTheIniFileWhileTheWindowRunsStay) {
    // The file is replaced while the window runs. Both ChangePassword and the exit must keep its
    // new keys and values.
    folder.Write("tvsupervisor.INI", "[DIALING]\nPhone=111\n");
    h.Start();
    folder.Write("tvsupervisor.INI", "[DIALING]\nPhone=555\n[PORTS]\nCOM7=/dev/ttyUSB7\n");
    h.dialogs.Type("Password", "");
    h.dialogs.Type("EditPassword", "abc");
    h.form->ChangePassword();
    h.form.reset();

    TIniFile ini;
    ASSERT_TRUE(ini.Load(folder.IniPath())) << ini.Error();
    EXPECT_EQ(ini.ReadString("PORTS", "COM7", ""), "/dev/ttyUSB7");
    EXPECT_EQ(ini.ReadString("DIALING", "Phone", ""), "555");
    EXPECT_EQ(ini.ReadInteger("Form1Orv2Main", "Count", 0), 5);
}

// A wrong current password stops the change at the access dialog. A cancelled new-password dialog
// stores nothing, even after "zz" was typed.
TEST_F(Password, AWrongPasswordOrCancelChangesNothing) {
    folder.Write("tvsupervisor.INI", "[Form1Orv2Main]\nCount=4\nCount1=162\nCount2=163\n");
    TForm1Orv2Main& form = h.Start();
    // The counts written above decode to "pq".
    ASSERT_EQ(form.AccessPassword(), "pq");

    h.dialogs.Type("Password", "pp");
    form.ChangePassword();
    EXPECT_EQ(h.dialogs.shown.back(), "PasswordDlg");

    h.dialogs.Type("Password", "pq");
    h.dialogs.answers.push_back([](QDialog& d) {
        d.findChild<QLineEdit*>("EditPassword")->setText("zz");
        return int(QDialog::Rejected);
    });
    form.ChangePassword();
    EXPECT_EQ(form.AccessPassword(), "pq");
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{"Illegal Pasword"});
}

// The edit keeps at most six characters. An empty new password leaves Count=2 as the only key in
// its section.
TEST_F(Password, TheNewPasswordTakesAtMostSixCharactersAndMayBeEmpty) {
    TFormNewPassword dialog("old");
    auto* edit = dialog.findChild<QLineEdit*>("EditPassword");
    edit->clear();
    QTest::keyClicks(edit, "abcdefgh");
    EXPECT_EQ(dialog.NewPassword(), "abcdef");

    h.Start();
    h.dialogs.Type("Password", "");
    h.dialogs.Type("EditPassword", "");
    h.form->ChangePassword();
    TIniFile ini;
    ASSERT_TRUE(ini.Load(folder.IniPath()));
    EXPECT_EQ(ini.ReadInteger("Form1Orv2Main", "Count", 0), 2);
    EXPECT_EQ(ini.Keys("Form1Orv2Main"), std::vector<std::string>{"Count"});
}

TEST_F(Password, AnIniFileThatCannotBeWrittenAtTheEndIsReported) {
    h.Start();
    // Making a folder inside the INI path turns that path into a directory, so writing the file at
    // the end fails. The report must name it.
    QDir().mkpath(QString::fromStdString(folder.IniPath() + "/blocked"));
    h.form.reset();
    EXPECT_TRUE(h.dialogs.Said(folder.IniPath())) << ::testing::PrintToString(h.dialogs.messages);
}

} // namespace

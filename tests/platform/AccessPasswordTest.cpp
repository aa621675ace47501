// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessPassword.h"

#include "IniFile.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using Keys = std::vector<std::string>;

// Loads the text, reports a parse error as a failed expectation without stopping the test, and
// returns the same object so the call can sit inside LoadPassword.
TIniFile& Loaded(TIniFile& ini, const std::string& text) {
    EXPECT_TRUE(ini.LoadText(text)) << ini.Error();
    return ini;
}

TEST(AccessPassword, SaveWritesLengthAndCodesWithTheirOffsets) {
    TIniFile ini;
    ASSERT_TRUE(SavePassword(ini, "abc"));
    // Count holds the length plus 2 (3 + 2 = 5), and each CountN holds the byte at position N plus
    // 50: 'a' is 97, so Count1 is 147.
    EXPECT_EQ(ini.Keys(kPasswordSection), (Keys{"Count", "Count1", "Count2", "Count3"}));
    EXPECT_EQ(ini.ReadString(kPasswordSection, "Count", ""), "5");
    EXPECT_EQ(ini.ReadString(kPasswordSection, "Count1", ""), "147");
    EXPECT_EQ(ini.ReadString(kPasswordSection, "Count2", ""), "148");
    EXPECT_EQ(ini.ReadString(kPasswordSection, "Count3", ""), "149");
    EXPECT_EQ(LoadPassword(ini), "abc");
}

TEST(AccessPassword, RoundTripsEveryByteValue) {
    // Bytes 255 down to 1 make 255 of them, the longest text the reader takes back, with every
    // nonzero byte value in it.
    std::string all;
    for (int c = 255; c >= 1; --c)
        all.push_back(static_cast<char>(c));
    // A zero byte inside the text and high bytes are among the cases, so each code has to go
    // through the file as a number, not as a character.
    const std::string cases[] = {
        "", "a", "Secret", "\xE9\xFF\x80 x", std::string("a\0b", 3), all,
    };
    for (const auto& password : cases) {
        TIniFile ini;
        ASSERT_TRUE(SavePassword(ini, password));
        TIniFile back;
        {
            // The text goes through a real file so the round trip also covers Save and Load, not
            // only the keys held in memory.
            QTemporaryDir dir;
            const std::string path = dir.filePath("tvs.INI").toStdString();
            ASSERT_TRUE(ini.Save(path)) << ini.Error();
            ASSERT_TRUE(back.Load(path)) << back.Error();
        }
        EXPECT_EQ(LoadPassword(back), password) << "length " << password.size();
    }
    TIniFile empty;
    ASSERT_TRUE(SavePassword(empty, ""));
    // An empty password still writes Count, as 0 + 2, and no code keys at all.
    EXPECT_EQ(empty.Keys(kPasswordSection), Keys{"Count"});
    EXPECT_EQ(empty.ReadString(kPasswordSection, "Count", ""), "2");
}

TEST(AccessPassword, MissingOrOddKeysReadAsDefaults) {
    struct TCase {
        const char* ini;
        std::string password;
    };
    // A missing or non-numeric CountN reads as its default N + 98, so its byte is N + 48: with
    // Count=5 and no codes, positions 1 to 3 give 99, 100 and 101 less 50, the text "123";
    // Count=12 gives ten positions ending in ':'.
    const TCase cases[] = {
        {"", ""},
        {"[DIALING]\nCount=5\n", ""},
        {"[Form1Orv2Main]\nCount=2\nCount1=147\n", ""},
        {"[Form1Orv2Main]\nCount=-7\n", ""},
        {"[Form1Orv2Main]\nCount=-9223372036854775808\n", ""},
        {"[Form1Orv2Main]\nCount=five\nCount1=147\n", ""},
        {"[Form1Orv2Main]\nCount=5\n", "123"},
        {"[Form1Orv2Main]\nCount=12\n", "123456789:"},
        {"[form1orv2main]\ncount=3\nCOUNT1=147\n", "a"},
        {"[Form1Orv2Main]\nCount=4\nCount1=abc\nCount2=371\n", "1A"},
        {"[Form1Orv2Main]\nCount=4\nCount1=-9223372036854775808\nCount2=9223372036854775807\n",
         "\xCE\xCD"},
        {"[Form1Orv2Main]\nCount=3\nCount1=10\n", "\xD8"},
    };
    // Subtracting 50 keeps only the low 8 bits: 371 - 50 = 321 leaves 65, 'A', and 10 - 50 = -40
    // leaves 216; the smallest and largest 64-bit codes end in bytes 0 and 255, giving 206 and
    // 205. A Count below 3, negative, non-numeric or in another section gives no password, and
    // section and key names match regardless of case.
    for (const auto& c : cases) {
        TIniFile ini;
        EXPECT_EQ(LoadPassword(Loaded(ini, c.ini)), c.password) << c.ini;
    }
}

TEST(AccessPassword, HugeCountReadsAtMostTheLongestText) {
    const char* counts[] = {"257", "1000000000", "9223372036854775807"};
    for (const char* count : counts) {
        TIniFile ini;
        const std::string password =
            LoadPassword(Loaded(ini, std::string("[Form1Orv2Main]\nCount1=147\nCount=") + count));
        // A Count past the limit is clamped to kMaxPasswordLength rather than refused, so even the
        // largest 64-bit value reads a bounded text; position 1 comes from Count1, position 2 from
        // its default 100 - 50, the digit '2'.
        ASSERT_EQ(password.size(), kMaxPasswordLength) << count;
        EXPECT_EQ(password.substr(0, 3), "a23");
        EXPECT_EQ(password.back(), '/')
            << "position 255 reads its default, 255 + 98 - 50, low 8 bits";
    }
}

TEST(AccessPassword, MissingFileGivesTheEmptyPassword) {
    QTemporaryDir dir;
    TIniFile ini;
    // Loading an absent path succeeds with no keys, and no keys read as the empty password.
    ASSERT_TRUE(ini.Load(dir.filePath("absent.INI").toStdString()));
    EXPECT_EQ(LoadPassword(ini), "");
}

TEST(AccessPassword, ShorterPasswordLeavesOldKeysThatAreIgnored) {
    TIniFile ini;
    Loaded(ini, "[Form1Orv2Main]\nCount=6\nCount1=100\nCount2=101\nCount3=102\nCount4=103\n");
    // Saving "xy" rewrites Count as 4 along with Count1 and Count2, but leaves Count3 and Count4
    // from the longer password; Count bounds the read, so they are never used.
    ASSERT_TRUE(SavePassword(ini, "xy"));
    EXPECT_EQ(ini.Keys(kPasswordSection), (Keys{"Count", "Count1", "Count2", "Count3", "Count4"}));
    EXPECT_EQ(ini.ReadString(kPasswordSection, "Count3", ""), "102");
    EXPECT_EQ(ini.ReadString(kPasswordSection, "Count4", ""), "103");
    EXPECT_EQ(LoadPassword(ini), "xy");
}

TEST(AccessPassword, OtherSectionsAndKeyOrderAreKept) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("tvs.INI").toStdString();
    std::ofstream(path) << "[DIALING]\nDialUsing=P\nPhone=0123\n"
                           "[Form1Orv2Main]\nCount=3\nCount1=150\nCodePage=windows-1252\n"
                           "[PORTS]\nCOM1=/dev/ttyUSB0\n";
    TIniFile ini;
    ASSERT_TRUE(ini.Load(path)) << ini.Error();
    // Count1 is overwritten where it stands, while Count2 and Count3 are new and go after the keys
    // already in the section, behind CodePage.
    ASSERT_TRUE(SavePassword(ini, "xyz"));
    ASSERT_TRUE(ini.Save(path)) << ini.Error();

    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    const std::string saved = text.str();
    const auto dialing = saved.find("[DIALING]");
    const auto form = saved.find("[Form1Orv2Main]");
    const auto ports = saved.find("[PORTS]");
    ASSERT_NE(ports, std::string::npos) << saved;
    // The three sections keep their relative order in the saved text.
    EXPECT_TRUE(dialing < form && form < ports) << saved;

    TIniFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.Keys("DIALING"), (Keys{"DialUsing", "Phone"}));
    EXPECT_EQ(back.ReadString("DIALING", "Phone", ""), "0123");
    EXPECT_EQ(back.ReadString("PORTS", "COM1", ""), "/dev/ttyUSB0");
    EXPECT_EQ(back.Keys(kPasswordSection),
              (Keys{"Count", "Count1", "CodePage", "Count2", "Count3"}));
    EXPECT_EQ(back.ReadString(kPasswordSection, "CodePage", ""), "windows-1252");
    EXPECT_EQ(LoadPassword(back), "xyz");
}

TEST(AccessPassword, PasswordTooLongToReadBackIsRefusedAndNothingWritten) {
    TIniFile ini;
    Loaded(ini, "[Form1Orv2Main]\nCount=3\nCount1=147\n");
    // One byte over the limit could not be read back, so SavePassword returns false before
    // touching any key: the old Count=3 and Count1=147 still read "a".
    EXPECT_FALSE(SavePassword(ini, std::string(kMaxPasswordLength + 1, 'p')));
    EXPECT_EQ(ini.Keys(kPasswordSection), (Keys{"Count", "Count1"}));
    EXPECT_EQ(LoadPassword(ini), "a");
    EXPECT_TRUE(SavePassword(ini, std::string(kMaxPasswordLength, 'p')));
    EXPECT_EQ(LoadPassword(ini), std::string(kMaxPasswordLength, 'p'));
}

} // namespace

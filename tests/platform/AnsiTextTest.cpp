// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnsiText.h"

#include "IniFile.h"

#include <gtest/gtest.h>

namespace {

// The code page is program-wide: each test leaves the default behind.
class AnsiText : public ::testing::Test {
protected:
    // Restores the default page after each test, since the page is shared by the whole program and
    // a later test would otherwise run under the previous test's page.
    void TearDown() override { ASSERT_TRUE(SetTextCodePage(kDefaultCodePage)); }
};

struct TCodeCase {
    const char* codePage;
    const char* text; // UTF-8
    // Expected encoded bytes; left empty for a text the page cannot hold in full, which skips the
    // ToAnsi and FromAnsi checks.
    std::string bytes;
    // What Unencodable should report for the text; empty when every character has a byte in the
    // page.
    const char* unencodable; // UTF-8
};

TEST_F(AnsiText, OneCodePageBothWays) {
    const TCodeCase cases[] = {
        // The signs a password or a name typed on a Western keyboard takes;
        // Latin-1 has none of them.
        {"windows-1252", "\xE2\x82\xAC\xE2\x80\x99\xE2\x80\x93\xE2\x80\xA6", "\x80\x92\x96\x85",
         ""},
        {"windows-1252",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xFC\xDF"
         "e",
         ""},
        {"windows-1252", "\xD0\xA1\xD0\xB0\xD0\xB9\xD1\x82 A\xD0\xB0", "",
         "\xD0\xA1\xD0\xB0\xD0\xB9\xD1\x82"},
        {"ISO-8859-5", "\xD0\xA1\xD0\xB0\xD0\xB9\xD1\x82", "\xC1\xD0\xD9\xE2", ""},
        {"ISO-8859-5", "\xE2\x82\xAC 5", "", "\xE2\x82\xAC"},
    };
    for (const TCodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.text);
        ASSERT_TRUE(SetTextCodePage(c.codePage));
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(Unencodable(text), QString::fromUtf8(c.unencodable));
        // A text with unencodable characters has no expected bytes, so only Unencodable is checked
        // for it.
        if (c.bytes.empty()) continue;
        EXPECT_EQ(ToAnsi(text), c.bytes);
        EXPECT_EQ(FromAnsi(c.bytes), text);
    }
}

TEST_F(AnsiText, TheIniFileNamesTheCodePage) {
    TIniFile ini;
    std::string error;
    // With no CodePage key in the section, UseIniCodePage succeeds and keeps the default page.
    EXPECT_TRUE(UseIniCodePage(ini, error)) << "no key: the default";
    EXPECT_EQ(TextCodePage(), kDefaultCodePage);

    ASSERT_TRUE(ini.LoadText("[Form1Orv2Main]\nCodePage=ISO-8859-5\n"));
    EXPECT_TRUE(UseIniCodePage(ini, error));
    EXPECT_EQ(FromAnsi("\xC1"), QString::fromUtf8("\xD0\xA1"));

    ASSERT_TRUE(ini.LoadText("[Form1Orv2Main]\nCodePage=no-such-page\n"));
    // An unknown name returns false and puts the name into error, yet still leaves the default
    // page in force, as reading byte 0x80 next shows.
    EXPECT_FALSE(UseIniCodePage(ini, error));
    EXPECT_NE(error.find("no-such-page"), std::string::npos) << error;
    EXPECT_EQ(TextCodePage(), kDefaultCodePage) << "an unknown name falls back to the default";
    EXPECT_EQ(FromAnsi("\x80"), QString::fromUtf8("\xE2\x82\xAC"));
}

} // namespace

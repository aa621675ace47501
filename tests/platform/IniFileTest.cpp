// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include "PortPaths.h"
#include "TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

TEST(IniFile, ReadsTypedValuesWithoutRegardToCase) {
    TIniFile ini;
    // "Bad=3x" has a trailing non-digit, so ReadInteger refuses the whole value instead of reading
    // 3.
    ASSERT_TRUE(ini.LoadText("[Dialing]\nTone=1\nAttempts=3\nBad=3x\nPrefix=9W\n"));
    EXPECT_EQ(ini.ReadString("DIALING", "prefix", "?"), "9W");
    EXPECT_EQ(ini.ReadInteger("dialing", "ATTEMPTS", -1), 3);
    EXPECT_EQ(ini.ReadInteger("DIALING", "Bad", -1), -1)
        << "a value that is not a number reads as the default";
    // The value "1" reads as true.
    EXPECT_TRUE(ini.ReadBool("DIALING", "Tone", false));
    EXPECT_EQ(ini.ReadString("DIALING", "Missing", "def"), "def");
    EXPECT_EQ(ini.ReadString("Nowhere", "Tone", "def"), "def");
}

TEST(IniFile, SaveKeepsOrderAndEightBitTexts) {
    const auto path = std::filesystem::temp_directory_path() / "tvs_ini_test.INI";
    // Removing the file first makes the load below meet a missing file even when an earlier run
    // left one behind.
    std::filesystem::remove(path);
    {
        TIniFile missing;
        EXPECT_TRUE(missing.Load(path.string())) << "a missing file is an empty one";
        EXPECT_TRUE(missing.Keys("PORTS").empty());
    }
    TIniFile ini;
    ini.WriteString("PORTS", "COM3", "/dev/ttyUSB0");
    ini.WriteString("PORTS", "COM1", "/dev/ttyS4");
    // High bytes are stored and written as they are, with no code-page conversion inside TIniFile.
    ini.WriteString("Form1Orv2Main", "Name", "Sender \xB0\xE9");
    ini.WriteInteger("DIALING", "Pause", 4000);
    ini.WriteBool("DIALING", "Tone", false);
    ASSERT_TRUE(ini.Save(path.string())) << ini.Error();
    // Once the save returns, no ".tmp" file is left beside the target.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

    TIniFile back;
    ASSERT_TRUE(back.Load(path.string()));
    // Keys come back in the order they were first written, not sorted.
    EXPECT_EQ(back.Keys("PORTS"), (std::vector<std::string>{"COM3", "COM1"}));
    EXPECT_EQ(back.ReadString("form1orv2main", "name", ""), "Sender \xB0\xE9");
    EXPECT_EQ(back.ReadInteger("DIALING", "Pause", 0), 4000);
    EXPECT_FALSE(back.ReadBool("DIALING", "Tone", true));
    std::filesystem::remove(path);
}

TEST(IniFile, UnreadableFileIsAnErrorNotAnEmptyOne) {
    const auto dir = std::filesystem::temp_directory_path() / "tvs_ini_dir_test";
    std::filesystem::create_directories(dir);
    TIniFile ini;
    // A path that exists but is not a readable file makes Load fail, unlike a path that does not
    // exist.
    EXPECT_FALSE(ini.Load(dir.string())) << "a folder in place of the file";
    ini.WriteString("PORTS", "COM1", "/dev/ttyS0");
    // A save into a folder that does not exist fails and leaves a message in Error.
    EXPECT_FALSE(ini.Save((dir / "missing" / "x.INI").string()));
    EXPECT_FALSE(ini.Error().empty());
    std::filesystem::remove_all(dir);
}

struct TPathCase {
    const char* name;
    const char* path;
};

TEST(PortPaths, DefaultMappingAndIniOverrides) {
    TIniFile ini;
    // The section is written "[Ports]" and the key "com2" in lower case; both still apply, since
    // names match regardless of case.
    ASSERT_TRUE(ini.LoadText("[Ports]\ncom2=/dev/ttyUSB0\nCOM5.Modem=1\nCOM20=/dev/ttyS9\n"));
    const TPortPaths paths = TPortPaths::FromIni(ini);
    // By default COMn maps to /dev/ttyS(n-1) for n from 1 to 15, so COM15 is /dev/ttyS14; a name
    // past that range, with a leading zero, with no digits or with another prefix maps to "". An
    // INI entry replaces the path of a name in range, but the COM20 entry still reads "".
    const TPathCase cases[] = {
        {"COM1", "/dev/ttyS0"}, {"COM15", "/dev/ttyS14"},
        {"com3", "/dev/ttyS2"}, {"COM2", "/dev/ttyUSB0"},
        {"COM16", ""},          {"COM0", ""},
        {"COM01", ""},          {"COM", ""},
        {"COMx", ""},           {"LPT1", ""},
        {"COM20", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths.PathFor(c.name), c.path) << c.name;
    // "COM5.Modem=1" marks COM5 as a modem without giving it a path; COM2 has a path but no mark.
    EXPECT_TRUE(paths.IsModem("COM5"));
    EXPECT_FALSE(paths.IsModem("COM2"));
}

} // namespace

// A line that is not understood would leave its key at the default without
// a word: the load says which line it was, and keeps what it understood.
TEST(IniFile, ALineNotUnderstoodIsNamedWithItsFile) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"\xEF\xBB\xBF[PORTS]\n; comment\n# comment\n\n  COM1 = /dev/pts/3 \r\n", ""},
        {"[PORTS]\nCOM1 /dev/pts/3\n", "line 2 is not understood: \"COM1 /dev/pts/3\""},
        {"garbage\x1b[2J\n[PORTS]\nCOM1=/dev/pts/3", "line 1 is not understood: \"garbage?[2J\""},
        {"[PORTS\nCOM1=/dev/pts/3\n", "line 1 is not understood: \"[PORTS\""},
        {"[PORTS]\n=/dev/pts/3\n", "line 2 is not understood: \"=/dev/pts/3\""},
    };
    // The first text, with a UTF-8 byte-order mark, both comment styles, a blank line, spaces
    // around key and value and a CRLF ending, loads without error; each other text fails on the
    // one line named, with a control byte shown as '?'.
    for (const auto& c : cases) {
        TIniFile ini;
        EXPECT_EQ(ini.LoadText(c.text), std::string(c.error).empty()) << c.text;
        EXPECT_EQ(ini.Error(), c.error);
    }
    TIniFile understood;
    // The bad line is reported but skipped: the key after it still loads.
    understood.LoadText("[PORTS]\nthis line is wrong\nCOM1=/dev/pts/3\n");
    EXPECT_EQ(understood.ReadString("PORTS", "COM1", ""), "/dev/pts/3");

    const auto path = std::filesystem::temp_directory_path() / "tvs_ini_garbage_test.INI";
    std::ofstream(path) << "[PORTS]\nCOM1=/dev/pts/3\n\x01\x02 binary junk\n";
    TIniFile ini;
    EXPECT_FALSE(ini.Load(path.string()));
    // Loading from a file puts the path in front of the message.
    EXPECT_EQ(ini.Error(), path.string() + ": line 3 is not understood: \"?? binary junk\"");
    std::filesystem::remove(path);
}

namespace {
// Reads the whole file in binary mode, so bytes and line endings are compared as written.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each section's "key=value" lines, in file order.
std::vector<std::string> Lines(const TIniFile& ini, const std::string& section) {
    std::vector<std::string> lines;
    // ReadString gets "?" as its default, so a key that Keys lists but that cannot be read would
    // show up as "?".
    for (const std::string& key : ini.Keys(section))
        lines.push_back(key + "=" + ini.ReadString(section, key, "?"));
    return lines;
}
} // namespace

// The program keeps its INI file open for its whole run; a person may edit
// the file meanwhile. A save writes the program's own changes into the file
// as it is then, and nothing else.
TEST(IniFile, ASaveKeepsWhatWasChangedInTheFileMeanwhile) {
    const TTempFolder folder;
    const std::string path = folder.Path() + "/tvs.INI";
    std::ofstream(path) << "[PORTS]\nCOM1=/dev/ttyS0\nCOM2=/dev/ttyS1\n"
                           "[DIALING]\nPhone=111\nDialUsing=T\n";
    TIniFile ini;
    ASSERT_TRUE(ini.Load(path)) << ini.Error();

    // By hand, while the program runs.
    std::ofstream(path) << "; mapped by hand\n[PORTS]\nCOM1=/dev/ttyS0\nCOM2=/dev/ttyS1\n"
                           "COM3=/dev/ttyUSB0\n[DIALING]\nPhone=222\nDialUsing=T\n";
    // Writing the value that was loaded counts as no change, so the hand edit to 222 survives the
    // save.
    ini.WriteString("DIALING", "Phone", "111"); // what it read: no change
    ini.WriteString("DIALING", "DialUsing", "P");
    ini.WriteInteger("Form1Orv2Main", "Count", 5);
    // Deleting COM2 is a change and is applied to the file as it now is; COM3, added by hand,
    // stays.
    ini.DeleteKey("PORTS", "COM2");
    ini.DeleteKey("PORTS", "COM9"); // none: no change
    // The save takes the file as it is now, applies only the pending writes and deletions, and
    // keeps everything else, the hand-written comment at the top included.
    ASSERT_TRUE(ini.Save(path)) << ini.Error();
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    TIniFile saved;
    ASSERT_TRUE(saved.Load(path)) << saved.Error();
    EXPECT_EQ(Lines(saved, "PORTS"),
              (std::vector<std::string>{"COM1=/dev/ttyS0", "COM3=/dev/ttyUSB0"}));
    EXPECT_EQ(Lines(saved, "DIALING"), (std::vector<std::string>{"Phone=222", "DialUsing=P"}));
    // A section absent from the file is added to hold the new key.
    EXPECT_EQ(Lines(saved, "Form1Orv2Main"), std::vector<std::string>{"Count=5"});
    EXPECT_EQ(FileText(path).find("; mapped by hand"), 0u);

    // Saved changes are not written again over a later edit.
    std::ofstream(path) << "[DIALING]\nDialUsing=T\n";
    // After a successful save the earlier changes are no longer pending, so only Phone goes into
    // the file just rewritten by hand; as its DIALING has no Phone, the key goes after DialUsing.
    ini.WriteString("DIALING", "Phone", "333");
    ASSERT_TRUE(ini.Save(path)) << ini.Error();
    ASSERT_TRUE(saved.Load(path)) << saved.Error();
    EXPECT_EQ(Lines(saved, "DIALING"), (std::vector<std::string>{"DialUsing=T", "Phone=333"}));
    // The PORTS section removed by hand is not brought back.
    EXPECT_TRUE(saved.Keys("PORTS").empty());
}

TEST(IniFile, ASaveNeverRewritesWhatItCannotRead) {
    const TTempFolder folder;
    const std::string path = folder.Path() + "/tvs.INI";
    std::ofstream(path) << "[PORTS]\nCOM1=/dev/ttyS0\n";
    TIniFile ini;
    ASSERT_TRUE(ini.Load(path));
    const std::string broken = "[PORTS]\nCOM1 /dev/ttyS0 typed without its sign\n";
    std::ofstream(path) << broken;

    // With nothing pending, Save succeeds without writing, even over a file it cannot parse.
    EXPECT_TRUE(ini.Save(path)) << "nothing changed: nothing to write";
    ini.WriteString("PORTS", "COM2", "/dev/ttyS1");
    // With a change pending, the unparsable line in the current file makes Save fail and leave its
    // bytes untouched.
    EXPECT_FALSE(ini.Save(path));
    EXPECT_EQ(ini.Error(), path + ": line 2 is not understood: \"COM1 /dev/ttyS0 typed without "
                                  "its sign\"; the file is left as it is");
    EXPECT_EQ(FileText(path), broken);

    // Mended by hand: the change still waits for its save.
    std::ofstream(path) << "[PORTS]\nCOM1=/dev/ttyS0\n";
    // The failed save kept COM2 pending, so once the file parses again the next Save writes it.
    ASSERT_TRUE(ini.Save(path)) << ini.Error();
    TIniFile saved;
    ASSERT_TRUE(saved.Load(path)) << saved.Error();
    EXPECT_EQ(Lines(saved, "PORTS"),
              (std::vector<std::string>{"COM1=/dev/ttyS0", "COM2=/dev/ttyS1"}));
}
// Two savers of one file at once (the window's exit and the dialling
// settings, or two programs): each reads the file the other wrote.
TEST(IniFile, SavesAtTheSameTimeTakeTurns) {
    const TTempFolder folder;
    const std::string path = folder.Path() + "/tvs.INI";
    constexpr int kSaves = 100;
    // Each thread has its own TIniFile and adds one new key per save; a saved key is no longer
    // pending, so a key lost to the other thread's overwrite would never be written again. The
    // loop stops at the first error.
    const auto saver = [&path](const char* section, std::string* error) {
        TIniFile ini;
        for (int i = 0; i < kSaves && error->empty(); ++i) {
            ini.WriteInteger(section, "Key" + std::to_string(i), i);
            if (!ini.Save(path)) *error = ini.Error();
        }
    };
    std::string errorA, errorB;
    std::thread a(saver, "A", &errorA), b(saver, "B", &errorB);
    a.join();
    b.join();
    ASSERT_EQ(errorA, "");
    ASSERT_EQ(errorB, "");
    TIniFile back;
    ASSERT_TRUE(back.Load(path));
    // Both sections hold all 100 keys only if no save discarded what the other had just written.
    EXPECT_EQ(back.Keys("A").size(), std::size_t{kSaves});
    EXPECT_EQ(back.Keys("B").size(), std::size_t{kSaves});
}

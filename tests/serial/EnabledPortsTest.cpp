// SPDX-License-Identifier: GPL-3.0-or-later
#include "SetEnabledCOM.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Appends each operator message to a vector the test owns. The reference must outlive the
// Recorder, which the fixture ensures by declaring reports before recorder.
class Recorder : public IOperatorMessages {
public:
    explicit Recorder(std::vector<std::string>& into) : into_(into) {}
    void ShowMessage(const std::string& text) override { into_.push_back(text); }

private:
    std::vector<std::string>& into_;
};

class EnabledPorts : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so dir must be declared above it, since members are initialized in
    // declaration order. The file itself does not exist until WriteFile creates it.
    std::string path = (dir.path() + "/Data/PortList.xml").toStdString();
    std::vector<std::string> reports;
    Recorder recorder{reports};
    // Creates the Data folder if needed and writes the text exactly as given. Opening with
    // WriteOnly truncates any earlier content.
    void WriteFile(const std::string& text) {
        QDir().mkpath(dir.path() + "/Data");
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string ReadFile() {
        QFile f(QString::fromStdString(path));
        // "(missing)" cannot be mistaken for real file content, so a test can tell an absent file
        // from an empty one.
        if (!f.open(QIODevice::ReadOnly)) return "(missing)";
        return f.readAll().toStdString();
    }
    // Renders each entry as NAME=mark followed by a space, for example "COM1=1 COM2=0 ", which is
    // the form every expectation uses.
    static std::string Marks(const TEnCOMList& list) {
        std::string out;
        for (int i = 0; i < list.Count(); ++i)
            out += list.Name(i) + "=" + std::to_string(list.Mark(i)) + " ";
        return out;
    }
};

// An empty root still gives fifteen entries, COM1 to COM15, each marked 0.
const char* kDefaults = "COM1=0 COM2=0 COM3=0 COM4=0 COM5=0 COM6=0 COM7=0 COM8=0 COM9=0 "
                        "COM10=0 COM11=0 COM12=0 COM13=0 COM14=0 COM15=0 ";

} // namespace

TEST_F(EnabledPorts, ReadingFollowsTheChildrenByNumber) {
    struct Case {
        const char* what;
        const char* xml;
        std::string marks;
    } cases[] = {
        {"empty root", "<PORTLIST/>", kDefaults},
        {"in order",
         "<PORTLIST><COM1 Type=\"boolean\" Value=\"1\"/><COM2 Type=\"boolean\" "
         "Value=\"0\"/></PORTLIST>",
         "COM1=1 COM2=0 "},
        {"a gap ends the names that can be found",
         "<PORTLIST><COM1 Value=\"1\"/><COM2 Value=\"1\"/><COM5 Value=\"1\"/></PORTLIST>",
         "COM1=1 COM2=1 "},
        {"no attributes reads off", "<PORTLIST><COM1/><COM2 Value=\"1\"/></PORTLIST>",
         "COM1=0 COM2=1 "},
        {"whitespace between elements",
         "<?xml version=\"1.0\"?>\n<PORTLIST>\n  <COM2 "
         "Value=\"1\"/>\n  <COM1 Value=\"1\"/>\n</PORTLIST>\n",
         "COM1=1 COM2=1 "},
    };
    // Each case rewrites the same file and builds a new list from it. The cases show the lookup:
    // it runs by number from COM1, so missing COM3 hides COM5. Order in the file does not matter,
    // and a child without Value reads as 0. No case may set Modified or report anything.
    for (const auto& c : cases) {
        WriteFile(c.xml);
        TEnCOMList list(path, &recorder);
        EXPECT_EQ(Marks(list), c.marks) << c.what;
        EXPECT_FALSE(list.Modified);
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(EnabledPorts, MissingFileGivesAnEmptyListAndNoFile) {
    {
        // The inner scope destroys the list before the file is checked, so anything written on
        // destruction would show up.
        TEnCOMList list(path, &recorder);
        EXPECT_EQ(list.Count(), 0);
    }
    // Loading a file that does not exist leaves no file behind.
    EXPECT_EQ(ReadFile(), "(missing)");
}

TEST_F(EnabledPorts, WriteFormNamesChildrenByPosition) {
    {
        // Add plus Modified, then destruction at the end of the scope, writes the file. Children
        // are named by position, so "COM7", added second, is written as COM2.
        TEnCOMList list(path);
        list.Add("COM1", 1);
        list.Add("COM7", 0);
        list.Modified = true;
    }
    EXPECT_EQ(ReadFile(), "<?xml version=\"1.0\" encoding=\"utf-8\"?><PORTLIST><COM1 "
                          "Type=\"boolean\" Value=\"1\"/><COM2 Type=\"boolean\" "
                          "Value=\"0\"/></PORTLIST>\n");
    TEnCOMList back(path);
    EXPECT_EQ(Marks(back), "COM1=1 COM2=0 ");
}

TEST_F(EnabledPorts, AToggleWithoutChangeStillWritesTheMarksAtTheEnd) {
    // The input uses spacing unlike the writer's. With Modified set, the list is rewritten in the
    // writer's own form, even though the marks end where they began.
    WriteFile("<PORTLIST><COM1 Value=\"1\"/><COM2   Value=\"0\" /></PORTLIST>");
    {
        TEnCOMList list(path);
        list.SetMark(1, 1);
        list.SetMark(1, 0); // a mark set by the program alone is not written
        list.Modified = true;
    }
    EXPECT_NE(ReadFile().find("<COM1 Type=\"boolean\" Value=\"1\"/><COM2 Type=\"boolean\" "
                              "Value=\"0\"/>"),
              std::string::npos);
}

TEST_F(EnabledPorts, BadFilesAreReportedReadAsFarAsPossibleAndKept) {
    // An unclosed element: the list stays empty, exactly one report is made, and the file is left
    // untouched.
    const std::string broken = "<PORTLIST><COM1 Value=\"1\"><COM2";
    WriteFile(broken);
    {
        TEnCOMList list(path, &recorder);
        EXPECT_EQ(list.Count(), 0);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("not a port list"), std::string::npos) << reports[0];
    }
    EXPECT_EQ(ReadFile(), broken) << "an unreadable file is not overwritten unasked";

    reports.clear();
    // A Value that is not 0 or 1 reads as 0 for that entry only, and COM2 is still read. The
    // single report names the element and quotes the bad value.
    const std::string badMark = "<PORTLIST><COM1 Value=\"yes\"/><COM2 Value=\"1\"/></PORTLIST>";
    WriteFile(badMark);
    {
        TEnCOMList list(path, &recorder);
        EXPECT_EQ(Marks(list), "COM1=0 COM2=1 ");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("COM1"), std::string::npos);
        EXPECT_NE(reports[0].find("\"yes\""), std::string::npos);
    }
    EXPECT_EQ(ReadFile(), badMark);
}

TEST_F(EnabledPorts, WriteFailureIsReported) {
    WriteFile("<PORTLIST/>");
    // PortList.xml is a file, so a path that treats it as a folder cannot be created. SaveToFile
    // returns false and reports once.
    TEnCOMList list((dir.path() + "/Data/PortList.xml/inside").toStdString(), &recorder);
    list.Add("COM1", 1);
    EXPECT_FALSE(list.SaveToFile());
    EXPECT_EQ(reports.size(), 1u);
}

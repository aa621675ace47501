// SPDX-License-Identifier: GPL-3.0-or-later
// The four reports and the composites over a device tree built by hand.
#include "Reports.h"

#include "AnsiText.h"
#include "FakeMetrics.h"
#include "ObjectsList.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>

namespace {

// Adds a device with program version "v1.2" and three attributes: name, serial and object. The
// attributes are added even when their values are empty. The address is stored as one byte; a
// transmitter's high nibble shows as its hub channel, so 0x31 prints as "Transmitter 3".
TLANObject& AddDevice(TObjectsList& list, int type, int address, const std::string& name,
                      const std::string& serial = "", const std::string& object = "") {
    TLANObject& d = *list.AddDevice();
    d.Definition().SetDevID(type);
    d.Definition().SetLanAddress(static_cast<std::uint8_t>(address));
    d.Definition().SetProgramVersion("v1.2");
    for (const auto& [n, v] : {std::pair{"Device Name", name}, std::pair{"Serial", serial},
                               std::pair{"Object", object}}) {
        d.Attributes().AddItem();
        d.Attributes().SetName(n);
        d.Attributes().SetValue(v);
    }
    return d;
}

// Each parameter has the unit "V" and threshold 3. After each addition, the definition's parameter
// count is kept equal to the number of items.
void AddParameter(TLANObject& d, const std::string& name, int format, int value, int min, int max) {
    TParameters& p = d.Parameters();
    p.AddItem();
    p.SetName(name);
    p.SetDim("V");
    p.SetFormat(format);
    p.SetValue(value);
    p.SetMin(min);
    p.SetMax(max);
    p.SetThreshold(3);
    d.Definition().SetParamCount(p.ItemCount());
}

// The detail lines of a single form's only page: those after the column
// captions and before the footer.
std::vector<std::string> DetailLines(std::unique_ptr<TReportForm> form,
                                     const std::string& lastCaption) {
    // Lines() of the first page of a single form. Detail lines are collected after the line that
    // ends with `lastCaption`. The loop bound i + 1 < size leaves out the last line, the footer.
    const auto lines = LayOutForm(std::move(form))[0].Lines();
    std::vector<std::string> details;
    bool in = false;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (in) details.push_back(lines[i]);
        // The caption line joins all column captions, for example "Type Name Serial Number
        // ProgramVersion", so only its ending is matched.
        if (lines[i].size() >= lastCaption.size() &&
            lines[i].compare(lines[i].size() - lastCaption.size(), lastCaption.size(),
                             lastCaption) == 0)
            in = true;
    }
    return details;
}

} // namespace

// Values equal to the minimum or maximum get no mark. Texts that are not numbers, such as "ON", ""
// and "1.2.3", get no mark either.
TEST(ParameterMark, BelowMinAndAboveMaxOnlyMaxItselfIsInRange) {
    const struct {
        const char *value, *min, *max, *mark;
    } cases[] = {
        {"4.5", "5.0", "10.0", "<"}, {"10.0", "5.0", "10.0", ""}, {"10.5", "5.0", "10.0", ">"},
        {"5.0", "5.0", "10.0", ""},  {"-1", "0", "10", "<"},      {"ON", "0", "1", ""},
        {"", "0", "1", ""},          {"1.2.3", "0", "1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParameterMark(c.value, c.min, c.max), c.mark) << c.value;
}

// The amplifier is row 1; its type text is not checked. Its children follow as rows 2 and 3:
// address 0x31 with type 2 prints "Transmitter 3", and type 10 prints "Exciter". The object
// attribute "Mast 7" fills the line below the title.
TEST(DeviceListReport, TheDeviceThenItsChildrenNumberedWithHubChannels) {
    TObjectsList site;
    TLANObject& amp = AddDevice(site, 30, 0x05, "Amp A", "S1", "Mast 7");
    AddDevice(amp.Children(), 2, 0x31, "Tx 1", "S2");
    AddDevice(amp.Children(), 10, 0x32, "Ex 1", "S3");
    const auto lines = DetailLines(MakeDeviceListReport(amp), "ProgramVersion");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 2), "1 ");
    EXPECT_NE(lines[0].find("Amp A S1 v1.2"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "2 Transmitter 3 Tx 1 S2 v1.2");
    EXPECT_EQ(lines[2], "3 Exciter Ex 1 S3 v1.2");
    const auto all = LayOutForm(MakeDeviceListReport(amp))[0].Lines();
    EXPECT_EQ(all[1], "Object Mast 7");
}

// Format 0x01 divides by ten: 45 gives "4.5" and 50 gives "5.0". The mark comes before the row
// number, so in-range rows begin with their number. The threshold is printed unchanged.
TEST(ParameterListReport, ValuesInTheirFormatWithPrintedMarks) {
    TObjectsList site;
    TLANObject& ex = AddDevice(site, 10, 0x06, "Exciter A");
    AddParameter(ex, "Low", 0x01, 45, 50, 100);
    AddParameter(ex, "AtMax", 0x01, 100, 50, 100);
    AddParameter(ex, "High", 0x01, 105, 50, 100);
    // The page header reads the device's type text, then its name.
    const auto all = LayOutForm(MakeParameterListReport(ex))[0].Lines();
    EXPECT_EQ(all[0], "Exciter Exciter A");
    EXPECT_EQ(all[1], "Parameters List");
    const auto lines = DetailLines(MakeParameterListReport(ex), "Threshold");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"< 1 Low V 4.5 5.0 10.0 3", "2 AtMax V 10.0 5.0 10.0 3",
                                        "> 3 High V 10.5 5.0 10.0 3"}));
}

// The value and its unit stand side by side. The row's eighth field, "7", does not appear in the
// printed line. An empty list gives no detail lines.
TEST(HistoryReport, ValueWithItsUnitAndNoLinesForAnEmptyList) {
    THistoryListRow row{"1", "12.12.2026 10:00", "Exciter", "Power", "12.5", "V", "2", "7"};
    EXPECT_EQ(DetailLines(MakeHistoryReport({row}), "State"),
              (std::vector<std::string>{"1 12.12.2026 10:00 Exciter Power 12.5 V 2"}));
    EXPECT_TRUE(DetailLines(MakeHistoryReport({}), "State").empty());
}

TEST(SessionReport,
     FirstDeviceIsPrintedWithoutMovingTheSelectionAndAnEmptyListLeavesItsLabelsEmpty) {
    // The selection is on index 1, but the report prints the device at index 0, the server, and
    // the selection stays on index 1.
    TObjectsList site;
    AddDevice(site, 1, 0x02, "Server A", "S9");
    AddDevice(site, 10, 0x06, "Exciter A");
    site.SetItemIndex(1);
    const auto lines = LayOutForm(MakeSessionReport("12.12.2026 10:00", "Hill", site))[0].Lines();
    // Printing changes nothing the operator sees.
    EXPECT_EQ(site.ItemIndex(), 1);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Orv Report", "Session 12.12.2026 10:00", "Object Hill",
                                        "Type Name Serial Number ProgramVersion",
                                        "Server Server A S9 v1.2", "Date 2026-12-12 Page 1"}));
    TObjectsList empty;
    // With no devices, the row under the captions is an empty line, and the footer still follows.
    const auto none = LayOutForm(MakeSessionReport("d", "s", empty))[0].Lines();
    EXPECT_EQ(none, (std::vector<std::string>{"Orv Report", "Session d", "Object s",
                                              "Type Name Serial Number ProgramVersion", "",
                                              "Date 2026-12-12 Page 1"}));
}

// Each page of the offline document by what it shows: "session", a
// device list as "devices:" and its lines, a parameter list by its title.
std::vector<std::string> OfflinePages(const TObjectsList& site) {
    // Pages are recognised by their first line: "Orv Report" for the session, "Devices List" for a
    // device list, and otherwise the page header of a parameter list.
    std::vector<std::string> out;
    for (const auto& p : LayOut(OfflineDocument("d", "s", site, "today"), {}, TFakeMetrics{})) {
        const auto lines = p.Lines();
        if (lines[0] == "Orv Report") {
            out.push_back("session");
        } else if (lines[0] == "Devices List") {
            std::string text = "devices:";
            // Title, object and captions above, the footer below.
            for (std::size_t i = 3; i + 1 < lines.size(); ++i)
                text += " [" + lines[i] + "]";
            out.push_back(text);
        } else {
            out.push_back(lines[0]);
        }
    }
    return out;
}

// Case 1: the server has no parameters, so it gets a device list but no parameter page. Case 2:
// the hub (type 90) gets no page. The amplifier's list shows its two children; Tx 1 also gets a
// parameter page, and Tx 2, which has no parameters, gets only a list. Tx 1 is also referred to
// from the site list, yet it appears only once. Case 3: the hub's child comes first, then Exciter
// B, then Exciter A.
TEST(OfflineDocument, EveryDeviceInTreeOrderWithItsDeviceListSkippingHubs) {
    const struct {
        const char* name;
        std::function<void(TObjectsList&)> build;
        std::vector<std::string> pages;
    } cases[] = {
        {"a site without a hub: each device identified, not only the first",
         [](TObjectsList& site) {
             AddDevice(site, 1, 0x02, "Server", "S-1");
             TLANObject& ex = AddDevice(site, 10, 0x06, "Exciter A", "E-1");
             AddParameter(ex, "P", 0, 1, 0, 2);
         },
         {"session", "devices: [1 Server Server S-1 v1.2]",
          "devices: [1 Exciter Exciter A E-1 v1.2]", "Exciter Exciter A"}},
        {"a device with children lists them; each child has its own list too",
         [](TObjectsList& site) {
             AddDevice(site, 90, 0x04, "Hub");
             TLANObject& ex = AddDevice(site, 10, 0x06, "Exciter A");
             for (int i = 0; i < 5; ++i)
                 AddParameter(ex, "P" + std::to_string(i), 0, 1, 0, 2);
             TLANObject& amp = AddDevice(site, 30, 0x07, "Amp A");
             AddParameter(amp, "Out", 0, 1, 0, 2);
             TLANObject& c1 = AddDevice(amp.Children(), 2, 0x11, "Tx 1");
             c1.Definition().SetOwner(0x07);
             AddParameter(c1, "Fwd", 0, 1, 0, 2);
             AddDevice(amp.Children(), 2, 0x12, "Tx 2").Definition().SetOwner(0x07);
             // The site list also refers to a child, as during a session.
             site.AppendReference(&c1);
         },
         {"session", "devices: [1 Exciter Exciter A v1.2]", "Exciter Exciter A",
          "devices: [1 Amplifier Amp A v1.2] [2 Transmitter 1 Tx 1 v1.2] [3 Transmitter 1 Tx 2 "
          "v1.2]",
          "Amplifier Amp A", "devices: [1 Transmitter 1 Tx 1 v1.2]", "Transmitter Tx 1",
          "devices: [1 Transmitter 1 Tx 2 v1.2]"}},
        {"the order the tree shows: a hub found last comes first",
         [](TObjectsList& site) {
             // Found in this order: two bus devices, then the hub; one bus
             // device carries hub channel 3 in its address and stands
             // behind the hub.
             TLANObject& exA = AddDevice(site, 10, 0x06, "Exciter A");
             AddParameter(exA, "P", 0, 1, 0, 2);
             TLANObject& exB = AddDevice(site, 10, 0x35, "Exciter B");
             AddParameter(exB, "P", 0, 1, 0, 2);
             TLANObject& hub = AddDevice(site, 90, 0x04, "Hub");
             TLANObject& tx = AddDevice(hub.Children(), 2, 0x21, "Tx");
             tx.Definition().SetOwner(0x04);
             AddParameter(tx, "Fwd", 0, 1, 0, 2);
         },
         {"session", "devices: [1 Transmitter 2 Tx v1.2]", "Transmitter Tx",
          "devices: [1 Exciter Exciter B v1.2]", "Exciter Exciter B",
          "devices: [1 Exciter Exciter A v1.2]", "Exciter Exciter A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TObjectsList site;
        c.build(site);
        EXPECT_EQ(OfflinePages(site), c.pages);
    }
}

// Stored texts are read in the program's code page, the one the INI file
// names, as everywhere else.
TEST(SessionReport, StoredEightBitTextsPrintInTheProgramsCodePageAndControlsAsBlanks) {
    // In the windows-1252 case, ESC becomes a blank, so "\x1b[2J" prints as " [2J". CR and LF each
    // become a blank, which leaves two blanks before "x".
    const struct {
        const char* codePage;
        const char *device, *site;
        const char *deviceLine, *siteLine;
    } cases[] = {
        {"windows-1252", "Sender M\xfcnchen \x80\x1b[2J", "Col de la Fa\xeftou\r\nx",
         "Server Sender M\u00fcnchen \u20ac [2J v1.2", "Object Col de la Fa\u00eftou  x"},
        {"windows-1251", "\xcf\xe5\xf0\xe5\xe4\xe0\xf2\xf7\xe8\xea", "\xc3\xee\xf0\xe0",
         "Server \u041f\u0435\u0440\u0435\u0434\u0430\u0442\u0447\u0438\u043a v1.2",
         "Object \u0413\u043e\u0440\u0430"},
    };
    // The destructor puts the default code page back even when an ASSERT leaves the test early, so
    // later tests read texts as usual.
    struct TRestore {
        ~TRestore() { SetTextCodePage(kDefaultCodePage); }
    } restore;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        ASSERT_TRUE(SetTextCodePage(c.codePage));
        TObjectsList site;
        AddDevice(site, 1, 0x02, c.device);
        const auto lines = LayOutForm(MakeSessionReport("d", c.site, site))[0].Lines();
        EXPECT_EQ(lines[2], c.siteLine);
        EXPECT_EQ(lines[4], c.deviceLine);
    }
}

TEST(PageFooter, PrintsTheProgramsDateAndTimeText) {
    // The footer's date and time text has the form dd.mm.yyyy hh:mm:ss.
    EXPECT_TRUE(
        std::regex_match(PrintDateTimeText(), std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")))
        << PrintDateTimeText();
}

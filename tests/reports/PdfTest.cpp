// SPDX-License-Identifier: GPL-3.0-or-later
// Documents written as PDF files and read back with pdftotext.
#include "ObjectsList.h"
#include "ReportPrinter.h"
#include "Reports.h"
#include "TempFolder.h"

#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace {

// The text of one page (1-based), laid out as on paper.
std::string PageText(const std::string& pdf, int page) {
    // pdftotext writes to "-" (standard output) and reads just the asked page through -f and -l. A
    // timeout after 30 seconds or a nonzero exit gives a fixed text instead of the page, so every
    // find-based expectation fails and prints that text.
    QProcess p;
    p.start("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page),
                          QString::fromStdString(pdf), "-"});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return "pdftotext failed";
    return p.readAllStandardOutput().toStdString();
}

// A line of pdfinfo's answer, after its "Name:".
std::string PdfInfo(const std::string& pdf, const QString& name) {
    // pdfinfo prints lines such as "Pages: 3". The exit code is not checked, so a failed run gives
    // no matching line and the function returns an empty string.
    QProcess p;
    p.start("pdfinfo", {QString::fromStdString(pdf)});
    p.waitForFinished(30000);
    // For "Page size" the prefix is "Page size:", and the result is the trimmed rest of that line.
    for (const QString& line : QString(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith(name + ":")) return line.mid(name.size() + 1).trimmed().toStdString();
    return {};
}

int PageCount(const std::string& pdf) {
    const std::string pages = PdfInfo(pdf, "Pages");
    // -1 stands for "pdfinfo gave no count", so a missing Pages line fails the comparison and
    // std::stoi never sees an empty string.
    return pages.empty() ? -1 : std::stoi(pages);
}

// Adds a device with type 10 and LAN address 6, one "Device Name" attribute and `parameters`
// parameters in format 0x01. The first parameter has value 45 and each later one 75, against a
// range of 50 to 100; the reports print these as 4.5, 7.5, 5.0 and 10.0. The first parameter is
// below its minimum, so it carries the "<" mark.
TLANObject& Exciter(TObjectsList& site, int parameters) {
    TLANObject& d = *site.AddDevice();
    d.Definition().SetDevID(10);
    d.Definition().SetLanAddress(6);
    d.Attributes().AddItem();
    d.Attributes().SetName("Device Name");
    d.Attributes().SetValue("Main exciter");
    for (int i = 0; i < parameters; ++i) {
        d.Parameters().AddItem();
        d.Parameters().SetName("Forward power " + std::to_string(i + 1));
        d.Parameters().SetDim("W");
        d.Parameters().SetFormat(0x01);
        d.Parameters().SetValue(i == 0 ? 45 : 75);
        d.Parameters().SetMin(50);
        d.Parameters().SetMax(100);
    }
    // The count kept in the definition is set to match the parameter items just added.
    d.Definition().SetParamCount(parameters);
    return d;
}

} // namespace

// One exciter gives three pages: the session, the device list and the parameter list.
TEST(PdfReport, TextsStandWhereTheLayoutPutThem) {
    TTempFolder dir;
    TObjectsList site;
    Exciter(site, 3);
    const std::string pdf = dir.Path() + "/report.pdf";
    std::string error;
    ASSERT_TRUE(WritePdf(pdf, TPaper::A4,
                         OfflineDocument("12.12.2026 10:00", "Hill", site, "2026-12-12"), error))
        << error;
    EXPECT_EQ(PageCount(pdf), 3);
    const std::string first = PageText(pdf, 1);
    for (const char* s : {"Orv Report", "Session", "12.12.2026 10:00", "Object", "Hill",
                          "Serial Number", "Main exciter", "Date", "2026-12-12", "Page"})
        EXPECT_NE(first.find(s), std::string::npos) << s << " in\n" << first;
    // Page 2 must show the device list's title and, after it, row 1 with type "Exciter" and the
    // name "Main exciter", with any lines between them.
    EXPECT_TRUE(std::regex_search(PageText(pdf, 2),
                                  std::regex("Devices List[^]*1\\s+Exciter\\s+Main exciter")))
        << PageText(pdf, 2);
    // Despite its name, this holds page 3, the parameter list.
    const std::string second = PageText(pdf, 3);
    EXPECT_NE(second.find("Parameters List"), std::string::npos) << second;
    // The mark stands before its number, the columns after each other.
    EXPECT_TRUE(std::regex_search(second, std::regex("<\\s+1\\s+Forward power 1\\s"))) << second;
    // Row 2 is in range, so it carries no mark. Its unit, value, minimum and maximum must stand
    // left to right in that order.
    const auto row = second.find("Forward power 2");
    ASSERT_NE(row, std::string::npos);
    const std::string line = second.substr(row, second.find('\n', row) - row);
    EXPECT_LT(line.find("W"), line.find("7.5"));
    EXPECT_LT(line.find("7.5"), line.find("5.0"));
    EXPECT_LT(line.find("5.0"), line.find("10.0"));
}

// 200 parameters on Letter paper must spread over at least three pages, with each page numbered in
// its footer.
TEST(PdfReport, ALongParameterListRunsOverNumberedPages) {
    TTempFolder dir;
    TObjectsList site;
    Exciter(site, 200);
    TReportDocument doc;
    // The document holds only the parameter list, so every page comes from that one form.
    doc.printDate = "2026-12-12";
    doc.Add(MakeParameterListReport(*site.GetDevice(0)));
    const std::string pdf = dir.Path() + "/long.pdf";
    std::string error;
    ASSERT_TRUE(WritePdf(pdf, TPaper::Letter, doc, error)) << error;
    const int pages = PageCount(pdf);
    ASSERT_GE(pages, 3);
    std::string all;
    for (int p = 1; p <= pages; ++p) {
        const std::string text = PageText(pdf, p);
        EXPECT_NE(text.find("Page " + std::to_string(p)), std::string::npos) << text;
        all += text;
    }
    for (int i = 1; i <= 200; ++i)
        EXPECT_NE(all.find("Forward power " + std::to_string(i) + " "), std::string::npos) << i;
}

// The target sits in a subfolder that does not exist. WritePdf must fail, name the path in its
// error, and create neither the folder nor a partial file.
TEST(PdfReport, AFileThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
    TTempFolder dir;
    TReportDocument doc;
    std::string error;
    const std::string path = dir.Path() + "/missing/report.pdf";
    EXPECT_FALSE(WritePdf(path, TPaper::A4, doc, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// The paper is the one asked for, in portrait, on every page.
TEST(PdfReport, PagesAreTheChosenPaperInPortrait) {
    TTempFolder dir;
    TObjectsList site;
    Exciter(site, 3);
    // A4 is 595.28 by 841.89 points, so pdfinfo may round its height to 841 or 842 and may add
    // decimals. Letter is exactly 612 by 792.
    for (const auto& [paper, size] :
         {std::pair{TPaper::A4, R"(595(\.\d+)? x 84[12](\.\d+)? pts \(A4\))"},
          std::pair{TPaper::Letter, R"(612 x 792 pts \(letter\))"}}) {
        const std::string pdf = dir.Path() + "/paper.pdf";
        std::string error;
        ASSERT_TRUE(WritePdf(pdf, paper, OfflineDocument("d", "s", site, "today"), error)) << error;
        EXPECT_TRUE(std::regex_match(PdfInfo(pdf, "Page size"), std::regex(size)))
            << PdfInfo(pdf, "Page size");
        // A rotation of "0" together with a height greater than the width means the pages are
        // stored upright in portrait.
        EXPECT_EQ(PdfInfo(pdf, "Page rot"), "0");
    }
}

// The preview's printer starts from the reports' page, not from what the
// print system would choose.
TEST(ReportPrinter, ThePrinterIsSetUpForA4PortraitAndOneCopy) {
    // The printer starts on Letter paper in landscape, with 20-point margins and three copies.
    // Each expectation below can then pass only if SetUpReportPrinter changed that setting.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape,
                                      QMarginsF(20, 20, 20, 20)));
    printer.setCopyCount(3);
    SetUpReportPrinter(printer);
    const QPageLayout layout = printer.pageLayout();
    EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
    EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
    EXPECT_TRUE(printer.fullPage());
    EXPECT_EQ(printer.copyCount(), 1);
    // fullRectPoints covers the whole sheet, ignoring margins: 595.3 by 841.9 points is A4 in
    // portrait.
    const QRectF page = printer.pageLayout().fullRectPoints();
    EXPECT_NEAR(page.width(), 595.3, 0.5);
    EXPECT_NEAR(page.height(), 841.9, 0.5);
}

// A site without a hub: the printed session names every device with its
// serial number and program version.
TEST(PdfReport, ThePrintedSessionIdentifiesEveryDevice) {
    // The three devices have no parameters and none of them is a hub. Each one therefore gets only
    // a device-list page after the session page.
    TTempFolder dir;
    TObjectsList site;
    const struct {
        int type, address;
        const char *name, *serial, *version;
    } devices[] = {
        {1, 2, "Site Server", "SS200-0042", "SRV 3.12"},
        {50, 3, "System Controller", "SC40-0118", "SYS 2.07"},
        {30, 4, "Output Amplifier", "PA-7731", "AMP 5.10"},
    };
    for (const auto& d : devices) {
        TLANObject& device = *site.AddDevice();
        device.Definition().SetDevID(d.type);
        device.Definition().SetLanAddress(static_cast<std::uint8_t>(d.address));
        device.Definition().SetProgramVersion(d.version);
        for (const auto& [name, value] :
             {std::pair{"Device Name", d.name}, std::pair{"Serial Number", d.serial},
              std::pair{"Object Name", "Hill"}}) {
            device.Attributes().AddItem();
            device.Attributes().SetName(name);
            device.Attributes().SetValue(value);
        }
    }
    const std::string pdf = dir.Path() + "/session.pdf";
    std::string error;
    ASSERT_TRUE(WritePdf(pdf, TPaper::A4, OfflineDocument("d", "Hill", site, "today"), error))
        << error;
    ASSERT_EQ(PageCount(pdf), 4) << "the session, then one device list per device";
    for (int i = 0; i < 3; ++i) {
        // Page 1 is the session, so device i is on page i + 2.
        const std::string page = PageText(pdf, i + 2);
        EXPECT_NE(page.find("Devices List"), std::string::npos) << page;
        for (const char* text : {devices[i].name, devices[i].serial, devices[i].version})
            EXPECT_NE(page.find(text), std::string::npos) << text << " in\n" << page;
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Documents written as PDF files and read back with pdftotext.
#include "ObjectsList.h"
#include "ReportPrinter.h"
#include "Reports.h"
#include "TempFolder.h"

#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace {

// The text of one page (1-based), laid out as on paper.
std::string PageText(const std::string& pdf, int page) {
    QProcess p;
    p.start("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page),
                          QString::fromStdString(pdf), "-"});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return "pdftotext failed";
    return p.readAllStandardOutput().toStdString();
}

int PageCount(const std::string& pdf) {
    QProcess p;
    p.start("pdfinfo", {QString::fromStdString(pdf)});
    p.waitForFinished(30000);
    for (const QString& line : QString(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
}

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
    d.Definition().SetParamCount(parameters);
    return d;
}

} // namespace

TEST(PdfReport, TextsStandWhereTheLayoutPutThem) {
    TTempFolder dir;
    TObjectsList site;
    Exciter(site, 3);
    const std::string pdf = dir.Path() + "/report.pdf";
    std::string error;
    ASSERT_TRUE(WritePdf(pdf, TPaper::A4,
                         OfflineDocument("12.12.2026 10:00", "Hill", site, "2026-12-12"), error))
        << error;
    EXPECT_EQ(PageCount(pdf), 2);
    const std::string first = PageText(pdf, 1);
    for (const char* s : {"Orv Report", "Session", "12.12.2026 10:00", "Object", "Hill",
                          "Serial Number", "Main exciter", "Date", "2026-12-12", "Page"})
        EXPECT_NE(first.find(s), std::string::npos) << s << " in\n" << first;
    const std::string second = PageText(pdf, 2);
    EXPECT_NE(second.find("Parameters List"), std::string::npos) << second;
    // The mark stands before its number, the columns after each other.
    EXPECT_TRUE(std::regex_search(second, std::regex("<\\s+1\\s+Forward power 1\\s"))) << second;
    const auto row = second.find("Forward power 2");
    ASSERT_NE(row, std::string::npos);
    const std::string line = second.substr(row, second.find('\n', row) - row);
    EXPECT_LT(line.find("W"), line.find("7.5"));
    EXPECT_LT(line.find("7.5"), line.find("5.0"));
    EXPECT_LT(line.find("5.0"), line.find("10.0"));
}

TEST(PdfReport, ALongParameterListRunsOverNumberedPages) {
    TTempFolder dir;
    TObjectsList site;
    Exciter(site, 200);
    TReportDocument doc;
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

TEST(PdfReport, AFileThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
    TTempFolder dir;
    TReportDocument doc;
    std::string error;
    const std::string path = dir.Path() + "/missing/report.pdf";
    EXPECT_FALSE(WritePdf(path, TPaper::A4, doc, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

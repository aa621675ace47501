// SPDX-License-Identifier: GPL-3.0-or-later
// The banded report engine's layout step: report forms (page header, title,
// detail and page footer bands of text labels) laid out into pages of
// positioned text boxes. Plain C++ so that page breaks are tested without
// painting; text is measured through ITextMetrics, in points.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct TFontSpec {
    double points = 8;
    bool bold = false;
    bool italic = false;
    bool operator==(const TFontSpec&) const = default;
};

// What a label shows: its own text, or a value the engine knows only while
// it places the page footer.
enum class TLabelField { Text, PrintDate, PageNumber };

// A label sizes itself to its text. With a column it stands in that column
// of the report's grid (right-aligned there when `alignRight`); without one
// it follows the previous label of its line after a blank, or stands flush
// against the right margin when `alignRight`.
struct TLabel {
    std::string text;
    TFontSpec font;
    int column = -1;
    bool alignRight = false;
    TLabelField field = TLabelField::Text;
};

using TBandLine = std::vector<TLabel>;

struct TBand {
    std::vector<TBandLine> lines;
    double spaceAfter = 0;
    bool Empty() const { return lines.empty(); }
};

// One report form. The engine asks for the bands; the detail band comes one
// line at a time from NextDetail after BeforePrint has reset the form, and
// the engine may run that sequence more than once (it measures the columns
// in a first pass).
class TReportForm {
public:
    virtual ~TReportForm() = default;
    virtual TBand PageHeader() const { return {}; }
    virtual TBand Title() const { return {}; }
    virtual TBand PageFooter() const;
    virtual void BeforePrint() {}
    // Fills `detail` and answers true while there is one more detail line.
    virtual bool NextDetail(TBand& detail) {
        (void)detail;
        return false;
    }
};

// Several forms printed as one document, each starting on a new page; the
// page numbers run through the whole document.
class TReportDocument {
public:
    void Add(std::unique_ptr<TReportForm> form) { forms_.push_back(std::move(form)); }
    const std::vector<std::unique_ptr<TReportForm>>& Forms() const { return forms_; }
    // The date the page footers print, as display text.
    std::string printDate;

private:
    std::vector<std::unique_ptr<TReportForm>> forms_;
};

class ITextMetrics {
public:
    virtual ~ITextMetrics() = default;
    virtual double Width(const std::string& text, const TFontSpec& font) const = 0;
    virtual double Ascent(const TFontSpec& font) const = 0;
    // The distance from one line's top to the next one's.
    virtual double LineHeight(const TFontSpec& font) const = 0;
};

// Page size and margins, in points.
struct TPageSetup {
    double width = 595.28;
    double height = 841.89;
    double margin = 42.5;
    double columnGap = 12;
};

struct TTextBox {
    double x = 0, y = 0, width = 0, height = 0, ascent = 0;
    std::string text;
    TFontSpec font;
};

struct TLayoutPage {
    std::vector<TTextBox> boxes;
    // The text of the boxes on one line, left to right, joined by blanks;
    // for tests and diagnostics.
    std::vector<std::string> Lines() const;
};

// Lays out every form of the document. The forms' detail counters are left
// at their end.
std::vector<TLayoutPage> LayOut(const TReportDocument& document, const TPageSetup& page,
                                const ITextMetrics& metrics);

// The page footer every report shares: "Date" and the print date on the
// left, "Page" and the page number on the right.
TBand StandardPageFooter();

// SPDX-License-Identifier: GPL-3.0-or-later
// The banded layout: page breaks, the bands every page gets, columns.
#include "FakeMetrics.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

// A form with a page header, a title and `lines` detail lines, each as tall
// as `lineLines` text lines.
class TNumbers : public TReportForm {
public:
    // `lines` is the number of detail bands. Each band holds `lineLines` text lines.
    TNumbers(int lines, int lineLines = 1) : lines_(lines), lineLines_(lineLines) {}
    TBand PageHeader() const override { return {{{TLabel{"Header", {12, true, true}}}}}; }
    TBand Title() const override { return {{{TLabel{"Numbers", {10, true}}}}}; }
    // The form is rewound here, so each layout pass starts again from detail n0.
    void BeforePrint() override {
        next_ = 0;
        ++resets;
    }
    // Every line of band k carries the same text "n<k>". A tall band therefore shows its number on
    // each of its lines. The method returns false once `lines_` bands have been given.
    bool NextDetail(TBand& detail) override {
        if (next_ >= lines_) return false;
        for (int i = 0; i < lineLines_; ++i)
            detail.lines.push_back({TLabel{"n" + std::to_string(next_), {}, 0}});
        ++next_;
        return true;
    }
    int resets = 0;

private:
    int lines_, lineLines_, next_ = 0;
};

// Box texts in the order the page stores them.
std::vector<std::string> TextsOf(const TLayoutPage& page) {
    std::vector<std::string> texts;
    for (const auto& b : page.boxes)
        texts.push_back(b.text);
    return texts;
}

int Count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
}

} // namespace

// A 200-point page with 20-point margins cannot hold 30 detail lines plus the header, title and
// footer, so the layout must break onto more than two pages.
TEST(ReportLayout, DetailLinesThatDoNotFitGoOnNewPagesWithHeaderAndFooter) {
    TPageSetup page;
    page.height = 200;
    page.margin = 20;
    const auto pages = LayOutForm(std::make_unique<TNumbers>(30), page);
    ASSERT_GT(pages.size(), 2u);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        const auto lines = pages[p].Lines();
        EXPECT_EQ(lines.front(), "Header");
        EXPECT_EQ(lines.back(), "Date 2026-12-12 Page " + std::to_string(p + 1));
        // The footer sits below every other box and inside the margin.
        double footerTop = 0;
        for (const auto& b : pages[p].boxes)
            if (b.text == "Page") footerTop = b.y;
        for (const auto& b : pages[p].boxes) {
            // The 1e-9 allows for rounding in the summed double coordinates.
            EXPECT_LE(b.y + b.height, page.height - page.margin + 1e-9);
            if (b.text.rfind('n', 0) == 0) {
                EXPECT_LE(b.y + b.height, footerTop + 1e-9);
            }
        }
    }
    // Every line once, in order, across the pages.
    std::vector<std::string> all;
    // Only texts of the form "n<digit>..." are detail lines. This keeps out "Numbers" and the
    // footer texts.
    for (const auto& p : pages)
        for (const auto& t : TextsOf(p))
            if (t.size() > 1 && t[0] == 'n' && std::isdigit(static_cast<unsigned char>(t[1])))
                all.push_back(t);
    ASSERT_EQ(all.size(), 30u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(all[i], "n" + std::to_string(i));
    // The title band is printed on the first page only. The header band is repeated on every page.
    EXPECT_EQ(Count(TextsOf(pages[0]), "Numbers"), 1);
    EXPECT_EQ(Count(TextsOf(pages[1]), "Numbers"), 0);
}

// Each band of 40 lines is far taller than a 120-point page. Each one must still appear once, on
// its own page, and the layout must stop instead of looping.
TEST(ReportLayout, ABandTallerThanAPageIsPlacedOnceAndTheLayoutEnds) {
    TPageSetup page;
    page.height = 120;
    page.margin = 10;
    const auto pages = LayOutForm(std::make_unique<TNumbers>(2, 40), page);
    // The title's page, then one page per oversized band.
    ASSERT_EQ(pages.size(), 3u);
    // Index 0 is the page header, so index 1 is the band's first line.
    EXPECT_EQ(pages[1].Lines()[1], "n0");
    EXPECT_EQ(pages[2].Lines()[1], "n1");
}

// With zero detail lines, the single page still carries the header, the title and the footer.
TEST(ReportLayout, AFormWithoutDetailLinesStillPrintsItsBands) {
    const auto pages = LayOutForm(std::make_unique<TNumbers>(0));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Lines(),
              (std::vector<std::string>{"Header", "Numbers", "Date 2026-12-12 Page 1"}));
}

// The two forms have one line each but land on two pages. The page number runs on across forms,
// and the footer uses the document's printDate "d".
TEST(ReportLayout, EveryFormStartsANewPageAndPagesAreNumberedThroughout) {
    TReportDocument doc;
    doc.printDate = "d";
    doc.Add(std::make_unique<TNumbers>(1));
    doc.Add(std::make_unique<TNumbers>(1));
    const auto pages = LayOut(doc, {}, TFakeMetrics{});
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].Lines().back(), "Date d Page 2");
}

// The third column is flagged right-aligned. It holds "9", "99" and "999", while the name column
// holds one long name.
TEST(ReportLayout, ColumnsAreAsWideAsTheirWidestTextSoNothingOverlaps) {
    class TGrid : public TReportForm {
    public:
        TBand Title() const override {
            return {{{TLabel{"N", {}, 0}, TLabel{"Name", {}, 1}, TLabel{"Value", {}, 2, true}}}};
        }
        void BeforePrint() override { i_ = 0; }
        bool NextDetail(TBand& d) override {
            static const char* names[] = {"a", "a rather long parameter name", "b"};
            if (i_ >= 3) return false;
            d.lines.push_back({TLabel{std::to_string(i_ + 1), {}, 0}, TLabel{names[i_], {}, 1},
                               TLabel{std::string(i_ + 1, '9'), {}, 2, true}});
            ++i_;
            return true;
        }

    private:
        int i_ = 0;
    };
    const auto pages = LayOutForm(std::make_unique<TGrid>());
    ASSERT_EQ(pages.size(), 1u);
    // Boxes are grouped into rows by their y; std::map keeps the rows in top-to-bottom order.
    std::map<double, std::vector<TTextBox>> rows;
    for (const auto& b : pages[0].boxes)
        rows[b.y].push_back(b);
    double valueRight = -1;
    for (auto& [y, row] : rows) {
        std::sort(row.begin(), row.end(), [](auto& a, auto& b) { return a.x < b.x; });
        // Sorted by x, each box in a row must start at or after the right edge of the box before
        // it.
        for (std::size_t i = 1; i < row.size(); ++i)
            EXPECT_GE(row[i].x, row[i - 1].x + row[i - 1].width) << row[i].text;
        // Rows of three boxes are the caption row and the detail rows. Their value boxes must all
        // share one right edge.
        if (row.size() == 3) {
            // Right-aligned numbers share their right edge.
            const double right = row[2].x + row[2].width;
            if (valueRight < 0) valueRight = right;
            EXPECT_DOUBLE_EQ(right, valueRight);
        }
    }
}

// Row 2's name is 300 copies of a two-byte character, 600 bytes in all, far wider than the page.
TEST(ReportLayout, AGridWiderThanThePaperCutsItsWidestTextsAtTheMargin) {
    // A name far wider than the page between a number and a value.
    class TWide : public TReportForm {
    public:
        TBand Title() const override {
            return {{{TLabel{"N", {}, 0}, TLabel{"Name", {}, 1}, TLabel{"Value", {}, 2, true}}}};
        }
        void BeforePrint() override { i_ = 0; }
        bool NextDetail(TBand& d) override {
            if (i_ >= 2) return false;
            std::string name = "short";
            if (i_ == 1) {
                name.clear();
                for (int c = 0; c < 300; ++c)
                    name += "\xC3\xA9"; // é, two bytes
            }
            d.lines.push_back({TLabel{std::to_string(i_ + 1), {}, 0}, TLabel{name, {}, 1},
                               TLabel{"12.5", {}, 2, true}});
            ++i_;
            return true;
        }

    private:
        int i_ = 0;
    };
    // The default page setup supplies both the width and the margin checked below.
    const TPageSetup page;
    const auto pages = LayOutForm(std::make_unique<TWide>(), page);
    ASSERT_EQ(pages.size(), 1u);
    std::vector<std::string> texts;
    for (const auto& b : pages[0].boxes) {
        // Every box, including the cut name, must end inside the right margin.
        EXPECT_LE(b.x + b.width, page.width - page.margin + 1e-6) << b.text;
        texts.push_back(b.text);
    }
    // The numbers and the short name are whole; the long name is cut,
    // between characters, with an ellipsis.
    for (const char* whole : {"2", "short", "Name", "Value"})
        EXPECT_EQ(Count(texts, whole), 1) << whole;
    // "12.5" appears once in each of the two rows.
    EXPECT_EQ(Count(texts, "12.5"), 2);
    const auto cut = std::find_if(texts.begin(), texts.end(),
                                  [](const std::string& t) { return t.rfind("\xC3\xA9", 0) == 0; });
    ASSERT_NE(cut, texts.end());
    // More than 3 bytes means some text is kept before the ellipsis. Fewer than 600 means the name
    // was shortened.
    ASSERT_GT(cut->size(), 3u);
    EXPECT_LT(cut->size(), 600u);
    // The last three bytes are the UTF-8 encoding of the ellipsis character.
    EXPECT_EQ(cut->substr(cut->size() - 3), "\xE2\x80\xA6");
    const std::string kept = cut->substr(0, cut->size() - 3);
    // Each kept character is two bytes, so an odd byte count would mean a character split in half.
    EXPECT_EQ(kept.size() % 2, 0u) << "no character cut in half";
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportLayout.h"

#include <algorithm>
#include <map>

TBand TReportForm::PageFooter() const {
    return StandardPageFooter();
}

TBand StandardPageFooter() {
    const TFontSpec plain{8, false, false};
    const TFontSpec bold{8, true, false};
    TBand band;
    // The date pair flows from the left margin; the two labels without a column and flush right
    // are placed from the right margin inwards. Their empty texts are filled in from the field
    // when the footer is put.
    band.lines.push_back(
        {TLabel{"Date", bold}, TLabel{"", plain, -1, false, TLabelField::PrintDate},
         TLabel{"Page", bold, -1, true}, TLabel{"", plain, -1, true, TLabelField::PageNumber}});
    return band;
}

std::vector<std::string> TLayoutPage::Lines() const {
    // Boxes are grouped by their exact y, and the map yields the groups from the top of the page
    // down; all boxes of one band line get the same y_, so each line becomes one row.
    std::map<double, std::vector<const TTextBox*>> rows;
    for (const TTextBox& b : boxes)
        rows[b.y].push_back(&b);
    std::vector<std::string> lines;
    for (auto& [y, row] : rows) {
        std::sort(row.begin(), row.end(),
                  [](const TTextBox* a, const TTextBox* b) { return a->x < b->x; });
        std::string line;
        for (const TTextBox* b : row) {
            // Empty texts add no blank, so a row of only empty boxes still yields an empty string.
            if (b->text.empty()) continue;
            if (!line.empty()) line += ' ';
            line += b->text;
        }
        lines.push_back(line);
    }
    return lines;
}

namespace {

// Lays out one form, appending to a page list shared by all forms of the document, so the page
// count keeps growing from the previous form.
class TFormLayout {
public:
    TFormLayout(const TPageSetup& page, const ITextMetrics& metrics, const std::string& date,
                std::vector<TLayoutPage>& pages)
        : page_(page), metrics_(metrics), date_(date), pages_(pages) {}

    void Run(TReportForm& form) {
        // Columns are measured before anything is put, because Put reads columnWidths_ and
        // columnX_ with at() and would throw on a column never measured.
        MeasureColumns(form);
        header_ = form.PageHeader();
        footer_ = form.PageFooter();
        NewPage();
        Place(form.Title());
        // MeasureColumns has already run the detail sequence to its end; this second BeforePrint
        // resets it for the pass that places the lines.
        form.BeforePrint();
        TBand detail;
        while (form.NextDetail(detail)) {
            Place(detail);
            detail = TBand{};
        }
        FinishPage();
    }

private:
    // Every column is as wide as its widest label over the title and all
    // detail lines, so that no text runs into the next column.
    void MeasureColumns(TReportForm& form) {
        columnWidths_.clear();
        auto measure = [&](const TBand& band) {
            for (const TBandLine& line : band.lines)
                for (const TLabel& l : line) {
                    if (l.column < 0) continue;
                    if (static_cast<std::size_t>(l.column) >= columnWidths_.size())
                        columnWidths_.resize(l.column + 1, 0.0);
                    columnWidths_[l.column] =
                        std::max(columnWidths_[l.column], metrics_.Width(l.text, l.font));
                }
        };
        measure(form.Title());
        form.BeforePrint();
        TBand detail;
        while (form.NextDetail(detail)) {
            measure(detail);
            detail = TBand{};
        }
        FitColumnsToPage();
        // Example: widths 30, 0 and 50 with margin 42.5 and gap 12 give x at 42.5, 84.5 and 84.5,
        // since a zero-width column adds no gap after it.
        columnX_.assign(columnWidths_.size(), page_.margin);
        for (std::size_t i = 1; i < columnWidths_.size(); ++i)
            columnX_[i] = columnX_[i - 1] + columnWidths_[i - 1] +
                          (columnWidths_[i - 1] > 0 ? page_.columnGap : 0);
    }

    // A grid wider than the paper (a device may name a parameter with up to
    // 255 characters) gives up width from its widest columns, down to one
    // common cap, so that it ends at the right margin; their longest texts
    // are then cut with an ellipsis rather than printed past the paper's
    // edge or over the next column.
    void FitColumnsToPage() {
        const double available = page_.width - 2 * page_.margin;
        // The grid's width if no column were wider than cap, with a gap after each non-empty
        // column except the last.
        const auto total = [&](double cap) {
            double t = 0;
            for (std::size_t i = 0; i < columnWidths_.size(); ++i)
                t += std::min(columnWidths_[i], cap) +
                     (i + 1 < columnWidths_.size() && columnWidths_[i] > 0 ? page_.columnGap : 0);
            return t;
        };
        double hi = 0;
        for (double w : columnWidths_)
            hi = std::max(hi, w);
        if (total(hi) <= available) return;
        double lo = 0;
        // Bisection keeps total(lo) within the available width and total(hi) beyond it. Example:
        // 510 points available, columns 600 and 40 wide, gap 12: the cap settles at 458, since 458
        // + 12 + 40 = 510, and the 40-wide column keeps its width.
        for (int step = 0; step < 50; ++step) {
            const double mid = (lo + hi) / 2;
            (total(mid) <= available ? lo : hi) = mid;
        }
        for (double& w : columnWidths_)
            w = std::min(w, lo);
    }

    // The text cut, a whole character at a time, to fit `width` with an
    // ellipsis.
    std::string Elided(std::string text, const TFontSpec& font, double width) const {
        static const std::string kEllipsis = "\xE2\x80\xA6";
        // The ellipsis counts towards the width; if even one character plus the ellipsis is too
        // wide, the text empties and the ellipsis alone is returned.
        while (!text.empty() && metrics_.Width(text + kEllipsis, font) > width) {
            std::size_t cut = text.size() - 1;
            // Bytes of the form 10xxxxxx continue a UTF-8 sequence; stepping back over them makes
            // the cut land on a lead byte, so no character is split.
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            text.erase(cut);
        }
        return text + kEllipsis;
    }

    double Height(const TBand& band) const {
        double h = band.spaceAfter;
        for (const TBandLine& line : band.lines)
            h += LineHeight(line);
        return h;
    }

    double LineHeight(const TBandLine& line) const {
        double h = 0;
        for (const TLabel& l : line)
            h = std::max(h, metrics_.LineHeight(l.font));
        return h;
    }

    double Bottom() const { return page_.height - page_.margin - Height(footer_); }

    // The header is put with Put, not Place, so it is not counted: the next band is always placed
    // on a fresh page, even if too tall.
    void NewPage() {
        pages_.emplace_back();
        y_ = page_.margin;
        detailsOnPage_ = 0;
        Put(header_);
    }

    void FinishPage() {
        // The footer goes to the spot Bottom reserved, so the band, its spaceAfter included, ends
        // at the bottom margin however full the page is.
        y_ = Bottom();
        Put(footer_);
    }

    // A band that does not fit goes to the next page, unless the page holds
    // nothing but its header yet: a band taller than a page is then placed
    // anyway rather than pushing it on forever.
    void Place(const TBand& band) {
        if (band.Empty()) return;
        // The title is counted as a placed band, so a first detail line that does not fit under
        // the title moves to the next page.
        if (y_ + Height(band) > Bottom() && detailsOnPage_ > 0) {
            FinishPage();
            NewPage();
        }
        Put(band);
        ++detailsOnPage_;
    }

    std::string Text(const TLabel& l) const {
        switch (l.field) {
        case TLabelField::PrintDate:
            return date_;
        case TLabelField::PageNumber:
            // pages_ holds every page of the document so far and the current page is its last, so
            // its size is the running number: 3 on the third page even when the second form began
            // on page 2.
            return std::to_string(pages_.size());
        case TLabelField::Text:
            break;
        }
        return l.text;
    }

    void Put(const TBand& band) {
        const double blank = metrics_.Width(" ", TFontSpec{});
        for (const TBandLine& line : band.lines) {
            const double lineHeight = LineHeight(line);
            double lineAscent = 0;
            for (const TLabel& l : line)
                lineAscent = std::max(lineAscent, metrics_.Ascent(l.font));
            double flowX = page_.margin;
            bool first = true;
            // Labels flush right are placed from the right margin inwards.
            double rightX = page_.width - page_.margin;
            // Walking backwards puts the last such label against the right margin: with the margin
            // at 552.78, a number 5 wide starts at 547.78, and with a blank of 2 a 20-wide "Page"
            // before it starts at 525.78.
            for (auto it = line.rbegin(); it != line.rend(); ++it) {
                if (it->column >= 0 || !it->alignRight) continue;
                const std::string text = Text(*it);
                const double w = metrics_.Width(text, it->font);
                rightX -= w;
                Box(*it, text, rightX, w, lineAscent, lineHeight);
                rightX -= blank;
            }
            for (const TLabel& l : line) {
                if (l.column < 0 && l.alignRight) continue;
                std::string text = Text(l);
                double w = metrics_.Width(text, l.font);
                if (l.column >= 0 && w > columnWidths_.at(l.column)) {
                    text = Elided(std::move(text), l.font, columnWidths_.at(l.column));
                    w = metrics_.Width(text, l.font);
                }
                double x = 0;
                if (l.column >= 0) {
                    x = columnX_.at(l.column);
                    // Right alignment measures from the column's right edge: a text 10 wide in a
                    // column 30 wide at 84.5 starts at 104.5.
                    if (l.alignRight) x += columnWidths_.at(l.column) - w;
                } else {
                    // first is cleared by any label of the line, column labels included; a flowing
                    // label starts a blank after the previous flowing label's end, or after the
                    // left margin if none came before it.
                    x = first ? flowX : flowX + blank;
                    flowX = x + w;
                }
                first = false;
                Box(l, text, x, w, lineAscent, lineHeight);
            }
            y_ += lineHeight;
        }
        y_ += band.spaceAfter;
    }

    // Boxes of one line share its top and baseline, whatever their fonts.
    void Box(const TLabel& l, const std::string& text, double x, double w, double lineAscent,
             double lineHeight) {
        TTextBox box;
        box.x = x;
        box.y = y_;
        box.width = w;
        box.height = lineHeight;
        box.ascent = lineAscent;
        box.text = text;
        box.font = l.font;
        pages_.back().boxes.push_back(std::move(box));
    }

    const TPageSetup& page_;
    const ITextMetrics& metrics_;
    const std::string& date_;
    std::vector<TLayoutPage>& pages_;
    TBand header_, footer_;
    std::vector<double> columnWidths_, columnX_;
    double y_ = 0;
    int detailsOnPage_ = 0;
};

} // namespace

// A fresh TFormLayout for each form resets the column grid and page state, while the pages pile up
// in one vector.
std::vector<TLayoutPage> LayOut(const TReportDocument& document, const TPageSetup& page,
                                const ITextMetrics& metrics) {
    std::vector<TLayoutPage> pages;
    for (const auto& form : document.Forms()) {
        TFormLayout layout(page, metrics, document.printDate, pages);
        layout.Run(*form);
    }
    return pages;
}

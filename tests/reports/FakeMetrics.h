// SPDX-License-Identifier: GPL-3.0-or-later
// Text measured without fonts: every character half an em wide, so that
// the layout tests know every box's place exactly.
#pragma once

#include "ReportLayout.h"

class TFakeMetrics : public ITextMetrics {
public:
    double Width(const std::string& text, const TFontSpec& font) const override {
        return static_cast<double>(text.size()) * font.points * 0.5;
    }
    double Ascent(const TFontSpec& font) const override { return font.points * 0.8; }
    double LineHeight(const TFontSpec& font) const override { return font.points * 1.25; }
};

// Lays out one form alone.
inline std::vector<TLayoutPage> LayOutForm(std::unique_ptr<TReportForm> form,
                                           const TPageSetup& page = {}) {
    TReportDocument doc;
    doc.printDate = "2026-12-12";
    doc.Add(std::move(form));
    return LayOut(doc, page, TFakeMetrics{});
}

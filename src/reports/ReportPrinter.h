// SPDX-License-Identifier: GPL-3.0-or-later
// The banded engine's painting side: text measured and drawn in the font
// the page actually uses, pages painted on any paged device, a PDF file
// and the print preview.
#pragma once

#include "ReportLayout.h"

#include <QFont>
#include <QImage>
#include <string>

class QPageLayout;
class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QWidget;

// The reports are laid out for A4; a PDF file may be asked for on letter.
enum class TPaper { A4, Letter };

// Measures with the report face ("Arial", which fontconfig resolves to a
// metric-compatible face such as Liberation Sans), unhinted, in points.
class TQtTextMetrics : public ITextMetrics {
public:
    TQtTextMetrics();
    double Width(const std::string& text, const TFontSpec& font) const override;
    double Ascent(const TFontSpec& font) const override;
    double LineHeight(const TFontSpec& font) const override;

    // The font for `spec` on a device of `dpi` whose painter is scaled so
    // that one unit is one point.
    static QFont Font(const TFontSpec& spec, double dpi = 72);

private:
    // A 72 dpi device, so that a font's points are its pixels.
    QImage device_;
};

// The page in points, from the device's full page (its margins are the
// report's own).
TPageSetup PageSetupOf(QPagedPaintDevice& device);

// The reports' page: the paper in portrait, the whole sheet (the reports
// keep their own margins).
QPageLayout ReportPageLayout(TPaper paper);

// A printer set up for the reports: A4 in portrait, the whole sheet, one
// copy, whatever the print system would have chosen.
void SetUpReportPrinter(QPrinter& printer);

// Lays the document out on the device's paper and paints every page. The
// device must have no painter active.
void PaintDocument(const TReportDocument& document, QPagedPaintDevice& device);

// Writes the document as a PDF file through a temporary file beside it, so
// that a failure leaves no partial file. False and `error` set on failure.
bool WritePdf(const std::string& path, TPaper paper, const TReportDocument& document,
              std::string& error);

// The modal print preview on the reports' page, which prints on the paper
// chosen in the print dialog and offers saving as PDF.
void PreviewReport(QWidget* parent, const TReportDocument& document);

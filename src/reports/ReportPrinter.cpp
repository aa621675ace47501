// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportPrinter.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>

namespace {

// 72 dots per inch over 0.0254 metres per inch is about 2834.6, rounded to 2835, so the image
// reports about 72 dpi.
constexpr int kDotsPerMeterAt72 = 2835; // 72 dpi

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

void PaintPages(const std::vector<TLayoutPage>& pages, QPagedPaintDevice& device,
                QPainter& painter) {
    const double dpi = device.logicalDpiY();
    const double scale = device.logicalDpiX() / 72.0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A paged device starts with its first page open, so a new page is begun only before the
        // second and later ones.
        if (i > 0) device.newPage();
        painter.resetTransform();
        // With this scale one painter unit is one point, the unit the layout worked in.
        painter.scale(scale, device.logicalDpiY() / 72.0);
        for (const TTextBox& box : pages[i].boxes) {
            if (box.text.empty()) continue;
            painter.setFont(TQtTextMetrics::Font(box.font, dpi));
            // A box's y is its line's top; text is drawn on the baseline, one line ascent lower.
            painter.drawText(QPointF(box.x, box.y + box.ascent), Q(box.text));
        }
    }
}

} // namespace

TQtTextMetrics::TQtTextMetrics() : device_(1, 1, QImage::Format_RGB32) {
    device_.setDotsPerMeterX(kDotsPerMeterAt72);
    device_.setDotsPerMeterY(kDotsPerMeterAt72);
}

QFont TQtTextMetrics::Font(const TFontSpec& spec, double dpi) {
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setHintingPreference(QFont::PreferNoHinting);
    // The painter is scaled to points, so the size is given as it would be
    // on a 72 dpi device.
    f.setPointSizeF(spec.points * 72.0 / dpi);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    return f;
}

double TQtTextMetrics::Width(const std::string& text, const TFontSpec& font) const {
    // On the 72 dpi image Font leaves the size as given, so widths, ascents and line spacings come
    // out in points.
    return QFontMetricsF(Font(font, device_.logicalDpiY()), &device_).horizontalAdvance(Q(text));
}

double TQtTextMetrics::Ascent(const TFontSpec& font) const {
    return QFontMetricsF(Font(font, device_.logicalDpiY()), &device_).ascent();
}

double TQtTextMetrics::LineHeight(const TFontSpec& font) const {
    return QFontMetricsF(Font(font, device_.logicalDpiY()), &device_).lineSpacing();
}

QPageLayout ReportPageLayout(TPaper paper) {
    return QPageLayout(QPageSize(paper == TPaper::A4 ? QPageSize::A4 : QPageSize::Letter),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

void SetUpReportPrinter(QPrinter& printer) {
    printer.setPageLayout(ReportPageLayout(TPaper::A4));
    printer.setFullPage(true);
    printer.setCopyCount(1);
}

TPageSetup PageSetupOf(QPagedPaintDevice& device) {
    // Only the width and height come from the device; margin and column gap keep TPageSetup's
    // defaults.
    const QRectF full = device.pageLayout().fullRectPoints();
    TPageSetup setup;
    setup.width = full.width();
    setup.height = full.height();
    return setup;
}

void PaintDocument(const TReportDocument& document, QPagedPaintDevice& device) {
    // Measuring and painting build their fonts through the same Font, so the measured widths match
    // the drawn text.
    const TQtTextMetrics metrics;
    const auto pages = LayOut(document, PageSetupOf(device), metrics);
    QPainter painter(&device);
    PaintPages(pages, device, painter);
}

bool WritePdf(const std::string& path, TPaper paper, const TReportDocument& document,
              std::string& error) {
    QSaveFile file(Q(path));
    if (!file.open(QIODevice::WriteOnly)) {
        error = path + ": " + file.errorString().toStdString();
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("TV Supervisor"));
        writer.setPageLayout(ReportPageLayout(paper));
        writer.setResolution(300);
        PaintDocument(document, writer);
    }
    if (!file.commit()) {
        error = path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

void PreviewReport(QWidget* parent, const TReportDocument& document) {
    QPrinter printer(QPrinter::HighResolution);
    SetUpReportPrinter(printer);
    QPrintPreviewDialog preview(&printer, parent);
    // The lambda holds document by reference; exec is modal and returns before this function does,
    // so the reference outlives every repaint.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&document](QPrinter* p) {
                         // The printer the preview hands in is set to the full page again, so
                         // PageSetupOf reads the whole sheet the layout expects.
                         p->setFullPage(true);
                         PaintDocument(document, *p);
                     });
    preview.exec();
}

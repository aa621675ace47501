// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrendPaint.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

// Returns without drawing for no columns, no height, a top that is not above the bottom (a NaN
// included), or any other pixel format, because the pixels are written as raw 32-bit words.
void PaintColumns(QImage& image, const std::vector<TTrendColumn>& columns, double bottom,
                  double top, QColor colour) {
    const int width = image.width(), height = image.height();
    if (columns.empty() || height <= 0 || !(top > bottom) ||
        image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    // Maps top to row 0 and bottom to row height-1. For example, with a height of 101, a bottom of
    // 0 and a top of 100, the scale is 1 and the value 25 falls on y = 75.
    const double scale = (height - 1) / (top - bottom);
    const auto y = [&](double v) { return (top - v) * scale; };
    const auto row = [&](double v) {
        // Clamped to [-1, height] before the int cast, so that far-off values cannot overflow; the
        // run limits below then keep it inside the image.
        return static_cast<int>(std::clamp(std::floor(y(v) + 0.5), -1.0, double(height)));
    };
    const QRgb pixel = colour.rgba();
    const auto stride = static_cast<std::size_t>(image.bytesPerLine() / 4);
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    std::vector<QLineF> joins;
    const TTrendColumn* previous = nullptr;
    for (const TTrendColumn& c : columns) {
        // The join is taken before the width check, so columns off the image still join to those
        // on it. It runs between column centres, from the earlier column's last value to the later
        // one's first.
        if (previous && c.column - previous->column > 1)
            joins.emplace_back(previous->column + 0.5, y(previous->last), c.column + 0.5,
                               y(c.first));
        previous = &c;
        if (c.column < 0 || c.column >= width) continue;
        // A higher value has a smaller row, so the run goes from the high row down to the low row.
        const int from = std::max(0, row(c.high)), to = std::min(height - 1, row(c.low));
        QRgb* p =
            bits + static_cast<std::size_t>(from) * stride + static_cast<std::size_t>(c.column);
        for (int r = from; r <= to; ++r, p += stride)
            *p = pixel;
    }
    // QPainter is only set up when there is a line to draw.
    if (joins.empty()) return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.5));
    painter.drawLines(joins.data(), static_cast<int>(joins.size()));
}

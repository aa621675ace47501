// SPDX-License-Identifier: GPL-3.0-or-later
// A curve's columns painted into an image the size of a chart's plot: each
// column a vertical run of pixels from its low to its high, written
// straight into the image's lines, and the few columns that stand apart
// (a sparse log) joined by lines. A million points cost what ten thousand
// do: the columns are as many as the pixels are wide, and a run of pixels
// costs little more than one.
#pragma once

#include "TrendPlan.h"

#include <QImage>

// `image`: ARGB32 premultiplied, column i at x = i; `bottom` and `top` the
// values at the image's last and first line.
void PaintColumns(QImage& image, const std::vector<TTrendColumn>& columns, double bottom,
                  double top, QColor colour);

// SPDX-License-Identifier: GPL-3.0-or-later
// A trend's cost on the GUI thread (offscreen platform): decimating a
// series to the chart's width and drawing the result into an image, for
// 10 k and for 1 M points over the same 30 days at the same width, drawn
// as the trend window draws it (a run of pixels per column) and as a
// polyline through the decimated points. The ratio of their times is what
// the min/max decimation is for: drawing costs follow the width, not the
// points (target at most 2). The one-time sort and index of each series
// are shown apart, and so is the 1 M series drawn point by point, as the
// cost decimation avoids.
// `--width N` (default 1200), `--reps N` (default 200).
#include "BenchOptions.h"
#include "TrendPaint.h"
#include "TrendSeries.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

constexpr std::int64_t kSpanMs = 30LL * 24 * 3600 * 1000;

// A transmitter's output: a daily swing, noise, and now and then a drop.
std::vector<TTrendPoint> Series(int count) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 0.4);
    std::uniform_real_distribution<double> chance(0, 1);
    std::vector<TTrendPoint> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::int64_t t = kSpanMs * i / count;
        const double day = 2 * M_PI * static_cast<double>(t) / (24.0 * 3600 * 1000);
        double v = 100 + 3 * std::sin(day) + noise(random);
        if (chance(random) < 0.0005) v -= 40;
        points.push_back({t, v});
    }
    // Logged in arrival order, which is not quite time order.
    for (std::size_t i = 1; i < points.size(); i += 97)
        std::swap(points[i - 1], points[i]);
    return points;
}

// As the trend window draws a curve: a run of pixels per column.
void DrawColumns(QImage& image, const std::vector<TTrendPoint>& points, double low, double high) {
    image.fill(Qt::white);
    PaintColumns(image, TrendColumns(points, {0, kSpanMs}, image.width()), low, high,
                 QColor(0x20, 0x50, 0xa0));
}

// The line through the decimated points, as drawn before.
void Draw(QImage& image, const std::vector<TTrendPoint>& points, double low, double high) {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(QColor(0x20, 0x50, 0xa0), 1));
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(points.size()));
    const double w = image.width(), h = image.height();
    for (const TTrendPoint& pt : points)
        line.append(QPointF(static_cast<double>(pt.timeMs) * w / static_cast<double>(kSpanMs),
                            h - (pt.value - low) * h / (high - low)));
    p.drawPolyline(line);
}

struct TResult {
    double indexMs = 0;
    double decimateMs = 0;
    double drawMs = 0;
    std::size_t drawn = 0;
};

using TDraw = void (*)(QImage&, const std::vector<TTrendPoint>&, double, double);

TResult Measure(int count, int width, int reps, TDraw draw) {
    TTrendSeries series;
    series.Add(Series(count));
    QImage image(width, 300, QImage::Format_ARGB32_Premultiplied);
    TResult r;
    const auto first = TClock::now();
    r.drawn = series.Decimate(0, kSpanMs, width).size();
    r.indexMs = Ms(TClock::now() - first);
    std::vector<double> times, decimations;
    for (int i = 0; i < reps; ++i) {
        const auto start = TClock::now();
        const std::vector<TTrendPoint> points = series.Decimate(0, kSpanMs, width);
        decimations.push_back(Ms(TClock::now() - start));
        draw(image, points, 50, 110);
        times.push_back(Ms(TClock::now() - start));
    }
    const auto median = [reps](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + reps / 2, v.end());
        return v[static_cast<std::size_t>(reps / 2)];
    };
    r.drawMs = median(times);
    r.decimateMs = median(decimations);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int width = IntOption(argc, argv, "--width", 1200, 1);
    const int reps = IntOption(argc, argv, "--reps", 200, 1);

    // The last measured: the polyline's.
    TResult large;
    for (const auto& [name, draw] :
         {std::pair{"columns", &DrawColumns}, std::pair{"polyline", &Draw}}) {
        const TResult small = Measure(10'000, width, reps, draw);
        large = Measure(1'000'000, width, reps, draw);
        std::printf("%s: trend %d px wide, median of %d decimate+draw runs\n", name, width, reps);
        std::printf("  %9s  %14s  %12s  %16s  %12s\n", "points", "sort+index ms", "decimate ms",
                    "decimate+draw ms", "points drawn");
        for (const auto& [count, r] : {std::pair{10'000, small}, std::pair{1'000'000, large}})
            std::printf("  %9d  %14.2f  %12.3f  %16.3f  %12zu\n", count, r.indexMs, r.decimateMs,
                        r.drawMs, r.drawn);
        std::printf("ratio 1M / 10k: %.2f (target at most 2)\n", large.drawMs / small.drawMs);
    }

    // The cost avoided: every point of the 1 M series as the polyline.
    std::vector<TTrendPoint> all = Series(1'000'000);
    std::sort(all.begin(), all.end(),
              [](const TTrendPoint& a, const TTrendPoint& b) { return a.timeMs < b.timeMs; });
    QImage image(width, 300, QImage::Format_ARGB32_Premultiplied);
    const auto start = TClock::now();
    Draw(image, all, 50, 110);
    const double undecimated = Ms(TClock::now() - start);
    std::printf("1M points drawn undecimated, once: %.1f ms (%.0f times the decimated draw)\n",
                undecimated, undecimated / large.drawMs);
    return 0;
}

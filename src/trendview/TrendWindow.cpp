// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrendWindow.h"

#include "TrendPaint.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>

namespace {

// One wheel notch zooms by this much.
constexpr double kWheelZoom = 0.8;
// The service is asked again this often (its value log settles as fast).
constexpr int kRefreshMs = 10'000;

// ChooseSpan casts the combo index to TTrendSpan, and ShowSpan does the reverse. So kSpans must
// list the spans in the enum's order.
struct TSpanChoice {
    const char* label;
    TTrendSpan span;
};
const TSpanChoice kSpans[] = {
    {QT_TRANSLATE_NOOP("TTrendWindow", "Last hour"), TTrendSpan::Hour},
    {QT_TRANSLATE_NOOP("TTrendWindow", "Last 24 h"), TTrendSpan::Day},
    {QT_TRANSLATE_NOOP("TTrendWindow", "Last 7 days"), TTrendSpan::Week},
    {QT_TRANSLATE_NOOP("TTrendWindow", "Last 30 days"), TTrendSpan::Month},
    {QT_TRANSLATE_NOOP("TTrendWindow", "Custom"), TTrendSpan::Custom}};

// Up to 2 h the ticks show seconds; up to 2 days they show day, month and time; anything longer
// shows the date only. For example, a 7-day range gets dd.MM.yy.
QString TimeFormat(qint64 lengthMs) {
    if (lengthMs <= 2 * 3'600'000) return QStringLiteral("HH:mm:ss");
    if (lengthMs <= 2 * 86'400'000LL) return QStringLiteral("dd.MM HH:mm");
    return QStringLiteral("dd.MM.yy");
}

} // namespace

// The curves' columns over the plot, drawn as one image: a chart series
// of a million points would cost what its points do.
class TTrendBands : public QGraphicsItem {
public:
    // The item covers exactly the rectangle last given to Show.
    QRectF boundingRect() const override { return rect_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->drawImage(rect_.topLeft(), image_);
    }
    void Show(const QRectF& rect, QImage image) {
        // Called before rect_ changes because the scene indexes items by their bounding rectangle.
        prepareGeometryChange();
        rect_ = rect;
        image_ = std::move(image);
        update();
    }

private:
    QRectF rect_;
    QImage image_;
};

// The chart with the wheel zooming about the mouse and a drag panning.
class TTrendChartView : public QChartView {
public:
    // Mouse tracking is off, so mouseMoveEvent arrives only while a button is held. StrongFocus
    // lets the arrow and +/- keys reach keyPressEvent.
    explicit TTrendChartView(QChart* chart) : QChartView(chart) {
        setRenderHint(QPainter::Antialiasing, false);
        setMouseTracking(false);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Set by TTrendWindow's constructor before any event can arrive. zoom takes a factor and the
    // mouse's share of the plot width (0..1); pan takes a fraction of the range.
    std::function<void(double, double)> zoom;
    std::function<void(double)> pan;

protected:
    void wheelEvent(QWheelEvent* e) override {
        const QRectF plot = chart()->plotArea();
        // 120 angle units make one notch. Two notches up give 0.8² = 0.64, which zooms in; one
        // notch down gives 1.25, which zooms out.
        const double notches = e->angleDelta().y() / 120.0;
        if (notches == 0 || plot.width() <= 0) return;
        // The pointer's place across the plot, clamped to 0..1. For example, a pointer at a
        // quarter of the width gives 0.25.
        const double share = std::clamp((e->position().x() - plot.left()) / plot.width(), 0.0, 1.0);
        zoom(std::pow(kWheelZoom, notches), share);
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            dragX_ = e->position().x();
            // A left press is consumed, so QChartView's own press handling does not run.
            e->accept();
            return;
        }
        QChartView::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const double width = chart()->plotArea().width();
        // Without the left button, or with no plot width, the event goes to QChartView.
        if (!(e->buttons() & Qt::LeftButton) || width <= 0) return QChartView::mouseMoveEvent(e);
        const double dx = e->position().x() - dragX_;
        // Whole pixels only, so that a slow drag does not round to nothing.
        if (std::abs(dx) < 1) return;
        // dragX_ moves only when a pan happens, so moves under a pixel add up until they reach
        // one. For example, a 50 px drag to the right on a 500 px plot gives pan(-0.1), which
        // shows earlier times.
        dragX_ = e->position().x();
        pan(-dx / width);
    }
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
        case Qt::Key_Left:
            // The arrow keys pan by a tenth of the range; + and - zoom about the middle.
            return pan(-0.1);
        case Qt::Key_Right:
            return pan(0.1);
        case Qt::Key_Plus:
            return zoom(kWheelZoom, 0.5);
        case Qt::Key_Minus:
            return zoom(1 / kWheelZoom, 0.5);
        default:
            QChartView::keyPressEvent(e);
        }
    }

private:
    double dragX_ = 0;
};

TTrendWindow::TTrendWindow(const QUrl& service, QWidget* parent)
    : QWidget(parent), feed_(curves_), nowMs_([] { return QDateTime::currentMSecsSinceEpoch(); }),
      chart_(new QChart), time_(new QDateTimeAxis), values_(new QValueAxis) {
    setWindowTitle(tr("Trend"));
    feed_.SetService(service);
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->addAxis(values_, Qt::AlignLeft);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 12, 4));
    time_->setTickCount(7);
    values_->setTickCount(6);
    view_ = new TTrendChartView(chart_);
    bands_ = new TTrendBands;
    // A Z value of 10 draws the columns' image above the chart's series.
    bands_->setZValue(10);
    chart_->scene()->addItem(bands_);
    // The columns are as many as the plot is wide.
    connect(chart_, &QChart::plotAreaChanged, this, [this](const QRectF& plot) {
        // A plot area the image was already drawn for causes no redraw. Any other size changes the
        // column count, so the chart is redrawn.
        if (plot != drawnPlot_) ScheduleRedraw();
    });
    view_->zoom = [this](double factor, double share) {
        // Turns the pointer's share into a time. For example, on a 0..3,600,000 ms range, a share
        // of 0.25 centres the zoom at 900,000 ms.
        Zoom(factor, range_.fromMs + std::llround(share * double(range_.Length())));
    };
    view_->pan = [this](double fraction) { Pan(fraction); };
    // Must run before ShowSpan below, which uses spans_, from_ and to_.
    BuildTools();

    redraw_.setSingleShot(true);
    // A zero-interval single shot puts off drawing until control returns to the event loop.
    // Several changes made before then restart the timer and give one Redraw.
    redraw_.setInterval(0);
    connect(&redraw_, &QTimer::timeout, this, &TTrendWindow::Redraw);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &TTrendWindow::Refresh);
    refresh_.start();
    connect(&curves_, &TTrendCurvesModel::CurveChanged, this, &TTrendWindow::ScheduleRedraw);
    connect(&curves_, &QAbstractItemModel::rowsInserted, this, [this] {
        ScheduleRedraw();
        // A newly added curve needs the values of the range shown now.
        feed_.Want(range_);
    });
    connect(&feed_, &TTrendFeed::Problem, this, [this](const QString& text) {
        status_->setText(text);
        // An empty text from the feed hides the status line.
        status_->setVisible(!text.isEmpty());
    });
    // Starts by following the last 24 hours; this also sets the editors and asks the feed.
    ShowSpan(TTrendSpan::Day);
    resize(900, 560);
}

TTrendWindow::~TTrendWindow() = default;

void TTrendWindow::BuildTools() {
    spans_ = new QComboBox;
    for (const TSpanChoice& s : kSpans)
        spans_->addItem(tr(s.label));
    from_ = new QDateTimeEdit;
    to_ = new QDateTimeEdit;
    for (QDateTimeEdit* e : {from_, to_}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        e->setCalendarPopup(true);
    }
    auto* apply = new QPushButton(tr("Show"));
    const auto button = [this](const QString& text, const QString& tip, auto action) {
        auto* b = new QToolButton;
        b->setText(text);
        b->setToolTip(tip);
        // Each tool button runs its action through this window, so the connection ends when the
        // window is deleted.
        connect(b, &QToolButton::clicked, this, action);
        return b;
    };
    auto* tools = new QHBoxLayout;
    tools->addWidget(new QLabel(tr("Range:")));
    tools->addWidget(spans_);
    tools->addWidget(new QLabel(tr("from")));
    tools->addWidget(from_);
    tools->addWidget(new QLabel(tr("to")));
    tools->addWidget(to_);
    tools->addWidget(apply);
    tools->addSpacing(12);
    tools->addWidget(button(tr("◀"), tr("Earlier (drag the chart, or ←)"), [this] { Pan(-0.25); }));
    tools->addWidget(button(tr("▶"), tr("Later (drag the chart, or →)"), [this] { Pan(0.25); }));
    // The toolbar zooms about the middle of the range: 0.5 halves the length and 2 doubles it.
    tools->addWidget(button(tr("+"), tr("Zoom in (mouse wheel)"),
                            [this] { Zoom(0.5, range_.fromMs + range_.Length() / 2); }));
    tools->addWidget(button(tr("−"), tr("Zoom out (mouse wheel)"),
                            [this] { Zoom(2, range_.fromMs + range_.Length() / 2); }));
    tools->addStretch(1);
    tools->addWidget(
        button(tr("PNG…"), tr("Save the chart as a picture"), [this] { SaveAs(true); }));
    tools->addWidget(
        button(tr("CSV…"), tr("Save the values of the range as CSV"), [this] { SaveAs(false); }));
    // activated is emitted only for a choice the user makes. So the setCurrentIndex calls in
    // ShowSpan and ShowRange do not come back here.
    connect(spans_, &QComboBox::activated, this, &TTrendWindow::ChooseSpan);
    connect(apply, &QPushButton::clicked, this, [this] {
        const TTimeRange r{from_->dateTime().toMSecsSinceEpoch(),
                           to_->dateTime().toMSecsSinceEpoch()};
        // A range shorter than kShortestRangeMs, or one that ends before it starts, is refused and
        // reported in the status line.
        if (r.Length() < kShortestRangeMs) {
            status_->setText(tr("The end of the range must be after its start."));
            status_->setVisible(true);
            return;
        }
        ShowRange(r);
    });

    status_ = new QLabel;
    status_->setWordWrap(true);
    status_->setStyleSheet(QStringLiteral("color: #a00000"));
    status_->setVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(tools);
    layout->addWidget(status_);
    layout->addWidget(view_, 1);
}

void TTrendWindow::SetClock(std::function<qint64()> nowMs) {
    nowMs_ = nowMs;
    feed_.SetClock(std::move(nowMs));
    // A following range moves to the new clock's now at once.
    if (Following()) ShowSpan(span_);
}

void TTrendWindow::ShowSpan(TTrendSpan span) {
    // Choosing "Custom" keeps the range shown and stops following now.
    if (span == TTrendSpan::Custom) return ShowRange(range_);
    span_ = span;
    range_ = RangeEndingAt(span, Now());
    spans_->setCurrentIndex(static_cast<int>(span));
    Refresh();
}

void TTrendWindow::ShowRange(TTimeRange range) {
    span_ = TTrendSpan::Custom;
    range_ = range;
    // The combo box shows "Custom" for every fixed range, including zoomed and panned ones.
    spans_->setCurrentIndex(static_cast<int>(TTrendSpan::Custom));
    Refresh();
}

void TTrendWindow::ChooseSpan(int index) {
    ShowSpan(static_cast<TTrendSpan>(index));
}

void TTrendWindow::Zoom(double factor, qint64 centreMs) {
    // Any zoom makes the range fixed, so it no longer follows now.
    ShowRange(Zoomed(range_, factor, centreMs));
}

void TTrendWindow::Pan(double fraction) {
    ShowRange(Panned(range_, fraction));
}

void TTrendWindow::Refresh() {
    // A following range is moved so that it ends at now; each refresh_ tick does this.
    if (Following()) range_ = RangeEndingAt(span_, Now());
    for (QDateTimeEdit* e : {from_, to_})
        e->blockSignals(true);
    from_->setDateTime(QDateTime::fromMSecsSinceEpoch(range_.fromMs));
    to_->setDateTime(QDateTime::fromMSecsSinceEpoch(range_.toMs));
    for (QDateTimeEdit* e : {from_, to_})
        e->blockSignals(false);
    // Asks the feed for the range and redraws once control returns to the event loop.
    feed_.Want(range_);
    ScheduleRedraw();
}

void TTrendWindow::ScheduleRedraw() {
    redraw_.start();
}

void TTrendWindow::Redraw() {
    // Stopped so that a direct call, such as the one in ExportPng, also cancels a pending redraw.
    redraw_.stop();
    chart_->removeAllSeries();
    const QRectF plot = chart_->plotArea();
    // One column per plot pixel, and at least one.
    const int width = std::max(1, static_cast<int>(plot.width()));
    double low = INFINITY, high = -INFINITY;
    const auto widen = [&](double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    };
    struct TBand {
        int row;
        const TTrendCurve* curve;
        std::vector<TTrendColumn> columns;
    };
    std::vector<TBand> bands;
    for (int row = 0; row < curves_.rowCount(); ++row) {
        TTrendCurve& c = curves_.Curve(row);
        auto columns =
            TrendColumns(c.series.Decimate(range_.fromMs, range_.toMs, width), range_, width);
        for (const TTrendColumn& col : columns) {
            widen(col.low);
            widen(col.high);
        }
        for (const auto& limit : {c.low, c.high})
            if (limit) widen(*limit);
        bands.push_back({row, &c, std::move(columns)});
    }
    // With no values and no limits, low stays +inf and high -inf, so the axis falls back to 0..1.
    // The negated test also catches NaN.
    if (!(low <= high)) low = 0, high = 1;
    // The range is padded by 6 % of the span. A flat range is padded by 5 % of its magnitude, but
    // at least 1. For example, values all 50 give a pad of 2.5, so 47.5..52.5 before nice numbers.
    const double pad = high > low ? (high - low) * 0.06 : std::max(1.0, std::abs(high) * 0.05);
    values_->setRange(low - pad, high + pad);
    values_->applyNiceNumbers();
    // The shading covers the whole height of the axis.
    low = values_->min();
    high = values_->max();

    const auto attach = [this](QAbstractSeries* s) {
        // A series must be in the chart before it can be attached to the chart's axes.
        chart_->addSeries(s);
        s->attachAxis(time_);
        s->attachAxis(values_);
    };
    const auto hideMarker = [this](QAbstractSeries* s) {
        // Only the first alarm area and the first limit line keep a legend marker, so each kind
        // shows in the legend once.
        for (QLegendMarker* m : chart_->legend()->markers(s))
            m->setVisible(false);
    };
    // The alarm periods first, under the values.
    bool shadedLegend = false;
    for (const TBand& b : bands) {
        for (const TAlarmPeriod& p : b.curve->alarms) {
            // Each alarm period is an area between two horizontal lines at the axis's top and
            // bottom. removeAllSeries deletes the areas, and the lines are parented to them, so
            // they go too.
            auto* top = new QLineSeries;
            auto* bottom = new QLineSeries;
            top->append(double(p.range.fromMs), high);
            top->append(double(p.range.toMs), high);
            bottom->append(double(p.range.fromMs), low);
            bottom->append(double(p.range.toMs), low);
            auto* area = new QAreaSeries(top, bottom);
            top->setParent(area);
            bottom->setParent(area);
            // Only the "warning" priority is amber; every other priority is shaded red.
            const bool warning = p.priority == QLatin1String("warning");
            area->setName(warning ? tr("warning alarm") : tr("alarm"));
            area->setBrush(warning ? QColor(255, 190, 0, 60) : QColor(220, 0, 0, 45));
            area->setPen(Qt::NoPen);
            attach(area);
            if (shadedLegend) hideMarker(area);
            shadedLegend = true;
        }
    }
    bool limitLegend = false;
    for (const TBand& b : bands) {
        const TTrendCurve& c = *b.curve;
        for (const auto& limit : {c.low, c.high}) {
            if (!limit) continue;
            auto* line = new QLineSeries;
            line->setName(tr("limits"));
            line->append(double(range_.fromMs), *limit);
            line->append(double(range_.toMs), *limit);
            QPen pen(c.colour.darker(130), 1.5, Qt::DashLine);
            line->setPen(pen);
            attach(line);
            if (limitLegend) hideMarker(line);
            limitLegend = true;
        }
        // In the legend only; the columns are drawn over the plot.
        auto* key = new QLineSeries;
        key->setName(curves_.index(b.row, 0).data().toString());
        key->setPen(QPen(c.colour, 3));
        attach(key);
    }
    QImage image(plot.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The columns are scaled to the axis's nice low and high, so the image lines up with the axis
    // ticks.
    for (const TBand& b : bands)
        PaintColumns(image, b.columns, low, high, b.curve->colour);
    bands_->Show(QRectF(plot.topLeft(), image.size()), std::move(image));
    // Remembered so that plotAreaChanged for this same area does not trigger another redraw.
    drawnPlot_ = plot;
    time_->setRange(QDateTime::fromMSecsSinceEpoch(range_.fromMs),
                    QDateTime::fromMSecsSinceEpoch(range_.toMs));
    time_->setFormat(TimeFormat(range_.Length()));
}

bool TTrendWindow::ExportPng(const QString& path, QString& error) {
    // Draws now, so the picture has the current curves rather than waiting for the pending redraw.
    Redraw();
    if (view_->grab().save(path, "PNG")) return true;
    error = tr("The picture could not be written to %1.").arg(path);
    return false;
}

bool TTrendWindow::ExportCsv(const QString& path, QString& error) {
    // QSaveFile replaces the target only on commit. A failed write leaves any existing file as it
    // was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(curves_.Csv(range_).toUtf8()) < 0 ||
        !file.commit()) {
        error = tr("%1 could not be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void TTrendWindow::SaveAs(bool png) {
    const QString path = QFileDialog::getSaveFileName(
        this, png ? tr("Save the chart") : tr("Save the values"),
        png ? QStringLiteral("trend.png") : QStringLiteral("trend.csv"),
        png ? tr("PNG pictures (*.png)") : tr("CSV files (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    QString error;
    if (!(png ? ExportPng(path, error) : ExportCsv(path, error)))
        QMessageBox::warning(this, windowTitle(), error);
}

TTrendWindow* OpenTrendWindow(const QUrl& service, const QString& site,
                              const std::vector<std::pair<QString, int>>& parameters,
                              QWidget* parent) {
    auto* w = new TTrendWindow(service, parent);
    // With this flag the window is top-level even though it has a parent.
    w->setWindowFlag(Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(TTrendWindow::tr("Trend: %1").arg(site));
    for (const auto& [device, parameter] : parameters)
        w->Curves().Add({site, device, parameter});
    w->show();
    return w;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The trend window over the fixture: what the chart draws (the band, the
// limit lines, the alarm period), zoom and pan taking the range off "now",
// and the exports.
#include "TrendWindow.h"

#include "TrendFixture.h"

#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// The clock returns the member now when it is called, so a test moves time by changing now. The
// short wait after exposure lets the chart lay itself out before tests read positions from it.
struct TrendWindow : ::testing::Test {
    TrendWindow() {
        window.SetClock([this] { return now; });
        AddFixture(window.Curves());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
    }
    QChart* Chart() { return window.findChild<QChartView*>()->chart(); }
    qint64 now = kFixtureNow;
    TTrendWindow window{QUrl()};
};

TEST_F(TrendWindow, DrawsTheValuesTheLimitsAndTheAlarmPeriod) {
    EXPECT_EQ(window.Range(), (TTimeRange{kFixtureNow - 24 * kFixtureHour, kFixtureNow}));
    const QAreaSeries* alarm = nullptr;
    QLineSeries* lowLimit = nullptr;
    int limits = 0;
    // The two-point line series are the limits, which the fixture sets at 80 and 120. The value
    // curve has one point every 4 minutes of the day, so it never matches count() == 2.
    for (QAbstractSeries* s : Chart()->series()) {
        if (auto* a = qobject_cast<QAreaSeries*>(s)) {
            EXPECT_EQ(a->name(), "alarm");
            alarm = a;
        } else if (auto* l = qobject_cast<QLineSeries*>(s); l && l->count() == 2) {
            ++limits;
            EXPECT_TRUE(l->at(0).y() == 80 || l->at(0).y() == 120) << l->at(0).y();
            if (l->at(0).y() == 80) lowLimit = l;
        }
    }
    EXPECT_EQ(limits, 2);
    ASSERT_TRUE(alarm && lowLimit);
    EXPECT_EQ(alarm->upperSeries()->at(0).x(), double(kFixtureAlarm.fromMs));
    EXPECT_EQ(alarm->upperSeries()->at(1).x(), double(kFixtureAlarm.toMs));

    // On the screen: the curve's colour below the low limit in the middle
    // of the alarm, and nowhere below it an hour before.
    const QImage shot = window.findChild<QChartView*>()->grab().toImage();
    const QColor colour = window.Curves().Curve(0).colour;
    // Counts pixels in the curve's colour in the column at time t, starting 3 pixels under the low
    // limit so the limit line is not counted. In the fixture, values during the alarm lie between
    // about 60.5 and 75.5, and outside it between 92.5 and 107.5.
    const auto below = [&](qint64 t) {
        const QPointF limit = Chart()->mapToPosition(QPointF(double(t), 80), lowLimit);
        int n = 0;
        for (int y = int(limit.y()) + 3; y < int(Chart()->plotArea().bottom()); ++y)
            n += shot.pixelColor(int(limit.x()), y) == colour;
        return n;
    };
    EXPECT_GT(below((kFixtureAlarm.fromMs + kFixtureAlarm.toMs) / 2), 0);
    EXPECT_EQ(below(kFixtureAlarm.fromMs - kFixtureHour), 0);
}

TEST_F(TrendWindow, ZoomAndPanLeaveNowAndAPresetFollowsItAgain) {
    QChartView* view = window.findChild<QChartView*>();
    const QRectF plot = Chart()->plotArea();
    // One notch up at the plot's left edge: the start stays, the range shrinks.
    const QPointF at(plot.left() + 1, plot.center().y());
    QWheelEvent wheel(at, view->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    const TTimeRange zoomed = window.Range();
    EXPECT_FALSE(window.Following());
    EXPECT_NEAR(double(zoomed.fromMs), double(kFixtureNow - 24 * kFixtureHour), 24 * 3.6e6 / 100);
    EXPECT_NEAR(double(zoomed.Length()), 0.8 * 24 * 3.6e6, 1000);

    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(window.Range(), Panned(zoomed, -0.1));
    // The clock moves on one hour, so the following Hour span must end at the new now.
    now += kFixtureHour;
    window.ShowSpan(TTrendSpan::Hour);
    EXPECT_TRUE(window.Following());
    EXPECT_EQ(window.Range(), (TTimeRange{kFixtureNow, kFixtureNow + kFixtureHour}));
}

TEST_F(TrendWindow, ExportsThePictureAndTheRangesValues) {
    QTemporaryDir dir;
    QString error;
    // The alarm starts on the fixture's 4-minute grid, 17 h after its first point, so the half
    // hour holds points at 0, 4, …, 28 minutes, which is 8 values.
    window.ShowRange({kFixtureAlarm.fromMs, kFixtureAlarm.fromMs + kFixtureHour / 2});
    ASSERT_TRUE(window.ExportPng(dir.filePath("t.png"), error)) << error.toStdString();
    const QImage png(dir.filePath("t.png"));
    EXPECT_GT(png.width(), 300);
    ASSERT_TRUE(window.ExportCsv(dir.filePath("t.csv"), error)) << error.toStdString();
    QFile csv(dir.filePath("t.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // The header, a value every 4 minutes of the half hour, and the end.
    ASSERT_EQ(lines.size(), 1 + 8 + 1);
    EXPECT_TRUE(lines[1].contains(",North,Transmitter 1,2,Forward power,")) << lines[1].data();
    // A missing directory makes the export fail, and the error has to name the path.
    EXPECT_FALSE(window.ExportCsv(dir.filePath("no/such/dir/t.csv"), error));
    EXPECT_TRUE(error.contains("no/such/dir")) << error.toStdString();
}

} // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless one is already chosen, so the windows can be shown
    // without a display. The application is created before any fixture builds a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

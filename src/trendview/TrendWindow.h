// SPDX-License-Identifier: GPL-3.0-or-later
// A trend: one or more parameters of a site over time, each drawn as the
// run of its values per pixel column (min/max decimated and painted
// straight into an image, so drawing costs follow the chart's width), with its limit lines and its
// alarm periods shaded. The range is one of the usual spans ending now (and follows now), or
// whatever zoom and pan made of it. Values come from the service's value log and, from a connection
// window, the session's scan.
#pragma once

#include "TrendCurves.h"
#include "TrendFeed.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QToolButton;
class TTrendBands;
class TTrendChartView;

class QChart;
class QDateTimeAxis;
class QValueAxis;

class TTrendWindow : public QWidget {
    Q_OBJECT
public:
    // `service`: the service's address; empty for a trend of live values
    // only.
    explicit TTrendWindow(const QUrl& service, QWidget* parent = nullptr);
    ~TTrendWindow() override;

    TTrendCurvesModel& Curves() { return curves_; }
    TTrendFeed& Feed() { return feed_; }
    // Where "now" comes from; the wall clock unless set.
    void SetClock(std::function<qint64()> nowMs);

    // A preset span ending now, which the range then follows.
    void ShowSpan(TTrendSpan span);
    // A fixed range (custom, zoomed or panned): it no longer follows now.
    void ShowRange(TTimeRange range);
    TTimeRange Range() const { return range_; }
    bool Following() const { return span_ != TTrendSpan::Custom; }

    bool ExportPng(const QString& path, QString& error);
    bool ExportCsv(const QString& path, QString& error);
    // Draws what the curves hold now (normally a moment after they change).
    void Redraw();

private:
    void BuildTools();
    void ScheduleRedraw();
    void Refresh();
    void Zoom(double factor, qint64 centreMs);
    void Pan(double fraction);
    void ChooseSpan(int index);
    void SaveAs(bool png);
    qint64 Now() const { return nowMs_(); }

    TTrendCurvesModel curves_;
    TTrendFeed feed_;
    std::function<qint64()> nowMs_;
    TTrendSpan span_ = TTrendSpan::Day;
    TTimeRange range_;
    QChart* chart_;
    QDateTimeAxis* time_;
    QValueAxis* values_;
    TTrendChartView* view_;
    TTrendBands* bands_;
    QRectF drawnPlot_;
    QComboBox* spans_;
    QDateTimeEdit* from_;
    QDateTimeEdit* to_;
    QLabel* status_;
    QTimer redraw_;
    // Asks the service again and moves a following range to now.
    QTimer refresh_;
};

// Opens a trend window of `parameters` (all of `site`) with the service at
// `service`, the range the last 24 hours. The window deletes itself when
// closed. For the sites frame, the alarm list and the connection window.
TTrendWindow* OpenTrendWindow(const QUrl& service, const QString& site,
                              const std::vector<std::pair<QString, int>>& parameters,
                              QWidget* parent = nullptr);

// SPDX-License-Identifier: GPL-3.0-or-later
// The status panel under the frames: the line log, the frame counters, the
// queue lengths, the state and time labels, the GSM level, the eight line
// lamps and the activity indicator. It shows the line monitor: changes are
// collected and painted at most once per frame, so a flood of lamp changes
// during a scan costs one repaint, not one each.
#pragma once

#include "Animate1.h"
#include "PortMonitor.h"

#include <QFrame>
#include <QStringList>
#include <QTimer>
#include <array>

class QLabel;
class QPlainTextEdit;

class TStatusPanel : public QFrame, public IPortMonitorView {
    Q_OBJECT
public:
    explicit TStatusPanel(QWidget* parent = nullptr);

    void MemoCleared() override;
    void LineAdded(const std::string& line) override;
    void PanelChanged(const TPortMonitor& monitor) override;

    QPlainTextEdit* Memo1() const { return memo_; }
    TAnimate1* Animate1() const { return animate_; }
    QLabel* LabelTime() const { return labelTime_; }
    QLabel* LabelTimeConn() const { return labelTimeConn_; }
    // How often the panel has been brought up to date.
    int Refreshes() const { return refreshes_; }

private:
    void Schedule();
    void Refresh();
    QLabel* AddLamp(const QString& name, const QString& caption);

    QPlainTextEdit* memo_;
    QLabel* labelSended_;
    QLabel* labelReceived_;
    QLabel* labelErrors_;
    QLabel* labelLineErrors_;
    QLabel* labelInpQueue_;
    QLabel* labelOutQueue_;
    QLabel* labelConnected_;
    QLabel* labelTimeConn_;
    QLabel* labelTime_;
    QLabel* labelGsmLevel_;
    TAnimate1* animate_;
    std::array<QLabel*, kLampCount> lamps_{};
    QWidget* lampBox_;

    QTimer frame_;
    const TPortMonitor* monitor_ = nullptr;
    QStringList pendingLines_;
    bool clearMemo_ = false;
    int refreshes_ = 0;
};

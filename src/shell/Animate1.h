// SPDX-License-Identifier: GPL-3.0-or-later
// The small animated indicator of the status panel, with one look for each
// moment the operator waits on: probing the ports or opening a session, a
// session running, a session closing. Drawn, never read from a file.
#pragma once

#include "Animation.h"

#include <QTimer>
#include <QWidget>

class TAnimate1 : public QWidget {
    Q_OBJECT
public:
    explicit TAnimate1(QWidget* parent = nullptr);
    void Play(TAnimation look);
    // Stopped and empty.
    void Stop();
    bool Active() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    TAnimation look_ = TAnimation::None;
    int step_ = 0;
};

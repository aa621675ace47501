// SPDX-License-Identifier: GPL-3.0-or-later
#include "Animate1.h"

#include <QPainter>
#include <QtMath>

namespace {
// Twelve steps of 90 ms, so each look repeats about every 1.08 s.
constexpr int kSteps = 12;
constexpr int kStepMs = 90;
} // namespace

TAnimate1::TAnimate1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Animate1"));
    setAccessibleName(QStringLiteral("Activity"));
    setFixedSize(16, 16);
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSteps;
        update();
    });
}

// Each call restarts at step 0, even for the look already playing.
void TAnimate1::Play(TAnimation look) {
    look_ = look;
    step_ = 0;
    // Indexed by the enum's value, so the entries must follow its numbering. None has an empty
    // description.
    const QString names[] = {QString(), QStringLiteral("Probing"),
                             QStringLiteral("Session running"), QStringLiteral("Closing session")};
    setAccessibleDescription(names[static_cast<int>(look)]);
    if (look == TAnimation::None)
        timer_.stop();
    else
        timer_.start();
    update();
}

void TAnimate1::Stop() {
    Play(TAnimation::None);
}

void TAnimate1::paintEvent(QPaintEvent*) {
    if (look_ == TAnimation::None) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 2-pixel inset leaves a 12 by 12 box inside the fixed 16 by 16 widget.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QPointF c = box.center();
    switch (look_) {
    case TAnimation::Probing: {
        // A sweep going round, as a search.
        p.setPen(QPen(QColor(0x2a, 0x6f, 0xb0), 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt arc angles are in sixteenths of a degree. Each step moves the start 30 degrees
        // clockwise, so twelve steps make a full turn, and the arc is 100 degrees long.
        p.drawArc(box, -step_ * 30 * 16, 100 * 16);
        break;
    }
    case TAnimation::Running: {
        // A heartbeat: a green dot that swells and shrinks.
        const qreal r = 2.5 + 2.5 * (0.5 + 0.5 * qSin(step_ * 2 * M_PI / kSteps));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2f, 0x9d, 0x42));
        p.drawEllipse(c, r, r);
        break;
    }
    case TAnimation::Closing: {
        // Dots fading out one after another.
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * 2 * M_PI / 8;
            QColor dot(0xd0, 0x7a, 0x1a);
            // Adding kSteps keeps the left side non-negative, since step_ is at most 11. At step
            // 0, dot 4 is transparent and dot 3 is at 7/8. The transparent dot moves one place
            // round with each step.
            dot.setAlphaF(((i - step_ + kSteps) % 8) / 8.0);
            p.setBrush(dot);
            p.drawEllipse(c + QPointF(5.5 * qCos(a), 5.5 * qSin(a)), 1.4, 1.4);
        }
        break;
    }
    case TAnimation::None:
        break;
    }
}

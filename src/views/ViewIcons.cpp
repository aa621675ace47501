// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Every picture is a square of this many pixels.
constexpr int kSize = 16;

QPixmap Blank() {
    QPixmap p(kSize, kSize);
    // A transparent fill keeps everything outside the drawn shape see-through.
    p.fill(Qt::transparent);
    return p;
}

// This draws a rounded square of `fill` with a dark one-pixel outline and centres `text` on it in
// white bold at 10 pixels. Empty text leaves a plain square.
QIcon Letter(const QColor& fill, const QString& text) {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(40, 40, 40), 1));
    g.setBrush(fill);
    // The half-pixel offset with a side of kSize − 1 puts the one-pixel pen on pixel centres and
    // keeps it inside the pixmap.
    g.drawRoundedRect(QRectF(0.5, 0.5, kSize - 1, kSize - 1), 3, 3);
    QFont f = g.font();
    f.setPixelSize(10);
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
    return QIcon(p);
}

} // namespace

// Index 6, and any index not listed, falls to the default: a grey square with no letter. Indices 9
// and 10 share one picture.
QIcon TDrawnIcons::DeviceImage(int index) const {
    switch (index) {
    case 0:
        return Letter(QColor(0, 110, 190), "E");
    case 1:
        return Letter(QColor(190, 90, 0), "A");
    case 2:
        return Letter(QColor(140, 60, 160), "D");
    case 3:
        return Letter(QColor(60, 60, 60), "S");
    case 4:
        return Letter(QColor(0, 130, 110), "C");
    case 5:
        return Letter(QColor(90, 90, 150), "M");
    case 7:
        return Letter(QColor(150, 110, 0), "R");
    case 8:
        return Letter(QColor(30, 120, 40), "H");
    case 9:
    case 10:
        return Letter(QColor(130, 130, 130), "?");
    case 11:
        return Letter(QColor(90, 90, 150), "G");
    default:
        return Letter(QColor(110, 110, 110), "");
    }
}

// Each state has its own shape as well as its own colour: a circle, an upward triangle, a downward
// triangle, a hollow square.
QIcon TDrawnIcons::StateImage(int index) const {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(30, 30, 30), 1));
    QPainterPath path;
    switch (index) {
    case 0: // a round green lamp
        g.setBrush(QColor(40, 170, 60));
        g.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        break;
    case 1: // a red triangle pointing up: too high
        path.moveTo(8, 2);
        path.lineTo(14.5, 13.5);
        path.lineTo(1.5, 13.5);
        path.closeSubpath();
        g.setBrush(QColor(220, 40, 40));
        g.drawPath(path);
        break;
    case 2: // a red triangle pointing down: too low
        path.moveTo(1.5, 2.5);
        path.lineTo(14.5, 2.5);
        path.lineTo(8, 14);
        path.closeSubpath();
        g.setBrush(QColor(220, 40, 40));
        g.drawPath(path);
        break;
    // This covers index 3 and any index outside 0–2.
    default: // a hollow grey square: not watched
        g.setBrush(Qt::NoBrush);
        g.setPen(QPen(QColor(128, 128, 128), 1.5));
        g.drawRect(QRectF(3.5, 3.5, 9, 9));
        break;
    }
    return QIcon(p);
}

QIcon TDrawnIcons::ActionImage(int index) const {
    // Desktop theme icons where one means the same.
    switch (index) {
    case 10:
        return QIcon::fromTheme("edit-clear", Letter(QColor(90, 90, 90), "C"));
    case 15:
    case 47:
        return QIcon::fromTheme("preferences-system", Letter(QColor(90, 90, 90), "S"));
    case 19:
        return QIcon::fromTheme("document-print", Letter(QColor(90, 90, 90), "P"));
    case 30:
        return QIcon::fromTheme("network-disconnect", Letter(QColor(170, 40, 40), "X"));
    case 33:
        return QIcon::fromTheme("edit-find", Letter(QColor(0, 110, 190), "?"));
    case 34:
        return QIcon::fromTheme("go-down", Letter(QColor(0, 110, 190), "R"));
    case 42:
        return QIcon::fromTheme("view-refresh", Letter(QColor(0, 130, 110), "F"));
    case 43:
        return Letter(QColor(110, 110, 110), "-");
    case 46:
        return Letter(QColor(0, 130, 110), "+");
    case 65:
        return QIcon::fromTheme("media-playlist-repeat", Letter(QColor(0, 130, 110), "O"));
    case 66:
        // Indices 66 to 69 give the digits 1 to 4 on the same green.
        return Letter(QColor(30, 120, 40), "1");
    case 67:
        return Letter(QColor(30, 120, 40), "2");
    case 68:
        return Letter(QColor(30, 120, 40), "3");
    case 69:
        return Letter(QColor(30, 120, 40), "4");
    case 71:
        return QIcon::fromTheme("document-open-recent", Letter(QColor(0, 110, 190), "H"));
    case 72:
        return QIcon::fromTheme("process-stop", Letter(QColor(170, 40, 40), "X"));
    // An unlisted index gets a grey square with no letter.
    default:
        return Letter(QColor(110, 110, 110), "");
    }
}

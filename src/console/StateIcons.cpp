// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateIcons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

// Each string is translated under the "SiteState" context, so the model and any other user of this
// function share one set of translations.
QString SiteStateText(TSiteServiceState state) {
    switch (state) {
    case TSiteServiceState::Normal:
        return QCoreApplication::translate("SiteState", "Normal");
    case TSiteServiceState::UnacknowledgedAlarm:
        return QCoreApplication::translate("SiteState", "Alarm, unacknowledged");
    case TSiteServiceState::AcknowledgedAlarm:
        return QCoreApplication::translate("SiteState", "Alarm, acknowledged");
    case TSiteServiceState::NoContact:
        return QCoreApplication::translate("SiteState", "No contact");
    case TSiteServiceState::OperatorSession:
        return QCoreApplication::translate("SiteState", "In an operator session");
    case TSiteServiceState::OutOfService:
        return QCoreApplication::translate("SiteState", "Out of service");
    case TSiteServiceState::NotSupervised:
        return QCoreApplication::translate("SiteState", "Not supervised");
    }
    // Reached only for a value outside the enum's seven members.
    return {};
}

namespace {

// 16 px on a 32 px canvas, so the icon stays crisp at twice the size.
QPixmap Draw(TSiteServiceState state) {
    // The drawing box is inset 3 px on each side, from (3,3) to (29,29), so round pen ends and
    // antialiased edges stay on the canvas.
    constexpr int kSize = 32;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(3, 3, kSize - 6, kSize - 6);
    // This white, round-capped pen draws every symbol placed on a filled shape; the acknowledged
    // alarm recolours it to its amber.
    QPen mark(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The apex is at the box's top centre (16,3) and the base runs along its bottom from (29,29)
    // to (3,29).
    const auto triangle = [&box] {
        QPainterPath path;
        path.moveTo(box.center().x(), box.top());
        path.lineTo(box.right(), box.bottom());
        path.lineTo(box.left(), box.bottom());
        path.closeSubpath();
        return path;
    };
    switch (state) {
    case TSiteServiceState::Normal:
        // A green disc with a tick.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2e, 0x8b, 0x3a));
        p.drawEllipse(box);
        p.setPen(mark);
        // The tick's three points lie inside the 26 px disc around its centre (16,16).
        p.drawPolyline(QPolygonF({{10, 16.5}, {14.5, 21}, {22.5, 11.5}}));
        break;
    case TSiteServiceState::UnacknowledgedAlarm:
    case TSiteServiceState::AcknowledgedAlarm: {
        // A triangle with "!": red and filled while nobody has seen it, an
        // amber outline once acknowledged.
        const bool open = state == TSiteServiceState::UnacknowledgedAlarm;
        const QColor colour = open ? QColor(0xd0, 0x1f, 0x1f) : QColor(0xc7, 0x7c, 0x00);
        p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The white fill keeps the amber "!" readable on any row background.
        p.setBrush(open ? QBrush(colour) : QBrush(Qt::white));
        p.drawPath(triangle());
        mark.setColor(open ? Qt::white : colour);
        p.setPen(mark);
        // With a round cap, the zero-length line drawn by drawPoint shows as a dot as wide as the
        // pen, 3.5 px.
        p.drawLine(QPointF(16, 12), QPointF(16, 19.5));
        p.drawPoint(QPointF(16, 24.5));
        break;
    }
    case TSiteServiceState::NoContact:
        // A grey disc crossed out.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x6b, 0x6b, 0x6b));
        p.drawEllipse(box);
        p.setPen(mark);
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
        break;
    case TSiteServiceState::OperatorSession: {
        // A violet disc with a plug's two pins: someone holds the line.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x6a, 0x3d, 0x9a));
        p.drawEllipse(box);
        p.setPen(mark);
        // Two pins above a white body and a cord below it; the white pen also outlines the body's
        // rounded rectangle.
        p.drawLine(QPointF(12.5, 9.5), QPointF(12.5, 15));
        p.drawLine(QPointF(19.5, 9.5), QPointF(19.5, 15));
        p.drawLine(QPointF(16, 19), QPointF(16, 23));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(10, 15, 12, 4), 1.5, 1.5);
        break;
    }
    case TSiteServiceState::OutOfService:
        // A blue square with a bar: switched off for maintenance.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2b, 0x5c, 0xb8));
        p.drawRoundedRect(box, 4, 4);
        p.setPen(mark);
        p.drawLine(QPointF(10, 16), QPointF(22, 16));
        break;
    case TSiteServiceState::NotSupervised:
        // An empty dashed ring: nothing watches it.
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // The ring is drawn one pixel further in, from (4,4) to (28,28), so the 2.5 px dashed pen
        // does not reach the canvas edge.
        p.drawEllipse(box.adjusted(1, 1, -1, -1));
        break;
    }
    return pixmap;
}

} // namespace

QIcon SiteStateIcon(TSiteServiceState state) {
    // The cache holds one slot per enum member, indexed by the member's value. at() throws
    // std::out_of_range for anything past 6. Each icon is drawn on first request and reused after
    // that.
    static std::array<QIcon, 7> icons;
    QIcon& icon = icons.at(static_cast<std::size_t>(state));
    if (icon.isNull()) icon = QIcon(Draw(state));
    return icon;
}

// The colours are pale versions of the icon colours drawn above. The model tests isValid() on the
// result to decide both the background and the black foreground.
QColor SiteStateTint(TSiteServiceState state) {
    switch (state) {
    case TSiteServiceState::UnacknowledgedAlarm:
        return QColor(0xf9, 0xd6, 0xd6);
    case TSiteServiceState::AcknowledgedAlarm:
        return QColor(0xfb, 0xeb, 0xc6);
    case TSiteServiceState::NoContact:
        return QColor(0xe2, 0xe2, 0xe2);
    case TSiteServiceState::OperatorSession:
        return QColor(0xe8, 0xdf, 0xf2);
    case TSiteServiceState::OutOfService:
        return QColor(0xdb, 0xe5, 0xf6);
    case TSiteServiceState::Normal:
    case TSiteServiceState::NotSupervised:
        break;
    }
    return {};
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "WheelFocus.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace {

// Controls whose value the wheel changes. Scroll bars are for scrolling.
bool TakesValueFromWheel(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

class TWheelNeedsFocus final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Polish) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !TakesValueFromWheel(w)) return false;
        if (type == QEvent::Polish) {
            // A wheel turn over a control with wheel focus would take the
            // focus first and then change the value.
            if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        const QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == w || w->isAncestorOf(focus))) return false;
        // Not delivered, and left unaccepted: the toolkit passes the turn
        // on to the parent, so the grid or form beneath scrolls.
        event->ignore();
        return true;
    }
};

} // namespace

void RequireFocusForWheel(QApplication& app) {
    app.installEventFilter(new TWheelNeedsFocus(&app));
}

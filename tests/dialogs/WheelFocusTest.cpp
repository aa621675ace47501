// SPDX-License-Identifier: GPL-3.0-or-later
// The wheel changes a control's value only while the control has the focus,
// in every window: scrolling over a pick list, a spin box or a slider
// leaves it as it was.
#include "WheelFocus.h"

#include <QComboBox>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

namespace {
// One notch of the wheel turned towards the operator.
void TurnWheel(QWidget* w) {
    // The wheel event is placed at the control's own centre, so the control under test receives it
    // and not a neighbour; the global position is mapped from that same point.
    const QPointF at(w->rect().center());
    // An angle delta of 120 is one standard wheel step in Qt; the pixel delta is left empty, no
    // button or modifier is held and the direction is not inverted.
    QWheelEvent turn(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event synchronously, so the control's value can be read as soon as
    // this returns.
    QApplication::sendEvent(w, &turn);
}
} // namespace

// Builds one window of controls once, then runs each row of the data table against it: the focus
// goes to the named control or away from it, one wheel step is sent, and the row says whether the
// value must change.
class WheelFocusTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window_;
    // A spin box that takes the focus in the unfocused rows; it is not in controls_, so it is
    // never scrolled itself.
    QWidget* other_ = nullptr;
    // The value each control shows, as one number.
    std::map<QString, std::function<int()>> values_;
    // The keys match the control names used in the data rows and in values_; at() throws for a
    // name that is not among them.
    std::map<QString, QWidget*> controls_;

private slots:
    void initTestCase() {
        // Applied to the application before the window and its controls are built and shown;
        // cleanupTestCase does not undo it.
        RequireFocusForWheel(*qApp);
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        auto* pick = new QComboBox;
        // With three items and the first one current, one step down has a later item to move to,
        // so a changed index is observable.
        pick->addItems({"Linear", "Temperature", "Power"});
        auto* spin = new QSpinBox;
        spin->setRange(0, 50);
        // The spin box starts at 20 and the slider at 50, away from their limits, so a step in
        // either direction can change the value.
        spin->setValue(20);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 100);
        slider->setValue(50);
        // The scroll bar starts at 0 within 0..100, so a step down can move it; this is the one
        // control expected to change without the focus.
        auto* bar = new QScrollBar(Qt::Vertical);
        bar->setRange(0, 100);
        other_ = new QSpinBox;
        // The casts give the initializer list a single element type, QWidget*.
        for (QWidget* w : {static_cast<QWidget*>(pick), static_cast<QWidget*>(spin),
                           static_cast<QWidget*>(slider), static_cast<QWidget*>(bar), other_})
            layout->addWidget(w);
        controls_ = {
            {"pick list", pick}, {"spin box", spin}, {"slider", slider}, {"scroll bar", bar}};
        // The lambdas hold raw pointers that stay valid while window_ owns the controls, which
        // lasts until cleanupTestCase.
        values_ = {{"pick list", [pick] { return pick->currentIndex(); }},
                   {"spin box", [spin] { return spin->value(); }},
                   {"slider", [slider] { return slider->value(); }},
                   {"scroll bar", [bar] { return bar->value(); }}};
        window_->show();
        window_->activateWindow();
        // The window must be active before setFocus can take effect; the test case stops here if
        // it does not become active.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    // Destroying the window deletes every control it holds; the lambdas in values_ are not called
    // after this.
    void cleanupTestCase() { window_.reset(); }

    void theWheelNeedsTheFocus_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("changes");
        QTest::newRow("pick list") << "pick list" << false << false;
        QTest::newRow("pick list with focus") << "pick list" << true << true;
        QTest::newRow("spin box") << "spin box" << false << false;
        QTest::newRow("spin box with focus") << "spin box" << true << true;
        QTest::newRow("slider") << "slider" << false << false;
        QTest::newRow("slider with focus") << "slider" << true << true;
        QTest::newRow("a scroll bar scrolls") << "scroll bar" << false << true;
    }
    void theWheelNeedsTheFocus() {
        QFETCH(QString, control);
        QFETCH(bool, focused);
        QFETCH(bool, changes);
        QWidget* w = controls_.at(control);
        (focused ? w : other_)->setFocus();
        // QTRY_VERIFY polls until the focus change has been processed; the ancestor check accepts
        // a focused row when the focus lands on a child widget inside the control.
        QTRY_VERIFY(QApplication::focusWidget() == (focused ? w : other_) ||
                    (focused && w->isAncestorOf(QApplication::focusWidget())));
        // A wheel-focus policy would let the step itself take the focus, so the unfocused rows
        // would no longer test anything.
        QVERIFY(w->focusPolicy() != Qt::WheelFocus);
        // Rows share the same controls and run in order, so the value is compared with its own
        // reading just before the step rather than with a fixed number.
        const int before = values_.at(control)();
        TurnWheel(w);
        QCOMPARE(values_.at(control)() != before, changes);
    }
};

// QTEST_MAIN creates the QApplication that initTestCase reaches through qApp.
QTEST_MAIN(WheelFocusTest)
#include "WheelFocusTest.moc"

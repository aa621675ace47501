// SPDX-License-Identifier: GPL-3.0-or-later
// A label that shows a value is read out as what it is and what it shows at
// the moment the reader asks, whatever changed its text and whenever Qt first
// made its accessible interface.
#include "ValueLabel.h"

#include <QAccessible>
#include <QLabel>
#include <QtTest>

namespace {
QString Spoken(QLabel& label) {
    const QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&label);
    return a ? a->text(QAccessible::Name) : QString();
}
} // namespace

class ValueLabelTest : public QObject {
    Q_OBJECT

private slots:
    void readsWhatAndValue_data() {
        QTest::addColumn<bool>("askedBefore");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("a count") << false << "1042"
                                 << "Frames sent: 1042";
        QTest::newRow("nothing shown yet") << false << ""
                                           << "Frames sent";
        // Markup from a device is shown and read as the characters it is.
        QTest::newRow("a device name like markup") << false << "<b>Exciter</b>"
                                                   << "Frames sent: <b>Exciter</b>";
        // Qt makes a widget's interface when something asks for it, possibly
        // while the window is still being built.
        QTest::newRow("interface made before") << true << "7"
                                               << "Frames sent: 7";
    }

    void readsWhatAndValue() {
        QFETCH(bool, askedBefore);
        QFETCH(QString, text);
        QFETCH(QString, spoken);
        QLabel label(text);
        if (askedBefore) QCOMPARE(Spoken(label), text);
        NameValueLabel(&label, QStringLiteral("Frames sent"));
        QCOMPARE(Spoken(label), spoken);
        QCOMPARE(label.textFormat(), Qt::PlainText);
    }

    void followsTheTextAsItChanges() {
        QLabel label(QStringLiteral("Dev Name"));
        NameValueLabel(&label, QStringLiteral("Chosen device"));
        QCOMPARE(Spoken(label), QStringLiteral("Chosen device: Dev Name"));
        label.setText(QStringLiteral("Exciter 3"));
        QCOMPARE(Spoken(label), QStringLiteral("Chosen device: Exciter 3"));
        label.clear();
        QCOMPARE(Spoken(label), QStringLiteral("Chosen device"));
        label.setNum(12);
        QCOMPARE(Spoken(label), QStringLiteral("Chosen device: 12"));
    }

    // Labels that show no value keep what Qt reads for them.
    void otherLabelsAreLeftAlone() {
        QLabel caption(QStringLiteral("Sended"));
        QLabel named(QStringLiteral("RX"));
        named.setAccessibleName(QStringLiteral("RX lamp"));
        QLabel value(QStringLiteral("3"));
        NameValueLabel(&value, QStringLiteral("Frames sent"));
        QCOMPARE(Spoken(caption), QStringLiteral("Sended"));
        QCOMPARE(Spoken(named), QStringLiteral("RX lamp"));
    }
};

QTEST_MAIN(ValueLabelTest)
#include "ValueLabelTest.moc"

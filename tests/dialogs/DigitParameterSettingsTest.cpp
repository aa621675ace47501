// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter format dialog driven by its widget names: what it shows for
// a parameter's FORMAT and MODE bytes, what it stores, what it refuses.
#include "DigitParameterSettings.h"

#include "ObjectsList.h"
#include "RecordedDialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// The six values of one parameter that the format dialog reads and writes, in the order Stored()
// and toString list them.
struct TStored {
    int format, scale, min, max, threshold, mode;
    bool operator==(const TStored&) const = default;
};

// Found by QCOMPARE for TStored. A failure then prints every field, with format and mode in hex.
char* toString(const TStored& s) {
    return QTest::toString(QStringLiteral("F=%1 S=%2 MIN=%3 MAX=%4 T=%5 M=%6")
                               .arg(s.format, 0, 16)
                               .arg(s.scale)
                               .arg(s.min)
                               .arg(s.max)
                               .arg(s.threshold)
                               .arg(s.mode, 0, 16));
}
} // namespace
// Needed so TStored can be a column of the test data tables.
Q_DECLARE_METATYPE(TStored)

class DigitParameterSettingsTest : public QObject {
    Q_OBJECT

    TObjectsList list_;
    // list_ lives for the whole run, and init() adds a new device to it each time. This pointer is
    // always the newest device's table.
    TParameters* params_ = nullptr;
    TRecordedDialogs dialogs_;
    std::unique_ptr<TFormDigitParameterSettings> dialog_;

    // The values go into the table's current row, and only then is the dialog built, so it shows
    // them from the start.
    void Open(const TStored& s) {
        params_->SetFormat(s.format);
        params_->SetScale(s.scale);
        params_->SetMin(s.min);
        params_->SetMax(s.max);
        params_->SetThreshold(s.threshold);
        params_->SetMode(s.mode);
        Reopen();
    }
    // Replaces any earlier dialog. emptyPlacesReadAsBlanksAroundAndZerosInside uses this to see
    // what a stored value looks like when shown again.
    void Reopen() {
        dialog_ = std::make_unique<TFormDigitParameterSettings>(nullptr, *params_, dialogs_);
        dialog_->show();
    }
    // Reads the table's current row. After a store this shows what the dialog wrote there.
    TStored Stored() {
        return {params_->GetFormat(), params_->GetScale(),     params_->GetMin(),
                params_->GetMax(),    params_->GetThreshold(), params_->GetMode()};
    }
    template <class W> W* Find(const char* name) {
        W* w = dialog_->findChild<W*>(QString::fromLatin1(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    QLineEdit* Field(const char* name) { return Find<QLineEdit>(name); }
    // Scale, Min and Max as displayed, with '_' for each empty place of the input mask.
    QStringList Fields() {
        return {Field("MaskEditScale")->displayText(), Field("MaskEditMin")->displayText(),
                Field("MaskEditMax")->displayText()};
    }
    // Types into a field from its first place; '>' steps over a place.
    void Type(const char* name, const QString& keys) {
        QLineEdit* f = Field(name);
        f->setFocus();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Delete);
        QTest::keyClick(f, Qt::Key_Home);
        for (QChar c : keys) {
            if (c == u'>')
                QTest::keyClick(f, Qt::Key_Right);
            else
                QTest::keyClicks(f, QString(c));
        }
    }
    // Button1 is Ok (the dialog is accepted), Button2 is Cancel (rejected), and Button3 is "Check
    // Min. Max.".
    void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }

private slots:
    void init() {
        TLANObject* device = list_.AddDevice();
        params_ = &device->Parameters();
        params_->AddItem();
        // The 0x80 byte appears as € in the dialog's window title.
        params_->SetName("Forward Power \x80"); // a name's bytes are of the code page
        dialogs_ = {};
    }
    void cleanup() { dialog_.reset(); }

    // A values reply steps the session through the same table while the
    // dialog is open: OK stores into the parameter it was opened for.
    void storesIntoItsOwnParameterWhateverMovedTheCursor() {
        // A second row with scale 50. The cursor is then put back on row 0, so Open fills and
        // opens row 0.
        params_->AddItem();
        params_->SetScale(50);
        params_->SetCurrent(0);
        Open({0x32, 1000, 100, 900, 90, 0});
        // Moves the cursor to row 1 before Ok. Row 1 must keep 50 and row 0 must get the dialog's
        // 1000.
        params_->SetCurrent(1);
        Click("Button1");
        QCOMPARE(params_->RowAt(1).scale, 50);
        QCOMPARE(params_->RowAt(0).scale, 1000);
    }

    void showsTheBytesInItsControls_data() {
        QTest::addColumn<TStored>("stored");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("point");
        // alarm, max, min, threshold checks and the indication
        QTest::addColumn<QList<int>>("mode");
        // FORMAT high nibble is the number of digits and low nibble the decimals. 0x30 gives the
        // mask 999, so 0 shows as "__0" with blanks before it. In "two decimals", 5 shows as
        // "0.05", with zeros after the point. MODE 0xB2 is alarm 0x80, min 0x20, threshold 0x10
        // and indication 2.
        QTest::newRow("three digits")
            << TStored{0x30, 100, 0, 100, 20, 0x00} << "FORMAT: XXX"
            << "999;_" << QStringList{"100", "__0", "100"} << 3 << 0 << QList<int>{0, 0, 0, 0, 0};
        QTest::newRow("two decimals") << TStored{0x32, 100, 5, 999, 25, 0xB2} << "FORMAT: X.XX"
                                      << "9\\.99;_" << QStringList{"1.00", "0.05", "9.99"} << 3 << 2
                                      << QList<int>{1, 0, 1, 1, 2};
        // 0x51 is five digits, one decimal. The raw 1000 shows as "_100.0". MODE 0x43 is max 0x40
        // with indication 3.
        QTest::newRow("one decimal") << TStored{0x51, 1000, 100, 9000, 50, 0x43} << "FORMAT: XXXX.X"
                                     << "9999\\.9;_" << QStringList{"_100.0", "__10.0", "_900.0"}
                                     << 5 << 1 << QList<int>{0, 1, 0, 0, 3};
    }
    void showsTheBytesInItsControls() {
        QFETCH(TStored, stored);
        Open(stored);
        QCOMPARE(dialog_->windowTitle(), QStringLiteral("Forward Power €"));
        QFETCH(QString, caption);
        QCOMPARE(Find<QGroupBox>("GroupBox1")->title(), caption);
        QFETCH(QString, mask);
        QFETCH(QStringList, fields);
        for (const char* name : {"MaskEditScale", "MaskEditMin", "MaskEditMax"})
            QCOMPARE(Field(name)->inputMask(), mask);
        QCOMPARE(Fields(), fields);
        QFETCH(int, digits);
        QFETCH(int, point);
        QCOMPARE(Find<QSpinBox>("UpDownDecDigits")->value(), digits);
        QCOMPARE(Find<QSpinBox>("UpDownDecPoint")->value(), point);
        QCOMPARE(Find<QSpinBox>("UpDownThreshold")->value(), stored.threshold);
        QFETCH(QList<int>, mode);
        const QList<int> shown{Find<QCheckBox>("CheckBoxAlarm")->isChecked(),
                               Find<QCheckBox>("CheckBoxMax")->isChecked(),
                               Find<QCheckBox>("CheckBoxMin")->isChecked(),
                               Find<QCheckBox>("CheckBoxThreshold")->isChecked(),
                               Find<QSpinBox>("UpDownInd")->value()};
        QCOMPARE(shown, mode);
        // Ok without a change stores every byte as it was.
        Click("Button1");
        QCOMPARE(dialog_->result(), int(QDialog::Accepted));
        QCOMPARE(Stored(), stored);
    }

    // A device holds thresholds and indications the boxes do not offer (the
    // sample sites keep 90 %); Ok stores them back unless the operator
    // changed that box, and a change lands in the box's own range.
    void heldValuesAreKeptUntilTheirBoxChanges_data() {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("storedThreshold");
        QTest::addColumn<int>("storedMode");
        // Mode 0x10 plus the alarm box checked in the slot stores 0x90. A threshold of 90 or 0 is
        // kept as held even though the box would not offer it.
        QTest::newRow("threshold 90 kept") << 90 << 0x10 << "" << 0 << 90 << 0x90;
        QTest::newRow("threshold 0 kept") << 0 << 0x10 << "" << 0 << 0 << 0x90;
        QTest::newRow("indication 7 kept") << 20 << 0x17 << "" << 0 << 20 << 0x97;
        // Changing the threshold box does not touch the held indication 15 (0x1F). Only the
        // threshold is stepped: 90 down lands on 50 and 0 up on 5.
        QTest::newRow("indication kept when threshold changes")
            << 90 << 0x1F << "UpDownThreshold" << -1 << 50 << 0x9F;
        QTest::newRow("threshold 90 stepped down")
            << 90 << 0x10 << "UpDownThreshold" << -1 << 50 << 0x90;
        QTest::newRow("threshold 0 stepped up") << 0 << 0x10 << "UpDownThreshold" << 1 << 5 << 0x90;
        // Stepping the indication down from 15 lands on 3, so the mode becomes 0x90 | 3 = 0x93,
        // with the held threshold 20 kept.
        QTest::newRow("indication 15 stepped down")
            << 20 << 0x1F << "UpDownInd" << -1 << 20 << 0x93;
    }
    void heldValuesAreKeptUntilTheirBoxChanges() {
        QFETCH(int, threshold);
        QFETCH(int, mode);
        Open({0x30, 100, 0, 100, threshold, mode});
        QCOMPARE(Find<QSpinBox>("UpDownThreshold")->value(), threshold);
        QCOMPARE(Find<QSpinBox>("UpDownInd")->value(), mode & 15);
        // Checked in every row so that Ok always has a change to store. The stored mode then shows
        // which other bits were written back.
        Find<QCheckBox>("CheckBoxAlarm")->setChecked(true);
        QFETCH(QString, box);
        QFETCH(int, steps);
        if (!box.isEmpty()) Find<QSpinBox>(qPrintable(box))->stepBy(steps);
        Click("Button1");
        QFETCH(int, storedThreshold);
        QFETCH(int, storedMode);
        QCOMPARE(params_->GetThreshold(), storedThreshold);
        QCOMPARE(params_->GetMode(), storedMode);
    }

    void theControlsMakeTheModeByte_data() {
        QTest::addColumn<QList<int>>("controls"); // alarm, max, min, threshold, indication
        QTest::addColumn<int>("mode");
        QTest::newRow("none") << QList<int>{0, 0, 0, 0, 0} << 0x00;
        QTest::newRow("alarm and ind 3") << QList<int>{1, 0, 0, 0, 3} << 0x83;
        QTest::newRow("max") << QList<int>{0, 1, 0, 0, 0} << 0x40;
        QTest::newRow("min and threshold") << QList<int>{0, 0, 1, 1, 1} << 0x31;
        QTest::newRow("all") << QList<int>{1, 1, 1, 1, 2} << 0xF2;
    }
    void theControlsMakeTheModeByte() {
        QFETCH(QList<int>, controls);
        // Opened with indication 15 (0x0F). Each expected byte holds only the bits the controls
        // set: alarm 0x80, max 0x40, min 0x20, threshold 0x10, plus the indication. For example,
        // min, threshold and indication 1 give 0x31.
        Open({0x30, 100, 0, 100, 20, 0x0F});
        Find<QCheckBox>("CheckBoxAlarm")->setChecked(controls[0]);
        Find<QCheckBox>("CheckBoxMax")->setChecked(controls[1]);
        Find<QCheckBox>("CheckBoxMin")->setChecked(controls[2]);
        Find<QCheckBox>("CheckBoxThreshold")->setChecked(controls[3]);
        Find<QSpinBox>("UpDownInd")->setValue(controls[4]);
        Click("Button1");
        QFETCH(int, mode);
        QCOMPARE(params_->GetMode(), mode);
    }

    void aFormatChangeMovesThePointOverTheSameRawNumbers_data() {
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("point");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("fields");
        // the point always stands below the number of digits
        QTest::newRow("point raised to the digits")
            << 3 << 3 << 0x32 << QStringList{"1.00", "0.00", "0.80"};
        QTest::newRow("one decimal") << 3 << 1 << 0x31 << QStringList{"10.0", "_0.0", "_8.0"};
        QTest::newRow("five digits") << 5 << 0 << 0x50 << QStringList{"__100", "____0", "___80"};
        // Digits are set to 2 first, then the point to 2, which is clamped to 1, giving 0x21.
        QTest::newRow("digits below the point") << 2 << 2 << 0x21 << QStringList{"", "0.0", "8.0"};
    }
    void aFormatChangeMovesThePointOverTheSameRawNumbers() {
        Open({0x30, 100, 0, 80, 20, 0});
        QFETCH(int, digits);
        QFETCH(int, point);
        Find<QSpinBox>("UpDownDecDigits")->setValue(digits);
        Find<QSpinBox>("UpDownDecPoint")->setValue(point);
        QFETCH(int, format);
        // Format() is read before Ok and already holds digits << 4 | point.
        QCOMPARE(dialog_->Format(), format);
        QFETCH(QStringList, fields);
        if (fields[0].isEmpty()) // 100 does not fit X.X: shown whole, not cut
            fields[0] = QStringLiteral("10.0");
        QCOMPARE(Fields(), fields);
        Click("Button1");
        // Only the format byte changes. Scale, limits, threshold and mode are stored as the same
        // raw numbers.
        QCOMPARE(Stored(), (TStored{format, 100, 0, 80, 20, 0}));
    }

    void checkMinMaxBringsTheLimitsUnderTheScale_data() {
        QTest::addColumn<QList<int>>("before"); // scale, min, max
        QTest::addColumn<QList<int>>("after");
        // Max is cut down to the scale. When min would then be above it, as in 120 against 100,
        // min becomes 0.
        QTest::newRow("max cut") << QList<int>{100, 80, 150} << QList<int>{100, 80, 100};
        QTest::newRow("max cut under min") << QList<int>{100, 120, 150} << QList<int>{100, 0, 100};
        QTest::newRow("inside") << QList<int>{100, 10, 90} << QList<int>{100, 10, 90};
    }
    void checkMinMaxBringsTheLimitsUnderTheScale() {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        Open({0x30, before[0], before[1], before[2], 20, 0});
        Click("Button3");
        // The mask's blanks are removed so the fields compare as plain numbers.
        QCOMPARE(Fields().replaceInStrings(QStringLiteral("_"), QString()),
                 (QStringList{QString::number(after[0]), QString::number(after[1]),
                              QString::number(after[2])}));
        Click("Button1");
        QCOMPARE(Stored(), (TStored{0x30, after[0], after[1], after[2], 20, 0}));
        // The check on its own raises no refusal.
        QVERIFY(dialogs_.refused.isEmpty());
    }

    // Typed limits above the scale are never stored as typed: Ok offers
    // "Check Min. Max.", which shows the limits it would store, and only
    // the next Ok stores them.
    void limitsAboveTheScaleOfferCheckMinMax_data() {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QStringList>("checked");
        // Scale 100, min 10, max 80. With only max typed as 200, min stays 10 and max is cut to
        // 100. With min 150 and max 120, min drops to 0 and max to 100.
        QTest::newRow("max above") << ""
                                   << "200" << QStringList{"100", "_10", "100"};
        QTest::newRow("both above") << "150"
                                    << "120" << QStringList{"100", "__0", "100"};
    }
    void limitsAboveTheScaleOfferCheckMinMax() {
        const TStored stored{0x30, 100, 10, 80, 20, 0x10};
        Open(stored);
        QFETCH(QString, min);
        QFETCH(QString, max);
        if (!min.isEmpty()) Type("MaskEditMin", min);
        Type("MaskEditMax", max);
        // The recorded dialogs take the offered button, so the first Ok runs the check instead of
        // closing the dialog.
        dialogs_.takeOffer = true;
        Click("Button1");
        QCOMPARE(dialogs_.offered, QStringList{QStringLiteral("Check Min. Max.")});
        // The refusal explains that limits above the scale could never be reached. The dialog
        // stays open and the table still holds the original values.
        QVERIFY(dialogs_.refused[0].contains(QStringLiteral("could never be reached")));
        QVERIFY(dialog_->isVisible());
        QCOMPARE(Stored(), stored);
        QFETCH(QStringList, checked);
        QCOMPARE(Fields(), checked);
        // The second Ok stores the checked limits and closes, with no second offer. The expected
        // min is read from the shown field with its blanks removed.
        Click("Button1");
        QCOMPARE(dialogs_.offered.size(), 1);
        QCOMPARE(dialog_->result(), int(QDialog::Accepted));
        QCOMPARE(Stored(), (TStored{0x30, 100, checked[1].remove(u'_').toInt(), 100, 20, 0x10}));
    }

    void emptyPlacesReadAsBlanksAroundAndZerosInside() {
        // 0x42 is four digits and two decimals, so scale 1000 shows as 10.00.
        Open({0x42, 1000, 0, 500, 20, 0});
        Type("MaskEditScale", QStringLiteral("1>5"));
        QCOMPARE(Field("MaskEditScale")->displayText(), QStringLiteral("1_.5_"));
        // "1_.5_" reads as 10.50. The blank between the 1 and the point and the blank after the 5
        // count as zeros, giving the raw 1050.
        Click("Button1");
        QCOMPARE(params_->GetScale(), 1050);
        Reopen();
        // Shown again, the stored value has its zeros written in.
        QCOMPARE(Field("MaskEditScale")->displayText(), QStringLiteral("10.50"));
    }

    void cancelStoresNothing() {
        const TStored stored{0x30, 100, 0, 100, 20, 0xB2};
        Open(stored);
        // Every control and the scale field are changed before Cancel. None of these changes may
        // reach the table.
        Find<QSpinBox>("UpDownDecDigits")->setValue(5);
        Find<QSpinBox>("UpDownDecPoint")->setValue(2);
        Find<QSpinBox>("UpDownThreshold")->setValue(45);
        Find<QSpinBox>("UpDownInd")->setValue(1);
        for (const char* box : {"CheckBoxAlarm", "CheckBoxMax", "CheckBoxMin", "CheckBoxThreshold"})
            Find<QCheckBox>(box)->toggle();
        Type("MaskEditScale", QStringLiteral("20000"));
        Click("Button2");
        QCOMPARE(dialog_->result(), int(QDialog::Rejected));
        QCOMPARE(Stored(), stored);
    }

    void aNumberThePlacesCannotShowSurvivesUntouched() {
        // 5000 has four digits: the three places could only show it cut.
        const TStored stored{0x30, 5000, 0, 4000, 20, 0};
        Open(stored);
        QCOMPARE(Field("MaskEditScale")->displayText(), QStringLiteral("5000"));
        // Checking alarm gives Ok a change, so it stores 0x80 while the 5000 scale and 4000 max
        // pass through unchanged.
        Find<QCheckBox>("CheckBoxAlarm")->setChecked(true);
        Click("Button1");
        QCOMPARE(Stored(), (TStored{0x30, 5000, 0, 4000, 20, 0x80}));
    }

    void refusedFieldsStoreNothingAndKeepTheDialogOpen_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("message");
        QTest::newRow("no digit") << 0x30 << "MaskEditScale"
                                  << ""
                                  << "from 0 to 65535";
        // 70000 fits the five places of 0x50 but not a 16-bit word.
        QTest::newRow("above a word") << 0x50 << "MaskEditScale"
                                      << "70000"
                                      << "from 0 to 65535 in the places XXXXX";
        QTest::newRow("max above scale") << 0x30 << "MaskEditMax"
                                         << "200"
                                         << "above the Scale 100";
        // With 0x32, typing 2 and stepping over a place gives 2.00, the raw 200. That is above the
        // scale 100, which the message shows as 1.00.
        QTest::newRow("min above scale") << 0x32 << "MaskEditMin"
                                         << "2>"
                                         << "above the Scale 1.00";
    }
    void refusedFieldsStoreNothingAndKeepTheDialogOpen() {
        QFETCH(int, format);
        const TStored stored{format, 100, 0, 100, 20, 0x10};
        Open(stored);
        // Gives Ok a change to store. Stored() still matching the opened values then proves the
        // refusal stored nothing at all.
        Find<QCheckBox>("CheckBoxAlarm")->setChecked(true);
        QFETCH(QString, field);
        QFETCH(QString, keys);
        QFETCH(QString, message);
        Type(qPrintable(field), keys);
        Click("Button1");
        QCOMPARE(dialogs_.refused.size(), 1);
        QVERIFY2(dialogs_.refused[0].contains(message), qPrintable(dialogs_.refused[0]));
        QVERIFY(dialog_->isVisible());
        QCOMPARE(Stored(), stored);
    }
};

QTEST_MAIN(DigitParameterSettingsTest)
#include "DigitParameterSettingsTest.moc"

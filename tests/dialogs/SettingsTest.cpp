// SPDX-License-Identifier: GPL-3.0-or-later
// The device settings dialog against the simulated site: what it shows per
// device type, and exactly which requests reach the site and in what order.
#include "Settings.h"

#include "DialogSession.h"
#include "RecordedDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace {
using namespace monitortest;

// The connection window's part: replies go to the dialog while it is open.
class TDialogViews : public TRecordedViews {
public:
    TForm1Settings* dialog = nullptr;
    bool SettingsDialogOpen() override { return dialog != nullptr; }
    void ShowDeviceClock(TLANObject& d, const TDeviceClock& c) override {
        dialog->ShowDeviceClock(d, c);
    }
    void ShowCalibration(TLANObject& d, int value) override { dialog->ShowCalibration(d, value); }
};

// An Amplifier and a Transmitter, the two kinds the dialog tells apart, stand in for the
// reference site's devices at 3 and 2.
constexpr int kTransmitterAt = 2, kAmplifierAt = 3, kUnknownAt = 5;
} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

    TDialogViews views_;
    std::unique_ptr<TDialogSession> session_;
    TRecordedDialogs dialogs_;
    std::unique_ptr<TForm1Settings> dialog_;

    // Assigning a new dialog destroys the previous one. Mark comes after show, so whatever the
    // dialog sends while opening is not counted by Sent.
    void Open(int address) {
        dialog_ =
            std::make_unique<TForm1Settings>(nullptr, *session_->devices.FindByAddress(address),
                                             session_->monitor->Requests(), dialogs_);
        views_.dialog = dialog_.get();
        dialog_->show();
        session_->Mark();
    }
    // Only these opcodes count, so the requests the session sends on its own do not enter the
    // comparisons.
    static inline const std::set<int> kSettings{opSetDeviceType, opSetMode,        opSetAddress,
                                                opAttributeText, opNewPassword,    opGetDateTime,
                                                opDateTime,      opGetCalibration, opCalibration};
    // The settings requests the site received since the dialog opened.
    QList<TWire> Sent() const { return session_->Sent(kSettings); }
    // Requests reach the site asynchronously, so a test waits until n of them have arrived before
    // comparing.
    bool WaitForSent(qsizetype n) const { return session_->WaitForSent(kSettings, n); }
    // A missing widget aborts the whole run through qFatal, not just the current test.
    template <class W> W* Find(const char* name) {
        W* w = dialog_->findChild<W*>(QString::fromLatin1(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
    void Trigger(const char* name) { Find<QToolButton>(name)->click(); }

private slots:
    // Runs before every test. Device 0 gets type 2 and device 1 type 30, the transmitter and
    // amplifier the tests expect at addresses 2 and 3; the recorded dialogs start empty, with
    // Confirm answering yes.
    void init() {
        sim::TSiteConfig config = Reference();
        config.devices[0].devId = 2;
        config.devices[1].devId = 30;
        session_ = std::make_unique<TDialogSession>(views_, std::move(config));
        QVERIFY(session_->Discovered());
        dialogs_ = {};
    }
    // The views lose the dialog pointer before the dialog is destroyed, so a late reply is not
    // routed to a deleted dialog; the session goes last.
    void cleanup() {
        views_.dialog = nullptr;
        dialog_.reset();
        session_.reset();
    }

    void anAmplifierChangesItsAddressAlone() {
        Open(kAmplifierAt);
        QVERIFY(dialog_->windowTitle().startsWith(QStringLiteral("Settings. ")));
        QVERIFY(Find<QWidget>("Panel2")->isHidden());
        QVERIFY(Find<QWidget>("Panel5")->isHidden());
        QVERIFY(Find<QSpinBox>("UpDown1")->isEnabled());
        QCOMPARE(Find<QComboBox>("ComboBox1")->currentText(), QStringLiteral("Amplifier"));
        QCOMPARE(Find<QSpinBox>("UpDown1")->value(), kAmplifierAt);
        // Its 17-character name is shown whole, not cut to what may be typed.
        QCOMPARE(Find<QLineEdit>("EditDevName")->text(), QStringLiteral("System Controller"));

        // Cancel after changes sends nothing.
        Find<QSpinBox>("UpDown1")->setValue(9);
        Find<QLineEdit>("EditDevName")->setText(QStringLiteral("Renamed"));
        Click("Button2");
        QCOMPARE(Sent(), QList<TWire>{});

        // Reopening gives a fresh dialog; OK with address 7 sends only the address, as two hex
        // digits "07".
        Open(kAmplifierAt);
        Find<QSpinBox>("UpDown1")->setValue(7);
        Click("Button1");
        QCOMPARE(dialog_->result(), int(QDialog::Accepted));
        QVERIFY(WaitForSent(1));
        QCOMPARE(Sent(), (QList<TWire>{{kAmplifierAt, opSetAddress, "07"}}));
    }

    // The session ended while the dialog was open: OK sends nothing, says
    // so, and closes as Cancel so that nothing is read again.
    void okForADeviceThatLeftSendsNothingAndSaysSo() {
        Open(kAmplifierAt);
        Find<QSpinBox>("UpDown1")->setValue(7);
        Find<QLineEdit>("EditDevName")->setText(QStringLiteral("Renamed"));
        // Closing the requests ends the session while the dialog stays open.
        session_->monitor->Requests().Close();
        Click("Button1");
        QCOMPARE(dialogs_.refused, QStringList{QString::fromLatin1(kDeviceGoneText)});
        QCOMPARE(dialog_->result(), int(QDialog::Rejected));
        // The delay gives a request that went out anyway time to reach the site before asserting
        // that none did.
        Delay(300);
        QCOMPARE(Sent(), QList<TWire>{});
        // The action refuses in the same way, so a second refusal is recorded.
        Find<QAction>("Action1GetCalibration")->trigger();
        QCOMPARE(dialogs_.refused.size(), 2);
    }

    // A bus device answers at 3..14; one that already sits outside shows
    // its address and keeps it, but the operator can only choose 3..14.
    void theAddressBoxOffersOnlyTheBusAddresses() {
        // This test needs its own site, with the amplifier at 15, so the session from init is
        // replaced.
        session_.reset();
        sim::TSiteConfig config = Reference();
        config.devices[1].devId = 30;
        config.devices[1].address = 15;
        session_ = std::make_unique<TDialogSession>(views_, std::move(config));
        QVERIFY(session_->Discovered());

        Open(15);
        auto* address = Find<QSpinBox>("UpDown1");
        QVERIFY(address->isEnabled());
        QCOMPARE(address->value(), 15);
        // OK with the address untouched sends nothing, even though 15 is outside the range the
        // operator may choose.
        Click("Button1");
        QCOMPARE(Sent(), QList<TWire>{});

        // Once changed, the box stays within 3..14.
        Open(15);
        address = Find<QSpinBox>("UpDown1");
        // Stepping down and back up cannot return to 15: the box stops at 14, one more step up
        // stays at 14, and 14 goes out as "0E".
        address->stepBy(-2);
        address->stepBy(2);
        QCOMPARE(address->value(), 14);
        address->stepBy(1);
        QCOMPARE(address->value(), 14);
        Click("Button1");
        QVERIFY(WaitForSent(1));
        QCOMPARE(Sent(), (QList<TWire>{{15, opSetAddress, "0E"}}));
    }

    void aDeviceBehindTheHubKeepsItsAddress() {
        // 0x13 is 19, behind the hub; its address is shown but the box is disabled.
        constexpr int kChild = 0x13;
        Open(kChild);
        auto* address = Find<QSpinBox>("UpDown1");
        QCOMPARE(address->value(), kChild);
        QVERIFY(!address->isEnabled());
    }

    void anAmplifierSendsModeThenNamesThenAddress() {
        Open(kAmplifierAt);
        Find<QSpinBox>("UpDown2")->setValue(5);
        Find<QLineEdit>("EditSerialNumber")->setText(QStringLiteral("AB"));
        Find<QLineEdit>("EditDevName")->setText(QStringLiteral("PA"));
        Find<QSpinBox>("UpDown1")->setValue(12);
        Click("Button1");
        QVERIFY(WaitForSent(4));
        // Mode 5 is "05" and address 12 is "0C". Each text is index, length, then bytes: "PA" is
        // 00 02 50 41 and "AB" is 01 02 41 42, so the name (index 0) goes before the serial number
        // even though it was typed after.
        QCOMPARE(Sent(), (QList<TWire>{{kAmplifierAt, opSetMode, "05"},
                                       {kAmplifierAt, opAttributeText, "00025041"},
                                       {kAmplifierAt, opAttributeText, "01024142"},
                                       {kAmplifierAt, opSetAddress, "0C"}}));
    }

    void aTransmitterHasItsNamesClockAndCalibration() {
        Open(kTransmitterAt);
        QVERIFY(!Find<QWidget>("Panel2")->isHidden());
        QVERIFY(!Find<QWidget>("Panel5")->isHidden());
        QVERIFY(!Find<QSpinBox>("UpDown1")->isEnabled());
        QCOMPARE(Find<QLineEdit>("EditDevName")->text(), QStringLiteral("Site Server"));
        QCOMPARE(Find<QLineEdit>("EditObjectName")->text(), QStringLiteral("Mount Kelly TV"));

        // GET shows the site's clock.
        Trigger("ButtonGetTime");
        // The clock label changes only when the site's reply arrives, so the test waits for the
        // simulated clock's date.
        QVERIFY(RunUntil([&] {
            return Find<QLabel>("LabelCDateTime")
                ->text()
                .startsWith(QStringLiteral("11.12.2026 02:"));
        }));
        // SET sends the computer's time.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        Trigger("ButtonSetTime");
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        // GET shows the device's calibration; -31 goes out as 3F.
        auto* calibration = Find<QSpinBox>("UpDownCalibration");
        calibration->setValue(5);
        Trigger("ButtonGetCalibration");
        // Setting 5 first makes the change to 0 prove that the site's reply arrived.
        QVERIFY(RunUntil([&] { return calibration->value() == 0; }));
        calibration->setValue(-31);
        Trigger("ButtonSetCalibration");
        QVERIFY(WaitForSent(4));
        const QList<TWire> sent = Sent();
        QCOMPARE(sent.size(), 4);
        QCOMPARE(sent[0], (TWire{kTransmitterAt, opGetDateTime, ""}));
        QCOMPARE(sent[1].opcode, int(opDateTime));
        // The body is seven bytes: second, minute, hour, day, month, then the year low byte first;
        // 2026 (0x07EA) would go out as EA 07.
        const QByteArray clock = QByteArray::fromHex(sent[1].body.toLatin1());
        QCOMPARE(clock.size(), 7);
        const QDateTime set(QDate((uchar(clock[6]) << 8) | uchar(clock[5]), clock[4], clock[3]),
                            QTime(clock[2], clock[1], clock[0]));
        QVERIFY2(before <= set && set <= after, qPrintable(set.toString()));
        QCOMPARE(sent[2], (TWire{kTransmitterAt, opGetCalibration, ""}));
        QCOMPARE(sent[3], (TWire{kTransmitterAt, opCalibration, "3F"}));
    }

    // The program's one date-and-time text; a device's clock as it reads,
    // also in the hour daylight saving skips.
    void theClockReadsAsTheDeviceKeepsIt() {
        // With Central European rules in force, 31.03.2024 02:30 falls in the skipped spring hour,
        // and 30.02.2025 does not exist; both still read exactly as given, so the label prints the
        // fields without converting them to a date.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        Open(kTransmitterAt);
        auto* clock = Find<QLabel>("LabelCDateTime");
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                .match(clock->text())
                .hasMatch(),
            qPrintable(clock->text()));
        const TLANObject& device = *session_->devices.FindByAddress(kTransmitterAt);
        // The clock fields go second, minute, hour, day, month, year.
        dialog_->ShowDeviceClock(device, {0, 30, 2, 31, 3, 2024});
        QCOMPARE(clock->text(), QStringLiteral("31.03.2024 02:30:00"));
        dialog_->ShowDeviceClock(device, {59, 59, 23, 30, 2, 2025});
        QCOMPARE(clock->text(), QStringLiteral("30.02.2025 23:59:59"));
        // Another device's clock is not this dialog's.
        dialog_->ShowDeviceClock(*session_->devices.FindByAddress(kAmplifierAt),
                                 {0, 0, 0, 1, 1, 2020});
        QCOMPARE(clock->text(), QStringLiteral("30.02.2025 23:59:59"));
        qunsetenv("TZ");
        tzset();
    }

    void aTransmitterSendsItsChangedTextsInOrder() {
        Open(kTransmitterAt);
        Find<QLineEdit>("EditDevName")->setText(QStringLiteral("N"));
        Find<QLineEdit>("EditSerialNumber")->setText(QStringLiteral("S"));
        Find<QLineEdit>("EditObjectName")->setText(QStringLiteral("O"));
        Find<QLineEdit>("EditSMSPhone")->setText(QStringLiteral("1"));
        // shown, never sent
        Find<QLineEdit>("EditMessCentre")->setText(QStringLiteral("2"));
        Click("Button1");
        QVERIFY(WaitForSent(4));
        // Index 0 is the device name, 1 the serial number, 2 the object name and 3 the SMS phone,
        // each a one-byte length followed by one character: "N" is 4E, "S" 53, "O" 4F and "1" 31.
        QCOMPARE(Sent(), (QList<TWire>{{kTransmitterAt, opAttributeText, "00014E"},
                                       {kTransmitterAt, opAttributeText, "010153"},
                                       {kTransmitterAt, opAttributeText, "02014F"},
                                       {kTransmitterAt, opAttributeText, "030131"}}));
    }

    // Texts go to the device in the code page of every other text: "€" is
    // a byte of it, Cyrillic is not, and the refusal says just that.
    void textsGoOutInTheOneCodePage() {
        Open(kTransmitterAt);
        Find<QLineEdit>("EditDevName")->setText(QStringLiteral("Сайт €"));
        Click("Button1");
        // The Cyrillic text is refused before anything goes out, and the dialog stays open for
        // correction.
        QCOMPARE(dialogs_.refused.size(), 1);
        QVERIFY2(dialogs_.refused[0].contains(QStringLiteral("windows-1252) has no Сайт.")),
                 qPrintable(dialogs_.refused[0]));
        QVERIFY(dialog_->isVisible());
        QCOMPARE(Sent(), QList<TWire>{});

        Find<QLineEdit>("EditDevName")->setText(QStringLiteral("TV €"));
        Click("Button1");
        QVERIFY(WaitForSent(1));
        // "TV €" is four bytes in windows-1252: 54 56 20, then 80 for the euro sign.
        QCOMPARE(Sent(), (QList<TWire>{{kTransmitterAt, opAttributeText,
                                        "0004545620"
                                        "80"}}));
    }

    void theTypeListAndSendId() {
        Open(kUnknownAt);
        auto* types = Find<QComboBox>("ComboBox1");
        QStringList texts;
        for (int i = 0; i < types->count(); ++i)
            texts << types->itemText(i);
        QCOMPARE(texts, (QStringList{"Unknown", "Transmitter", "HOST", "RF Exciter", "TV Modulator",
                                     "Amplifier", "TVAmplifier", "Driver", "TV Driver", "TV Adder",
                                     "Combiner"}));
        // Index 0 is Unknown, and for it Panel2 shows while Panel5 stays hidden.
        QCOMPARE(types->currentIndex(), 0);
        QVERIFY(!Find<QWidget>("Panel2")->isHidden());
        QVERIFY(Find<QWidget>("Panel5")->isHidden());

        Click("Button4"); // its own type: nothing
        types->setCurrentIndex(types->findText(QStringLiteral("Amplifier")));
        Click("Button4");
        QVERIFY(WaitForSent(1));
        // Amplifier goes out as 0x1E, which is 30, the same type init gives the amplifier.
        QCOMPARE(Sent(), (QList<TWire>{{kUnknownAt, opSetDeviceType, "1E"}}));
    }

    void aNewPasswordGoesOutOnlyWhenConfirmed() {
        Open(kTransmitterAt);
        // With no scripted answer the password dialog is cancelled, so only its name is recorded
        // and nothing is sent.
        Click("Button3");
        QCOMPARE(dialogs_.shown, std::vector<std::string>{"PasswordDlg"});
        // The bytes the dial-up login sends for the same typed text.
        dialogs_.answers.push_back([](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("Password"))->setText(QStringLiteral("a€’–…"));
            return int(QDialog::Accepted);
        });
        Click("Button3");
        QVERIFY(WaitForSent(1));
        // 05 is the length, followed by the windows-1252 bytes 61 80 92 96 85 for a, €, ’, – and
        // ….
        QCOMPARE(Sent(), (QList<TWire>{{kTransmitterAt, opNewPassword, "056180929685"}}));
    }

    void theDialogsOwnTypeNames() {
        QCOMPARE(SettingsTypeName(1), QStringLiteral("Server"));
        QCOMPARE(SettingsTypeName(32), QStringLiteral("DC Amplifier"));
        QCOMPARE(SettingsTypeName(70), QStringLiteral("GSMModem"));
        // Type 3 has no name of its own here and falls back to Unknown.
        QCOMPARE(SettingsTypeName(3), QStringLiteral("Unknown"));
    }
};

// QTEST_MAIN builds the application and runs each private slot, calling init before it and cleanup
// after it.
QTEST_MAIN(SettingsTest)
#include "SettingsTest.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The library editor driven by its widget names: the grid of a parameter,
// Copy and Paste, the format dialog, library files through the table store,
// and Send and Send All on the wire to the simulated site.
#include "AttributeValuesEditor.h"

#include "DialogSession.h"
#include "DigitParameterSettings.h"
#include "RecordedDialogs.h"
#include "SDB.h"
#include "WheelFocus.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// Each slot gets a fresh device from init(). cleanup() drops the editor before the list that owns
// the parameter table the editor was opened on, so the editor is never left pointing at a
// destroyed table.
class AttributeValuesEditorTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    // Passed to every editor. It records what the editor refuses (refused), the folders file
    // prompts start in (folders) and the buttons it offered. It answers file prompts from fileName
    // and dialogs from the queued answers. init() resets it so nothing carries over between slots.
    TRecordedDialogs dialogs_;
    std::unique_ptr<TObjectsList> list_;
    // Points into list_, so it is only valid between init() and cleanup().
    TLANObject* device_ = nullptr;
    std::unique_ptr<TFormAttributeValuesEditor> editor_;

    TParameters& Params() { return device_->Parameters(); }
    // Parameter i is named "P<i>" with scale 100+i, so parameter 17 has scale 117 and parameter 2
    // scale 102. The setters act on the row AddItem just added, which the later RowAt checks rely
    // on.
    void AddParameters(int n) {
        for (int i = 0; i < n; ++i) {
            Params().AddItem();
            Params().SetName("P" + std::to_string(i));
            Params().SetScale(100 + i);
        }
    }
    // Without requests and with the default target the editor has no session: Send and Send All
    // stay disabled. The library folder is built under the temporary folder, so saves never leave
    // it.
    void Open(TObjFieldTab& table, TSessionRequests* requests = nullptr, TDeviceKey target = {}) {
        editor_ = std::make_unique<TFormAttributeValuesEditor>(
            nullptr, table, requests, dialogs_, folder_.path().toStdString(), target);
        editor_->show();
    }
    // qFatal stops the whole run when a widget name is not found, so a renamed widget fails at
    // once instead of dereferencing null.
    template <class W> W* Find(const char* name) {
        W* w = editor_->findChild<W*>(QString::fromLatin1(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    void Trigger(const char* action) { Find<QAction>(action)->trigger(); }
    QTreeWidget* Tree() { return Find<QTreeWidget>("TreeView1"); }
    // Selecting goes through the tree's current item, the same path a click takes, so the grid and
    // status bar follow as they would for the operator.
    void Select(int item) { Tree()->setCurrentItem(Tree()->topLevelItem(item)); }
    // Key and shown value of every grid row.
    QStringList Grid() {
        auto* grid = Find<QTableWidget>("ValueListEditor1");
        QStringList rows;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QString value = grid->item(r, 1)->text();
            // The CALC row shows its value in a combo box placed over the cell. For that row the
            // picked text is reported, not the item text underneath.
            if (auto* pick = qobject_cast<QComboBox*>(grid->cellWidget(r, 1)))
                value = pick->currentText();
            rows << grid->item(r, 0)->text() + "=" + value;
        }
        return rows;
    }

private slots:
    // Installed once for the whole run on the application object.
    // scrollingTheGridLeavesTheCalcPickList depends on it being in place before any editor is
    // built.
    void initTestCase() { RequireFocusForWheel(*qApp); }
    // The "Device Name" attribute is what the editor uses as its window title, "TV Exciter A",
    // which theGridOfAParameter and the library test check.
    void init() {
        QVERIFY(folder_.isValid());
        dialogs_ = {};
        list_ = std::make_unique<TObjectsList>();
        device_ = list_->AddDevice();
        device_->Attributes().AddItem();
        device_->Attributes().SetName("Device Name");
        device_->Attributes().SetValue("TV Exciter A");
    }
    // The editor goes first, then the list that owns device_ and its tables.
    void cleanup() {
        editor_.reset();
        list_.reset();
    }

    void theGridOfAParameter() {
        AddParameters(2);
        // The setters below apply to row 1 only. Row 0 keeps the values AddParameters gave it, and
        // the grid still shows row 0 until Select(1).
        Params().SetCurrent(1);
        Params().SetMode(10);
        Params().SetFormat(0x32);
        Params().SetScale(1000);
        Params().SetMin(250);
        Params().SetMax(900);
        Params().SetCalc(2);
        Open(Params());
        QCOMPARE(editor_->windowTitle(), QStringLiteral("TV Exciter A"));
        QCOMPARE(Tree()->topLevelItemCount(), 2);
        // Fifteen rows, ID through DIM. Counted by position, NAME is row 13, CALC row 12 and SCALE
        // row 7.
        QCOMPARE(Grid().size(), 15);
        QCOMPARE(Grid()[0], QStringLiteral("ID=0"));
        Select(1);
        QCOMPARE(Find<QStatusBar>("StatusBar1")->currentMessage(), QStringLiteral("P1"));
        // FORMAT 0x32 means two decimals. So SCALE 1000 shows as 10.00, MIN 250 as 2.50 and MAX
        // 900 as 9.00. MODE 10 is shown in hex as 0x0A, and CALC 2 by its pick-list text.
        QCOMPARE(Grid(),
                 (QStringList{"ID=1", "Group=0", "Class=0", "MODE=0x0A", "STATE=0", "Assoc=0",
                              "FORMAT=0x32", "SCALE=10.00", "VALUE=0.50", "MIN=2.50", "MAX=9.00",
                              "Threshold=20", "CALC=Temperature", "NAME=P1", "DIM=V"}));
        // Without a session there is nothing to send to.
        QVERIFY(!Find<QAction>("Action1Send")->isEnabled());
        QVERIFY(!Find<QAction>("Action1SendAll")->isEnabled());
        QVERIFY(Find<QAction>("Action1Send")->toolTip().contains(QStringLiteral("session")));

        // A typed name is the node's caption and the parameter's name, in
        // the code page of every text.
        auto* grid = Find<QTableWidget>("ValueListEditor1");
        // The euro sign is stored in the table as the single byte 0x80. The tree caption is
        // updated from the same edit without a reselect.
        grid->item(13, 1)->setText(QStringLiteral("Forward €"));
        QCOMPARE(Tree()->topLevelItem(1)->text(0), QStringLiteral("Forward €"));
        QCOMPARE(Params().RowAt(1).name, std::string("Forward \x80"));
        // Read-only rows are not editable.
        QVERIFY(!(grid->item(7, 1)->flags() & Qt::ItemIsEditable));
    }

    // A values reply steps the session through the same table: what the
    // operator types or picks lands in the item shown, not where the reply
    // left the cursor.
    void editsGoToTheItemShownWhileARepliesMoveTheTable() {
        AddParameters(3);
        Open(Params());
        Select(2);
        // Moves the table's cursor to row 0 while row 2 is still the one shown, as a values reply
        // would.
        Params().SetCurrent(0);
        auto* grid = Find<QTableWidget>("ValueListEditor1");
        grid->item(13, 1)->setText(QStringLiteral("Reflected"));
        Params().SetCurrent(1);
        // Row 12 is CALC. Its combo box is the cell widget, and picking the last entry must write
        // into row 2 even though the cursor is now on row 1.
        auto* calc = qobject_cast<QComboBox*>(grid->cellWidget(12, 1));
        QVERIFY(calc);
        calc->setCurrentIndex(calc->count() - 1);
        QCOMPARE(Params().RowAt(2).name, std::string("Reflected"));
        QCOMPARE(Params().RowAt(2).calc, calc->count() - 1);
        // Rows 0 and 1, where the cursor stood during the edits, keep their values.
        QCOMPARE(Params().RowAt(0).name, std::string("P0"));
        QCOMPARE(Params().RowAt(1).calc, 0);
    }

    void sendToADeviceThatLeftTheSessionSendsNothingAndSaysSo() {
        monitortest::TRecordedViews views;
        // The session runs against the simulated reference site. Discovered() waits until the
        // whole reference device tree is known.
        TDialogSession session(views, monitortest::Reference());
        QVERIFY(session.Discovered());
        TLANObject* server = session.devices.FindByAddress(2);
        // The editor is bound to the device at address 2 by its key, not by whatever the device
        // list has selected.
        Open(server->Parameters(), &session.monitor->Requests(), server->Key());
        // Only requests traced after this point count in Sent().
        session.Mark();
        Select(1);
        // The session ended while the editor was open.
        session.monitor->Requests().Close();
        Trigger("Action1Send");
        Trigger("Action1SendAll");
        // Both Send and Send All are refused with the same device-gone text, one refusal each.
        QCOMPARE(dialogs_.refused.size(), 2);
        QCOMPARE(dialogs_.refused[0], QString::fromLatin1(kDeviceGoneText));
        // Gives any request that was queued time to reach the wire before checking that none did.
        Delay(300);
        QVERIFY(session.Sent({opParameterRow}).isEmpty());
        // The session is local to this slot and holds the requests the editor was given. The
        // editor must go before the session, not later in cleanup().
        editor_.reset();
    }

    void scrollingTheGridLeavesTheCalcPickList() {
        AddParameters(1);
        Params().SetCalc(0);
        Open(Params());
        // The window must really be active for focus to mean anything, otherwise the wheel rule is
        // not exercised.
        editor_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor_.get()));
        Tree()->setFocus();
        auto* pick = Find<QComboBox>("CalcPickList");
        const QPointF at(pick->rect().center());
        // One notch down (-120) delivered straight to the pick list while the tree holds the
        // focus. The pick list must stay on index 0, and the parameter's calc must stay 0.
        QWheelEvent turn(at, pick->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pick, &turn);
        QCOMPARE(pick->currentIndex(), 0);
        QCOMPARE(Params().RowAt(0).calc, 0);
    }

    // Each node shows the image list's item picture, the selected node its
    // own picture.
    void theNodesShowTheImageListsPictures() {
        AddParameters(3);
        Open(Params());
        std::map<int, QIcon> images;
        // One icon per index, each of its own hue, kept in the map. Every later request for an
        // index returns the same QIcon, so comparing cache keys identifies which index a node
        // shows.
        editor_->SetImages([&images](int index) {
            if (!images.count(index)) {
                QPixmap picture(16, 16);
                picture.fill(QColor::fromHsv(index * 40, 255, 255));
                images[index] = QIcon(picture);
            }
            return images[index];
        });
        const auto shown = [this] {
            QList<qint64> keys;
            for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
                keys << Tree()->topLevelItem(i)->icon(0).cacheKey();
            return keys;
        };
        // at() throws if the editor never asked for an index. This line also checks that pictures
        // 3 and 5 were requested: 3 for an item, 5 for the selected node.
        const qint64 item = images.at(3).cacheKey(), selected = images.at(5).cacheKey();
        QCOMPARE(shown(), (QList<qint64>{selected, item, item}));
        Select(2);
        QCOMPARE(shown(), (QList<qint64>{item, item, selected}));
        // Reload puts the selection back on the first node, so its picture follows.
        editor_->Reload();
        QCOMPARE(shown(), (QList<qint64>{selected, item, item}));
    }

    void pasteCopiesAnItemOverAnotherWithItsOwnId() {
        // Twenty rows so that the copied row (17) and the target (2) are far apart and their ids
        // differ in both digits.
        AddParameters(20);
        Open(Params());
        Select(17);
        Trigger("Action1Copy");
        QVERIFY(Find<QAction>("Action1Paste")->isEnabled());
        Select(2);
        Trigger("Action1Paste");
        // The pasted row takes name and scale from row 17 (P17, 117) but keeps its own id 2. Row
        // 17 keeps id 17 and the count stays 20, so paste overwrites rather than inserts.
        const TParameterRow pasted = Params().RowAt(2);
        QCOMPARE(pasted.name, std::string("P17"));
        QCOMPARE(pasted.scale, 117);
        QCOMPARE(pasted.id, 2);
        QCOMPARE(Tree()->topLevelItem(2)->text(0), QStringLiteral("P17"));
        QCOMPARE(Params().RowAt(17).id, 17);
        QCOMPARE(Params().ItemCount(), 20);
    }

    void theFormatDialogChangesTheSelectedParameter() {
        AddParameters(3);
        Open(Params());
        Select(1);
        // Queued answer for the format dialog: it sets one decimal place and accepts, without a
        // visible dialog.
        dialogs_.answers.push_back([](QDialog& d) {
            d.findChild<QSpinBox*>(QStringLiteral("UpDownDecPoint"))->setValue(1);
            return int(QDialog::Accepted);
        });
        Trigger("Action1EditAttribute");
        // Row 1 goes from 0x30 to 0x31, with the decimals in the low nibble. Row 0 is untouched.
        QCOMPARE(Params().RowAt(1).format, 0x31);
        QCOMPARE(Params().RowAt(0).format, 0x30);
        // Row 1's scale is 101, and with one decimal it shows as 10.1.
        QVERIFY(Grid().contains(QStringLiteral("SCALE=10.1")));
        QCOMPARE(Tree()->currentItem(), Tree()->topLevelItem(1));
    }

    void aLibrarySavedOpensAgainAndInTheTableStore() {
        AddParameters(3);
        Open(Params());
        // The Parameters subfolder does not exist yet, so saving into it must work without it
        // being made first.
        const QString path = folder_.filePath(QStringLiteral("Parameters/exciter.sdb"));
        dialogs_.fileName = path;
        Trigger("Action1Save");
        // The save prompt starts in the library folder, the program folder plus "/Parameters".
        QCOMPARE(dialogs_.folders, QStringList{folder_.filePath(QStringLiteral("Parameters"))});
        QVERIFY(dialogs_.refused.isEmpty());

        TSDBase stored;
        QVERIFY(stored.LoadFromFile(path.toStdString()));
        QCOMPARE(stored.RecCount(), 3);

        // Changed in memory, then the library read back over it.
        Params().SetCurrent(0);
        Params().SetName("changed");
        Params().AddItem();
        Trigger("Action1Open");
        // Opening replaces the table with the file's three rows and selects the first node. The
        // grid is refilled and the window title is unchanged.
        QCOMPARE(Params().ItemCount(), 3);
        QCOMPARE(Params().RowAt(0).name, std::string("P0"));
        QCOMPARE(Params().RowAt(2).scale, 102);
        QCOMPARE(Tree()->currentItem(), Tree()->topLevelItem(0));
        QCOMPARE(Grid().size(), 15);
        QCOMPARE(editor_->windowTitle(), QStringLiteral("TV Exciter A"));
    }

    void theLibraryFolderIsAPathOfThisMachine() {
        AddParameters(1);
        // A folder name with non-ASCII letters must come back unchanged through the std::string
        // the editor is given.
        const QString program = folder_.filePath(QStringLiteral("Programme été"));
        editor_ = std::make_unique<TFormAttributeValuesEditor>(nullptr, Params(), nullptr, dialogs_,
                                                               program.toStdString());
        QCOMPARE(editor_->LibraryFolder(), program + QStringLiteral("/Parameters"));
    }

    void aLibraryMadeBySdbtoolOpens() {
        AddParameters(2);
        Open(Params());
        const QString saved = folder_.filePath(QStringLiteral("Parameters/saved.sdb"));
        dialogs_.fileName = saved;
        Trigger("Action1Save");
        // Runs the library tool at the path the build gives as SDBTOOL. It waits with no time
        // limit and returns the exit code and standard output.
        const auto run = [](const QStringList& args) {
            QProcess tool;
            tool.start(QStringLiteral(SDBTOOL), args);
            tool.waitForFinished(-1);
            return std::make_pair(tool.exitCode(), tool.readAllStandardOutput());
        };
        QCOMPARE(run({QStringLiteral("check"), saved}).first, 0);
        // By hand: the dump with the first parameter renamed, made anew.
        auto [code, json] = run({QStringLiteral("dump"), QStringLiteral("--json"), saved});
        QCOMPARE(code, 0);
        QVERIFY(json.contains("\"P0\""));
        // Only the quoted string "P0" is replaced, so ids and numbers in the dump stay as they
        // are.
        json.replace("\"P0\"", "\"Reflected\"");
        QFile edited(folder_.filePath(QStringLiteral("edited.json")));
        QVERIFY(edited.open(QIODevice::WriteOnly));
        edited.write(json);
        edited.close();
        const QString made = folder_.filePath(QStringLiteral("Parameters/made.sdb"));
        QCOMPARE(run({QStringLiteral("make"), edited.fileName(), made}).first, 0);

        dialogs_.fileName = made;
        Trigger("Action1Open");
        QVERIFY(dialogs_.refused.isEmpty());
        // The library made by the tool opens like one the editor saved: two rows, the renamed
        // first one shown in the tree, and row 1's scale 101 kept.
        QCOMPARE(Params().ItemCount(), 2);
        QCOMPARE(Params().RowAt(0).name, std::string("Reflected"));
        QCOMPARE(Tree()->topLevelItem(0)->text(0), QStringLiteral("Reflected"));
        QCOMPARE(Params().RowAt(1).scale, 101);
    }

    void filesThatAreNoLibraryLeaveTheTable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // empty: nothing said
        // Empty bytes make the test write the first half of a real library under that name. So
        // "capital extension" is a truncated library named lib.SDB, and it must be passed over
        // without a message.
        QTest::newRow("capital extension") << "lib.SDB" << QByteArray() << "";
        QTest::newRow("another program's file")
            << "notes.sdb" << QByteArray("hello, world\n") << "notes.sdb";
        QTest::newRow("truncated") << "cut.sdb" << QByteArray() << "cut.sdb";
    }
    void filesThatAreNoLibraryLeaveTheTable() {
        AddParameters(3);
        Open(Params());
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = folder_.filePath(name);
        // Saved to the root of the temporary folder, not to Parameters. Only the first half of the
        // bytes is kept.
        if (bytes.isEmpty()) {
            // The first half of a real library.
            dialogs_.fileName = folder_.filePath(QStringLiteral("whole.sdb"));
            Trigger("Action1Save");
            QFile whole(*dialogs_.fileName);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            bytes = whole.readAll().left(int(whole.size() / 2));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        dialogs_.fileName = path;
        Trigger("Action1Open");
        QFETCH(QString, message);
        if (message.isEmpty()) {
            QVERIFY(dialogs_.refused.isEmpty());
        } else {
            QCOMPARE(dialogs_.refused.size(), 1);
            QVERIFY2(dialogs_.refused[0].contains(message), qPrintable(dialogs_.refused[0]));
        }
        // Whatever was refused, the table keeps its three rows and their names.
        QCOMPARE(Params().ItemCount(), 3);
        QCOMPARE(Params().RowAt(1).name, std::string("P1"));
    }

    void sendAndSendAllReachTheSite() {
        monitortest::TRecordedViews views;
        TDialogSession session(views, monitortest::Reference());
        QVERIFY(session.Discovered());
        TLANObject* server = session.devices.FindByAddress(2);
        // The tree's selection is elsewhere: the rows go to the editor's device.
        session.devices.SetItemIndex(session.devices.GetDevice(0) == server ? 1 : 0);
        TParameters& params = server->Parameters();
        const int count = params.ItemCount();
        // More than three rows, so the Send All order cannot match the single Send by chance.
        QVERIFY(count > 3);
        Open(params, &session.monitor->Requests(), server->Key());
        session.Mark();
        Select(2);
        Trigger("Action1Send");
        Trigger("Action1SendAll");
        const std::set<int> rows{opParameterRow};
        // One row from Send (row 2) plus every row from Send All.
        QVERIFY(session.WaitForSent(rows, 1 + count));
        QList<int> order;
        for (const TWire& w : session.Sent(rows)) {
            QCOMPARE(w.dest, 2);
            // The first byte of each row request's body, in hex, is the row index.
            order << w.body.left(2).toInt(nullptr, 16);
        }
        // Expected order: 2 from Send, then 0 to count-1 from Send All.
        QList<int> expected{2};
        for (int i = 0; i < count; ++i)
            expected << i;
        QCOMPARE(order, expected);
        editor_.reset();
    }
};

QTEST_MAIN(AttributeValuesEditorTest)
#include "AttributeValuesEditorTest.moc"

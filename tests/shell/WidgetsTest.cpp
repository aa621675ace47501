// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces every window shares: the pictures, the About box, the combo
// helper, the decimal separator, and the item models of the frames.
#include "AboutBox.h"
#include "ComboItems.h"
#include "FormObjectsListEd.h"
#include "FormSetEnabledCOM.h"
#include "Frames.h"
#include "LANSession.h"
#include "Locale.h"
#include "ObjectsList.h"
#include "PasswordDialogs.h"
#include "SetEnabledCOM.h"
#include "ShellHarness.h"
#include "Sites.h"
#include "SitesModels.h"
#include "Utils.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <clocale>
#include <cstdio>

namespace {

// An image counts as drawn if any pixel has non-zero alpha. A fully transparent image is scanned
// to the end and gives false.
bool Drawn(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return true;
    return false;
}

TEST(DataModule, EveryImageIndexHasAPictureThatRenders) {
    const TDataModule1 module;
    // Each list must have indexes, and each index must give a non-null 16×16 icon that actually
    // paints something, plus a non-null icon from Icon().
    for (const TImageList* list :
         {&module.ImageList1, &module.ImageListDev, &module.ImageListDirButtons}) {
        EXPECT_FALSE(list->Indexes().empty());
        for (int index : list->Indexes()) {
            SCOPED_TRACE(index);
            const QPixmap small = list->OwnIcon(index).pixmap(16, 16);
            ASSERT_FALSE(small.isNull());
            EXPECT_TRUE(Drawn(small.toImage()));
            EXPECT_FALSE(list->Icon(index).isNull());
        }
    }
    // The indexes the windows quote.
    for (int index : {0, 4, 10, 15, 29, 30, 36, 40, 53, 60, 63, 70, 71})
        EXPECT_TRUE(module.ImageList1.Has(index)) << index;
    // The device pictures must cover every index from 0 to 11 with no gap.
    for (int index = 0; index <= 11; ++index)
        EXPECT_TRUE(module.ImageListDev.Has(index)) << index;
    EXPECT_FALSE(TDataModule1::Logo().pixmap(64, 64).isNull());
}

// Screen readers and automation find every named widget by a name too.
void ExpectAccessibleNames(QWidget& root) {
    // findChildren leaves out the root itself, so it is added at the front to be checked too.
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* w : widgets) {
        const QString name = w->objectName();
        // Unnamed widgets are skipped, and so are names starting with qt_, the prefix Qt gives its
        // own internal children.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name.toStdString();
    }
}

TEST(Accessibility, EveryNamedWidgetHasAnAccessibleName) {
    TProgramFolder folder;
    folder.CopySampleSites();
    TWindowHarness h(folder);
    TForm1Orv2Main& form = h.Start();
    ExpectAccessibleNames(form);
    // The sessions frame exists only after this action runs, so the form is checked a second time
    // once the frame appears.
    form.findChild<QAction*>("Action1ViewSessions")->trigger();
    ASSERT_TRUE(h.WaitFor([&] { return form.SessionsFrame() != nullptr; }));
    ExpectAccessibleNames(form);

    TRecordedDialogs dialogs;
    TFormObjectsListEd editor(*form.SitesList(), dialogs);
    ExpectAccessibleNames(editor);
    TEnCOMList ports(folder.Path("Data/PortList.xml"));
    TFormSetEnabledCOM enabled(ports);
    ExpectAccessibleNames(enabled);
    TPasswordDlg password;
    ExpectAccessibleNames(password);
    TFormNewPassword newPassword("abc");
    ExpectAccessibleNames(newPassword);
    TAboutBox1 about;
    ExpectAccessibleNames(about);
}

TEST(AboutBox, ThePanelCyclesThroughSixteenColoursStartingWithWhite) {
    TAboutBox1 about;
    auto* panel = about.findChild<QFrame*>("Panel1");
    std::vector<QRgb> seen;
    // Seventeen ticks cover the sixteen colours plus one step, so seen[16] shows the cycle
    // wrapping back to white. The mask drops the alpha byte before comparing.
    for (int tick = 0; tick < 17; ++tick) {
        about.NextColour();
        seen.push_back(panel->palette().color(QPalette::Window).rgb() & 0xFFFFFF);
    }
    EXPECT_EQ(seen[0], 0xFFFFFFu);
    EXPECT_EQ(seen[1], 0x00FF00u);
    // The last colour is checked against CycleColor rather than a literal, so the panel must
    // follow that function.
    EXPECT_EQ(seen[15], CycleColor(15));
    EXPECT_EQ(seen[16], 0xFFFFFFu);
}

TEST(AboutBox, ShowsTheLicenceAndThatThereIsNoWarranty) {
    TAboutBox1 about;
    QString shown;
    for (const QLabel* label : about.findChildren<QLabel*>())
        shown += label->text() + QLatin1Char('\n');
    EXPECT_TRUE(shown.contains(QLatin1String("Copyright (C) 2026")));
    EXPECT_TRUE(shown.contains(QLatin1String("GNU General Public License")));
    EXPECT_TRUE(shown.contains(
        QLatin1String("version 3 of the License, or (at your option) any later version")));
    EXPECT_TRUE(shown.contains(QLatin1String("WITHOUT ANY WARRANTY")));
}

TEST(ComboItems, SelectComboItemShowsTheItemsTextOrNothing) {
    QComboBox box;
    // Editable, so the typed text sits in the edit line and SelectComboItem must replace it with
    // the item's text.
    box.setEditable(true);
    box.addItems({"9600", "19200", "57600"});
    box.setEditText("typed");
    SelectComboItem(box, 2);
    EXPECT_EQ(box.currentIndex(), 2);
    EXPECT_EQ(box.currentText(), "57600");
    // Index 3 is past the last of three items. The box is left with no selection and empty text
    // rather than the typed text.
    SelectComboItem(box, 3);
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(box.currentText(), "");
}

TEST(Locale, ThePointIsTheDecimalSeparatorWhateverTheEnvironment) {
    // Qt's default locale and the C library's LC_NUMERIC both use a comma in German.
    // UsePointDecimalSeparator must undo both for the two checks below to read "1.5".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing; then "C" stays
    UsePointDecimalSeparator();
    EXPECT_EQ(QLocale().toString(1.5), "1.5");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
}

TEST(Models, SessionsAndSiteFieldsReadTheListsWithoutMovingThem) {
    TProgramFolder folder;
    folder.CopySampleSites();
    TLANObjectsList sites(nullptr, kSitesFile);
    TObjectsList devices;
    TLANSessionList history(&devices, kHistoryFile);
    history.AddSession("01.03.2026 10:00:00", "01.03.2026 10:30:00", sites.GetSite(3));
    // This session has no site, so its object column below must be empty.
    history.AddSession("02.03.2026 10:00:00", "02.03.2026 10:30:00", nullptr);
    // Selecting row 0 first lets the test check afterwards that reading the model left the
    // selection where it was.
    history.Select(0);

    TSessionsModel sessions(history);
    // Fatal mode aborts the test at the first breach of the item-model contract.
    QAbstractItemModelTester sessionsTester(&sessions,
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(sessions.rowCount(), 2);
    EXPECT_EQ(sessions.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "OBJECT");
    // Column 0 numbers sessions from 1, so row 0 shows "1".
    EXPECT_EQ(sessions.index(0, 0).data().toString(), "1");
    EXPECT_EQ(sessions.index(0, 1).data().toString(), "01.03.2026 10:00:00");
    EXPECT_EQ(sessions.index(0, 2).data().toString(), "Valley gap filler");
    EXPECT_EQ(sessions.index(1, 2).data().toString(), "");
    EXPECT_EQ(history.Selected(), 0);

    TSiteFieldsModel fields;
    QAbstractItemModelTester fieldsTester(&fields,
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);
    fields.Show(sites.GetSite(0));
    ASSERT_EQ(fields.rowCount(), 5);
    EXPECT_EQ(fields.index(0, 0).data().toString(), "NAME");
    EXPECT_EQ(fields.index(0, 1).data().toString(), QString::fromUtf8("Mont Ségur transmitter"));
    // A null site empties the model to zero rows.
    fields.Show(nullptr);
    EXPECT_EQ(fields.rowCount(), 0);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the window's screens to PNG files for the documentation:
//   tvs_screenshots OUTPUT_FOLDER
// Run under a real X server (scripts/screenshots.sh uses Xvfb) so that the
// pictures show the fonts and style an operator sees.
#include "AboutBox.h"
#include "AlarmListFrame.h"
#include "CannedService.h"
#include "ConnectionFrame.h"
#include "DevListFrame.h"
#include "Documents.h"
#include "FormObjectsListEd.h"
#include "Frames.h"
#include "LANSession.h"
#include "Locale.h"
#include "MemoryKeyring.h"
#include "ObjectsList.h"
#include "PasswordDialogs.h"
#include "ServiceConsole.h"
#include "ShellHarness.h"
#include "Sites.h"
#include "StatusPanel.h"

#include <QDateTime>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>

namespace {

// `gOut` is the absolute output folder set by main. `gFailures` counts failed saves and decides
// the exit code.
QString gOut;
int gFailures = 0;

// Shows the widget, runs pending events and waits 100 ms before grabbing it. A failed write is
// reported on stderr and counted; each file written is printed on stdout.
void Save(QWidget& w, const char* name) {
    w.show();
    QApplication::processEvents();
    QTest::qWait(100);
    const QString path = gOut + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "tvs_screenshots: cannot write %s\n", qPrintable(path));
        ++gFailures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Records four sessions for sites 0, 2, 1 and 0, in this start order, with an empty device list.
void RecordSessions() {
    TLANObjectsList sites(nullptr, kSitesFile);
    TObjectsList devices;
    TLANSessionList history(&devices, kHistoryFile);
    const char* starts[] = {"09.12.2026 08:14:03", "10.12.2026 13:40:51", "11.12.2026 02:31:17",
                            "11.12.2026 09:05:44"};
    const char* ends[] = {"09.12.2026 08:32:40", "10.12.2026 13:52:09", "11.12.2026 02:44:02",
                          "11.12.2026 09:21:30"};
    const int site[] = {0, 2, 1, 0};
    for (int i = 0; i < 4; ++i)
        history.AddSession(starts[i], ends[i], sites.GetSite(site[i]));
}

// The window as the operator's console: sites in every state the service
// reports, and the alarm list below.
void RecordConsole() {
    // Every time is relative to now, so the ages shown stay the same from run to run.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The canned service answers with these sites and alarms; the window reaches it through the
    // URL written into the INI file.
    TCannedService service;
    service.sites = SitesBody({
        {.site = "Mont Blanc", .lastContactMs = now - 4000},
        {.site = "North", .lastContactMs = now - 2000},
        {.site = "South", .lastContactMs = now - 6000},
        {.site = "East",
         .state = "unreachable",
         .lastContactMs = now - 47 * 60000,
         .reason = "no answer on /dev/ttyS1 after 3 tries"},
        {.site = "Ridge",
         .state = "unreachable",
         .lastContactMs = now - 12 * 60000,
         .reason = "no carrier after 2 calls"},
        {.site = "West", .lastContactMs = now - 3 * 3600000, .outOfService = true},
        {.site = "Harbour", .state = "operator-session", .lastContactMs = now - 4 * 60000},
        {.site = "Old Hill",
         .state = "stopped",
         .lastContactMs = now - 9 * 86400000LL,
         .configured = false},
    });
    // Four alarms in different states, and one recorded change from acknowledged to normal.
    service.alarms = AlarmsBody({{.alarm = "North/parameter/SN1/3",
                                  .site = "North",
                                  .sinceMs = now - 95000,
                                  .text = "Forward Power below its minimum",
                                  .raisedMs = now - 95000,
                                  .value = "212.5",
                                  .valueRaw = 2125},
                                 {.alarm = "North/fault/SN1",
                                  .site = "North",
                                  .source = "fault",
                                  .sinceMs = now - 80000,
                                  .text = "Exciter 1 reports a fault"},
                                 {.alarm = "South/parameter/SN1/3",
                                  .site = "South",
                                  .state = "acknowledged",
                                  .priority = "warning",
                                  .sinceMs = now - 1500000,
                                  .text = "Forward Power above its warning limit",
                                  .raisedMs = now - 1800000,
                                  .value = "128.0",
                                  .valueRaw = 1280,
                                  .acknowledgedBy = "alice",
                                  .acknowledgedMs = now - 1500000,
                                  .comment = "crew on the way"},
                                 {.alarm = "East/unreachable",
                                  .site = "East",
                                  .source = "unreachable",
                                  .sinceMs = now - 47 * 60000,
                                  .text = "East does not answer"}},
                                {{.id = 7,
                                  .alarm = "Mont Blanc/parameter/SN1/3",
                                  .from = "acknowledged",
                                  .to = "normal",
                                  .timeMs = now - 600000,
                                  .value = 1190,
                                  .limit = 1200,
                                  .user = "",
                                  .site = "Mont Blanc"}});

    // A folder of its own, whose INI file names the canned service and the user alice. The keyring
    // already holds her password for that URL.
    TProgramFolder folder;
    folder.Write("tvsupervisor.INI",
                 "[Service]\nURL=" + service.Url().toStdString() + "\nUser=alice\n");
    folder.CopySampleSites();
    TMemoryKeyring keyring;
    keyring.passwords.insert(KeyringAccount(service.Url(), "alice"), "secret");
    TWindowHarness h(folder);
    h.keyring = &keyring;
    TForm1Orv2Main& form = h.Start();
    form.resize(1180, 820);
    (void)QTest::qWaitFor([&] { return form.Service()->Sites().rowCount() == 7; }, 10000);
    (void)QTest::qWaitFor([&] { return form.Service()->Alarms().rowCount() == 5; }, 10000);
    auto* alarms = h.Find<QTableView>("AlarmTable");
    // Selects the first alarm, so the pictures show a chosen row.
    alarms->selectRow(0);
    Save(form, "console-window");
    Save(*h.Find<QWidget>("ServicePane"), "console-sites");
    Save(*form.AlarmFrame(), "console-alarms");
    // The service configuration is cleared before the window is destroyed.
    form.Service()->Configure({});
    h.form.reset();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Numbers are printed with a point whatever the machine's locale is.
    UsePointDecimalSeparator();
    // A wrong argument count gives exit code 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvs_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    // The output folder is made absolute and created if it does not exist.
    gOut = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(gOut);

    TProgramFolder folder;
    folder.CopySampleSites();
    RecordSessions();
    // COM4 .. COM14 lead nowhere, so no device of this machine is opened;
    // COM15 has no entry, and a USB adapter is offered for it.
    std::string ini = "[PORTS]\nCOM1=sim:reference\nCOM2=sim:" + folder.SiteFile("rs232") +
                      "\nCOM3=sim:" + folder.SiteFile("hayes") + "\n";
    // COM4 to COM14 all point at a path that does not exist.
    for (int n = 4; n <= 14; ++n)
        ini += "COM" + std::to_string(n) + "=" + folder.Path("absent") + "\n";
    folder.Write("tvsupervisor.INI", ini);
    // The port list has 15 entries; only COM1 to COM3 are enabled.
    std::string ports = "<?xml version=\"1.0\" encoding=\"utf-8\"?><PORTLIST>";
    for (int n = 1; n <= 15; ++n)
        ports += "<COM" + std::to_string(n) + " Type=\"boolean\" Value=\"" + (n <= 3 ? "1" : "0") +
                 "\"/>";
    folder.Write("Data/PortList.xml", ports + "</PORTLIST>");

    TWindowHarness h(folder);
    // The real connection frame is used. The device list prints nothing.
    h.makeConnectionFrame = MakeConnectionFrame;
    h.makeDevListFrame = [](const TFrameContext& context) {
        TDevListSetup setup;
        setup.print = [](const TReportDocument&) {};
        return MakeDevListFrame(context, std::move(setup));
    };
    // Exactly one USB serial adapter is listed.
    h.listDevices = [] {
        return std::vector<TSerialDeviceInfo>{
            {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0",
             "FT232R USB UART", "FTDI", "A5XK3RJT"}};
    };
    // The first queued answer handles the enabled-ports dialog. It makes the fifteenth item,
    // COM15, current, saves the picture, and hides the dialog before accepting.
    h.dialogs.answers.push_back([](QDialog& d) {
        auto* ports = d.findChild<QTreeWidget*>("CheckListBox1");
        ports->setCurrentItem(ports->topLevelItem(14));
        Save(d, "enabled-ports");
        d.hide();
        return int(QDialog::Accepted);
    });
    // Half way through the probe: the status panel with its log and lamps.
    bool probing = false;
    // The outer timer fires once Start runs the event loop, and the inner one 1200 ms later,
    // mid-probe. If Start returns first, `probing` stays false and the picture is taken after the
    // probe.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(1200, [&] {
            probing = true;
            Save(*h.form, "main-probing");
        });
    });
    TForm1Orv2Main& form = h.Start();
    if (!probing) Save(form, "main-probing");

    form.resize(760, 480);
    Save(form, "main-sites");

    auto* connect = h.Find<QToolButton>("ToolButtonConnect");
    QMenu* menu = form.PopupMenuConnection();
    // The menu pops up under the connect button. It gets 200 ms to appear before the grab.
    menu->popup(connect->mapToGlobal(QPoint(0, connect->height())));
    QTest::qWait(200);
    Save(*menu, "connect-menu");
    menu->hide();

    // Action1ObjectList first shows the password dialog, then the objects editor; these two
    // answers are queued in that order.
    h.dialogs.answers.push_back([](QDialog& d) {
        auto* password = d.findChild<QLineEdit*>("Password");
        password->setText("secret");
        Save(d, "password");
        d.hide();
        // The sample program folder has the empty password.
        password->clear();
        return int(QDialog::Accepted);
    });
    h.dialogs.answers.push_back([](QDialog& d) {
        d.findChild<QListWidget*>("ListView1")->setCurrentRow(0);
        Save(d, "objects-editor");
        d.hide();
        return int(QDialog::Rejected);
    });
    form.findChild<QAction*>("Action1ObjectList")->trigger();

    form.findChild<QAction*>("Action1ViewSessions")->trigger();
    h.WaitFor([&] { return form.SessionsFrame() != nullptr; });
    Save(form, "sessions");

    // The whole program connected to the simulated reference site.
    form.findChild<QAction*>("Action1Bak")->trigger();
    h.WaitFor([&] { return form.SitesFrame() != nullptr; });
    form.resize(1100, 760);
    // Connects on the first entry of the menu, COM1. The wait allows up to 30 s for the four
    // top-level nodes, then 3 s more.
    form.PopupMenuConnection()->actions().first()->trigger();
    h.WaitFor([&] { return form.ConnectionFrame() != nullptr; });
    if (auto* tree = form.ConnectionFrame()->findChild<QTreeView*>("TreeView1"))
        (void)QTest::qWaitFor([&] { return tree->model()->rowCount() == 4; }, 30000);
    QTest::qWait(3000);
    Save(form, "main-connected");
    form.ConnectionFrame()->findChild<QAction*>("Action1CloseSession")->trigger();
    h.WaitFor([&] { return form.SitesFrame() != nullptr; });

    // That session offline: the browser chooses the last one.
    form.resize(900, 560);
    // View is triggered with no row chosen, and the browser takes the last session.
    form.findChild<QAction*>("Action1ViewSessions")->trigger();
    h.WaitFor([&] { return form.SessionsFrame() != nullptr; });
    form.findChild<QAction*>("Action1View")->trigger();
    h.WaitFor([&] { return form.DevListFrame() != nullptr; });
    if (auto* tree = form.DevListFrame()->findChild<QTreeView*>("TreeView1")) {
        const QModelIndex hub = tree->model()->index(0, 0);
        // Makes the hub's first child current, so the picture shows a device with its parameters.
        tree->setCurrentIndex(tree->model()->index(0, 0, hub));
    }
    Save(form, "offline-list");
    form.DevListFrame()->findChild<QToolButton*>("ToolButtonBak")->click();
    h.WaitFor([&] { return form.SessionsFrame() != nullptr; });

    // The console pictures use their own folder, service and harness.
    RecordConsole();

    TAboutBox1 about;
    // The about box's colour is advanced three times before its picture.
    for (int i = 0; i < 3; ++i)
        about.NextColour();
    Save(about, "about");

    // The window is destroyed before exit. The result is 1 if any picture failed to save.
    h.form.reset();
    return gFailures == 0 ? 0 : 1;
}

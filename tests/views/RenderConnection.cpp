// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the connection window, connected to the simulated reference site,
// to PNG files for the documentation: the Parameters page of a device with
// an alarm while a scan runs, the Attributes page and the History page.
//
//     render_connection OUTDIR      (under xvfb-run, or QT_QPA_PLATFORM=offscreen)
#include "ConnectedWin.h"
#include "ConnectionFrame.h"
#include "DataModule.h"
#include "MonitorHarness.h"
#include "RecordedDialogs.h"

#include <QAction>
#include <QApplication>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

namespace {

using namespace monitortest;

QModelIndex Node(QAbstractItemModel& tree, int address, const QModelIndex& parent = {}) {
    for (int i = 0; i < tree.rowCount(parent); ++i) {
        const QModelIndex node = tree.index(i, 0, parent);
        const auto* d = reinterpret_cast<TLANObject*>(
            node.data(TObjectsMonitor::kDeviceRole).value<quintptr>());
        if (d && d->Definition().Row().lanAddress == address) return node;
        if (const QModelIndex below = Node(tree, address, node); below.isValid()) return below;
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_connection OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);

    sim::TSiteConfig config = Reference();
    // The TV driver behind the hub runs hot: its PA temperature is above
    // its MAX, which raises its temperature and alarm bits.
    auto& driver = config.devices[3].channels[0][2];
    driver.parameters[6].nominal = 752;
    driver.parameters[6].value = 752;
    driver.parameters[6].noise = 0;

    QTemporaryDir dir;
    TVirtualSerialProvider provider;
    TPortMonitor portMonitor{nullptr};
    TCommPort port{"COM1", provider, &portMonitor, {1, 1, 1, 1}};
    sim::TVirtualSite site(provider.Line("COM1").FarEnd(), sim::TLineKind::Bus, config);
    TObjectsList devices;
    TLANSessionList history(&devices, dir.filePath("HistorySession.sdb").toStdString());
    TRecordedDialogs dialogs;
    const TDataModule1 images;
    TDataModuleIcons icons(images);
    QAction about(images.ImageList1.Icon(60), QStringLiteral("About"));
    // The picture shows the tool bar and Print as the program has them;
    // nothing is printed.
    TFrame1ConnectedWin frame(devices,
                              TConnectionSetup{.port = &port,
                                               .history = &history,
                                               .about = &about,
                                               .print = [](const TReportDocument&) {},
                                               .logo = TDataModule1::Logo()},
                              dialogs, icons);
    frame.setWindowTitle("TV Supervisor - Mount Kelly TV");
    frame.resize(1040, 620);
    frame.show();
    frame.OpenSession();
    if (!RunUntil([&] { return TreeComplete(devices, kReferenceTree); })) {
        std::fprintf(stderr, "discovery did not complete\n");
        return 1;
    }
    RunUntil([&] { return frame.Session()->OutQueue().Count() == 0; });
    Delay(500);

    auto* tree = frame.findChild<QTreeView*>("TreeView1");
    const auto click = [&](int address) {
        const QModelIndex node = Node(*tree->model(), address);
        tree->setCurrentIndex(node);
        emit tree->clicked(node);
        RunUntil([&] { return frame.Session()->OutQueue().Count() == 0; });
        Delay(500);
    };
    const auto save = [&](const char* name) {
        const QString path = out + "/" + name;
        if (!frame.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            return false;
        }
        std::printf("%s\n", path.toLocal8Bit().constData());
        return true;
    };

    click(0x14);
    frame.findChild<QSpinBox*>("UpDownScanInterval")->setValue(1);
    frame.findChild<QAction*>("Action1SelectAllPar")->trigger();
    frame.findChild<QAction*>("Action1CycleSkanParam")->trigger();
    Delay(3500);
    bool ok = save("connection-parameters.png");

    frame.findChild<QAction*>("Action1CycleSkanParam")->trigger();
    auto* pages = frame.findChild<QTabWidget*>("PageControl1");
    pages->setCurrentIndex(1);
    Delay(300);
    ok = save("connection-attributes.png") && ok;

    // The hub keeps the history of the devices behind it.
    click(5);
    pages->setCurrentIndex(2);
    frame.findChild<QAction*>("Action1ReqHistory")->trigger();
    auto* list = frame.findChild<QTreeView*>("ListView1");
    RunUntil([&] { return list->model()->rowCount() > 0; }, std::chrono::seconds(10));
    Delay(300);
    ok = save("connection-history.png") && ok;
    for (const std::string& message : dialogs.messages)
        std::fprintf(stderr, "%s\n", message.c_str());
    return ok ? 0 : 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The connection window's costs on the GUI thread (offscreen platform):
//
// 1. UpdateValues of a 255-row parameter list, with the repaint it causes,
//    per update: every value moved, and a tick whose values did not change
//    (which must repaint no row).
// 2. A cyclic scan of the 30 parameters of bench/sites/scan30.json once a
//    second against the in-process simulator, once with the window shown
//    and its scan timer, once headless (the controller alone, the same
//    ticks): ticks missed, and the process CPU per tick of both, with their
//    ratio. The simulator runs in the process in both, so the difference
//    is what the window adds. `--scan-seconds N` (default 10; 60 for the
//    full minute).
// 3. The alarm list of the console with 1,000 active alarms, sorted and
//    shown: a poll in which one alarm changed, against one in which none
//    did and one in which every alarm did: the model's signals, the rows
//    the view repainted and the time of the update with its repaint.
#include "AlarmListModel.h"
#include "BenchOptions.h"
#include "ConnectedWin.h"
#include "Documents.h"
#include "EventPump.h"
#include "ParametersModel.h"
#include "RecordedDialogs.h"
#include "SiteJson.h"
#include "VirtualSite.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

#ifndef TVS_SCAN_SITE
#error "TVS_SCAN_SITE names the scan benchmark's site file"
#endif

namespace {

using TClock = std::chrono::steady_clock;

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double Ms(TClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Reply(TLANObject& d, int count, int offset) {
    TMemoryStream s;
    s.WriteByte(static_cast<std::uint8_t>(count > 255 ? 255 : count));
    for (int i = 0; i < count && i < 255; ++i) {
        const int v = 1000 + ((i + offset) % 97);
        s.WriteByte(static_cast<std::uint8_t>(i));
        s.WriteByte(static_cast<std::uint8_t>(v & 0xFF));
        s.WriteByte(static_cast<std::uint8_t>(v >> 8));
    }
    s.SetPosition(0);
    d.Parameters().ReadValues(s);
}

void UpdateBench() {
    constexpr int kRows = 255, kUpdates = 200;
    TObjectsList list;
    TLANObject& d = *list.AddDevice();
    for (int i = 0; i < kRows; ++i) {
        d.Parameters().AddItem();
        d.Parameters().SetName("Parameter number " + std::to_string(i));
        d.Parameters().SetMode(0x10);
        d.Parameters().SetMin(1010);
        d.Parameters().SetMax(1090);
        d.Parameters().SetFormat(0x42);
        d.Parameters().SetDim("V");
    }
    // The window's own list and view, without a session.
    TDrawnIcons icons;
    TRecordedDialogs dialogs;
    TFrame1ConnectedWin frame(list, TConnectionSetup{}, dialogs, icons);
    frame.resize(1000, 700);
    frame.show();
    TParametersMonitor& view = frame.ParametersView();
    TParametersModel& model = view.Model();
    view.Show(&d);
    Reply(d, kRows, 0);
    view.UpdateValues(d);
    ProcessPendingEvents();

    const auto run = [&](bool change) {
        // The replies are made beforehand: only the update and its paint
        // are measured.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        double ms = 0;
        for (int k = 1; k <= kUpdates; ++k) {
            Reply(d, kRows, change ? k : 0);
            if (!change && k == 1) {
                view.UpdateValues(d);
                ProcessPendingEvents();
                changed.clear();
            }
            const auto start = TClock::now();
            view.UpdateValues(d);
            // The repaint the update asked for, done now.
            ProcessPendingEvents();
            ms += Ms(TClock::now() - start);
        }
        return std::pair{ms / kUpdates, changed.count() / double(kUpdates)};
    };
    const auto [moved, movedSignals] = run(true);
    const auto [still, stillSignals] = run(false);
    std::printf("UpdateValues of %d rows with its repaint (offscreen):\n", kRows);
    std::printf("  every value moved: %.3f ms per update, %.0f dataChanged signals (neighbouring "
                "rows together)   (target <= 5 ms)\n",
                moved, movedSignals);
    std::printf("  nothing moved:     %.3f ms per update, %.0f dataChanged signals   (target 0: no "
                "row repainted)\n",
                still, stillSignals);
}

// The rows of a view's viewport covered by its repaints.
class TPaintedRows : public QObject {
public:
    explicit TPaintedRows(QTableView& view) : view_(view) {
        view.viewport()->installEventFilter(this);
    }
    void Clear() { rows_ = 0; }
    int Rows() const { return rows_; }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            const QRect r = static_cast<QPaintEvent*>(e)->rect();
            const int h = view_.verticalHeader()->defaultSectionSize();
            // A row's rectangle may reach one pixel into the next for
            // its grid line.
            rows_ += std::max(1, (r.height() + h / 2) / h);
        }
        return false;
    }

private:
    QTableView& view_;
    int rows_ = 0;
};

void AlarmsBench() {
    constexpr int kAlarms = 1000, kPolls = 100;
    const auto document = [](int changed, int poll) {
        std::vector<TAlarmDoc> alarms;
        for (int i = 0; i < kAlarms; ++i) {
            TAlarmDoc a{.alarm = QString("site-%1/parameter/SN%2/3").arg(i / 10).arg(i),
                        .site = QString("site-%1").arg(i / 10),
                        .sinceMs = 1'765'000'000'000 + i * 1000LL,
                        .text = QString("Forward Power %1 above its maximum").arg(i),
                        .raisedMs = 1'765'000'000'000 + i * 1000LL,
                        .value = QString("%1.5").arg(250 + i % 50),
                        .valueRaw = 2505.0 + i % 50};
            // The changed ones move between acknowledged and not.
            const bool moves = changed == kAlarms || i == changed;
            if (moves && poll % 2) {
                a.state = "acknowledged";
                a.acknowledgedBy = "alice";
                a.acknowledgedMs = 1'766'000'000'000 + poll;
            }
            alarms.push_back(a);
        }
        TAlarmsDocument d;
        QString error;
        ParseAlarmsDocument(AlarmsBody(alarms), d, error);
        return d;
    };
    TAlarmListModel model;
    TAlarmFilterModel proxy;
    proxy.setSourceModel(&model);
    QTableView view;
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    view.sortByColumn(TAlarmListModel::RaisedColumn, Qt::DescendingOrder);
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
    view.resize(1200, 800);
    view.show();
    model.Show(document(-1, 0));
    // The changed alarm in sight, as the operator would have it.
    view.scrollTo(proxy.mapFromSource(model.index(kAlarms - 3, 0)));
    ProcessPendingEvents();
    TPaintedRows painted(view);

    const auto run = [&](int changed) {
        std::vector<TAlarmsDocument> polls;
        for (int k = 0; k < kPolls; ++k)
            polls.push_back(document(changed, k + 1));
        model.Show(document(changed, 0));
        ProcessPendingEvents();
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy layouts(&proxy, &QAbstractItemModel::layoutChanged);
        painted.Clear();
        double ms = 0;
        for (const TAlarmsDocument& d : polls) {
            const auto start = TClock::now();
            model.Show(d);
            ProcessPendingEvents();
            ms += Ms(TClock::now() - start);
        }
        struct {
            double ms, changes, layouts, rows;
        } r{ms / kPolls, changes.count() / double(kPolls), layouts.count() / double(kPolls),
            painted.Rows() / double(kPolls)};
        return r;
    };
    const auto one = run(kAlarms - 3);
    const auto none = run(-1);
    const auto all = run(kAlarms);
    std::printf("alarm list of %d active alarms, sorted, in a shown view (offscreen), per poll:\n",
                kAlarms);
    for (const auto& [name, f] :
         {std::pair{"one alarm changed ", one}, std::pair{"none changed      ", none},
          std::pair{"every alarm changed", all}})
        std::printf("  %s: %.3f ms update+repaint, %.0f dataChanged, %.0f layout changes, "
                    "%.1f rows repainted\n",
                    name, f.ms, f.changes, f.layouts, f.rows);
    std::printf("  one / every: %.2f of the time (target: the rows repainted are the one "
                "that changed)\n",
                all.ms > 0 ? one.ms / all.ms : 0.0);
}

class TQuietViews : public ISessionViews {
public:
    void ShowMessage(const std::string&) override {}
    std::optional<std::string> AskPassword() override { return std::nullopt; }
};

struct TScanFigures {
    int ticks = 0, requests = 0, answers = 0;
    double cpuPerTick = 0;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = TClock::now() + limit;
    while (!done()) {
        if (TClock::now() > end) return false;
        Delay(5);
    }
    return true;
}

// Counts the requests the site got and the values replies it sent.
struct TCounts {
    std::atomic<int> requests{0}, answers{0};
    sim::TTrace Sink() {
        return [this](sim::Millis, const std::string& e) {
            if (e.rfind("in  ", 0) == 0 && e.size() > 15 && e.substr(14, 2) == "1B") ++requests;
            if (e.rfind("sent ", 0) == 0 && e.size() > 16 && e.substr(15, 2) == "1C") ++answers;
        };
    }
};

std::optional<TScanFigures> Scan(bool window, int seconds) {
    const sim::TSiteConfig config = sim::LoadSiteFile(TVS_SCAN_SITE);
    TVirtualSerialProvider provider;
    TPortMonitor portMonitor(nullptr);
    TCommPort port("COM1", provider, &portMonitor, {1, 1, 1, 1});
    TCounts counts;
    sim::TVirtualSite site(provider.Line("COM1").FarEnd(), sim::TLineKind::Bus, config, {}, {},
                           counts.Sink());
    TObjectsList devices;
    TQuietViews quiet;
    TRecordedDialogs dialogs;
    TDrawnIcons icons;
    std::unique_ptr<TFrame1ConnectedWin> frame;
    std::unique_ptr<TLANMonitor> headless;
    TLANMonitor* session = nullptr;
    if (window) {
        frame =
            std::make_unique<TFrame1ConnectedWin>(devices, TConnectionSetup{&port}, dialogs, icons);
        frame->resize(1000, 700);
        frame->show();
        frame->OpenSession();
        session = frame->Session();
    } else {
        headless = std::make_unique<TLANMonitor>(quiet, &port, devices);
        headless->StartSession();
        session = headless.get();
    }
    if (!WaitFor([&] { return devices.Count() == 1 && devices.GetDevice(0)->IsComplete(); },
                 std::chrono::seconds(30)))
        return std::nullopt;
    Delay(1000);
    std::vector<std::uint8_t> rows;
    for (int i = 0; i < devices.GetDevice(0)->ParameterCount(); ++i)
        rows.push_back(static_cast<std::uint8_t>(i));

    const int requests0 = counts.requests, answers0 = counts.answers;
    TScanFigures f;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { ++f.ticks; });
    ticks.setInterval(1000);
    const double cpu0 = CpuMs();
    if (window) {
        // The window's own scan: its timer, its reading of the checked rows.
        frame->findChild<QSpinBox*>("UpDownScanInterval")->setValue(1);
        frame->ParametersView().CheckAll(true);
        frame->ParametersView().Enable(true);
        frame->ParametersView().CycleChanged(true);
    } else {
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (session->OutQueue().Count() == 0)
                session->Requests().SendGetParameterValues(devices.GetDevice(0)->Key(), rows);
        });
    }
    ticks.start();
    Delay(seconds * 1000L + 500);
    ticks.stop();
    if (window) frame->ParametersView().CycleChanged(false);
    f.cpuPerTick = (CpuMs() - cpu0) / std::max(1, f.ticks);
    f.requests = counts.requests - requests0;
    f.answers = counts.answers - answers0;
    session->StopSession();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UpdateBench();
    AlarmsBench();

    const int seconds = IntOption(argc, argv, "--scan-seconds", 10, 1);
    std::printf("scan of 30 parameters every 1 s for %d s against the simulator:\n", seconds);
    const auto shown = Scan(true, seconds);
    const auto bare = Scan(false, seconds);
    if (!shown || !bare) {
        std::printf("  discovery of the scan site did not complete\n");
        return 1;
    }
    for (const auto& [name, f] : {std::pair{"window ", *shown}, std::pair{"headless", *bare}})
        std::printf("  %s: ticks %d, requests %d, answers %d, missed %d; process CPU %.3f ms per "
                    "tick\n",
                    name, f.ticks, f.requests, f.answers, std::max(0, f.ticks - f.answers),
                    f.cpuPerTick);
    std::printf("  window / headless CPU per tick: %.2f\n",
                bare->cpuPerTick > 0 ? shown->cpuPerTick / bare->cpuPerTick : 0.0);
    return 0;
}

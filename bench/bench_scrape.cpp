// SPDX-License-Identifier: GPL-3.0-or-later
// A scrape of /metrics for 256 sites of 30 parameters each, against the
// scans it reports on.
//
// The scrape: a snapshot of a made-up fleet of that size (the awkward labels
// of tests/web/SampleFleet.h included) copied as TSupervisor::MetricsSnapshot
// copies its sites, then rendered; the CPU time of this thread, the mean of
// --scrapes N runs (default 50), and the text's size.
//
// The scans: one TSupervisor watching one site, bench/sites/scan30.json (one
// device of 30 parameters, every parameter scanned) on the in-process
// virtual line at 57600 baud, scanned once a second. Its CPU is the whole
// process's (the site worker, its link thread, the alarm engine, the value
// log and the SQLite store on the main thread) less the simulator's own
// thread, over --seconds N of scans (default 20) after discovery, divided by
// the scans made.
//
// The ratio: Prometheus scrapes every 15 s while each of 256 sites is
// scanned every second, so one scrape reports on 256 x 15 scans:
//     scrape CPU / (256 x 15 x CPU of one scan)
// and the aim is at most 1/20.
#include "BenchOptions.h"
#include "Metrics.h"
#include "SampleFleet.h"
#include "SiteJson.h"
#include "Supervisor.h"
#include "VirtualSerial.h"
#include "VirtualSite.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>

#ifndef TVS_SCAN_SITE
#error "TVS_SCAN_SITE names the scan benchmark's site file"
#endif

namespace {

using namespace std::chrono_literals;

constexpr int kSites = 256;
constexpr int kParameters = 30;
constexpr double kScrapeInterval = 15;
constexpr double kScanInterval = 1;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ProcessCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

std::set<pid_t> Threads() {
    std::set<pid_t> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::atol(e->d_name)));
        closedir(d);
    }
    return ids;
}

// The CPU clock of another thread of this process by its kernel id: the
// encoding glibc's pthread_getcpuclockid uses (a per-thread CPUCLOCK_SCHED).
double ThreadCpuMs(pid_t tid) {
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The simulated site on the far end of a virtual line; the threads it
// started are noted so that its CPU can be left out.
class TSimulatedLine : public ISerialProvider {
public:
    TSimulatedLine() {
        const std::set<pid_t> before = Threads();
        site_ = std::make_unique<sim::TVirtualSite>(line_.FarEnd(), sim::TLineKind::Bus,
                                                    sim::LoadSiteFile(TVS_SCAN_SITE));
        for (pid_t id : Threads())
            if (!before.count(id)) simThreads_.insert(id);
    }
    std::unique_ptr<ISerialDevice> Open(const std::string&) override {
        return line_.OpenProgramEnd();
    }
    double SimCpuMs() const {
        double ms = 0;
        for (pid_t id : simThreads_)
            ms += ThreadCpuMs(id);
        return ms;
    }
    std::size_t SimThreads() const { return simThreads_.size(); }

private:
    TVirtualNullModem line_;
    std::unique_ptr<sim::TVirtualSite> site_;
    std::set<pid_t> simThreads_;
};

void RunEvents(std::chrono::milliseconds ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TScanCost {
    double cpuMs = 0;
    unsigned long long scans = 0;
};

// Nothing when the site was not watched in time.
std::optional<TScanCost> MeasureScans(int seconds) {
    QTemporaryDir dir;
    TServiceConfig config;
    TSiteConfig site;
    site.name = "scan30";
    site.port = "bench";
    site.scan = 1s;
    site.scanAll = true;
    config.sites.push_back(site);
    TSimulatedLine* line = nullptr;
    TSupervisor supervisor(config, [&line](const TSiteConfig&) {
        auto l = std::make_unique<TSimulatedLine>();
        line = l.get();
        return l;
    });
    if (!supervisor.Start(dir.filePath("bench.db").toStdString())) {
        std::fprintf(stderr, "bench_scrape: %s\n", supervisor.Error().c_str());
        return std::nullopt;
    }
    const auto scans = [&supervisor] { return supervisor.MetricsSnapshot().sites[0].scans.count; };
    for (int i = 0; i < 300 && scans() < 2; ++i)
        RunEvents(100ms);
    if (scans() < 2 || !line || line->SimThreads() == 0) return std::nullopt;
    const double cpu0 = ProcessCpuMs() - line->SimCpuMs();
    const unsigned long long scans0 = scans();
    RunEvents(std::chrono::seconds(seconds));
    TScanCost cost;
    cost.cpuMs = ProcessCpuMs() - line->SimCpuMs() - cpu0;
    cost.scans = scans() - scans0;
    if (supervisor.FailedSaves() > 0)
        std::fprintf(stderr, "bench_scrape: %llu saves failed: %s\n", supervisor.FailedSaves(),
                     supervisor.LastSaveError().c_str());
    supervisor.Stop();
    return cost;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int scrapes = IntOption(argc, argv, "--scrapes", 50, 1);
    const int seconds = IntOption(argc, argv, "--seconds", 20, 3);

    // The made-up fleet's last site is one never reached, without devices.
    const TServiceSnapshot fleet = SampleFleet(kSites + 1, kParameters);
    std::size_t bytes = 0;
    const double t0 = ThreadCpuMs();
    for (int i = 0; i < scrapes; ++i) {
        const TServiceSnapshot copy = fleet;
        bytes = RenderMetrics(copy).size();
    }
    const double scrapeMs = (ThreadCpuMs() - t0) / scrapes;
    std::size_t series = 0;
    for (const TSiteSnapshot& s : fleet.sites)
        for (const TDeviceSnapshot& d : s.devices)
            series += d.parameters.size();
    std::printf("scrape of %d sites x %d parameters (%zu parameters, and a site never reached):\n",
                kSites, kParameters, series);
    std::printf("  CPU %.2f ms (mean of %d), %zu bytes (%.1f KiB)\n", scrapeMs, scrapes, bytes,
                static_cast<double>(bytes) / 1024);

    const std::optional<TScanCost> scan = MeasureScans(seconds);
    if (!scan || scan->scans == 0) {
        std::fprintf(stderr, "bench_scrape: the simulated site was not scanned\n");
        return 1;
    }
    const double perScan = scan->cpuMs / static_cast<double>(scan->scans);
    const double reported = perScan * kSites * (kScrapeInterval / kScanInterval);
    std::printf("scan of one site of %d parameters, every %.0f s: %.2f ms CPU per scan "
                "(%llu scans in %d s, the simulator's thread left out)\n",
                kParameters, kScanInterval, perScan, scan->scans, seconds);
    std::printf("one scrape every %.0f s reports on %d x %.0f scans = %.0f ms CPU\n",
                kScrapeInterval, kSites, kScrapeInterval / kScanInterval, reported);
    const double ratio = scrapeMs / reported;
    std::printf("scrape / scans: %.4f (1/%.0f; aim at most 1/20) %s\n", ratio, 1 / ratio,
                ratio <= 1.0 / 20 ? "ok" : "ABOVE THE AIM");
    return 0;
}

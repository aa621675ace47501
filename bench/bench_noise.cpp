// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery and scanning on a noisy line: how often discovery of the
// reference site completes at bit error rates 0, 1e-5 and 1e-4 (seeded, many
// runs each) and how long it takes against the clean line measured in the
// same run; then, with --soak SECONDS, a scan of one device's parameters once
// a second on a line that also loses bytes, checking that every value shown
// is one the site sent.
#include "BenchOptions.h"
#include "EventPump.h"
#include "Faults.h"
#include "LANMonitor.h"
#include "ReferenceSite.h"
#include "ShownValues.h"
#include "SiteJson.h"
#include "TraceLog.h"
#include "VirtualSerial.h"
#include "VirtualSite.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Session views that show nothing: they count lost sessions for `Soak` to stop on, and hand each
// value update to `onValues` when one is set.
class TQuietViews : public ISessionViews {
public:
    void UpdateValues(TLANObject&) override {
        if (onValues) onValues();
    }
    void SessionLost() override { ++lost; }
    void ShowMessage(const std::string&) override {}
    std::optional<std::string> AskPassword() override { return std::nullopt; }
    std::function<void()> onValues;
    int lost = 0;
};

// A session on a fresh virtual line with the site behind the given faults.
struct TNoisySession {
    // The site sits on the far end of COM1's virtual line behind the parsed faults, and it writes
    // into `trace` so that `Soak` can later check shown values against what the site sent.
    explicit TNoisySession(const std::string& faults)
        : site(provider.Line("COM1").FarEnd(), sim::TLineKind::Bus,
               sim::ParseSite(sim::kReferenceSite, "reference"), sim::TLineOptions{},
               sim::ParseFaultSpec(faults), trace.Sink()) {}
    // The monitor holds references to `views`, `port` and `devices`, so it is destroyed before any
    // of them.
    ~TNoisySession() { monitor.reset(); }

    TVirtualSerialProvider provider;
    TPortMonitor portMonitor{nullptr};
    TCommPort port{"COM1", provider, &portMonitor, {1, 1, 1, 1}};
    sim::TTraceLog trace;
    sim::TVirtualSite site;
    TObjectsList devices;
    TQuietViews views;
    // Declared last so that it is built after the views, port and device list it is given.
    std::unique_ptr<TLANMonitor> monitor = std::make_unique<TLANMonitor>(views, &port, devices);
};

// A run counts as complete only when exactly this many devices are in the list.
constexpr int kReferenceTree = 7;
// A run still in `Running` after this long ends as incomplete.
constexpr auto kDiscoveryLimit = 120s;

struct TRun {
    bool complete = false;
    double ms = 0;
    TLineErrorCounts errors;
    int devices = 0;
    TDiscovery state = TDiscovery::Running;
};

// Polls every 2 ms until discovery leaves `Running` or the limit passes. The time runs from just
// after `StartSession` to that moment, so a run that hits the limit reports about 120000 ms.
TRun Discover(const std::string& faults) {
    TNoisySession s(faults);
    s.monitor->StartSession();
    const auto start = TSteadyClock::now();
    while (s.monitor->Discovery() == TDiscovery::Running &&
           TSteadyClock::now() < start + kDiscoveryLimit)
        Delay(2);
    TRun r;
    r.ms = std::chrono::duration<double, std::milli>(TSteadyClock::now() - start).count();
    // Both conditions are needed: a `Complete` state with a device missing still fails the run.
    r.complete =
        s.monitor->Discovery() == TDiscovery::Complete && s.devices.Count() == kReferenceTree;
    r.errors = s.monitor->LineErrors();
    r.devices = s.devices.Count();
    r.state = s.monitor->Discovery();
    s.monitor->StopSession();
    return r;
}

// Nearest rank by truncation, at index floor(p·n) capped at n−1. For 4 times and p = 0.5 that is
// index 2, the third smallest. `v` is taken by copy, so the caller's order is untouched.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// `per` divides each count: `main` passes the run count to print a mean per run, and `Soak` passes
// 1 to print totals.
void PrintErrors(const TLineErrorCounts& e, double per) {
    std::printf("    line errors per run:");
    for (std::size_t k = 0; k < kLineErrorKinds; ++k)
        std::printf(" %s %.1f", LineErrorName(static_cast<TLineError>(k)),
                    static_cast<double>(e.counts[k]) / per);
    std::printf("\n");
}

// Uses a fixed seed with both bit errors and lost bytes. Returns 1 when discovery does not
// complete, when any shown value is missing from the site's trace, or when the session is lost.
int Soak(int seconds) {
    const std::string faults = "ber=0.0001,lost=0.0001,seed=2026";
    std::printf("soak: scan of one device's parameters once a second for %d s, faults %s\n",
                seconds, faults.c_str());
    TNoisySession s(faults);
    s.monitor->StartSession();
    const auto start = TSteadyClock::now();
    while (s.monitor->Discovery() == TDiscovery::Running &&
           TSteadyClock::now() < start + kDiscoveryLimit)
        Delay(5);
    if (s.monitor->Discovery() != TDiscovery::Complete) {
        std::printf("  discovery did not complete\n");
        return 1;
    }
    const TLANObject& device = *s.devices.GetDevice(0);
    std::vector<sim::TTraceLog::TSentValue> shown;
    unsigned long replies = 0;
    // Each value update adds the device's shown values to `shown`, so a value shown on several
    // replies is counted once per reply.
    s.views.onValues = [&] {
        ++replies;
        AddShownValues(device, shown);
    };
    std::vector<std::uint8_t> rows;
    for (int i = 0; i < device.Parameters().ItemCount(); ++i)
        rows.push_back(static_cast<std::uint8_t>(i));
    const auto scanStart = TSteadyClock::now();
    int ticks = 0;
    // Stops early once the views report the session lost.
    while (TSteadyClock::now() < scanStart + std::chrono::seconds(seconds) && s.views.lost == 0) {
        s.monitor->Requests().SendGetParameterValues(device.Key(), rows);
        ++ticks;
        Delay(1000);
    }
    // Cleared before the trace is read, so `shown` no longer grows while it is compared.
    s.views.onValues = nullptr;
    const auto sent = s.trace.SentValues();
    const auto unsent = std::count_if(shown.begin(), shown.end(),
                                      [&](const auto& v) { return sent.count(v) == 0; });
    std::printf("  ticks %d, value replies %lu (%.1f %% of ticks), session lost %d\n", ticks,
                replies, 100.0 * static_cast<double>(replies) / std::max(ticks, 1), s.views.lost);
    std::printf("  values shown %zu, of them never sent by the site %ld   (target 0)\n",
                shown.size(), static_cast<long>(unsent));
    PrintErrors(s.monitor->LineErrors(), 1);
    const TDispatchDrops& d = s.monitor->Drops();
    std::printf("    dropped by the dispatch: not a device %llu, unknown device %llu, malformed "
                "%llu\n",
                d.notDevice, d.unknownDevice, d.malformed);
    s.monitor->StopSession();
    return unsent == 0 && s.views.lost == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = IntOption(argc, argv, "--runs", 50, 1);
    // --only-noisy skips the clean and the 1e-5 rates (the clean mean is
    // then the reference site's known 1339 ms).
    const bool onlyNoisy = IntOption(argc, argv, "--only-noisy", 0) != 0;
    const int soak = IntOption(argc, argv, "--soak", 0);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("machine: %u cores, load average %.2f at start\n",
                std::thread::hardware_concurrency(), load[0]);
    std::printf("discovery of the reference site (%d devices) at 57600 baud, %d seeded runs per "
                "bit error rate\n",
                kReferenceTree, runs);

    bool met = true;
    // With the clean runs skipped, the ratios use a fixed clean mean instead of a measured one.
    double cleanMean = onlyNoisy ? 1339.0 : 0;
    for (const double ber : {0.0, 1e-5, 1e-4}) {
        if (onlyNoisy && ber < 1e-4) continue;
        std::vector<double> times;
        int complete = 0;
        TLineErrorCounts errors;
        // Seeds 1..runs are used at every rate, so each rate sees the same series of seeds.
        for (int seed = 1; seed <= runs; ++seed) {
            char spec[64];
            std::snprintf(spec, sizeof spec, "ber=%g,seed=%d", ber, seed);
            const TRun r = Discover(spec);
            if (r.complete) {
                ++complete;
                times.push_back(r.ms);
            } else {
                const char* states[] = {"still running", "complete", "given up"};
                std::printf("    seed %d: %d of %d devices, discovery %s after %.0f ms\n", seed,
                            r.devices, kReferenceTree, states[static_cast<int>(r.state)], r.ms);
            }
            // Line errors are summed over every run, complete or not.
            for (std::size_t k = 0; k < kLineErrorKinds; ++k)
                errors.counts[k] += r.errors.counts[k];
        }
        double mean = 0;
        for (double t : times)
            mean += t;
        // The mean covers only completed runs, and it is 0 when none completed.
        mean = times.empty() ? 0 : mean / static_cast<double>(times.size());
        // The rate 0 comes first in the list, so `cleanMean` is set before the noisy rates are
        // divided by it.
        if (ber == 0) cleanMean = mean;
        const double share = 100.0 * complete / runs;
        const double worst = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        std::printf("  BER %-6g complete %5.1f %%  time mean %7.1f ms, p50 %7.1f, max %7.1f;"
                    "  mean %.2fx, max %.2fx the clean mean\n",
                    ber, share, mean, Percentile(times, 0.5), worst, mean / cleanMean,
                    worst / cleanMean);
        PrintErrors(errors, runs);
        // With the default 50 runs, 99 % still needs all 50 to complete, since 49 of 50 gives 98
        // %.
        const double target = ber == 1e-4 ? 99.0 : 100.0;
        // The limit is also missed when the slowest completed run takes more than ten clean means.
        // With a clean mean of 1339 ms, that is more than 13390 ms.
        if (share < target || worst > 10 * cleanMean) met = false;
    }
    std::printf("targets (100 %% at 0 and 1e-5, >= 99 %% at 1e-4, each within 10x the clean "
                "mean): %s\n",
                met ? "met" : "NOT met");
    // The soak runs only when `--soak` is above 0, and its failure also fails the whole benchmark.
    if (soak > 0 && Soak(soak) != 0) met = false;
    return met ? 0 : 1;
}

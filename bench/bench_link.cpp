// SPDX-License-Identifier: GPL-3.0-or-later
// The bus link's send windows and its idle cost, over the virtual null-modem
// pair at 57600 baud. A far end returns the turn after each batch; the
// lateness of each batch's first byte is measured from the moment its window
// opened (20 ms after the far end's end-of-turn frame was fully on the
// line, so it includes the link thread's wake-up on that frame). Then the
// process CPU time per second of an idle session, against a loop that polls
// the line every 1 ms, in the same run.
#include "EventPump.h"
#include "LANReader.h"
#include "VirtualSerial.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TMs = std::chrono::duration<double, std::milli>;

constexpr int kBatches = 300;
constexpr auto kFarLatency = 2ms;
constexpr auto kIdleSpan = 3s;

class TDiscard : public ILinkController {
public:
    explicit TDiscard(TMessagesList& in) : in_(in) {}
    void DispatchReceived() override {
        TBusyHold hold(in_, [] {
            Delay(1);
            return true;
        });
        in_.FreeAll();
    }

private:
    TMessagesList& in_;
};

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// CPU milliseconds per second of wall time while the main thread idles in
// its event loop.
double CpuPerSecond() {
    const auto wall0 = TSteadyClock::now();
    const double cpu0 = ProcessCpuMs();
    Delay(std::chrono::duration_cast<std::chrono::milliseconds>(kIdleSpan).count());
    const double cpu = ProcessCpuMs() - cpu0;
    return cpu / (TMs(TSteadyClock::now() - wall0).count() / 1000.0);
}

// Plays the devices: after each batch of the program, returns the turn.
class TTurnReturner {
public:
    TTurnReturner(TVirtualFarEnd& far, std::chrono::nanoseconds byteTime)
        : far_(far), byteTime_(byteTime) {
        thread_ = std::thread([this] { Run(); });
    }
    ~TTurnReturner() {
        stop_ = true;
        thread_.join();
    }
    int Batches() const { return batches_.load(); }
    std::vector<double> Lateness() const {
        std::lock_guard lock(mutex_);
        return lateness_;
    }

private:
    void Run() {
        const Bytes eot{0xFE, 0x00, 0x05, 0x00, 0x01, 0x03, 0xE4, 0x51, 0xFF};
        TFrameReceiver receiver;
        bool inBatch = false;
        std::optional<TTimePoint> windowOpen;
        while (!stop_) {
            if (!far_.WaitReadable(TSteadyClock::now() + 50ms)) continue;
            for (const auto& b : far_.Take()) {
                if (!inBatch) {
                    inBatch = true;
                    if (windowOpen) {
                        const TTimePoint started = b.at - byteTime_;
                        std::lock_guard lock(mutex_);
                        lateness_.push_back(TMs(started - *windowOpen).count());
                    }
                }
                auto r = receiver.Feed(b.value);
                if (r && r->good && r->frame.Data()[5] == opEndOfTurn) {
                    inBatch = false;
                    ++batches_;
                    std::this_thread::sleep_for(kFarLatency);
                    windowOpen = far_.Write(eot) + TLANReader::kFirstWindow;
                }
            }
        }
    }

    TVirtualFarEnd& far_;
    std::chrono::nanoseconds byteTime_;
    std::atomic<bool> stop_{false};
    std::atomic<int> batches_{0};
    mutable std::mutex mutex_;
    std::vector<double> lateness_;
    std::thread thread_;
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i =
        static_cast<std::size_t>(std::max(0.0, std::ceil(p * static_cast<double>(v.size())) - 1));
    return v[std::min(i, v.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double load[3] = {};
    getloadavg(load, 3);

    TVirtualSerialProvider provider;
    TPortMonitor monitor(nullptr);
    TCommPort port("COM1", provider, &monitor, {1, 1, 1, 1});
    TVirtualFarEnd& far = provider.Line("COM1").FarEnd();
    if (!port.Open()) return 1;
    const TLineSettings settings = far.Settings();
    const auto byteTime =
        std::chrono::nanoseconds(100'000'000LL * CharacterTenthBits(settings) / settings.baud);

    TMessagesList out, in;
    TDiscard controller(in);
    auto reader = std::make_unique<TLANReader>(controller, out, in, port);
    reader->start();
    while (!reader->TurnActive())
        Delay(1);

    std::vector<double> lateness;
    {
        TTurnReturner devices(far, byteTime);
        while (devices.Batches() < kBatches) {
            if (out.Count() == 0) {
                TBusyHold hold(out, [] {
                    Delay(1);
                    return true;
                });
                out.AddFrame(0, 1, nullptr, 4);
                out.AddFrame(3, 1, nullptr, 6);
                reader->FrameQueued();
            }
            // The next batch is needed 20 ms after the last one at the
            // earliest; looking every 5 ms leaves the cores to the link.
            Delay(5);
        }
        lateness = devices.Lateness();
    }
    Delay(500);
    const double idle = CpuPerSecond();
    reader->Terminate();
    reader->WaitFinished();
    reader.reset();

    // The baseline: what a loop polling the line every 1 ms costs.
    double baseline = 0;
    {
        auto line = provider.Line("COM2").OpenProgramEnd();
        line->SetReadTimeout(1ms);
        std::atomic<bool> stop{false};
        std::thread poller([&] {
            while (!stop) {
                std::uint8_t b = 0;
                if (line->BytesWaiting() == 0) line->Read(&b, 1);
            }
        });
        baseline = CpuPerSecond();
        stop = true;
        poller.join();
    }

    const auto inside = std::count_if(lateness.begin(), lateness.end(), [](double l) {
        return l >= 0 && l < TMs(TLANReader::kWindowLength).count();
    });
    const double share = 100.0 * static_cast<double>(inside) / static_cast<double>(lateness.size());
    const double p50 = Percentile(lateness, 0.50), p99 = Percentile(lateness, 0.99);
    const double worst = *std::max_element(lateness.begin(), lateness.end());
    const double ratio = baseline > 0 ? idle / baseline : 0;
    std::printf("machine: %u cores, load average %.2f %.2f %.2f at start\n",
                std::thread::hardware_concurrency(), load[0], load[1], load[2]);
    std::printf("send windows at 57600 baud: %zu batches measured\n", lateness.size());
    std::printf("  first-byte lateness after window open: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                p50, p99, worst);
    std::printf("  started inside the 20 ms window: %.1f %%   (target 100 %%, p99 <= 1 ms)\n",
                share);
    std::printf(
        "idle CPU: session %.3f ms/s, 1 ms polling loop %.3f ms/s, ratio %.4f (target <= 0.05)\n",
        idle, baseline, ratio);
    const bool met = share >= 100.0 && p99 <= 1.0 && ratio <= 0.05;
    std::printf("%s\n", met ? "targets met" : "targets NOT met");
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The discovery of the reference site through ser2net, a real serial device
// server, in both of its forms (RFC 2217 and raw TCP) against the direct
// pseudo-terminal, all served by `sitesim --pty` in another process and run
// in one go, through the command-line client's session.
//
// Every figure is taken on our side of the line: a tap on the serial device
// stamps each line byte the program writes and reads. Discovery runs from
// the first byte written (the first poll) to the last byte read. Its split
// follows the session benchmark's: the mandated waits are the 20 ms from
// holding the turn to the first send window of every batch plus the site's
// configured 10 ms reply latency in every site turn; a pseudo-terminal is not
// paced, so there is no wire time, and everything else is added: by the
// program, and through ser2net by the server and the loopback network too.
// The ratios compare each form of ser2net with the direct line.
#include "ChildProcess.h"
#include "CliSession.h"
#include "EventPump.h"
#include "Loopback.h"
#include "PosixSerial.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kRuns = 3;
constexpr double kFirstWindowMs = 20;
constexpr double kSiteLatencyMs = 10;

// What the program wrote and read, and when, on our side.
struct TTap {
    std::mutex mutex;
    std::optional<TTimePoint> firstWrite;
    TTimePoint lastRead{};
    int batches = 0;
    int siteTurns = 0;
    bool readSinceBatch = true;
    std::size_t bytesOut = 0, bytesIn = 0;
};

// A device that passes everything on and tells the tap.
class TTappedDevice : public ISerialDevice {
public:
    TTappedDevice(std::unique_ptr<ISerialDevice> inner, TTap& tap)
        : inner_(std::move(inner)), tap_(tap) {}
    bool GetSettings(TLineSettings& out) override { return inner_->GetSettings(out); }
    bool SetSettings(const TLineSettings& s) override { return inner_->SetSettings(s); }
    bool SetRts(bool on) override { return inner_->SetRts(on); }
    bool SetDtr(bool on) override { return inner_->SetDtr(on); }
    std::uint8_t ModemStatus() override { return inner_->ModemStatus(); }
    std::size_t BytesWaiting() override { return inner_->BytesWaiting(); }
    void SetReadTimeout(std::chrono::milliseconds t) override { inner_->SetReadTimeout(t); }
    long Read(std::uint8_t* buf, std::size_t n) override {
        const long r = inner_->Read(buf, n);
        if (r > 0) {
            std::lock_guard lock(tap_.mutex);
            tap_.lastRead = TSteadyClock::now();
            tap_.bytesIn += static_cast<std::size_t>(r);
            if (!tap_.readSinceBatch) ++tap_.siteTurns;
            tap_.readSinceBatch = true;
        }
        return r;
    }
    bool WriteAll(const std::uint8_t* p, std::size_t n) override {
        {
            std::lock_guard lock(tap_.mutex);
            if (!tap_.firstWrite) tap_.firstWrite = TSteadyClock::now();
            tap_.bytesOut += n;
        }
        return inner_->WriteAll(p, n);
    }
    // The bus link drains once at the end of every batch.
    void Drain() override {
        inner_->Drain();
        std::lock_guard lock(tap_.mutex);
        ++tap_.batches;
        tap_.readSinceBatch = false;
    }
    void Purge(bool transmit, bool receive) override { inner_->Purge(transmit, receive); }
    TWaitResult WaitReadable(TTimePoint deadline) override {
        return inner_->WaitReadable(deadline);
    }
    void Wake() override { inner_->Wake(); }
    bool LineLost() override { return inner_->LineLost(); }
    void SetCallActive(bool active) override { inner_->SetCallActive(active); }
    std::uint32_t ProviderSubType() const override { return inner_->ProviderSubType(); }

private:
    std::unique_ptr<ISerialDevice> inner_;
    TTap& tap_;
};

class TTappedProvider : public ISerialProvider {
public:
    TTappedProvider(std::string path, TTap& tap) : path_(std::move(path)), tap_(tap) {}
    std::unique_ptr<ISerialDevice> Open(const std::string&) override {
        auto device = OpenSerialPath(path_, false, &error_);
        if (!device) return nullptr;
        return std::make_unique<TTappedDevice>(std::move(device), tap_);
    }
    std::string error_;

private:
    std::string path_;
    TTap& tap_;
};

struct TFigures {
    double total = 0, mandated = 0;
    int batches = 0, siteTurns = 0;
    std::size_t bytes = 0;
    double Added() const { return total - mandated; }
    double Share() const { return total > 0 ? 100.0 * Added() / total : 0; }
    void Add(const TFigures& o) {
        total += o.total;
        mandated += o.mandated;
        batches += o.batches;
        siteTurns += o.siteTurns;
        bytes += o.bytes;
    }
};

enum class TForm { Direct, Rfc2217, RawTcp };

const char* FormName(TForm f) {
    switch (f) {
    case TForm::Direct:
        return "pseudo-terminal";
    case TForm::Rfc2217:
        return "ser2net rfc2217";
    case TForm::RawTcp:
        return "ser2net tcp";
    }
    return "";
}

// One discovery on a fresh simulator (and server).
std::optional<TFigures> Discover(TForm form, const std::string& folder) {
    TChildProcess sim({TVS_SITESIM, "--pty"}, true);
    const std::string pty = sim.ReadLine();
    if (pty.rfind("/dev/pts/", 0) != 0) return std::nullopt;
    std::unique_ptr<TChildProcess> server;
    std::string path = pty;
    if (form != TForm::Direct) {
        const int port = FreePort();
        const std::string config = folder + "/ser2net.yaml";
        std::ofstream(config) << "connection: &site\n  accepter: "
                              << (form == TForm::Rfc2217 ? "telnet(rfc2217)," : "")
                              << "tcp,127.0.0.1," << port << "\n  connector: serialdev," << pty
                              << ",57600n81,local\n";
        server = std::make_unique<TChildProcess>(std::vector<std::string>{TVS_SER2NET, "-n", "-c",
                                                                          config, "-P",
                                                                          folder + "/ser2net.pid"},
                                                 false);
        for (int i = 0; i < 200 && !Listening(port); ++i)
            std::this_thread::sleep_for(20ms);
        path = std::string(form == TForm::Rfc2217 ? "rfc2217" : "tcp") +
               "://127.0.0.1:" + std::to_string(port);
    }
    TTap tap;
    TTappedProvider provider(path, tap);
    TObjectsList devices;
    std::ostringstream log;
    TCliSession session(provider, path, devices, log, std::nullopt, false);
    if (!session.Open()) {
        std::printf("  %s: %s\n", path.c_str(), provider.error_.c_str());
        return std::nullopt;
    }
    if (session.WaitDiscovery(60s) != TCliSession::TOutcome::Complete) return std::nullopt;
    session.Close();
    std::lock_guard lock(tap.mutex);
    TFigures f;
    f.total = std::chrono::duration<double, std::milli>(tap.lastRead - *tap.firstWrite).count();
    f.batches = tap.batches;
    f.siteTurns = tap.siteTurns;
    f.mandated = f.batches * kFirstWindowMs + f.siteTurns * kSiteLatencyMs;
    f.bytes = tap.bytesIn + tap.bytesOut;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("machine: %u cores, load average %.2f %.2f %.2f at start\n",
                std::thread::hardware_concurrency(), load[0], load[1], load[2]);
    if (::access(TVS_SER2NET, X_OK) != 0) {
        std::printf("%s is not installed\n", TVS_SER2NET);
        return 1;
    }
    char name[] = "/tmp/tvs-bench-netline-XXXXXX";
    if (!::mkdtemp(name)) return 1;
    const std::string folder = name;
    std::printf("discovery of the reference site from sitesim --pty, %d sessions a form, the "
                "forms in turn\n",
                kRuns);
    const TForm forms[] = {TForm::Direct, TForm::Rfc2217, TForm::RawTcp};
    TFigures sums[3];
    for (int run = 1; run <= kRuns; ++run)
        for (int i = 0; i < 3; ++i) {
            const auto f = Discover(forms[i], folder);
            if (!f) {
                std::printf("  %s session %d: discovery did not complete\n", FormName(forms[i]),
                            run);
                std::filesystem::remove_all(folder);
                return 1;
            }
            std::printf("  %-16s session %d: total %.1f ms = mandated %.1f + added %.1f "
                        "(%.2f %%)\n",
                        FormName(forms[i]), run, f->total, f->mandated, f->Added(), f->Share());
            sums[i].Add(*f);
        }
    std::filesystem::remove_all(folder);
    std::printf("per session (mean of %d):\n", kRuns);
    for (int i = 0; i < 3; ++i) {
        const TFigures& s = sums[i];
        std::printf("  %-16s total %.1f ms, mandated %.1f ms (%d batches, %d site turns), added "
                    "%.1f ms, added share %.2f %%, %zu line bytes\n",
                    FormName(forms[i]), s.total / kRuns, s.mandated / kRuns, s.batches / kRuns,
                    s.siteTurns / kRuns, s.Added() / kRuns, s.Share(), s.bytes / kRuns);
    }
    for (int i = 1; i < 3; ++i)
        std::printf("  %s against the pseudo-terminal: total x %.2f, added x %.2f\n",
                    FormName(forms[i]), sums[i].total / sums[0].total,
                    sums[i].Added() / std::max(sums[0].Added(), 1e-9));
    return 0;
}

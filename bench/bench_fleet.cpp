// SPDX-License-Identifier: GPL-3.0-or-later
// tvsupervisord watching N sites at once, each one transmitter with 30
// watched parameters scanned every second, the sites served by one sitesim
// in another process so that every figure is the service's own: for N = 1,
// 16, 64, 256 and 1000, over a window of steady scanning, the scans that
// did not happen on schedule (counted by the sites: the value requests
// their devices answered), the service's CPU time per site scan and its
// ratio to N = 1, its resident memory per site, the share of the service's
// bus batches that began inside their send window (judged by the sites'
// clock), and the time from a value commanded beyond its limit to the
// alarm's raise in the journal, against on-delay scans plus one.
//
//     bench_fleet [--max N] [--seconds S]
//
// --max stops after the largest size not above N; --seconds is each
// size's measuring window (default 30).
#include "BenchOptions.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <spawn.h>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so that both children inherit the bench's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Ascending order matters: main stops at the first size above --max, and runs no larger size after
// one that fails to settle.
constexpr int kSizes[] = {1, 16, 64, 256, 1000};
constexpr int kParameters = 30;
constexpr int kOnDelay = 2; // the service's default
constexpr int kScanSeconds = 1;
// The window's command count is min(kCrossings, n * kParameters). For N = 1 that is 30 commands;
// from N = 16 upward it is 120.
constexpr int kCrossings = 120; // at most, spread over the window

// Wall-clock rather than steady time, so it can be subtracted from the crossing times in the
// simulator's log, as the seen latencies do.
long long EpochMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// args[0] must be a path, since posix_spawn does no PATH search. Stdout is truncated into `out`
// and stderr appended to `err`. Returns -1 when the spawn fails. The argv pointers borrow the
// strings in args for the call only.
pid_t Spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A pid of 0 or -1, as from a failed Spawn, is ignored, since kill with it would signal a whole
// group. Otherwise it sends SIGTERM and polls 100 times 100 ms (10 s) before SIGKILL and a
// blocking reap.
void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(100ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
    // The process name in stat sits in parentheses and may hold spaces or ')', so the last ')' is
    // searched. paren + 2 skips it and the space, leaving field 3 first. An unreadable or vanished
    // process gives 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 .. 15 of stat(5) follow the name; utime and stime are 14, 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // Clock ticks to seconds; e.g. 250 ticks at 100 ticks per second are 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// VmRSS is given in kB, so dividing by 1024 gives MB. A missing line or process gives 0.
double RssMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Nearest-rank percentile at index ceil(p * size) - 1. For 120 values and p = 0.99 that is
// ceil(118.8) - 1 = 118; for one value it is 0. An empty set gives NaN, which printf shows as nan.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const auto i =
        static_cast<std::size_t>(std::max(0.0, std::ceil(p * static_cast<double>(v.size())) - 1));
    return v[std::min(i, v.size() - 1)];
}

// Opened read-only and possibly before the service has created its database. A failed open leaves
// a null handle and a false bool, so the settle loop can reopen. The 2 s busy timeout lets reads
// wait out the service's writes.
class TDb {
public:
    explicit TDb(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        } else {
            sqlite3_busy_timeout(db_, 2000);
        }
    }
    ~TDb() { sqlite3_close(db_); }
    explicit operator bool() const { return db_ != nullptr; }

    // Every row of a query, its columns as text.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return rows;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* t = sqlite3_column_text(st, c);
                row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

// time_ms is the simulator's own clock. Each site maps to its cumulative value requests answered,
// bus batches and batches begun inside their window.
struct TStats {
    long long timeMs = 0;
    std::map<std::string, std::array<long long, 3>> sites; // requests, batches, inside
};

// Asks the simulator for its counts and waits for the file.
std::optional<TStats> Stats(int control, const fs::path& file) {
    fs::remove(file);
    const std::string command = "stats " + file.string() + "\n";
    if (::write(control, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
        return std::nullopt;
    // A saturated machine leaves the simulator's one thread little time.
    for (int i = 0; i < 1200 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(50ms);
    std::ifstream in(file);
    TStats s;
    std::string name;
    if (!(in >> name >> s.timeMs) || name != "time_ms") return std::nullopt;
    std::array<long long, 3> v{};
    while (in >> name >> v[0] >> v[1] >> v[2])
        s.sites[name] = v;
    return s;
}

// Zero-padded to three digits, site-000 to site-999, enough for the 1000-site run.
std::string SiteName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "site-%03d", i);
    return name;
}

// due, made and missed are summed over sites. stampLatency uses the journal's raise time, and
// seenLatency the moment the bench's polling found the raise.
struct TResult {
    int n = 0;
    bool settled = false;
    double settleS = 0;
    double windowS = 0;
    long long due = 0, made = 0, missed = 0;
    long long batches = 0, inside = 0;
    double cpuS = 0, rssMb = 0, simCpuS = 0;
    std::string states;                            // the sites' states when the window opened
    std::vector<double> stampLatency, seenLatency; // seconds
    int commanded = 0, raised = 0;
};

// The steps run in order: simulator, link wait, config, service, control FIFO, settle, measured
// window, tail for late raises, tallies, then shutdown.
TResult Run(int n, int seconds, const fs::path& dir) {
    TResult r;
    r.n = n;
    const fs::path links = dir / "links", control = dir / "control", crossings = dir / "crossings";
    const pid_t sim =
        Spawn({TVS_SITESIM, "--pty", "--count", std::to_string(n), "--site", TVS_FLEET_SITE,
               "--link-dir", links.string(), "--control", control.string(), "--crossings",
               crossings.string(), "--no-excursions"},
              "/dev/null", (dir / "sitesim.log").string());
    // Waits up to 300 x 50 ms = 15 s for the highest-numbered site's link, then carries on either
    // way.
    for (int i = 0; i < 300 && !fs::exists(links / SiteName(n - 1)); ++i)
        std::this_thread::sleep_for(50ms);
    {
        // One [site] section per link, all on line "bus" and scanned every kScanSeconds.
        std::ofstream conf(dir / "svc.conf");
        conf << "[service]\ndatabase = service.db\n";
        for (int i = 0; i < n; ++i)
            conf << "\n[site " << SiteName(i) << "]\nport = " << (links / SiteName(i)).string()
                 << "\nline = bus\nscan = " << kScanSeconds << "\n";
    }
    const pid_t service = Spawn({TVS_SUPERVISORD, "--config", (dir / "svc.conf").string()},
                                "/dev/null", (dir / "daemon.log").string());
    // O_NONBLOCK makes opening a FIFO with no reader fail instead of blocking. fifo is then -1,
    // every write fails and Stats returns nullopt.
    const int fifo = ::open(control.c_str(), O_WRONLY | O_NONBLOCK);
    const auto started = TClock::now();

    // Settled when every site is watched: discovered, and scanning.
    const auto settleLimit = std::chrono::seconds(60 + n / 4);
    std::optional<TDb> db;
    while (TClock::now() - started < settleLimit) {
        std::this_thread::sleep_for(500ms);
        // The database is reopened each round until the service's file exists and opens.
        if (!db || !*db) db.emplace((dir / "service.db").string());
        const auto rows = db->Rows("SELECT count(*) FROM sites WHERE state = 'watching';");
        if (!rows.empty() && std::stoi(rows[0][0]) == n) {
            r.settled = true;
            break;
        }
    }
    // Recorded even when the limit ran out, so an unsettled row still shows how long was tried.
    r.settleS = std::chrono::duration<double>(TClock::now() - started).count();
    // A few scans more, so that the first alarms and value log rows of
    // every site are behind the window.
    std::this_thread::sleep_for(3s);

    // Builds text such as "1000 watching", or several states joined by commas.
    for (const auto& row : db->Rows("SELECT state, count(*) FROM sites GROUP BY state;"))
        r.states += (r.states.empty() ? "" : ", ") + row[1] + " " + row[0];
    // The counters and both CPU readings are taken back to back, so their deltas cover the same
    // span.
    const auto before = Stats(fifo, dir / "stats0");
    const double cpu0 = CpuSeconds(service), simCpu0 = CpuSeconds(sim);
    const auto windowStart = TClock::now();
    const int commands = std::min(kCrossings, n * kParameters);
    // The commands are spread evenly: 30 s / 120 = 0.25 s apart, or 1 s apart for N = 1.
    const auto gap = std::chrono::duration<double>(seconds) / commands;
    std::map<std::string, long long> seen; // alarm -> when the bench found it
    // Starting from the journal's current top id means only raises from the window on are seen.
    long long lastId = 0;
    {
        const auto rows = db->Rows("SELECT coalesce(max(id), 0) FROM journal;");
        if (!rows.empty()) lastId = std::stoll(rows[0][0]);
    }
    // Reads journal rows past lastId once each and keeps only the first time each alarm was found
    // (try_emplace).
    auto look = [&] {
        for (const auto& row :
             db->Rows("SELECT id, alarm FROM journal WHERE id > " + std::to_string(lastId) +
                      " AND source = 'parameter' AND cause = 'condition'"
                      " AND to_state = 'unacknowledged' ORDER BY id;")) {
            lastId = std::stoll(row[0]);
            seen.try_emplace(row[1], EpochMs());
        }
    };
    for (int j = 0; j < commands; ++j) {
        // Command j is due at windowStart + j * gap. Until then the journal is polled at most 100
        // ms apart.
        const auto at = windowStart + std::chrono::duration_cast<TClock::duration>(gap * j);
        while (TClock::now() < at) {
            look();
            std::this_thread::sleep_until(std::min(at, TClock::now() + 100ms));
        }
        const std::string command =
            "set " + SiteName(j % n) + " 2 " + std::to_string((j / n) % kParameters) + " above\n";
        // Only commands fully or partly written to the FIFO are counted.
        if (::write(fifo, command.data(), command.size()) > 0) ++r.commanded;
    }
    while (TClock::now() < windowStart + std::chrono::seconds(seconds))
        look(), std::this_thread::sleep_for(100ms);
    // Taken right at the window's end, before the tail wait, so the tail's work is not charged.
    const auto after = Stats(fifo, dir / "stats1");
    r.cpuS = CpuSeconds(service) - cpu0;
    r.simCpuS = CpuSeconds(sim) - simCpu0;
    r.windowS = std::chrono::duration<double>(TClock::now() - windowStart).count();
    // A single reading at the window's end, not a peak.
    r.rssMb = RssMb(service);
    // The last crossings get their on-delay and a scan, and a little more.
    for (auto until = TClock::now() + std::chrono::seconds((kOnDelay + 1) * kScanSeconds + 3);
         TClock::now() < until;)
        look(), std::this_thread::sleep_for(100ms);

    // The window is judged by the simulator's clock. due = floor(windowS / scan), e.g. 30.4 s
    // gives 30 per site. Sites missing from the first snapshot are skipped. Each site's missed
    // count is clamped at 0 so that extra scans at one site cannot hide misses at another.
    if (before && after) {
        const double windowS = static_cast<double>(after->timeMs - before->timeMs) / 1000.0;
        const long long due = static_cast<long long>(std::floor(windowS / kScanSeconds));
        for (const auto& [site, v] : after->sites) {
            const auto b = before->sites.find(site);
            if (b == before->sites.end()) continue;
            const long long made = v[0] - b->second[0];
            r.due += due;
            r.made += made;
            r.missed += std::max(0LL, due - made);
            r.batches += v[1] - b->second[1];
            r.inside += v[2] - b->second[2];
        }
    }
    // Each crossing line holds time, site, address, serial, index and direction. Only "out" lines
    // count, and the alarm name is built to match the journal's alarm column.
    std::ifstream log(crossings);
    for (std::string line; std::getline(log, line);) {
        std::istringstream f(line);
        long long at = 0;
        std::string site, address, serial, index, direction;
        if (!(f >> at >> site >> address >> serial >> index >> direction) || direction != "out")
            continue;
        const std::string alarm = site + "/parameter/" + serial + "/" + index;
        // The alarm name is pasted into the SQL as it stands. min() over no rows is NULL, so an
        // alarm never raised comes back empty and is skipped.
        const auto rows = db->Rows("SELECT min(time_ms) FROM journal WHERE alarm = '" + alarm +
                                   "' AND cause = 'condition' AND to_state = 'unacknowledged';");
        if (rows.empty() || rows[0][0].empty()) continue;
        ++r.raised;
        // Journal time_ms minus the crossing's time, from ms to seconds.
        r.stampLatency.push_back(static_cast<double>(std::stoll(rows[0][0]) - at) / 1000.0);
        const auto s = seen.find(alarm);
        // Added only when polling during the window or the tail found the raise.
        if (s != seen.end()) r.seenLatency.push_back(static_cast<double>(s->second - at) / 1000.0);
    }
    // The read handle is closed before the service is stopped.
    db.reset();
    if (fifo >= 0) ::close(fifo);
    Stop(service);
    Stop(sim);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    // --max is at least 1 and --seconds at least 5, whatever is given.
    const int most = IntOption(argc, argv, "--max", 1000, 1);
    const int seconds = IntOption(argc, argv, "--seconds", 30, 5);
    std::printf("tvsupervisord against N sites of %d watched parameters scanned every %d s, "
                "on-delay %d scans; %d s measured at each N after every site is watched\n\n",
                kParameters, kScanSeconds, kOnDelay, seconds);
    std::printf("%5s %7s %12s %10s %9s %6s %8s %9s %9s %9s %7s\n", "N", "settle", "scans made",
                "missed", "CPU/scan", "ratio", "RSS", "RSS/site", "in window", "raise p99",
                "raised");
    std::vector<TResult> results;
    for (const int n : kSizes) {
        if (n > most) break;
        // mkdtemp fills in the X's in place. Each size gets a fresh directory, removed after its
        // run.
        char name[] = "/tmp/bench_fleet.XXXXXX";
        const fs::path dir = ::mkdtemp(name);
        const TResult r = Run(n, seconds, dir);
        fs::remove_all(dir);
        // Service CPU ms per scan made, e.g. 0.9 s over 30 scans is 30 ms. It is NaN when no scan
        // was counted.
        const double cpuPerScanMs =
            r.made > 0 ? r.cpuS * 1000.0 / static_cast<double>(r.made) : NAN;
        // The base is the first row run. For that row the base is its own value, so its ratio is
        // 1.
        const double base = results.empty() || results[0].made == 0
                                ? cpuPerScanMs
                                : results[0].cpuS * 1000.0 / static_cast<double>(results[0].made);
        // Marginal memory per site beyond the first size, e.g. 40 MB at N = 1 and 240 MB at N = 16
        // give 200 / 15 = 13.3 MB. The first row divides plainly by n.
        const double rssPerSite = results.empty() || n == results[0].n
                                      ? r.rssMb / n
                                      : (r.rssMb - results[0].rssMb) / (n - results[0].n);
        std::printf("%5d %6.0fs %6lld/%-5lld %10lld %7.3fms %6.2f %6.0fMB %7.2fMB %8.1f%% %8.2fs "
                    "%3d/%-3d%s\n",
                    n, r.settleS, r.made, r.due, r.missed, cpuPerScanMs, cpuPerScanMs / base,
                    r.rssMb, rssPerSite,
                    r.batches
                        ? 100.0 * static_cast<double>(r.inside) / static_cast<double>(r.batches)
                        : NAN,
                    Percentile(r.stampLatency, 0.99), r.raised, r.commanded,
                    r.settled ? "" : "  (not every site watched: saturated)");
        std::printf("      %s; CPU over the window: service %.0f %%, sitesim %.0f %% of a core\n",
                    r.states.c_str(), 100.0 * r.cpuS / r.windowS, 100.0 * r.simCpuS / r.windowS);
        std::printf("      batches %lld; raise p50 %.2f s by the journal's time, seen in the "
                    "journal p50 %.2f s p99 %.2f s; target p99 <= %d s\n",
                    r.batches, Percentile(r.stampLatency, 0.5), Percentile(r.seenLatency, 0.5),
                    Percentile(r.seenLatency, 0.99), (kOnDelay + 1) * kScanSeconds);
        std::fflush(stdout);
        results.push_back(r);
        // No larger size is run once one fails to settle.
        if (!r.settled) break;
    }
    // Names the first size actually run, or 1 when none ran.
    std::printf(
        "\nCPU/scan: the service's utime+stime over the window per site scan made; ratio "
        "to N = %d (target <= 1.2).\nRSS/site: resident memory per site beyond N = 1 "
        "(target <= 2 MB). in window: batches begun inside a send window (target 100 %%).\n",
        results.empty() ? 1 : results[0].n);
    return 0;
}

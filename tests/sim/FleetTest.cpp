// SPDX-License-Identifier: GPL-3.0-or-later
// Many sites from one simulator: commands that move one site's values,
// the crossing log that must agree with the service's alarm rule, line
// cuts, and the program serving its sites on their links.
#include "Fleet.h"

#include "ReferenceSite.h"
#include "SimHarness.h"
#include "SiteJson.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace simtest;
namespace fs = std::filesystem;

// posix_spawn takes this environment to hand to the child program.
extern char** environ;

namespace {

// Creates a fresh directory from mkdtemp's template and removes it, with everything in it, when
// the test scope ends.
struct TTempDir {
    fs::path path;
    TTempDir() {
        char name[] = "/tmp/fleettest.XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TTempDir() { fs::remove_all(path); }
};

sim::TSiteConfig Reference() {
    return sim::ParseSite(sim::kReferenceSite, "reference site");
}

// The crossing log's lines without their time stamp.
std::vector<std::string> Crossings(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find('\t') + 1));
    return lines;
}

} // namespace

TEST(Fleet, RefusesBadCommandsAndNamesWhy) {
    sim::TFleetOptions options;
    options.count = 2;
    // Two fleets of two sites each: the first on the default line kind, the second on GSM modems.
    // The first is used to show that an sms command is refused when the line is not a GSM modem.
    sim::TFleet bus(Reference(), options);
    // The commands for the sites hold for every kind of line; those for
    // GSM modems need one.
    options.kind = sim::TLineKind::Gsm;
    sim::TFleet fleet(Reference(), options);
    EXPECT_NE(bus.Command("sms 0 +49 ACK").find("site-000: the line is no GSM modem"),
              std::string::npos);
    // An empty reason means Command must return an empty string. Otherwise the returned text must
    // contain the reason. The cases show several rules: sites are named by index or as site-NNN,
    // and devices in decimal or hex. VALUE is a raw word from 0 to 65535, or "above" or "below".
    // The sms text keeps its inner white space.
    const struct {
        std::string command;
        const char* reason; // empty: accepted
    } cases[] = {
        {"", ""},
        {"# a comment", ""},
        {"set 1 0x23 0 above", ""},
        {"set site-001 35 0 700", ""},
        {"release site-001 0x23 0", ""},
        {"release 0 2 0", ""}, // never held: nothing to do
        {"hold 1 2 0 5", "unknown command \"hold\""},
        {"set 1 2 0", "expected SITE DEVICE PARAMETER VALUE"},
        {"cut", "expected SITE"},
        {"set 2 2 0 5", "no site 2"},
        {"set site-x 2 0 5", "no site site-x"},
        {"set 1 0x77 0 5", "site-001: no device 0x77"},
        {"set 1 0x2G 0 5", "site-001: no device 0x2G"},
        {"set 1 2 99 5", "device 2 has no parameter 99"},
        {"set 1 2 0 65536", "VALUE is a raw word"},
        {"set 1 2 0 -1", "VALUE is a raw word"},
        {"set 1 0x23 1 below", "no room below 0"}, // reflected power: its minimum is 0
        {"restore 1", "site-001: the line is not cut"},
        {"sms site-001 +4915112345   ACK  north/unreachable ", ""},
        {"sms 1 0049151 ACK", ""},
        {"sms 0\r+49 x", ""}, // split at any white space, found past the same
        {"sms 0 +49\vACK\f", ""},
        {"mute 0", ""},
        {"unmute site-000", ""},
        {"sms 1 +49", "expected SITE NUMBER TEXT"},
        {"sms 1 +49\r", "expected SITE NUMBER TEXT"},
        {"sms 1 +49x ACK", "NUMBER is digits"},
        {"sms 3 +49 ACK", "no site 3"},
        {"mute", "expected SITE"},
        {"sms 1 +49 " + std::string(161, 'x'), "160 characters"},
    };
    // All cases run in order on one fleet, so state carries over. The release of site-001 0x23 0
    // follows the two sets on that parameter. "restore 1" is refused because nothing has cut that
    // line yet.
    for (const auto& c : cases) {
        const std::string refused = fleet.Command(c.command);
        if (*c.reason == '\0')
            EXPECT_EQ(refused, "") << c.command;
        else
            EXPECT_NE(refused.find(c.reason), std::string::npos) << c.command << ": " << refused;
    }
    // The cut comes after the table, so it cannot change those cases. Once site 0's line is cut,
    // even mute is refused for it.
    ASSERT_EQ(fleet.Command("cut 0"), "");
    EXPECT_NE(fleet.Command("mute 0").find("the line is cut"), std::string::npos);
}

TEST(Fleet, LogsCrossingsByTheServiceRuleForTheCommandedSiteOnly) {
    const sim::TSiteConfig config = Reference();
    // TV amplifier 1 behind the hub: forward power, watched, 500..720 W.
    const sim::TSimParameter& p = config.devices[3].channels[1][0].parameters[0];
    ASSERT_EQ(config.devices[3].channels[1][0].address, 0x23);
    ASSERT_NE(p.mode & 0x70, 0);
    // The threshold as a percentage of scale, rounded half up. Band is that percentage of scale,
    // capped at (max - min - 1) / 2. For example, threshold 30 and scale 1000 give (3000 + 500) /
    // 1000 = 3 percent. With min 500 and max 720 the cap is 109, so the band is min(30, 109) = 30.
    const std::uint32_t percent = (p.threshold * 100 + p.scale / 2) / p.scale;
    const std::uint32_t band =
        std::min<std::uint32_t>(percent * p.scale / 100, (p.max - p.min - 1) / 2);
    // A band above 1 keeps max - band and max - band - 1 apart from max - 1. Otherwise the "still
    // holds" steps would test nothing.
    ASSERT_GT(band, 1u);

    std::ostringstream log;
    sim::TFleetOptions options;
    options.count = 3;
    // Excursions are off, so the log is expected to hold only the crossings the commands below
    // cause.
    options.excursions = false;
    sim::TFleet fleet(config, options, &log);
    ASSERT_EQ(log.str(), ""); // the reference site starts inside every limit

    // An ASSERT inside this lambda returns only from the lambda. A refused set is reported, and
    // the remaining sets still run.
    auto set = [&](int value) {
        ASSERT_EQ(fleet.Command("set site-002 0x23 0 " + std::to_string(value)), "");
    };
    set(p.max - 1);                          // inside: nothing
    set(p.max);                              // at the maximum is beyond it
    set(p.max + 1);                          // still out: no second line
    set(p.max - 1);                          // inside, but not by the band: the alarm holds
    set(static_cast<int>(p.max - band));     // inside by the band exactly: still holds
    set(static_cast<int>(p.max - band - 1)); // now back
    set(p.min - 1);                          // below the minimum
    set(static_cast<int>(p.min + band));     // back: at least the band above it

    // Each log line after its time stamp holds: the site, the device address in hex, the device
    // text, the parameter index, the direction, and the raw value that caused the crossing.
    const std::string a = "site-002\t0x23\tTVA700-2110-0511\t0\t";
    // The eight sets yield four lines. Values still out, or back inside by less than the band, add
    // nothing.
    const std::vector<std::string> want{
        a + "out\t" + std::to_string(p.max),
        a + "in\t" + std::to_string(p.max - band - 1),
        a + "out\t" + std::to_string(p.min - 1),
        a + "in\t" + std::to_string(p.min + band),
    };
    EXPECT_EQ(Crossings(log.str()), want);
}

TEST(Fleet, CutsAndRestoresOneLineBehindItsLink) {
    TTempDir dir;
    sim::TFleetOptions options;
    options.count = 2;
    // With linkDir set, the fleet keeps one symlink per site, named site-NNN, pointing at that
    // site's terminal path.
    options.linkDir = (dir.path / "links").string();
    sim::TFleet fleet(Reference(), options);
    const fs::path link0 = dir.path / "links" / "site-000";
    const fs::path link1 = dir.path / "links" / "site-001";
    EXPECT_EQ(fs::read_symlink(link0).string(), fleet.PathOf(0));
    EXPECT_EQ(fs::read_symlink(link1).string(), fleet.PathOf(1));

    // A cut empties PathOf and removes only that site's link. Cutting again is refused.
    ASSERT_EQ(fleet.Command("cut site-001"), "");
    EXPECT_EQ(fleet.PathOf(1), "");
    EXPECT_FALSE(fs::is_symlink(link1));
    EXPECT_TRUE(fs::is_symlink(link0));
    EXPECT_NE(fleet.Command("cut 1").find("cut already"), std::string::npos);

    // A restore gives the site a terminal under /dev/pts/ again and relinks it. rfind(prefix, 0)
    // == 0 tests the prefix.
    ASSERT_EQ(fleet.Command("restore site-001"), "");
    EXPECT_EQ(fs::read_symlink(link1).string(), fleet.PathOf(1));
    EXPECT_EQ(fleet.PathOf(1).rfind("/dev/pts/", 0), 0u);
}

// A message commanded in arrives as written, and one the modem sends is
// logged: both through the site's terminal, as the service meets them.
TEST(Fleet, AGsmModemHoldsTheCommandedTextAndLogsWhatItSends) {
    sim::TFleetOptions options;
    options.count = 2;
    options.kind = sim::TLineKind::Gsm;
    std::ostringstream sent;
    sim::TFleet fleet(Reference(), options, nullptr, &sent);
    // Trailing white space is dropped and inner runs are kept, as the read-back shows. The second
    // message keeps its inner tabs and loses its final carriage return.
    ASSERT_EQ(fleet.Command("sms site-001 +4915112345   ACK  north/unreachable \t"), "");
    ASSERT_EQ(fleet.Command("sms 1 0170\tsee\tyou\r"), "");

    // The site's terminal is opened without becoming the controlling terminal. It is set raw so no
    // echo or translation of carriage returns alters the bytes either way.
    const int fd = ::open(fleet.PathOf(1).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    std::atomic<bool> stop{false};
    // Serve runs on its own thread until stop is set and the loop is woken.
    std::thread serve([&] { fleet.Serve(stop, -1); });
    // What the modem answers `command`, up to `end`.
    const auto say = [fd](const std::string& command, const std::string& end) {
        // Polls in 100 ms steps for up to 10 s. Whatever arrived is returned even on timeout, so a
        // missing reply fails an expectation instead of hanging.
        EXPECT_EQ(::write(fd, command.data(), command.size()),
                  static_cast<ssize_t>(command.size()));
        std::string got;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             got.find(end) == std::string::npos && std::chrono::steady_clock::now() < until;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            const ssize_t k = ::read(fd, buf, sizeof buf);
            if (k > 0) got.append(buf, static_cast<std::size_t>(k));
        }
        return got;
    };
    // Turning echo off makes every later reply hold only the modem's answer.
    say("ATE0\r", "OK\r\n");
    EXPECT_EQ(say("AT+CMGF=1\r", "OK\r\n"), "\r\nOK\r\n");
    // The commanded messages are stored at indices 1 and 2, in command order.
    const std::string first = say("AT+CMGR=1\r", "OK\r\n");
    EXPECT_NE(first.find("\"+4915112345\",,\""), std::string::npos) << first;
    EXPECT_NE(first.find("\r\nACK  north/unreachable\r\n"), std::string::npos) << first;
    const std::string second = say("AT+CMGR=2\r", "OK\r\n");
    EXPECT_NE(second.find("\"0170\",,\""), std::string::npos) << second;
    EXPECT_NE(second.find("\r\nsee\tyou\r\n"), std::string::npos) << second;
    // The number is accepted with the "> " prompt. The text then ends with Ctrl-Z (0x1A).
    say("AT+CMGS=\"+4915112345\"\r", "> ");
    EXPECT_NE(say("on my way\x1A", "OK\r\n").find("+CMGS: 1"), std::string::npos);
    // The flag is set before the wake-up write, so the woken loop sees it and returns.
    stop = true;
    say("\r", ""); // wakes the loop
    serve.join();
    ::close(fd);
    const std::string line = sent.str();
    // The sent log line is a time stamp, a tab, then the site, the number and the text.
    EXPECT_EQ(line.substr(line.find('\t') + 1), "site-001\t+4915112345\ton my way\n") << line;
}

TEST(Fleet, TheProgramServesEverySiteAndTakesCommandsFromItsFifo) {
    TTempDir dir;
    const std::string links = (dir.path / "links").string();
    const std::string fifo = (dir.path / "control").string();
    const std::string log = (dir.path / "crossings.log").string();
    const std::string stats = (dir.path / "stats").string();
    // Three sites on pseudo-terminals, with links, a control FIFO and a crossing log, and
    // excursions off. Values move only by command.
    std::vector<std::string> args{TVS_SITESIM, "--pty", "--count",     "3", "--link-dir",     links,
                                  "--control", fifo,    "--crossings", log, "--no-excursions"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    // The child's standard output goes into the pipe, and the child closes the read end. The
    // parent closes the write end, so its read sees end of file if the child exits early.
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TVS_SITESIM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // On any exit from the test, including a failed ASSERT, the guard kills and reaps the child.
    // It holds pid by reference, so setting pid to 0 after a normal exit disarms it.
    struct TKill {
        pid_t& pid;
        ~TKill() {
            if (pid > 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
        }
    } guard{pid};

    // Three paths, then the links are in place.
    std::string printed;
    char c = 0;
    // Reads one byte at a time until three newlines (one terminal path per site) or end of file.
    while (std::count(printed.begin(), printed.end(), '\n') < 3 && ::read(out[0], &c, 1) == 1)
        printed += c;
    ::close(out[0]);
    std::istringstream paths(printed);
    for (const char* name : {"site-000", "site-001", "site-002"}) {
        std::string path;
        ASSERT_TRUE(std::getline(paths, path));
        EXPECT_EQ(fs::read_symlink(fs::path(links) / name).string(), path);
    }

    const int fd = ::open((links + "/site-002").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    // A batch, the site's turn, and a second batch: only the second follows
    // a turn of the site's, so only it counts against the send windows.
    auto exchange = [&](Bytes request, std::size_t frames) {
        // Appends the end of turn, writes the batch, then re-decodes every byte received so far
        // after each read. It stops at `frames` frames or after 10 s. A fresh collector each time
        // keeps frames from being counted twice.
        const Bytes eot = EndOfTurn();
        request.insert(request.end(), eot.begin(), eot.end());
        ASSERT_EQ(::write(fd, request.data(), request.size()),
                  static_cast<ssize_t>(request.size()));
        Bytes got;
        std::vector<sim::TFrame> decoded;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             decoded.size() < frames && std::chrono::steady_clock::now() < end;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            std::uint8_t buf[512];
            const ssize_t k = ::read(fd, buf, sizeof buf);
            if (k > 0) got.insert(got.end(), buf, buf + k);
            decoded.clear();
            sim::TFrameCollector collect;
            for (const auto& raw : collect.Feed(got.data(), got.size()))
                if (auto f = sim::DecodeFrame(raw)) decoded.push_back(*f);
        }
        ASSERT_EQ(decoded.size(), frames);
        EXPECT_EQ(decoded.back().opcode, sim::opEndOfTurn);
    };
    exchange(Request(0, sim::opPoll), 5); // four devices present, then the end of the turn
    // A values request to device 2 brings back one values frame and the end of turn.
    exchange(Request(2, sim::opGetParameterValues, {255}), 2);
    ::close(fd);

    {
        // Opening the FIFO for writing waits for the program to open it for reading. Of the three
        // commands, the first names no site and is refused. The second pushes a site-001 value out
        // of its limits, and the third writes the counts into the stats file.
        std::ofstream control(fifo);
        control << "set nowhere 2 0 5\nset site-001 2 0 above\nstats " << stats << "\n";
    }
    std::string logged;
    // Checks the log every 50 ms, up to 100 times, until its first line appears.
    for (int i = 0; i < 100 && logged.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(log);
        std::getline(in, logged);
    }
    EXPECT_NE(logged.find("\tsite-001\t0x02\tSS200-1907-0042\t0\tout\t"), std::string::npos)
        << logged;
    // Per site: value requests, batches after a turn of the site's, and
    // how many of them started inside a send window.
    std::vector<std::string> counts;
    // Reads the stats file every 20 ms until it has four lines. Each line loses its last field, so
    // the header keeps only its name.
    for (int i = 0; i < 100 && counts.size() < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(stats);
        counts.clear();
        for (std::string line; std::getline(in, line);)
            counts.push_back(line.substr(0, line.rfind(' ')));
    }
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[0], "time_ms");
    EXPECT_EQ(counts[1], "site-000 0 0");
    EXPECT_EQ(counts[2], "site-001 0 0");
    // Only site-002 got a values request, in its one batch after a turn. That batch also started
    // inside a send window.
    EXPECT_EQ(counts[3], "site-002 1 1");

    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    pid = 0;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fleet.h"

#include "SimError.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <queue>
#include <sstream>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Site tags in epoll are site indices, which never reach the largest uint64, so this value marks
// the control descriptor alone.
constexpr std::uint64_t kControlTag = std::numeric_limits<std::uint64_t>::max();

// Wall-clock time for log and stats lines; scheduling uses the steady Clock() instead.
long long EpochMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Every site holds two descriptors (the terminal's two ends): a thousand
// sites need more than the usual soft limit of 1024.
void RaiseFileLimit() {
    rlimit r{};
    // Only the soft limit is raised, up to the hard limit; the result of setrlimit is not checked.
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

// Base 0 chooses hex after "0x" with digits following, otherwise decimal. Examples: "0x1F" and
// "31" both give 31. An empty string, a sign or trailing text gives nullopt.
std::optional<unsigned long> Number(const std::string& text, int base = 10) {
    unsigned long v = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (base == 0 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        begin += 2;
        base = 16;
    } else if (base == 0) {
        base = 10;
    }
    const auto [at, ec] = std::from_chars(begin, end, v, base);
    if (begin == end || ec != std::errc() || at != end) return std::nullopt;
    return v;
}

// The band a value must come back inside its limits by before the service
// calls the alarm over: the threshold as the program reads it (whole
// percent of the scale), never more than half the room between the limits.
std::uint32_t ReturnBand(const TSimParameter& p) {
    // No band when the scale is zero or the limits leave no room.
    if (p.scale == 0 || p.max <= p.min) return 0;
    // With threshold 37 and scale 1000, the percent is 3.7, which rounds to 4, giving a band of
    // 40. With min 0 and max 50, the cap is (50 - 0 - 1) / 2 = 24.
    const auto percent = static_cast<std::uint32_t>(std::nearbyint(p.threshold * 100.0 / p.scale));
    const std::uint32_t band = percent * p.scale / 100;
    return std::min<std::uint32_t>(band, (p.max - p.min - 1u) / 2u);
}

} // namespace

// The site's line as the program's batches see it: when the site last
// wrote (its answers end with the end of its turn), so that the program's
// next bytes can be judged against the send windows that opened then.
class TFleet::TTallyLine : public ISimLine {
public:
    TTallyLine(const TFleet& fleet, int fd) : fleet_(fleet), fd_(fd, TTrace{}, 0) {}
    void Write(const Bytes& bytes) override {
        fd_.Write(bytes);
        // Stamped with the fleet clock, the same clock Serve passes to Heard, so the two can be
        // subtracted.
        lastWrite = fleet_.Clock();
        awaiting = true;
    }
    void SetModemLines(std::uint8_t status) override { fd_.SetModemLines(status); }
    void SetNow(Millis now) { fd_.SetNow(now); }

    // The program's first bytes after the site wrote: a batch, inside a
    // window when it starts 20 ms after the turn came back, or in one of
    // the windows every 300 ms after that, each 20 ms long.
    void Heard(Millis now) {
        // Only the first read after a site write counts as a batch; further reads before the next
        // write belong to it.
        if (!awaiting) return;
        awaiting = false;
        ++batches;
        // With a write at 1000 ms, a read at 1335 is 315 late, and 315 % 300 = 15 < 20, so it is
        // in a window. A read at 1045 is 25 late, so it is not. A read at 1010 is before the first
        // window.
        const long long late = (now - lastWrite).count() - kFirstWindowMs;
        if (late >= 0 && late % kWindowCycleMs < kWindowLengthMs) ++inWindow;
    }

    static constexpr long long kFirstWindowMs = 20, kWindowLengthMs = 20, kWindowCycleMs = 300;
    // Running counts for the current line; Close folds them into the TServed before the line is
    // destroyed.
    std::size_t batches = 0, inWindow = 0;

private:
    const TFleet& fleet_;
    TFdLine fd_;
    Millis lastWrite{0};
    bool awaiting = false;
};

// One site and its line stack. The terminal, the line and the front are null while the line is
// cut. The site, its watches and the folded counts survive cuts.
struct TFleet::TServed {
    std::size_t index = 0;
    std::unique_ptr<TSite> site;
    std::unique_ptr<TPty> pty;
    std::unique_ptr<TTallyLine> line;
    std::unique_ptr<TLineFront> front;
    // Batches of the lines the site had before a cut.
    std::size_t batches = 0, inWindow = 0;
    // Every parameter of the site, and whether it stands beyond its limits.
    struct TWatch {
        std::uint8_t address;
        std::size_t index;
        bool out = false;
    };
    // One entry per parameter of each device and of each channel member, each keeping its own out
    // state between checks.
    std::vector<TWatch> watches;
    // The whole second at which crossings were last checked, so Serve checks at most once a
    // second.
    long second = 0;
    // The time of this site's current entry in Serve's queue. Other entries are stale. A zero
    // after a restore asks the control handler to schedule it again.
    Millis scheduled{0};
};

// Each site gets seed config.seed + i, so sites differ yet repeat from run to run. Crossings are
// first checked before the line opens, setting each watch from the starting values. If anything
// throws, the sites built so far are closed here, because a throwing constructor never runs the
// destructor.
TFleet::TFleet(const TSiteConfig& config, TFleetOptions options, std::ostream* crossings,
               std::ostream* smsLog)
    : start_(std::chrono::steady_clock::now()), options_(std::move(options)), crossings_(crossings),
      smsLog_(smsLog) {
    if (options_.count < 1) throw ESimError("count: at least one site");
    RaiseFileLimit();
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) throw ESimError(std::string("epoll: ") + std::strerror(errno));
    // An existing link directory is accepted; any other mkdir error stops construction.
    if (!options_.linkDir.empty() && ::mkdir(options_.linkDir.c_str(), 0755) != 0 &&
        errno != EEXIST)
        throw ESimError("link-dir " + options_.linkDir + ": " + std::strerror(errno));
    try {
        for (std::size_t i = 0; i < options_.count; ++i) {
            auto s = std::make_unique<TServed>();
            s->index = i;
            TSiteConfig own = config;
            own.seed = config.seed + static_cast<std::uint32_t>(i);
            // Zeroing the interval is how excursions are switched off for every site.
            if (!options_.excursions) own.excursionIntervalS = 0;
            s->site = std::make_unique<TSite>(std::move(own), options_.deviceFaults);
            auto watch = [&](const TSimDevice& d) {
                for (std::size_t k = 0; k < d.parameters.size(); ++k)
                    s->watches.push_back({d.address, k});
            };
            for (const auto& d : s->site->Config().devices) {
                watch(d);
                for (const auto& ch : d.channels)
                    for (const auto& c : ch)
                        watch(c);
            }
            CheckCrossings(*s);
            Open(*s);
            sites_.push_back(std::move(s));
        }
    } catch (...) {
        for (auto& s : sites_)
            Close(*s);
        ::close(epoll_);
        throw;
    }
}

TFleet::~TFleet() {
    for (auto& s : sites_)
        Close(*s);
    ::close(epoll_);
}

// Zero-padded to three digits: 7 gives "site-007", 1234 gives "site-1234".
std::string TFleet::NameOf(std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "site-%03zu", index);
    return name;
}

// at() throws for an unknown index; a cut line gives an empty path.
std::string TFleet::PathOf(std::size_t index) const {
    const TServed& s = *sites_.at(index);
    return s.pty ? s.pty->Path() : std::string();
}

// Each front gets its own line-fault seed, lineFaults.seed + index. The terminal's master is
// registered with its site index as the epoll tag. The link is made last, once the terminal is in
// place.
void TFleet::Open(TServed& s) {
    s.pty = std::make_unique<TPty>();
    // Never wait for a slow reader: the other sites share this thread.
    s.line = std::make_unique<TTallyLine>(*this, s.pty->Master());
    TLineFaults faults = options_.lineFaults;
    faults.seed += static_cast<std::uint32_t>(s.index);
    s.front = MakeFront(options_.kind, *s.site, *s.line, options_.line, faults);
    // The callback keeps the index rather than a reference to the TServed, and is set only for
    // modem fronts when an SMS log is given.
    if (auto* modem = dynamic_cast<TModemFront*>(s.front.get()); modem && smsLog_)
        modem->SetOnSmsSent([this, index = s.index](const TSmsMessage& m) {
            *smsLog_ << SmsLogLine(NameOf(index), m) << std::endl;
        });
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = s.index;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, s.pty->Master(), &ev) != 0) {
        // errno is saved before Close, whose own system calls may change it.
        const int e = errno;
        Close(s);
        throw ESimError(std::string("epoll: ") + std::strerror(e));
    }
    Link(s);
}

// The terminal leaves epoll before it is destroyed. The batch counts are folded into the TServed
// so stats still add up after a cut. The front, line and terminal are reset in the reverse of the
// order Open built them.
void TFleet::Close(TServed& s) {
    if (s.pty) epoll_ctl(epoll_, EPOLL_CTL_DEL, s.pty->Master(), nullptr);
    if (s.line) {
        s.batches += s.line->batches;
        s.inWindow += s.line->inWindow;
    }
    s.front.reset();
    s.line.reset();
    s.pty.reset();
    // A link left behind would name whatever terminal gets the number next.
    if (!options_.linkDir.empty()) ::unlink((options_.linkDir + "/" + NameOf(s.index)).c_str());
}

// A leftover ".new" is removed first so that symlink does not fail on it; rename then replaces the
// link in one step.
void TFleet::Link(const TServed& s) {
    if (options_.linkDir.empty()) return;
    const std::string link = options_.linkDir + "/" + NameOf(s.index);
    const std::string temp = link + ".new";
    ::unlink(temp.c_str());
    // Renamed into place, so a client never finds the name missing or half made.
    if (::symlink(s.pty->Path().c_str(), temp.c_str()) != 0 ||
        ::rename(temp.c_str(), link.c_str()) != 0)
        throw ESimError("link " + link + ": " + std::strerror(errno));
}

// Hysteresis example with min 100, max 200 and band 10: an "in" value goes out below 100 or at 200
// and above. An "out" value comes back only at 110..189, so 195 stays out. Each change writes one
// tab-separated line.
void TFleet::CheckCrossings(TServed& s) {
    for (auto& w : s.watches) {
        const TSimDevice* d = s.site->DeviceAt(w.address);
        if (!d || w.index >= d->parameters.size()) continue;
        const TSimParameter& p = d->parameters[w.index];
        // The service watches a parameter whose MODE asks for a check; it
        // is beyond its limits below the minimum or at the maximum, and
        // back only inside them by more than the band.
        const bool watched = (p.mode & 0x70) != 0;
        // An unwatched parameter always ends "in", so a mode that drops the check also ends an
        // excursion.
        bool now = w.out;
        if (!w.out) {
            now = watched && (p.value < p.min || p.value >= p.max);
        } else {
            const std::uint32_t band = ReturnBand(p);
            now = watched && !(p.value >= p.min + band && p.value + band < p.max);
        }
        if (now == w.out) continue;
        w.out = now;
        if (!crossings_) continue;
        std::string serial;
        for (const auto& a : d->attributes)
            if (a.name == "Serial Number") serial = a.value;
        char address[8];
        // Two upper-case hex digits: address 19 gives "0x13".
        std::snprintf(address, sizeof address, "0x%02X", w.address);
        *crossings_ << EpochMs() << '\t' << NameOf(s.index) << '\t' << address << '\t' << serial
                    << '\t' << w.index << '\t' << (now ? "out" : "in") << '\t' << p.value
                    << std::endl;
    }
}

// Words are split at white space; an empty or '#' line does nothing. An empty result means done;
// anything else is the reason for refusing.
std::string TFleet::Command(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty() || words[0][0] == '#') return {};
    const std::string& verb = words[0];
    // Counts include the verb: "set site-003 0x13 2 above" is five words.
    const std::size_t wanted = verb == "set" ? 5 : verb == "release" ? 4 : 2;
    if (verb == "stats") {
        if (words.size() != 2) return "stats: expected FILE";
        return WriteStats(words[1]);
    }
    if (verb == "sms" || verb == "mute" || verb == "unmute") return ModemCommand(text, words);
    if (verb != "set" && verb != "release" && verb != "cut" && verb != "restore")
        return "unknown command \"" + verb +
               "\" (set, release, cut, restore, stats, sms, mute, unmute)";
    if (words.size() != wanted)
        return verb + ": expected " +
               (verb == "set"       ? "SITE DEVICE PARAMETER VALUE"
                : verb == "release" ? "SITE DEVICE PARAMETER"
                                    : "SITE");

    std::string siteText = words[1];
    // Both "site-003" and "3" name site 3; only the decimal index is read.
    if (siteText.rfind("site-", 0) == 0) siteText = siteText.substr(5);
    const auto index = Number(siteText);
    if (!index || *index >= sites_.size()) return "no site " + words[1];
    TServed& s = *sites_[*index];

    if (verb == "cut" || verb == "restore") {
        const bool cut = verb == "cut";
        // Cut only works on an open line, and restore only on a cut one.
        if (cut != (s.pty != nullptr))
            return NameOf(s.index) + (cut ? ": the line is cut already" : ": the line is not cut");
        if (cut) {
            Close(s);
        } else {
            try {
                Open(s);
            } catch (const ESimError& e) {
                return NameOf(s.index) + ": " + e.what();
            }
            // Marks the site for a fresh schedule by Serve. Its old queue entries no longer match
            // and are skipped.
            s.scheduled = Millis(0);
        }
        return {};
    }

    // The device address may be decimal or 0x hex, and must not exceed 0xFF.
    const auto address = Number(words[2], 0);
    const TSimDevice* d = address && *address <= 0xFF
                              ? s.site->DeviceAt(static_cast<std::uint8_t>(*address))
                              : nullptr;
    if (!d) return NameOf(s.index) + ": no device " + words[2];
    const auto param = Number(words[3]);
    if (!param || *param >= d->parameters.size())
        return NameOf(s.index) + ": device " + words[2] + " has no parameter " + words[3];
    const auto addr = static_cast<std::uint8_t>(*address);
    if (verb == "release") {
        s.site->ReleaseValue(addr, *param);
        return {};
    }
    const TSimParameter& p = d->parameters[*param];
    // A tenth of the room between the limits, but at least 1.
    const unsigned margin = std::max(1, (p.max - p.min) / 10);
    unsigned long value = 0;
    // With min 100, max 200 and scale 1000, "above" gives min(210, 1000) = 210. With scale 150 it
    // gives min(210, 200) = 200, the maximum itself.
    if (words[4] == "above") {
        // At the maximum is beyond it already, so this works up to the scale.
        value = std::min<unsigned long>(p.max + margin, std::max(p.max, p.scale));
    } else if (words[4] == "below") {
        if (p.min == 0) return NameOf(s.index) + ": parameter " + words[3] + " has no room below 0";
        // With min 5 and margin 10, "below" gives 0.
        value = p.min > margin ? p.min - margin : 0;
    } else if (words[4] == "rest") {
        // The midpoint, rounded: min 100 and max 200 give 150.
        value = static_cast<unsigned long>(std::lround((p.min + p.max) / 2.0));
    } else {
        const auto v = Number(words[4]);
        // A raw value is decimal only, 0..65535.
        if (!v || *v > 0xFFFF) return "set: VALUE is a raw word 0..65535, above, below or rest";
        value = *v;
    }
    s.site->HoldValue(addr, *param, static_cast<std::uint16_t>(value));
    // Checked at once, so the crossing is logged at the command and not at the next second.
    CheckCrossings(s);
    return {};
}

// "sms" needs at least four words, since its text may have many; "mute" and "unmute" need exactly
// two. A cut line is reported before the modem test.
std::string TFleet::ModemCommand(const std::string& text, const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    if (verb == "sms" ? words.size() < 4 : words.size() != 2)
        return verb + (verb == "sms" ? ": expected SITE NUMBER TEXT" : ": expected SITE");
    std::string siteText = words[1];
    if (siteText.rfind("site-", 0) == 0) siteText = siteText.substr(5);
    const auto index = Number(siteText);
    if (!index || *index >= sites_.size()) return "no site " + words[1];
    TServed& s = *sites_[*index];
    auto* modem = dynamic_cast<TModemFront*>(s.front.get());
    if (!s.front) return NameOf(s.index) + ": the line is cut";
    if (!modem || !modem->Gsm()) return NameOf(s.index) + ": the line is no GSM modem";
    if (verb != "sms") {
        modem->SetMuted(verb == "mute");
        return {};
    }
    if (!PhoneNumber(words[2])) return "sms: NUMBER is digits with an optional leading +";
    // The text as written, its inner spaces kept. The words were split at
    // any white space, so the text is found past the same.
    constexpr char kSpace[] = " \t\n\v\f\r";
    // Each pass skips white space and then one word, stepping past the verb, the site and the
    // number. At least four words guarantee a fourth word starts past `at`. For "sms 3 +123  hello
    // world ", the body is "hello  world".
    std::size_t at = 0;
    for (int word = 0; word < 3; ++word) {
        at = text.find_first_not_of(kSpace, at);
        at = text.find_first_of(kSpace, at);
    }
    std::string body = text.substr(text.find_first_not_of(kSpace, at));
    body.erase(body.find_last_not_of(kSpace) + 1);
    if (body.size() > TModemFront::kSmsLongest)
        return "sms: a text message holds " + std::to_string(TModemFront::kSmsLongest) +
               " characters at most";
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    // "%y/%m/%d,%H:%M:%S" followed by the signed zone in quarter hours: an offset of 3600 s gives
    // "+04", and -18000 s gives "-20".
    std::strftime(stamp, sizeof stamp, "%y/%m/%d,%H:%M:%S", &tm);
    // The zone in quarter hours, as the network gives it.
    const long quarters = tm.tm_gmtoff / 900;
    char zone[24];
    std::snprintf(zone, sizeof zone, "%+03ld", quarters);
    // A return of 0 from ReceiveSms is taken as full storage.
    if (modem->ReceiveSms(words[2], body, stamp + std::string(zone), Clock()) == 0)
        return NameOf(s.index) + ": the modem's message storage is full";
    return {};
}

// Backslash and newline are escaped, so each message stays on one line and reads back
// unambiguously: "a\nb" is logged as a\nb.
std::string SmsLogLine(const std::string& site, const TSmsMessage& m) {
    std::string text;
    for (const char c : m.text)
        text += c == '\n'   ? std::string("\\n")
                : c == '\\' ? std::string("\\\\")
                            : std::string(1, c);
    return std::to_string(EpochMs()) + '\t' + site + '\t' + m.number + '\t' + text;
}

// Time since the fleet was built, from the steady clock, so a change of wall time moves no
// schedule.
Millis TFleet::Clock() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start_);
}

// One line per site: name, value requests, batches and batches in a window, counting lines cut
// earlier. A failed flush is reported before any rename.
std::string TFleet::WriteStats(const std::string& path) const {
    // Written aside and renamed, so that a reader never finds half of it.
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "time_ms " << EpochMs() << '\n';
        for (const auto& s : sites_) {
            std::size_t batches = s->batches, inWindow = s->inWindow;
            if (s->line) {
                batches += s->line->batches;
                inWindow += s->line->inWindow;
            }
            out << NameOf(s->index) << ' ' << s->site->ValueRequests() << ' ' << batches << ' '
                << inWindow << '\n';
        }
        if (!out.flush()) return "stats: " + temp + " cannot be written";
    }
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return "stats: " + path + ": " + std::strerror(errno);
    return {};
}

// Each turn advances the sites that are due, waits in epoll until the next due time, then handles
// control lines and program bytes. Returns 1 if the control descriptor cannot be registered or
// epoll fails other than by EINTR, and 0 once stop is set.
int TFleet::Serve(const std::atomic<bool>& stop, int controlFd) {
    auto clock = [this] { return Clock(); };
    if (controlFd >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kControlTag;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, controlFd, &ev) != 0) return 1;
    }
    // Each site wakes when its front has work due, and every second so its
    // values move; an entry whose time is no longer the site's is stale.
    using TDue = std::pair<Millis, std::size_t>;
    std::priority_queue<TDue, std::vector<TDue>, std::greater<>> due;
    // The next whole second, or the front's earlier due time, never before now. At now 2300: due
    // 2450 gives 2450, due 5000 gives 3000, due 2000 gives 2300.
    auto schedule = [&](TServed& s, Millis now) {
        Millis next((now.count() / 1000 + 1) * 1000);
        if (auto d = s.front->NextDue()) next = std::min(next, std::max(*d, now));
        s.scheduled = next;
        due.push({next, s.index});
    };
    for (auto& s : sites_)
        schedule(*s, Millis(0));

    std::string pending;
    std::vector<epoll_event> events(256);
    std::uint8_t buf[4096];
    while (!stop.load()) {
        Millis now = clock();
        while (!due.empty() && due.top().first <= now) {
            const auto [at, i] = due.top();
            due.pop();
            TServed& s = *sites_[i];
            // Skipped when the line is cut or the site has been scheduled again since this entry.
            if (!s.front || at != s.scheduled) continue;
            s.line->SetNow(now);
            s.front->Advance(now);
            if (now.count() / 1000 != s.second) {
                s.second = now.count() / 1000;
                CheckCrossings(s);
            }
            schedule(s, now);
        }
        // At most one second, so a stop is noticed within a second even when idle.
        int timeout = 1000;
        if (!due.empty())
            timeout =
                static_cast<int>(std::clamp<long long>((due.top().first - now).count(), 0, 1000));
        const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (int k = 0; k < n; ++k) {
            const std::uint64_t tag = events[static_cast<std::size_t>(k)].data.u64;
            if (tag == kControlTag) {
                const ssize_t got = ::read(controlFd, buf, sizeof buf);
                if (got <= 0) continue;
                // A partial command stays in pending until its newline arrives.
                pending.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(got));
                for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                    const std::string line = pending.substr(0, eol);
                    pending.erase(0, eol + 1);
                    const std::string refused = Command(line);
                    if (!refused.empty()) std::cerr << "sitesim: control: " << refused << std::endl;
                }
                // Whatever a cut or a restore changed is looked at afresh.
                for (auto& s : sites_)
                    if (s->front && s->scheduled == Millis(0)) schedule(*s, clock());
                continue;
            }
            TServed& s = *sites_[static_cast<std::size_t>(tag)];
            if (!s.front) continue;
            const ssize_t got = ::read(s.pty->Master(), buf, sizeof buf);
            if (got <= 0) continue; // EAGAIN, or EIO while no program has the line
            // Read afresh after the wait, so the batch and the front see when the bytes came.
            now = clock();
            s.line->SetNow(now);
            // Heard runs before Receive, so the batch is judged against the site's last write and
            // not one the front makes in answer to these bytes.
            s.line->Heard(now);
            s.front->Receive(buf, static_cast<std::size_t>(got), now);
            schedule(s, now);
        }
    }
    return 0;
}

} // namespace sim

// SPDX-License-Identifier: GPL-3.0-or-later
// Many sites from one process (`sitesim --pty --count N`): each an
// independent site with its own state and line front on its own
// pseudo-terminal, all served by one event loop, and driven on command
// (hold a value beyond a limit, cut a line) for the service's long runs
// and benchmarks.
#pragma once

#include "LineFront.h"
#include "Pty.h"
#include "Site.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

struct TFleetOptions {
    std::size_t count = 1;
    TLineKind kind = TLineKind::Bus;
    TLineOptions line;
    TLineFaults lineFaults;
    TDeviceFaults deviceFaults;
    // Where the links site-000, site-001 ... to the sites' terminals go;
    // empty for none.
    std::string linkDir;
    // False: no value leaves its limits unless told to.
    bool excursions = true;
};

// A message a GSM modem sent as the log has it: the time (ms since the
// epoch), the site, the number and the text, its line breaks as "\n",
// separated by tabs.
std::string SmsLogLine(const std::string& site, const TSmsMessage& m);

class TFleet {
public:
    // Every site starts from `config`, each with its own seed. `crossings`,
    // when given, gets one line per limit crossing, `smsLog` one per text
    // message a GSM modem sent. Throws ESimError when the terminals or
    // links cannot be made.
    TFleet(const TSiteConfig& config, TFleetOptions options, std::ostream* crossings = nullptr,
           std::ostream* smsLog = nullptr);
    ~TFleet();
    TFleet(const TFleet&) = delete;
    TFleet& operator=(const TFleet&) = delete;

    std::size_t Size() const { return sites_.size(); }
    // "site-007": the name of the link and of the site in commands and in
    // the crossing log.
    static std::string NameOf(std::size_t index);
    // The site's terminal; empty while its line is cut.
    std::string PathOf(std::size_t index) const;

    // One control line (`set`, `release`, `cut`, `restore`, `stats`, and
    // for GSM modems `sms`, `mute`, `unmute`; blank lines and `#` comments
    // do nothing). Empty when done, else why it was refused.
    std::string Command(const std::string& line);

    // Serves every site, and the control lines read from `controlFd` (-1:
    // none), until `stop` is set. Returns 0, or 1 when the loop itself
    // failed. Refused control lines are told on standard error.
    int Serve(const std::atomic<bool>& stop, int controlFd);

private:
    struct TServed;
    class TTallyLine;

    void Open(TServed& s);
    void Close(TServed& s);
    void Link(const TServed& s);
    // Logs every parameter of the site whose side of its limits changed,
    // by the rule the service alarms on.
    void CheckCrossings(TServed& s);
    std::string WriteStats(const std::string& path) const;
    std::string ModemCommand(const std::string& text, const std::vector<std::string>& words);

    Millis Clock() const;

    std::chrono::steady_clock::time_point start_;
    TFleetOptions options_;
    std::ostream* crossings_;
    std::ostream* smsLog_;
    std::vector<std::unique_ptr<TServed>> sites_;
    int epoll_ = -1;
};

} // namespace sim

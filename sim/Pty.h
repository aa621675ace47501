// SPDX-License-Identifier: GPL-3.0-or-later
// Serving a line front on a pseudo-terminal: the people's way to run the
// simulator (`sitesim --pty`). A pseudo-terminal has no modem lines, so the
// lines a front sets are only traced.
#pragma once

#include "LineFront.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace sim {

class TPty {
public:
    // Throws ESimError when no pseudo-terminal can be had.
    TPty();
    ~TPty();
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    int Master() const { return master_; }
    // The path a program opens, e.g. /dev/pts/7.
    const std::string& Path() const { return path_; }

private:
    int master_ = -1;
    // Held open so that the master does not read as hung up between two
    // programs using the line, and so the terminal stays in raw mode.
    int slave_ = -1;
    std::string path_;
};

// A name for the terminal that stays when the simulator is started again
// (the terminal's own path changes with every run): a symbolic link made
// at the start, replacing one an earlier run left behind, and removed at
// the end if it still leads to this terminal.
class TPtyLink {
public:
    // Throws ESimError when `link` is there and is no symbolic link, or
    // cannot be made.
    TPtyLink(std::string link, std::string target);
    ~TPtyLink();
    TPtyLink(const TPtyLink&) = delete;
    TPtyLink& operator=(const TPtyLink&) = delete;

private:
    std::string link_;
    std::string target_;
};

class TFdLine : public ISimLine {
public:
    // `patience`: how many 100 ms waits a write makes for a reader that
    // lets the terminal's buffer fill, before the rest is dropped. One
    // process serving many sites cannot let one of them stall the others.
    TFdLine(int fd, TTrace trace, int patience = 20)
        : fd_(fd), trace_(std::move(trace)), patience_(patience) {}
    void Write(const Bytes& bytes) override;
    void SetModemLines(std::uint8_t status) override;
    void SetNow(Millis now) { now_ = now; }

private:
    int fd_;
    TTrace trace_;
    int patience_;
    Millis now_{0};
};

// Reads the program's bytes from `fd` and lets time pass for the front
// until `stop` is set. Returns 0, or 1 after a read error.
int Serve(TLineFront& front, TFdLine& line, int fd, const std::atomic<bool>& stop);

} // namespace sim

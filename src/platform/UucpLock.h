// SPDX-License-Identifier: GPL-3.0-or-later
// The UUCP lock file of a serial device, the convention every Linux program
// that opens serial ports follows (terminal emulators, modem tools, ser2net):
// "LCK..ttyUSB0" in /var/lock holds the owner's PID as ten characters and a
// newline. A lock whose PID no longer runs is stale and taken over. Held for
// the life of the object.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

inline constexpr char kUucpLockFolder[] = "/var/lock";

class TUucpLock {
public:
    enum class TOutcome {
        Locked,  // the file is ours
        Held,    // another running process holds it: HolderPid()
        NoFolder // the folder cannot be written; nothing was locked
    };

    // Locks `devicePath` (symlinks resolved, so that every name of one
    // device meets the same file) in `folder`.
    static std::unique_ptr<TUucpLock> Acquire(const std::string& devicePath,
                                              const std::string& folder, TOutcome& outcome,
                                              pid_t& holder, std::string* error = nullptr);
    ~TUucpLock();
    TUucpLock(const TUucpLock&) = delete;
    TUucpLock& operator=(const TUucpLock&) = delete;

    const std::string& Path() const { return path_; }

    // The lock file's name for a device: "LCK..ttyUSB0"; the path below /dev
    // with its slashes made underscores ("LCK..pts_3").
    static std::string FileName(const std::string& resolvedDevicePath);

private:
    explicit TUucpLock(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "UucpLock.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The PID a lock file names; 0 for one that names none.
pid_t ReadPid(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[32] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

bool Running(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string Resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string r(real);
    std::free(real);
    return r;
}

} // namespace

std::string TUucpLock::FileName(const std::string& resolvedDevicePath) {
    std::string name = resolvedDevicePath;
    if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
    for (char& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

std::unique_ptr<TUucpLock> TUucpLock::Acquire(const std::string& devicePath,
                                              const std::string& folder, TOutcome& outcome,
                                              pid_t& holder, std::string* error) {
    holder = 0;
    const std::string lockPath = folder + "/" + FileName(Resolved(devicePath));
    // Written whole under a private name, then linked into place: a reader
    // never sees a half-written PID, and the link fails if the lock exists.
    const std::string temp = folder + "/LTMP." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        outcome = TOutcome::NoFolder;
        if (error) *error = "cannot write lock files in " + folder + ": " + std::strerror(errno);
        return nullptr;
    }
    char text[16];
    const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(fd, text, static_cast<std::size_t>(len)) == len;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        outcome = TOutcome::NoFolder;
        if (error) *error = "cannot write lock files in " + folder;
        return nullptr;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::link(temp.c_str(), lockPath.c_str()) == 0) {
            ::unlink(temp.c_str());
            outcome = TOutcome::Locked;
            return std::unique_ptr<TUucpLock>(new TUucpLock(lockPath));
        }
        if (errno != EEXIST) break;
        const pid_t pid = ReadPid(lockPath);
        if (pid > 0 && Running(pid)) {
            ::unlink(temp.c_str());
            outcome = TOutcome::Held;
            holder = pid;
            return nullptr;
        }
        // Its owner has gone (or it names none): stale, taken over.
        ::unlink(lockPath.c_str());
    }
    const int why = errno;
    ::unlink(temp.c_str());
    outcome = TOutcome::NoFolder;
    if (error) *error = "cannot create " + lockPath + ": " + std::strerror(why);
    return nullptr;
}

TUucpLock::~TUucpLock() {
    // Only our own: a file put there by another process after ours was
    // removed by hand stays.
    if (ReadPid(path_) == ::getpid()) ::unlink(path_.c_str());
}

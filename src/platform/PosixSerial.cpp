// SPDX-License-Identifier: GPL-3.0-or-later
#include "PosixSerial.h"

#include "NetSerial.h"

#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct TBaudCode {
    std::uint32_t baud;
    speed_t code;
};
// Serves both directions: rates not listed here can neither be set nor reported.
constexpr TBaudCode kBauds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// On an unlisted rate `code` is left as it was and the caller learns of it by the false result.
bool SpeedCode(std::uint32_t baud, speed_t& code) {
    for (const auto& b : kBauds)
        if (b.baud == baud) {
            code = b.code;
            return true;
        }
    return false;
}

// 0 for a code the table lacks, such as B0.
std::uint32_t SpeedBaud(speed_t code) {
    for (const auto& b : kBauds)
        if (b.code == code) return b.baud;
    return 0;
}

// Reads errno, so it must run before any later call can change it; Open calls it before the
// TIOCNXCL and close that follow a failure.
void SetError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

// The account name for the administrator's command; the number when the
// account has no name.
std::string UserName() {
    // sysconf gives -1 when the system sets no limit; the buffer then falls back to 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A uid with no account returns 0 with `found` left null, which the checks turn into the
    // number.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return found->pw_name;
    return std::to_string(getuid());
}

bool IsNoPermission(int error) {
    return error == EACCES || error == EPERM;
}

// A deadline already past becomes a zero wait, so ppoll only looks; 1.5 s left splits into {1,
// 500000000}.
timespec Until(TTimePoint deadline) {
    const auto left = std::max(deadline - TSteadyClock::now(), TSteadyClock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

// The UUCP lock comes first, then each exclusion on the tty in turn; `lock` is a local unique_ptr,
// so every early return drops it with the function's scope.
std::unique_ptr<TPosixSerialDevice> TPosixSerialDevice::Open(const std::string& path,
                                                             std::string* error,
                                                             const std::string& lockFolder) {
    TUucpLock::TOutcome locked{};
    pid_t holder = 0;
    std::string lockError;
    auto lock = TUucpLock::Acquire(path, lockFolder, locked, holder, &lockError);
    if (locked == TUucpLock::TOutcome::Held) {
        if (error) *error = path + " is in use by process " + std::to_string(holder);
        return nullptr;
    }
    if (locked == TUucpLock::TOutcome::NoFolder) {
        // The exchange lets one call, from any thread, log the warning for the whole run.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            qWarning("%s; serial ports are kept exclusive without lock files", lockError.c_str());
    }
    // O_NOCTTY keeps the tty from becoming this process's controlling terminal; O_NONBLOCK lets
    // reads and writes answer EAGAIN, which Read and WriteAll turn into polls.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (IsNoPermission(errno)) {
            // The provider compares this exact text with NoPermissionText(path) to recognise a
            // refusal, so both must be built the same way.
            if (error) *error = NoPermissionText(path);
        } else {
            SetError(error, "open " + path);
        }
        return nullptr;
    }
    termios original{};
    // The settings read here are kept whole so the destructor can put the tty back as it was
    // found.
    if (::tcgetattr(fd, &original) != 0) {
        SetError(error, path + " is not a terminal");
        ::close(fd);
        return nullptr;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        SetError(error, path + " is in use");
        ::close(fd);
        return nullptr;
    }
    // flock keeps out another instance even where TIOCEXCL does not (root
    // may reopen an exclusive tty). From here on every way out clears the
    // exclusive mode again, or the tty would refuse every later opener.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Set before the ioctl and close so that errno still holds flock's reason.
        SetError(error, path + " is in use");
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return nullptr;
    }
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        SetError(error, "eventfd");
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return nullptr;
    }
    termios raw = original;
    ::cfmakeraw(&raw);
    // CLOCAL makes the line ignore carrier detect, and CREAD enables the receiver; with VMIN and
    // VTIME at 0 a read never blocks and Read does its waiting in Poll.
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
    return std::unique_ptr<TPosixSerialDevice>(
        new TPosixSerialDevice(fd, wakeFd, original, std::move(lock)));
}

TPosixSerialDevice::TPosixSerialDevice(int fd, int wakeFd, const termios& original,
                                       std::unique_ptr<TUucpLock> lock)
    : fd_(fd), wakeFd_(wakeFd), original_(original), lock_(std::move(lock)) {}

// Restores the saved settings and clears the exclusive mode before closing, so the next opener
// finds the tty as it was.
TPosixSerialDevice::~TPosixSerialDevice() {
    ::tcsetattr(fd_, TCSANOW, &original_);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    ::close(wakeFd_);
}

bool TPosixSerialDevice::GetSettings(TLineSettings& out) {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    // The output speed stands for the line rate; a code outside kBauds reports 0.
    out.baud = SpeedBaud(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        out.dataBits = 5;
        break;
    case CS6:
        out.dataBits = 6;
        break;
    case CS7:
        out.dataBits = 7;
        break;
    default:
        out.dataBits = 8;
        break;
    }
    // Mark and space parity use CMSPAR, with PARODD choosing mark.
    if (!(t.c_cflag & PARENB))
        out.parity = TParity::None;
    else if (t.c_cflag & CMSPAR)
        out.parity = (t.c_cflag & PARODD) ? TParity::Mark : TParity::Space;
    else
        out.parity = (t.c_cflag & PARODD) ? TParity::Odd : TParity::Even;
    out.stopBits = (t.c_cflag & CSTOPB) ? TStopBits::Two : TStopBits::One;
    return true;
}

// Applies every part that termios can express and returns false when any part could not be, even
// though the rest took effect: a rate of 250000 leaves the old rate, sets the other fields, and
// answers false.
bool TPosixSerialDevice::SetSettings(const TLineSettings& s) {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    bool all = true;
    speed_t code{};
    if (SpeedCode(s.baud, code)) {
        ::cfsetispeed(&t, code);
        ::cfsetospeed(&t, code);
    } else {
        all = false; // the previous rate stays, as a driver refusing it would
    }
    tcflag_t size = CS8;
    switch (s.dataBits) {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        all = false;
        break; // termios has no 4-bit characters
    }
    t.c_cflag = (t.c_cflag & ~CSIZE) | size;
    // All three parity bits are cleared first, so going from mark to even leaves no CMSPAR behind.
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (s.parity) {
    case TParity::None:
        break;
    case TParity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case TParity::Even:
        t.c_cflag |= PARENB;
        break;
    case TParity::Mark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case TParity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // termios knows one or two stop bits; one and a half is two on a UART.
    if (s.stopBits == TStopBits::One)
        t.c_cflag &= ~CSTOPB;
    else
        t.c_cflag |= CSTOPB;
    return ::tcsetattr(fd_, TCSANOW, &t) == 0 && all;
}

bool TPosixSerialDevice::SetModemLine(int bit, bool on) {
    // TIOCMBIS sets and TIOCMBIC clears only the bits in the mask, leaving the other modem lines
    // as they are.
    return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool TPosixSerialDevice::SetRts(bool on) {
    return SetModemLine(TIOCM_RTS, on);
}
bool TPosixSerialDevice::SetDtr(bool on) {
    return SetModemLine(TIOCM_DTR, on);
}

std::uint8_t TPosixSerialDevice::ModemStatus() {
    int bits = 0;
    // A failed query reads as every line low, as on a pseudo-terminal.
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return 0;
    std::uint8_t s = 0;
    if (bits & TIOCM_CTS) s |= kStatusCts;
    if (bits & TIOCM_DSR) s |= kStatusDsr;
    if (bits & TIOCM_RI) s |= kStatusRi;
    if (bits & TIOCM_CD) s |= kStatusDcd;
    return s;
}

std::size_t TPosixSerialDevice::BytesWaiting() {
    int n = 0;
    // A failed or negative count is reported as nothing waiting.
    if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

// Returns the bytes read, 0 on a time-out or a wake-up, and -1 on an error. The deadline is fixed
// once, so repeated EAGAIN rounds never stretch the time-out; a time-out of 0 makes a single poll
// that does not wait.
long TPosixSerialDevice::Read(std::uint8_t* buf, std::size_t n) {
    if (n == 0) return 0;
    const TTimePoint deadline = TSteadyClock::now() + readTimeout_;
    for (;;) {
        const ssize_t r = ::read(fd_, buf, n);
        if (r > 0) return static_cast<long>(r);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) {
            NoteError(errno);
            return -1;
        }
        // Nothing yet (raw mode with VMIN and VTIME 0 reads 0 at once, and
        // so does a hung-up tty: the poll tells them apart): wait for a
        // byte up to the time-out.
        const TWaitResult w = Poll(POLLIN, deadline);
        if (w == TWaitResult::Failed) return -1;
        // TimedOut and Woken both end the read with 0 bytes.
        if (w != TWaitResult::Readable) return 0;
    }
}

// Partial writes add up until all n bytes are in; each wait for room may last up to 2000 ms and
// starts again after any progress, and a false result leaves the bytes already written sent.
bool TPosixSerialDevice::WriteAll(const std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd_, p + done, n - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) {
            NoteError(errno);
            return false;
        }
        // The driver's buffer is full: wait for room, but not for ever on
        // a line that has stopped taking bytes (flow control held off).
        pollfd pfd{fd_, POLLOUT, 0};
        const int k = ::poll(&pfd, 1, 2000);
        if (k > 0 && (pfd.revents & POLLHUP)) hungUp_ = true;
        if (k <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

// Blocks until the driver has sent every queued byte.
void TPosixSerialDevice::Drain() {
    ::tcdrain(fd_);
}

// Throws away bytes not yet sent and bytes received but not yet read, as asked.
void TPosixSerialDevice::Purge(bool transmit, bool receive) {
    if (transmit) ::tcflush(fd_, TCOFLUSH);
    if (receive) ::tcflush(fd_, TCIFLUSH);
}

TWaitResult TPosixSerialDevice::Poll(short events, TTimePoint deadline) {
    // The time left is worked out again on each pass, so an EINTR restart does not extend the
    // deadline.
    pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        const timespec left = Until(deadline);
        const int k = ::ppoll(fds, 2, &left, nullptr);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return TWaitResult::Failed;
        if (k == 0) return TWaitResult::TimedOut;
        // A wake-up is checked before the tty, so Wake wins even when data is waiting. Reading the
        // eventfd resets its counter, so any number of Wake calls made before the read end one
        // wait.
        if (fds[1].revents & POLLIN) {
            std::uint64_t v = 0;
            [[maybe_unused]] const auto r = ::read(wakeFd_, &v, sizeof v);
            return TWaitResult::Woken;
        }
        // A hung-up line may also report readable with nothing to read;
        // calling that readable would have the caller spin. A hang-up is
        // for good: the descriptor never carries bytes again.
        if (fds[0].revents & POLLHUP) hungUp_ = true;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return TWaitResult::Failed;
        if (fds[0].revents & events) return TWaitResult::Readable;
    }
}

void TPosixSerialDevice::NoteError(int error) {
    // EIO is what a tty answers once hung up (or its device is gone);
    // ENXIO and ENODEV come from a device that has been removed.
    if (error == EIO || error == ENXIO || error == ENODEV) hungUp_ = true;
}

TWaitResult TPosixSerialDevice::WaitReadable(TTimePoint deadline) {
    return Poll(POLLIN, deadline);
}

void TPosixSerialDevice::Wake() {
    const std::uint64_t one = 1;
    // The result is ignored: when the counter cannot take the write, a wake-up is already pending.
    [[maybe_unused]] const auto r = ::write(wakeFd_, &one, sizeof one);
}

std::optional<TDeviceGroup> DeviceGroup(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    TDeviceGroup group;
    group.gid = info.st_gid;
    // Members count as able to use the device only when the group may both read and write it.
    group.membersMayUse = (info.st_mode & S_IRGRP) && (info.st_mode & S_IWGRP);
    const long size = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct group entry {};
    struct group* found = nullptr;
    if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->gr_name && *found->gr_name)
        group.name = found->gr_name;
    else
        group.name = std::to_string(info.st_gid);
    return group;
}

// Three answers: no group known, so an administrator must grant access; a group other than root's
// that may read and write, so the user is told to join it, with the adduser command; otherwise,
// granting access, for example with a udev rule.
std::string NoPermissionText(const std::string& path, const std::optional<TDeviceGroup>& group,
                             const std::string& user) {
    const std::string refused = path + " may not be opened by this user (permission denied)";
    if (!group) return refused + ": an administrator gives this user access to it.";
    // Membership of the superuser's group is no answer to give anybody.
    if (group->membersMayUse && group->gid != 0)
        return refused + ". It is for the members of the group " + group->name +
               ": an administrator adds this user with \"sudo adduser " + user + " " + group->name +
               "\", and the change takes effect at the user's next login.";
    return refused + ", nor by the members of its group " + group->name +
           ": an administrator gives this user access to it, for example with a udev rule "
           "that gives the device to a group of this user.";
}

std::string NoPermissionText(const std::string& path) {
    return NoPermissionText(path, DeviceGroup(path), UserName());
}

bool IsAcmModemPath(const std::string& path) {
    // realpath resolves symlinks such as /dev/serial/by-id names; when it fails the path is judged
    // as given.
    char* real = ::realpath(path.c_str(), nullptr);
    const std::string resolved = real ? real : path;
    std::free(real);
    const auto slash = resolved.rfind('/');
    // Compares the first six characters of the last path component with "ttyACM".
    return resolved.compare(slash == std::string::npos ? 0 : slash + 1, 6, "ttyACM") == 0;
}

std::unique_ptr<ISerialDevice> OpenSerialPath(const std::string& path, bool modem,
                                              std::string* error) {
    // A network line is a modem only when `modem` says so; the ttyACM check applies to local paths
    // alone.
    if (IsNetAddress(path)) {
        const auto address = ParseNetAddress(path, error);
        if (!address) return nullptr;
        auto device = TNetSerialDevice::Open(*address, error);
        if (device && modem) device->SetProviderSubType(kSubTypeModem);
        return device;
    }
    auto device = TPosixSerialDevice::Open(path, error);
    if (device && (modem || IsAcmModemPath(path))) device->SetProviderSubType(kSubTypeModem);
    return device;
}

std::unique_ptr<ISerialDevice> TPosixSerialProvider::Open(const std::string& portName) {
    // Both texts are cleared on each call, so they describe only the last open.
    error_.clear();
    refusal_.clear();
    const std::string path = paths_.PathFor(portName);
    if (path.empty()) {
        error_ = portName + " is no port";
        return nullptr;
    }
    auto device = OpenSerialPath(path, paths_.IsModem(portName), &error_);
    // A refusal is recognised by the error text matching the permission text, which is built again
    // here for the same path.
    if (!device && error_ == NoPermissionText(path)) refusal_ = portName + ": " + error_;
    return device;
}

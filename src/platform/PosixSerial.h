// SPDX-License-Identifier: GPL-3.0-or-later
// A serial device on a POSIX tty through termios. On a pseudo-terminal the
// modem lines read as 0 and cannot be set.
#pragma once

#include "PortPaths.h"
#include "SerialDevice.h"
#include "UucpLock.h"

#include <atomic>
#include <optional>
#include <string>
#include <termios.h>

class TPosixSerialDevice : public ISerialDevice {
public:
    // Opens exclusively in raw mode: the UUCP lock in `lockFolder` (kept
    // out of by programs that follow the convention), TIOCEXCL and flock.
    // nullptr when the device is missing, not a tty, in use or not this
    // user's to open; `error` says why, naming the holder's PID where the
    // lock file tells it, and the group to join where permission lacks. A
    // lock folder that cannot be written is reported once per run on the
    // log and the tty is opened with TIOCEXCL and flock alone.
    static std::unique_ptr<TPosixSerialDevice>
    Open(const std::string& path, std::string* error = nullptr,
         const std::string& lockFolder = kUucpLockFolder);
    ~TPosixSerialDevice() override;
    TPosixSerialDevice(const TPosixSerialDevice&) = delete;
    TPosixSerialDevice& operator=(const TPosixSerialDevice&) = delete;

    bool GetSettings(TLineSettings& out) override;
    bool SetSettings(const TLineSettings& s) override;
    bool SetRts(bool on) override;
    bool SetDtr(bool on) override;
    std::uint8_t ModemStatus() override;
    std::size_t BytesWaiting() override;
    void SetReadTimeout(std::chrono::milliseconds t) override { readTimeout_ = t; }
    long Read(std::uint8_t* buf, std::size_t n) override;
    bool WriteAll(const std::uint8_t* p, std::size_t n) override;
    void Drain() override;
    void Purge(bool transmit, bool receive) override;
    TWaitResult WaitReadable(TTimePoint deadline) override;
    void Wake() override;
    // The tty was hung up: the far side of a pseudo-terminal closed, a USB
    // adapter pulled. A quiet line, which reads nothing as well, is not.
    bool LineLost() override { return hungUp_.load(); }
    std::uint32_t ProviderSubType() const override { return subType_; }
    void SetProviderSubType(std::uint32_t t) { subType_ = t; }

private:
    TPosixSerialDevice(int fd, int wakeFd, const termios& original,
                       std::unique_ptr<TUucpLock> lock);
    // Waits for `events` on the tty or the wake-up descriptor.
    TWaitResult Poll(short events, TTimePoint deadline);
    // After a read or write that failed with `error`: whether that was the
    // tty hanging up.
    void NoteError(int error);
    bool SetModemLine(int bit, bool on);

    int fd_;
    int wakeFd_;
    termios original_;
    std::chrono::milliseconds readTimeout_{0};
    std::uint32_t subType_ = kSubTypeRs232;
    std::unique_ptr<TUucpLock> lock_;
    std::atomic<bool> hungUp_{false};
};

// The group that owns a device, and whether its members may read and write
// it.
struct TDeviceGroup {
    unsigned gid = 0;
    std::string name; // the number when the group has no name
    bool membersMayUse = false;
};
// Null when `path` cannot be looked at.
std::optional<TDeviceGroup> DeviceGroup(const std::string& path);

// What the operator reads when user `user` may not open the device at
// `path`, owned by `group`: the group to join when joining it gives access,
// else that an administrator must give it.
std::string NoPermissionText(const std::string& path, const std::optional<TDeviceGroup>& group,
                             const std::string& user);
// The same for this user and the device's own group.
std::string NoPermissionText(const std::string& path);

// A USB modem (CDC-ACM: /dev/ttyACM*) also under any symlink to it, such as
// the stable /dev/serial/by-id/ names.
bool IsAcmModemPath(const std::string& path);

// Opens what a port's path names: a tty, or a serial device server's line
// (tcp://HOST:PORT, rfc2217://HOST:PORT). `modem` marks the line as a
// modem for the probe. nullptr with the reason in `error`.
std::unique_ptr<ISerialDevice> OpenSerialPath(const std::string& path, bool modem,
                                              std::string* error = nullptr);

// COMn names to paths (PortPaths) and the devices behind them; CDC-ACM
// devices and ports marked as modems report the modem subtype.
class TPosixSerialProvider : public ISerialProvider {
public:
    explicit TPosixSerialProvider(TPortPaths paths) : paths_(std::move(paths)) {}
    std::unique_ptr<ISerialDevice> Open(const std::string& portName) override;
    // Why the last open failed.
    const std::string& LastError() const { return error_; }
    std::string Refusal() const override { return refusal_; }

private:
    TPortPaths paths_;
    std::string error_;
    std::string refusal_;
};

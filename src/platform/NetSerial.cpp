// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetSerial.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr char kTcpScheme[] = "tcp://";
constexpr char kRfc2217Scheme[] = "rfc2217://";

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

void SetError(std::string* error, const std::string& what) {
    if (error) *error = what;
}

// Rounded up and clamped to 0..60000, so a passed deadline polls with 0 and 0.2 ms left polls 1
// ms.
int MsUntil(TTimePoint deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TSteadyClock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

std::string AddressText(const TNetAddress& a) {
    // Any colon marks an IPv6 literal: host "::1", port 502 gives "[::1]:502".
    const bool v6 = a.host.find(':') != std::string::npos;
    return (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
}

// A non-blocking TCP connection to the first address that answers in time.
int Connect(const TNetAddress& a, TTimePoint deadline, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port goes as digits, so no service lookup is made.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(a.port);
    const int rc = ::getaddrinfo(a.host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        SetError(error, AddressText(a) + ": " + ::gai_strerror(rc));
        return -1;
    }
    std::string why = "no address";
    int fd = -1;
    // Stops at the first address that connects; why keeps the last failure's reason for the
    // message.
    for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      ai->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            // The non-blocking connect goes on in the background; writability before the shared
            // deadline, then SO_ERROR, gives its result, so later addresses get only the time
            // left.
            if (err == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int k = 0;
                do
                    k = ::poll(&p, 1, MsUntil(deadline));
                while (k < 0 && errno == EINTR);
                socklen_t len = sizeof err;
                if (k == 0)
                    err = ETIMEDOUT;
                else if (k < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            }
        }
        if (err != 0) {
            why = std::strerror(err);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        SetError(error, "connect " + AddressText(a) + ": " + why);
        return -1;
    }
    // A frame must leave at once, not wait to be merged with the next one.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

bool IsNetAddress(const std::string& text) {
    return StartsWith(text, kTcpScheme) || StartsWith(text, kRfc2217Scheme);
}

std::optional<TNetAddress> ParseNetAddress(const std::string& text, std::string* error) {
    TNetAddress a;
    std::string rest;
    if (StartsWith(text, kTcpScheme)) {
        a.kind = TNetAddress::TKind::RawTcp;
        rest = text.substr(std::strlen(kTcpScheme));
    } else if (StartsWith(text, kRfc2217Scheme)) {
        a.kind = TNetAddress::TKind::Rfc2217;
        rest = text.substr(std::strlen(kRfc2217Scheme));
    } else {
        SetError(error, "\"" + text + "\" is not tcp://HOST:PORT or rfc2217://HOST:PORT");
        return std::nullopt;
    }
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        // "[::1]:502" passes; "[::1]502" or a missing ']' is refused.
        if (close == std::string::npos || rest.compare(close + 1, 1, ":") != 0) {
            SetError(error, "\"" + text + "\": an IPv6 host is written [ADDRESS]:PORT");
            return std::nullopt;
        }
        a.host = rest.substr(1, close - 1);
        portText = rest.substr(close + 2);
    } else {
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos) {
            SetError(error, "\"" + text + "\" names no port (HOST:PORT)");
            return std::nullopt;
        }
        a.host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
    }
    unsigned port = 0;
    const char* first = portText.data();
    const char* last = first + portText.size();
    const auto [ptr, ec] = std::from_chars(first, last, port);
    if (a.host.empty() || a.host.find_first_of("/ ") != std::string::npos) {
        SetError(error, "\"" + text + "\" names no host");
        return std::nullopt;
    }
    // Into an unsigned, a sign fails; "4001x" leaves ptr short of last, and "0" and "70000" are
    // out of range.
    if (first == last || ec != std::errc() || ptr != last || port == 0 || port > 65535) {
        SetError(error, "\"" + text + "\": the port is a number from 1 to 65535");
        return std::nullopt;
    }
    a.port = static_cast<std::uint16_t>(port);
    return a;
}

std::unique_ptr<TNetSerialDevice> TNetSerialDevice::Open(const TNetAddress& address,
                                                         std::string* error,
                                                         std::chrono::milliseconds connectTimeout) {
    // One deadline covers both the connect and the RFC 2217 negotiation below.
    const TTimePoint deadline = TSteadyClock::now() + connectTimeout;
    const int fd = Connect(address, deadline, error);
    if (fd < 0) return nullptr;
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int dataFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0 || dataFd < 0) {
        SetError(error, std::string("eventfd: ") + std::strerror(errno));
        for (const int f : {fd, wakeFd, dataFd})
            if (f >= 0) ::close(f);
        return nullptr;
    }
    std::unique_ptr<TNetSerialDevice> device(
        new TNetSerialDevice(fd, wakeFd, dataFd, address.kind));
    // Raw TCP has no option to negotiate.
    if (address.kind == TNetAddress::TKind::RawTcp) return device;

    // Send and PumpUntil use telnet_ and in_, which are kept under mutex_.
    std::lock_guard lock(device->mutex_);
    device->Send(device->telnet_.Greeting());
    // Any answer on the COM-PORT-OPTION ends the wait; a refusal or the deadline makes the open
    // fail.
    const bool answered = device->PumpUntil(
        [&] { return device->telnet_.Agreement() != TComPortClient::TAgreement::Pending; },
        deadline);
    if (answered && device->telnet_.Agreement() == TComPortClient::TAgreement::Accepted)
        return device;
    // lost_ tells a closed connection from a server that stayed silent or refused.
    if (device->lost_)
        SetError(error, AddressText(address) + ": the server closed the connection");
    else
        SetError(error, AddressText(address) +
                            " does not speak RFC 2217 (no COM-PORT-OPTION); is it tcp://?");
    return nullptr;
}

TNetSerialDevice::TNetSerialDevice(int fd, int wakeFd, int dataFd, TNetAddress::TKind kind)
    : fd_(fd), wakeFd_(wakeFd), dataFd_(dataFd), kind_(kind),
      subType_(kind == TNetAddress::TKind::Rfc2217 ? kSubTypeTelnet : kSubTypeNetworkBridge) {}

TNetSerialDevice::~TNetSerialDevice() {
    ::close(fd_);
    ::close(wakeFd_);
    ::close(dataFd_);
}

void TNetSerialDevice::Pump() {
    if (lost_) return;
    // Noted so the data eventfd is signalled only when new bytes came in.
    const std::size_t before = in_.size();
    std::uint8_t buf[4096];
    TBytes data, reply;
    for (;;) {
        // Reads everything the socket holds now, 4096 bytes at a time, without blocking.
        const ssize_t r = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (r <= 0) {
            // Closed by the server or broken: the line is gone for good.
            lost_ = true;
            break;
        }
        const auto n = static_cast<std::size_t>(r);
        if (kind_ == TNetAddress::TKind::RawTcp) {
            in_.insert(in_.end(), buf, buf + n);
            continue;
        }
        data.clear();
        // data is cleared per chunk while reply gathers over all chunks and goes out once after
        // the loop.
        telnet_.Receive(buf, n, data, reply);
        in_.insert(in_.end(), data.begin(), data.end());
    }
    if (!reply.empty()) Send(reply);
    // Wakes a thread in WaitSocket: once this thread has pumped the bytes the socket may no longer
    // be readable for it.
    if (in_.size() > before || lost_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto r = ::write(dataFd_, &one, sizeof one);
    }
}

bool TNetSerialDevice::Send(const TBytes& bytes) {
    std::size_t done = 0;
    // A partial send carries on from done; a lost connection ends the loop.
    while (done < bytes.size() && !lost_) {
        const ssize_t r =
            ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            lost_ = true;
            break;
        }
        // The server does not take bytes: wait for room, not for ever.
        pollfd p{fd_, POLLOUT, 0};
        // Up to two seconds for room; a timeout returns false without marking the line lost, so a
        // later call tries again.
        if (::poll(&p, 1, 2000) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            if (p.revents & (POLLERR | POLLHUP)) lost_ = true;
            return false;
        }
    }
    // True only when every byte went out.
    return done == bytes.size();
}

// Runs under mutex_ held by the caller; pumping before the check counts bytes that are already
// waiting.
template <class Done> bool TNetSerialDevice::PumpUntil(Done done, TTimePoint deadline) {
    for (;;) {
        Pump();
        if (done()) return true;
        if (lost_) return false;
        pollfd p{fd_, POLLIN, 0};
        const int k = ::poll(&p, 1, MsUntil(deadline));
        if (k < 0 && errno == EINTR) continue;
        // A timeout or a poll failure ends the wait with false.
        if (k <= 0) return false;
    }
}

bool TNetSerialDevice::GetSettings(TLineSettings& out) {
    std::lock_guard lock(mutex_);
    out = settings_;
    return true;
}

bool TNetSerialDevice::SetSettings(const TLineSettings& s) {
    std::lock_guard lock(mutex_);
    if (kind_ == TNetAddress::TKind::RawTcp) {
        // The server sets its line itself; the values only pace Drain.
        settings_ = s;
        return true;
    }
    // Counted from before, so answers to earlier commands do not count; four commands expect four
    // answers.
    const unsigned before = telnet_.SettingAnswers();
    if (!Send(telnet_.SettingsCommands(s))) return false;
    const bool answered = PumpUntil([&] { return telnet_.SettingAnswers() >= before + 4; },
                                    TSteadyClock::now() + kSettingsAnswerWait);
    // A server that does not answer is taken at its word; what it did
    // answer is what the line has.
    settings_ = answered ? telnet_.Settings() : s;
    // False when the server answered another value, e.g. 57600 when 115200 was asked.
    return settings_ == s;
}

bool TNetSerialDevice::SetRts(bool on) {
    // Raw TCP has no control lines; the answer only says whether the connection still stands.
    if (kind_ == TNetAddress::TKind::RawTcp) return !lost_;
    std::lock_guard lock(mutex_);
    return Send(
        TComPortClient::Command(telnet::kSetControl, {on ? telnet::kRtsOn : telnet::kRtsOff}));
}

bool TNetSerialDevice::SetDtr(bool on) {
    if (kind_ == TNetAddress::TKind::RawTcp) return !lost_;
    std::lock_guard lock(mutex_);
    return Send(
        TComPortClient::Command(telnet::kSetControl, {on ? telnet::kDtrOn : telnet::kDtrOff}));
}

std::uint8_t TNetSerialDevice::ModemStatus() {
    std::lock_guard lock(mutex_);
    Pump();
    if (lost_) return 0;
    if (kind_ == TNetAddress::TKind::Rfc2217) return telnet_.ModemState();
    // Raw TCP carries no modem lines, so they read as the links need them.
    // On a plain line none stands, as on a pseudo-terminal: the port opens
    // at the bus's rate and the session runs the bus link with its turns (a
    // carrier would make it take the line for a modem already online, and
    // CTS with DSR for a modem not yet online). While a modem call stands
    // (the dialer's CONNECT) CTS, DSR and DCD do: the modem link sends only
    // on clear-to-send and watches the carrier, which falls with the
    // connection.
    return callActive_ ? kStatusCts | kStatusDsr | kStatusDcd : 0;
}

unsigned TNetSerialDevice::ModemNotifications() {
    std::lock_guard lock(mutex_);
    Pump();
    return telnet_.ModemNotifications();
}

std::size_t TNetSerialDevice::BytesWaiting() {
    std::lock_guard lock(mutex_);
    Pump();
    return in_.size();
}

long TNetSerialDevice::Read(std::uint8_t* buf, std::size_t n) {
    if (n == 0) return 0;
    // Set once, so wake-ups that bring no bytes do not stretch the time-out.
    const TTimePoint deadline = TSteadyClock::now() + readTimeout_;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            Pump();
            if (!in_.empty()) {
                const std::size_t k = std::min(n, in_.size());
                std::copy_n(in_.begin(), k, buf);
                // The bytes handed out are removed from the front of the buffer.
                in_.erase(in_.begin(), in_.begin() + static_cast<long>(k));
                return static_cast<long>(k);
            }
            // Buffered bytes are handed out first; -1 comes only once in_ is empty.
            if (lost_) return -1;
        }
        const TWaitResult w = WaitSocket(deadline);
        if (w == TWaitResult::Failed) return -1;
        // A time-out or a Wake returns 0 bytes.
        if (w != TWaitResult::Readable) return 0;
    }
}

bool TNetSerialDevice::WriteAll(const std::uint8_t* p, std::size_t n) {
    std::lock_guard lock(mutex_);
    bool sent = false;
    if (kind_ == TNetAddress::TKind::RawTcp) {
        sent = Send(TBytes(p, p + n));
    } else {
        TBytes escaped;
        // Every 0xFF is doubled so the server takes it as data, not as a command.
        AppendTelnetData(p, n, escaped);
        sent = Send(escaped);
    }
    // If CharacterTenthBits gives 100 at 9600 baud, 1e8 × 100 / 9600 ≈ 1,041,666 ns, about 1.04 ms
    // per byte; a zero baud is taken as 1.
    const auto byteTime = std::chrono::nanoseconds(100'000'000LL * CharacterTenthBits(settings_) /
                                                   std::max<std::uint32_t>(settings_.baud, 1));
    // An idle line counts from now, a busy one from the end of what is queued; n bytes add n byte
    // times.
    wireFreeAt_ = std::max(wireFreeAt_, TSteadyClock::now()) + byteTime * static_cast<long>(n);
    return sent;
}

void TNetSerialDevice::Drain() {
    // First until the server has taken every byte, then for their time on
    // the far wire (see the header).
    const TTimePoint giveUp = TSteadyClock::now() + 2s;
    for (;;) {
        int queued = 0;
        // SIOCOUTQ gives the bytes still in the socket's send queue; the wait ends when it is
        // empty, the ioctl fails or the line is lost.
        if (lost_ || ::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued <= 0) break;
        if (TSteadyClock::now() >= giveUp) break;
        std::this_thread::sleep_for(1ms);
    }
    TTimePoint until;
    {
        std::lock_guard lock(mutex_);
        until = wireFreeAt_;
    }
    // A time already past returns at once.
    std::this_thread::sleep_until(until);
}

void TNetSerialDevice::Purge(bool transmit, bool receive) {
    std::lock_guard lock(mutex_);
    if (kind_ == TNetAddress::TKind::Rfc2217) {
        // Only RFC 2217 can ask the server to purge; raw TCP clears just the local buffer.
        if (transmit) Send(TComPortClient::Command(telnet::kPurgeData, {telnet::kPurgeToLine}));
        if (receive) Send(TComPortClient::Command(telnet::kPurgeData, {telnet::kPurgeFromLine}));
    }
    if (receive) {
        // Pumped first, so bytes already in the socket are dropped too; bytes still travelling can
        // arrive afterwards.
        Pump();
        in_.clear();
    }
}

TWaitResult TNetSerialDevice::WaitSocket(TTimePoint deadline) {
    // The socket, the wake eventfd and the data eventfd, in that order.
    pollfd fds[3] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {dataFd_, POLLIN, 0}};
    for (;;) {
        const int k = ::poll(fds, 3, MsUntil(deadline));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return TWaitResult::Failed;
        if (k == 0) return TWaitResult::TimedOut;
        // A wake takes priority over data; reading the eventfd sets its counter back to zero.
        if (fds[1].revents & POLLIN) {
            std::uint64_t v = 0;
            [[maybe_unused]] const auto r = ::read(wakeFd_, &v, sizeof v);
            return TWaitResult::Woken;
        }
        if (fds[2].revents & POLLIN) {
            std::uint64_t v = 0;
            // Reading clears the counter, so the next poll does not return at once.
            [[maybe_unused]] const auto r = ::read(dataFd_, &v, sizeof v);
        }
        // Readable, closed or broken, or bytes pumped by another thread:
        // the caller looks again.
        return TWaitResult::Readable;
    }
}

TWaitResult TNetSerialDevice::WaitReadable(TTimePoint deadline) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            Pump();
            // As in Read, but the bytes are left in the buffer.
            if (!in_.empty()) return TWaitResult::Readable;
            if (lost_) return TWaitResult::Failed;
        }
        const TWaitResult w = WaitSocket(deadline);
        if (w != TWaitResult::Readable) return w;
    }
}

// The counter holds the wake when no one is waiting, so the next WaitSocket returns Woken at once.
void TNetSerialDevice::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto r = ::write(wakeFd_, &one, sizeof one);
}

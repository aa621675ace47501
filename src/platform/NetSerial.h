// SPDX-License-Identifier: GPL-3.0-or-later
// A site's serial line carried over TCP by a serial device server at the
// site: raw TCP (tcp://HOST:PORT, the line's bytes and nothing else) or
// RFC 2217 (rfc2217://HOST:PORT, the bytes plus line settings, RTS/DTR,
// purges and modem-line notifications, see ComPortClient.h).
//
// Timing. Every time of the link is measured here, on our side of the
// network: the bus link's send windows (20 ms every 300 ms), the 65 ms from
// a frame's FE to its FF, the modem link's time-outs. A device's answer
// arrives one network round trip later than on a cable, which the windows
// absorb (a turn waits for the devices' end-of-turn frame, not for a fixed
// time). A frame from the line can reach us split over TCP segments; on a
// LAN the gap between them is far below the 65 ms, on a congested WAN link
// it is not, and such a frame is then counted as a line error and asked for
// again like one hit by noise. Drain cannot see the far UART; it waits until
// the server has taken every byte and then for the bytes' time on the wire
// at the line rate, so that RTS is not turned around under the last byte.
#pragma once

#include "ComPortClient.h"
#include "SerialDevice.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

struct TNetAddress {
    enum class TKind { RawTcp, Rfc2217 };
    TKind kind = TKind::RawTcp;
    std::string host;
    std::uint16_t port = 0;
};

// True for a text that names a network line ("tcp://", "rfc2217://").
bool IsNetAddress(const std::string& text);
// "tcp://HOST:PORT" or "rfc2217://HOST:PORT" (an IPv6 host in brackets);
// nothing, with the reason in `error`, for anything else.
std::optional<TNetAddress> ParseNetAddress(const std::string& text, std::string* error = nullptr);

// Provider subtypes of the network lines, as the probe logs them.
inline constexpr std::uint32_t kSubTypeNetworkBridge = 256;
inline constexpr std::uint32_t kSubTypeTelnet = 258;

class TNetSerialDevice : public ISerialDevice {
public:
    // Connects within `connectTimeout`; an RFC 2217 server must also accept
    // the COM-PORT-OPTION within it. nullptr with the reason in `error`.
    static std::unique_ptr<TNetSerialDevice>
    Open(const TNetAddress& address, std::string* error = nullptr,
         std::chrono::milliseconds connectTimeout = std::chrono::seconds(5));
    ~TNetSerialDevice() override;
    TNetSerialDevice(const TNetSerialDevice&) = delete;
    TNetSerialDevice& operator=(const TNetSerialDevice&) = delete;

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
    bool LineLost() override { return lost_.load(); }
    void SetCallActive(bool active) override { callActive_ = active; }
    std::uint32_t ProviderSubType() const override { return subType_; }
    void SetProviderSubType(std::uint32_t t) { subType_ = t; }

    // How many modem-line notifications the server has sent (RFC 2217).
    unsigned ModemNotifications();

    // How long SetSettings waits for an RFC 2217 server to report what it set.
    static constexpr std::chrono::milliseconds kSettingsAnswerWait{500};

private:
    TNetSerialDevice(int fd, int wakeFd, int dataFd, TNetAddress::TKind kind);
    // Takes what the socket holds, without blocking. Caller holds mutex_.
    void Pump();
    // Sends every byte, or marks the line lost. Caller holds mutex_.
    bool Send(const TBytes& bytes);
    // Pumps until `done` or the deadline; false on a lost line or time-out.
    template <class Done> bool PumpUntil(Done done, TTimePoint deadline);
    // Waits for the socket or a wake-up, without the lock.
    TWaitResult WaitSocket(TTimePoint deadline);

    int fd_;
    int wakeFd_;
    // Raised when a pump on one thread took line bytes that a wait on
    // another thread would otherwise not see on the socket.
    int dataFd_;
    const TNetAddress::TKind kind_;
    std::mutex mutex_;
    std::deque<std::uint8_t> in_;
    TComPortClient telnet_;
    TLineSettings settings_;
    TTimePoint wireFreeAt_{};
    std::chrono::milliseconds readTimeout_{0};
    std::atomic<bool> lost_{false};
    std::atomic<bool> callActive_{false};
    std::uint32_t subType_;
};

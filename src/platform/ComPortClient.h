// SPDX-License-Identifier: GPL-3.0-or-later
// The client side of Telnet (RFC 854) with the COM-PORT-OPTION (RFC 2217),
// as a serial device server speaks it: the line's bytes with IAC escaped,
// option negotiation, the line settings, RTS/DTR, purges and the modem-line
// notifications. Plain bytes in and out, no socket, so that the protocol is
// tested and fuzzed on its own; TNetSerialDevice carries it over TCP.
#pragma once

#include "SerialDevice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

namespace telnet {
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;
// Client-to-server COM-PORT-OPTION commands; the server answers with the
// same code plus 100.
inline constexpr std::uint8_t kSetBaud = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;
// SET-CONTROL values.
inline constexpr std::uint8_t kDtrOn = 8;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kRtsOff = 12;
// PURGE-DATA values: the server's buffer of bytes from the line, of bytes
// towards the line.
inline constexpr std::uint8_t kPurgeFromLine = 1;
inline constexpr std::uint8_t kPurgeToLine = 2;
} // namespace telnet

// Appends `n` line bytes to `out` with every 0xFF doubled.
void AppendTelnetData(const std::uint8_t* p, std::size_t n, TBytes& out);

class TComPortClient {
public:
    // Where the server stands on the COM-PORT-OPTION.
    enum class TAgreement { Pending, Accepted, Refused };

    TComPortClient();

    // The offers that open the conversation: binary both ways, no go-ahead,
    // the COM-PORT-OPTION, and every modem-line change to be notified.
    TBytes Greeting() const;

    // Takes bytes from the server. Line bytes go to `data`; what the
    // protocol must answer goes to `reply`. Any byte sequence is taken: a
    // malformed command is dropped, never the line bytes around it.
    void Receive(const std::uint8_t* p, std::size_t n, TBytes& data, TBytes& reply);

    // The four settings, one command each.
    TBytes SettingsCommands(const TLineSettings& s) const;
    static TBytes Command(std::uint8_t code, const TBytes& value);

    TAgreement Agreement() const { return agreement_; }
    // The line settings as the server last reported them, and how many of
    // its setting answers have arrived so far (a caller waits for four).
    const TLineSettings& Settings() const { return settings_; }
    unsigned SettingAnswers() const { return settingAnswers_; }
    // CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80 as last notified (the protocol's
    // modem-state byte has the same layout), and how many notifications came.
    std::uint8_t ModemState() const { return modemState_; }
    unsigned ModemNotifications() const { return modemNotifications_; }

    // Longest subnegotiation kept; anything longer is a fault and dropped.
    static constexpr std::size_t kMaxSubnegotiation = 64;

private:
    enum class TState { Data, Iac, Option, Sub, SubIac };

    void AfterIac(std::uint8_t b, TBytes& data);
    void Negotiate(std::uint8_t verb, std::uint8_t option, TBytes& reply);
    void Subnegotiation();

    TState state_ = TState::Data;
    std::uint8_t verb_ = 0;
    TBytes sub_;
    bool subOverflow_ = false;
    // Options enabled on our side (WILL) and on the server's (DO).
    std::array<bool, 256> local_{};
    std::array<bool, 256> remote_{};
    // Offers sent and not yet answered: their answer needs no reply.
    std::array<bool, 256> offeredLocal_{};
    std::array<bool, 256> offeredRemote_{};
    TAgreement agreement_ = TAgreement::Pending;
    TLineSettings settings_;
    unsigned settingAnswers_ = 0;
    std::uint8_t modemState_ = 0;
    unsigned modemNotifications_ = 0;
};

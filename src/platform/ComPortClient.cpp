// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComPortClient.h"

namespace {

using namespace telnet;

// The options this client wants on its side and on the server's.
bool WantLocal(std::uint8_t option) {
    // The options this client turns on for its own side; Negotiate answers a DO for any other
    // option with WONT.
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}
bool WantRemote(std::uint8_t option) {
    // The server is asked to turn on only these two options; a WILL for any other option gets
    // DONT.
    return option == kBinary || option == kSuppressGoAhead;
}

void Append3(TBytes& out, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

// Subnegotiation turns the server's parity code back into a TParity with v[0] - 1, so codes 1 to 5
// must stay in the enum's order, None to Space.
std::uint8_t ParityCode(TParity p) {
    switch (p) {
    case TParity::None:
        return 1;
    case TParity::Odd:
        return 2;
    case TParity::Even:
        return 3;
    case TParity::Mark:
        return 4;
    case TParity::Space:
        return 5;
    }
    // Reached only for a value outside the enum, which then goes out as no parity.
    return 1;
}

std::uint8_t StopCode(TStopBits s) {
    switch (s) {
    case TStopBits::One:
        return 1;
    case TStopBits::Two:
        return 2;
    case TStopBits::OneAndHalf:
        return 3;
    }
    return 1;
}

} // namespace

// Each IAC byte is doubled so that the peer reads it as data and not as the start of a command;
// for example, bytes 41 FF become 41 FF FF.
void AppendTelnetData(const std::uint8_t* p, std::size_t n, TBytes& out) {
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == kIac) out.push_back(kIac);
    }
}

// These flags mark the WILL and DO requests that Greeting sends as already offered, so the
// server's DO or WILL in reply is taken as agreement and is not answered again.
TComPortClient::TComPortClient() {
    for (const std::uint8_t o : {kBinary, kSuppressGoAhead, kComPort})
        offeredLocal_[o] = true;
    for (const std::uint8_t o : {kBinary, kSuppressGoAhead})
        offeredRemote_[o] = true;
}

TBytes TComPortClient::Greeting() const {
    TBytes out;
    Append3(out, kIac, kWill, kBinary);
    Append3(out, kIac, kDo, kBinary);
    Append3(out, kIac, kWill, kSuppressGoAhead);
    Append3(out, kIac, kDo, kSuppressGoAhead);
    Append3(out, kIac, kWill, kComPort);
    // A mask with every bit set asks the server to report a change in any modem-state line.
    const TBytes mask = Command(kSetModemStateMask, {0xFF});
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

// Builds IAC SB COM-PORT code value IAC SE, with the value escaped so that an FF byte inside it
// cannot end the frame early.
TBytes TComPortClient::Command(std::uint8_t code, const TBytes& value) {
    TBytes out{kIac, kSb, kComPort, code};
    AppendTelnetData(value.data(), value.size(), out);
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

TBytes TComPortClient::SettingsCommands(const TLineSettings& s) const {
    // The baud rate goes out as four bytes, most significant first; for example, 9600 is 00 00 25
    // 80.
    TBytes out = Command(
        kSetBaud, {static_cast<std::uint8_t>(s.baud >> 24), static_cast<std::uint8_t>(s.baud >> 16),
                   static_cast<std::uint8_t>(s.baud >> 8), static_cast<std::uint8_t>(s.baud)});
    for (const TBytes& c :
         {Command(kSetDataSize, {s.dataBits}), Command(kSetParity, {ParityCode(s.parity)}),
          Command(kSetStopSize, {StopCode(s.stopBits)})})
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

// The state lives in the object between calls, so a command split across two reads carries on
// where it stopped; payload bytes go to `data` and negotiation answers to `reply`.
void TComPortClient::Receive(const std::uint8_t* p, std::size_t n, TBytes& data, TBytes& reply) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        switch (state_) {
        case TState::Data:
            if (b == kIac)
                state_ = TState::Iac;
            else
                data.push_back(b);
            break;
        case TState::Iac:
            AfterIac(b, data);
            break;
        case TState::Option:
            // After WILL, WONT, DO or DONT, this byte names the option.
            Negotiate(verb_, b, reply);
            state_ = TState::Data;
            break;
        case TState::Sub:
            if (b == kIac) {
                state_ = TState::SubIac;
            } else if (sub_.size() < kMaxSubnegotiation) {
                sub_.push_back(b);
            } else {
                subOverflow_ = true;
            }
            break;
        case TState::SubIac:
            if (b == kIac) {
                if (sub_.size() < kMaxSubnegotiation)
                    sub_.push_back(kIac);
                else
                    subOverflow_ = true;
                state_ = TState::Sub;
            } else if (b == kSe) {
                if (!subOverflow_) Subnegotiation();
                state_ = TState::Data;
            } else {
                // A command inside a subnegotiation ends it unfinished; the
                // byte after IAC is read as the command it is.
                AfterIac(b, data);
            }
            break;
        }
    }
}

void TComPortClient::AfterIac(std::uint8_t b, TBytes& data) {
    // IAC IAC stands for one data byte of FF.
    if (b == kIac) {
        data.push_back(kIac);
        state_ = TState::Data;
    } else if (b >= kWill && b <= kDont) {
        verb_ = b;
        state_ = TState::Option;
    } else if (b == kSb) {
        sub_.clear();
        subOverflow_ = false;
        state_ = TState::Sub;
    } else {
        // NOP, go-ahead, break and the like carry nothing for us.
        state_ = TState::Data;
    }
}

void TComPortClient::Negotiate(std::uint8_t verb, std::uint8_t option, TBytes& reply) {
    // Each side answers only a change, so two peers never ping-pong.
    switch (verb) {
    case kDo:
        // The server's answer about the COM port option is recorded whether or not a reply is
        // sent.
        if (option == kComPort) agreement_ = TAgreement::Accepted;
        if (WantLocal(option)) {
            // A reply goes out only for a real change that is not the answer to this client's own
            // offer; the offer is settled either way.
            if (!local_[option] && !offeredLocal_[option]) Append3(reply, kIac, kWill, option);
            offeredLocal_[option] = false;
            local_[option] = true;
        } else {
            Append3(reply, kIac, kWont, option);
        }
        break;
    case kDont:
        if (option == kComPort) agreement_ = TAgreement::Refused;
        // Only an option that was on, and not just offered, is confirmed off with WONT.
        if (local_[option] && !offeredLocal_[option]) Append3(reply, kIac, kWont, option);
        offeredLocal_[option] = false;
        local_[option] = false;
        break;
    case kWill:
        if (WantRemote(option)) {
            if (!remote_[option] && !offeredRemote_[option]) Append3(reply, kIac, kDo, option);
            offeredRemote_[option] = false;
            remote_[option] = true;
        } else {
            Append3(reply, kIac, kDont, option);
        }
        break;
    case kWont:
        if (remote_[option] && !offeredRemote_[option]) Append3(reply, kIac, kDont, option);
        offeredRemote_[option] = false;
        remote_[option] = false;
        break;
    default:
        break;
    }
}

void TComPortClient::Subnegotiation() {
    // The buffer holds the option byte, then the command code, then the value; the server's
    // answers use the client's codes plus kServerOffset.
    if (sub_.size() < 2 || sub_[0] != kComPort) return;
    const std::uint8_t code = sub_[1];
    const std::size_t len = sub_.size() - 2;
    const std::uint8_t* v = sub_.data() + 2;
    switch (code) {
    case kServerOffset + kSetBaud:
        // An answer of the wrong length is ignored and not counted.
        if (len != 4) return;
        settings_.baud = (std::uint32_t{v[0]} << 24) | (std::uint32_t{v[1]} << 16) |
                         (std::uint32_t{v[2]} << 8) | v[3];
        ++settingAnswers_;
        break;
    case kServerOffset + kSetDataSize:
        if (len != 1) return;
        // A data size outside 5 to 8 still counts as an answer, but the setting stays as it was.
        if (v[0] >= 5 && v[0] <= 8) settings_.dataBits = v[0];
        ++settingAnswers_;
        break;
    case kServerOffset + kSetParity:
        if (len != 1) return;
        if (v[0] >= 1 && v[0] <= 5) settings_.parity = static_cast<TParity>(v[0] - 1);
        ++settingAnswers_;
        break;
    case kServerOffset + kSetStopSize:
        if (len != 1) return;
        // An unknown stop-bit code counts as an answer and changes nothing.
        if (v[0] == 1) settings_.stopBits = TStopBits::One;
        if (v[0] == 2) settings_.stopBits = TStopBits::Two;
        if (v[0] == 3) settings_.stopBits = TStopBits::OneAndHalf;
        ++settingAnswers_;
        break;
    case kServerOffset + kNotifyModemState:
        if (len != 1) return;
        // The low nibble holds the changes since the last notification.
        modemState_ = v[0] & 0xF0;
        ++modemNotifications_;
        break;
    default:
        break;
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialComm.h"

#include <algorithm>
#include <charconv>

namespace {

// Index i is the TParity value written with that letter, so this order must follow TParity. Both
// ParseSettingsText and SettingsTextFor depend on it.
constexpr char kParityLetters[] = {'n', 'o', 'e', 'm', 's'};
// Tenths of the rates the baud field rounds to.
constexpr std::uint32_t kBaudTenths[] = {11,   30,   60,   120,  240,   480,  960,
                                         1440, 1920, 3840, 5600, 12800, 25600};
// SetBaudRate applies only these rates to the line. Any other rate is stored in baudRate_ but
// leaves the line settings unchanged.
constexpr std::uint16_t kSettableBauds[] = {1200, 2400, 4800, 9600, 19200, 57600};

// The fields hold no colon, so they start after the last one: a port name
// may hold colons (the /dev/serial/by-path names do).
std::string Fields(const std::string& text) {
    // Example: "COM3:57600,n,8,1" gives "57600,n,8,1". A text with no colon is taken whole as the
    // fields.
    const auto colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

// Only the text is cut at its last colon, so a name holding colons is kept whole: name "/dev/a:b"
// with "COM2:9600,n,8,1" gives "/dev/a:b:9600,n,8,1".
std::string WithName(const std::string& name, const std::string& text) {
    return name + ":" + Fields(text);
}

} // namespace

std::uint32_t ParseBaud(const std::string& digits) {
    std::uint32_t n = 0;
    const char* first = digits.data();
    const char* last = first + digits.size();
    // from_chars must consume the whole string. An empty string, "9600x" or a value too big for 32
    // bits all read as 110.
    const auto [ptr, ec] = std::from_chars(first, last, n);
    if (first == last || ec != std::errc() || ptr != last) return 110;
    // Integer division drops the last digit. 9605 gives 960, found, so 9600. 57600 gives 5760,
    // which is not in the table, so 57600 is returned unchanged.
    const std::uint32_t tenth = n / 10;
    for (const auto t : kBaudTenths)
        if (t == tenth) return tenth * 10;
    return n;
}

TLineSettings ParseSettingsText(const std::string& text) {
    const std::string fields = Fields(text);
    // Fixed offsets from the first comma. With "9600,e,7,2" the comma is at 4, parity is at(1) =
    // 'e', data bits are at(3) = '7', and stop bits start at comma + 5.
    const auto comma = fields.find(',');
    TLineSettings s;
    s.baud = ParseBaud(fields.substr(0, comma));
    // Returns '\0' when there is no comma or the offset is past the end. That matches no parity
    // letter and no data digit, so missing fields fall back to None and 8.
    const auto at = [&](std::size_t offset) -> char {
        if (comma == std::string::npos || comma + offset >= fields.size()) return '\0';
        return fields[comma + offset];
    };
    s.parity = TParity::None;
    for (std::size_t i = 0; i < std::size(kParityLetters); ++i)
        if (at(1) == kParityLetters[i]) s.parity = static_cast<TParity>(i);
    const char data = at(3);
    // Only '4' to '7' are taken. '8', '9' or anything else gives 8 data bits.
    s.dataBits = data >= '4' && data <= '7' ? static_cast<std::uint8_t>(data - '0') : 8;
    std::string stop;
    if (comma != std::string::npos && comma + 5 < fields.size()) {
        // The stop field runs to the next comma, if there is one. Only "1.5" and "2" are
        // recognised; any other text means one stop bit.
        stop = fields.substr(comma + 5);
        stop = stop.substr(0, stop.find(','));
    }
    s.stopBits = stop == "1.5" ? TStopBits::OneAndHalf
                 : stop == "2" ? TStopBits::Two
                               : TStopBits::One;
    return s;
}

// The inverse of ParseSettingsText. An out-of-range parity is written as 'n' and data bits outside
// 4 to 7 as '8'. The baud is written as held, without rounding.
std::string SettingsTextFor(const std::string& portName, const TLineSettings& s) {
    const auto p = static_cast<std::size_t>(s.parity);
    const char parity = p < std::size(kParityLetters) ? kParityLetters[p] : 'n';
    const char data =
        s.dataBits >= 4 && s.dataBits <= 7 ? static_cast<char>('0' + s.dataBits) : '8';
    const char* stop = s.stopBits == TStopBits::OneAndHalf ? "1.5"
                       : s.stopBits == TStopBits::Two      ? "2"
                                                           : "1";
    return portName + ":" + std::to_string(s.baud) + "," + parity + "," + data + "," + stop;
}

TCommPort::TCommPort(std::string name, ISerialProvider& provider, TPortMonitor* monitor,
                     TPortTimings timings)
    : Name_(std::move(name)), provider_(provider), Monitor_(monitor), timings_(timings),
      settingsText_(WithName(Name_, "COM2:57600,n,8,1")) {}

TCommPort::~TCommPort() = default;

void TCommPort::SetLine(const std::string& text) {
    settingsText_ = WithName(Name_, text);
    // On a closed port only the stored text changes. The line itself is untouched until SetLine
    // runs again on an open port.
    if (!handle_) return;
    TLineSettings s;
    handle_->GetSettings(s);
    // Parses the stored text, which by now carries this port's own name.
    const TLineSettings wanted = ParseSettingsText(settingsText_);
    handle_->SetSettings(wanted);
    // The text shows what the driver kept, not what was asked for.
    if (!handle_->GetSettings(s)) s = wanted;
    // Example: if 9605 was asked for and the driver kept 9600, the text becomes "name:9600,...".
    // When the read-back fails, the requested values are shown instead.
    settingsText_ = SettingsTextFor(Name_, s);
}

void TCommPort::PurgeBoth() {
    if (!handle_) return;
    handle_->Purge(true, false);
    handle_->Purge(false, true);
}

void TCommPort::ApplySettings(const std::string& text) {
    SetLine(text);
    // Purges after the change, then waits applySettle before reading the status lines, so the
    // lamps and log reflect the new settings.
    PurgeBoth();
    Delay(timings_.applySettle);
    ModemStatus();
    if (Monitor_) Monitor_->ShowState(settingsText_);
    Log("*** " + settingsText_);
}

bool TCommPort::Open() {
    // A second open would leave the first device held and the port in use
    // for good; the old one is let go first.
    handle_.reset();
    // Clears modemReady_ and sets Idle. With handle_ already null, SetLinkState does not touch any
    // line here.
    ResetLinkState();
    isDirect_ = false;
    // Every open starts from the default text, not from what the previous session applied.
    settingsText_ = WithName(Name_, "COM2:57600,n,8,1");
    handle_ = provider_.Open(Name_);
    if (!handle_) return false;
    ModemStatus();
    SetLine(settingsText_);
    // Chooses the first rate. A modem with a known model gets 9600. Otherwise CTS, DSR and DCD all
    // up gets 57600, CTS and DSR without DCD gets 9600, and anything else keeps 57600. IsModem and
    // ModemModel come from the last Probe.
    const std::uint8_t s = handle_->ModemStatus();
    std::uint16_t first = 57600;
    if (!ModemModel().empty() && IsModem())
        first = 9600;
    else if ((s & kDirectLines) == kDirectLines)
        first = 57600;
    else if ((s & kReadyLines) == kReadyLines)
        first = 9600;
    SetBaudRate(first);
    Delay(timings_.baudSettle);
    // RTS and DTR are dropped, held down for linesDown, then raised, so the far end sees the
    // control lines go down and come up again.
    handle_->SetRts(false);
    handle_->SetDtr(false);
    Delay(timings_.linesDown);
    handle_->SetRts(true);
    handle_->SetDtr(true);
    if (Monitor_) {
        Monitor_->SetRTS(true);
        Monitor_->SetDTR(true);
    }
    SetReadTimeouts(1000);
    // baudRate_ now holds `first`, so this applies that rate again after the lines were toggled.
    SetBaudRate(baudRate_);
    PurgeBoth();
    Delay(timings_.openSettle);
    // Read after openSettle, so isDirect_ reflects the lines once the device has settled.
    if ((ModemStatus() & kDirectLines) == kDirectLines) isDirect_ = true;
    if (Monitor_) Monitor_->ShowState(settingsText_ + KindText());
    Log("*** Open port " + settingsText_);
    // For a GSM type this sends modem queries that can each wait up to 4 s before Open returns.
    ShowGsmState();
    return true;
}

void TCommPort::ShowGsmState() {
    if (!IsGsmType(ModemType())) {
        if (Monitor_) Monitor_->ShowGsmLevel(false);
        return;
    }
    if (Monitor_) Monitor_->ShowGsmLevel(true);
    const std::string r = Query("AT+CSQ", 4000);
    // Only a literal "ERROR" skips the registration query. A timed-out empty reply still asks
    // "AT+CREG?".
    if (r != "ERROR") {
        if (Monitor_) Monitor_->ShowSignal(r);
        registrationText_ = Query("AT+CREG?", 4000);
    }
}

void TCommPort::ResetLinkState() {
    modemReady_ = false;
    SetLinkState(TLinkState::Idle);
}

void TCommPort::ModemInitialised() {
    SetLinkState(TLinkState::Idle);
    modemReady_ = true;
}

void TCommPort::SetLinkState(TLinkState state) {
    linkState_ = state;
    // The line is told only while open; a closed port records just linkState_.
    if (handle_) handle_->SetCallActive(state == TLinkState::Connected);
}

const std::string& TCommPort::AskRegistration(long timeoutMs) {
    registrationText_ = Command("AT+CREG?", timeoutMs);
    // Reads the line after the answer, usually "OK", and discards it. registrationText_ keeps the
    // information line returned by Command.
    ReadResult();
    return registrationText_;
}

void TCommPort::Close() {
    ResetLinkState();
    if (handle_) {
        PurgeBoth();
        handle_->ModemStatus();
        handle_->SetRts(false);
        handle_->SetDtr(false);
        ModemStatus();
        // The handle is released only after the lines were dropped and the lamps refreshed.
        handle_.reset();
        if (Monitor_) Monitor_->ShowState("DISCONNECT");
        Log("*** Close port " + Name_);
    }
    // The GSM label is hidden even when the port was already closed.
    if (Monitor_) Monitor_->ShowGsmLevel(false);
}

void TCommPort::SetBaudRate(std::uint16_t baud) {
    if (!handle_) return;
    baudRate_ = baud;
    if (std::find(std::begin(kSettableBauds), std::end(kSettableBauds), baud) !=
        std::end(kSettableBauds))
        ApplySettings(Name_ + ":" + std::to_string(baud) + ",n,8,1");
}

void TCommPort::SetReadTimeouts(long ms) {
    // A negative time is clamped to 0.
    if (handle_) handle_->SetReadTimeout(std::chrono::milliseconds(std::max(0L, ms)));
}

std::size_t TCommPort::BytesPending() {
    return handle_ ? handle_->BytesWaiting() : 0;
}

std::uint8_t TCommPort::ModemStatus() {
    // A closed port reports 0, so every status lamp is shown off.
    const std::uint8_t s = handle_ ? handle_->ModemStatus() : 0;
    if (Monitor_) Monitor_->ShowModemStatus(s);
    return s;
}

void TCommPort::Log(const std::string& text) {
    if (Monitor_) Monitor_->AddLine(text);
}

bool TCommPort::SendCommand(const std::string& command) {
    if (Monitor_) Monitor_->SetTX(true);
    ModemStatus();
    // An empty command is not logged but still sends a lone carriage return.
    if (!command.empty()) Log("MODEM COMMAND: " + command);
    // "+++" must stand alone between its guard times: no carriage return.
    const std::string bytes = command == "+++" ? command : command + '\r';
    TimeoutTimer.Stop();
    // On a closed port nothing is written and false is returned.
    const bool sent =
        handle_ &&
        handle_->WriteAll(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (Monitor_) Monitor_->SetTX(false);
    return sent;
}

void TCommPort::StartTimeout() {
    // A negative timeoutMs_ counts as 0.
    TimeoutTimer.Start(std::chrono::milliseconds(std::max(0L, timeoutMs_)));
}

std::string TCommPort::ReadResult() {
    std::string result;
    std::uint8_t last = 0;
    StartTimeout();
    // Stops after at least two characters have been kept and the last byte read was CR, or on
    // time-out. For "\r\nOK\r\n", the leading CR LF is skipped, "OK" then CR ends the read, and
    // the trailing LF is skipped by the next read.
    while (!(result.size() >= 2 && last == '\r') && !TimedOut()) {
        if (BytesPending() > 0) {
            if (Monitor_) Monitor_->SetRX(true);
            ModemStatus();
            std::uint8_t b = 0;
            // A read that returns no byte simply loops again.
            if (handle_->Read(&b, 1) == 1) {
                last = b;
                // CR and LF never enter the result; each one turns the RX lamp off.
                if (b == '\r' || b == '\n') {
                    if (Monitor_) Monitor_->SetRX(false);
                } else {
                    result += static_cast<char>(b);
                }
            }
        } else {
            // Waits on the line in short steps so the window keeps
            // responding; a closed port just lets the time-out run out.
            const auto step = std::min(TimeoutTimer.Deadline(),
                                       TSteadyClock::now() + std::chrono::milliseconds(10));
            // A wait that fails (a hung-up line) ends the reading: the
            // line would only fail again at once, round after round.
            if (handle_) {
                if (handle_->WaitReadable(step) == TWaitResult::Failed) break;
            } else {
                Delay(std::max<long>(
                    1, std::chrono::ceil<std::chrono::milliseconds>(step - TSteadyClock::now())
                           .count()));
            }
        }
        // Runs on every round, so other event handlers may run in the middle of a read.
        ProcessPendingEvents();
    }
    TimeoutTimer.Stop();
    if (!result.empty()) Log("MODEM RESULT: " + result);
    if (Monitor_) Monitor_->SetRX(false);
    return result;
}

std::string TCommPort::Command(const std::string& command, long timeoutMs) {
    SendCommand(command);
    timeoutMs_ = timeoutMs;
    std::string r = ReadResult();
    // A first line equal to the command is the modem's echo, and the next line is read instead.
    // For "AT+CREG?" followed by "+CREG: 0,1", the second line is returned.
    if (r == command) r = ReadResult();
    return r;
}

std::string TCommPort::Query(const std::string& command, long timeoutMs) {
    std::string r = Command(command, timeoutMs);
    if (r != "ERROR") {
        // Up to two more lines are read past "OK" or a repeated echo, to reach the information
        // line. "ERROR" and an empty time-out reply are returned as they are.
        if (r == "OK" || r == command) r = ReadResult();
        if (r == "OK" || r == command) r = ReadResult();
    }
    return r;
}

std::string TCommPort::KindText() const {
    // Checks run in order: GSM (a modem with a signal text), modem, the direct cable from the last
    // open, the radio link, and otherwise RS485.
    if (IsModem() && !signalText_.empty()) return " GSM-Modem " + ModemModel();
    if (IsModem()) return " Modem " + ModemModel();
    if (isDirect_) return " RS232";
    if (IsRadioLink()) return " RDS";
    return " RS485";
}

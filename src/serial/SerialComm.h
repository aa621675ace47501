// SPDX-License-Identifier: GPL-3.0-or-later
// One serial port of the computer ("COM1" .. "COM15"): opening and closing,
// the line settings and their text form (COM3:57600,n,8,1), RTS/DTR, the
// modem status lines, and a line-oriented command channel for modems. Runs
// on the main thread; a link thread that owns the line uses Handle(),
// BytesPending, ModemStatus and Log.
#pragma once

#include "DialSettings.h"
#include "EventPump.h"
#include "OperatorMessages.h"
#include "PortMonitor.h"
#include "SerialDevice.h"
#include "SignalReply.h"

#include <cstdint>
#include <memory>
#include <string>

// The radio link's probe telegram. Its check bytes stand high byte first,
// unlike a frame's; the link device expects exactly these ten bytes.
inline constexpr char kRadioLinkProbe[] = "FE000000022C02FC46FF";
// CTS, DSR and DCD all up: a cable straight to the site. CTS and DSR
// without a carrier: a device that is ready but not online.
inline constexpr std::uint8_t kDirectLines = kStatusCts | kStatusDsr | kStatusDcd;
inline constexpr std::uint8_t kReadyLines = kStatusCts | kStatusDsr;

// The driver's provider subtype as the probe logs it.
std::string ProvSubTypeText(std::uint32_t subType);

// The pauses of opening and applying settings, which let modems and line
// drivers settle. Tests shorten them.
struct TPortTimings {
    long applySettle = 100; // after the purge that follows new settings
    long baudSettle = 50;   // after the first baud rate of an open
    long linesDown = 100;   // RTS and DTR held down while opening
    long openSettle = 500;  // before the lines are read at the end of an open
};

// The settings text read into line values (see ParseSettingsText) and
// written back from them.
TLineSettings ParseSettingsText(const std::string& text);
std::string SettingsTextFor(const std::string& portName, const TLineSettings& s);
// The baud field: not a number reads as 110; a number whose tenth is a
// standard rate's tenth reads as that rate ("1205" is 1200).
std::uint32_t ParseBaud(const std::string& digits);

// Where a modem link stands. The dialer moves it through Dialing to
// Connected and, when the call is left, through HangingUp back to Idle;
// opening, closing and probing the port bring it back to Idle.
enum class TLinkState { Idle, Dialing, Connected, HangingUp };

// The modem types the dialer initialises differently: 0 unknown, 1
// internal modem, 2 HCF modem, 3 GSM modem, 4 GSM phone, 5 FM-56SA.
inline constexpr int kModemTypeGsmModem = 3;
inline constexpr int kModemTypeGsmPhone = 4;
inline bool IsGsmType(int type) {
    return type == kModemTypeGsmModem || type == kModemTypeGsmPhone;
}
// The type of a model text (see the table in ModemProbe.cpp); a modem
// device whose model no row knows is an internal modem, type 1.
int ModemTypeOf(const std::string& model, bool modemDevice);
// The name such an unknown modem device goes by ("Internal Modem"); any
// other model keeps its text.
std::string ModemModelOf(const std::string& model, bool modemDevice);

// What a probe found on the line.
struct TProbeResult {
    std::uint32_t ServiceMask = 0;
    std::uint32_t ProvSubType = 0;
    bool IsSerial = false;
    bool IsModem = false;
    bool IsRadioLink = false;
    // The modem's answer to its identification ("Internal Modem" for a
    // modem device that gave none a row knows); empty when none answered.
    std::string ModemModel;
    int ModemType() const { return ModemTypeOf(ModemModel, IsModem); }
};

class TCommPort {
public:
    TCommPort(std::string name, ISerialProvider& provider, TPortMonitor* monitor,
              TPortTimings timings = {});
    ~TCommPort();
    TCommPort(const TCommPort&) = delete;
    TCommPort& operator=(const TCommPort&) = delete;

    // The open line, or nullptr while closed (the invalid handle).
    ISerialDevice* Handle() const { return handle_.get(); }
    bool Open();
    void Close();
    // Stored and applied only on an open port.
    void SetBaudRate(std::uint16_t baud);
    std::uint16_t BaudRate() const { return baudRate_; }
    void ApplySettings(const std::string& text);
    const std::string& SettingsText() const { return settingsText_; }
    void SetReadTimeouts(long ms);
    std::size_t BytesPending();
    std::uint8_t ModemStatus();
    void Log(const std::string& text);

    // The command channel, the one the dialer uses too. A command goes out
    // with its carriage return; a result line is read within TimeoutMs()
    // (on a closed port the time-out is waited out and nothing is read);
    // Command skips the modem's echo, Query the "OK" around an
    // information line as well.
    bool SendCommand(const std::string& command);
    std::string ReadResult();
    std::string Command(const std::string& command, long timeoutMs);
    std::string Query(const std::string& command, long timeoutMs);
    void StartTimeout();
    bool TimedOut() const { return TimeoutTimer.Expired(); }
    long TimeoutMs() const { return timeoutMs_; }
    void SetTimeoutMs(long ms) { timeoutMs_ = ms; }

    // Classifies the port (RS-232 cable, modem, radio link, else a bus),
    // keeps what it found and returns it. Opens the port and leaves it
    // closed.
    TProbeResult Probe();
    const TProbeResult& Probed() const { return probed_; }
    // The AT identification on an open port; finds the modem's model and
    // may tell that the line has a modem.
    void IdentifyModem();
    void MarkDirect();
    // Sends the probe frame given as hex text and tells whether a radio
    // link answered it.
    bool TestRadioLink(const std::string& hex);
    // A GSM modem's signal reading for the monitor.
    void RefreshSignal();

    bool IsSerial() const { return probed_.IsSerial; }
    bool IsModem() const { return probed_.IsModem; }
    bool IsRadioLink() const { return probed_.IsRadioLink; }
    const std::string& ModemModel() const { return probed_.ModemModel; }
    int ModemType() const { return probed_.ModemType(); }
    // All of CTS, DSR and DCD were up when the port was last opened or
    // probed: a cable straight to the site.
    bool IsDirect() const { return isDirect_; }
    std::string KindText() const;

    // Reads a "+CSQ: n,m" reply into SignalLevel and SignalText; warns the
    // operator when the level is weak or unknown.
    void ParseSignal(const std::string& reply);
    const std::string& SignalText() const { return signalText_; }
    int SignalLevel() const { return signalLevel_; }
    // Asks a GSM modem for its network registration and the "OK" after it;
    // the answer is kept as RegistrationText.
    const std::string& AskRegistration(long timeoutMs);
    const std::string& RegistrationText() const { return registrationText_; }

    // The dialer's: where the call stands, and the modem initialised for
    // dialling (kept until the port is opened, closed or probed again).
    TLinkState LinkState() const { return linkState_; }
    bool IsOnline() const { return linkState_ == TLinkState::Connected; }
    bool HangingUp() const { return linkState_ == TLinkState::HangingUp; }
    // Tells the line too, so that one which cannot carry the modem lines
    // shows the carrier while a call stands.
    void SetLinkState(TLinkState state);
    bool ModemReady() const { return modemReady_; }
    void ModemInitialised();

    // Configuration. The number the dialer dials ("0" when the site has
    // none); where warnings go and the dialling settings, borrowed from
    // the port list.
    const std::string& PhoneNumber() const { return phoneNumber_; }
    void SetPhoneNumber(std::string number) { phoneNumber_ = std::move(number); }
    IOperatorMessages* Messages() const { return messages_; }
    void SetMessages(IOperatorMessages* messages) { messages_ = messages; }
    const TDialSettings* DialSettings() const { return dialSettings_; }
    void SetDialSettings(const TDialSettings* settings) { dialSettings_ = settings; }

    const std::string& Name() const { return Name_; }
    TPortMonitor* Monitor() const { return Monitor_; }

private:
    // Steps 1 to 3 of applying settings: the name part replaced, the line
    // set and read back, the text rebuilt.
    void SetLine(const std::string& text);
    void PurgeBoth();
    // Not online, not initialised, not hanging up.
    void ResetLinkState();
    // A GSM modem's signal on the monitor and its registration; the level
    // label hidden for any other modem type.
    void ShowGsmState();

    std::string Name_;
    ISerialProvider& provider_;
    TPortMonitor* Monitor_;
    TPortTimings timings_;
    std::unique_ptr<ISerialDevice> handle_;
    std::string settingsText_;
    TDeadlineTimer TimeoutTimer;
    std::uint16_t baudRate_ = 57600;
    long timeoutMs_ = 100;

    TProbeResult probed_;
    bool isDirect_ = false;
    std::string signalText_;
    int signalLevel_ = 0;
    std::string registrationText_;

    TLinkState linkState_ = TLinkState::Idle;
    bool modemReady_ = false;

    std::string phoneNumber_;
    IOperatorMessages* messages_ = nullptr;
    const TDialSettings* dialSettings_ = nullptr;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// Brings a modem port from idle to a data connection with a site and back:
// initialisation by modem type, the GSM signal and registration checks,
// dialling with retries, and the hang-up. One dialer serves one Dial or one
// HangUp on the main thread, talking through the port's command channel;
// every wait keeps the event loop running so the cancel button and the
// window stay alive during a dial of many minutes.
#pragma once

#include "EventPump.h"
#include "SerialComm.h"

#include <functional>
#include <optional>
#include <string>

// How a dial ended. The result line of the last attempt tells the failed
// attempts apart; the checks before dialling have their own outcomes.
enum class TDialOutcome {
    Connected,
    Busy,             // "BUSY"
    NoCarrier,        // "NO CARRIER"
    NoAnswer,         // "NO ANSWER"
    NoDialtone,       // "NO DIALTONE", "NO DIAL TONE"
    NoResult,         // no result line within the wait
    Failed,           // any other result, or no attempt at all
    Cancelled,        // the operator cancelled between two attempts
    InvalidNumber,    // the phone number has other characters than 0-9 + - ;
    WeakSignal,       // a GSM reading below 8, not measured, or none
    GsmNotRegistered, // a GSM registration other than the home network
    ModemNotReady,    // the initialisation was not answered with OK
    NoModem,          // the port is not open, or no modem hangs on it
    SettingsInvalid,  // a numeric dialling setting is not an integer
};

class TModemDialing {
public:
    using TPause = std::function<void(long ms)>;
    // The operator's cancel, looked at before each attempt.
    using TCancelled = std::function<bool()>;

    // Takes the port's handle and converts the numeric dialling settings.
    // A setting that is not an integer is reported to the operator by key
    // and leaves the dialer unable to dial. `pause` is every wait of the
    // dialer that is not a wait for the modem (tests record it).
    explicit TModemDialing(TCommPort& port, TCancelled cancelled = {}, TPause pause = Delay);
    TModemDialing(const TModemDialing&) = delete;
    TModemDialing& operator=(const TModemDialing&) = delete;

    // Makes the modem ready to dial; nothing when it is, else what refused.
    std::optional<TDialOutcome> InitModem();
    TDialOutcome Dial();
    void HangUp();
    bool CheckPhoneNumber(const std::string& number);

    // False when a dialling setting could not be converted.
    bool SettingsValid() const { return settingsValid_; }

private:
    bool ConvertSettings();
    std::string DialCommand() const;
    std::optional<TDialOutcome> InitGsm();
    void DropLateReplies();
    bool Cancelled() const { return cancelled_ && cancelled_(); }

    TCommPort& Port;
    TCancelled cancelled_;
    TPause pause_;
    ISerialDevice* Handle;
    TDialSettings settings_;
    bool settingsValid_ = false;
    long long CancelCallTime = 0;
    long long NumberRings = 0;
    long long Attempts = 0;
    long long WaitAttempts = 0;
    long long DisconnectIfIdle = 0;
};

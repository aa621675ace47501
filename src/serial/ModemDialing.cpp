// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModemDialing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace {

constexpr auto kQuietTime = std::chrono::milliseconds(50);
constexpr auto kSettleLimit = std::chrono::milliseconds(500);
// Waits from the settings are kept as long as they are, up to a day: a
// 32-bit count of seconds in milliseconds would overflow the clock's
// nanoseconds and end the wait at once instead.
constexpr long long kLongestWaitMs = 24LL * 3600 * 1000;

long SettingWait(long long ms) {
    return static_cast<long>(std::clamp(ms, 0LL, kLongestWaitMs));
}

// A whole decimal 32-bit integer with an optional sign, nothing else.
bool ToInt32(const std::string& text, long long& out) {
    std::int32_t n = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, last, n);
    if (first == last || ec != std::errc() || ptr != last) return false;
    out = n;
    return true;
}

// A failed attempt by its result line; the modem was set to verbose
// results by its initialisation.
TDialOutcome AttemptOutcome(const std::string& result) {
    if (result.empty()) return TDialOutcome::NoResult;
    const auto has = [&](const char* text) { return result.find(text) != std::string::npos; };
    if (has("BUSY")) return TDialOutcome::Busy;
    if (has("NO CARRIER")) return TDialOutcome::NoCarrier;
    if (has("NO ANSWER")) return TDialOutcome::NoAnswer;
    if (has("NO DIALTONE") || has("NO DIAL TONE")) return TDialOutcome::NoDialtone;
    return TDialOutcome::Failed;
}

} // namespace

TModemDialing::TModemDialing(TCommPort& port, TCancelled cancelled, TPause pause)
    : Port(port), cancelled_(std::move(cancelled)), pause_(std::move(pause)),
      Handle(port.Handle()) {
    if (Handle) {
        Handle->Purge(true, false);
        Handle->Purge(false, true);
    }
    if (Port.DialSettings()) settings_ = *Port.DialSettings();
    settingsValid_ = ConvertSettings();
}

bool TModemDialing::ConvertSettings() {
    const struct {
        const char* key;
        const std::string& text;
        long long& value;
    } fields[] = {
        {"CancelCallTime", settings_.CancelCallTime, CancelCallTime},
        {"NumberRings", settings_.NumberRings, NumberRings},
        {"TryToConnect", settings_.TryToConnect, Attempts},
        {"WaitAttempts", settings_.WaitAttempts, WaitAttempts},
        {"DisconnectIfIdle", settings_.DisconnectIfIdle, DisconnectIfIdle},
    };
    for (const auto& f : fields) {
        if (ToInt32(f.text, f.value)) continue;
        const std::string message = "Dialing setting " + std::string(f.key) +
                                    " is not an integer: \"" + f.text + "\". Nothing is dialed.";
        Port.Log("*** " + message);
        if (Port.Messages()) Port.Messages()->ShowMessage(message);
        return false;
    }
    return true;
}

bool TModemDialing::CheckPhoneNumber(const std::string& number) {
    const bool legal = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == ';';
    });
    if (!legal) Port.Log("***  Illegal Phone Number: " + number);
    return legal;
}

void TModemDialing::DropLateReplies() {
    // Opening a GSM port asks for the signal, and the OK that ends that
    // answer may still be on its way; purged too early it would arrive
    // later and put every reply of the initialisation one line behind.
    const auto giveUpAt = TSteadyClock::now() + kSettleLimit;
    for (;;) {
        Handle->Purge(false, true);
        const auto quietUntil = std::min(giveUpAt, TSteadyClock::now() + kQuietTime);
        if (TSteadyClock::now() >= giveUpAt ||
            Handle->WaitReadable(quietUntil) != TWaitResult::Readable)
            break;
    }
    Handle->Purge(false, true);
}

std::optional<TDialOutcome> TModemDialing::InitGsm() {
    // The port keeps the reading (and warns below 15); a dial needs 8, and
    // a reply without a level is no reading, whatever came before it.
    const std::string reply = Port.Command("AT+CSQ", 5000);
    Port.ParseSignal(reply);
    Port.ReadResult();
    const std::optional<int> level = ParseCsqLevel(reply);
    if (!level || *level < 8 || *level == 99 || *level == kCsqOverLong) {
        if (Port.Messages()) Port.Messages()->ShowMessage("Received signal less than 83 dBm");
        return TDialOutcome::WeakSignal;
    }
    if (Port.AskRegistration(5000) == "+CREG: 0,1") {
        Port.ModemInitialised();
        return std::nullopt;
    }
    if (Port.Messages()) Port.Messages()->ShowMessage("Error CREG " + Port.RegistrationText());
    return TDialOutcome::GsmNotRegistered;
}

std::optional<TDialOutcome> TModemDialing::InitModem() {
    if (Port.ModemReady()) return std::nullopt;
    if (!Port.IsModem()) return TDialOutcome::NoModem;
    if (!Handle) {
        Port.Open();
        Handle = Port.Handle();
        if (!Handle) return TDialOutcome::NoModem;
    }
    Port.Log("*** Init Modem");
    DropLateReplies();

    const int type = Port.ModemType();
    if (type == kModemTypeGsmModem) {
        Port.Command("ATZE0", 5000);
        Port.Command("ATQ0V1X4", 5000);
        Port.Command("AT&S0&C1&D2", 5000);
    } else if (type == kModemTypeGsmPhone) {
        Port.Command("AT&F", 3000);
        Port.Command("AT&W", 3000);
        Port.Command("ATE0", 3000);
        Port.Command("ATQ0V1X4", 5000);
        Port.Command("AT&S1&C1&D2", 5000);
    }
    const bool gsm = IsGsmType(type);
    if (Port.Command(gsm ? "ATS0=0S10=50" : "ATZ&F", 5000) != "OK")
        return TDialOutcome::ModemNotReady;
    pause_(300);
    if (gsm) return InitGsm();

    const std::string rings = settings_.Autoanswer ? std::to_string(NumberRings) : std::string("0");
    if (Port.Command("ATS0=" + rings + "Q0E0M1V1X1&C1&D2L0", 500) != "OK")
        return TDialOutcome::ModemNotReady;
    Port.ModemInitialised();
    return std::nullopt;
}

std::string TModemDialing::DialCommand() const {
    std::string command = "ATDT";
    command += !settings_.AccesOutideCallDistance.empty() ? settings_.AccesOutideCallDistance
                                                          : settings_.AccesOutideCallLocal;
    command += settings_.AreaCode;
    return command + Port.PhoneNumber();
}

TDialOutcome TModemDialing::Dial() {
    if (!settingsValid_) return TDialOutcome::SettingsInvalid;
    if (!Handle || !Port.IsModem()) return TDialOutcome::NoModem;
    Port.SetReadTimeouts(25);
    Port.ModemStatus();
    if (const auto refused = InitModem()) return *refused;
    Port.SetLinkState(TLinkState::Idle);
    if (!CheckPhoneNumber(Port.PhoneNumber())) return TDialOutcome::InvalidNumber;

    const std::string command = DialCommand();
    ToInt32(settings_.TryToConnect, Attempts);
    Port.Log("*** DIALING");
    TDialOutcome outcome = TDialOutcome::Failed;
    // A negative count would never reach 0; it dials nothing, like 0.
    while (Attempts > 0) {
        if (Cancelled()) return TDialOutcome::Cancelled;
        ProcessPendingEvents();
        Port.SendCommand(command);
        Port.SetLinkState(TLinkState::Dialing);
        Port.SetTimeoutMs(SettingWait(CancelCallTime * 10000));
        Port.Log("*** wait connected result...");
        std::string r = Port.ReadResult();
        if (r == command) r = Port.ReadResult();
        if (r == "OK") r = Port.ReadResult();
        if (r.find("CONNECT") != std::string::npos) {
            Port.SetLinkState(TLinkState::Connected);
            Port.Log("*** CONNECTED");
            Handle->Purge(true, false);
            Handle->Purge(false, true);
            return TDialOutcome::Connected;
        }
        outcome = AttemptOutcome(r);
        Port.SetLinkState(TLinkState::Idle);
        Port.Command("ATH", 500);
        // The shared pause is monotonic and not bound to a minute, so any
        // WaitAttempts is kept as it stands.
        if (Attempts > 1) pause_(SettingWait(WaitAttempts * 1000));
        --Attempts;
    }
    return outcome;
}

void TModemDialing::HangUp() {
    if (!Handle || !Port.IsModem()) return;
    Port.SetReadTimeouts(25);
    Port.ModemStatus();
    if (Port.IsOnline()) {
        Port.Log("*** DISCONNECT");
        pause_(2000);
        Port.SetLinkState(TLinkState::HangingUp);
        Port.SendCommand("+++");
        // The site's devices may still be sending when the call is left;
        // their bytes are no answer, and an ATH sent before the modem is
        // back in command mode would go to the site and leave the call up.
        // So the escape's OK is waited for, for at most 6 s in all.
        const auto giveUpAt = TSteadyClock::now() + std::chrono::milliseconds(6000);
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - TSteadyClock::now());
            if (left.count() <= 0) break;
            Port.SetTimeoutMs(static_cast<long>(left.count()));
            if (Port.ReadResult() == "OK") break;
        }
    }
    Port.Command("ATH", 2000);
    Port.SetLinkState(TLinkState::Idle);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// What hangs on a port: the modem type from its model text and the GSM
// signal reading.
#include "SerialComm.h"
#include "Stream.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

namespace {

// Is compares the model exactly as reported, letter case included, with the row's text.
enum class TMatch { Is, Contains };

struct TModemRow {
    TMatch match;
    std::string_view text;
    int type;
};

// Checked in order and every hit overwrites the earlier ones, so a later,
// more specific row wins ("GSM 900 Phone Falcom A2" is a phone, not a GSM
// modem). "Contains" rows are upper case and match the upper-cased model.
constexpr std::array<TModemRow, 15> kModemRows = {{
    {TMatch::Is, "Internal Modem", 1},
    {TMatch::Is, "HCF 56K PCI Modem", 2},
    {TMatch::Is, "HCF 56K Modem", 2},
    {TMatch::Is, "M20", 3},
    {TMatch::Is, "MC35i", 3},
    {TMatch::Contains, "GSM", 3},
    {TMatch::Contains, "WAVECOM", 3},
    {TMatch::Contains, "NOKIA", 3},
    {TMatch::Contains, "SIMENS", 3},
    {TMatch::Contains, "FASTRACK", 3},
    {TMatch::Contains, "M1206B", 3},
    {TMatch::Is, "GSM 900 Phone Falcom A2", 4},
    {TMatch::Contains, "NOKIA D211", 4},
    {TMatch::Contains, "NOKIA ", 4},
    {TMatch::Is, "FM-56SA FOR STANDARD 05/21/99 X3_A", 5},
}};

constexpr int kModemTypeInternal = 1;
constexpr std::string_view kInternalModem = "Internal Modem";

} // namespace

// Gives the modem type for a model text, or 0 when no row matches. Every row is tried in turn, so
// "xyz gsm" (upper-cased, it contains "GSM") gets 3 unless a later row also hits it.
int ModemTypeOf(const std::string& model, bool modemDevice) {
    std::string upper = model;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    int type = 0;
    for (const auto& row : kModemRows) {
        const bool hit =
            row.match == TMatch::Is ? model == row.text : upper.find(row.text) != std::string::npos;
        if (hit) type = row.type;
    }
    // With no hit, a port the caller knows to be a modem device still gets the internal modem type
    // 1. Any other port keeps 0.
    return type == 0 && modemDevice ? kModemTypeInternal : type;
}

// Gives the model text to store. A modem device whose text matches no row, an empty text included,
// gets the internal modem name instead. ModemTypeOf is asked with false so that its own internal
// fallback cannot hide the miss; the stored name then maps back to type 1 through the table's
// first row.
std::string ModemModelOf(const std::string& model, bool modemDevice) {
    return modemDevice && ModemTypeOf(model, false) == 0 ? std::string(kInternalModem) : model;
}

// Clears the text first, so a reply without a level leaves no text but keeps the last stored
// level.
void TCommPort::ParseSignal(const std::string& reply) {
    signalText_.clear();
    const std::optional<int> level = ParseCsqLevel(reply);
    if (!level || *level == kCsqOverLong) return;
    const int n = *level;
    signalLevel_ = n;
    // The level counts in 2 dB steps from -113 dBm: 0 gives -113dBm, 10 gives -93dBm and 31 gives
    // -51dBm.
    signalText_ = "+CSQ: " + std::to_string(2 * n - 113) + "dBm";
    // The warning comes for readings below 15 and for 99, and only when a message sink is set.
    if ((n < 15 || n == 99) && messages_)
        messages_->ShowMessage("Received signal less than 83 dBm");
}

// Names the port provider's subtype for the log; a number without its own case gives the fallback
// text.
std::string ProvSubTypeText(std::uint32_t subType) {
    switch (subType) {
    case 0:
        return "Unspecified";
    case 1:
        return "RS-232 serial port";
    case 2:
        return "Parallel port";
    case 3:
        return "RS-422 port";
    case 4:
        return "RS-423 port";
    case 5:
        return "RS-449 port";
    case 6:
        return "Modem device";
    case 33:
        return "FAX device";
    case 34:
        return "Scanner device";
    case 256:
        return "Unspecified network bridge";
    case 257:
        return "LAT protocol";
    case 258:
        return "TCP/IP Telnet\xAE protocol";
    case 259:
        return "X.25 standards";
    default:
        return "unknow";
    }
}

// Only an open port that is not taken for a modem is marked direct; any other port is left as it
// is.
void TCommPort::MarkDirect() {
    if (IsModem() || !handle_) return;
    isDirect_ = true;
    ResetLinkState();
}

// Starts from a blank result each time, so nothing from an earlier probe survives: not the signal,
// the phone number or the direct flag. The port is closed at the end whether or not it opened.
TProbeResult TCommPort::Probe() {
    probed_ = {};
    signalText_.clear();
    phoneNumber_.clear();
    ResetLinkState();
    isDirect_ = false;

    if (Open()) {
        probed_.ServiceMask = handle_->ServiceMask();
        probed_.ProvSubType = handle_->ProviderSubType();
        // Only a port whose service mask is 1 is taken as serial, and only a serial port can be
        // marked a modem by its provider subtype here. IdentifyModem may still mark a modem later
        // from its answer.
        probed_.IsSerial = probed_.ServiceMask == 1;
        if (probed_.IsSerial) probed_.IsModem = probed_.ProvSubType == kSubTypeModem;
        SetLine(settingsText_);
        Log(Name_ + " ENABLED.");
        Log("ProvSubType " + ProvSubTypeText(probed_.ProvSubType));
        Delay(100);
        if ((ModemStatus() & kDirectLines) == kDirectLines) {
            // A cable that raises every line is a direct connection; no AT
            // command goes out to the site's devices.
            MarkDirect();
        } else {
            IdentifyModem();
            // When no model was answered, the port waits and, if its ready lines are up, is tested
            // for a radio link instead.
            if (ModemModel().empty()) {
                Delay(500);
                if ((ModemStatus() & kReadyLines) == kReadyLines) {
                    PurgeBoth();
                    probed_.IsRadioLink = TestRadioLink(kRadioLinkProbe);
                    ResetLinkState();
                }
            }
        }
    }
    Close();
    return probed_;
}

// Asks for a model at 9600 baud and stores it. A port left without a model is switched to 57600
// for what follows.
void TCommPort::IdentifyModem() {
    SetBaudRate(9600);
    std::string model;
    // A port the driver calls a modem is most likely a telephone modem,
    // which knows ATI4; GSM modems know AT+GMM.
    const std::string first = IsModem() ? "ATI4" : "AT+GMM";
    const std::string second = IsModem() ? "AT+GMM" : "ATI4";
    // Nothing is asked when plain AT gets no OK. Only an ERROR reply to the first command leads to
    // the second one; any other reply, an empty one included, is kept as the model.
    if (Command("AT", 2000) == "OK") {
        std::string r = Command(first, 4000);
        if (r != "ERROR") {
            model = r;
        } else {
            Delay(100);
            r = Command(second, 4000);
            if (r != "ERROR") model = r;
        }
    }
    // Any answer other than empty, ERROR or OK marks the port as a modem, even when its driver did
    // not say so.
    if (!model.empty() && model != "ERROR" && model != "OK") probed_.IsModem = true;
    probed_.ModemModel = ModemModelOf(model, probed_.IsModem);
    ShowGsmState();
    if (ModemModel().empty()) SetBaudRate(57600);
}
// Sends the hex text as bytes and reports whether the reply's hex holds either expected pattern. A
// text that is not hex is logged and gives false with nothing sent.
bool TCommPort::TestRadioLink(const std::string& hex) {
    if (!handle_) return false;
    ModemStatus();
    PurgeBoth();
    TMemoryStream frame;
    try {
        HexToStream(hex, frame);
    } catch (const EConvertError&) {
        Log("Send RDS: not a hex text: " + hex);
        return false;
    }
    handle_->WriteAll(frame.Data().data(), frame.Size());
    Log("Send RDS: " + hex);
    ModemStatus();
    // The reply is only what has arrived within this fixed 500 ms; later bytes are not read here.
    Delay(500);
    ModemStatus();
    bool answered = false;
    const std::size_t n = BytesPending();
    if (n == 0) {
        Log("Not Answer RDS");
    } else {
        std::vector<std::uint8_t> reply(n);
        const long got = handle_->Read(reply.data(), n);
        if (got > 0) {
            const std::string h = BytesToHex(reply.data(), static_cast<std::size_t>(got));
            Log(h);
            answered =
                h.find("021800") != std::string::npos || h.find("031800") != std::string::npos;
            Log(answered ? "Answer RDS: Ok" : "Answer RDS: Error");
        }
    }
    // The port is purged again so that a late part of the reply does not reach the next reader.
    PurgeBoth();
    ModemStatus();
    return answered;
}

// Asks a GSM modem for its signal and passes the reply to the monitor panel. Other modem types and
// an ERROR reply change nothing.
void TCommPort::RefreshSignal() {
    if (!IsGsmType(ModemType())) return;
    const std::string r = Command("AT+CSQ", 4000);
    if (r != "ERROR" && Monitor_) Monitor_->ShowSignal(r);
}

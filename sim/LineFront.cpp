// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineFront.h"

#include "SimError.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {

namespace {

// The end-of-turn frame this site sends back to the program, with the site's turn address as
// source, sequence 0 and no payload. SpeakTurn appends it after every turn, even one with nothing
// else to say.
Bytes EndOfTurn(std::uint8_t src) {
    return BuildFrame(kProgramAddress, src, 0, opEndOfTurn, {});
}

// The radio data link's own probe telegram: destination, source and sequence
// 0, opcode 0x2C. Its check word is stored high byte first; the link takes it
// in either order.
bool IsRadioProbe(const Bytes& u) {
    // Only this exact ten-byte shape counts as a probe; any other telegram falls through to
    // ordinary frame decoding in Receive.
    if (u.size() != 10 || u[1] != 0 || u[2] != 0 || u[3] != 0 || u[4] != 2 || u[5] != 0x2C)
        return false;
    // The check word covers the six bytes from index 1 to 6 and is compared with bytes 7 and 8 in
    // both orders: for a check of 0x1234, either 34 12 or 12 34 is accepted.
    const std::uint16_t crc = FrameCrc(u.data() + 1, 6);
    const std::uint16_t lowFirst = static_cast<std::uint16_t>(u[7] | (u[8] << 8));
    const std::uint16_t highFirst = static_cast<std::uint16_t>((u[7] << 8) | u[8]);
    return crc == lowFirst || crc == highFirst;
}

// The link's status telegram: opcode 0x18, status 00 (ready).
Bytes RadioStatus() {
    // It is escaped here because SendRaw queues bytes as they are, without escaping and without
    // the line's faults.
    return EscapeFrame(BuildFrame(0, 0, 0, 0x18, {0x00}));
}

// Each char is cast to unsigned char before toupper, since a negative char value is undefined for
// it. Run and CommandByte compare against uppercase text, so "at", "At" and "AT" are alike.
std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

TLineFront::TLineFront(TSite& site, ISimLine& line, TLineOptions options, const TLineFaults& faults)
    : site_(site), line_(line), options_(options), faults_(faults) {}

// The base front ignores the program's modem-control lines; the modem front has its own version
// that watches DTR.
void TLineFront::ProgramLines(bool, bool, Millis) {}

// The line is only told when the bits change, so repeated UpdateLines calls with the same state
// cause no writes to the line.
void TLineFront::SetLines(std::uint8_t lines) {
    if (lines == lines_) return;
    lines_ = lines;
    line_.SetModemLines(lines);
}

// A frame is counted once here even when the faults split it into several delayed chunks.
void TLineFront::SendFrame(const Bytes& unescaped, Millis at) {
    ++counts_.sent;
    // The frame as the site meant it, before the line's faults: what a
    // reader may be shown, and nothing else.
    Trace(at, "sent " + BytesToHex(unescaped.data(), unescaped.size()));
    // Each chunk is due at `at` plus its own delay, and SendRaw keeps it from moving ahead of
    // anything queued earlier.
    for (auto& chunk : faults_.Apply(EscapeFrame(unescaped)))
        SendRaw(chunk.bytes, at + chunk.delay);
}

void TLineFront::SendRaw(const std::string& text, Millis at) {
    SendRaw(Bytes(text.begin(), text.end()), at);
}

// An empty chunk is dropped before it can touch lastAt_.
void TLineFront::SendRaw(const Bytes& bytes, Millis at) {
    if (bytes.empty()) return;
    // The line keeps order: nothing overtakes what was queued before it.
    at = std::max(at, lastAt_);
    lastAt_ = at;
    pending_.push_back({at, bytes});
}

// Every frame waiting in the site's outbox goes at the same time, with no turn budget. The
// point-to-point and modem fronts use this; the bus front uses SpeakTurn instead.
void TLineFront::FlushOutbox(Millis at) {
    auto& box = site_.Outbox();
    while (!box.empty()) {
        SendFrame(box.front(), at);
        box.pop_front();
    }
}

// The collector keeps the bytes of an unfinished frame between calls and returns only the frames
// completed so far.
std::vector<Bytes> TLineFront::Collect(const std::uint8_t* p, std::size_t n) {
    return collector_.Feed(p, n);
}

// Every collected frame is counted as good or bad here, and the trace shows the raw bytes as they
// arrived.
std::optional<TFrame> TLineFront::Check(const Bytes& raw, Millis now) {
    auto f = DecodeFrame(raw);
    if (f) {
        ++counts_.good;
        Trace(now, "in  " + BytesToHex(raw.data(), raw.size()));
    } else {
        ++counts_.bad;
        Trace(now, "bad " + BytesToHex(raw.data(), raw.size()));
    }
    return f;
}

// OnAdvance runs first so anything it queues for `now` leaves in this same write. Since pending_
// is sorted, stopping at the first entry not yet due misses nothing, and all due entries are
// joined into one Write.
void TLineFront::Advance(Millis now) {
    OnAdvance(now);
    Bytes out;
    while (!pending_.empty() && pending_.front().at <= now) {
        auto& p = pending_.front();
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
        pending_.pop_front();
    }
    if (out.empty()) return;
    Trace(now, "out " + BytesToHex(out.data(), out.size()));
    line_.Write(out);
}

// The earliest of the subclass's own timers and the head of pending_, which is the earliest queued
// entry because the queue is sorted. It is empty when nothing waits on time.
std::optional<Millis> TLineFront::NextDue() const {
    std::optional<Millis> due = OwnDue();
    if (!pending_.empty() && (!due || pending_.front().at < *due)) due = pending_.front().at;
    return due;
}

// ---------------------------------------------------------------- bus

TBusFront::TBusFront(TSite& site, ISimLine& line, TLineOptions options, const TLineFaults& faults,
                     bool radio)
    : TLineFront(site, line, options, faults), radio_(radio) {
    // Bus and radio lines call OpenAccess on the site, where the modem front calls RequireAccess
    // instead.
    site.OpenAccess();
    // A radio link shows CTS and DSR; a plain bus shows no modem lines at all.
    SetLines(radio ? kLineCts | kLineDsr : 0);
}

// A radio probe is answered with the ready status after the line's latency. It is not counted by
// Check and never reaches the site.
void TBusFront::Receive(const std::uint8_t* p, std::size_t n, Millis now) {
    for (const Bytes& raw : Collect(p, n)) {
        if (radio_ && IsRadioProbe(raw)) {
            Trace(now, "in  " + BytesToHex(raw.data(), raw.size()) + " (radio link probe)");
            SendRaw(RadioStatus(), now + options_.latency);
            continue;
        }
        auto f = Check(raw, now);
        if (!f) continue;
        // Only an end-of-turn frame from the program's address gives the site its turn;
        // end-of-turn frames from other sources are dropped without reaching the site.
        if (f->opcode == opEndOfTurn) {
            if (f->src == kProgramAddress) turnAt_ = now + options_.latency;
            continue;
        }
        site_.Receive(*f, now);
    }
}

// The site advances first, so whatever it produces at `now` is already in the outbox when its turn
// is spoken.
void TBusFront::OnAdvance(Millis now) {
    site_.Advance(now);
    // turnAt_ is cleared before speaking, so each end-of-turn from the program gives exactly one
    // turn.
    if (turnAt_ && now >= *turnAt_) {
        turnAt_.reset();
        SpeakTurn(now);
    }
}

// Worked budget: with turnBytes 100 and escaped frames of 60, 50 and 30 bytes, the first goes (60
// spent) and the second would make 110, so the turn stops there. The rest wait for the next turn.
// The closing end-of-turn frame is not counted against the budget.
void TBusFront::SpeakTurn(Millis now) {
    auto& box = site_.Outbox();
    std::size_t spent = 0;
    // Whole frames only; the first always goes, so a turn budget smaller than
    // one frame slows the site down instead of silencing it.
    while (!box.empty()) {
        // The size is measured escaped, as it goes on the wire; SendFrame escapes the frame again
        // itself.
        const std::size_t size = EscapeFrame(box.front()).size();
        if (spent > 0 && spent + size > options_.turnBytes) break;
        spent += size;
        SendFrame(box.front(), now);
        box.pop_front();
    }
    SendFrame(EndOfTurn(site_.TurnAddress()), now);
}

// ---------------------------------------------------------------- RS-232

TDirectFront::TDirectFront(TSite& site, ISimLine& line, TLineOptions options,
                           const TLineFaults& faults)
    : TLineFront(site, line, options, faults) {
    // A direct cable shows CTS, DSR and carrier at all times.
    site.OpenAccess();
    SetLines(kLineCts | kLineDsr | kLineDcd);
}

// All frames of this read reach the site first; its replies then leave together, one latency
// later.
void TDirectFront::Receive(const std::uint8_t* p, std::size_t n, Millis now) {
    for (const Bytes& raw : Collect(p, n)) {
        auto f = Check(raw, now);
        // A point-to-point line has no turns; an end-of-turn frame means nothing.
        if (f && f->opcode != opEndOfTurn) site_.Receive(*f, now);
    }
    FlushOutbox(now + options_.latency);
}

// What the site produces on its own leaves at once, without the line's latency.
void TDirectFront::OnAdvance(Millis now) {
    site_.Advance(now);
    FlushOutbox(now);
}

// ---------------------------------------------------------------- modem

TModemFront::TModemFront(TSite& site, ISimLine& line, TLineOptions options,
                         const TLineFaults& faults, TKind kind, const TModemSettings& settings)
    : TLineFront(site, line, options, faults), kind_(kind), settings_(settings),
      dropAfterS_(faults.dropCarrierAfterS) {
    // FactoryDefaults must come first, because UpdateLines reads the DSR and DCD modes it sets.
    FactoryDefaults();
    UpdateLines();
    site.RequireAccess();
}

// The state restored by ATZ and AT&F. Echo comes from the settings, and register 12 is derived as
// guardMs / 20, so 1000 ms reads back as 50. Writing S12 changes only what ATS12? reports;
// DataBytes keeps using settings_.guardMs.
void TModemFront::FactoryDefaults() {
    echo_ = settings_.echo;
    verbose_ = true;
    textMode_ = false;
    quiet_ = false;
    dcdMode_ = 1;
    dsrMode_ = 0;
    dtrMode_ = 2;
    registers_ = {{0, 0}, {2, 43}, {3, 13},  {4, 10},
                  {5, 8}, {7, 50}, {10, 14}, {12, settings_.guardMs / 20}};
}

// CTS is always shown. DSR is shown with &S0 or carrier, and DCD with &C0 or carrier, so the
// defaults (&C1, &S0) show CTS and DSR while idle and add DCD once online.
void TModemFront::UpdateLines() {
    const bool carrier = Online();
    std::uint8_t l = kLineCts;
    if (dsrMode_ == 0 || carrier) l |= kLineDsr;
    if (dcdMode_ == 0 || carrier) l |= kLineDcd;
    SetLines(l);
}

// Quiet mode sends no result. Verbose mode wraps the text in CR LF. Numeric mode maps OK to 0,
// CONNECT… to 1, NO CARRIER to 3 and BUSY to 7; every other text, ERROR and the +CMS errors
// included, becomes 4.
void TModemFront::Result(const std::string& text, Millis at) {
    if (quiet_) return;
    if (verbose_) {
        SendRaw("\r\n" + text + "\r\n", at);
        return;
    }
    // Numeric result codes: the short forms of the verbose texts.
    std::string code = "4";
    if (text == "OK")
        code = "0";
    else if (text.rfind("CONNECT", 0) == 0)
        code = "1";
    else if (text == "NO CARRIER")
        code = "3";
    else if (text == "BUSY")
        code = "7";
    SendRaw(code + "\r", at);
}

// A muted modem drops every byte, in data mode as well. Data bytes are handled as one block, while
// command bytes are handled one at a time.
void TModemFront::Receive(const std::uint8_t* p, std::size_t n, Millis now) {
    if (muted_) {
        Trace(now, "muted: " + std::to_string(n) + " bytes unanswered");
        return;
    }
    if (state_ == TState::Data) {
        DataBytes(p, n, now);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        CommandByte(p[i], now);
}

// SMS text entry and dialling take the byte before any echo or line editing does.
void TModemFront::CommandByte(std::uint8_t b, Millis now) {
    if (state_ == TState::SmsText) {
        SmsByte(b, now);
        return;
    }
    if (state_ == TState::Dialing) {
        // A line feed after the dial command's return is part of it; any
        // other key pressed while dialling abandons the call.
        if (b == '\n') return;
        state_ = TState::Command;
        dialDoneAt_.reset();
        Result("NO CARRIER", now + options_.latency);
        return;
    }
    // The echo is queued before the byte is acted on, so an echoed return comes before the result
    // it causes.
    if (echo_) SendRaw(Bytes{b}, now);
    if (b == '\r') {
        std::string line = lineBuf_;
        lineBuf_.clear();
        CommandLine(line, now);
    } else if (b == '\b' || b == 0x7F) {
        if (!lineBuf_.empty()) lineBuf_.pop_back();
    } else if (b != '\n' && lineBuf_.size() < 255) {
        lineBuf_ += static_cast<char>(b);
        // "A/" repeats the last command line at once, without a return.
        if (Upper(lineBuf_) == "A/") {
            lineBuf_.clear();
            CommandLine(lastLine_, now);
        }
    }
}

// Anything before the first "AT" is discarded, so "xxATE0" runs "E0". A line without "AT",
// including an "A/" repeat before any command was ever given, gets no answer.
void TModemFront::CommandLine(const std::string& raw, Millis now) {
    const std::size_t at = Upper(raw).find("AT");
    if (at == std::string::npos) return; // noise before a command is not answered
    const std::string line = raw.substr(at);
    lastLine_ = line;
    Trace(now, "at  " + line);
    std::vector<std::string> info;
    // The info lines go out before the final result, and all of them at the same time, one latency
    // later.
    auto result = Run(line.substr(2), info, now);
    const Millis when = now + options_.latency;
    for (const auto& text : info)
        SendRaw("\r\n" + text + "\r\n", when);
    if (result) Result(*result, when);
}

// Commands run left to right on an uppercase copy. The first refused command ends the line with
// ERROR, after earlier ones have already taken effect. An empty result means the answer comes
// later, from dialling or from the SMS prompt.
std::optional<std::string> TModemFront::Run(const std::string& cmds, std::vector<std::string>& info,
                                            Millis now) {
    const std::string c = Upper(cmds);
    std::size_t i = 0;
    // This reads the digits at i and caps the value at 9999; with no digits the value is 0, so a
    // bare "E" means E0.
    auto number = [&]() {
        int v = 0;
        while (i < c.size() && std::isdigit(static_cast<unsigned char>(c[i])))
            v = std::min(v * 10 + (c[i++] - '0'), 9999);
        return v;
    };
    const bool gsm = kind_ == TKind::Gsm;
    while (i < c.size()) {
        const char k = c[i++];
        switch (k) {
        case ' ':
            break;
        // Dialling takes the rest of the line and keeps only digits, '+', '*' and '#', so "DT
        // 555-12" dials 55512. Nothing after D runs as a command.
        case 'D': {
            std::string number;
            for (; i < c.size(); ++i)
                if (std::isdigit(static_cast<unsigned char>(c[i])) || c[i] == '+' || c[i] == '*' ||
                    c[i] == '#')
                    number += c[i];
            if (number.empty() || Online()) return "ERROR";
            Trace(now, "dial " + number);
            using TDial = TModemSettings::TDial;
            if (settings_.dial == TDial::None) return std::nullopt; // the call is never answered
            state_ = TState::Dialing;
            // OnAdvance decides the call once this time has passed, answering it by the dial
            // setting.
            dialDoneAt_ = now + Millis(settings_.connectDelayMs);
            return std::nullopt;
        }
        case 'E':
            echo_ = number() != 0;
            break;
        case 'V':
            verbose_ = number() != 0;
            break;
        case 'Q':
            quiet_ = number() != 0;
            break;
        case 'X':
        case 'M':
        case 'L':
        case 'B':
            number();
            break;
        // H and Z hang up without a result of their own; the line's OK follows.
        case 'H':
            number();
            if (Online()) Drop(now, "");
            break;
        case 'Z':
            number();
            if (Online()) Drop(now, "");
            FactoryDefaults();
            UpdateLines();
            break;
        // O only returns from the online command state. It answers with the connect text and ends
        // the line, so commands after it do not run.
        case 'O':
            number();
            if (state_ != TState::OnlineCommand) return "NO CARRIER";
            state_ = TState::Data;
            lastDataAt_ = now;
            return settings_.connectText;
        // I4 (not on GSM) gives the Hayes model, and I0 gives the GSM model or "56000". Any other
        // number is refused.
        case 'I': {
            const int n = number();
            if (n == 4 && !gsm)
                info.push_back(settings_.hayesModel);
            else if (n == 0)
                info.push_back(gsm ? settings_.gsmModel : "56000");
            else
                return "ERROR";
            break;
        }
        // A value written to a register is capped at 255, and a read pads it to three digits, so
        // 43 reads back as "043".
        case 'S': {
            const int reg = number();
            if (i < c.size() && c[i] == '=') {
                ++i;
                registers_[reg] = std::min(number(), 255);
            } else if (i < c.size() && c[i] == '?') {
                ++i;
                char buf[8];
                std::snprintf(buf, sizeof buf, "%03d", registers_[reg]);
                info.push_back(buf);
            } else {
                return "ERROR";
            }
            break;
        }
        // &W and &K are accepted with no effect. Every accepted & command recomputes the lines.
        case '&': {
            if (i >= c.size()) return "ERROR";
            const char a = c[i++];
            const int n = number();
            if (a == 'C')
                dcdMode_ = n;
            else if (a == 'D')
                dtrMode_ = n;
            else if (a == 'S')
                dsrMode_ = n;
            else if (a == 'F')
                FactoryDefaults();
            else if (a != 'W' && a != 'K')
                return "ERROR";
            UpdateLines();
            break;
        }
        // An extended command runs up to the next ';' or the end of the line. A Hayes modem
        // refuses all of them, and CREG= is accepted with no effect.
        case '+': {
            std::size_t end = c.find(';', i);
            const std::string ext =
                c.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? c.size() : end + 1;
            if (!gsm) return "ERROR";
            if (ext == "CSQ")
                info.push_back("+CSQ: " + std::to_string(settings_.csq) + ",99");
            else if (ext == "CREG?")
                info.push_back("+CREG: " + settings_.creg);
            else if (ext.rfind("CREG=", 0) == 0) {
            } else if (ext == "GMM" || ext == "CGMM")
                info.push_back(settings_.gsmModel);
            else if (ext == "CPIN?")
                info.push_back("+CPIN: READY");
            else if (ext.rfind("CMG", 0) == 0 || ext.rfind("CNMI", 0) == 0)
                return SmsCommand(ext, info, now);
            else
                return "ERROR";
            break;
        }
        default:
            return "ERROR";
        }
    }
    return "OK";
}

namespace {

// The quoted or bare first argument of "NAME=ARG,...", without quotes.
std::optional<std::string> Argument(const std::string& ext) {
    const auto eq = ext.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string a = ext.substr(eq + 1);
    if (!a.empty() && a.front() == '"') {
        const auto close = a.find('"', 1);
        if (close == std::string::npos) return std::nullopt;
        return a.substr(1, close - 1);
    }
    return a.substr(0, a.find(','));
}

// One to four digits only, so 0 to 9999; a sign or any other character is refused.
std::optional<int> Index(const std::string& text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int v = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

// Up to 20 characters, all digits except an optional leading '+'; a '+' alone is refused.
bool PhoneNumber(const std::string& n) {
    if (n.empty() || n.size() > 20) return false;
    for (std::size_t i = 0; i < n.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(n[i])) && !(i == 0 && n[i] == '+'))
            return false;
    return n != "+";
}

// A header line, then CR LF, then the text, whose line breaks stay as the "\n" SmsByte stored.
std::string TModemFront::SmsListing(const TSmsMessage& m, const std::string& head) const {
    return head + "\"" + (m.read ? "REC READ" : "REC UNREAD") + "\",\"" + m.number + "\",,\"" +
           m.stamp + "\"\r\n" + m.text;
}

std::optional<std::string> TModemFront::SmsCommand(const std::string& ext,
                                                   std::vector<std::string>& info, Millis now) {
    // Text mode is what this modem offers; PDU mode is taken as a setting
    // and refuses the messages.
    constexpr char kNotText[] = "+CMS ERROR: 302";
    constexpr char kNoIndex[] = "+CMS ERROR: 321";
    // Only exactly 0 or 1 is accepted; anything else falls through to ERROR at the end.
    if (ext == "CMGF=0" || ext == "CMGF=1") {
        textMode_ = ext.back() == '1';
        return "OK";
    }
    if (ext == "CMGF?") {
        info.push_back(std::string("+CMGF: ") + (textMode_ ? "1" : "0"));
        return "OK";
    }
    if (ext == "CMGF=?") {
        info.push_back("+CMGF: (0,1)");
        return "OK";
    }
    // Where new messages are announced: taken, and +CMTI always comes.
    if (ext.rfind("CNMI=", 0) == 0) return "OK";
    // This enters text entry and shows the prompt. The final result comes from SmsByte on Ctrl-Z
    // or Esc.
    if (ext.rfind("CMGS=", 0) == 0) {
        if (!textMode_) return kNotText;
        const auto number = Argument(ext);
        if (!number || !PhoneNumber(*number)) return "ERROR";
        smsTo_ = *number;
        smsText_.clear();
        state_ = TState::SmsText;
        Trace(now, "sms to " + smsTo_);
        SendRaw("\r\n> ", now + options_.latency);
        return std::nullopt;
    }
    // A bare CMGL lists unread messages. Listing marks each shown message read, so a second unread
    // listing shows none of them again.
    if (ext == "CMGL" || ext.rfind("CMGL=", 0) == 0) {
        if (!textMode_) return kNotText;
        const std::string which = ext == "CMGL" ? "REC UNREAD" : Argument(ext).value_or("");
        if (which != "ALL" && which != "REC UNREAD" && which != "REC READ") return "ERROR";
        for (auto& [index, m] : stored_) {
            if ((which == "REC UNREAD" && m.read) || (which == "REC READ" && !m.read)) continue;
            info.push_back(SmsListing(m, "+CMGL: " + std::to_string(index) + ","));
            m.read = true;
        }
        return "OK";
    }
    if (ext.rfind("CMGR=", 0) == 0) {
        if (!textMode_) return kNotText;
        const auto index = Index(Argument(ext).value_or(""));
        if (!index) return "ERROR";
        const auto it = stored_.find(*index);
        if (it == stored_.end()) return kNoIndex;
        info.push_back(SmsListing(it->second, "+CMGR: "));
        it->second.read = true;
        return "OK";
    }
    // Flag 1 deletes every read message and 4 deletes all of them. With those flags the index must
    // still parse but chooses nothing; with flag 0 a missing index gives error 321.
    if (ext.rfind("CMGD=", 0) == 0) {
        // AT+CMGD=INDEX[,FLAG]: FLAG 0 that one, 1 every read one, 4 all.
        const std::string args = ext.substr(5);
        const auto comma = args.find(',');
        const auto index = Index(args.substr(0, comma));
        const auto flag =
            comma == std::string::npos ? std::optional<int>(0) : Index(args.substr(comma + 1));
        if (!index || !flag || (*flag != 0 && *flag != 1 && *flag != 4)) return "ERROR";
        if (*flag == 0) {
            if (!stored_.erase(*index)) return kNoIndex;
        } else {
            for (auto it = stored_.begin(); it != stored_.end();)
                it = *flag == 4 || it->second.read ? stored_.erase(it) : std::next(it);
        }
        Trace(now, "sms deleted " + args);
        return "OK";
    }
    return "ERROR";
}

// Ctrl-Z (0x1A) sends and Esc (0x1B) abandons; neither is echoed. The buffer stops at 1024
// characters, but the length limit is only checked on sending.
void TModemFront::SmsByte(std::uint8_t b, Millis now) {
    if (echo_ && b != 0x1A && b != 0x1B) SendRaw(Bytes{b}, now);
    const Millis when = now + options_.latency;
    if (b == 0x1B) {
        // Escape: the message is dropped.
        state_ = TState::Command;
        Trace(now, "sms to " + smsTo_ + " abandoned");
        Result("OK", when);
    } else if (b == 0x1A) {
        state_ = TState::Command;
        if (smsText_.size() > kSmsLongest) {
            Trace(now, "sms to " + smsTo_ + " refused: " + std::to_string(smsText_.size()) +
                           " characters");
            Result("+CMS ERROR: 305", when);
            return;
        }
        // The reference runs 1, 2 … 255 and then back to 1, because 255 % 255 + 1 is 1.
        smsReference_ = smsReference_ % 255 + 1;
        // A sent message has no time stamp and is stored as read.
        TSmsMessage m{smsTo_, smsText_, {}, true};
        sent_.push_back(m);
        Trace(now, "sms sent to " + smsTo_ + ": " + smsText_);
        if (onSmsSent_) onSmsSent_(m);
        SendRaw("\r\n+CMGS: " + std::to_string(smsReference_) + "\r\n", when);
        Result("OK", when);
    } else if (b == '\r') {
        // A new line of the same message, and the prompt again.
        smsText_ += '\n';
        SendRaw("\r\n> ", when);
    } else if (b == '\b' || b == 0x7F) {
        if (!smsText_.empty()) smsText_.pop_back();
    } else if (b != '\n' && smsText_.size() < 1024) {
        smsText_ += static_cast<char>(b);
    }
}

// Messages take the lowest free index starting at 1: with 1, 2 and 4 taken, the next goes to 3.
// When storage is full, or on a Hayes modem, the message is lost and 0 is returned.
int TModemFront::ReceiveSms(const std::string& from, const std::string& text,
                            const std::string& stamp, Millis now) {
    if (kind_ != TKind::Gsm) return 0;
    int index = 1;
    while (stored_.count(index))
        ++index;
    if (index > kSmsStorage) return 0;
    stored_[index] = {from, text, stamp, false};
    Trace(now, "sms from " + from + " stored at " + std::to_string(index));
    // During a call the indication waits for nobody: the program lists
    // the storage when it looks.
    if (!muted_ && !Online() && state_ != TState::SmsText)
        SendRaw("\r\n+CMTI: \"SM\"," + std::to_string(index) + "\r\n", now);
    return index;
}

// Escape counting and the frame collector start fresh, so bytes typed in command mode cannot begin
// a frame.
void TModemFront::Connect(Millis now) {
    state_ = TState::Data;
    dialDoneAt_.reset();
    lastDataAt_ = now;
    plusCount_ = 0;
    escapeAt_.reset();
    ResetCollector();
    // Every call presents the password anew, and nothing said before the
    // call reaches the caller.
    site_.Outbox().clear();
    site_.RequireAccess();
    Result(settings_.connectText, now);
    UpdateLines();
    if (dropAt_) dropAt_.reset();
    // The carrier fault is armed anew on every call: a setting of 30 drops the call 30000 ms after
    // connect, and a negative one never drops it.
    if (dropAfterS_ >= 0) dropAt_ = now + Millis(dropAfterS_ * 1000LL);
    Trace(now, "carrier up");
}

// An empty result hangs up silently, as H and Z do; the outbox is cleared as well.
void TModemFront::Drop(Millis now, const std::string& result) {
    state_ = TState::Command;
    dropAt_.reset();
    escapeAt_.reset();
    plusCount_ = 0;
    site_.Outbox().clear(); // the far end is gone, and so is what it was saying
    UpdateLines();
    Trace(now, "carrier down");
    if (!result.empty()) Result(result, now);
}

// Only a falling DTR counts, and only &D2 hangs up; other &D modes ignore it.
void TModemFront::ProgramLines(bool, bool dtr, Millis now) {
    const bool fell = dtr_ && !dtr;
    dtr_ = dtr;
    if (fell && Online() && dtrMode_ == 2) Drop(now, "NO CARRIER");
}

// Worked escape with a 1000 ms guard: after at least 1000 ms of silence, three '+' each within
// 1000 ms of the one before bring plusCount_ to 3, and escapeAt_ is set one guard after the last
// '+'. Any later byte, a fourth '+' included, resets the count, and this call then clears
// escapeAt_.
void TModemFront::DataBytes(const std::uint8_t* p, std::size_t n, Millis now) {
    const Millis guard(settings_.guardMs);
    for (std::size_t k = 0; k < n; ++k) {
        // "+++" counts only with a guard time of silence before it; the '+'
        // still reach the site, which takes them for noise between frames.
        if (p[k] == '+' && plusCount_ == 0 && now - lastDataAt_ >= guard) {
            plusCount_ = 1;
        } else if (p[k] == '+' && plusCount_ > 0 && plusCount_ < 3 && now - lastPlusAt_ < guard) {
            ++plusCount_;
        } else {
            plusCount_ = 0;
        }
        if (p[k] == '+') lastPlusAt_ = now;
        lastDataAt_ = now;
    }
    escapeAt_.reset();
    if (plusCount_ == 3) escapeAt_ = lastPlusAt_ + guard;
    for (const Bytes& raw : Collect(p, n)) {
        auto f = Check(raw, now);
        if (f && f->opcode != opEndOfTurn) site_.Receive(*f, now);
    }
    FlushOutbox(now + options_.latency);
}

// The order is dial outcome, escape, carrier-drop timer, site, then flush. Only the data state
// flushes; otherwise the outbox waits and Connect or Drop clears it.
void TModemFront::OnAdvance(Millis now) {
    if (state_ == TState::Dialing && dialDoneAt_ && now >= *dialDoneAt_) {
        dialDoneAt_.reset();
        using TDial = TModemSettings::TDial;
        if (settings_.dial == TDial::Connect) {
            Connect(now);
        } else {
            state_ = TState::Command;
            Result(settings_.dial == TDial::Busy ? "BUSY" : "NO CARRIER", now);
        }
    }
    if (state_ == TState::Data && escapeAt_ && now >= *escapeAt_) {
        escapeAt_.reset();
        plusCount_ = 0;
        state_ = TState::OnlineCommand;
        Result("OK", now);
    }
    if (Online() && dropAt_ && now >= *dropAt_) Drop(now, "NO CARRIER");
    site_.Advance(now);
    if (state_ == TState::Data) FlushOutbox(now);
}

// The earliest of the dial, escape and carrier-drop timers, or empty when none is set.
std::optional<Millis> TModemFront::OwnDue() const {
    std::optional<Millis> due;
    for (const auto& t : {dialDoneAt_, escapeAt_, dropAt_})
        if (t && (!due || *t < *due)) due = t;
    return due;
}

// Note that the radio link is named "rds" here.
TLineKind ParseLineKind(const std::string& text) {
    if (text == "bus") return TLineKind::Bus;
    if (text == "rs232") return TLineKind::Rs232;
    if (text == "rds") return TLineKind::Radio;
    if (text == "hayes") return TLineKind::Hayes;
    if (text == "gsm") return TLineKind::Gsm;
    throw ESimError("line: \"" + text + "\" is not one of bus, rs232, rds, hayes, gsm");
}

// Bus and radio share one front type and differ only in the radio flag; both modem kinds take
// their settings from the site's configuration.
std::unique_ptr<TLineFront> MakeFront(TLineKind kind, TSite& site, ISimLine& line,
                                      TLineOptions options, const TLineFaults& faults) {
    switch (kind) {
    case TLineKind::Bus:
        return std::make_unique<TBusFront>(site, line, options, faults, false);
    case TLineKind::Radio:
        return std::make_unique<TBusFront>(site, line, options, faults, true);
    case TLineKind::Rs232:
        return std::make_unique<TDirectFront>(site, line, options, faults);
    case TLineKind::Hayes:
        return std::make_unique<TModemFront>(site, line, options, faults, TModemFront::TKind::Hayes,
                                             site.Config().modem);
    case TLineKind::Gsm:
        return std::make_unique<TModemFront>(site, line, options, faults, TModemFront::TKind::Gsm,
                                             site.Config().modem);
    }
    // Reached only with a kind value outside the listed enumerators.
    return nullptr;
}

} // namespace sim

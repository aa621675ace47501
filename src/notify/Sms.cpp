// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sms.h"

#include "PosixSerial.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The septet budget of one GSM text message in the 7-bit alphabet.
constexpr std::size_t kLongest = 160;
constexpr char kEllipsis[] = "...";

// These are in GSM's extension table, reached through an escape septet, so each costs two.
bool TwoSeptets(char c) {
    return c == '[' || c == ']' || c == '{' || c == '}' || c == '\\' || c == '^' || c == '~' ||
           c == '|';
}

// Printable ASCII less what GSM lacks; every other code point (UTF-8
// sequences whole) as one '?'.
std::string GsmSafe(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A UTF-8 lead byte: its continuation bytes (10xxxxxx) are skipped so the whole character
        // becomes one '?'. A stray continuation byte falls to the last branch and becomes its own
        // '?'.
        if (c >= 0xC0) {
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                ++i;
            out += '?';
        } else if (c == '\n') {
            out += ' ';
        } else {
            // Tab, carriage return and other control bytes become '?' as well.
            out += (c >= 0x20 && c < 0x7F && c != '`') ? static_cast<char>(c) : '?';
        }
    }
    return out;
}

std::size_t Septets(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text)
        n += TwoSeptets(c) ? 2 : 1;
    return n;
}

} // namespace

std::string SmsText(const std::string& text, const std::string& tail) {
    std::string body = GsmSafe(text);
    const std::string end = GsmSafe(tail);
    // Example: a 150-septet body and a 10-septet tail fit and are sent whole.
    if (Septets(body) + Septets(end) <= kLongest) return body + end;
    // Room for the body after the tail and "..."; a 20-septet tail leaves 137. std::min keeps the
    // subtraction from wrapping: a tail over 157 septets leaves room 0.
    const std::size_t room = kLongest - std::min(kLongest, Septets(end) + Septets(kEllipsis));
    std::string cut;
    for (const char c : body) {
        // Stops at the first character that would overflow, so a two-septet character at the edge
        // is dropped, not split.
        if (Septets(cut) + (TwoSeptets(c) ? 2 : 1) > room) break;
        cut += c;
    }
    return cut + kEllipsis + end;
}

std::string SmsMessage(const TNotification& n) {
    const TNotifyEvent& e = n.event;
    // A test message carries no event facts and no tail.
    if (n.kind == TNotifyKind::Test) return SmsText("TEST from the supervision service", "");
    // Summary, value, limit and time make the body, which SmsText cuts from its end, so the tail
    // survives. Example: alarm "A7" and id "42.3.night.sms" give the tail " id A7 #42".
    std::string text = NotifySummary(e, n.kind);
    if (!e.value.empty()) text += " " + e.value;
    if (!e.limit.empty()) text += " limit " + e.limit;
    text += " " + NotifyTimeText(e.timeMs);
    // The reference lets the receiver tell a message sent again.
    return SmsText(text, " id " + e.alarm + " #" + n.id.substr(0, n.id.find('.')));
}

// Spaces, '-', '(', ')' and '.' are dropped; '+' counts only once and before any digit; anything
// else makes the whole number empty.
std::string NormalisedNumber(const std::string& number) {
    std::string digits;
    bool plus = false;
    for (const char c : number) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c == '+' && digits.empty() && !plus)
            plus = true;
        else if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '.')
            return {};
    }
    if (digits.empty()) return {};
    if (plus) return "+" + digits;
    // A leading "00" becomes '+': "0012 345" gives "+12345", while "00" alone gives nothing.
    // "+0012" keeps its zeros.
    if (digits.rfind("00", 0) == 0) return digits.size() > 2 ? "+" + digits.substr(2) : "";
    return digits;
}

// Makes text showable on one line: quotes and backslashes get a backslash, CR and LF become \r and
// \n, other control bytes \xHH; bytes from 0x80 up pass as they are.
std::string SmsShown(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> SmsAcknowledgement(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // After leading white space at least three characters must remain to hold the word.
    if (first == std::string::npos || text.size() - first < 3) return std::nullopt;
    std::string word = text.substr(first, 3);
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The word is matched without regard to case: "ack" counts.
    if (word != "ACK") return std::nullopt;
    const std::string rest = text.substr(first + 3);
    const auto from = rest.find_first_not_of(" \t\r\n");
    // "ACK" with nothing but white space after answers an empty string: an acknowledgement that
    // names no alarm.
    if (from == std::string::npos) return std::string();
    // "ACKNOWLEDGED" is no "ACK" and an id.
    if (from == 0) return std::nullopt;
    const auto to = rest.find_last_not_of(" \t\r\n");
    // Trailing white space is cut, inner spaces kept: "ack  A7 \r\n" gives "A7".
    return rest.substr(from, to - from + 1);
}

namespace {

// The fields of a header after its name: commas between, quotes around.
std::vector<std::string> HeaderFields(const std::string& line) {
    // Begins with one empty field and reads after the first colon; quotes toggle and are dropped,
    // unquoted spaces are dropped. Example: +CMGL: 3,"REC READ","+12345" gives "3", "REC READ",
    // "+12345". A line without a colon is read whole, since npos + 1 is 0.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : line.substr(line.find(':') + 1)) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else if (quoted || c != ' ')
            fields.back() += c;
    }
    return fields;
}

bool FinalError(const std::string& line) {
    // The final result codes that end a command as failed.
    return line == "ERROR" || line.rfind("+CMS ERROR", 0) == 0 || line.rfind("+CME ERROR", 0) == 0;
}

} // namespace

namespace {

// Each line of `answer` that a line feed ended, without its carriage
// returns; an echo ends in a carriage return of its own.
template <class F> void EachLine(const std::string& answer, F take) {
    std::size_t start = 0;
    // Text after the last line feed is left out, so a half-received line waits for more bytes.
    for (std::size_t end; (end = answer.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = answer.substr(start, end - start);
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only what follows the last carriage return inside the line is kept.
        if (const auto cr = line.rfind('\r'); cr != std::string::npos) line = line.substr(cr + 1);
        if (!take(line)) return;
    }
}

} // namespace

TSmsListing ParseSmsListing(const std::string& answer) {
    TSmsListing out;
    bool body = false;
    EachLine(answer, [&out, &body](const std::string& line) {
        // The line after a header is message text and is skipped, so a text that reads "OK" or
        // "ERROR" does not end the listing.
        if (body) {
            body = false;
        } else if (line.rfind("+CMGL:", 0) == 0) {
            const std::string index = HeaderFields(line)[0];
            // One that is no plain number could be neither read nor deleted.
            if (!index.empty() && index.size() <= 6 &&
                std::all_of(index.begin(), index.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                // Named again by a text: read once.
                const int i = std::atoi(index.c_str());
                if (std::find(out.indices.begin(), out.indices.end(), i) == out.indices.end())
                    out.indices.push_back(i);
            }
            body = true;
        } else if (line == "OK" || FinalError(line)) {
            out.complete = true;
            // An error is kept only when nothing was listed; indices already named are still read.
            if (line != "OK" && out.indices.empty()) out.error = line;
            // Nothing after the final code is looked at.
            return false;
        }
        return true;
    });
    return out;
}

TSmsReading ParseSmsReading(const std::string& answer) {
    TSmsReading out;
    bool body = false;
    EachLine(answer, [&out, &body](const std::string& line) {
        if (body) {
            out.text = line;
            body = false;
        } else if (!out.found && line.rfind("+CMGR:", 0) == 0) {
            const std::vector<std::string> f = HeaderFields(line);
            out.found = true;
            // In text mode the fields are status, then sender: the example above gives "+12345".
            if (f.size() > 1) out.from = f[1];
            body = true;
        } else if (line == "OK" || FinalError(line)) {
            out.complete = true;
            // OK with no header means the index held no message.
            if (!out.found) out.error = line == "OK" ? "no message" : line;
            return false;
        } else if (out.found && !line.empty() && line.rfind("+CMTI:", 0) != 0) {
            // Further lines join the text with a line feed; empty lines are not added, nor a +CMTI
            // announcement of a new message that arrives during the reading.
            out.text += "\n" + line;
        }
        return true;
    });
    return out;
}

namespace {

class TSmsChannel : public ISmsModem {
public:
    TSmsChannel(std::string port, std::chrono::milliseconds timeout)
        : port_(std::move(port)), timeout_(timeout) {}
    // Waits for every dialogue still running.
    ~TSmsChannel() override {
        for (TJob& job : jobs_)
            job.thread.join();
    }

    // The number and text are copied before Post, so the worker does not need `n` after Send
    // returns; `done` runs later on the event loop of owner_'s thread, never inside Send.
    void Send(const TNotification& n, TDone done) override {
        const std::string number = n.address;
        const std::string text = SmsMessage(n);
        Post([this, number, text, done] {
            const TDelivery d = SendDialogue(number, text);
            // The work answers the call to make on the event loop, holding the result by value.
            return [done, d] { done(d); };
        });
    }

    void ReadInbox(TInboxDone done) override {
        Post([this, done] {
            std::string error;
            const std::vector<TSmsReceived> got = ListDialogue(error);
            // Success means no error: a listing or reading that failed partway answers no messages
            // and the reason.
            return [done, got, error] { done(error.empty(), got, error); };
        });
    }

    void DeleteFromInbox(std::vector<int> indices, TDeleteDone done) override {
        Post([this, indices, done] {
            std::string error;
            const std::vector<int> kept = DeleteDialogue(indices, error);
            // `kept` holds the indices not deleted: all of them when the port does not open.
            return [done, kept, error] { done(kept, error); };
        });
    }

private:
    // Runs `work` on a thread of its own, the modem's uses one at a time,
    // and what it answers on the event loop of the thread that posted it.
    void Post(std::function<std::function<void()>()> work) {
        // owner_ belongs to the thread that made the channel, so a queued call on it runs there.
        QObject* owner = &owner_;
        // Finished jobs are joined here, so jobs_ does not grow with every message; one still
        // running stays for a later Post or the destructor. Only Post and the destructor touch
        // jobs_; a worker only sets its flag.
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (!*it->finished) {
                ++it;
                continue;
            }
            it->thread.join();
            it = jobs_.erase(it);
        }
        auto finished = std::make_shared<std::atomic<bool>>(false);
        jobs_.push_back({std::thread([this, work, owner, finished] {
                             std::function<void()> answer;
                             {
                                 // modem_ lets one dialogue at a time hold the port; the others
                                 // wait their turn.
                                 std::lock_guard<std::mutex> turn(modem_);
                                 answer = work();
                             }
                             // The answer is queued before the flag is set, so a thread found
                             // finished has nothing left to do but end.
                             QMetaObject::invokeMethod(owner, answer, Qt::QueuedConnection);
                             *finished = true;
                         }),
                         finished});
    }

    // The port opened, in text mode; null with the reason in `why`.
    std::unique_ptr<ISerialDevice> OpenModem(std::string& why) {
        auto modem = TPosixSerialDevice::Open(port_, &why);
        if (!modem) {
            why = port_ + ": " + why;
            return nullptr;
        }
        TLineSettings line;
        if (modem->GetSettings(line)) {
            // 115200 baud is set only when the current settings could be read.
            line.baud = 115200;
            modem->SetSettings(line);
        }
        // Whatever came while the port was closed (the announcements of
        // new messages among it) says nothing the listing will not.
        modem->Purge(true, true);
        std::string answer;
        // AT+CMGF=1 selects text mode, which every dialogue and parser here expects.
        if (!Say(*modem, "AT+CMGF=1\r", {"OK"}, answer)) {
            why = "the modem did not take AT+CMGF=1: " + Shown(answer);
            return nullptr;
        }
        return modem;
    }

    TDelivery SendDialogue(const std::string& number, const std::string& text) {
        std::string why;
        const auto modem = OpenModem(why);
        if (!modem) return {false, why};
        std::string answer;
        // The modem prompts with '>' for the text.
        if (!Say(*modem, "AT+CMGS=\"" + number + "\"\r", {">"}, answer))
            return {false, "the modem did not take AT+CMGS: " + Shown(answer)};
        // Ctrl-Z (0x1A) ends the text and sends it; the +CMGS line with the message reference
        // shows it left.
        if (!Say(*modem, text + "\x1A", {"+CMGS:"}, answer))
            return {false, "the modem did not send the message: " + Shown(answer)};
        // The final OK after +CMGS: the reference is what counts.
        return {true, Shown(answer)};
    }

    // The listing names the messages, and each is read alone: see
    // ParseSmsListing.
    std::vector<TSmsReceived> ListDialogue(std::string& why) {
        const auto modem = OpenModem(why);
        if (!modem) return {};
        TSmsListing listing;
        // On failure `why` is already set and ReadInbox reports no success.
        if (!Ask(*modem, "AT+CMGL=\"ALL\"\r", ParseSmsListing, listing, why)) return {};
        if (!listing.error.empty()) {
            why = "the modem did not list its messages: " + listing.error;
            return {};
        }
        std::vector<TSmsReceived> out;
        for (const int index : listing.indices) {
            TSmsReading reading;
            // A failed reading discards the messages read before it as well.
            if (!Ask(*modem, "AT+CMGR=" + std::to_string(index) + "\r", ParseSmsReading, reading,
                     why))
                return {};
            // None there: an index a text named.
            if (reading.found) out.push_back({index, reading.from, reading.text});
        }
        return out;
    }

    // Writes `command` and reads until `parse` finds the answer complete;
    // then waits until the modem is quiet, so that what a text made look
    // like the end is not taken as the next answer.
    template <class TAnswer>
    bool Ask(ISerialDevice& modem, const std::string& command, TAnswer (*parse)(const std::string&),
             TAnswer& got, std::string& why) {
        // The command without its carriage return, for the reasons given.
        const std::string shown = command.substr(0, command.size() - 1);
        std::string answer;
        if (!modem.WriteAll(reinterpret_cast<const std::uint8_t*>(command.data()),
                            command.size())) {
            why = "cannot write to " + port_;
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        // Each round parses the whole answer again, since EachLine sees only complete lines.
        while (!(got = parse(answer)).complete) {
            if (!ReadMore(modem, deadline, answer)) {
                why = "the modem did not answer " + shown + ": " + Shown(answer);
                return false;
            }
        }
        // Reads on while bytes keep coming within Settled() and drops them; a modem still talking
        // past the original deadline fails.
        for (std::string rest; ReadMore(modem, Settled(), rest); rest.clear())
            if (std::chrono::steady_clock::now() > deadline) {
                why = "the modem did not stop answering " + shown;
                return false;
            }
        return true;
    }

    // A modem answers a command in one go: this long without a byte, and
    // the answer is over.
    std::chrono::steady_clock::time_point Settled() const {
        // At most 100 ms, less with a shorter time-out: with 50 ms, 50 ms of quiet ends the
        // answer.
        return std::chrono::steady_clock::now() +
               std::min<std::chrono::milliseconds>(timeout_, std::chrono::milliseconds(100));
    }

    std::vector<int> DeleteDialogue(const std::vector<int>& indices, std::string& why) {
        const auto modem = OpenModem(why);
        // Nothing can be deleted without the port: all the indices are kept.
        if (!modem) return indices;
        std::vector<int> kept;
        for (const int index : indices) {
            std::string answer;
            const std::string command = "AT+CMGD=" + std::to_string(index) + "\r";
            // Each index is deleted on its own; the reasons for failures are joined with "; ".
            if (Say(*modem, command, {"OK"}, answer)) continue;
            kept.push_back(index);
            why += (why.empty() ? "" : "; ") + std::string("the modem did not delete message ") +
                   std::to_string(index) + ": " + Shown(answer);
        }
        return kept;
    }

    // Writes `command` and reads until a line holds `wanted`, an error
    // comes, or the time-out.
    bool Say(ISerialDevice& modem, const std::string& command,
             const std::vector<std::string>& wanted, std::string& answer) {
        answer.clear();
        if (!modem.WriteAll(reinterpret_cast<const std::uint8_t*>(command.data()),
                            command.size())) {
            answer = "cannot write to " + port_;
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        while (true) {
            // Looked for anywhere in the answer, not per line, before each read: the '>' prompt
            // comes without a line end.
            for (const std::string& w : wanted)
                if (answer.find(w) != std::string::npos) return true;
            // Checked before each read, so a refusal ends the wait at once instead of at the
            // time-out.
            if (Refused(answer)) return false;
            if (!ReadMore(modem, deadline, answer)) return false;
        }
    }

    // Adds what the modem says next; false (and why, in `answer`) when it
    // says nothing more by `deadline`.
    bool ReadMore(ISerialDevice& modem, std::chrono::steady_clock::time_point deadline,
                  std::string& answer) {
        if (modem.WaitReadable(deadline) != TWaitResult::Readable) {
            // The reason is added to what was said so far, so the caller's message shows both.
            answer += answer.empty() ? "no answer" : " (then nothing more)";
            return false;
        }
        std::uint8_t buf[256];
        const long n = modem.Read(buf, sizeof buf);
        if (n < 0) {
            answer += " (read failed)";
            return false;
        }
        answer.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        return true;
    }

    // A line of its own that says ERROR: the modem's echo of a text that
    // happens to hold the word is no refusal.
    static bool Refused(const std::string& answer) {
        std::size_t start = 0;
        while (start < answer.size()) {
            const auto end = answer.find_first_of("\r\n", start);
            const std::string line =
                answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // An error on the last, unfinished line is no refusal yet; its line end may still be
            // coming.
            if (FinalError(line)) return end != std::string::npos;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return false;
    }

    // Control bytes become spaces and leading spaces go: "\r\nOK\r\n" gives "OK" and two trailing
    // spaces.
    static std::string Shown(std::string text) {
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        const auto first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first);
    }

    const std::string port_;
    const std::chrono::milliseconds timeout_;
    struct TJob {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex modem_;
    std::vector<TJob> jobs_;
    QObject owner_;
};

} // namespace

// Each channel has its own port, time-out, lock and threads.
std::unique_ptr<ISmsModem> MakeSmsChannel(std::string port, std::chrono::milliseconds timeout) {
    return std::make_unique<TSmsChannel>(std::move(port), timeout);
}

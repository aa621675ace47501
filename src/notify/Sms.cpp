// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sms.h"

#include "PosixSerial.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kLongest = 160;
constexpr char kEllipsis[] = "...";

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
        if (c >= 0xC0) {
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                ++i;
            out += '?';
        } else if (c == '\n') {
            out += ' ';
        } else {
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
    if (Septets(body) + Septets(end) <= kLongest) return body + end;
    const std::size_t room = kLongest - std::min(kLongest, Septets(end) + Septets(kEllipsis));
    std::string cut;
    for (const char c : body) {
        if (Septets(cut) + (TwoSeptets(c) ? 2 : 1) > room) break;
        cut += c;
    }
    return cut + kEllipsis + end;
}

std::string SmsMessage(const TNotification& n) {
    const TNotifyEvent& e = n.event;
    if (n.kind == TNotifyKind::Test) return SmsText("TEST from the supervision service", "");
    std::string text = NotifySummary(e, n.kind);
    if (!e.value.empty()) text += " " + e.value;
    if (!e.limit.empty()) text += " limit " + e.limit;
    text += " " + NotifyTimeText(e.timeMs);
    // The reference lets the receiver tell a message sent again.
    return SmsText(text, " id " + e.alarm + " #" + n.id.substr(0, n.id.find('.')));
}

namespace {

class TSmsChannel : public INotifyChannel {
public:
    TSmsChannel(std::string port, std::chrono::milliseconds timeout)
        : port_(std::move(port)), timeout_(timeout) {}
    ~TSmsChannel() override {
        for (TJob& job : jobs_)
            job.thread.join();
    }

    void Send(const TNotification& n, TDone done) override {
        const std::string number = n.address;
        const std::string text = SmsMessage(n);
        QObject* owner = &owner_;
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (!*it->finished) {
                ++it;
                continue;
            }
            it->thread.join();
            it = jobs_.erase(it);
        }
        auto finished = std::make_shared<std::atomic<bool>>(false);
        jobs_.push_back({std::thread([this, number, text, done, owner, finished] {
                             TDelivery d;
                             {
                                 // One modem: messages take turns.
                                 std::lock_guard<std::mutex> turn(modem_);
                                 d = Dialogue(number, text);
                             }
                             QMetaObject::invokeMethod(
                                 owner, [done, d] { done(d); }, Qt::QueuedConnection);
                             *finished = true;
                         }),
                         finished});
    }

private:
    TDelivery Dialogue(const std::string& number, const std::string& text) {
        std::string why;
        const auto modem = TPosixSerialDevice::Open(port_, &why);
        if (!modem) return {false, port_ + ": " + why};
        TLineSettings line;
        if (modem->GetSettings(line)) {
            line.baud = 115200;
            modem->SetSettings(line);
        }
        modem->Purge(true, true);
        std::string answer;
        if (!Say(*modem, "AT+CMGF=1\r", {"OK"}, answer))
            return {false, "the modem did not take AT+CMGF=1: " + Shown(answer)};
        if (!Say(*modem, "AT+CMGS=\"" + number + "\"\r", {">"}, answer))
            return {false, "the modem did not take AT+CMGS: " + Shown(answer)};
        if (!Say(*modem, text + "\x1A", {"+CMGS:"}, answer))
            return {false, "the modem did not send the message: " + Shown(answer)};
        // The final OK after +CMGS: the reference is what counts.
        return {true, Shown(answer)};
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
            for (const std::string& w : wanted)
                if (answer.find(w) != std::string::npos) return true;
            if (Refused(answer)) return false;
            if (modem.WaitReadable(deadline) != TWaitResult::Readable) {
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
        }
    }

    // A line of its own that says ERROR: the modem's echo of a text that
    // happens to hold the word is no refusal.
    static bool Refused(const std::string& answer) {
        std::size_t start = 0;
        while (start < answer.size()) {
            const auto end = answer.find_first_of("\r\n", start);
            const std::string line =
                answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (line == "ERROR" || line.rfind("+CMS ERROR", 0) == 0 ||
                line.rfind("+CME ERROR", 0) == 0)
                return end != std::string::npos;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return false;
    }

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

std::unique_ptr<INotifyChannel> MakeSmsChannel(std::string port,
                                               std::chrono::milliseconds timeout) {
    return std::make_unique<TSmsChannel>(std::move(port), timeout);
}

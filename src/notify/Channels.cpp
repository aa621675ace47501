// SPDX-License-Identifier: GPL-3.0-or-later
#include "Channels.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <ctime>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace {

// Header values come partly from the line (device names): nothing in them
// may end the header early.
std::string OneLine(std::string text) {
    // Control bytes and DEL become spaces, so "a\r\nb" gives "a  b"; bytes of 0x80 and above stay,
    // so UTF-8 text passes unchanged.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

bool Ascii(const std::string& text) {
    // Called after OneLine has removed control bytes, so only bytes above 0x7E still matter.
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

// Three input bytes become four characters, and a short final group is padded with '=': "ab" gives
// "YWI=".
std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// A subject with non-ASCII text (site names are UTF-8) as an encoded word.
std::string HeaderText(const std::string& text) {
    const std::string line = OneLine(text);
    // The whole line becomes one encoded word as soon as any byte is non-ASCII.
    return Ascii(line) ? line : "=?UTF-8?B?" + Base64(line) + "?=";
}

// The message id as a Message-ID's local part takes it.
std::string IdPart(const std::string& id) {
    // Every other byte becomes "=" plus two hex digits: "a/b" gives "a=2Fb". The four-byte buffer
    // fits "=XX" and its terminator.
    std::string out;
    for (const char c : id) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-') {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

std::string TimeText(std::int64_t ms, const char* format) {
    // Milliseconds are cut to whole seconds and shown in the local time zone.
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// Runs one program per message; the process ends with the answer or is
// killed at the time-out.
class TProcessChannel : public INotifyChannel {
public:
    TProcessChannel(std::string program, std::chrono::milliseconds timeout, bool mail)
        : program_(std::move(program)), timeout_(timeout), mail_(mail) {}

    void Send(const TNotification& message, TDone done) override {
        // owner_ parents the process and the process parents the timer, so deleting the process
        // also deletes its timer.
        auto* process = new QProcess(&owner_);
        auto* timer = new QTimer(process);
        // Time-out, start failure and the end of the process can each call finish; the shared flag
        // lets only the first answer, so the finished signal after a time-out kill is ignored.
        auto finished = std::make_shared<bool>(false);
        const auto finish = [process, finished, done](const TDelivery& d) {
            if (*finished) return;
            *finished = true;
            // Answer and clean up from the event loop, never inside a
            // signal of the process itself.
            QTimer::singleShot(0, process, [process, done, d] {
                // A killed program is reaped before its process goes.
                if (process->state() == QProcess::NotRunning)
                    process->deleteLater();
                else
                    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
                done(d);
            });
        };
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        std::string input;
        if (mail_) {
            // Standard sendmail options: -t takes the recipients from the To header, and -i keeps
            // a line holding only "." from ending the input.
            process->setArguments({"-t", "-i"});
            input = MailText(message, message.createdMs);
        } else {
            const TNotifyEvent& e = message.event;
            const std::pair<const char*, std::string> vars[] = {
                {"TVS_NOTIFICATION_ID", message.id},
                {"TVS_KIND", std::string(NotifyKindName(message.kind))},
                {"TVS_CONTACT", message.contact},
                {"TVS_ALARM", e.alarm},
                {"TVS_SITE", e.site},
                {"TVS_SOURCE", e.source},
                {"TVS_PRIORITY", e.priority},
                {"TVS_STATE", e.toState},
                {"TVS_VALUE", e.value},
                {"TVS_LIMIT", e.limit},
                {"TVS_TEXT", e.text},
                {"TVS_SUMMARY", NotifySummary(e, message.kind)},
            };
            // OneLine keeps every variable to a single line.
            for (const auto& [name, value] : vars)
                env.insert(name, QString::fromStdString(OneLine(value)));
            input = HookJson(message);
        }
        process->setProcessEnvironment(env);
        process->setProgram(QString::fromStdString(program_));
        // Whole seconds for the time-out message; below one second the time-out is shown in
        // milliseconds: 1500 ms gives "1 s", 500 ms gives "500 ms".
        const long long seconds = timeout_.count() / 1000;
        // Its own process group, so that the time-out ends what it started
        // too (a shell script's sleep or curl would outlive a kill of the
        // shell alone, and keep its output pipes open).
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        QObject::connect(timer, &QTimer::timeout, process, [process, finish, seconds, this] {
            // A negative pid sends the signal to the whole process group set up by setpgid.
            if (const qint64 pid = process->processId(); pid > 0)
                ::kill(-static_cast<pid_t>(pid), SIGKILL);
            process->kill();
            finish({false, "no answer within " +
                               (seconds > 0 ? std::to_string(seconds) + " s"
                                            : std::to_string(timeout_.count()) + " ms") +
                               ": killed"});
        });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, finish, this](QProcess::ProcessError error) {
                             // Only FailedToStart answers here; other errors of a started process
                             // also lead to finished or to the time-out.
                             if (error == QProcess::FailedToStart)
                                 finish({false, program_ + " cannot be run: " +
                                                    process->errorString().toStdString()});
                         });
        QObject::connect(
            process, &QProcess::finished, process,
            [process, finish, this](int code, QProcess::ExitStatus status) {
                // Only the first line of standard error is kept, cut to 200 bytes, as the reason
                // shown with the answer.
                const std::string said = FirstLine(process->readAllStandardError().toStdString());
                if (status != QProcess::NormalExit)
                    finish({false, program_ + " crashed"});
                else if (code != 0)
                    finish({false, program_ + " ended with status " + std::to_string(code) +
                                       (said.empty() ? std::string() : ": " + said)});
                else
                    finish({true, said});
            });
        timer->setSingleShot(true);
        timer->start(timeout_);
        QObject::connect(process, &QProcess::started, process, [process, input] {
            // Closing the write channel after the one write gives the program end of input, so a
            // program that reads until end of input can finish.
            process->write(input.data(), static_cast<qint64>(input.size()));
            process->closeWriteChannel();
        });
        process->start();
    }

private:
    static std::string FirstLine(std::string text) {
        const auto end = text.find('\n');
        if (end != std::string::npos) text.resize(end);
        if (text.size() > 200) text.resize(200);
        return OneLine(text);
    }

    const std::string program_;
    const std::chrono::milliseconds timeout_;
    const bool mail_;
    // Parent of the running processes: a channel that goes away kills
    // what it still runs.
    QObject owner_;
};

} // namespace

std::string NotifyTimeText(std::int64_t ms) {
    // The same local-time form for every event time in mails and hook input.
    return TimeText(ms, "%Y-%m-%d %H:%M:%S %z");
}

std::string MailText(const TNotification& n, std::int64_t nowMs) {
    const TNotifyEvent& e = n.event;
    std::string m;
    // Header lines end in "\n" alone; the blank line below ends the header.
    m += "To: " + n.address + "\n";
    m += "Subject: " + HeaderText(NotifySummary(e, n.kind)) + "\n";
    m += "Message-ID: <" + IdPart(n.id) + "@tvsupervisord>\n";
    m += "Date: " + TimeText(nowMs, "%a, %d %b %Y %H:%M:%S %z") + "\n";
    m += "MIME-Version: 1.0\n";
    m += "Content-Type: text/plain; charset=UTF-8\n";
    m += "Content-Transfer-Encoding: 8bit\n";
    m += "Auto-Submitted: auto-generated\n";
    m += "\n";
    // A test notification carries only its text; other kinds get one line per field, and fields
    // with empty values are left out.
    if (n.kind == TNotifyKind::Test) {
        m += e.text + "\n";
    } else {
        const auto line = [&m](const char* name, const std::string& value) {
            if (!value.empty()) m += std::string(name) + ": " + value + "\n";
        };
        line("Site", e.site.empty() ? "(the supervision service)" : e.site);
        line("Device", e.device);
        line("Parameter", e.parameter);
        line("State", e.toState + " (was " + e.fromState + ")");
        line("Priority", e.priority);
        line("Value", e.value);
        line("Limit", e.limit);
        line("Time", NotifyTimeText(e.timeMs));
        line("What", e.text);
        line("Alarm id", e.alarm);
        m += "\nTo acknowledge: tvsupervisor-cli ack '" + e.alarm + "'\n";
    }
    // "-- " followed by a newline is the usual mail signature separator.
    m += "\n-- \nNotification " + n.id + " to " + n.contact + " (" +
         std::string(NotifyKindName(n.kind)) + ")\n";
    return m;
}

std::string HookJson(const TNotification& n) {
    // Starts from the event's own object; the keys set below replace any keys of the same name.
    nlohmann::json j = nlohmann::json::parse(EventJson(n.event));
    j["notification"] = n.id;
    j["kind"] = NotifyKindName(n.kind);
    j["contact"] = n.contact;
    j["rule"] = n.rule;
    j["summary"] = NotifySummary(n.event, n.kind);
    j["time"] = NotifyTimeText(n.event.timeMs);
    // Compact output on one line; invalid UTF-8 is replaced instead of making dump throw, and the
    // newline ends the record.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::unique_ptr<INotifyChannel> MakeMailChannel(std::string sendmail,
                                                std::chrono::milliseconds timeout) {
    // Both factories return the same class; only the mail flag differs, which picks mail text on
    // stdin or environment variables and JSON.
    return std::make_unique<TProcessChannel>(std::move(sendmail), timeout, true);
}

std::unique_ptr<INotifyChannel> MakeCommandChannel(std::string program,
                                                   std::chrono::milliseconds timeout) {
    return std::make_unique<TProcessChannel>(std::move(program), timeout, false);
}

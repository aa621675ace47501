// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's GSM modem on a pseudo-terminal of its own, served by a
// thread, for tests of the program's side of the SMS dialogue: what the
// program wrote, what the modem sent and holds, and messages to deliver.
#pragma once

#include "LineFront.h"
#include "Pty.h"
#include "ReferenceSite.h"
#include "SiteJson.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

class TSimGsmModem {
public:
    TSimGsmModem()
        : site_(sim::ParseSite(sim::kReferenceSite, "reference")), line_(pty_.Master()),
          front_(site_, line_, {}, {}, sim::TModemFront::TKind::Gsm, site_.Config().modem),
          start_(std::chrono::steady_clock::now()) {
        // Held open, in raw mode, so that the program's closing the port
        // between two uses hangs nothing up.
        slave_ = ::open(pty_.Path().c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        if (slave_ >= 0 && ::tcgetattr(slave_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slave_, TCSANOW, &t);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~TSimGsmModem() {
        stop_ = true;
        thread_.join();
        if (slave_ >= 0) ::close(slave_);
    }
    TSimGsmModem(const TSimGsmModem&) = delete;
    TSimGsmModem& operator=(const TSimGsmModem&) = delete;

    const std::string& Path() const { return pty_.Path(); }
    // Every byte the program wrote so far.
    std::string Heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }
    std::vector<sim::TSmsMessage> Sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return front_.SentSms();
    }
    std::size_t Stored() {
        std::lock_guard<std::mutex> lock(mutex_);
        return front_.StoredSms().size();
    }
    int Deliver(const std::string& from, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return front_.ReceiveSms(from, text, "26/12/13,21:00:00+04", Now());
    }
    void Mute(bool muted) {
        std::lock_guard<std::mutex> lock(mutex_);
        front_.SetMuted(muted);
    }

private:
    class TMasterLine : public sim::ISimLine {
    public:
        explicit TMasterLine(int fd) : fd_(fd) {}
        void Write(const Bytes& bytes) override {
            [[maybe_unused]] const auto n = ::write(fd_, bytes.data(), bytes.size());
        }
        void SetModemLines(std::uint8_t) override {}

    private:
        int fd_;
    };

    sim::Millis Now() const {
        return std::chrono::duration_cast<sim::Millis>(std::chrono::steady_clock::now() - start_);
    }
    void Serve() {
        while (!stop_) {
            pollfd p{pty_.Master(), POLLIN, 0};
            const int ready = ::poll(&p, 1, 5);
            std::lock_guard<std::mutex> lock(mutex_);
            const sim::Millis now = Now();
            std::uint8_t buf[512];
            const ssize_t n = ready > 0 ? ::read(pty_.Master(), buf, sizeof buf) : 0;
            if (n > 0) {
                heard_.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
                front_.Receive(buf, static_cast<std::size_t>(n), now);
            }
            front_.Advance(now);
        }
    }

    TTestPty pty_;
    int slave_ = -1;
    sim::TSite site_;
    TMasterLine line_;
    sim::TModemFront front_;
    const std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::string heard_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

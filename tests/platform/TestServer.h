// SPDX-License-Identifier: GPL-3.0-or-later
// A one-connection TCP server on the loopback address, on a port the kernel
// picks, that a test drives byte by byte: the far side of a serial device
// server's line.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class TTestServer {
public:
    TTestServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 1) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~TTestServer() {
        Drop();
        if (listen_ >= 0) ::close(listen_);
    }
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    // Takes the connection the device makes (it is queued by the kernel, so
    // the device may connect first).
    bool Accept(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
        conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        return conn_ >= 0;
    }
    void Send(const std::vector<std::uint8_t>& b) {
        [[maybe_unused]] auto r = ::send(conn_, b.data(), b.size(), MSG_NOSIGNAL);
    }
    // What arrived until `want` bytes are there or `wait` has passed.
    std::vector<std::uint8_t> Receive(std::size_t want,
                                      std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::vector<std::uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p{conn_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            std::uint8_t buf[512];
            const auto n = ::recv(conn_, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    // Closes the connection, as a server that goes away does.
    void Drop() {
        if (conn_ >= 0) ::close(conn_);
        conn_ = -1;
    }

private:
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP endpoint's server: libmicrohttpd, driven from the Qt event loop
// of the thread that starts it. The server's epoll descriptor is watched
// by a socket notifier and its timeouts by a timer, so every request is
// handed to the handler on that thread, between the site workers' reports,
// and the handler may use what that thread owns (the store, the alarm
// engine) without a lock.
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

struct THttpRequest {
    std::string method;
    // Decoded, without the query.
    std::string path;
    // As sent, after the '?'.
    std::string query;
    std::string body;
    // Basic credentials, when the request carries them.
    bool hasCredentials = false;
    std::string user;
    std::string password;
};

struct THttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // A 401 that asks for basic credentials.
    bool askCredentials = false;
    // A 405's Allow header.
    std::string allow;
    // A 429's Retry-After header, in seconds; none when 0.
    int retryAfter = 0;
};

class THttpServer {
public:
    using THandler = std::function<THttpResponse(const THttpRequest&)>;

    struct TOptions {
        // An IP address (IPv6 without brackets) and a port, 0 for one the
        // system picks.
        std::string host;
        int port = 0;
        // PEM; TLS when both are given.
        std::string certPem;
        std::string keyPem;
        // Larger bodies are answered 413 and not read into memory.
        std::size_t maxBody = 64 * 1024;
    };

    explicit THttpServer(THandler handler);
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // False with the reason in Error().
    bool Start(const TOptions& options);
    void Stop();
    // The port it listens on (the one picked for port 0).
    int Port() const { return port_; }
    const std::string& Error() const { return error_; }
    // Where the server's own complaints go (a connection that broke off,
    // a TLS handshake that failed).
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

    // The callbacks of the library; public only for its C interface.
    struct TState;
    bool Access(MHD_Connection* connection, const char* url, const char* method, const char* upload,
                std::size_t* uploadSize, void** state);
    void Complain(const std::string& text);

private:
    void Run();
    void Schedule();

    THandler handler_;
    TOptions options_;
    MHD_Daemon* daemon_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer timer_;
    int port_ = 0;
    bool starting_ = false;
    std::string error_;
    std::function<void(const std::string&)> log_;
};

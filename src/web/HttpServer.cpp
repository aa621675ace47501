// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <microhttpd.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <vector>

// What one request has brought so far, from its first line to its end.
struct THttpServer::TState {
    // The request's target as sent, with its query.
    std::string uri;
    bool started = false;
    std::string body;
    bool tooLarge = false;
    std::size_t discarded = 0;
};

namespace {

// Seconds a connection may stay silent: a client that opens connections
// and sends nothing does not keep them for long.
constexpr unsigned kIdleSeconds = 15;
// Connections at once; the clients are a few scrapers, windows and scripts.
constexpr unsigned kConnections = 64;
// Connections at once from one address: one client cannot take them all.
constexpr unsigned kConnectionsPerAddress = 16;
constexpr char kRealm[] = "tvsupervisord";
// A body too large is still read, without being kept, up to this much, so
// that the client, which is sending it, reads the refusal instead of a
// connection reset under it; beyond this the connection is closed.
constexpr std::size_t kMostDiscarded = 1u << 20;

void* OnUri(void*, const char* uri, MHD_Connection*) {
    auto* state = new THttpServer::TState;
    state->uri = uri ? uri : "";
    return state;
}

void OnCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<THttpServer::TState*>(*state);
    *state = nullptr;
}

MHD_Result OnAccess(void* server, MHD_Connection* connection, const char* url, const char* method,
                    const char*, const char* upload, std::size_t* uploadSize, void** state) {
    // Nothing may unwind through the library's C frames: what the request's
    // own handling did not answer closes the connection.
    try {
        return static_cast<THttpServer*>(server)->Access(connection, url, method, upload,
                                                         uploadSize, state)
                   ? MHD_YES
                   : MHD_NO;
    } catch (...) {
        return MHD_NO;
    }
}

void OnLog(void* server, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    static_cast<THttpServer*>(server)->Complain(line);
}

bool Queue(MHD_Connection* connection, const THttpResponse& answer) {
    MHD_Response* response = MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return false;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (!answer.allow.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, answer.allow.c_str());
    if (answer.retryAfter > 0)
        MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER,
                                std::to_string(answer.retryAfter).c_str());
    const MHD_Result queued =
        answer.askCredentials && answer.status == MHD_HTTP_UNAUTHORIZED
            ? MHD_queue_basic_auth_fail_response(connection, kRealm, response)
            : MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

THttpResponse Refusal(int status, const std::string& why) {
    THttpResponse r;
    r.status = status;
    r.body = nlohmann::json{{"error", why}}.dump() + "\n";
    return r;
}

} // namespace

THttpServer::THttpServer(THandler handler) : handler_(std::move(handler)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Run(); });
}

THttpServer::~THttpServer() {
    Stop();
}

bool THttpServer::Start(const TOptions& options) {
    Stop();
    options_ = options;
    error_.clear();
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    unsigned flags = MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
    if (inet_pton(AF_INET, options.host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(options.port));
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, options.host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(options.port));
        address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        error_ = options.host + " is not an IP address";
        return false;
    }
    const bool tls = !options.certPem.empty() && !options.keyPem.empty();
    if (tls) flags |= MHD_USE_TLS;

    // The library's C interface passes callbacks as integers in its array.
    // The logger comes first: the library reads the options in order, and
    // a failure to bind found before it would be printed, not reported.
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&OnLog), this},
        {MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr*>(address)},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&OnUri), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnCompleted), this},
        {MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, kConnections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress, nullptr},
    };
    if (tls) {
        items.push_back(
            {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(options_.certPem.c_str())});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(options_.keyPem.c_str())});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});

    starting_ = true;
    daemon_ = MHD_start_daemon(flags, static_cast<std::uint16_t>(options.port), nullptr, nullptr,
                               &OnAccess, this, MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    starting_ = false;
    if (!daemon_) {
        if (error_.empty())
            error_ = tls ? "the server does not start (is the certificate or key not PEM?)"
                         : "the server does not start";
        return false;
    }
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    const MHD_DaemonInfo* epoll = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    if (!bound || !epoll) {
        error_ = "the server does not tell its port and descriptor";
        Stop();
        return false;
    }
    port_ = bound->port;
    notifier_ = std::make_unique<QSocketNotifier>(epoll->epoll_fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Run(); });
    Schedule();
    return true;
}

void THttpServer::Stop() {
    timer_.stop();
    notifier_.reset();
    if (daemon_) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    port_ = 0;
}

void THttpServer::Run() {
    if (!daemon_) return;
    MHD_run(daemon_);
    Schedule();
}

void THttpServer::Schedule() {
    MHD_UNSIGNED_LONG_LONG ms = 0;
    if (MHD_get_timeout(daemon_, &ms) != MHD_YES) {
        timer_.stop();
        return;
    }
    // A connection the library has more to do for asks for 0; the longest
    // wait is its idle timeout.
    timer_.start(static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(ms, kIdleSeconds * 1000ULL)));
}

void THttpServer::Complain(const std::string& text) {
    // A failed start is the caller's error; later complaints are logged.
    if (starting_) {
        if (error_.empty()) error_ = text;
        return;
    }
    if (log_) log_("HTTP: " + text);
}

bool THttpServer::Access(MHD_Connection* connection, const char* url, const char* method,
                         const char* upload, std::size_t* uploadSize, void** opaque) {
    auto* state = static_cast<TState*>(*opaque);
    if (!state) return false;
    if (!state->started) {
        // A body announced too large is not kept; one far too large is
        // refused before it is read.
        state->started = true;
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        unsigned long long n = 0;
        if (length) {
            const char* end = length + std::strlen(length);
            const auto parsed = std::from_chars(length, end, n);
            if (parsed.ec == std::errc() && parsed.ptr == end && n > options_.maxBody) {
                if (n > kMostDiscarded)
                    return Queue(connection,
                                 Refusal(413, "the body is larger than " +
                                                  std::to_string(options_.maxBody) + " bytes"));
                state->tooLarge = true;
            }
        }
        return true;
    }
    if (*uploadSize > 0) {
        // A body that grows too large is read to its end without being
        // kept, then refused; one that does not end is cut off.
        if (!state->tooLarge && state->body.size() + *uploadSize <= options_.maxBody) {
            state->body.append(upload, *uploadSize);
        } else {
            state->tooLarge = true;
            state->discarded += *uploadSize;
            if (state->discarded > kMostDiscarded) return false;
        }
        *uploadSize = 0;
        return true;
    }
    if (state->tooLarge)
        return Queue(connection, Refusal(413, "the body is larger than " +
                                                  std::to_string(options_.maxBody) + " bytes"));

    THttpRequest request;
    request.method = method ? method : "";
    request.path = url ? url : "";
    if (const auto mark = state->uri.find('?'); mark != std::string::npos)
        request.query = state->uri.substr(mark + 1);
    request.body = std::move(state->body);
    char* password = nullptr;
    if (char* user = MHD_basic_auth_get_username_password(connection, &password)) {
        request.hasCredentials = true;
        request.user = user;
        request.password = password ? password : "";
        MHD_free(user);
    }
    if (password) {
        // The password leaves no copy behind in freed memory.
        std::memset(password, 0, std::strlen(password));
        MHD_free(password);
    }
    THttpResponse answer;
    try {
        answer = handler_(request);
    } catch (const std::exception& e) {
        Complain(request.method + " " + request.path.substr(0, 200) + " failed: " + e.what());
        answer = Refusal(500, "the request could not be served");
    } catch (...) {
        Complain(request.method + " " + request.path.substr(0, 200) + " failed");
        answer = Refusal(500, "the request could not be served");
    }
    return Queue(connection, answer);
}

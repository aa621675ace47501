// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlSocket.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {
// A request is a few hundred bytes; anything this long is not one.
constexpr qint64 kMaxRequest = 64 * 1024;

// The one shape both sides use for a failure, {"ok": false, "error": why}, so the CLI reads a
// server refusal and a local failure alike.
nlohmann::json Refusal(const std::string& why) {
    return {{"ok", false}, {"error", why}};
}

// The group's name for the refusal text, or the number as text when the lookup fails or finds no
// entry.
std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group g{};
    group* found = nullptr;
    if (getgrgid_r(gid, &g, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}
} // namespace

// SO_PEERCRED gives the process, user and group of the peer. The user name starts as the uid in
// decimal and is replaced only when the password database has an entry for it.
std::optional<TPeer> PeerOf(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::nullopt;
    TPeer peer{cred.pid, cred.uid, cred.gid, std::to_string(cred.uid)};
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(cred.uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        peer.user = found->pw_name;
    return peer;
}

// Root, the service's own user and a primary group equal to `group` pass without a lookup. Anyone
// else needs a password entry, then a search of the supplementary groups. getgrouplist returns -1
// and sets `count` to the needed size when 64 slots are too few. For a user in 70 groups, the
// first call fails with count 70, the vector grows to 70, and the second call fills it.
bool MayChange(uid_t uid, gid_t gid, uid_t serviceUid, gid_t group) {
    if (uid == 0 || uid == serviceUid || gid == group) return true;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    return false;
}

TControlServer::TControlServer(THandler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(std::make_unique<QLocalServer>()) {
    // The socket file is readable and writable by its owner and group only. That is the first
    // gate; MayChange is the second.
    server_->setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] { Accept(); });
}

TControlServer::~TControlServer() = default;

bool TControlServer::Listen(const std::string& path) {
    // A name without a folder would go to the temporary folder, where no
    // client looks for it: a relative path is the working directory's, as
    // ControlRequest takes it.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        error_ = "cannot listen at " + path + ": " + error.message();
        return false;
    }
    const QString name = QString::fromStdString(absolute.string());
    // A socket file left by an earlier run would make listen fail, so it is removed first.
    QLocalServer::removeServer(name);
    if (server_->listen(name)) return true;
    error_ = "cannot listen at " + path + ": " + server_->errorString().toStdString();
    return false;
}

void TControlServer::Accept() {
    // Drains every connection that is waiting. Each socket is owned by the server and deleted once
    // the peer disconnects.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Serve(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have come before readyRead was connected, and no signal would announce them,
        // so they are served now.
        if (socket->bytesAvailable() > 0) Serve(socket);
    }
}

void TControlServer::Serve(QLocalSocket* socket) {
    // One request per connection: once answered, further readyRead signals are ignored.
    if (socket->property("answered").toBool()) return;
    // Waits for a whole line. After 64 KiB without one it answers anyway, and the cut text then
    // fails to parse into a refusal.
    if (!socket->canReadLine() && socket->bytesAvailable() < kMaxRequest) return;
    socket->setProperty("answered", true);
    nlohmann::json answer;
    const QByteArray line = socket->readLine(kMaxRequest);
    // Who asks is settled before the request is even parsed. The service's effective user and
    // group stand for its own user and group.
    const std::optional<TPeer> peer = PeerOf(static_cast<int>(socket->socketDescriptor()));
    if (!peer) {
        answer = Refusal("the system does not tell who is asking");
    } else if (!MayChange(peer->uid, peer->gid, geteuid(), getegid())) {
        answer = Refusal("permission denied: " + peer->user + " is not in the service's group " +
                         GroupName(getegid()));
    } else {
        // Parsing without exceptions: malformed text gives a discarded value, which is not an
        // object and so is refused.
        const nlohmann::json request = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (!request.is_object() || !request.contains("command") || !request["command"].is_string())
            answer = Refusal("not a request: a JSON object with a \"command\" is expected");
        else
            answer = handler_(request, *peer);
    }
    // The answer goes out as one line, and the connection is then closed from this side.
    socket->write(QByteArray::fromStdString(answer.dump() + "\n"));
    socket->flush();
    socket->disconnectFromServer();
}

nlohmann::json ControlRequest(const std::string& path, const nlohmann::json& request,
                              int timeoutMs) {
    const auto failed = [&path](const std::string& what) {
        return Refusal("cannot reach the service at " + path + ": " + what);
    };
    sockaddr_un address{};
    // sun_path must hold the path and its terminating NUL. A path exactly as long as the array is
    // therefore refused.
    if (path.size() >= sizeof address.sun_path) return failed("the path is too long");
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failed(std::strerror(errno));
    // Closes the descriptor on every return below.
    struct TClose {
        int fd;
        ~TClose() { close(fd); }
    } closer{fd};
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The socket is open to the service's group only: say so, since a
        // bare "Permission denied" leaves the operator guessing.
        if (errno == EACCES)
            return Refusal("permission denied: only root and the members of the service's group "
                           "may change alarms (the group that owns " +
                           path + ")");
        return failed(std::strerror(errno));
    }
    const std::string text = request.dump() + "\n";
    for (std::size_t sent = 0; sent < text.size();) {
        // MSG_NOSIGNAL turns a peer that already closed into an error instead of SIGPIPE.
        // Interrupted sends are retried.
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed(std::strerror(errno));
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    // One fixed deadline for the whole wait, so retries after EINTR or an empty poll never extend
    // it. An empty poll loops back to the deadline check, which gives the timeout message.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (reply.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return failed("no answer within " + std::to_string(timeoutMs) + " ms");
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(std::strerror(errno));
        // The peer closed or the reply outgrew the request limit: whatever came is handed to the
        // parser, which decides.
        if (n == 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
        if (reply.size() > static_cast<std::size_t>(kMaxRequest)) break;
    }
    nlohmann::json answer = nlohmann::json::parse(reply, nullptr, false);
    if (!answer.is_object()) return failed("the answer is not understood");
    return answer;
}

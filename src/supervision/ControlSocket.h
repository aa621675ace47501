// SPDX-License-Identifier: GPL-3.0-or-later
// The local control socket of the service: changing commands from the
// client (acknowledge, shelve, out of service, call). One request per
// connection, a JSON object on one line, answered by one JSON object on one
// line. Who asks is read from the socket's peer credentials, never from
// the request: only root, the service's own user and members of the
// service's group may change anything, and the journal names the user.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

// The process at the other end of a local socket.
struct TPeer {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    // The user's name; the number as text when the user has no entry.
    std::string user;
};

// The peer of a connected local socket; none when the system will not say.
std::optional<TPeer> PeerOf(int fd);
// Whether the user `uid` (primary group `gid`) is root, the service's own
// user, or a member of `group` (primary or supplementary).
bool MayChange(uid_t uid, gid_t gid, uid_t serviceUid, gid_t group);

class TControlServer : public QObject {
public:
    // What a request gets: the answer object. Runs on the server's thread.
    using THandler = std::function<nlohmann::json(const nlohmann::json& request, const TPeer&)>;

    TControlServer(THandler handler, QObject* parent = nullptr);
    ~TControlServer() override;

    // Listens at `path` (a stale socket file there is replaced; a relative
    // path is taken from the working directory), readable and writable by
    // the owner and the group only. False with the reason
    // in Error().
    bool Listen(const std::string& path);
    const std::string& Error() const { return error_; }

private:
    void Accept();
    void Serve(QLocalSocket* socket);

    THandler handler_;
    std::unique_ptr<QLocalServer> server_;
    std::string error_;
};

// The client's side: sends `request` to the service at `path` and waits up
// to `timeoutMs` for the answer. On failure the answer is {"ok": false,
// "error": "..."} with the reason.
nlohmann::json ControlRequest(const std::string& path, const nlohmann::json& request,
                              int timeoutMs = 10000);

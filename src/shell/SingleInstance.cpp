// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <unistd.h>

namespace {
constexpr int kConnectWaitMs = 1000;
}

TSingleInstance::TSingleInstance(const QString& key, const QString& folder, QObject* parent)
    : QObject(parent), serverName_(QStringLiteral("%1-%2").arg(key).arg(::getuid())),
      lock_(QDir(folder).filePath(serverName_ + QStringLiteral(".lock"))) {
    // A copy that hangs keeps its lock; one that died leaves a stale lock
    // that QLockFile recognises by the process id.
    lock_.setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance() {
    if (server_) server_->close();
}

bool TSingleInstance::Acquire() {
    if (!lock_.tryLock(0)) {
        AskFirstToRaise();
        return false;
    }
    // The lock is ours, so a socket of that name is left from a copy that
    // died.
    QLocalServer::removeServer(serverName_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            emit RaiseRequested();
        }
    });
    // Without the socket the copy still runs alone; only the raise request
    // of a second copy is lost.
    server_->listen(serverName_);
    return true;
}

void TSingleInstance::AskFirstToRaise() {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (socket.waitForConnected(kConnectWaitMs)) {
        socket.write("raise\n");
        socket.waitForBytesWritten(kConnectWaitMs);
        socket.disconnectFromServer();
    }
}

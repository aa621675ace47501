// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the supervision service's HTTP API that answers every
// GET of the sites and the alarms with documents the caller sets, for
// pictures of states a real service would take minutes to reach.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class TCannedService : public QObject {
public:
    QByteArray sites;
    QByteArray alarms;

    TCannedService() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { Answer(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

private:
    void Answer(QTcpSocket* s) {
        const QByteArray head = s->peek(4096);
        if (!head.contains("\r\n\r\n")) return;
        s->readAll();
        const QByteArray& body = head.contains(" /api/v1/sites") ? sites : alarms;
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                 "Content-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
    }
    QTcpServer server_;
};

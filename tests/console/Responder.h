// SPDX-License-Identifier: GPL-3.0-or-later
// A small HTTP responder of the tests' own: one request per connection,
// answered by a function of the test's and then closed.
#pragma once

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <vector>

// What a test checks of a request: the request line's method and path, the Authorization header as
// sent, and the body.
struct TRequest {
    QByteArray method;
    QByteArray path;
    QByteArray authorization;
    QByteArray body;
};

struct TAnswer {
    int status = 200;
    QByteArray body;
    // Take the request and never answer.
    bool silent = false;
};

// One request per connection, answered by `answer` and then closed.
class TResponder : public QObject {
public:
    std::function<TAnswer(const TRequest&)> answer;
    std::vector<TRequest> requests;

    // Listens on a free port of the local host; Url reports that port.
    TResponder() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // Parented to the responder so that open sockets go with it.
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
            }
        });
    }
    QUrl Url() const { return QUrl(QString("http://127.0.0.1:%1/").arg(server_.serverPort())); }
    // Only the POST requests, in the order received.
    std::vector<TRequest> Posts() const {
        std::vector<TRequest> posts;
        for (const TRequest& r : requests)
            if (r.method == "POST") posts.push_back(r);
        return posts;
    }
    // Counts by exact path, so a query string would make a different path.
    int Count(const QByteArray& path) const {
        return int(std::count_if(requests.begin(), requests.end(),
                                 [&path](const TRequest& r) { return r.path == path; }));
    }

private:
    // Bytes pile up per socket until the header's blank line and Content-Length bytes after it
    // have arrived. Only then is the request recorded and answered.
    void Read(QTcpSocket* s) {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        const qsizetype head = buffer.indexOf("\r\n\r\n");
        // The header is not complete yet, so it waits for the next readyRead.
        if (head < 0) return;
        TRequest r;
        qsizetype length = 0;
        const QList<QByteArray> lines = buffer.left(head).split('\n');
        // A request line such as "POST /api/v1/ack HTTP/1.1" gives the method and path.
        const QList<QByteArray> first = lines.front().trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") length = value.toLongLong();
            if (name == "authorization") r.authorization = value;
        }
        // With the blank line at 100 and a length of 20, it needs 124 bytes before it answers.
        if (buffer.size() < head + 4 + length) return;
        r.body = buffer.mid(head + 4, length);
        buffers_.remove(s);
        requests.push_back(r);
        const TAnswer a = answer(r);
        // The connection stays open without a reply, so the client waits until its own time-out.
        if (a.silent) return;
        // Content-Length and Connection: close delimit the body, and the socket closes after it is
        // written.
        s->write("HTTP/1.1 " + QByteArray::number(a.status) +
                 " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(a.body.size()) + "\r\n\r\n" + a.body);
        s->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

/*
 * Accepts connections in the constructor's handler and gathers bytes per socket until the header
 * block and its Content-Length body have both arrived. The parsed HttpRequest is then appended to
 * requests before it is passed to respond. The returned HttpResponse selects one of four replies:
 * none, an endless trickle, an immediate answer, or one sent after delayMs. Tests replace respond
 * and read requests, and take the address from baseUrl.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of the application's requests.
// Each request is recorded; the answer comes from `respond`, which may also
// choose to never answer (to let the client's time limit run out).
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace kavu::test {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray body;
    // The asked name is lower-cased to match the names stored at parse time, so "Content-Type"
    // finds "content-type"; the first match wins, and a missing header gives an empty array.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [k, v] : headers) {
            if (k == name.toLower())
                return v;
        }
        return {};
    }
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    // The request is recorded, but nothing is written and the socket stays open.
    bool hang = false;
    bool trickle = false;  // headers, then one byte now and then, never finishing
    int delayMs = 0;       // a slow server: the whole answer comes this much later
    // Written after Connection: close and before Content-Length.
    QByteArray headers = {};  // more header lines, each ending in CRLF
};

class HttpTestServer : public QObject {
public:
    std::function<HttpResponse(const HttpRequest&)> respond = [](const HttpRequest&) {
        return HttpResponse{};
    };
    QList<HttpRequest> requests;

    HttpTestServer()
    {
        // Every lambda uses the socket as its context, so it is dropped along with the socket,
        // which deletes itself after disconnecting.
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { onData(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port, which baseUrl reads back through
        // serverPort().
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }

private:
    void onData(QTcpSocket* socket)
    {
        // operator[] creates an empty buffer for a new socket, and bytes collect there until the
        // blank line that ends the headers.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        HttpRequest request;
        // Splitting on '\n' leaves '\r' at the end of each line; the trimmed() calls below remove
        // it.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name == "content-length")
                length = value.toLongLong();
        }
        // With the headers ending at index 100 and Content-Length 20, the body spans bytes 104 to
        // 123, so the buffer needs 124 bytes.
        if (buffer.size() < end + 4 + length)
            return;  // wait for the rest of the body
        request.body = buffer.mid(end + 4, length);
        // The buffer is dropped once a request is complete, so the next data on this socket starts
        // a new request.
        m_buffers.remove(socket);
        requests.append(request);
        // The request is already in requests, so respond can see it there.
        const HttpResponse response = respond(request);
        if (response.hang)
            return;
        if (response.trickle) {
            // The headers announce 100000 bytes but send only "{" and then one space every 100 ms,
            // so the body never completes; the timer is a child of the socket and is deleted with
            // it.
            socket->write("HTTP/1.1 200 X\r\nContent-Type: application/json\r\nContent-Length: "
                          "100000\r\n\r\n{");
            auto* drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            drip->start(100);
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
        out += "Content-Type: application/json\r\nConnection: close\r\n" + response.headers;
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        out += response.body;
        auto answer = [socket, out] {
            socket->write(out);
            socket->disconnectFromHost();
        };
        // With the socket as context, a delayed answer is dropped if the socket is gone before the
        // delay ends.
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, socket, answer);
        else
            answer();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

}  // namespace kavu::test

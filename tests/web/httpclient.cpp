/*
 * Sends bytes to a loopback server and collects one response by polling the socket inside
 * QTest::qWaitFor, which keeps the event loop turning. get builds the request text, rawRequest
 * opens the connection, and exchange writes, gathers and parses. A failed connection, a timeout or
 * an answer without a whole header leaves the status at 0.
 */
#include "httpclient.h"

#include <QTcpSocket>
#include <QTest>

namespace tarvelo::test {

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpResponse rawRequest(quint16 port, const QByteArray& bytes, int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                         timeoutMs))
        return {};
    return exchange(socket, bytes, timeoutMs);
}

HttpResponse exchange(QAbstractSocket& socket, const QByteArray& bytes, int timeoutMs) {
    HttpResponse response;
    socket.write(bytes);
    QByteArray received;
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    const bool complete = QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            if (headerEnd < 0) {
                headerEnd = received.indexOf("\r\n\r\n");
                // If the peer closes before the blank line, the wait ends at once with nothing
                // parsed: status 0, no headers, empty body.
                if (headerEnd < 0)
                    return socket.state() == QAbstractSocket::UnconnectedState;
                // Splitting at '\n' leaves a '\r' on each line but the last; trimmed() below
                // removes it from header values.
                const QList<QByteArray> lines = received.left(headerEnd).split('\n');
                const QList<QByteArray> status = lines.first().split(' ');
                response.status = status.size() > 1 ? status[1].toInt() : 0;
                length = 0;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon <= 0)
                        continue;
                    response.headers.append(
                        {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
                }
                length = response.header("Content-Length").toLongLong();
            }
            // The 4 is the blank line's own "\r\n\r\n": with headerEnd 60 and length 10, the
            // answer is whole at 74 bytes.
            return received.size() >= headerEnd + 4 + length;
        },
        timeoutMs);
    if (!complete)
        response.status = 0; // cut short: not a whole answer
    else if (headerEnd >= 0)
        response.body = received.mid(headerEnd + 4, length);
    return response;
}

HttpResponse get(quint16 port, const QByteArray& target, const QByteArrayList& headers) {
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray& line : headers)
        request += line + "\r\n";
    return rawRequest(port, request + "\r\n");
}

} // namespace tarvelo::test

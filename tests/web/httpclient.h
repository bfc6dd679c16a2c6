#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

class QAbstractSocket;

// A plain HTTP/1.1 client over a socket of its own, for tests that must send what no proper
// client would (unknown methods, bodies, endless paths). It runs the event loop while it waits,
// so a server in the same thread answers.
namespace tarvelo::test {

struct HttpResponse {
    int status = 0; // 0: no answer (the connection closed or the wait ran out)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

// Sends the bytes on a new connection to 127.0.0.1 and reads one response.
HttpResponse rawRequest(quint16 port, const QByteArray& bytes, int timeoutMs = 5000);

// Sends the bytes on a connected socket (a TLS one too) and reads one response, leaving the
// connection open for the next.
HttpResponse exchange(QAbstractSocket& socket, const QByteArray& bytes, int timeoutMs = 5000);

// A GET with the given extra header lines ("Name: value").
HttpResponse get(quint16 port, const QByteArray& target, const QByteArrayList& headers = {});

} // namespace tarvelo::test

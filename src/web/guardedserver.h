#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace tarvelo::web {

// Limits of what a client may send before the HTTP server sees it.
struct RequestLimits {
    int maxConnections = 2000;   // open connections, WebSockets included
    int maxTargetBytes = 2048;   // the path and query of a request line
    int maxHeaderBytes = 8192;   // request line and headers together
    int headerTimeoutMs = 10000; // to send a whole request once it has begun
    int idleTimeoutMs = 75000;   // between requests on a kept-alive connection
    QByteArray webSocketPath = QByteArrayLiteral("/ws"); // the one place a WebSocket may open
};

class RequestGuard;

// The listening socket of the service. It refuses connections over the limit, and it reads
// every request line and header block before the HTTP server does: anything but GET, a request
// with a body, an overlong path or header block, or a request that never ends is answered with
// its status code and the connection closed, so the server only ever parses small GETs.
class GuardedServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedServer(RequestLimits limits, QObject* parent = nullptr);
    ~GuardedServer() override;

    int openConnections() const { return m_open; }
    const RequestLimits& limits() const { return m_limits; }

    // The headers every answer carries (a strict content policy among them), as header lines.
    static const QByteArray& securityHeaderLines();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class RequestGuard;
    void sweep();

    RequestLimits m_limits;
    int m_open = 0;
    QSet<RequestGuard*> m_guards;
    QTimer m_sweep;
};

// Follows one connection's requests: where each header block ends and whether it may pass.
class RequestGuard : public QObject {
    Q_OBJECT
public:
    RequestGuard(GuardedServer& server, QTcpSocket& socket);
    ~RequestGuard() override;

    // Checks what has arrived; false when the connection has been refused and is closing.
    bool inspect(const QByteArray& fresh);
    void checkTimeouts();

private:
    // A status line, the reason in the body, and the connection closed after it.
    void refuse(int status, const QByteArray& reason, const QByteArray& extraHeaders = {});
    bool checkHeaderBlock(const QByteArray& block);

    QPointer<GuardedServer> m_server;
    QTcpSocket& m_socket;
    QByteArray m_pending;    // the current request's bytes so far (its header block only)
    QElapsedTimer m_since;   // since the current request began, or since the last one ended
    bool m_upgraded = false; // handed over to the WebSocket server: no more HTTP
    QElapsedTimer m_closed;  // since an upgraded connection was found closed
    bool m_refused = false;
};

} // namespace tarvelo::web

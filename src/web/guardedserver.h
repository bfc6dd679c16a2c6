#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QTcpSocket;
class QThread;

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
//
// A connection is held back until its first request is whole. One that asks for the WebSocket
// never reaches the HTTP server: it goes to the WebSocket sink, on the sink's thread; every other
// one goes to the HTTP server with its first request still unread.
class GuardedServer : public QTcpServer {
    Q_OBJECT
public:
    // Where the WebSockets go: the socket, moved to `thread`, unread, with no parent.
    using WebSocketSink = std::function<void(QTcpSocket*)>;

    explicit GuardedServer(RequestLimits limits, QObject* parent = nullptr);
    ~GuardedServer() override;

    void setWebSocketSink(QThread* thread, WebSocketSink sink);

    // Every connection open, those handed to the WebSocket sink included. Any thread.
    int openConnections() const { return m_open + m_handedOff->load(); }
    const RequestLimits& limits() const { return m_limits; }

    // The headers every answer carries (a strict content policy among them), as header lines.
    static const QByteArray& securityHeaderLines();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class RequestGuard;
    void sweep();
    // Called once the guard has passed the connection's first request.
    void release(RequestGuard* guard, bool webSocket);
    void handOver(RequestGuard* guard, bool webSocket);

    RequestLimits m_limits;
    std::atomic<int> m_open = 0; // connections this server's thread still follows
    std::shared_ptr<std::atomic<int>> m_handedOff = std::make_shared<std::atomic<int>>(0);
    QThread* m_sinkThread = nullptr;
    WebSocketSink m_sink;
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
    bool refused() const { return m_refused; }
    QTcpSocket& socket() const { return m_socket; }
    // The HTTP server now reads the connection: the bytes the guard has passed are its to read.
    void passedToHttp();

private:
    // A status line, the reason in the body, and the connection closed after it.
    void refuse(int status, const QByteArray& reason, const QByteArray& extraHeaders = {});
    bool checkHeaderBlock(const QByteArray& block, bool* webSocket);

    QPointer<GuardedServer> m_server;
    QTcpSocket& m_socket;
    QByteArray m_pending;  // the current request's bytes so far (its header block only)
    QElapsedTimer m_since; // since the current request began, or since the last one ended
    int m_requests = 0;    // whole requests passed
    // Until the HTTP server reads the connection, nobody takes bytes out of it: what the guard
    // has already seen is this much of what the socket holds.
    bool m_held = true;
    qint64 m_seen = 0;
    bool m_replaying = false; // the HTTP server is being shown what the guard has passed
    bool m_refused = false;
};

} // namespace tarvelo::web

#pragma once

#include "web/requesthead.h"
#include "web/tls.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;
class QThread;

namespace tarvelo::web {

// Limits of what a client may send before the HTTP server sees it.
struct RequestLimits {
    int maxConnections = 2000; // open connections, WebSockets included
    int maxPerAddress = 20;    // of them from one client address (0: no such cap)
    // A reverse proxy in front (nginx): its connections are counted by the client address it
    // gives in X-Forwarded-For. From anybody else that header is ignored.
    QHostAddress trustedProxy;
    int maxTargetBytes = 2048;   // the path and query of a request line
    int maxHeaderBytes = 8192;   // request line and headers together
    int headerTimeoutMs = 10000; // to send a whole request once it has begun
    int idleTimeoutMs = 75000;   // without a request on a kept-alive connection
    // Answers a client has not taken yet: past this the connection is no longer read, and it is
    // dropped when it stays so for stalledTimeoutMs without taking anything.
    qint64 pauseBytes = 256 * 1024;
    int stalledTimeoutMs = 30000;
    QByteArray webSocketPath = QByteArrayLiteral("/ws"); // where a WebSocket may open
    QList<QByteArray> moreWebSocketPaths;                // and the floors' own, in a hall
};

class RequestGuard;

// Open connections per client address, shared with the sockets handed to other threads, which
// give their place back as they end.
class AddressCounts {
public:
    // Takes a place for the address; false when it has `cap` already (0: no cap).
    bool take(const QHostAddress& address, int cap);
    void give(const QHostAddress& address);
    int count(const QHostAddress& address) const;

private:
    mutable QMutex m_lock;
    QHash<QHostAddress, int> m_counts;
};

// The listening socket of the service. It refuses connections over the limits (in all, and per
// client address), and it reads every request line and header block before the HTTP server
// does: anything but GET, a request with a body, an overlong path or header block, or a request
// that never ends is answered with its status code and the connection closed, so the server only
// ever parses small GETs. (`scanRequest` makes every decision about a request's bytes.)
//
// A connection is held back until its first request is whole. One that asks for the WebSocket
// never reaches the HTTP server: it goes to the WebSocket sink, on the sink's thread; every other
// one goes to the HTTP server with its first request still unread. From then on the guard looks
// at each byte once, as it arrives (what the HTTP server leaves unread it has seen already), and
// knows where each request ends: one that must be refused is refused in its turn, after the
// answers before it, and one that asks to close ends the connection after its answer. While the
// client leaves its answers untaken, nothing more is read from it, and it is dropped after a
// bound.
//
// Qt's HTTP server does none of this itself in Qt 6.4 (a technology preview there). Qt 6.10
// added caps on connections in all and per host to QHttpServerConfiguration, but its own
// documentation (6.10 to 6.12) still says the module is not hardened against network attacks;
// no Qt version we could check makes this guard unnecessary.
class GuardedServer : public QTcpServer {
    Q_OBJECT
public:
    // Where the WebSockets go: the socket, moved to `thread`, unread, with no parent, with the
    // handshake's key, the length of its head (the bytes before the first frame) and the path it
    // asked for (one of the WebSocket paths).
    using WebSocketSink = std::function<void(QTcpSocket*, const QByteArray& key,
                                             qsizetype headLength, const QByteArray& path)>;

    explicit GuardedServer(RequestLimits limits, QObject* parent = nullptr);
    ~GuardedServer() override;

    void setWebSocketSink(QThread* thread, WebSocketSink sink);
#if QT_CONFIG(ssl)
    // Every connection from now on speaks TLS with these settings: the guard, the HTTP server
    // and the WebSocket sink see the same requests and frames as without, decrypted.
    void setTls(const QSslConfiguration& configuration) {
        m_tls = configuration;
    }
#endif

    // Every connection open, those handed to the WebSocket sink included. Any thread.
    int openConnections() const {
        return m_open + m_handedOff->load();
    }
    int connectionsFrom(const QHostAddress& address) const {
        return m_addresses->count(address);
    }
    // Bytes the guards have looked at, over all connections: each byte a client sent, once.
    qint64 inspectedBytes() const {
        return m_inspected;
    }
    const RequestLimits& limits() const {
        return m_limits;
    }
    const HeadRules& headRules() const {
        return m_rules;
    }

    // The headers every answer carries (a strict content policy among them), as header lines.
    static const QByteArray& securityHeaderLines();
    // A whole answer that refuses a request and closes the connection.
    static QByteArray refusalAnswer(const Refusal& refusal);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class RequestGuard;
    void sweep();
    // Called once the guard has passed the connection's first request.
    void release(RequestGuard* guard, bool webSocket);
    void handOver(RequestGuard* guard, bool webSocket);

    RequestLimits m_limits;
    HeadRules m_rules;
    std::atomic<int> m_open = 0; // connections this server's thread still follows
    std::shared_ptr<std::atomic<int>> m_handedOff = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<AddressCounts> m_addresses = std::make_shared<AddressCounts>();
    qint64 m_inspected = 0;
    QThread* m_sinkThread = nullptr;
    WebSocketSink m_sink;
#if QT_CONFIG(ssl)
    std::optional<QSslConfiguration> m_tls;
#endif
    QSet<RequestGuard*> m_guards;
    QTimer m_sweep;
};

// Follows one connection's requests: where each ends, whether it may pass, and whether the HTTP
// server may read the next.
class RequestGuard : public QObject {
    Q_OBJECT
public:
    // `address` is the client address the connection is counted under (null: not yet known, the
    // connection comes from the trusted proxy).
    RequestGuard(GuardedServer& server, QTcpSocket& socket, QHostAddress address);
    ~RequestGuard() override;

    void checkTimeouts();
    bool refused() const { return m_refused; }
    QTcpSocket& socket() const { return m_socket; }
    // The HTTP server now reads the connection.
    void passedToHttp();
    // The WebSocket's handshake, for the sink.
    const QByteArray& webSocketKey() const { return m_webSocketKey; }
    const QByteArray& webSocketPath() const { return m_webSocketPath; }
    qint64 headLength() const { return m_headLength; }
    // Gives up the address's place to whoever follows the socket next.
    QHostAddress takeAddress() { return std::exchange(m_address, QHostAddress()); }

private:
    // Answers larger than this are written corked (see afterHttp).
    static constexpr qint64 kCorkBytes = 4096;

    struct Waiting {
        qint64 end;      // where the request ends in the connection's bytes
        bool closeAfter; // its answer ends the connection
    };

    void onReadyRead();
    void afterHttp();
    void inspect(const QByteArray& fresh);
    // Answers the refusal once every request before it has been answered.
    void refuseInTurn(Refusal refusal);
    // A status line, the reason in the body, and the connection closed after it.
    void refuse(const Refusal& refusal);
    void closeAfterAnswers();
    void pause();
    void pollPaused();
    void resume();
    void askHttpToRead();

    QPointer<GuardedServer> m_server;
    QTcpSocket& m_socket;
    QHostAddress m_address;
    QByteArray m_pending;             // the current request's bytes so far (its head only)
    qint64 m_received = 0;            // bytes the client has sent, all looked at
    qint64 m_unread = 0;              // of them, what nobody had read at the last look
    QList<Waiting> m_waiting;         // whole requests the HTTP server has not read yet
    std::optional<Refusal> m_refusal; // waits for the requests before it to be answered
    QElapsedTimer m_requestBegan;     // valid while a request is partly there
    QElapsedTimer m_lastRequest;      // since the last whole request, or the connection began
    int m_requests = 0;               // whole requests seen
    QByteArray m_webSocketKey;
    QByteArray m_webSocketPath;
    qint64 m_headLength = 0;
    bool m_held = true;      // nobody reads the connection until its first request is whole
    bool m_lastSeen = false; // a request whose answer ends the connection
    bool m_closing = false;
    bool m_refused = false;
    bool m_askQueued = false;
    bool m_paused = false;
    QElapsedTimer m_pausedFor; // since the client last took some of its answers
    qint64 m_untaken = 0;
    QTimer* m_pausePoll = nullptr;
};

} // namespace tarvelo::web

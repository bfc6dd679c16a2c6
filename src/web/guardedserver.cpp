#include "web/guardedserver.h"

#include <QMutexLocker>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace tarvelo::web {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 405:
        return QByteArrayLiteral("Method Not Allowed");
    case 408:
        return QByteArrayLiteral("Request Timeout");
    case 411:
        return QByteArrayLiteral("Length Required");
    case 413:
        return QByteArrayLiteral("Content Too Large");
    case 414:
        return QByteArrayLiteral("URI Too Long");
    case 426:
        return QByteArrayLiteral("Upgrade Required");
    case 429:
        return QByteArrayLiteral("Too Many Requests");
    case 431:
        return QByteArrayLiteral("Request Header Fields Too Large");
    case 501:
        return QByteArrayLiteral("Not Implemented");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    case 505:
        return QByteArrayLiteral("HTTP Version Not Supported");
    default:
        return QByteArrayLiteral("Error");
    }
}

// An IPv4 client on a dual-stack socket is the same client as on an IPv4 one.
QHostAddress clientAddress(const QHostAddress& peer) {
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : peer;
}

// Counts a connection handed to the WebSocket sink for as long as its socket lives, on
// whichever thread that ends, and gives its address's place back then.
class HandedOffCount : public QObject {
public:
    HandedOffCount(QObject* socket, std::shared_ptr<std::atomic<int>> count,
                   std::shared_ptr<AddressCounts> addresses, QHostAddress address)
        : QObject(socket), m_count(std::move(count)), m_addresses(std::move(addresses)),
          m_address(std::move(address)) {
        ++*m_count;
    }
    ~HandedOffCount() override {
        --*m_count;
        if (!m_address.isNull())
            m_addresses->give(m_address);
    }

private:
    std::shared_ptr<std::atomic<int>> m_count;
    std::shared_ptr<AddressCounts> m_addresses;
    QHostAddress m_address;
};

// Holds partial frames back while set (Linux's TCP_CORK); clearing it sends what is held.
void cork(QTcpSocket& socket, bool on) {
#ifdef Q_OS_LINUX
    const int value = on ? 1 : 0;
    ::setsockopt(int(socket.socketDescriptor()), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
#else
    Q_UNUSED(socket);
    Q_UNUSED(on);
#endif
}

} // namespace

bool AddressCounts::take(const QHostAddress& address, int cap) {
    QMutexLocker lock(&m_lock);
    int& count = m_counts[address];
    if (cap > 0 && count >= cap) {
        if (count == 0)
            m_counts.remove(address);
        return false;
    }
    ++count;
    return true;
}

void AddressCounts::give(const QHostAddress& address) {
    QMutexLocker lock(&m_lock);
    const auto found = m_counts.find(address);
    if (found != m_counts.end() && --*found <= 0)
        m_counts.erase(found);
}

int AddressCounts::count(const QHostAddress& address) const {
    QMutexLocker lock(&m_lock);
    return m_counts.value(address);
}

const QByteArray& GuardedServer::securityHeaderLines() {
    static const QByteArray lines = QByteArrayLiteral(
        "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
        "img-src 'self'; connect-src 'self'; manifest-src 'self'; base-uri 'none'; "
        "form-action 'none'; frame-ancestors 'none'\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "Referrer-Policy: no-referrer\r\n");
    return lines;
}

QByteArray GuardedServer::refusalAnswer(const Refusal& refusal) {
    const QByteArray body = refusal.reason + '\n';
    return "HTTP/1.1 " + QByteArray::number(refusal.status) + ' ' + reasonPhrase(refusal.status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + securityHeaderLines() +
           refusal.extraHeaders + "\r\n" + body;
}

GuardedServer::GuardedServer(RequestLimits limits, QObject* parent)
    : QTcpServer(parent), m_limits(std::move(limits)) {
    m_rules.maxTargetBytes = m_limits.maxTargetBytes;
    m_rules.maxHeaderBytes = m_limits.maxHeaderBytes;
    m_rules.webSocketPath = m_limits.webSocketPath;
    m_rules.moreWebSocketPaths = m_limits.moreWebSocketPaths;
    m_rules.webSocketsServed = false;
    // The listen backlog is not where connections are counted: every accepted connection is,
    // and one over the limit is answered and closed at once.
    setMaxPendingConnections(qMax(30, m_limits.maxConnections));
    connect(&m_sweep, &QTimer::timeout, this, &GuardedServer::sweep);
    m_sweep.start(qBound(100, m_limits.headerTimeoutMs / 10, 1000));
}

GuardedServer::~GuardedServer() {
    // The connections go first, while what their guards report to is still here.
    close();
    const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket* socket : sockets) {
        socket->blockSignals(false); // a paused one: the HTTP server frees its request as it goes
        delete socket;
    }
}

void GuardedServer::incomingConnection(qintptr descriptor) {
    QTcpSocket* socket = nullptr;
#if QT_CONFIG(ssl)
    QSslSocket* tls = nullptr;
    if (m_tls) {
        tls = new QSslSocket(this);
        tls->setSslConfiguration(*m_tls);
        socket = tls;
    }
#endif
    if (!socket)
        socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const auto turnAway = [socket](int status, const char* reason) {
#if QT_CONFIG(ssl)
        // Before its handshake a TLS client can be told nothing: it is only closed.
        if (qobject_cast<QSslSocket*>(socket)) {
            socket->abort();
            socket->deleteLater();
            return;
        }
#endif
        socket->write(refusalAnswer({status, QByteArray(reason), {}}));
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
    };
    if (openConnections() >= m_limits.maxConnections) {
        turnAway(503, "Demasiadas conexiones");
        return;
    }
    // Behind the trusted proxy the client is known only from its first request.
    const QHostAddress peer = clientAddress(socket->peerAddress());
    const bool viaProxy =
        !m_limits.trustedProxy.isNull() && peer.isEqual(clientAddress(m_limits.trustedProxy));
    if (!viaProxy && !m_addresses->take(peer, m_limits.maxPerAddress)) {
        turnAway(429, "Demasiadas conexiones desde esta dirección");
        return;
    }
    // A large answer reaches the system in two writes, head and body. Without this, Nagle's
    // algorithm holds the body back until the client acknowledges the head, which a client that
    // delays its acknowledgements does some 40 ms later (after the first few answers of a
    // connection, which it acknowledges at once).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // What a client sends ahead stays in the system's buffers beyond this: the guard and the
    // HTTP server never have more than a few request heads of it in hand.
    socket->setReadBufferSize(qint64(m_limits.maxHeaderBytes) * 4);
    // Counted while its guard lives. The HTTP server gets the connection once its first request
    // is whole, and connects its own reader after the guard's: the guard sees every byte first.
    ++m_open;
    new RequestGuard(*this, *socket, viaProxy ? QHostAddress() : peer);
#if QT_CONFIG(ssl)
    // The handshake is bounded as any connection without a request is (idleTimeoutMs); one that
    // fails ends the connection, which its guard then frees.
    if (tls)
        tls->startServerEncryption();
#endif
}

void GuardedServer::setWebSocketSink(QThread* thread, WebSocketSink sink) {
    m_sinkThread = thread;
    m_sink = std::move(sink);
    m_rules.webSocketsServed = bool(m_sink);
}

void GuardedServer::release(RequestGuard* guard, bool webSocket) {
    // Not from inside the socket's own signal: a socket may change threads only once its reading
    // has returned. The guard is the socket's child: while it lives, so does its socket.
    QMetaObject::invokeMethod(
        this,
        [this, guard = QPointer<RequestGuard>(guard), webSocket] {
            if (guard)
                handOver(guard, webSocket);
        },
        Qt::QueuedConnection);
}

void GuardedServer::handOver(RequestGuard* guard, bool webSocket) {
    if (guard->refused())
        return;
    QTcpSocket* socket = &guard->socket();
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater(); // gone before anybody answered it
        return;
    }
    if (!webSocket) {
        addPendingConnection(socket); // the HTTP server connects its reader here
        guard->passedToHttp();
        return;
    }
    const QByteArray key = guard->webSocketKey();
    const QByteArray path = guard->webSocketPath();
    const qsizetype headLength = guard->headLength();
    new HandedOffCount(socket, m_handedOff, m_addresses, guard->takeAddress());
    delete guard;
    socket->setReadBufferSize(0); // the sink sets its own
    socket->setParent(nullptr);
    socket->moveToThread(m_sinkThread);
    m_sink(socket, key, headLength, path);
}

void GuardedServer::sweep() {
    const QList<RequestGuard*> guards(m_guards.cbegin(), m_guards.cend());
    for (RequestGuard* guard : guards)
        guard->checkTimeouts();
}

RequestGuard::RequestGuard(GuardedServer& server, QTcpSocket& socket, QHostAddress address)
    : QObject(&socket), m_server(&server), m_socket(socket), m_address(std::move(address)) {
    server.m_guards.insert(this);
    m_lastRequest.start();
    connect(&socket, &QIODevice::readyRead, this, &RequestGuard::onReadyRead);
    // Until the HTTP server has it, nobody else frees a connection that ends.
    connect(&socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_held)
            m_socket.deleteLater();
    });
}

RequestGuard::~RequestGuard() {
    if (m_server) {
        m_server->m_guards.remove(this);
        --m_server->m_open;
        if (!m_address.isNull())
            m_server->m_addresses->give(m_address);
    }
}

void RequestGuard::passedToHttp() {
    m_held = false;
    // After the HTTP server's own reader: what it left unread is known after each of its turns.
    connect(&m_socket, &QIODevice::readyRead, this, &RequestGuard::afterHttp);
    // The first request is in the socket already: the HTTP server reads it as if it had just
    // arrived, and the guard, which has seen it, finds nothing new.
    Q_EMIT m_socket.readyRead();
}

void RequestGuard::onReadyRead() {
    if (m_refused || m_closing)
        return;
    // Nobody takes bytes out of the socket but the HTTP server, in its turn, after which the
    // guard notes what is left: whatever is beyond that has just arrived.
    const qint64 available = m_socket.bytesAvailable();
    if (available <= m_unread) {
        m_unread = available;
        return;
    }
    const QByteArray fresh = m_socket.peek(available).mid(m_unread);
    m_unread = available;
    m_received += fresh.size();
    if (m_server)
        m_server->m_inspected += fresh.size();
    inspect(fresh);
}

void RequestGuard::inspect(const QByteArray& fresh) {
    if (m_refusal || m_lastSeen)
        return; // nothing after a refused request, or one that closes, is read
    m_pending += fresh;
    while (!m_pending.isEmpty() && !m_refused && !m_refusal && !m_closing) {
        const RequestScan scan = scanRequest(m_pending, m_server->headRules(), m_requests == 0);
        if (scan.state == RequestScan::State::Incomplete) {
            // Blank lines between requests are allowed, and they are not a request: they
            // neither start the time a request may take nor restart the idle time.
            m_pending.remove(0, scan.skipped);
            if (!m_pending.isEmpty() && !m_requestBegan.isValid())
                m_requestBegan.start();
            return;
        }
        if (scan.state == RequestScan::State::Refused) {
            m_pending.clear();
            refuseInTurn(scan.refusal);
            return;
        }
        m_pending.remove(0, scan.skipped + scan.length);
        const qint64 end = m_received - m_pending.size();
        m_requestBegan.invalidate();
        m_lastRequest.restart();
        if (++m_requests == 1) {
            const RequestLimits& limits = m_server->limits();
            if (m_address.isNull()) { // from the trusted proxy: the client it names
                const QHostAddress client(QString::fromLatin1(scan.head.forwardedFor));
                if (!client.isNull()) {
                    if (!m_server->m_addresses->take(client, limits.maxPerAddress)) {
                        refuse({429,
                                QByteArrayLiteral("Demasiadas conexiones desde esta "
                                                  "dirección"),
                                {}});
                        return;
                    }
                    m_address = client;
                }
            }
            if (scan.head.webSocket) {
                // Whatever follows the handshake is WebSocket frames, the sink's to read.
                m_webSocketKey = scan.head.webSocketKey;
                m_webSocketPath = scan.head.target;
                m_headLength = end;
                m_pending.clear();
                QObject::disconnect(&m_socket, &QIODevice::readyRead, this, nullptr);
                m_server->release(this, true);
                return;
            }
            m_server->release(this, false);
        }
        m_waiting.append({end, scan.head.closeAfter});
        if (scan.head.closeAfter) {
            m_lastSeen = true; // its answer is the last
            m_pending.clear();
            return;
        }
    }
}

void RequestGuard::afterHttp() {
    if (m_refused)
        return;
    m_unread = m_socket.bytesAvailable();
    const qint64 read = m_received - m_unread;
    while (!m_waiting.isEmpty() && m_waiting.first().end <= read) {
        if (m_waiting.takeFirst().closeAfter) {
            closeAfterAnswers();
            return;
        }
    }
    if (m_refusal && m_waiting.isEmpty()) {
        refuse(*m_refusal);
        return;
    }
    // What the system takes at once does not count as left untaken. A large answer lies in the
    // socket's buffer in pieces (its head, then its body, as Qt's server wrote them), each one
    // write: corked, they leave as one frame where they fit, as a server writing them together
    // would send them, instead of a small frame for the head that the client wakes up for alone.
    const bool corked = m_socket.bytesToWrite() > kCorkBytes;
    if (corked)
        cork(m_socket, true);
    m_socket.flush();
    if (corked)
        cork(m_socket, false);
    if (unsentBytes(m_socket) > m_server->limits().pauseBytes)
        pause();
}

void RequestGuard::askHttpToRead() {
    // The HTTP server reads one request at each turn and tells itself, from the event loop, when
    // bytes are left; a turn it gave itself while the connection was paused never came.
    if (m_askQueued)
        return;
    m_askQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_askQueued = false;
            if (!m_refused && !m_closing && !m_paused && !m_held &&
                m_socket.state() == QAbstractSocket::ConnectedState)
                Q_EMIT m_socket.readyRead();
        },
        Qt::QueuedConnection);
}

void RequestGuard::pause() {
    // The client does not take its answers: nothing more is read from it, nor answered. Its
    // signals are held back so that the HTTP server does not read either; a timer watches it.
    m_paused = true;
    m_untaken = unsentBytes(m_socket);
    m_pausedFor.start();
    m_socket.blockSignals(true);
    if (!m_pausePoll) {
        m_pausePoll = new QTimer(this);
        connect(m_pausePoll, &QTimer::timeout, this, &RequestGuard::pollPaused);
    }
    // Often at first (a client that reads resumes at once), then seldom.
    m_pausePoll->start(10);
}

void RequestGuard::pollPaused() {
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        // Gone while its signals were held back: nobody else heard it end.
        m_pausePoll->stop();
        m_socket.blockSignals(false);
        m_socket.deleteLater();
        return;
    }
    if (m_pausedFor.elapsed() > 1000)
        m_pausePoll->setInterval(200);
    const qint64 untaken = unsentBytes(m_socket);
    if (untaken < m_untaken) {
        m_untaken = untaken;
        m_pausedFor.restart();
    }
    if (untaken <= m_server->limits().pauseBytes / 2) {
        resume();
    } else if (m_pausedFor.elapsed() > m_server->limits().stalledTimeoutMs) {
        m_pausePoll->stop();
        m_socket.blockSignals(false);
        m_socket.abort();
    }
}

void RequestGuard::resume() {
    m_pausePoll->stop();
    m_paused = false;
    m_socket.blockSignals(false);
    // What arrived meanwhile is looked at now, and the next request read.
    askHttpToRead();
}

void RequestGuard::closeAfterAnswers() {
    m_closing = true;
    m_waiting.clear();
    // The HTTP server reads nothing more; the connection ends once the answers are out.
    QObject::disconnect(&m_socket, &QIODevice::readyRead, nullptr, nullptr);
    m_lastRequest.restart();
    m_socket.disconnectFromHost();
}

void RequestGuard::refuseInTurn(Refusal refusal) {
    m_refusal = std::move(refusal);
    if (m_waiting.isEmpty())
        refuse(*m_refusal);
}

void RequestGuard::refuse(const Refusal& refusal) {
    m_refused = true;
    if (m_paused) {
        m_pausePoll->stop();
        m_socket.blockSignals(false);
    }
    // The HTTP server never sees this request nor anything after it.
    QObject::disconnect(&m_socket, &QIODevice::readyRead, nullptr, nullptr);
    m_socket.write(GuardedServer::refusalAnswer(refusal));
    m_lastRequest.restart();
    m_socket.disconnectFromHost();
}

void RequestGuard::checkTimeouts() {
    if (!m_server || m_paused)
        return;
    const RequestLimits& limits = m_server->limits();
    if (m_refused || m_closing) {
        // Its last answer never taken: the connection cannot close by itself.
        if (m_socket.state() != QAbstractSocket::UnconnectedState &&
            m_lastRequest.elapsed() > limits.stalledTimeoutMs)
            m_socket.abort();
        return;
    }
    if (m_requestBegan.isValid() && m_requestBegan.elapsed() > limits.headerTimeoutMs) {
        m_pending.clear();
        refuseInTurn({408, QByteArrayLiteral("Petición incompleta"), {}});
    } else if (!m_requestBegan.isValid() && m_waiting.isEmpty() && unsentBytes(m_socket) == 0 &&
               m_lastRequest.elapsed() > limits.idleTimeoutMs) {
        m_socket.disconnectFromHost();
    }
}

} // namespace tarvelo::web

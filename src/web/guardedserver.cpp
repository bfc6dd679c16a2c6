#include "web/guardedserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QThread>

namespace tarvelo::web {

namespace {

const QByteArray kEndOfHeaders = QByteArrayLiteral("\r\n\r\n");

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
    case 431:
        return QByteArrayLiteral("Request Header Fields Too Large");
    case 501:
        return QByteArrayLiteral("Not Implemented");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    default:
        return QByteArrayLiteral("Error");
    }
}

QByteArray refusal(int status, const QByteArray& reason, const QByteArray& extraHeaders) {
    const QByteArray body = reason + '\n';
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n" +
           GuardedServer::securityHeaderLines() + extraHeaders + "\r\n" + body;
}

bool isKnownMethod(const QByteArray& method) {
    static const QList<QByteArray> known = {"HEAD",    "POST",  "PUT",     "DELETE",
                                            "OPTIONS", "PATCH", "CONNECT", "TRACE"};
    return known.contains(method);
}

// Counts a connection handed to the WebSocket sink for as long as its socket lives, on
// whichever thread that ends.
class HandedOffCount : public QObject {
public:
    HandedOffCount(QObject* socket, std::shared_ptr<std::atomic<int>> count)
        : QObject(socket), m_count(std::move(count)) {
        ++*m_count;
    }
    ~HandedOffCount() override { --*m_count; }

private:
    std::shared_ptr<std::atomic<int>> m_count;
};

} // namespace

const QByteArray& GuardedServer::securityHeaderLines() {
    static const QByteArray lines = QByteArrayLiteral(
        "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
        "img-src 'self'; connect-src 'self'; manifest-src 'self'; base-uri 'none'; "
        "form-action 'none'; frame-ancestors 'none'\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "Referrer-Policy: no-referrer\r\n");
    return lines;
}

GuardedServer::GuardedServer(RequestLimits limits, QObject* parent)
    : QTcpServer(parent), m_limits(limits) {
    // The listen backlog is not where connections are counted: every accepted connection is,
    // and one over the limit is answered and closed at once.
    setMaxPendingConnections(qMax(30, m_limits.maxConnections));
    connect(&m_sweep, &QTimer::timeout, this, &GuardedServer::sweep);
    m_sweep.start(1000);
}

GuardedServer::~GuardedServer() {
    // The connections go first, while what their guards report to is still here.
    close();
    const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(sockets);
}

void GuardedServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (openConnections() >= m_limits.maxConnections) {
        socket->write(refusal(503, QByteArrayLiteral("Demasiadas conexiones"), {}));
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    // A large answer reaches the system in two writes, head and body. Without this, Nagle's
    // algorithm holds the body back until the client acknowledges the head, which a client that
    // delays its acknowledgements does some 40 ms later (after the first few answers of a
    // connection, which it acknowledges at once).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Counted while its guard lives. The HTTP server gets the connection once its first request
    // is whole, and connects its own reader after the guard's: the guard sees every byte first.
    ++m_open;
    new RequestGuard(*this, *socket);
}

void GuardedServer::setWebSocketSink(QThread* thread, WebSocketSink sink) {
    m_sinkThread = thread;
    m_sink = std::move(sink);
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
    delete guard;
    new HandedOffCount(socket, m_handedOff);
    socket->setParent(nullptr);
    socket->moveToThread(m_sinkThread);
    m_sink(socket);
}

void GuardedServer::sweep() {
    const QList<RequestGuard*> guards(m_guards.cbegin(), m_guards.cend());
    for (RequestGuard* guard : guards)
        guard->checkTimeouts();
}

RequestGuard::RequestGuard(GuardedServer& server, QTcpSocket& socket)
    : QObject(&socket), m_server(&server), m_socket(socket) {
    server.m_guards.insert(this);
    m_since.start();
    connect(&socket, &QIODevice::readyRead, this, [this] {
        if (m_replaying)
            return;
        const qint64 available = m_socket.bytesAvailable();
        if (m_held) {
            const qint64 seen = m_seen;
            m_seen = available;
            inspect(m_socket.peek(available).mid(seen));
        } else {
            // What the HTTP server has not read yet is exactly what arrived since the last time.
            inspect(m_socket.peek(available));
        }
    });
    // Until the HTTP server has it, nobody else frees a connection that ends.
    connect(&socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_held)
            m_socket.deleteLater();
    });
}

void RequestGuard::passedToHttp() {
    m_held = false;
    m_seen = 0;
    // The first request is in the socket already: the HTTP server reads it as if it had just
    // arrived, and the guard, which has seen it, keeps out of the way.
    m_replaying = true;
    Q_EMIT m_socket.readyRead();
    m_replaying = false;
}

RequestGuard::~RequestGuard() {
    if (m_server) {
        m_server->m_guards.remove(this);
        --m_server->m_open;
    }
}

bool RequestGuard::inspect(const QByteArray& fresh) {
    if (m_refused)
        return false;
    if (m_pending.isEmpty())
        m_since.restart();
    m_pending += fresh;
    while (!m_pending.isEmpty()) {
        // Blank lines between requests are allowed.
        while (m_pending.startsWith("\r\n"))
            m_pending.remove(0, 2);
        const qsizetype lineEnd = m_pending.indexOf("\r\n");
        const qsizetype firstLine = lineEnd < 0 ? m_pending.size() : lineEnd;
        if (firstLine > m_server->limits().maxTargetBytes + 32) {
            refuse(414, QByteArrayLiteral("Ruta demasiado larga"));
            return false;
        }
        const qsizetype end = m_pending.indexOf(kEndOfHeaders);
        if (end < 0) {
            if (m_pending.size() > m_server->limits().maxHeaderBytes) {
                refuse(431, QByteArrayLiteral("Cabeceras demasiado largas"));
                return false;
            }
            return true; // the rest of the header block is still on its way
        }
        if (end + kEndOfHeaders.size() > m_server->limits().maxHeaderBytes) {
            refuse(431, QByteArrayLiteral("Cabeceras demasiado largas"));
            return false;
        }
        bool webSocket = false;
        if (!checkHeaderBlock(m_pending.left(end), &webSocket))
            return false;
        m_pending.remove(0, end + kEndOfHeaders.size());
        m_since.restart();
        if (++m_requests > 1)
            continue;
        if (webSocket) {
            // Whatever follows the handshake is WebSocket frames, the WebSocket server's to read.
            m_pending.clear();
            QObject::disconnect(&m_socket, &QIODevice::readyRead, this, nullptr);
            m_server->release(this, true);
            return true;
        }
        m_server->release(this, false);
    }
    return true;
}

bool RequestGuard::checkHeaderBlock(const QByteArray& block, bool* webSocket) {
    const QList<QByteArray> lines = block.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        refuse(400, QByteArrayLiteral("Petición mal formada"));
        return false;
    }
    const QByteArray& method = requestLine[0];
    if (method != "GET") {
        if (isKnownMethod(method))
            refuse(405, QByteArrayLiteral("Solo se admite GET"),
                   QByteArrayLiteral("Allow: GET\r\n"));
        else
            refuse(501, QByteArrayLiteral("Método desconocido"));
        return false;
    }
    if (requestLine[1].size() > m_server->limits().maxTargetBytes) {
        refuse(414, QByteArrayLiteral("Ruta demasiado larga"));
        return false;
    }
    if (!requestLine[1].startsWith('/')) {
        refuse(400, QByteArrayLiteral("Petición mal formada"));
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding" || (name == "content-length" && value != "0")) {
            refuse(413, QByteArrayLiteral("No se admiten cuerpos de petición"));
            return false;
        }
        if (name == "upgrade") {
            if (value.compare("websocket", Qt::CaseInsensitive) != 0 ||
                requestLine[1] != m_server->limits().webSocketPath || !m_server->m_sink) {
                refuse(404, QByteArrayLiteral("No existe esa página"));
                return false;
            }
            // Browsers open every WebSocket on a connection of its own.
            if (m_requests > 0) {
                refuse(400, QByteArrayLiteral("El WebSocket necesita una conexión propia"));
                return false;
            }
            *webSocket = true;
        }
    }
    return true;
}

void RequestGuard::refuse(int status, const QByteArray& reason, const QByteArray& extraHeaders) {
    m_refused = true;
    // The HTTP server never sees this request nor anything after it.
    QObject::disconnect(&m_socket, &QIODevice::readyRead, nullptr, nullptr);
    m_socket.write(refusal(status, reason, extraHeaders));
    m_socket.disconnectFromHost();
}

void RequestGuard::checkTimeouts() {
    if (m_refused)
        return;
    const RequestLimits& limits = m_server->limits();
    if (!m_pending.isEmpty() && m_since.elapsed() > limits.headerTimeoutMs)
        refuse(408, QByteArrayLiteral("Petición incompleta"));
    else if (m_pending.isEmpty() && m_since.elapsed() > limits.idleTimeoutMs)
        m_socket.disconnectFromHost();
}

} // namespace tarvelo::web

#include "web/websockethub.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QWebSocket>

namespace tarvelo::web {

namespace {

QString clockText(QTime time) {
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QString();
}

} // namespace

WebSocketHub::WebSocketHub(HubOptions options, const Clock& clock)
    : m_options(options), m_clock(clock),
      m_server(QStringLiteral("tarvelo-web"), QWebSocketServer::NonSecureMode, this),
      m_heartbeat(this) {
    m_startedAt = m_clock.timeOfDay();
    connect(&m_server, &QWebSocketServer::newConnection, this, &WebSocketHub::accept);
    connect(&m_heartbeat, &QTimer::timeout, this, &WebSocketHub::heartbeat);
    m_heartbeat.start(m_options.heartbeatMs);
}

WebSocketHub::~WebSocketHub() {
    // Runs on the socket thread as it ends (or anywhere once it has ended).
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        it.key()->disconnect(this);
        delete it.key();
    }
    m_clients.clear();
    m_count = 0;
    QMutexLocker lock(&m_waitingLock);
    qDeleteAll(m_waiting);
    m_waiting.clear();
}

void WebSocketHub::take(QTcpSocket* socket) {
    {
        QMutexLocker lock(&m_waitingLock);
        m_waiting.append(socket);
    }
    // Kept in the list until this thread adopts it, so that a socket still on its way when the
    // thread ends is freed with the hub rather than lost with the queued call.
    QMetaObject::invokeMethod(this, &WebSocketHub::adoptWaiting, Qt::QueuedConnection);
}

void WebSocketHub::adoptWaiting() {
    QList<QTcpSocket*> sockets;
    {
        QMutexLocker lock(&m_waitingLock);
        sockets.swap(m_waiting);
    }
    for (QTcpSocket* socket : sockets) {
        // Freed with the hub if the handshake never ends; the WebSocket made from it frees it
        // otherwise.
        socket->setParent(this);
        m_server.handleConnection(socket);
    }
}

void WebSocketHub::accept() {
    while (m_server.hasPendingConnections()) {
        QWebSocket* socket = m_server.nextPendingConnection();
        if (!socket)
            break;
        socket->setParent(this);
        // The page never needs to say much: a small message size bounds what a client can make
        // the server hold.
        socket->setMaxAllowedIncomingMessageSize(1024);
        socket->setMaxAllowedIncomingFrameSize(1024);
        Client client;
        client.tokens = m_options.messageBurst;
        client.refilled.start();
        client.lastPong.start();
        m_clients.insert(socket, client);
        m_count = int(m_clients.size());
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket] { onClientMessage(socket); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket] { onClientMessage(socket); });
        connect(socket, &QWebSocket::pong, this, [this, socket] {
            const auto found = m_clients.find(socket);
            if (found != m_clients.end())
                found->lastPong.restart();
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_clients.remove(socket);
            m_count = int(m_clients.size());
            socket->deleteLater();
        });
        if (!m_push.isEmpty())
            socket->sendBinaryMessage(m_push);
        socket->sendTextMessage(QString::fromUtf8(heartbeatMessage()));
    }
}

void WebSocketHub::setPush(const QByteArray& push) {
    if (push.isEmpty() || push == m_push)
        return;
    m_push = push;
    // One message for everybody: the same compressed bytes go to every page, as they are.
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it)
        it.key()->sendBinaryMessage(m_push);
}

void WebSocketHub::setDatabaseHealth(bool ok, QTime lastGood) {
    const bool wasOk = m_databaseOk;
    m_databaseOk = ok;
    if (ok) {
        m_lastGood = lastGood;
        m_lastGoodSeen.start();
    }
    if (wasOk != ok)
        heartbeat(); // the pages learn it now, not at the next beat
}

QByteArray WebSocketHub::heartbeatMessage() const {
    const bool fresh =
        m_databaseOk && m_lastGoodSeen.isValid() && m_lastGoodSeen.elapsed() <= m_options.staleMs;
    QJsonObject message{
        {QStringLiteral("tipo"), QStringLiteral("latido")},
        {QStringLiteral("ahora"), clockText(m_clock.timeOfDay())},
        {QStringLiteral("bd"), fresh},
    };
    if (fresh) {
        message.insert(QStringLiteral("actualizado"), clockText(m_lastGood));
    } else {
        const QTime since = m_lastGood.isValid() ? m_lastGood : m_startedAt;
        message.insert(QStringLiteral("desde"), since.toString(QStringLiteral("HH:mm")));
    }
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

void WebSocketHub::heartbeat() {
    if (m_clients.isEmpty())
        return;
    const QString message = QString::fromUtf8(heartbeatMessage());
    const bool ping = m_options.pingEveryBeats > 0 && ++m_beats % m_options.pingEveryBeats == 0;
    const qint64 deadAfter = qint64(m_options.heartbeatMs) * m_options.pingEveryBeats * 2 + 5000;
    const QList<QWebSocket*> sockets = m_clients.keys();
    for (QWebSocket* socket : sockets) {
        if (ping && m_clients[socket].lastPong.elapsed() > deadAfter) {
            socket->abort(); // gone without a word: its answers pile up nowhere
            continue;
        }
        socket->sendTextMessage(message);
        if (ping)
            socket->ping();
    }
}

void WebSocketHub::onClientMessage(QWebSocket* socket) {
    const auto found = m_clients.find(socket);
    if (found == m_clients.end())
        return;
    Client& client = *found;
    const double perMs = m_options.messagesPerMinute / 60000.0;
    client.tokens = qMin<double>(m_options.messageBurst,
                                 client.tokens + double(client.refilled.restart()) * perMs);
    if (client.tokens < 1.0) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("Demasiados mensajes"));
        return;
    }
    client.tokens -= 1.0;
    // Whatever a page says, the answer is the state as it stands: a page that wakes up from
    // sleep asks for it with any message.
    socket->sendTextMessage(QString::fromUtf8(heartbeatMessage()));
}

} // namespace tarvelo::web

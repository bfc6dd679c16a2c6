#include "web/websockethub.h"

#include "web/requesthead.h"
#include "web/tls.h"
#include "web/websocketframe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarvelo::web {

namespace {

QString clockText(QTime time) {
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QString();
}

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

} // namespace

WebSocketHub::WebSocketHub(HubOptions options, const Clock& clock)
    : m_options(options), m_clock(clock), m_heartbeat(this), m_giveBack(this) {
    m_startedAt = m_clock.timeOfDay();
    connect(&m_heartbeat, &QTimer::timeout, this, &WebSocketHub::heartbeat);
    m_heartbeat.start(m_options.heartbeatMs);
    m_giveBack.setSingleShot(true);
    m_giveBack.setInterval(kGiveBackAfterMs);
    connect(&m_giveBack, &QTimer::timeout, this, [this] {
        m_leftSinceGiveBack = 0;
#ifdef __GLIBC__
        // The pages' buffers were freed, but glibc keeps the freed memory of its arenas (one
        // per thread that allocated: this one, and the HTTP thread that read the handshakes),
        // scattered between blocks still in use, and never gives it back by itself: over ten
        // waves of a thousand pages a process grew from 23 to 57 MiB, and trimming brought it
        // back to 25 MiB. Nothing was lost: a heap profile of the same waves shows the blocks
        // in use back where they were.
        malloc_trim(0);
#endif
    });
}

WebSocketHub::~WebSocketHub() {
    // Runs on the socket thread as it ends (or anywhere once it has ended).
    const QList<QTcpSocket*> sockets = m_pages.keys();
    m_pages.clear();
    m_count = 0;
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
    QMutexLocker lock(&m_waitingLock);
    for (const Waiting& waiting : std::as_const(m_waiting))
        delete waiting.socket;
    m_waiting.clear();
}

QByteArray WebSocketHub::channelOf(const QByteArray& path) {
    static const QByteArray floorPrefix = QByteArrayLiteral("/pista/");
    static const QByteArray floorSuffix = QByteArrayLiteral("/ws");
    if (path.startsWith(floorPrefix) && path.endsWith(floorSuffix) &&
        path.size() > floorPrefix.size() + floorSuffix.size())
        return path.mid(floorPrefix.size(), path.size() - floorPrefix.size() - floorSuffix.size());
    return {};
}

void WebSocketHub::take(QTcpSocket* socket, const QByteArray& key, qsizetype headLength,
                        const QByteArray& path) {
    {
        QMutexLocker lock(&m_waitingLock);
        m_waiting.append({socket, key, headLength, channelOf(path)});
    }
    // Kept in the list until this thread adopts it, so that a socket still on its way when the
    // thread ends is freed with the hub rather than lost with the queued call.
    QMetaObject::invokeMethod(this, &WebSocketHub::adoptWaiting, Qt::QueuedConnection);
}

void WebSocketHub::adoptWaiting() {
    QList<Waiting> waiting;
    {
        QMutexLocker lock(&m_waitingLock);
        waiting.swap(m_waiting);
    }
    for (const Waiting& one : waiting)
        accept(one);
}

void WebSocketHub::accept(const Waiting& waiting) {
    QTcpSocket* socket = waiting.socket;
    socket->setParent(this);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    // A page's frames are small: what it sends ahead beyond this waits in the system's buffers.
    socket->setReadBufferSize(4 * (m_options.maxMessageBytes + 14));
    socket->skip(waiting.headLength); // the handshake, checked by the request guard
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                  webSocketAccept(waiting.key) + "\r\n\r\n");
    Page page;
    page.channel = waiting.channel;
    page.tokens = m_options.messageBurst;
    page.refilled.start();
    page.lastPong.start();
    m_pages.insert(socket, page);
    m_count = int(m_pages.size());
    connect(socket, &QIODevice::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { forget(socket); });
    const QByteArray& push = m_channels[waiting.channel].push;
    if (!push.isEmpty())
        send(socket, frame::Binary, push);
    send(socket, frame::Text, heartbeatMessage(waiting.channel));
    if (socket->bytesAvailable() > 0)
        read(socket); // frames sent right behind the handshake
}

void WebSocketHub::forget(QTcpSocket* socket) {
    if (m_pages.remove(socket)) {
        m_count = int(m_pages.size());
        socket->deleteLater();
        // Once a wave of pages has left (the end of a session, the hall emptying) and things
        // have been quiet for a moment; a page that leaves now and then costs no trimming.
        if (++m_leftSinceGiveBack >= kGiveBackWave)
            m_giveBack.start();
    }
}

void WebSocketHub::read(QTcpSocket* socket) {
    const auto found = m_pages.find(socket);
    if (found == m_pages.end() || found->closing)
        return;
    Page& page = *found;
    page.in += socket->readAll();
    while (!page.closing) {
        frame::Scan scan = frame::scanClientFrame(page.in, m_options.maxMessageBytes);
        if (scan.state == frame::Scan::State::Incomplete)
            return;
        if (scan.state == frame::Scan::State::Error) {
            close(socket, scan.closeCode,
                  scan.closeCode == frame::TooBig ? QByteArrayLiteral("Mensaje demasiado largo")
                                                  : QByteArrayLiteral("Trama no válida"));
            return;
        }
        page.in.remove(0, scan.length);
        if (scan.opcode == frame::Close) {
            // The other side's code comes back, as the standard says, and the connection ends.
            const QByteArray code =
                scan.payload.size() >= 2 ? scan.payload.left(2) : frame::closePayload(1000, {});
            page.closing = true;
            socket->write(frame::serverFrame(frame::Close, code));
            socket->disconnectFromHost();
            return;
        }
        if (!spend(page)) {
            close(socket, frame::PolicyViolated, QByteArrayLiteral("Demasiados mensajes"));
            return;
        }
        switch (scan.opcode) {
        case frame::Ping:
            send(socket, frame::Pong, scan.payload);
            continue;
        case frame::Pong:
            page.lastPong.restart();
            continue;
        case frame::Continuation:
            if (page.messageOpcode == 0) {
                close(socket, frame::ProtocolError, QByteArrayLiteral("Trama no válida"));
                return;
            }
            break;
        default: // text or binary
            if (page.messageOpcode != 0) {
                close(socket, frame::ProtocolError, QByteArrayLiteral("Trama no válida"));
                return;
            }
            page.messageOpcode = scan.opcode;
            break;
        }
        page.message += scan.payload;
        if (page.message.size() > m_options.maxMessageBytes) {
            close(socket, frame::TooBig, QByteArrayLiteral("Mensaje demasiado largo"));
            return;
        }
        if (!scan.fin)
            continue;
        const bool valid = page.messageOpcode != frame::Text || isUtf8(page.message);
        page.message.clear();
        page.messageOpcode = 0;
        if (!valid) {
            close(socket, frame::InvalidPayload, QByteArrayLiteral("Texto no válido"));
            return;
        }
        // Whatever a page says, the answer is the state as it stands: a page that wakes up from
        // sleep asks for it with any message.
        send(socket, frame::Text, heartbeatMessage(page.channel));
    }
}

bool WebSocketHub::spend(Page& page) {
    const double perMs = m_options.messagesPerMinute / 60000.0;
    page.tokens =
        qMin<double>(m_options.messageBurst, page.tokens + double(page.refilled.restart()) * perMs);
    if (page.tokens < 1.0)
        return false;
    page.tokens -= 1.0;
    return true;
}

void WebSocketHub::send(QTcpSocket* socket, quint8 opcode, const QByteArray& payload) {
    sendFrame(socket, frame::serverFrame(opcode, payload));
}

void WebSocketHub::sendFrame(QTcpSocket* socket, const QByteArray& frame) {
    const auto found = m_pages.find(socket);
    if (found == m_pages.end() || found->closing)
        return;
    if (unsentBytes(*socket) + frame.size() > m_options.maxQueuedBytes) {
        // The page does not take what it is sent: it is dropped before it holds more.
        close(socket, frame::PolicyViolated, QByteArrayLiteral("La página no lee sus mensajes"));
        return;
    }
    socket->write(frame);
    // Out now, in this pass of the loop, rather than when the loop next asks every socket
    // whether it can be written to.
    socket->flush();
}

void WebSocketHub::close(QTcpSocket* socket, quint16 code, const QByteArray& reason) {
    const auto found = m_pages.find(socket);
    if (found == m_pages.end() || found->closing)
        return;
    found->closing = true;
    found->in.clear();
    found->message.clear();
    socket->write(frame::serverFrame(frame::Close, frame::closePayload(code, reason)));
    socket->disconnectFromHost();
    // A page that does not read never lets the close frame out: it goes anyway.
    QTimer::singleShot(2000, socket, [socket = QPointer<QTcpSocket>(socket)] {
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    });
}

void WebSocketHub::setPush(const QByteArray& channel, const QByteArray& push) {
    Channel& to = m_channels[channel];
    if (push.isEmpty() || push == to.push)
        return;
    to.push = push;
    // One message for everybody: the same compressed bytes, in one frame made once, go to every
    // page of the channel as they are.
    const QByteArray frame = frame::serverFrame(frame::Binary, to.push);
    const QList<QTcpSocket*> sockets = m_pages.keys();
    for (QTcpSocket* socket : sockets) {
        if (m_pages.value(socket).channel == channel)
            sendFrame(socket, frame);
    }
}

void WebSocketHub::setDatabaseHealth(const QByteArray& channel, bool ok, QTime lastGood) {
    Channel& of = m_channels[channel];
    const bool wasOk = of.databaseOk;
    of.databaseOk = ok;
    if (ok) {
        of.lastGood = lastGood;
        of.lastGoodSeen.start();
    }
    if (wasOk != ok) {
        // The pages learn it now, not at the next beat: the floor's, and the hall's.
        QList<QByteArray> told{channel};
        if (!m_floors.isEmpty() && !channel.isEmpty())
            told.append(QByteArray());
        beatTo(told);
    }
}

void WebSocketHub::setFloors(const QList<QByteArray>& floors) {
    m_floors = floors;
}

void WebSocketHub::addHealth(QJsonObject& message, const Channel& channel) const {
    const bool fresh = channel.databaseOk && channel.lastGoodSeen.isValid() &&
                       channel.lastGoodSeen.elapsed() <= m_options.staleMs;
    message.insert(QStringLiteral("bd"), fresh);
    if (fresh) {
        message.insert(QStringLiteral("actualizado"), clockText(channel.lastGood));
    } else {
        const QTime since = channel.lastGood.isValid() ? channel.lastGood : m_startedAt;
        message.insert(QStringLiteral("desde"), since.toString(QStringLiteral("HH:mm")));
    }
}

QByteArray WebSocketHub::heartbeatMessage(const QByteArray& channel) const {
    QJsonObject message{
        {QStringLiteral("tipo"), QStringLiteral("latido")},
        {QStringLiteral("ahora"), clockText(m_clock.timeOfDay())},
    };
    if (channel.isEmpty() && !m_floors.isEmpty()) {
        // The hall: the service answers (this beat is the proof), each floor as it stands.
        message.insert(QStringLiteral("bd"), true);
        QJsonObject floors;
        for (const QByteArray& floor : m_floors) {
            QJsonObject health;
            addHealth(health, m_channels.value(floor));
            floors.insert(QString::fromLatin1(floor), health);
        }
        message.insert(QStringLiteral("pistas"), floors);
    } else {
        addHealth(message, m_channels.value(channel));
    }
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

void WebSocketHub::beatTo(const QList<QByteArray>& channels) {
    QHash<QByteArray, QByteArray> messages;
    for (const QByteArray& channel : channels)
        messages.insert(channel, heartbeatMessage(channel));
    const QList<QTcpSocket*> sockets = m_pages.keys();
    for (QTcpSocket* socket : sockets) {
        const auto message = messages.constFind(m_pages.value(socket).channel);
        if (message != messages.cend())
            send(socket, frame::Text, *message);
    }
}

void WebSocketHub::heartbeat() {
    if (m_pages.isEmpty())
        return;
    QHash<QByteArray, QByteArray> messages; // one per channel, made once
    const bool ping = m_options.pingEveryBeats > 0 && ++m_beats % m_options.pingEveryBeats == 0;
    const qint64 deadAfter = qint64(m_options.heartbeatMs) * m_options.pingEveryBeats * 2 + 5000;
    const QList<QTcpSocket*> sockets = m_pages.keys();
    for (QTcpSocket* socket : sockets) {
        if (ping && m_pages[socket].lastPong.elapsed() > deadAfter) {
            socket->abort(); // gone without a word: its answers pile up nowhere
            continue;
        }
        const QByteArray channel = m_pages.value(socket).channel;
        auto message = messages.find(channel);
        if (message == messages.end())
            message = messages.insert(channel, heartbeatMessage(channel));
        send(socket, frame::Text, *message);
        if (ping)
            send(socket, frame::Ping, {});
    }
}

} // namespace tarvelo::web

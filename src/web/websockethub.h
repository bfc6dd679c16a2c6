#pragma once

#include "delay/clock.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTime>
#include <QTimer>

#include <atomic>

class QTcpSocket;

namespace tarvelo::web {

struct HubOptions {
    int heartbeatMs = 5000; // "still current" to every page
    int staleMs = 5000;     // a database not read for this long counts as lost
    int pingEveryBeats = 6; // WebSocket ping, to find pages that went away without a word
    // Frames a page may send at once, and on average: messages, pings and pongs alike. More
    // closes its connection.
    int messageBurst = 10;
    int messagesPerMinute = 30;
    int maxMessageBytes = 1024; // the page never needs to say much
    // What a page has not taken yet of what it was sent; past this it is dropped.
    qint64 maxQueuedBytes = 1024 * 1024;
};

// The open live pages, served from a thread of their own. An event loop waits on every socket
// it watches at every pass, so a thousand idle pages on the thread that answers requests would
// make every request pay for them; here they cost only their own traffic.
//
// It speaks the WebSocket protocol itself, on the sockets the request guard hands over with their
// handshake checked: every frame a page sends is read here (see `frame::scanClientFrame`), so
// that each one counts against the rate limit, pongs are sent only within the limits, and what a
// page does not read is bounded.
//
// Pages listen on a channel, named by the path they opened: `/ws` is the channel "" (the one
// floor of a service without floors, or the hall of a service with several), `/pista/NAME/ws`
// the channel "NAME" of that floor. Each channel has its own push and its own database health;
// the hall's beat tells the health of every floor. One hub, so one limit, for all of them.
//
// It lives on its socket thread. `take` may be called from any thread; everything else runs as
// queued calls on its own thread. The clock is read from that thread.
class WebSocketHub : public QObject {
    Q_OBJECT
public:
    WebSocketHub(HubOptions options, const Clock& clock);
    ~WebSocketHub() override;

    // A connection whose first request asks for the WebSocket, already moved to this object's
    // thread and not yet read: its head (`headLength` bytes) is the handshake, with `key`.
    // Any thread.
    void take(QTcpSocket* socket, const QByteArray& key, qsizetype headLength,
              const QByteArray& path = QByteArrayLiteral("/ws"));
    // The channel of a WebSocket path: "" for `/ws`, the floor's name for `/pista/NAME/ws`.
    static QByteArray channelOf(const QByteArray& path);

    // Open live pages. Any thread.
    int clients() const { return m_count.load(); }

public Q_SLOTS:
    // The whole day as the pages of a channel get it: sent to each of them when it differs
    // from the last.
    void setPush(const QByteArray& channel, const QByteArray& push);
    void setDatabaseHealth(const QByteArray& channel, bool ok, QTime lastGood);
    // The channel "" becomes the hall of these floors: its beat tells each floor's health.
    void setFloors(const QList<QByteArray>& floors);

private:
    struct Waiting {
        QTcpSocket* socket;
        QByteArray key;
        qsizetype headLength;
        QByteArray channel;
    };
    // What the pages of one channel are told.
    struct Channel {
        QByteArray push;
        bool databaseOk = false;
        QTime lastGood;
        QElapsedTimer lastGoodSeen;
    };
    struct Page {
        QByteArray channel;
        QByteArray in;      // received, not yet a whole frame
        QByteArray message; // a message in fragments, so far
        quint8 messageOpcode = 0;
        double tokens = 0;
        QElapsedTimer refilled;
        QElapsedTimer lastPong;
        bool closing = false;
    };

    void adoptWaiting();
    void accept(const Waiting& waiting);
    void read(QTcpSocket* socket);
    bool spend(Page& page);
    void send(QTcpSocket* socket, quint8 opcode, const QByteArray& payload);
    void sendFrame(QTcpSocket* socket, const QByteArray& frame);
    void close(QTcpSocket* socket, quint16 code, const QByteArray& reason);
    void forget(QTcpSocket* socket);
    void heartbeat();
    QByteArray heartbeatMessage(const QByteArray& channel) const;
    // A floor's health as its beat says it: `bd`, and `actualizado` or `desde`.
    void addHealth(QJsonObject& message, const Channel& channel) const;
    // Beats to the pages of these channels only (a change of health, told at once).
    void beatTo(const QList<QByteArray>& channels);

    const HubOptions m_options;
    const Clock& m_clock;
    QMutex m_waitingLock;
    QList<Waiting> m_waiting; // taken, not yet adopted
    QHash<QTcpSocket*, Page> m_pages;
    std::atomic<int> m_count{0};
    QHash<QByteArray, Channel> m_channels;
    QList<QByteArray> m_floors;                   // in a hall: its floors, in order
    static constexpr int kGiveBackWave = 64;      // pages gone
    static constexpr int kGiveBackAfterMs = 1000; // after the last of them
    QTimer m_heartbeat;
    // Gives the memory of pages that left back to the system once a wave of them has gone (see
    // forget).
    QTimer m_giveBack;
    int m_leftSinceGiveBack = 0;
    int m_beats = 0;
    QTime m_startedAt;
};

} // namespace tarvelo::web

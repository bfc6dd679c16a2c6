#pragma once

#include "delay/clock.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTime>
#include <QTimer>
#include <QWebSocketServer>

#include <atomic>

class QTcpSocket;
class QWebSocket;

namespace tarvelo::web {

struct HubOptions {
    int heartbeatMs = 5000;     // "still current" to every page
    int staleMs = 5000;         // a database not read for this long counts as lost
    int pingEveryBeats = 6;     // WebSocket ping, to find pages that went away without a word
    int messageBurst = 10;      // messages a page may send at once...
    int messagesPerMinute = 30; // ...and on average; more closes its connection
};

// The open live pages, served from a thread of their own. An event loop waits on every socket
// it watches at every pass, so a thousand idle pages on the thread that answers requests would
// make every request pay for them; here they cost only their own traffic.
//
// It lives on its socket thread. `take` may be called from any thread; everything else runs as
// queued calls on its own thread. The clock is read from that thread.
class WebSocketHub : public QObject {
    Q_OBJECT
public:
    WebSocketHub(HubOptions options, const Clock& clock);
    ~WebSocketHub() override;

    // A connection whose first request asks for the WebSocket, already moved to this object's
    // thread and not yet read: the handshake is done here. Any thread.
    void take(QTcpSocket* socket);

    // Open live pages. Any thread.
    int clients() const { return m_count.load(); }

public Q_SLOTS:
    // The whole day as the pages get it: sent to every page when it differs from the last.
    void setPush(const QByteArray& push);
    void setDatabaseHealth(bool ok, QTime lastGood);

private:
    struct Client {
        double tokens = 0;
        QElapsedTimer refilled;
        QElapsedTimer lastPong;
    };

    void adoptWaiting();
    void accept();
    void onClientMessage(QWebSocket* socket);
    void heartbeat();
    QByteArray heartbeatMessage() const;

    const HubOptions m_options;
    const Clock& m_clock;
    QWebSocketServer m_server;
    QMutex m_waitingLock;
    QList<QTcpSocket*> m_waiting; // taken, not yet handed to the handshake
    QHash<QWebSocket*, Client> m_clients;
    std::atomic<int> m_count{0};
    QByteArray m_push;
    QTimer m_heartbeat;
    int m_beats = 0;
    bool m_databaseOk = false;
    QTime m_lastGood;
    QElapsedTimer m_lastGoodSeen;
    QTime m_startedAt;
};

} // namespace tarvelo::web

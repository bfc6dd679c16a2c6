#pragma once

#include "delay/clock.h"
#include "web/answers.h"
#include "web/guardedserver.h"
#include "web/language.h"
#include "web/websockethub.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QThread>

#include <memory>
#include <optional>

namespace tarvelo::web {

struct WebOptions {
    QHostAddress address = QHostAddress::Any;
    quint16 port = 8080;
    RequestLimits limits;
    // The address phones open, as the QR code and the poster give it. Set by the organiser or
    // found from the machine's network interfaces; never taken from a request.
    QString publicUrl;
    HubOptions live; // the live pages' WebSockets: heartbeat, ping, message rate
#if QT_CONFIG(ssl)
    std::optional<QSslConfiguration> tls; // HTTPS and wss:// (see serverTls); plain HTTP without
#endif
};

// The read-only web service: the live page and its files, the poster and its QR code, the JSON
// API, and the WebSocket that pushes every change to the open pages. It never touches the
// database: it serves the answers the watcher computed, all clients from the same bytes.
// Requests are answered on the thread that made it; the WebSockets live on a thread of their
// own (see WebSocketHub).
class WebService : public QObject {
    Q_OBJECT
public:
    WebService(WebOptions options, const Clock& clock, QObject* parent = nullptr);
    ~WebService() override;

    // Starts listening; false with the reason when the address or port cannot be had.
    bool listen(QString* error);
    quint16 port() const;
    int webSocketClients() const { return m_hub->clients(); }
    int openConnections() const;
    // Open connections from one client address, and the bytes the request guard has looked at
    // (for tests of the guard's limits).
    int connectionsFrom(const QHostAddress& address) const;
    qint64 inspectedBytes() const;
    const WebOptions& options() const { return m_options; }
    // The address the QR code and the poster give (known only once the port is).
    void setPublicUrl(const QString& url);

public Q_SLOTS:
    void setAnswers(std::shared_ptr<const tarvelo::web::Answers> answers);
    // The day so far from a journal (`/api/historia`); without one that route answers 404.
    void setHistory(const tarvelo::web::Body& historia);
    void setDatabaseHealth(bool ok, QTime lastGood, const QString& why);

private:
    // Hands the pages the current day (and the history's tag) when either changed.
    void push();
    struct StaticFile {
        QByteArray mime;
        Body body;
    };

    void addRoutes();
    void addStatic(const QString& path, const QString& resource, const QByteArray& mime);

    QHttpServerResponse conditional(const QHttpServerRequest& request, const Body& body,
                                    const QByteArray& mime, const QByteArray& cacheControl) const;
    QHttpServerResponse error(QHttpServerResponse::StatusCode status, const QString& text) const;
    QHttpServerResponse pareja(const QString& dorsal, const QHttpServerRequest& request);
    QHttpServerResponse cartel(const QHttpServerRequest& request);

    // The pages' languages: the catalogues, and the pages filled in each language.
    void addLanguageRoutes();
    // A page from the resources, filled in every language, answered in the visitor's.
    void addLocalized(const QString& path, const QString& resource);
    // The body in the visitor's language, said to depend on what chose it.
    QHttpServerResponse localized(const QHttpServerRequest& request, const QString& language,
                                  const Body& body, const QByteArray& mime) const;
    static QString languageOf(const QHttpServerRequest& request);

    WebOptions m_options;
    const Clock& m_clock;
    QHttpServer m_http;
    GuardedServer* m_server = nullptr;
    QHash<QString, StaticFile> m_static;
    std::shared_ptr<const Answers> m_answers;
    QByteArray m_pushedEtag;
    std::optional<Body> m_history;
    QByteArray m_pushedHistory;
    // Per-dorsal answers of the current computation, made at the first request for each.
    QHash<qint32, std::optional<Body>> m_parejas;
    Body m_qr;
    Catalogues m_catalogues;
    QHash<QString, Body> m_catalogueBodies;           // per language
    QHash<QString, QHash<QString, Body>> m_localized; // per path, per language
    QHash<QString, Body> m_cartel; // per language, made at the first request for each
    QString m_cartelFor;           // the competition name the poster was made for
    bool m_databaseOk = false;
    QThread m_socketThread;
    WebSocketHub* m_hub = nullptr; // lives on m_socketThread, which frees it as it ends
};

} // namespace tarvelo::web

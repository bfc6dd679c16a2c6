#pragma once

#include "delay/clock.h"
#include "web/answers.h"
#include "web/guardedserver.h"
#include "web/hall.h"
#include "web/language.h"
#include "web/websockethub.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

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
    // The floors of a hall, by name (see hall.h), in the order the hall page shows them. None:
    // the one floor of the profile, served at `/` as it always was.
    QStringList floors;
    // The floors keep a journal of the day: until it is first read, `/api/historia` answers 503
    // (come back in a moment) rather than 404 (no journal at all).
    bool keepsJournal = false;
};

// The read-only web service: the live page and its files, the poster and its QR code, the JSON
// API, and the WebSocket that pushes every change to the open pages. It never touches the
// database: it serves the answers the watcher computed, all clients from the same bytes.
// Requests are answered on the thread that made it; the WebSockets live on a thread of their
// own (see WebSocketHub).
//
// With floors, `/` is the hall page (every floor side by side, the search across them), each
// floor's own live page and API live under `/pista/NAME/`, and a couple has its own page at
// `/pareja/DORSAL` with its rounds on every floor. One listening socket, one guard and one hub
// serve them all, under one limit.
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
    // What the one floor of a service without floors read.
    void setAnswers(std::shared_ptr<const tarvelo::web::Answers> answers);
    // The day so far from a journal (`/api/historia`); without one that route answers 404, and
    // 503 while a journal is kept but not yet read (`WebOptions::keepsJournal`).
    void setHistory(const tarvelo::web::Body& historia);
    void setDatabaseHealth(bool ok, QTime lastGood, const QString& why);
    // The same for one floor of a hall, by name ("" is the floor of a service without floors).
    // A name the service does not serve is ignored.
    void setFloorAnswers(const QString& floor,
                         std::shared_ptr<const tarvelo::web::Answers> answers);
    void setFloorHistory(const QString& floor, const tarvelo::web::Body& historia);
    void setFloorHealth(const QString& floor, bool ok, QTime lastGood, const QString& why);

private:
    // One floor as the service serves it: what its watcher last gave, and what was made of it.
    struct Floor {
        QString name;    // empty: the one floor of a service without floors
        QString prefix;  // where its pages live: "/" or "/pista/NAME/"
        QByteArray path; // its WebSocket's path
        std::shared_ptr<const Answers> answers;
        QByteArray pushedEtag;
        std::optional<Body> history;
        QByteArray pushedHistory;
        // Per-dorsal answers of the current computation, made at the first request for each.
        QHash<qint32, std::optional<Body>> parejas;
        Body qr;
        QHash<QString, Body> cartel; // per language, made at the first request for each
        QString cartelFor;           // the competition name the poster was made for
        bool databaseOk = false;
        QTime lastGood;
    };
    struct StaticFile {
        QByteArray mime;
        Body body;
    };

    bool isHall() const { return !m_options.floors.isEmpty(); }
    Floor* floorNamed(const QString& name);
    // Hands a floor's pages its current day (and the history's tag) when either changed.
    void push(Floor& floor);
    // The hall's answer made again from the floors' (when any of them changed) and pushed.
    void updateHall();

    void addRoutes();
    void addFloorRoutes(Floor& floor);
    void addHallRoutes();
    void addStatic(const QString& path, const QString& resource, const QByteArray& mime);
    // A file kept under a key, for the routes that serve it made for a request.
    void loadStatic(const QString& key, const QString& resource, const QByteArray& mime);

    QHttpServerResponse conditional(const QHttpServerRequest& request, const Body& body,
                                    const QByteArray& mime, const QByteArray& cacheControl,
                                    bool stale = false) const;
    QHttpServerResponse error(QHttpServerResponse::StatusCode status, const QString& text) const;
    QHttpServerResponse pareja(Floor& floor, const QString& dorsal,
                               const QHttpServerRequest& request);
    QHttpServerResponse cartel(Floor& floor, const QHttpServerRequest& request);
    QHttpServerResponse hallPareja(const QString& dorsal, const QHttpServerRequest& request);
    QHttpServerResponse parejaPage(const QString& dorsal, const QHttpServerRequest& request);
    QHttpServerResponse parejaCard(const QString& dorsal, const QHttpServerRequest& request);
    QHttpServerResponse parejaQr(const QString& dorsal, const QHttpServerRequest& request);
    QHttpServerResponse parejaManifest(const QString& dorsal, const QHttpServerRequest& request);
    // A couple's rounds on every floor, when the number is a whole number some floor knows;
    // otherwise null, with the status and the reason to answer.
    const std::optional<Body>* hallCouple(const QString& dorsal,
                                          QHttpServerResponse::StatusCode* status, QString* why);
    QList<FloorView> floorViews() const;
    bool anyFloorStale() const;

    // The pages' languages: the catalogues, and the pages filled in each language.
    void addLanguageRoutes();
    // A page from the resources, filled in every language, answered in the visitor's.
    void addLocalized(const QString& path, const QString& resource);
    // The same, kept under a key and not routed (see addLocalizedAlias).
    void loadLocalized(const QString& key, const QString& resource);
    void addLocalizedAlias(const QString& path, const QString& key);
    // The body in the visitor's language, said to depend on what chose it.
    QHttpServerResponse localized(const QHttpServerRequest& request, const QString& language,
                                  const Body& body, const QByteArray& mime) const;
    static QString languageOf(const QHttpServerRequest& request);

    WebOptions m_options;
    const Clock& m_clock;
    QHttpServer m_http;
    GuardedServer* m_server = nullptr;
    QHash<QString, StaticFile> m_static;
    // The floors, in order; a service without floors has one, unnamed. Never resized after the
    // routes are made (they keep pointers to them).
    std::vector<std::unique_ptr<Floor>> m_floors;
    // The hall's own answers: its summary, and the couples' rounds on every floor.
    Body m_hall;
    Floor m_hallFloor; // the hall's poster: `/cartel` and `/qr.svg` open the hall
    QHash<qint32, std::optional<Body>> m_hallParejas;
    // The couple's page and card, made for its number in each language.
    QHash<QString, QHash<qint32, Body>> m_parejaPages;
    QHash<QString, QHash<qint32, Body>> m_parejaCards;
    QHash<qint32, Body> m_parejaQr;
    Catalogues m_catalogues;
    QHash<QString, Body> m_catalogueBodies;           // per language
    QHash<QString, QHash<QString, Body>> m_localized; // per page, per language
    QThread m_socketThread;
    WebSocketHub* m_hub = nullptr; // lives on m_socketThread, which frees it as it ends
};

} // namespace tarvelo::web

/*
 * Answers HTTP requests from bodies held in memory and sends every change on to a WebSocket hub
 * that runs on a thread of its own. The constructor builds the floors, registers the routes,
 * starts the hub's thread and makes the QR codes; `listen` then opens the port and binds the HTTP
 * server to it. New answers, history and health come in through the setters, which replace a
 * floor's state, drop what was computed from the old one and queue a message to the hub. The route
 * handlers read and fill the same state without a lock, so setters and handlers must share one
 * thread.
 */
#include "web/webservice.h"

#include "web/compressed.h"
#include "web/hall.h"
#include "web/history.h"
#include "web/qrcode.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace tarvelo::web {

namespace {

using StatusCode = QHttpServerResponse::StatusCode;

const QByteArray kJson = QByteArrayLiteral("application/json; charset=utf-8");
// The API is live data: a cache (a reverse proxy, the phone) may keep it one second.
const QByteArray kLive = QByteArrayLiteral("public, max-age=1");
// The page's own files: kept, but asked again every time (an unchanged file costs a 304).
const QByteArray kRevalidate = QByteArrayLiteral("no-cache");

// The key of the floors' live page among the static files of a hall (not an address).
const QString kFloorPage = QStringLiteral("pista");

// There is no failure to handle for callers: qFatal ends the program when the resource cannot be
// opened. Static files and localized pages are read while the routes are made, the poster and card
// templates at their first use.
QByteArray resourceBytes(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing resource %s", qPrintable(resource));
    return file.readAll();
}

// The lines are split once, at the first call, and the list is shared from then on.
const QList<QPair<QByteArray, QByteArray>>& securityHeaders() {
    static const QList<QPair<QByteArray, QByteArray>> headers = [] {
        QList<QPair<QByteArray, QByteArray>> list;
        for (const QByteArray& line : GuardedServer::securityHeaderLines().split('\n')) {
            // Only the first colon cuts, so a value may hold more of them: `Name: a:b` gives
            // `Name` and `a:b`. A piece without a colon, such as the empty one after a final
            // newline, is passed over.
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                list.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        return list;
    }();
    return headers;
}

// Every response has to pass through here. `conditional` and `error` see to it themselves; a
// response built by hand, like the redirect of a floor's bare address, must call it.
void secure(QHttpServerResponse& response) {
    for (const auto& [name, value] : securityHeaders())
        response.setHeader(name, value);
}

// Header names are compared without regard to case, as HTTP asks. The first match wins, and an
// absent header gives the same empty value as an empty one.
QByteArray header(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Whether an If-None-Match header names the tag (or "*").
bool matches(const QByteArray& ifNoneMatch, const QByteArray& etag) {
    if (ifNoneMatch.isEmpty())
        return false;
    // With `W/"a", "b"` against the tag `"b"`, the first piece becomes `"a"` and fails, the second
    // is trimmed to `"b"` and matches. Cutting at commas needs tags that hold none.
    for (QByteArray candidate : ifNoneMatch.split(',')) {
        candidate = candidate.trimmed();
        // If-None-Match compares weakly: a tag that a cache in between marked as weak still stands
        // for the same content.
        if (candidate.startsWith("W/"))
            candidate = candidate.mid(2);
        if (candidate == etag || candidate == "*")
            return true;
    }
    return false;
}

// The answer for one couple's number from its cache, made at the first request for it. The cache
// is emptied when it holds more than kMaxCachedNumbers (numbers come from the address: a client
// asking for every number must not make it grow without end). With `gzip`, kept with its gzip form.
constexpr qsizetype kMaxCachedNumbers = 2000;
// `make` runs only when the number is not in the cache. The reference returned points into the
// hash, so it must be used before the next insertion or clearing of that cache.
template <typename Make>
const Body& cachedFor(QHash<qint32, Body>& cache, qint32 number, Make make, bool gzip = false) {
    auto found = cache.find(number);
    if (found == cache.end()) {
        // Checked before inserting: a cache of 2000 still grows to 2001, and the next new number
        // empties it and starts again at one entry.
        if (cache.size() > kMaxCachedNumbers)
            cache.clear();
        Body body;
        body.bytes = make();
        body.etag = etagOf(body.bytes);
        // The iterator is taken anew from the insertion, since the clearing above leaves the old
        // one invalid. The tag is computed from the plain bytes before the compressed form is
        // added.
        found = cache.insert(number, gzip ? withGzip(std::move(body)) : std::move(body));
    }
    return *found;
}

} // namespace

// The order of the steps counts: the floors must exist before `addRoutes`, whose handlers keep
// pointers to them, and the hub must have its floor names before it moves to its thread.
WebService::WebService(WebOptions options, const Clock& clock, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_clock(clock) {
    // Makes the shared pointer known to Qt's meta-type system, so that a connection can queue it
    // from one thread to another.
    qRegisterMetaType<std::shared_ptr<const tarvelo::web::Answers>>();
    if (isHall()) {
        // Checked where they are read; a name is part of the floor's routes, so never unchecked.
        m_options.floors.removeIf([](const QString& name) { return !isFloorName(name); });
        for (const QString& name : std::as_const(m_options.floors)) {
            // Each floor is allocated on its own, so its address stays the same while `m_floors`
            // grows; the handlers hold that address.
            auto floor = std::make_unique<Floor>();
            floor->name = name;
            floor->prefix = QStringLiteral("/pista/%1/").arg(name);
            floor->path = floor->prefix.toLatin1() + "ws";
            // The guarded server receives these limits in `listen`, so every floor's WebSocket
            // path has to be in them by then. A floor called NAME gets the prefix `/pista/NAME/`
            // and the path `/pista/NAME/ws`.
            m_options.limits.moreWebSocketPaths.append(floor->path);
            m_floors.push_back(std::move(floor));
        }
    } else {
        // Without a hall there is a single floor, and its name stays empty. `setAnswers`,
        // `setHistory` and `setDatabaseHealth` find it by that empty name.
        auto floor = std::make_unique<Floor>();
        floor->prefix = QStringLiteral("/");
        floor->path = m_options.limits.webSocketPath;
        m_floors.push_back(std::move(floor));
    }
    addRoutes();
    // Made without a parent, because Qt does not move an object that has one to another thread.
    m_hub = new WebSocketHub(m_options.live, m_clock);
    if (isHall()) {
        QList<QByteArray> names;
        for (const QString& name : std::as_const(m_options.floors))
            names.append(name.toLatin1());
        // A direct call is right here only because the hub still lives on this thread. After the
        // move, calls to it are queued.
        m_hub->setFloors(names);
    }
    m_socketThread.setObjectName(QStringLiteral("tarvelo-web websockets"));
    m_hub->moveToThread(&m_socketThread);
    // With no parent to delete it, the hub is deleted by its own thread: Qt still carries out
    // deferred deletions after `finished`.
    connect(&m_socketThread, &QThread::finished, m_hub, &QObject::deleteLater);
    m_socketThread.start();
    setPublicUrl(m_options.publicUrl);
}

// The address must end in `/`, since paths are joined to it without their own slash:
// `/pista/NAME/` adds `pista/NAME/`. Whatever was made from the former address is remade or
// dropped here, so a new body that contains the address has to be added to this method.
void WebService::setPublicUrl(const QString& url) {
    m_options.publicUrl = url;
    for (auto& floor : m_floors) {
        // A floor's code opens the floor's own page.
        const QString address =
            floor->name.isEmpty() ? url : url + floor->prefix.mid(1); // the prefix begins with '/'
        floor->qr.bytes = qrSvg(address.toUtf8());
        floor->qr.etag = etagOf(floor->qr.bytes);
        // Posters print the address, so those of every language go and are filled again when next
        // asked for.
        floor->cartel.clear();
    }
    m_hallFloor.prefix = QStringLiteral("/");
    // The hall's own entry is not in `m_floors`, so the loop above does not reach it.
    m_hallFloor.qr.bytes = qrSvg(url.toUtf8());
    m_hallFloor.qr.etag = etagOf(m_hallFloor.qr.bytes);
    m_hallFloor.cartel.clear();
    // Couples' QR codes and cards contain the address. Their pages in `m_parejaPages` take only
    // the number and can stay.
    m_parejaQr.clear();
    m_parejaCards.clear();
}

WebService::~WebService() {
    // The pages' sockets go with the hub, on their own thread, as it ends.
    m_socketThread.quit();
    // The thread must have ended before its QThread member is destroyed; Qt aborts the program if
    // one is destroyed while running.
    m_socketThread.wait();
}

// When the port cannot be opened, the local pointer deletes the new server and `m_server` keeps
// its value. `error` may be null.
bool WebService::listen(QString* error) {
    auto server = std::make_unique<GuardedServer>(m_options.limits);
#if QT_CONFIG(ssl)
    // Set before the port opens, so that the first connection already meets it.
    if (m_options.tls)
        server->setTls(*m_options.tls);
#endif
    if (!server->listen(m_options.address, m_options.port)) {
        if (error)
            *error = server->errorString();
        return false;
    }
    // From here the HTTP server owns the guarded server through `bind`; `m_server` only refers to
    // it, for the port and the counters.
    m_server = server.release();
    // The sink captures a copy of the hub's pointer and not `this`, which keeps it away from
    // members that belong to the service's thread.
    WebSocketHub* hub = m_hub;
    m_server->setWebSocketSink(
        &m_socketThread, [hub](QTcpSocket* socket, const QByteArray& key, qsizetype head,
                               const QByteArray& path) { hub->take(socket, key, head, path); });
    m_http.bind(m_server); // the HTTP server takes it
    return true;
}

// Zero until `listen` has succeeded. When the options ask for port 0, this tells which port the
// system chose.
quint16 WebService::port() const {
    return m_server ? m_server->serverPort() : 0;
}

// Like the two counters that follow, this is the guarded server's own figure, and 0 while there is
// no server.
int WebService::openConnections() const {
    return m_server ? m_server->openConnections() : 0;
}

int WebService::connectionsFrom(const QHostAddress& address) const {
    return m_server ? m_server->connectionsFrom(address) : 0;
}

qint64 WebService::inspectedBytes() const {
    return m_server ? m_server->inspectedBytes() : 0;
}

// Reads, tags and compresses the file once, so that a request only has to choose between the two
// forms. No route is made: the manifest is loaded this way because it is completed for each couple
// before it is sent.
void WebService::loadStatic(const QString& key, const QString& resource, const QByteArray& mime) {
    StaticFile entry{mime, {}};
    entry.body.bytes = resourceBytes(resource);
    entry.body.etag = etagOf(entry.body.bytes);
    entry.body = withGzip(std::move(entry.body));
    m_static.insert(key, entry);
}

// The file is loaded before its route exists, so the lookup in the handler finds its entry. `path`
// is captured by value, as the handler outlives this call.
void WebService::addStatic(const QString& path, const QString& resource, const QByteArray& mime) {
    loadStatic(path, resource, mime);
    m_http.route(path, QHttpServerRequest::Method::Get,
                 [this, path](const QHttpServerRequest& request) {
                     const StaticFile& found = m_static[path];
                     return conditional(request, found.body, found.mime, kRevalidate);
                 });
}

// Null when no floor has the name. The setters then do nothing, so news for an unknown floor is
// dropped without a message.
WebService::Floor* WebService::floorNamed(const QString& name) {
    for (auto& floor : m_floors) {
        if (floor->name == name)
            return floor.get();
    }
    return nullptr;
}

void WebService::addRoutes() {
    // A hall's own page is at `/`; the floors' page is the one page of a service without floors.
    if (isHall())
        loadLocalized(kFloorPage, QStringLiteral(":/tarvelo-web/index.html"));
    else
        addLocalized(QStringLiteral("/"), QStringLiteral(":/tarvelo-web/index.html"));
    addLanguageRoutes();
    addStatic(QStringLiteral("/app.js"), QStringLiteral(":/tarvelo-web/app.js"),
              QByteArrayLiteral("text/javascript; charset=utf-8"));
    // The live link every live page shares (the floors', the hall's and a couple's).
    addStatic(QStringLiteral("/directo.js"), QStringLiteral(":/tarvelo-web/directo.js"),
              QByteArrayLiteral("text/javascript; charset=utf-8"));
    addStatic(QStringLiteral("/app.css"), QStringLiteral(":/tarvelo-web/app.css"),
              QByteArrayLiteral("text/css; charset=utf-8"));
    addStatic(QStringLiteral("/icono.svg"), QStringLiteral(":/tarvelo-web/icono.svg"),
              QByteArrayLiteral("image/svg+xml"));
    addStatic(QStringLiteral("/cartel.css"), QStringLiteral(":/tarvelo-web/cartel.css"),
              QByteArrayLiteral("text/css; charset=utf-8"));

    if (isHall())
        addHallRoutes();
    // The handlers keep each floor's address, so no floor may be removed or replaced once this has
    // run.
    for (auto& floor : m_floors)
        addFloorRoutes(*floor);
    // Built with `error`, so an unknown address also gets a JSON body and the security headers.
    m_http.setMissingHandler([this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        error(StatusCode::NotFound, QStringLiteral("No existe esa página"))
            .write(std::move(responder));
    });
}

// The common way out for bodies: it picks the plain or the gzip form, answers 304 when the client
// already holds that form, and adds the caching and security headers.
QHttpServerResponse WebService::conditional(const QHttpServerRequest& request, const Body& body,
                                            const QByteArray& mime, const QByteArray& cacheControl,
                                            bool stale) const {
    // The compressed form, made when the body was, to the clients that accept it.
    const bool gzip =
        !body.gzip.isEmpty() && acceptsGzip(header(request, QByteArrayLiteral("Accept-Encoding")));
    // Each form has its own tag, and the client's is compared with the form it would get now. One
    // that holds the plain form's tag but now accepts gzip therefore receives the whole compressed
    // body.
    const QByteArray& etag = gzip ? body.gzipEtag : body.etag;
    const bool unchanged = matches(header(request, QByteArrayLiteral("If-None-Match")), etag);
    // A 304 has no body but still gets the tag, `Vary` and the cache policy set below, from which
    // a cache renews what it keeps.
    QHttpServerResponse response = unchanged
                                       ? QHttpServerResponse(StatusCode::NotModified)
                                       : QHttpServerResponse(mime, gzip ? body.gzip : body.bytes);
    // Content-Encoding describes a body, so it is left off a 304.
    if (gzip && !unchanged)
        response.setHeader(QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("gzip"));
    // A cache in between keeps the two forms apart.
    if (!body.gzip.isEmpty())
        response.setHeader(QByteArrayLiteral("Vary"), QByteArrayLiteral("Accept-Encoding"));
    response.setHeader(QByteArrayLiteral("ETag"), etag);
    // The policy also decides whether `stale` counts: only with `kLive` does it add the warning
    // below. Page files and QR codes do not depend on the database.
    response.setHeader(QByteArrayLiteral("Cache-Control"), cacheControl);
    // The live data as last read while the database cannot be read (a hot journal, a server
    // gone): served, and said to be stale. The live page learns it from its heartbeat.
    if (cacheControl == kLive && stale)
        response.setHeader(QByteArrayLiteral("Warning"),
                           QByteArrayLiteral("110 tarvelo-web \"Response is Stale\""));
    secure(response);
    return response;
}

// The text goes through the JSON writer, which escapes quotes and line breaks in it.
QHttpServerResponse WebService::error(StatusCode status, const QString& text) const {
    QHttpServerResponse response(
        kJson,
        QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact),
        status);
    // Some errors hold only for a moment, such as the 503 before the first reading; a cache that
    // kept one would go on giving it after the data had come.
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    secure(response);
    return response;
}

// Registers one floor's addresses. The handlers read the floor when a request comes, not when the
// route is made, so they see new answers, history and QR codes without being registered again.
void WebService::addFloorRoutes(Floor& floor) {
    Floor* const f = &floor;
    const QString at = floor.prefix; // "/" or "/pista/NAME/"
    if (isHall()) {
        // All floors share the same page bodies. Without a hall, `addRoutes` has already put that
        // page at `/`.
        addLocalizedAlias(at, kFloorPage);
        // Without its slash, the floor's page would ask for its API one level too high.
        const QString bare = at.chopped(1);
        m_http.route(bare, QHttpServerRequest::Method::Get, [this, at](const QHttpServerRequest&) {
            QHttpServerResponse response(StatusCode::MovedPermanently);
            // Only a path is given, so the browser keeps the scheme and host it came with.
            response.setHeader(QByteArrayLiteral("Location"), at.toLatin1());
            secure(response);
            return response;
        });
    }
    m_http.route(at + QStringLiteral("qr.svg"), QHttpServerRequest::Method::Get,
                 [this, f](const QHttpServerRequest& request) {
                     return conditional(request, f->qr, QByteArrayLiteral("image/svg+xml"),
                                        kRevalidate);
                 });
    m_http.route(at + QStringLiteral("cartel"), QHttpServerRequest::Method::Get,
                 [this, f](const QHttpServerRequest& request) { return cartel(*f, request); });
    m_http.route(at + QStringLiteral("api/estado"), QHttpServerRequest::Method::Get,
                 [this, f](const QHttpServerRequest& request) {
                     // The 503 is for the time before the first answers. Later, a failing database
                     // still gives a 200 with the last answers, marked as stale through
                     // `databaseOk`.
                     if (!f->answers)
                         return error(StatusCode::ServiceUnavailable,
                                      QStringLiteral("Todavía no se ha leído la competición"));
                     return conditional(request, f->answers->estadoBody, kJson, kLive,
                                        !f->databaseOk);
                 });
    m_http.route(at + QStringLiteral("api/programa"), QHttpServerRequest::Method::Get,
                 [this, f](const QHttpServerRequest& request) {
                     if (!f->answers)
                         return error(StatusCode::ServiceUnavailable,
                                      QStringLiteral("Todavía no se ha leído la competición"));
                     return conditional(request, f->answers->programaBody, kJson, kLive,
                                        !f->databaseOk);
                 });
    m_http.route(at + QStringLiteral("api/historia"), QHttpServerRequest::Method::Get,
                 [this, f](const QHttpServerRequest& request) {
                     // This test must come before the next one: with a journal in use, a missing
                     // history only means not read yet (503, try again), while without a journal
                     // there will be none (404).
                     if (!f->history && m_options.keepsJournal)
                         return error(StatusCode::ServiceUnavailable,
                                      QStringLiteral("El diario de la jornada aún no se ha "
                                                     "leído: vuelva a intentarlo enseguida"));
                     if (!f->history)
                         return error(StatusCode::NotFound,
                                      QStringLiteral("Este servicio no lleva diario"));
                     return conditional(request, *f->history, kJson, kLive, !f->databaseOk);
                 });
    m_http.route(at + QStringLiteral("api/pareja/<arg>"), QHttpServerRequest::Method::Get,
                 [this, f](const QString& dorsal, const QHttpServerRequest& request) {
                     return pareja(*f, dorsal, request);
                 });
    // The WebSocket handshakes never come here (the guarded server hands them to the socket
    // thread); a plain GET of the WebSocket's address is told what it is.
    m_http.route(QString::fromLatin1(floor.path), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest&) {
                     return error(StatusCode::UpgradeRequired,
                                  QStringLiteral("Aquí solo se habla WebSocket"));
                 });
}

void WebService::addHallRoutes() {
    const QByteArray js = QByteArrayLiteral("text/javascript; charset=utf-8");
    addLocalized(QStringLiteral("/"), QStringLiteral(":/tarvelo-web/pabellon.html"));
    addStatic(QStringLiteral("/pabellon.js"), QStringLiteral(":/tarvelo-web/pabellon.js"), js);
    addStatic(QStringLiteral("/pareja.js"), QStringLiteral(":/tarvelo-web/pareja.js"), js);
    addStatic(QStringLiteral("/pabellon.css"), QStringLiteral(":/tarvelo-web/pabellon.css"),
              QByteArrayLiteral("text/css; charset=utf-8"));
    // The icons of a page added to a phone's home screen.
    for (const char* size : {"192", "512"}) {
        // The address is also the end of the resource's name: `/icono-192.png` comes from
        // `:/tarvelo-web/icono-192.png`.
        const QString name = QStringLiteral("/icono-%1.png").arg(QLatin1StringView(size));
        addStatic(name, QStringLiteral(":/tarvelo-web") + name, QByteArrayLiteral("image/png"));
    }
    // Loaded without a route: the text still holds the `@DORSAL@` mark, which `parejaPage`
    // replaces for each couple.
    loadLocalized(QStringLiteral("pareja"), QStringLiteral(":/tarvelo-web/pareja.html"));
    loadStatic(QStringLiteral("manifiesto"), QStringLiteral(":/tarvelo-web/manifest.webmanifest"),
               QByteArrayLiteral("application/manifest+json"));
    // The hall's poster opens the hall.
    m_http.route(QStringLiteral("/qr.svg"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) {
                     return conditional(request, m_hallFloor.qr, QByteArrayLiteral("image/svg+xml"),
                                        kRevalidate);
                 });
    // `m_hallFloor` is not one of the floors that `setFloorAnswers` can find, so this poster
    // carries the catalogue's general title and not a competition's name.
    m_http.route(
        QStringLiteral("/cartel"), QHttpServerRequest::Method::Get,
        [this](const QHttpServerRequest& request) { return cartel(m_hallFloor, request); });
    // Needs no test for missing data: the `updateHall` at the end of this method makes a first
    // body before the port can open. The floors' health is handed over when the body is made, so
    // no `stale` is passed.
    m_http.route(QStringLiteral("/api/pabellon"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) {
                     return conditional(request, m_hall, kJson, kLive);
                 });
    m_http.route(QStringLiteral("/api/pareja/<arg>"), QHttpServerRequest::Method::Get,
                 [this](const QString& dorsal, const QHttpServerRequest& request) {
                     return hallPareja(dorsal, request);
                 });
    m_http.route(QStringLiteral("/pareja/<arg>/manifest.webmanifest"),
                 QHttpServerRequest::Method::Get,
                 [this](const QString& dorsal, const QHttpServerRequest& request) {
                     return parejaManifest(dorsal, request);
                 });
    m_http.route(QStringLiteral("/pareja/<arg>/qr.svg"), QHttpServerRequest::Method::Get,
                 [this](const QString& dorsal, const QHttpServerRequest& request) {
                     return parejaQr(dorsal, request);
                 });
    m_http.route(QStringLiteral("/pareja/<arg>"), QHttpServerRequest::Method::Get,
                 [this](const QString& dorsal, const QHttpServerRequest& request) {
                     return parejaPage(dorsal, request);
                 });
    m_http.route(QStringLiteral("/cartel/pareja/<arg>"), QHttpServerRequest::Method::Get,
                 [this](const QString& dorsal, const QHttpServerRequest& request) {
                     return parejaCard(dorsal, request);
                 });
    m_http.route(QStringLiteral("/ws"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest&) {
                     return error(StatusCode::UpgradeRequired,
                                  QStringLiteral("Aquí solo se habla WebSocket"));
                 });
    // Gives `m_hall` its first body. The hub does not exist yet, so nothing is pushed.
    updateHall();
}

QHttpServerResponse WebService::pareja(Floor& floor, const QString& dorsal,
                                       const QHttpServerRequest& request) {
    // A couple's number is a whole number; nothing else ever reaches a lookup.
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]{1,9}$"));
    // At most nine digits also keep the conversion below in range: 999999999 fits in 32 bits,
    // while ten digits might not.
    if (!wholeNumber.match(dorsal).hasMatch())
        return error(StatusCode::BadRequest, QStringLiteral("El dorsal debe ser un número entero"));
    if (!floor.answers)
        return error(StatusCode::ServiceUnavailable,
                     QStringLiteral("Todavía no se ha leído la competición"));
    const qint32 number = dorsal.toInt();
    // Numbers that no couple has are kept too, as an empty optional, so asking again for one costs
    // only a lookup. `setFloorAnswers` empties this cache, which ties its entries to the current
    // answers.
    auto found = floor.parejas.find(number);
    if (found == floor.parejas.end()) {
        // Bounded: one computation's lookups, forgotten at the next change.
        if (floor.parejas.size() > 20000)
            floor.parejas.clear();
        found = floor.parejas.insert(number, parejaBody(*floor.answers, number));
    }
    if (!found->has_value())
        return error(StatusCode::NotFound,
                     QStringLiteral("Ninguna pareja tiene el dorsal %1").arg(number));
    // The first star opens the iterator and the second the optional, whose value was checked just
    // above.
    return conditional(request, **found, kJson, kLive, !floor.databaseOk);
}

QHttpServerResponse WebService::cartel(Floor& floor, const QHttpServerRequest& request) {
    const QString name = floor.answers ? floor.answers->programme.competicion : QString();
    // The posters are good for one competition name. Before the first answers the name is empty
    // and the general title is used; when the real name arrives it differs, and the posters of
    // every language are made again.
    if (name != floor.cartelFor) {
        floor.cartel.clear();
        floor.cartelFor = name;
    }
    const QString language = languageOf(request);
    auto found = floor.cartel.find(language);
    if (found == floor.cartel.end()) {
        // One copy of the template, read at the first poster, serves all floors and languages.
        static const QByteArray page = resourceBytes(QStringLiteral(":/tarvelo-web/cartel.html"));
        const QString title =
            name.isEmpty() ? m_catalogues.text(language, QStringLiteral("cartel_la_competicion"))
                           : name;
        // A floor's poster opens the floor's own page.
        const QString address = m_options.publicUrl + floor.prefix.mid(1);
        Body body;
        body.bytes =
            m_catalogues.fill(page, language,
                              {{QStringLiteral("competicion"), title},
                               {QStringLiteral("direccion"), address},
                               {QStringLiteral("qr"), floor.prefix + QStringLiteral("qr.svg")}});
        body.etag = etagOf(body.bytes);
        // Kept without a gzip form, so `conditional` sends the plain bytes.
        found = floor.cartel.insert(language, body);
    }
    return localized(request, language, *found, QByteArrayLiteral("text/html; charset=utf-8"));
}

// Looks a couple up across all floors. On success it returns a pointer into the cache, to be used
// before the cache changes; otherwise it returns null and has filled in both `status` and `why`,
// neither of which may be null.
const std::optional<Body>* WebService::hallCouple(const QString& dorsal, StatusCode* status,
                                                  QString* why) {
    const std::optional<qint32> number = dorsalOf(dorsal);
    if (!number) {
        *status = StatusCode::NotFound;
        *why = QStringLiteral("El dorsal debe ser un número entero de 1 a %1").arg(kMaxDorsal);
        return nullptr;
    }
    const QList<FloorView> views = floorViews();
    auto found = m_hallParejas.find(*number);
    if (found == m_hallParejas.end()) {
        // Bounded: one computation's lookups, forgotten at the next change.
        if (m_hallParejas.size() > 20000)
            m_hallParejas.clear();
        // Made for the time of day of the first request and kept until `updateHall` empties the
        // cache. An empty result is kept as well.
        found = m_hallParejas.insert(*number, hallParejaBody(views, *number, m_clock.timeOfDay()));
    }
    if (!found->has_value()) {
        // A floor not read yet may know the couple: it is too soon to say none does.
        if (std::any_of(views.cbegin(), views.cend(),
                        [](const FloorView& v) { return !v.answers; })) {
            *status = StatusCode::ServiceUnavailable;
            *why = QStringLiteral("Todavía no se ha leído la competición");
        } else {
            *status = StatusCode::NotFound;
            *why = QStringLiteral("Ninguna pareja tiene el dorsal %1").arg(*number);
        }
        return nullptr;
    }
    // Turns the iterator into a plain pointer to the cached optional, which is known to hold a
    // value here.
    return &*found;
}

QHttpServerResponse WebService::hallPareja(const QString& dorsal,
                                           const QHttpServerRequest& request) {
    StatusCode status = StatusCode::NotFound;
    QString why;
    const std::optional<Body>* found = hallCouple(dorsal, &status, &why);
    if (!found)
        return error(status, why);
    // One floor that cannot be read is enough to mark the answer as stale, since the lookup went
    // over all of them.
    return conditional(request, **found, kJson, kLive, anyFloorStale());
}

QHttpServerResponse WebService::parejaPage(const QString& dorsal,
                                           const QHttpServerRequest& request) {
    StatusCode status = StatusCode::NotFound;
    QString why;
    // A floor not read yet may still know the couple: the page waits for it.
    if (!hallCouple(dorsal, &status, &why) && status != StatusCode::ServiceUnavailable)
        return error(status, why);
    // The optional holds a number here: `hallCouple` reports NotFound for one that `dorsalOf`
    // rejects, and that has already returned above.
    const qint32 number = *dorsalOf(dorsal);
    const QString language = languageOf(request);
    // Kept by language and number. The page holds no competition data, so new answers leave it
    // valid.
    const Body& page = cachedFor(
        m_parejaPages[language], number,
        [&] {
            // Works on a copy, because `replace` changes the array in place and the page with its
            // mark serves every couple. The number is written from the integer, so none of the
            // address's text enters the page.
            return QByteArray(m_localized[QStringLiteral("pareja")][language].bytes)
                .replace("@DORSAL@", QByteArray::number(number));
        },
        true);
    return localized(request, language, page, QByteArrayLiteral("text/html; charset=utf-8"));
}

// Checks only the number's form, not whether a couple has it. The manifest is built anew at each
// request; as its tag comes from the bytes, an unchanged one still ends in a 304.
QHttpServerResponse WebService::parejaManifest(const QString& dorsal,
                                               const QHttpServerRequest& request) {
    const std::optional<qint32> number = dorsalOf(dorsal);
    if (!number)
        return error(StatusCode::NotFound, QStringLiteral("No existe esa página"));
    // The couple's page, opened from the phone's home screen.
    // Its name in the visitor's language, set as JSON (never spliced into the file's text).
    const StaticFile& manifest = m_static[QStringLiteral("manifiesto")];
    const QString language = languageOf(request);
    QJsonObject object = QJsonDocument::fromJson(manifest.body.bytes).object();
    const QString name = m_catalogues.text(language, QStringLiteral("dorsal_numero"),
                                           {{QStringLiteral("dorsal"), QString::number(*number)}});
    // Inserting replaces a value the file may already have under the same key; its other keys pass
    // through unchanged.
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("short_name"), name);
    object.insert(QStringLiteral("start_url"), QStringLiteral("/pareja/%1").arg(*number));
    object.insert(QStringLiteral("lang"), language);
    Body body;
    body.bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    body.etag = etagOf(body.bytes);
    return localized(request, language, body, manifest.mime);
}

// The code depends on the number and the public address, not on the language or the data, so one
// cache without languages is enough and only `setPublicUrl` or the size limit empties it.
QHttpServerResponse WebService::parejaQr(const QString& dorsal, const QHttpServerRequest& request) {
    const std::optional<qint32> number = dorsalOf(dorsal);
    if (!number)
        return error(StatusCode::NotFound, QStringLiteral("No existe esa página"));
    const Body& qr = cachedFor(m_parejaQr, *number, [&] {
        return qrSvg((m_options.publicUrl + QStringLiteral("pareja/%1").arg(*number)).toUtf8());
    });
    return conditional(request, qr, QByteArrayLiteral("image/svg+xml"), kRevalidate);
}

// Follows the rule of `parejaPage`: while some floor is unread, a number not found yet still gets
// its card; once all are read, it gets a 404.
QHttpServerResponse WebService::parejaCard(const QString& dorsal,
                                           const QHttpServerRequest& request) {
    StatusCode status = StatusCode::NotFound;
    QString why;
    if (!hallCouple(dorsal, &status, &why) && status != StatusCode::ServiceUnavailable)
        return error(status, why);
    const qint32 number = *dorsalOf(dorsal);
    const QString language = languageOf(request);
    // The card prints the address, which is why `setPublicUrl` drops this cache but leaves the
    // couples' pages alone.
    const Body& card = cachedFor(m_parejaCards[language], number, [&] {
        const QString address = m_options.publicUrl + QStringLiteral("pareja/%1").arg(number);
        static const QByteArray page = resourceBytes(QStringLiteral(":/tarvelo-web/tarjeta.html"));
        return m_catalogues.fill(page, language,
                                 {{QStringLiteral("numero"), QString::number(number)},
                                  {QStringLiteral("direccion"), address}});
    });
    return localized(request, language, card, QByteArrayLiteral("text/html; charset=utf-8"));
}

// The choice rests on the Cookie and Accept-Language headers. A response whose language comes from
// here must go out through `localized`, which names both in `Vary`.
QString WebService::languageOf(const QHttpServerRequest& request) {
    return negotiateLanguage(header(request, QByteArrayLiteral("Cookie")),
                             header(request, QByteArrayLiteral("Accept-Language")));
}

QHttpServerResponse WebService::localized(const QHttpServerRequest& request,
                                          const QString& language, const Body& body,
                                          const QByteArray& mime) const {
    QHttpServerResponse response = conditional(request, body, mime, kRevalidate);
    // This replaces the `Vary` that `conditional` set, so Accept-Encoding has to be named again
    // when there is a compressed form. Without the language headers a shared cache could give one
    // visitor's language to another.
    response.setHeader(QByteArrayLiteral("Vary"),
                       body.gzip.isEmpty()
                           ? QByteArrayLiteral("Accept-Language, Cookie")
                           : QByteArrayLiteral("Accept-Encoding, Accept-Language, Cookie"));
    response.setHeader(QByteArrayLiteral("Content-Language"), language.toLatin1());
    return response;
}

// For a page with one address, the path serves as the key of its bodies too.
void WebService::addLocalized(const QString& path, const QString& resource) {
    loadLocalized(path, resource);
    addLocalizedAlias(path, path);
}

// Fills the page once for each language, with tag and gzip form, so that a request does no
// translating.
void WebService::loadLocalized(const QString& key, const QString& resource) {
    const QByteArray page = resourceBytes(resource);
    QHash<QString, Body>& bodies = m_localized[key];
    for (const QString& language : pageLanguages()) {
        Body body;
        body.bytes = m_catalogues.fill(page, language);
        body.etag = etagOf(body.bytes);
        bodies.insert(language, withGzip(std::move(body)));
    }
}

// Several addresses can share one key, as the floors' pages do. The bodies must be loaded under
// that key, for every language that `languageOf` can return.
void WebService::addLocalizedAlias(const QString& path, const QString& key) {
    m_http.route(path, QHttpServerRequest::Method::Get,
                 [this, key](const QHttpServerRequest& request) {
                     const QString language = languageOf(request);
                     return localized(request, language, m_localized[key][language],
                                      QByteArrayLiteral("text/html; charset=utf-8"));
                 });
}

void WebService::addLanguageRoutes() {
    addStatic(QStringLiteral("/i18n.js"), QStringLiteral(":/tarvelo-web/i18n.js"),
              QByteArrayLiteral("text/javascript; charset=utf-8"));
    addStatic(QStringLiteral("/cartel.js"), QStringLiteral(":/tarvelo-web/cartel.js"),
              QByteArrayLiteral("text/javascript; charset=utf-8"));
    for (const QString& language : pageLanguages()) {
        Body body;
        body.bytes = m_catalogues.json(language);
        body.etag = etagOf(body.bytes);
        // Stored before its route is made. The visitor's catalogue below serves these same bodies.
        m_catalogueBodies.insert(language, withGzip(std::move(body)));
        // Each catalogue as it stands, for the switch: the same for everybody.
        m_http.route(QStringLiteral("/i18n/%1.json").arg(language), QHttpServerRequest::Method::Get,
                     [this, language](const QHttpServerRequest& request) {
                         // Sent through `conditional` and not `localized`: the address itself
                         // fixes the language, so the visitor's headers must not split the copies
                         // in a cache.
                         QHttpServerResponse response =
                             conditional(request, m_catalogueBodies[language], kJson, kRevalidate);
                         response.setHeader(QByteArrayLiteral("Content-Language"),
                                            language.toLatin1());
                         return response;
                     });
    }
    // The visitor's catalogue.
    m_http.route(QStringLiteral("/i18n/textos.json"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) {
                     const QString language = languageOf(request);
                     // The same address gives different languages here, hence `localized` with its
                     // longer `Vary`.
                     return localized(request, language, m_catalogueBodies[language], kJson);
                 });
}

// The floors as they stand now, in the order of the options; each use takes a fresh list.
QList<FloorView> WebService::floorViews() const {
    QList<FloorView> views;
    for (const auto& floor : m_floors)
        views.append({floor->name, floor->answers, floor->databaseOk, floor->lastGood});
    return views;
}

bool WebService::anyFloorStale() const {
    return std::any_of(m_floors.cbegin(), m_floors.cend(),
                       [](const auto& floor) { return !floor->databaseOk; });
}

// This and the next two setters serve a service without a hall: the empty name leads to its single
// floor.
void WebService::setAnswers(std::shared_ptr<const Answers> answers) {
    setFloorAnswers(QString(), std::move(answers));
}

void WebService::setHistory(const Body& historia) {
    setFloorHistory(QString(), historia);
}

void WebService::setDatabaseHealth(bool ok, QTime lastGood, const QString& why) {
    setFloorHealth(QString(), ok, lastGood, why);
}

// Null answers are ignored, so the floor keeps the last ones it had.
void WebService::setFloorAnswers(const QString& name, std::shared_ptr<const Answers> answers) {
    Floor* floor = floorNamed(name);
    if (!answers || !floor)
        return;
    floor->answers = std::move(answers);
    // The couples' bodies were computed from the former answers, so they must go before the next
    // request.
    floor->parejas.clear();
    push(*floor);
    updateHall();
}

// History that comes before any answers is kept, and `push` sends its tag along with the first
// ones. The hall's body is not made from it, so it is not renewed.
void WebService::setFloorHistory(const QString& name, const Body& historia) {
    Floor* floor = floorNamed(name);
    if (!floor)
        return;
    floor->history = historia;
    push(*floor);
}

void WebService::push(Floor& floor) {
    if (!floor.answers)
        return;
    const QByteArray historia = floor.history ? floor.history->etag : QByteArray();
    // Nothing is sent while both tags are those of the last message. If only the history's tag
    // moves, say from A to B with the same programme, the second comparison fails and a message
    // goes out.
    if (floor.answers->programaBody.etag == floor.pushedEtag && historia == floor.pushedHistory)
        return;
    floor.pushedEtag = floor.answers->programaBody.etag;
    floor.pushedHistory = historia;
    // With a journal the message also carries the history's tag: a page asks for the history
    // only when it changed, and a change of the history alone reaches the pages too.
    const QByteArray message =
        floor.history ? pushWithHistory(*floor.answers, historia) : floor.answers->push;
    // The floor's name is its channel in the hub; the single floor of a service without a hall
    // uses the empty one.
    const QByteArray channel = floor.name.toLatin1();
    // The hub lives on another thread, so the call is queued there. The lambda holds its own
    // copies, which later changes here do not touch, and calls queued from this thread arrive in
    // their order.
    QMetaObject::invokeMethod(
        m_hub, [hub = m_hub, channel, message] { hub->setPush(channel, message); },
        Qt::QueuedConnection);
}

void WebService::updateHall() {
    if (!isHall())
        return;
    // Emptied before the tags are compared: a couple's body can change while the hall's stays the
    // same.
    m_hallParejas.clear();
    Body hall = hallBody(floorViews());
    // An equal tag means the same hall body, so the pages are not woken for it.
    if (hall.etag == m_hall.etag)
        return;
    m_hall = std::move(hall);
    const QByteArray message = hallPush(m_hall);
    if (!m_hub)
        return; // before the hub: it gets the push with the first change
    // The empty channel is the hall's own. It cannot clash with the nameless single floor, because
    // this method returns early without a hall.
    QMetaObject::invokeMethod(
        m_hub, [hub = m_hub, message] { hub->setPush(QByteArray(), message); },
        Qt::QueuedConnection);
}

// May be called after every poll, so it separates what happens each time from what happens only on
// a change.
void WebService::setFloorHealth(const QString& name, bool ok, QTime lastGood, const QString& why) {
    Floor* floor = floorNamed(name);
    if (!floor)
        return;
    // Compared with the old state, which is overwritten below: the log gets one line when reading
    // starts to fail, not one for every failing poll.
    if (floor->databaseOk && !ok) {
        if (floor->name.isEmpty())
            qWarning("tarvelo-web: no se puede leer la competición: %s", qPrintable(why));
        else
            qWarning("tarvelo-web: pista %s: no se puede leer la competición: %s",
                     qPrintable(floor->name), qPrintable(why));
    }
    const bool changed = floor->databaseOk != ok;
    floor->databaseOk = ok;
    // While reading fails, the floor keeps the time of its last good reading.
    if (ok)
        floor->lastGood = lastGood;
    const QByteArray channel = floor->name.toLatin1();
    // Sent every time and not only on a change, since the time of the last good reading moves on
    // while the state stays the same.
    QMetaObject::invokeMethod(
        m_hub,
        [hub = m_hub, channel, ok, lastGood] { hub->setDatabaseHealth(channel, ok, lastGood); },
        Qt::QueuedConnection);
    // The hall's body and the couples' lookups are renewed only when the state flips; a later
    // `lastGood` alone does not renew them.
    if (changed)
        updateHall();
}

} // namespace tarvelo::web

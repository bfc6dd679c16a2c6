#include "web/webservice.h"

#include "web/compressed.h"
#include "web/history.h"
#include "web/qrcode.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tarvelo::web {

namespace {

using StatusCode = QHttpServerResponse::StatusCode;

const QByteArray kJson = QByteArrayLiteral("application/json; charset=utf-8");
// The API is live data: a cache (a reverse proxy, the phone) may keep it one second.
const QByteArray kLive = QByteArrayLiteral("public, max-age=1");
// The page's own files: kept, but asked again every time (an unchanged file costs a 304).
const QByteArray kRevalidate = QByteArrayLiteral("no-cache");

const QList<QPair<QByteArray, QByteArray>>& securityHeaders() {
    static const QList<QPair<QByteArray, QByteArray>> headers = [] {
        QList<QPair<QByteArray, QByteArray>> list;
        for (const QByteArray& line : GuardedServer::securityHeaderLines().split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                list.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        return list;
    }();
    return headers;
}

void secure(QHttpServerResponse& response) {
    for (const auto& [name, value] : securityHeaders())
        response.setHeader(name, value);
}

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
    for (QByteArray candidate : ifNoneMatch.split(',')) {
        candidate = candidate.trimmed();
        if (candidate.startsWith("W/"))
            candidate = candidate.mid(2);
        if (candidate == etag || candidate == "*")
            return true;
    }
    return false;
}

} // namespace

WebService::WebService(WebOptions options, const Clock& clock, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_clock(clock) {
    addRoutes();
    m_hub = new WebSocketHub(m_options.live, m_clock);
    m_socketThread.setObjectName(QStringLiteral("tarvelo-web websockets"));
    m_hub->moveToThread(&m_socketThread);
    connect(&m_socketThread, &QThread::finished, m_hub, &QObject::deleteLater);
    m_socketThread.start();
    setPublicUrl(m_options.publicUrl);
}

void WebService::setPublicUrl(const QString& url) {
    m_options.publicUrl = url;
    m_qr.bytes = qrSvg(url.toUtf8());
    m_qr.etag = etagOf(m_qr.bytes);
    m_cartel = {};
}

WebService::~WebService() {
    // The pages' sockets go with the hub, on their own thread, as it ends.
    m_socketThread.quit();
    m_socketThread.wait();
}

bool WebService::listen(QString* error) {
    auto server = std::make_unique<GuardedServer>(m_options.limits);
#if QT_CONFIG(ssl)
    if (m_options.tls)
        server->setTls(*m_options.tls);
#endif
    if (!server->listen(m_options.address, m_options.port)) {
        if (error)
            *error = server->errorString();
        return false;
    }
    m_server = server.release();
    WebSocketHub* hub = m_hub;
    m_server->setWebSocketSink(&m_socketThread,
                               [hub](QTcpSocket* socket, const QByteArray& key, qsizetype head) {
                                   hub->take(socket, key, head);
                               });
    m_http.bind(m_server); // the HTTP server takes it
    return true;
}

quint16 WebService::port() const {
    return m_server ? m_server->serverPort() : 0;
}

int WebService::openConnections() const {
    return m_server ? m_server->openConnections() : 0;
}

int WebService::connectionsFrom(const QHostAddress& address) const {
    return m_server ? m_server->connectionsFrom(address) : 0;
}

qint64 WebService::inspectedBytes() const {
    return m_server ? m_server->inspectedBytes() : 0;
}

void WebService::addStatic(const QString& path, const QString& resource, const QByteArray& mime) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing resource %s", qPrintable(resource));
    StaticFile entry{mime, {}};
    entry.body.bytes = file.readAll();
    entry.body.etag = etagOf(entry.body.bytes);
    entry.body = withGzip(std::move(entry.body));
    m_static.insert(path, entry);
    m_http.route(path, QHttpServerRequest::Method::Get,
                 [this, path](const QHttpServerRequest& request) {
                     const StaticFile& found = m_static[path];
                     return conditional(request, found.body, found.mime, kRevalidate);
                 });
}

void WebService::addRoutes() {
    addLanguageRoutes();
    addStatic(QStringLiteral("/app.js"), QStringLiteral(":/tarvelo-web/app.js"),
              QByteArrayLiteral("text/javascript; charset=utf-8"));
    addStatic(QStringLiteral("/app.css"), QStringLiteral(":/tarvelo-web/app.css"),
              QByteArrayLiteral("text/css; charset=utf-8"));
    addStatic(QStringLiteral("/icono.svg"), QStringLiteral(":/tarvelo-web/icono.svg"),
              QByteArrayLiteral("image/svg+xml"));
    addStatic(QStringLiteral("/cartel.css"), QStringLiteral(":/tarvelo-web/cartel.css"),
              QByteArrayLiteral("text/css; charset=utf-8"));

    m_http.route(QStringLiteral("/qr.svg"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) {
                     return conditional(request, m_qr, QByteArrayLiteral("image/svg+xml"),
                                        kRevalidate);
                 });
    m_http.route(QStringLiteral("/cartel"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) { return cartel(request); });
    m_http.route(QStringLiteral("/api/estado"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) {
                     if (!m_answers)
                         return error(StatusCode::ServiceUnavailable,
                                      QStringLiteral("Todavía no se ha leído la competición"));
                     return conditional(request, m_answers->estadoBody, kJson, kLive);
                 });
    m_http.route(QStringLiteral("/api/programa"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) {
                     if (!m_answers)
                         return error(StatusCode::ServiceUnavailable,
                                      QStringLiteral("Todavía no se ha leído la competición"));
                     return conditional(request, m_answers->programaBody, kJson, kLive);
                 });
    m_http.route(QStringLiteral("/api/historia"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request) {
                     if (!m_history)
                         return error(StatusCode::NotFound,
                                      QStringLiteral("Este servicio no lleva diario"));
                     return conditional(request, *m_history, kJson, kLive);
                 });
    m_http.route(QStringLiteral("/api/pareja/<arg>"), QHttpServerRequest::Method::Get,
                 [this](const QString& dorsal, const QHttpServerRequest& request) {
                     return pareja(dorsal, request);
                 });
    // The WebSocket handshakes never come here (the guarded server hands them to the socket
    // thread); a plain GET of the WebSocket's address is told what it is.
    m_http.route(QStringLiteral("/ws"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest&) {
                     return error(StatusCode::UpgradeRequired,
                                  QStringLiteral("Aquí solo se habla WebSocket"));
                 });
    m_http.setMissingHandler([this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        error(StatusCode::NotFound, QStringLiteral("No existe esa página"))
            .write(std::move(responder));
    });
}

QHttpServerResponse WebService::conditional(const QHttpServerRequest& request, const Body& body,
                                            const QByteArray& mime,
                                            const QByteArray& cacheControl) const {
    // The compressed form, made when the body was, to the clients that accept it.
    const bool gzip =
        !body.gzip.isEmpty() && acceptsGzip(header(request, QByteArrayLiteral("Accept-Encoding")));
    const QByteArray& etag = gzip ? body.gzipEtag : body.etag;
    const bool unchanged = matches(header(request, QByteArrayLiteral("If-None-Match")), etag);
    QHttpServerResponse response = unchanged
                                       ? QHttpServerResponse(StatusCode::NotModified)
                                       : QHttpServerResponse(mime, gzip ? body.gzip : body.bytes);
    if (gzip && !unchanged)
        response.setHeader(QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("gzip"));
    // A cache in between keeps the two forms apart.
    if (!body.gzip.isEmpty())
        response.setHeader(QByteArrayLiteral("Vary"), QByteArrayLiteral("Accept-Encoding"));
    response.setHeader(QByteArrayLiteral("ETag"), etag);
    response.setHeader(QByteArrayLiteral("Cache-Control"), cacheControl);
    // The live data as last read while the database cannot be read (a hot journal, a server
    // gone): served, and said to be stale. The live page learns it from its heartbeat.
    if (cacheControl == kLive && !m_databaseOk)
        response.setHeader(QByteArrayLiteral("Warning"),
                           QByteArrayLiteral("110 tarvelo-web \"Response is Stale\""));
    secure(response);
    return response;
}

QHttpServerResponse WebService::error(StatusCode status, const QString& text) const {
    QHttpServerResponse response(
        kJson,
        QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact),
        status);
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    secure(response);
    return response;
}

QHttpServerResponse WebService::pareja(const QString& dorsal, const QHttpServerRequest& request) {
    // A couple's number is a whole number; nothing else ever reaches a lookup.
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]{1,9}$"));
    if (!wholeNumber.match(dorsal).hasMatch())
        return error(StatusCode::BadRequest, QStringLiteral("El dorsal debe ser un número entero"));
    if (!m_answers)
        return error(StatusCode::ServiceUnavailable,
                     QStringLiteral("Todavía no se ha leído la competición"));
    const qint32 number = dorsal.toInt();
    auto found = m_parejas.find(number);
    if (found == m_parejas.end()) {
        // Bounded: one computation's lookups, forgotten at the next change.
        if (m_parejas.size() > 20000)
            m_parejas.clear();
        found = m_parejas.insert(number, parejaBody(*m_answers, number));
    }
    if (!found->has_value())
        return error(StatusCode::NotFound,
                     QStringLiteral("Ninguna pareja tiene el dorsal %1").arg(number));
    return conditional(request, **found, kJson, kLive);
}

QHttpServerResponse WebService::cartel(const QHttpServerRequest& request) {
    const QString name = m_answers ? m_answers->programme.competicion : QString();
    if (name != m_cartelFor) {
        m_cartel.clear();
        m_cartelFor = name;
    }
    const QString language = languageOf(request);
    auto found = m_cartel.find(language);
    if (found == m_cartel.end()) {
        static const QByteArray page = [] {
            QFile file(QStringLiteral(":/tarvelo-web/cartel.html"));
            if (!file.open(QIODevice::ReadOnly))
                qFatal("missing resource %s", qPrintable(file.fileName()));
            return file.readAll();
        }();
        const QString title =
            name.isEmpty() ? m_catalogues.text(language, QStringLiteral("cartel_la_competicion"))
                           : name;
        Body body;
        body.bytes = m_catalogues.fill(page, language,
                                       {{QStringLiteral("competicion"), title},
                                        {QStringLiteral("direccion"), m_options.publicUrl}});
        body.etag = etagOf(body.bytes);
        found = m_cartel.insert(language, body);
    }
    return localized(request, language, *found, QByteArrayLiteral("text/html; charset=utf-8"));
}

QString WebService::languageOf(const QHttpServerRequest& request) {
    return negotiateLanguage(header(request, QByteArrayLiteral("Cookie")),
                             header(request, QByteArrayLiteral("Accept-Language")));
}

QHttpServerResponse WebService::localized(const QHttpServerRequest& request,
                                          const QString& language, const Body& body,
                                          const QByteArray& mime) const {
    QHttpServerResponse response = conditional(request, body, mime, kRevalidate);
    response.setHeader(QByteArrayLiteral("Vary"),
                       body.gzip.isEmpty()
                           ? QByteArrayLiteral("Accept-Language, Cookie")
                           : QByteArrayLiteral("Accept-Encoding, Accept-Language, Cookie"));
    response.setHeader(QByteArrayLiteral("Content-Language"), language.toLatin1());
    return response;
}

void WebService::addLocalized(const QString& path, const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing resource %s", qPrintable(resource));
    const QByteArray page = file.readAll();
    QHash<QString, Body>& bodies = m_localized[path];
    for (const QString& language : pageLanguages()) {
        Body body;
        body.bytes = m_catalogues.fill(page, language);
        body.etag = etagOf(body.bytes);
        bodies.insert(language, withGzip(std::move(body)));
    }
    m_http.route(path, QHttpServerRequest::Method::Get,
                 [this, path](const QHttpServerRequest& request) {
                     const QString language = languageOf(request);
                     return localized(request, language, m_localized[path][language],
                                      QByteArrayLiteral("text/html; charset=utf-8"));
                 });
}

void WebService::addLanguageRoutes() {
    addLocalized(QStringLiteral("/"), QStringLiteral(":/tarvelo-web/index.html"));
    addStatic(QStringLiteral("/i18n.js"), QStringLiteral(":/tarvelo-web/i18n.js"),
              QByteArrayLiteral("text/javascript; charset=utf-8"));
    addStatic(QStringLiteral("/cartel.js"), QStringLiteral(":/tarvelo-web/cartel.js"),
              QByteArrayLiteral("text/javascript; charset=utf-8"));
    for (const QString& language : pageLanguages()) {
        Body body;
        body.bytes = m_catalogues.json(language);
        body.etag = etagOf(body.bytes);
        m_catalogueBodies.insert(language, withGzip(std::move(body)));
        // Each catalogue as it stands, for the switch: the same for everybody.
        m_http.route(QStringLiteral("/i18n/%1.json").arg(language), QHttpServerRequest::Method::Get,
                     [this, language](const QHttpServerRequest& request) {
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
                     return localized(request, language, m_catalogueBodies[language], kJson);
                 });
}

void WebService::setAnswers(std::shared_ptr<const Answers> answers) {
    if (!answers)
        return;
    m_answers = std::move(answers);
    m_parejas.clear();
    push();
}

void WebService::setHistory(const Body& historia) {
    m_history = historia;
    push();
}

void WebService::push() {
    if (!m_answers)
        return;
    const QByteArray historia = m_history ? m_history->etag : QByteArray();
    if (m_answers->programaBody.etag == m_pushedEtag && historia == m_pushedHistory)
        return;
    m_pushedEtag = m_answers->programaBody.etag;
    m_pushedHistory = historia;
    // With a journal the message also carries the history's tag: a page asks for the history
    // only when it changed, and a change of the history alone reaches the pages too.
    const QByteArray message = m_history ? pushWithHistory(*m_answers, historia) : m_answers->push;
    QMetaObject::invokeMethod(
        m_hub, [hub = m_hub, message] { hub->setPush(message); }, Qt::QueuedConnection);
}

void WebService::setDatabaseHealth(bool ok, QTime lastGood, const QString& why) {
    if (m_databaseOk && !ok)
        qWarning("tarvelo-web: no se puede leer la competición: %s", qPrintable(why));
    m_databaseOk = ok;
    QMetaObject::invokeMethod(
        m_hub, [hub = m_hub, ok, lastGood] { hub->setDatabaseHealth(ok, lastGood); },
        Qt::QueuedConnection);
}

} // namespace tarvelo::web

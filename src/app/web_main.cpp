// tarvelo-web: the schedule on every phone in the hall. A read-only web service over the same
// competition database as the board: the live page, "¿Cuándo bailo?", the poster with its QR
// code, and a JSON API.
#include "data/profile.h"
#include "delay/clock.h"
#include "journal/journal.h"
#include "web/history.h"
#include "web/tls.h"
#include "web/watcher.h"
#include "web/webservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkInterface>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// The address phones on the hall's network can open: the listening address when one was
// given, else the first IPv4 address of a working network interface; https:// over TLS.
QString findPublicUrl(const QHostAddress& listen, quint16 port, bool tls) {
    QHostAddress host = listen;
    if (host == QHostAddress::Any || host == QHostAddress::AnyIPv4 ||
        host == QHostAddress::AnyIPv6) {
        host = QHostAddress(QHostAddress::LocalHost);
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& interface : interfaces) {
            const auto flags = interface.flags();
            if (!flags.testFlag(QNetworkInterface::IsUp) ||
                !flags.testFlag(QNetworkInterface::IsRunning) ||
                flags.testFlag(QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
                if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                    host = entry.ip();
                    break;
                }
            }
            if (host != QHostAddress(QHostAddress::LocalHost))
                break;
        }
    }
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                             : host.toString();
    return QStringLiteral("%1://%2:%3/")
        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), name)
        .arg(port);
}

// Every connection is a file descriptor: make room for as many as are allowed, within the
// system's hard limit (a common default of 1024 would cap the service well below 2000).
void makeRoomForConnections(int connections) {
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = rlim_t(connections) + 256;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : qMin(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#else
    Q_UNUSED(connections);
#endif
}

int fail(const QString& text) {
    std::fprintf(stderr, "tarvelo-web: %s\n", qUtf8Printable(text));
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-web"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Horario en directo para los móviles del pabellón: lee la base de datos de la "
        "competición que nombra Sarmelanto.ini, sin escribir nunca en ella."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Puerto TCP (8080; 0 elige uno libre)."),
                                        QStringLiteral("puerto"), QStringLiteral("8080"));
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Dirección en la que escuchar (todas, por omisión)."),
        QStringLiteral("dirección"));
    const QCommandLineOption maxOption(
        QStringLiteral("max-connections"),
        QStringLiteral("Conexiones abiertas a la vez como mucho, WebSockets incluidos (2000)."),
        QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption perAddressOption(
        QStringLiteral("max-per-address"),
        QStringLiteral("Conexiones abiertas a la vez desde una misma dirección de cliente como "
                       "mucho (20; 0, sin límite)."),
        QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption proxyOption(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("Dirección del proxy inverso (nginx) que atiende a los móviles: de sus "
                       "conexiones se toma la dirección del cliente de X-Forwarded-For."),
        QStringLiteral("dirección"));
    const QCommandLineOption publicOption(
        QStringLiteral("public-url"),
        QStringLiteral("Dirección que dan el código QR y el cartel (por omisión, la de la "
                       "primera interfaz de red con IPv4)."),
        QStringLiteral("url"));
    const QCommandLineOption journalOption(
        QStringLiteral("journal"),
        QStringLiteral("El diario de la jornada que lleva el servicio (un fichero SQLite propio, "
                       "el que lee /api/historia, el retraso a lo largo del día, y del que "
                       "aprende la previsión). Por omisión, tarvelo-web-diario.sqlite en el "
                       "directorio de trabajo; \"\": sin diario ni historia, y la previsión sigue "
                       "las duraciones del horario."),
        QStringLiteral("ruta"));
    const QCommandLineOption demoClockOption(
        QStringLiteral("demo-clock"),
        QStringLiteral("Solo para demostraciones: el reloj corre F veces más deprisa desde el "
                       "instante S (segundos desde 1970), el mismo para el tablero y el "
                       "simulador."),
        QStringLiteral("F@S"));
    parser.addOptions({portOption, listenOption, maxOption, perAddressOption, proxyOption,
                       publicOption, journalOption, demoClockOption});
    const QCommandLineOption tlsCertOption(
        QStringLiteral("tls-cert"),
        QStringLiteral("Sirve por HTTPS (y wss://) con este certificado PEM (con --tls-key); "
                       "sin él, HTTP."),
        QStringLiteral("fichero"));
    const QCommandLineOption tlsKeyOption(
        QStringLiteral("tls-key"),
        QStringLiteral("La clave privada PEM (RSA o EC, sin contraseña) del certificado de "
                       "--tls-cert."),
        QStringLiteral("fichero"));
    parser.addOption(tlsCertOption);
    parser.addOption(tlsKeyOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("el puerto debe ser un número de 0 a 65535"));
    const int maxConnections = parser.value(maxOption).toInt(&ok);
    if (!ok || maxConnections < 1)
        return fail(QStringLiteral("--max-connections debe ser un número entero positivo"));
    const int maxPerAddress = parser.value(perAddressOption).toInt(&ok);
    if (!ok || maxPerAddress < 0)
        return fail(QStringLiteral("--max-per-address debe ser un número entero, 0 o mayor"));
    QHostAddress trustedProxy;
    if (parser.isSet(proxyOption) && !trustedProxy.setAddress(parser.value(proxyOption)))
        return fail(QStringLiteral("«%1» no es una dirección IP").arg(parser.value(proxyOption)));
    QHostAddress address(QHostAddress::Any);
    if (parser.isSet(listenOption) && !address.setAddress(parser.value(listenOption)))
        return fail(QStringLiteral("«%1» no es una dirección IP").arg(parser.value(listenOption)));

    // Where the profile is, decided once here and handed down, as the board does.
    const QString profileFile = tarvelo::profile::filePath();
    if (tarvelo::profile::readString(profileFile, tarvelo::profile::kSection,
                                     tarvelo::profile::kKey)
            .isEmpty())
        return fail(QStringLiteral("Falta la entrada DataBase en el Fichero Sarmelanto.ini (%1)")
                        .arg(profileFile));

    // TLS, when asked for: both files, read and tried now, before anything listens.
    if (parser.isSet(tlsCertOption) != parser.isSet(tlsKeyOption))
        return fail(QStringLiteral("--tls-cert y --tls-key van juntos: el certificado y su clave"));
    const bool tls = parser.isSet(tlsCertOption);
#if QT_CONFIG(ssl)
    std::optional<QSslConfiguration> tlsConfiguration;
    if (tls) {
        QString why;
        tlsConfiguration =
            tarvelo::web::serverTls(parser.value(tlsCertOption), parser.value(tlsKeyOption), &why);
        if (!tlsConfiguration)
            return fail(why);
    }
#else
    if (tls)
        return fail(QStringLiteral("este tarvelo-web se compiló sin TLS"));
#endif

    makeRoomForConnections(maxConnections);
    tarvelo::SystemClock systemClock;
    std::optional<tarvelo::DemoClock> demoClock;
    if (parser.isSet(demoClockOption)) {
        demoClock = tarvelo::DemoClock::fromText(parser.value(demoClockOption));
        if (!demoClock)
            return fail(QStringLiteral("--demo-clock necesita F@S, p. ej. 30@1765700000"));
    }
    tarvelo::Clock& clock = demoClock ? static_cast<tarvelo::Clock&>(*demoClock) : systemClock;
    tarvelo::web::WebOptions options;
    options.address = address;
    options.port = quint16(port);
    options.limits.maxConnections = maxConnections;
    options.limits.maxPerAddress = maxPerAddress;
    options.limits.trustedProxy = trustedProxy;
#if QT_CONFIG(ssl)
    options.tls = tlsConfiguration;
#endif
    tarvelo::web::WebService service(options, clock);
    QString error;
    if (!service.listen(&error))
        return fail(
            QStringLiteral("no se puede escuchar en el puerto %1: %2").arg(port).arg(error));
    // The real port is known only now (with --port 0); the poster and the code need it.
    options.port = service.port();
    options.publicUrl = parser.isSet(publicOption) ? parser.value(publicOption)
                                                   : findPublicUrl(address, options.port, tls);
    service.setPublicUrl(options.publicUrl);

    QThread reader;
    reader.setObjectName(QStringLiteral("tarvelo-web lectura"));
    // The service's own journal (never the board's: each watcher keeps its own).
    const QString journalFile = tarvelo::journal::chooseJournalPath(
        parser.isSet(journalOption) ? std::optional<QString>(parser.value(journalOption))
                                    : std::nullopt,
        QString(), QStringLiteral("tarvelo-web-diario.sqlite"));
    tarvelo::web::Watcher::Options watcherOptions;
    watcherOptions.journalFile = journalFile;
    auto* watcher = new tarvelo::web::Watcher(clock, profileFile, watcherOptions);
    watcher->moveToThread(&reader);
    QObject::connect(&reader, &QThread::finished, watcher, &QObject::deleteLater);
    QObject::connect(watcher, &tarvelo::web::Watcher::computed, &service,
                     &tarvelo::web::WebService::setAnswers);
    QObject::connect(watcher, &tarvelo::web::Watcher::checked, &service,
                     &tarvelo::web::WebService::setDatabaseHealth);
    // The watcher first: it makes the journal that the history reads.
    QMetaObject::invokeMethod(watcher, &tarvelo::web::Watcher::start, Qt::QueuedConnection);
    if (!journalFile.isEmpty()) {
        auto* history = new tarvelo::web::HistoryWatcher(journalFile);
        history->moveToThread(&reader);
        QObject::connect(&reader, &QThread::finished, history, &QObject::deleteLater);
        QObject::connect(history, &tarvelo::web::HistoryWatcher::computed, &service,
                         &tarvelo::web::WebService::setHistory);
        QMetaObject::invokeMethod(history, &tarvelo::web::HistoryWatcher::start,
                                  Qt::QueuedConnection);
    }
    reader.start();

    std::printf("tarvelo-web: escuchando en el puerto %u\n", unsigned(service.port()));
    std::printf("Abra en el móvil: %s\n", qUtf8Printable(options.publicUrl));
    std::printf("Cartel para imprimir: %scartel\n", qUtf8Printable(options.publicUrl));
    std::fflush(stdout);

    const int status = app.exec();
    reader.quit();
    reader.wait();
    return status;
}

// tarvelo-web: the schedule on every phone in the hall. A read-only web service over the same
// competition database as the board: the live page, "¿Cuándo bailo?", the poster with its QR
// code, and a JSON API.
#include "data/profile.h"
#include "delay/clock.h"
#include "journal/journal.h"
#include "web/floor.h"
#include "web/hall.h"
#include "web/tls.h"
#include "web/webservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// Set by the signal handler and polled by the stopWatch timer in main, which does the actual
// stopping.
volatile std::sig_atomic_t g_stopSignal = 0;

// Does nothing but set the flag: a handler may interrupt any code, and QCoreApplication::quit is
// not a call that can be made from there.
void onStopSignal(int) {
    g_stopSignal = 1;
}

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
            // Interfaces that are down, have no link or are the loopback are passed over, as a
            // phone could not reach the service through them.
            if (!flags.testFlag(QNetworkInterface::IsUp) ||
                !flags.testFlag(QNetworkInterface::IsRunning) ||
                flags.testFlag(QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
                // IPv6 addresses of the interface are skipped. The break leaves only the inner
                // loop; the comparison with LocalHost after it tells the outer loop that an
                // address was found.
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
    // The final slash matters: main appends "cartel" and "pista/..." straight to this text.
    return QStringLiteral("%1://%2:%3/")
        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), name)
        .arg(port);
}

// Every connection is a file descriptor: make room for as many as are allowed, within the
// system's hard limit (a common default of 1024 would cap the service well below 2000).
void makeRoomForConnections(int connections) {
#ifdef Q_OS_UNIX
    // If the limit cannot be read it is left alone and the service goes on with what it has.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // The conversion comes before the sum, which is then done in rlim_t and cannot overflow an
    // int. The default of 2000 connections asks for 2256 descriptors.
    const rlim_t wanted = rlim_t(connections) + 256;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        // Only the soft limit is raised, and not beyond the hard one. With 2256 wanted, a hard
        // limit of 4096 gives 2256 and one of 2000 gives 2000. A soft limit that is already high
        // enough is never lowered.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : qMin(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#else
    Q_UNUSED(connections);
#endif
}

// Returns the exit status as well, so that main can report an error and leave in one statement.
int fail(const QString& text) {
    std::fprintf(stderr, "tarvelo-web: %s\n", qUtf8Printable(text));
    return 1;
}

} // namespace

// Everything that can be checked beforehand (numbers, addresses, floors, profiles, TLS files) is
// checked before the port is opened, and the first error ends the program with status 1. Then the
// order is fixed: listen, learn the real port, build the public URL, create one reader per
// profile, print the addresses and enter the event loop. A signal ends the loop, and the readers
// are destroyed before main returns.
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
    const QCommandLineOption floorOption(
        QStringLiteral("pista"),
        QStringLiteral("Una pista del pabellón: su nombre (letras sin acento, cifras y guiones) y "
                       "el directorio de su Sarmelanto.ini. Se repite por cada pista; con pistas, "
                       "/ es la página del pabellón y cada pista está en /pista/NOMBRE/, y cada "
                       "una lleva su diario (el de --journal con -NOMBRE)."),
        QStringLiteral("nombre=directorio"));
    const QCommandLineOption floorsOption(
        QStringLiteral("pistas"),
        QStringLiteral("Fichero con las pistas, una por línea como nombre=directorio (se "
                       "admiten líneas en blanco y comentarios con #)."),
        QStringLiteral("fichero"));
    parser.addOptions({portOption, listenOption, maxOption, perAddressOption, proxyOption,
                       publicOption, journalOption, demoClockOption, floorOption, floorsOption});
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
    // Ends the process by itself for --help, --version and options it does not know, so the code
    // below sees only a line that could be parsed.
    parser.process(app);

    // Shared by the conversions below; each one overwrites it, so it must be tested before the
    // next.
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // toUInt already refuses negative numbers. The upper bound protects the later conversion to
    // quint16, which would turn 70000 into 4464.
    if (!ok || port > 65535)
        return fail(QStringLiteral("el puerto debe ser un número de 0 a 65535"));
    const int maxConnections = parser.value(maxOption).toInt(&ok);
    if (!ok || maxConnections < 1)
        return fail(QStringLiteral("--max-connections debe ser un número entero positivo"));
    const int maxPerAddress = parser.value(perAddressOption).toInt(&ok);
    // Unlike --max-connections, 0 is accepted here and means no limit per address.
    if (!ok || maxPerAddress < 0)
        return fail(QStringLiteral("--max-per-address debe ser un número entero, 0 o mayor"));
    QHostAddress trustedProxy;
    // The condition also stores the address. setAddress takes only numeric addresses, so a host
    // name is refused; without the option trustedProxy stays null.
    if (parser.isSet(proxyOption) && !trustedProxy.setAddress(parser.value(proxyOption)))
        return fail(QStringLiteral("«%1» no es una dirección IP").arg(parser.value(proxyOption)));
    // Any listens on every interface, for IPv4 and IPv6, unless --listen replaces it.
    QHostAddress address(QHostAddress::Any);
    if (parser.isSet(listenOption) && !address.setAddress(parser.value(listenOption)))
        return fail(QStringLiteral("«%1» no es una dirección IP").arg(parser.value(listenOption)));

    // The floors of a hall, each with the profile in its own directory; none: the one
    // profile, found as the board finds it.
    QList<tarvelo::web::FloorSpec> floors;
    // values gives every use of --pista, in the order of the command line.
    for (const QString& value : parser.values(floorOption)) {
        QString why;
        const auto floor = tarvelo::web::parseFloor(value, &why);
        if (!floor)
            return fail(QStringLiteral("--pista: %1").arg(why));
        floors.append(*floor);
    }
    // The floors of the file are added after those of --pista; both options can be used together,
    // and checkFloors sees the joined list.
    if (parser.isSet(floorsOption)) {
        const QString listFile = parser.value(floorsOption);
        QFile file(listFile);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail(QStringLiteral("no se puede leer el fichero de pistas %1: %2")
                            .arg(listFile, file.errorString()));
        QString why;
        const auto listed =
            tarvelo::web::parseFloorList(QString::fromUtf8(file.readAll()), listFile, &why);
        if (!listed)
            return fail(why);
        floors.append(*listed);
    }
    // Decided by the options given and not by the number of floors: a list file with nothing but
    // comments still goes to checkFloors instead of quietly turning the service into one with a
    // single profile.
    const bool hall = parser.isSet(floorOption) || parser.isSet(floorsOption);
    if (hall) {
        QString why;
        if (!tarvelo::web::checkFloors(floors, &why))
            return fail(why);
    }
    // Where each profile is, decided once here and handed down, as the board does.
    QList<QPair<QString, QString>> profiles; // floor name, profile file
    if (hall) {
        for (const tarvelo::web::FloorSpec& floor : std::as_const(floors))
            profiles.append({floor.name, tarvelo::profile::filePathIn(floor.directory)});
    } else {
        // The empty name marks the one profile without floors. The error text below and the choice
        // of journal file both test for it.
        profiles.append({QString(), tarvelo::profile::filePath()});
    }
    // Every profile must name its database before the service starts, so one incomplete floor
    // stops the whole hall, and the message says which floor and which file.
    for (const auto& [name, profileFile] : std::as_const(profiles)) {
        if (tarvelo::profile::readString(profileFile, tarvelo::profile::kSection,
                                         tarvelo::profile::kKey)
                .isEmpty())
            return fail(
                (name.isEmpty() ? QString() : QStringLiteral("pista %1: ").arg(name)) +
                QStringLiteral("Falta la entrada DataBase en el Fichero Sarmelanto.ini (%1)")
                    .arg(profileFile));
    }

    // TLS, when asked for: both files, read and tried now, before anything listens.
    if (parser.isSet(tlsCertOption) != parser.isSet(tlsKeyOption))
        return fail(QStringLiteral("--tls-cert y --tls-key van juntos: el certificado y su clave"));
    // The check above has made sure that the two options come together, so testing the certificate
    // is enough.
    const bool tls = parser.isSet(tlsCertOption);
#if QT_CONFIG(ssl)
    // Stays empty for plain HTTP, and is handed to the service in that state.
    std::optional<QSslConfiguration> tlsConfiguration;
    if (tls) {
        QString why;
        tlsConfiguration =
            tarvelo::web::serverTls(parser.value(tlsCertOption), parser.value(tlsKeyOption), &why);
        if (!tlsConfiguration)
            return fail(why);
    }
#else
    // The two options exist in this build as well, so asking for TLS gets a clear refusal and is
    // never answered with plain HTTP.
    if (tls)
        return fail(QStringLiteral("este tarvelo-web se compiló sin TLS"));
#endif

    // Done before listening, so that the higher limit is in force when the first connections
    // arrive.
    makeRoomForConnections(maxConnections);
    // The clocks are declared before the service and the readers that are given them. Locals are
    // destroyed in reverse order, so the clocks outlive both.
    tarvelo::SystemClock systemClock;
    std::optional<tarvelo::DemoClock> demoClock;
    if (parser.isSet(demoClockOption)) {
        demoClock = tarvelo::DemoClock::fromText(parser.value(demoClockOption));
        if (!demoClock)
            return fail(QStringLiteral("--demo-clock necesita F@S, p. ej. 30@1765700000"));
    }
    // The cast gives the two branches a common type. Service and readers get the same clock, so
    // under --demo-clock they agree on the time.
    tarvelo::Clock& clock = demoClock ? static_cast<tarvelo::Clock&>(*demoClock) : systemClock;
    // The service's own journal (never the board's: each watcher keeps its own), one per floor.
    const QString journalFile = tarvelo::journal::chooseJournalPath(
        parser.isSet(journalOption) ? std::optional<QString>(parser.value(journalOption))
                                    : std::nullopt,
        QString(), QStringLiteral("tarvelo-web-diario.sqlite"));
    tarvelo::web::WebOptions options;
    // An empty path means that no journal is kept.
    options.keepsJournal = !journalFile.isEmpty();
    options.address = address;
    options.port = quint16(port);
    options.limits.maxConnections = maxConnections;
    options.limits.maxPerAddress = maxPerAddress;
    options.limits.trustedProxy = trustedProxy;
#if QT_CONFIG(ssl)
    options.tls = tlsConfiguration;
#endif
    for (const tarvelo::web::FloorSpec& floor : std::as_const(floors))
        options.floors.append(floor.name);
    tarvelo::web::WebService service(options, clock);
    QString error;
    // Comes before the readers are created, so a port already in use ends the program without
    // starting any of them.
    if (!service.listen(&error))
        return fail(
            QStringLiteral("no se puede escuchar en el puerto %1: %2").arg(port).arg(error));
    // The real port is known only now (with --port 0); the poster and the code need it.
    options.port = service.port();
    // Needs options.port as updated just above: with --port 0 the URL would otherwise carry port
    // 0. A --public-url is taken as written, which suits a service behind a proxy with another
    // name or port.
    options.publicUrl = parser.isSet(publicOption) ? parser.value(publicOption)
                                                   : findPublicUrl(address, options.port, tls);
    // The service was constructed before the URL could be known, so it is told now.
    service.setPublicUrl(options.publicUrl);

    // Held by pointer, so that a reader keeps its address while the vector grows. Declared after
    // the service, which each reader is given by reference and which must outlive it.
    std::vector<std::unique_ptr<tarvelo::web::FloorReader>> readers;
    for (const auto& [name, profileFile] : std::as_const(profiles))
        readers.push_back(std::make_unique<tarvelo::web::FloorReader>(
            name, profileFile,
            name.isEmpty() ? journalFile : tarvelo::web::floorJournal(journalFile, name), clock,
            service));

    std::printf("tarvelo-web: escuchando en el puerto %u\n", unsigned(service.port()));
    std::printf("Abra en el móvil: %s\n", qUtf8Printable(options.publicUrl));
    std::printf("Cartel para imprimir: %scartel\n", qUtf8Printable(options.publicUrl));
    for (const tarvelo::web::FloorSpec& floor : std::as_const(floors))
        std::printf("Pista %s: %spista/%s/\n", qUtf8Printable(floor.name),
                    qUtf8Printable(options.publicUrl), qUtf8Printable(floor.name));
    // The event loop may run for hours; when the output goes to a pipe or a file, these lines
    // would stay in the buffer until the end.
    std::fflush(stdout);

    // Stopped by the service manager or with Ctrl+C: the event loop ends and the readers with
    // it, so that every database is closed and each journal records the stop.
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    // Carries the signal from the handler to the event loop. A signal that arrives before exec is
    // not lost either: the flag stays set and the first tick finds it.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (g_stopSignal)
            QCoreApplication::quit();
    });
    // A stop is noticed after about 200 ms at most while the event loop is free.
    stopWatch.start(200);

    const int status = app.exec();
    // The readers go while the service, the clock and the application they work with still exist.
    readers.clear();
    return status;
}

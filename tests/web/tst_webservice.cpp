/*
 * Runs the web service inside the test process over a small scratch database and checks, through
 * real sockets, what its clients get: pages, API, pushes, refusals and limits. Each test builds
 * its own Service, in which a Watcher reads the database and hands its answers and the database's
 * health to the WebService by signals. The usual path is to change the fixture or the clock, call
 * the watcher's check(), then look at what a client receives. The HTTP side answers in the test's
 * own thread, so the helpers wait with the event loop turning; a blocking wait for an answer would
 * stop the server as well.
 */
#include "data/settings.h"
#include "httpclient.h"
#include "support/fixture.h"
#include "web/compressed.h"
#include "web/history.h"
#include "web/watcher.h"
#include "web/webservice.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWebSocket>

#include <memory>
#include <zlib.h>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace tarvelo;
using test::Fixture;
using test::get;
using test::rawRequest;

namespace {

// A small competition (code 7, five minutes behind) served on a free loopback port. The watcher
// runs in the test's thread and polls only when the test says so.
struct Service {
    enum class Journal { Wal, Rollback };
    explicit Service(web::WebOptions options = {}, Journal journal = Journal::Wal) {
        // The journal mode is set before the watcher first reads the file, because SQLite can
        // leave WAL mode only while no other connection has the database open.
        if (journal == Journal::Rollback)
            fixture.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        fixture.setCfg(settings::kTarveloCodCompeticion, QStringLiteral("7"));
        // Five minutes behind: the round planned for 10:00 is shown at 10:05 and the one for 10:30
        // at 10:35. Many of the expected texts below rest on this number.
        fixture.setCfg(settings::kDifHora, QStringLiteral("5"));
        // The markup in the name shows where it is escaped (the poster) and where it is passed on
        // as it is (the JSON). Couple 42 dances both rounds of the day, so its page has two
        // entries.
        fixture.exec(QStringLiteral(
            "INSERT INTO competiciones (codigo, descripcion) VALUES (7, 'Open <b>de</b> Prueba');"
            "INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES (1, 3, 0, 42);"
            "INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES (1, 1, 0, 42)"));
        test::schedule(fixture,
                       {QStringLiteral("7, '10:00', 3, 0, 1, 'Adulto Latino A', "
                                       "'Primera ronda'"),
                        QStringLiteral("7, '10:30', 1, 0, 1, 'Adulto Latino A', 'Final'")});
        // The address, the port, the heartbeat and the public URL are set here over whatever the
        // caller passed; a test can choose the other options only.
        options.address = QHostAddress::LocalHost;
        options.live.heartbeatMs = 60000; // only the beats that events send, in a known order
        // Port 0 lets the system pick a free one, so that test programs can run side by side. The
        // number is known only after listen(), through port().
        options.port = 0;
        options.publicUrl = QStringLiteral("http://192.0.2.7:8080/");
        web = std::make_unique<web::WebService>(options, clock);
        // Connected before the first check(), whose signals would otherwise reach nobody. The
        // service then has its answers before it listens, and the first client finds them ready.
        QObject::connect(&watcher, &web::Watcher::computed, web.get(),
                         &web::WebService::setAnswers);
        QObject::connect(&watcher, &web::Watcher::checked, web.get(),
                         &web::WebService::setDatabaseHealth);
        watcher.check();
        QString error;
        // A constructor cannot use QVERIFY, which returns from the test function, so a failure
        // here ends the whole program.
        if (!web->listen(&error))
            qFatal("cannot listen: %s", qPrintable(error));
    }
    quint16 port() const { return web->port(); }
    // A row in puntuaciones for the same category, phase and repesca as the 10:00 round marks it
    // as danced: it turns from the next one into "bailado", and the final becomes the next.
    void scoreFirstRound() {
        fixture.exec(QStringLiteral(
            "INSERT INTO puntuaciones (cod_categoria, fase, repesca) VALUES (1, 3, 0)"));
    }

    // The order of these members matters. The profile is written from the fixture's folder and
    // path, and the watcher is built from the clock and the profile. Destruction runs backwards,
    // so the web service goes first, while all it was connected to still exists.
    Fixture fixture;
    FixedClock clock{QTime(10, 2)};
    const QString profile = test::writeProfile(
        fixture.dir(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
    web::Watcher watcher{clock, profile};
    std::unique_ptr<web::WebService> web;
};

// What a gzip reader makes of the bytes; empty when they are not one whole gzip member.
QByteArray gunzip(const QByteArray& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + 15) != Z_OK) // gzip only, not zlib
        return {};
    QByteArray out;
    char buffer[16384];
    // zlib declares its input pointer without const although it does not write through it; the
    // cast is for that alone.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    int result = Z_OK;
    // The loop ends at the end of the stream or at the first error. Input that stops too early
    // ends it too: inflate can then make no progress and returns Z_BUF_ERROR, not Z_OK, so a
    // truncated answer cannot keep it turning.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the room left in the buffer, so the difference is what this turn produced.
        // With 16384 bytes a turn, a body of 100000 takes at least seven.
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    // Reaching the end is not enough: bytes left over after the member would mean that the answer
    // carries more than its compressed body.
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? out : QByteArray();
}

// Bytes that are not a JSON object give an empty one, so a bad answer shows up as a failed
// comparison of its fields.
QJsonObject jsonOf(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

// A file that cannot be opened gives an empty digest, so one that is missing both before and after
// counts as unchanged.
QByteArray fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// What a page receives: the whole day compressed in binary frames, the beats as text.
struct Listener {
    // The spies are attached in the constructor, so a Listener has to be made before its socket is
    // opened. The service sends the day as soon as the page is connected, and a message that came
    // before the spies would be lost.
    explicit Listener(QWebSocket& socket)
        : text(&socket, &QWebSocket::textMessageReceived),
          binary(&socket, &QWebSocket::binaryMessageReceived) {}

    // Waits for the next message of a kind ("programa", "latido"); others stay for later.
    QJsonObject next(const QString& kind) {
        // Up to 100 rounds with 50 ms between them, so about five seconds in all. After that the
        // caller gets an empty object, which the tests check for or fail to find their fields in.
        for (int i = 0; i < 100; ++i) {
            while (!text.isEmpty())
                received << jsonOf(text.takeFirst().at(0).toString().toUtf8());
            while (!binary.isEmpty()) {
                // A zlib stream; Qt wants the length (here, room enough) in front of it.
                const QByteArray stream = binary.takeFirst().at(0).toByteArray();
                // The four bytes in front are the length qUncompress expects, high byte first:
                // 0x00a00000 is 10 MiB.
                received << jsonOf(qUncompress(QByteArray::fromHex("00a00000") + stream));
            }
            // The oldest message of the kind is taken out, so repeated calls walk through them in
            // order. That order holds within a kind only: each round collects the texts before the
            // binaries, whichever came first.
            for (qsizetype k = 0; k < received.size(); ++k) {
                if (received[k].value(QStringLiteral("tipo")).toString() == kind)
                    return received.takeAt(k);
            }
            QTest::qWait(50);
        }
        return {};
    }

    QSignalSpy text;
    QSignalSpy binary;
    // Messages already taken from the spies but not yet asked for. Without it, waiting for a
    // "latido" would throw away a "programa" that came before it.
    QList<QJsonObject> received;
};

// The answers on one connection, in the order they came: each whole answer, once there are
// `count` of them or the connection has ended.
QList<test::HttpResponse> answersOn(QTcpSocket& socket, int count, int timeoutMs = 5000) {
    QByteArray received;
    QList<test::HttpResponse> answers;
    (void)QTest::qWaitFor(
        [&] {
            // Reading comes before the look at the socket's state below, so that answers which
            // arrive together with the close are still counted.
            received += socket.readAll();
            for (;;) {
                const qsizetype end = received.indexOf("\r\n\r\n");
                if (end < 0)
                    break;
                test::HttpResponse answer;
                // The lines are split at LF alone; the CR left at the end of each value goes with
                // trimmed().
                const QList<QByteArray> lines = received.left(end).split('\n');
                answer.status = lines.first().split(' ').value(1).toInt();
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        answer.headers.append(
                            {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
                }
                // An answer without Content-Length counts as having no body, since an empty value
                // converts to 0.
                const qsizetype length = answer.header("Content-Length").toLongLong();
                if (received.size() < end + 4 + length)
                    break;
                answer.body = received.mid(end + 4, length);
                // The answer is cut from the front, so the next one starts at offset 0. Several
                // answers that came in one read are all taken out by the inner loop before it
                // waits again.
                received.remove(0, end + 4 + length);
                answers << answer;
            }
            // A caller that asks for more answers than it expects makes this wait for the end of
            // the connection, which shows that nothing else came. After the time limit it returns
            // what there is, so callers check the count.
            return answers.size() >= count || socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    return answers;
}

std::unique_ptr<QTcpSocket> connectFrom(quint16 port,
                                        const QString& from = QStringLiteral("127.0.0.1")) {
    auto socket = std::make_unique<QTcpSocket>();
    // Binding to another loopback address makes the server see another client, which the limits
    // per address need.
    socket->bind(QHostAddress(from));
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    // This blocking wait is harmless although the server lives in the same thread: the system
    // completes the connection from the listening socket's queue, before the server has accepted
    // it. For the same reason, being connected does not yet mean being counted.
    if (!socket->waitForConnected(2000))
        qFatal("cannot connect from %s", qPrintable(from));
    return socket;
}

// A client that takes little from the system: a receive buffer of a few kilobytes, set before it
// connects, so that what it does not read piles up on the server's side.
std::unique_ptr<QTcpSocket> stingyClient(quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
#ifdef Q_OS_UNIX
    // The socket is made by hand because its buffer size must be set before it connects, and a
    // QTcpSocket has no descriptor to set it on until then.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int size = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !socket->setSocketDescriptor(fd))
        qFatal("cannot connect the stingy client");
    socket->setReadBufferSize(1024); // nor does Qt take more for it
#else
    // Here the socket comes back unconnected. The tests that need it skip themselves first on such
    // systems.
    Q_UNUSED(port);
#endif
    return socket;
}

const QByteArray kKey = QByteArrayLiteral("dGhlIHNhbXBsZSBub25jZQ==");

// A page written by hand, for what no browser sends: unmasked frames, floods.
struct RawPage {
    explicit RawPage(std::unique_ptr<QTcpSocket> s) : socket(std::move(s)) {}

    // Sends a correct handshake and says whether it was accepted. The service may send its first
    // frames right behind the 101, in the same read, so only the head is removed and what follows
    // stays in `in` for framesUntilClosed().
    bool open() {
        socket->write("GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: " +
                      kKey + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        (void)QTest::qWaitFor([&] {
            in += socket->readAll();
            return in.contains("\r\n\r\n");
        });
        const qsizetype end = in.indexOf("\r\n\r\n");
        const bool upgraded = in.startsWith("HTTP/1.1 101");
        in.remove(0, end + 4);
        return upgraded;
    }
    void send(quint8 first, const QByteArray& payload, bool masked = true) {
        QByteArray frame(1, char(first));
        // Only the 7-bit length is written here, so payloads must stay at 125 bytes or fewer; a
        // longer one would be read as a marker or change the mask bit.
        frame.append(char((masked ? 0x80 : 0) | payload.size()));
        const QByteArray key("\x01\x02\x03\x04", 4);
        if (masked)
            frame.append(key);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(masked ? char(payload[i] ^ key[i % 4]) : payload[i]);
        socket->write(frame);
    }
    // Every frame the server sent until it closed, as (opcode, payload); waits for the close.
    QList<QPair<int, QByteArray>> framesUntilClosed() {
        QList<QPair<int, QByteArray>> frames;
        (void)QTest::qWaitFor(
            [&] {
                in += socket->readAll();
                // Takes out as many whole frames as there are and leaves a partial one for the
                // next read. Two bytes are the least that tell how long the header is.
                while (in.size() >= 2) {
                    qsizetype length = quint8(in[1]) & 0x7F;
                    qsizetype header = 2;
                    if (length == 126) {
                        if (in.size() < 4)
                            break;
                        // The two bytes are joined high byte first; a push of 300 bytes states 01
                        // 2C, and its payload begins at offset 4.
                        length = (quint8(in[2]) << 8) | quint8(in[3]);
                        header = 4;
                    } else if (length == 127) {
                        break; // the tests' server frames are shorter
                    }
                    if (in.size() < header + length)
                        break;
                    frames.append({quint8(in[0]) & 0x0F, in.mid(header, length)});
                    in.remove(0, header + length);
                }
                // The wait is for the connection to end, not for a close frame, so a server that
                // sent its close but kept the socket would use up the five seconds here.
                return socket->state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        return frames;
    }

    std::unique_ptr<QTcpSocket> socket;
    QByteArray in;
};

// The code is the first two bytes of the close frame's payload, high byte first: 03 EA is 3 * 256
// + 234 = 1002. The result is 0 when no close frame came or it carried no code, and no test
// expects that.
int closeCodeOf(const QList<QPair<int, QByteArray>>& frames) {
    for (const auto& [opcode, payload] : frames) {
        if (opcode == 0x8 && payload.size() >= 2)
            return (quint8(payload[0]) << 8) | quint8(payload[1]);
    }
    return 0;
}

} // namespace

// The tests share nothing: each one, and each row of a table, builds a Service of its own on its
// own port and database, so they can run alone or in another order. Counters such as
// openConnections() therefore start at zero in each.
class TestWebService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyEndpointAnswersWithItsTypeAndTheContentPolicy_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("contains");
        QTest::newRow("page") << QByteArray("/") << QByteArray("text/html")
                              << QByteArray("¿Cuándo bailo?");
        QTest::newRow("script") << QByteArray("/app.js") << QByteArray("text/javascript")
                                << QByteArray("tarveloDirecto(");
        QTest::newRow("live link") << QByteArray("/directo.js") << QByteArray("text/javascript")
                                   << QByteArray("new WebSocket");
        QTest::newRow("style") << QByteArray("/app.css") << QByteArray("text/css")
                               << QByteArray("font-size");
        QTest::newRow("QR code") << QByteArray("/qr.svg") << QByteArray("image/svg+xml")
                                 << QByteArray("<svg");
        QTest::newRow("poster, the name escaped")
            << QByteArray("/cartel") << QByteArray("text/html")
            << QByteArray("<h1>Open &lt;b&gt;de&lt;/b&gt; Prueba</h1>");
        // The five minutes in the banner are the delay the fixture sets, and the next row's 10:35
        // is the final's 10:30 plus the same five.
        QTest::newRow("board state") << QByteArray("/api/estado") << QByteArray("application/json")
                                     << QByteArray("\"banner\":\"Retraso de 5' sobre el tarvelo "
                                                   "oficial\"");
        QTest::newRow("whole day") << QByteArray("/api/programa") << QByteArray("application/json")
                                   << QByteArray("\"corregida\":\"10:35\"");
        QTest::newRow("couple") << QByteArray("/api/pareja/42") << QByteArray("application/json")
                                << QByteArray("\"dorsal\":42");
    }
    void everyEndpointAnswersWithItsTypeAndTheContentPolicy() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, contains);
        Service service;
        const auto response = get(service.port(), path);
        QCOMPARE(response.status, 200);
        QVERIFY2(response.header("Content-Type").startsWith(type), response.header("Content-Type"));
        QVERIFY2(response.body.contains(contains), response.body.left(400));
        // The content policy and nosniff are checked for every path, images and JSON included, so
        // an endpoint added to the table is held to the same headers.
        QVERIFY(response.header("Content-Security-Policy").startsWith("default-src 'none';"));
        QCOMPARE(response.header("X-Content-Type-Options"), QByteArray("nosniff"));
        QVERIFY(!response.header("ETag").isEmpty());
    }

    void theApiSaysWhatWasComputed() {
        Service service;
        // The reference keeps no share of the answers; it relies on the watcher holding on to
        // them, and so this test calls no check() after it.
        const auto& answers = *service.watcher.answers();
        // The board state, each painted entry with the forecast of its group.
        const QJsonObject estado = jsonOf(get(service.port(), "/api/estado").body);
        QJsonObject boardOnly = estado;
        QJsonArray entries = estado[QStringLiteral("entries")].toArray();
        QJsonArray forecasts;
        // The web adds its own fields to the board's state. They are taken out here, the forecasts
        // kept aside for later, so that what is left can be compared whole with the board's own
        // JSON. Assigning to `entry` writes back into the array.
        for (QJsonValueRef entry : entries) {
            QJsonObject e = entry.toObject();
            forecasts.append(e.take(QStringLiteral("prevision")));
            entry = e;
        }
        boardOnly.insert(QStringLiteral("entries"), entries);
        // Beside the board's own banner, the number it says, for the pages to word it.
        QCOMPARE(boardOnly.take(QStringLiteral("retraso")), QJsonValue(5));
        QCOMPARE(boardOnly, answers.estado.toJson());
        QCOMPARE(answers.estado.entries.size(), 2);
        // Planned for 10:00 and five minutes behind, so the board says 10:05.
        QCOMPARE(answers.estado.entries.at(0).line2, QStringLiteral("10:05 - Primera ronda"));

        const QJsonObject programa = jsonOf(get(service.port(), "/api/programa").body);
        QCOMPARE(programa[QStringLiteral("competicion")].toString(),
                 QStringLiteral("Open <b>de</b> Prueba"));
        QCOMPARE(programa[QStringLiteral("banner")].toString(), answers.estado.banner);
        QCOMPARE(programa[QStringLiteral("retraso")], QJsonValue(5));
        const QJsonArray grupos = programa[QStringLiteral("grupos")].toArray();
        QCOMPARE(grupos.size(), 2);
        QCOMPARE(grupos.at(0)[QStringLiteral("hora")].toString(), QStringLiteral("10:00"));
        QCOMPARE(grupos.at(0)[QStringLiteral("corregida")].toString(), QStringLiteral("10:05"));
        QCOMPARE(grupos.at(0)[QStringLiteral("siguiente")].toBool(), true);
        QCOMPARE(grupos.at(1)[QStringLiteral("estado")].toString(), QStringLiteral("pendiente"));
        for (qsizetype i = 0; i < 2; ++i) {
            const QJsonObject prevision = grupos.at(i)[QStringLiteral("prevision")].toObject();
            for (const char* field : {"hora", "desde", "hasta"})
                QVERIFY(QTime::fromString(prevision[QLatin1String(field)].toString(), u"HH:mm")
                            .isValid());
            // /api/estado and /api/programa must give the same forecast for the same group, or a
            // page using both would contradict itself.
            QCOMPARE(forecasts.at(i).toObject(), prevision);
        }
        // Without a journal the round on the floor is taken as begun at its corrected time, or
        // now if that is later.
        QCOMPARE(grupos.at(0)[QStringLiteral("prevision")][QStringLiteral("hora")].toString(),
                 QStringLiteral("10:02"));

        // "0042" finds couple 42: leading zeros do not make another number.
        const QJsonArray rondas =
            jsonOf(get(service.port(), "/api/pareja/0042").body)[QStringLiteral("rondas")]
                .toArray();
        QCOMPARE(rondas.size(), 2);
        QCOMPARE(rondas.at(1)[QStringLiteral("fase")].toString(), QStringLiteral("Final"));
    }

    void aRepeatedRequestWithTheTagGets304_data() {
        QTest::addColumn<QByteArray>("path");
        for (const char* path : {"/", "/app.js", "/directo.js", "/qr.svg", "/cartel", "/api/estado",
                                 "/api/programa", "/api/pareja/42"})
            QTest::newRow(path) << QByteArray(path);
    }
    void aRepeatedRequestWithTheTagGets304() {
        QFETCH(QByteArray, path);
        Service service;
        const QByteArray etag = get(service.port(), path).header("ETag");
        // The quotes are part of the tag. It is sent back exactly as it came, and without them it
        // would not be a valid If-None-Match.
        QVERIFY(etag.startsWith('"') && etag.endsWith('"'));
        const auto again = get(service.port(), path, {"If-None-Match: " + etag});
        QCOMPARE(again.status, 304);
        QVERIFY(again.body.isEmpty());
        QCOMPARE(again.header("ETag"), etag);
        // A cache may hold several versions and list all their tags. The matching one is second
        // here, so comparing the whole header, or its first entry alone, would fail.
        const auto listed = get(service.port(), path, {"If-None-Match: \"old\", " + etag});
        QCOMPARE(listed.status, 304);
        // An unknown tag gets the full answer, under the same tag as before: asking does not
        // change it.
        const auto other = get(service.port(), path, {"If-None-Match: \"old\""});
        QCOMPARE(other.status, 200);
        QCOMPARE(other.header("ETag"), etag);
    }

    void acceptEncodingIsRead_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("gzip");
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("gzip") << QByteArray("gzip") << true;
        QTest::newRow("a browser's") << QByteArray("gzip, deflate, br, zstd") << true;
        // Capitals, blanks around the semicolon and a weight below another coding's do not matter;
        // gzip is taken whenever it is accepted at all.
        QTest::newRow("weighted, spaced, capitals") << QByteArray("br;q=1.0, GZIP ; q=0.5") << true;
        QTest::newRow("x-gzip") << QByteArray("x-gzip") << true;
        // A weight of zero is a refusal, in any of its spellings; the next row has 0.000.
        QTest::newRow("refused") << QByteArray("gzip;q=0") << false;
        QTest::newRow("refused, q=0.000") << QByteArray("deflate, gzip;q=0.000") << false;
        QTest::newRow("only others") << QByteArray("deflate, br, identity") << false;
        QTest::newRow("any") << QByteArray("*") << true;
        QTest::newRow("any refused") << QByteArray("*;q=0") << false;
        // The star covers only codings that are not named, so the explicit refusal holds even
        // though the star comes after it.
        QTest::newRow("named refusal outweighs any") << QByteArray("gzip;q=0, *") << false;
        QTest::newRow("a prefix is not gzip") << QByteArray("gzipped") << false;
    }
    void acceptEncodingIsRead() {
        QFETCH(QByteArray, header);
        QFETCH(bool, gzip);
        QCOMPARE(web::acceptsGzip(header), gzip);
    }

    // The compressed answers are made once, with the body: a client that accepts gzip gets the
    // same bytes compressed, under a tag of their own, and every answer of a body that has both
    // forms says that it varies with Accept-Encoding.
    void gzipIsServedToWhoAcceptsIt_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("vary");
        // The Vary value is the same whether the answer is compressed or not, since a cache must
        // learn from either form that there are two.
        for (const char* path : {"/api/programa", "/api/estado", "/app.js"})
            QTest::newRow(path) << QByteArray(path) << QByteArray("Accept-Encoding");
        // The page comes in the visitor's language too.
        QTest::newRow("/") << QByteArray("/")
                           << QByteArray("Accept-Encoding, Accept-Language, Cookie");
    }
    void gzipIsServedToWhoAcceptsIt() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, vary);
        Service service;
        // A day long enough to be worth compressing.
        QStringList day;
        // Forty rounds, ten minutes apart: i = 0 gives 11:00, i = 7 gives 12:10 and i = 39 gives
        // 17:30. The fixture's own two rounds would leave the API's answers too short.
        for (int i = 0; i < 40; ++i)
            day << QStringLiteral("7, '%1:%2', 2, 0, 1, 'Adulto Latino A', 'Semifinal'")
                       .arg(11 + i / 6)
                       .arg(i % 6 * 10, 2, 10, QLatin1Char('0'));
        test::schedule(service.fixture, day);
        service.watcher.check();

        const auto plain = get(service.port(), path);
        QCOMPARE(plain.status, 200);
        QVERIFY(plain.header("Content-Encoding").isEmpty());
        QCOMPARE(plain.header("Vary"), vary);
        // Guards the test itself: below kGzipFrom the answer might not be compressed, and what
        // follows would fail for the wrong reason.
        QVERIFY(plain.body.size() > web::kGzipFrom);

        const auto gzip = get(service.port(), path, {"Accept-Encoding: gzip, deflate, br"});
        QCOMPARE(gzip.status, 200);
        QCOMPARE(gzip.header("Content-Encoding"), QByteArray("gzip"));
        QCOMPARE(gzip.header("Vary"), vary);
        QCOMPARE(gzip.header("Content-Type"), plain.header("Content-Type"));
        QVERIFY(gzip.body.size() < plain.body.size() / 2);
        QCOMPARE(gunzip(gzip.body), plain.body);
        // The two forms need different tags, because a strong tag stands for exact bytes; with one
        // tag a cache could take the compressed body for the plain one.
        QVERIFY(gzip.header("ETag") != plain.header("ETag"));

        // Refused by weight: the plain bytes.
        const auto refused = get(service.port(), path, {"Accept-Encoding: gzip;q=0"});
        QVERIFY(refused.header("Content-Encoding").isEmpty());
        QCOMPARE(refused.body, plain.body);

        // Each form's tag revalidates that form only.
        const auto same = get(service.port(), path,
                              {"Accept-Encoding: gzip", "If-None-Match: " + gzip.header("ETag")});
        QCOMPARE(same.status, 304);
        QCOMPARE(same.header("Vary"), vary);
        QCOMPARE(same.header("ETag"), gzip.header("ETag"));
        // The compressed form's tag comes from a client that does not say it accepts gzip. A 304
        // here would let it go on using bytes it cannot read, so it gets the plain body in full.
        const auto crossed = get(service.port(), path, {"If-None-Match: " + gzip.header("ETag")});
        QCOMPARE(crossed.status, 200);
        QCOMPARE(crossed.body, plain.body);
    }

    void gzipOfAnyBytesReadsBack_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("{\"grupos\":[]}").repeated(500);
        // Random bytes do not shrink: the gzip comes out a little larger than its input, which an
        // output buffer sized to the input would not hold. The fixed seed makes a failure repeat
        // with the same bytes.
        QByteArray noise(100000, Qt::Uninitialized);
        QRandomGenerator generator(24);
        for (char& byte : noise)
            byte = char(generator.bounded(256));
        QTest::newRow("incompressible") << noise;
    }
    void gzipOfAnyBytesReadsBack() {
        QFETCH(QByteArray, bytes);
        const QByteArray gzip = web::gzipOf(bytes);
        // The two leading bytes mark gzip as against zlib. They also keep the empty row honest,
        // since gunzip() returns nothing both for an empty body and for bytes it cannot read.
        QVERIFY(gzip.startsWith("\x1f\x8b"));
        QCOMPARE(gunzip(gzip), bytes);
    }

    // A commit of another connection is noticed when it happens, not at the next poll: with the
    // poll an hour away and the fake clock standing still (no turn of the minute to read for),
    // the change notice alone must bring the new answers, well within the bound. Nothing is
    // asked of the database meanwhile while nothing changes.
    void aCommitIsNoticedWithoutThePoll_data() {
        // Both modes are tried because a commit touches different files: in WAL mode it is
        // appended to the -wal file, with a rollback journal it goes into the database file
        // itself.
        QTest::addColumn<bool>("wal");
        QTest::newRow("WAL") << true;
        QTest::newRow("rollback journal") << false;
    }
    void aCommitIsNoticedWithoutThePoll() {
        QFETCH(bool, wal);
        Service service({}, wal ? Service::Journal::Wal : Service::Journal::Rollback);
        const int hour = 3600 * 1000;
        // A second watcher, apart from the one in the Service and not connected to the web. With
        // its three times at an hour, none of them can come round during the test.
        web::Watcher watcher(service.clock, service.profile,
                             web::Watcher::Options{hour, hour, hour, 15});
        QSignalSpy computed(&watcher, &web::Watcher::computed);
        watcher.start();
        // The count is already 1 when start() returns, so the first look is made inside the call
        // and needs no wait.
        QCOMPARE(computed.size(), 1); // the first look reads
        QCOMPARE(watcher.looks(), quint64(1));
        QTest::qWait(100);
        QCOMPARE(watcher.looks(), quint64(1)); // idle: nothing asked

        // The first commit scores a round; the second and third set the delay to 7 and then 8
        // minutes. Each value differs from the one before, so every commit has something new to
        // compute.
        for (int commit = 1; commit <= 3; ++commit) {
            const qsizetype before = computed.size();
            if (commit == 1) {
                service.scoreFirstRound();
            } else {
                service.fixture.exec(
                    QStringLiteral("UPDATE cfg SET valor = '%1' WHERE variable = '%2'")
                        .arg(5 + commit)
                        .arg(settings::kDifHora));
            }
            // The change, and its forecast after it when that moved.
            QTRY_VERIFY_WITH_TIMEOUT(computed.size() > before, 2000);
        }
        QVERIFY(watcher.noticed() > 0);
        // The looks that follow a notice until it is found come to an end: idle again.
        QTest::qWait(100);
        // Counted after a pause rather than at once, since looks may still follow the last notice.
        // What is checked is that they stop, not how many there were.
        const quint64 looks = watcher.looks();
        QTest::qWait(200);
        QCOMPARE(watcher.looks(), looks);
        // The clock has not moved, so a turn of the minute cannot have been what made the watcher
        // read.
        QCOMPARE(service.clock.timeOfDay(), QTime(10, 2));
        QCOMPARE(watcher.answers()->programme.rows.at(0).pendiente, false);
    }

    // Nothing is read again while nothing changes; a commit of another program changes the
    // answers and their tags, and goes out before the forecast it moves.
    void aCommitChangesTheAnswersAndTheirTags() {
        Service service;
        // The spy is made after the Service, whose constructor has done a first check, so it
        // counts only what the test causes. A check with nothing changed must emit nothing.
        QSignalSpy computed(&service.watcher, &web::Watcher::computed);
        const QByteArray etag = get(service.port(), "/api/programa").header("ETag");
        service.watcher.check();
        QCOMPARE(computed.size(), 0);

        // Held by a shared pointer, so the earlier answers outlive the checks that replace them
        // and can be compared below.
        const auto previous = service.watcher.answers();
        service.scoreFirstRound();
        service.watcher.check();
        // The change goes out first, with the forecast the pages had; the new forecast follows.
        QCOMPARE(computed.size(), 2);
        using Answers = std::shared_ptr<const web::Answers>;
        // One check emits twice. The first answers already show the round as danced but carry the
        // old forecasts; the second have the new ones. The pages thus hear of the change without
        // waiting for the forecast to be computed.
        const auto first = computed.at(0).at(0).value<Answers>();
        const auto second = computed.at(1).at(0).value<Answers>();
        QCOMPARE(first->programme.rows.at(0).pendiente, false);
        QCOMPARE(first->programme.rows.size(), previous->programme.rows.size());
        int carried = 0, moved = 0;
        // Starts at 1 because row 0 is the round just danced; the forecasts that matter are those
        // of the rounds still to come.
        for (qsizetype i = 1; i < first->programme.rows.size(); ++i) {
            const auto& row = first->programme.rows.at(i);
            QCOMPARE(row.prevision, previous->programme.rows.at(i).prevision);
            carried += row.prevision.has_value();
            moved += row.prevision != second->programme.rows.at(i).prevision;
        }
        // Without these two counts the loop would also pass if no row had a forecast or none had
        // moved, and would then prove nothing about the order.
        QVERIFY(carried > 0);
        QVERIFY(moved > 0);
        QCOMPARE(second, service.watcher.answers());
        const auto fresh = get(service.port(), "/api/programa", {"If-None-Match: " + etag});
        QCOMPARE(fresh.status, 200);
        QVERIFY(fresh.header("ETag") != etag);
        const QJsonArray grupos = jsonOf(fresh.body)[QStringLiteral("grupos")].toArray();
        QCOMPARE(grupos.at(0)[QStringLiteral("estado")].toString(), QStringLiteral("bailado"));
        QCOMPARE(grupos.at(1)[QStringLiteral("siguiente")].toBool(), true);
    }

    // `/api/historia` without a journal is 404; with one not yet read, 503 (a page asking at once
    // after a start must not conclude there is none); once read, 200.
    void theHistoryAnswersOnlyOnceRead() {
        web::WebOptions options;
        // Saying that a journal is kept is enough for the 503: the service then knows that a
        // history is to come, though none has been handed over.
        options.keepsJournal = true;
        Service kept(options);
        QCOMPARE(get(kept.port(), "/api/historia").status, 503);
        // An empty history still counts as read: the answer turns to 200 as soon as a body is set,
        // even one made from no history at all.
        kept.web->setHistory(web::historiaBody(nullptr));
        QCOMPARE(get(kept.port(), "/api/historia").status, 200);
        Service none;
        QCOMPARE(get(none.port(), "/api/historia").status, 404);
    }

    // A reader whose profile is gone shows a box (traced only) on its own thread: it never waits
    // for the main thread, which may be waiting for it to end (the service stopping).
    void aReaderWithoutItsProfileStillEnds() {
        Service service;
        QThread reader;
        // It has no parent because an object with one cannot be moved to another thread. It is
        // deleted when the reader's thread ends, through the connection to finished().
        auto* watcher = new web::Watcher(service.clock, service.profile);
        watcher->moveToThread(&reader);
        QObject::connect(&reader, &QThread::finished, watcher, &QObject::deleteLater);
        QVERIFY(QFile::remove(service.profile));
        reader.start();
        // Queued, so that check() runs in the reader's thread once its event loop turns; a direct
        // call would run it in this one and prove nothing.
        QMetaObject::invokeMethod(watcher, &web::Watcher::check, Qt::QueuedConnection);
        // The check runs meanwhile; no event loop turns here, as none turns while the
        // service's main thread waits for its readers to end.
        QThread::msleep(300);
        reader.quit();
        // wait() blocks this thread without turning its event loop. A reader that needed anything
        // from here would stay stuck, and the five seconds would run out.
        const bool ended = reader.wait(5000);
        if (!ended) // with the bug: let the box through, so that the test ends and fails
            QTRY_VERIFY_WITH_TIMEOUT(reader.wait(1), 5000);
        QVERIFY(ended);
    }

    void badRequestsAreRefused_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray end = " HTTP/1.1\r\nHost: x\r\n\r\n";
        // A number that is not well formed gives 400, and a good one that belongs to no couple,
        // such as 777, gives 404.
        QTest::newRow("dorsal of letters") << "GET /api/pareja/abc" + end << 400;
        QTest::newRow("dorsal with SQL") << "GET /api/pareja/1%27%20OR%201=1" + end << 400;
        QTest::newRow("negative dorsal") << "GET /api/pareja/-3" + end << 400;
        // Eleven digits: 12345678901 does not fit in 32 bits, so it has to be refused before any
        // conversion could turn it into some other couple's number.
        QTest::newRow("dorsal too long") << "GET /api/pareja/12345678901" + end << 400;
        QTest::newRow("no such couple") << "GET /api/pareja/777" + end << 404;
        QTest::newRow("below a couple") << "GET /api/pareja/42/x" + end << 404;
        QTest::newRow("unknown path") << "GET /admin" + end << 404;
        // This one has no key and no version either, yet the answer is 404: the path is judged
        // before the rest of the handshake.
        QTest::newRow("WebSocket elsewhere")
            << QByteArray("GET /api/estado HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\n\r\n")
            << 404;
        QTest::newRow("very long path") << "GET /" + QByteArray(5000, 'a') + end << 414;
        // There is no Host in this head, but the answer is 431 and not 400, as the size is judged
        // first.
        QTest::newRow("very long headers")
            << "GET / HTTP/1.1\r\nX-Filler: " + QByteArray(9000, 'x') + "\r\n\r\n"
            << 431;
        QTest::newRow("POST with a body")
            << QByteArray("POST /api/estado HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc")
            << 405;
        QTest::newRow("PUT") << "PUT /api/estado" + end << 405;
        QTest::newRow("DELETE") << "DELETE /" + end << 405;
        QTest::newRow("HEAD") << "HEAD /" + end << 405;
        QTest::newRow("unknown method") << "BREW /" + end << 501;
        QTest::newRow("GET with a body")
            << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello") << 413;
        QTest::newRow("GET with a chunked body")
            << QByteArray(
                   "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
            << 413;
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << 400;
        QTest::newRow("HTTP/1.1 without Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400;
        const QByteArray ws = "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\n";
        QTest::newRow("WebSocket key malformed")
            << ws + "Sec-WebSocket-Key: abc\r\nSec-WebSocket-Version: 13\r\n\r\n"
            << 400;
        QTest::newRow("WebSocket version unknown")
            << ws + "Sec-WebSocket-Key: " + kKey + "\r\nSec-WebSocket-Version: 8\r\n\r\n"
            << 426;
    }
    void badRequestsAreRefused() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        Service service;
        const auto response = rawRequest(service.port(), request);
        QCOMPARE(response.status, status);
        // Refusals carry the content policy as well; they too are answers a browser may show.
        QVERIFY(response.header("Content-Security-Policy").startsWith("default-src 'none';"));
        if (status == 405)
            QCOMPARE(response.header("Allow"), QByteArray("GET"));
        if (status == 426)
            QCOMPARE(response.header("Sec-WebSocket-Version"), QByteArray("13"));
        // One bad client spoils nothing for the others.
        QCOMPARE(get(service.port(), "/api/estado").status, 200);
    }

    // Keep-alive: several requests on one connection, each checked by the guard.
    void requestsFollowOneAnotherOnOneConnection() {
        Service service;
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), service.port());
        QVERIFY(socket.waitForConnected(2000));
        QByteArray received;
        for (const char* path : {"/api/estado", "/api/programa", "/api/estado"}) {
            socket.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
            // `received` keeps growing, so each round waits for the count of answers to pass what
            // it was before. The next request goes out only after that, which makes this
            // keep-alive without pipelining.
            const qsizetype before = received.count("HTTP/1.1 200 OK");
            QVERIFY(QTest::qWaitFor([&] {
                received += socket.readAll();
                return received.count("HTTP/1.1 200 OK") > before;
            }));
        }
        // The refusal comes on a connection that has served three requests, and closes it: the
        // guard still reads the fourth head.
        socket.write("DELETE / HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(QTest::qWaitFor([&] {
            received += socket.readAll();
            return received.contains("HTTP/1.1 405");
        }));
        QVERIFY(
            QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    }

    // A connection waits until its first request is whole, then goes to the HTTP server or, for
    // the WebSocket, to the pages' thread: however the bytes arrive.
    void aFirstRequestInPiecesStillFindsItsWay() {
        Service service;
        // The sockets belong to the caller and stay open after the lambda returns, because the
        // counts of connections checked further down depend on them.
        const auto inPieces = [&](QTcpSocket& socket, const QList<QByteArray>& pieces,
                                  const QByteArray& expected) {
            socket.connectToHost(QStringLiteral("127.0.0.1"), service.port());
            if (!socket.waitForConnected(2000))
                return QByteArray();
            for (const QByteArray& piece : pieces) {
                socket.write(piece);
                // Flushing and then waiting lets the server read each piece alone. Without the
                // pause, the writes could be joined and arrive as a single whole request.
                socket.flush();
                QTest::qWait(60);
            }
            QByteArray received;
            const bool whole = QTest::qWaitFor([&] {
                received += socket.readAll();
                return received.contains(expected);
            });
            // The prefix makes the caller's startsWith() fail, and the message then shows what did
            // come.
            return whole ? received : QByteArray("(incomplete) ") + received;
        };
        QTcpSocket http;
        // Cut inside the path, inside a header's name and before the blank line. The brace after
        // the blank line shows that the JSON body has begun.
        const QByteArray answer = inPieces(
            http, {"GET /api/es", "tado HTTP/1.1\r\nHo", "st: x\r\n", "\r\n"}, "\r\n\r\n{");
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.left(200).constData());

        QTcpSocket ws;
        const QByteArray handshake =
            inPieces(ws,
                     {"GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConn",
                      "ection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
                      "Sec-WebSocket-Version: 13\r\n\r\n"},
                     "\r\n\r\n");
        QVERIFY2(handshake.startsWith("HTTP/1.1 101"), handshake.constData());
        QVERIFY(handshake.contains("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
        // The count is waited for, because the handshake's answer can reach the client before the
        // main thread has the page in its books.
        QVERIFY(QTest::qWaitFor([&] { return service.web->webSocketClients() == 1; }));
        // The HTTP connection, still kept alive, and the page: a WebSocket handed to the other
        // thread goes on counting as a connection.
        QCOMPARE(service.web->openConnections(), 2);

        // The WebSocket asked for on a connection that has served a request already.
        QTcpSocket late;
        // The wait is for the 400, yet the text must begin with 200: the first request is answered
        // as usual, and only the upgrade that follows it is refused.
        const QByteArray refused = inPieces(
            late,
            {"GET /api/estado HTTP/1.1\r\nHost: x\r\n\r\n",
             "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"},
            "HTTP/1.1 400");
        QVERIFY2(refused.startsWith("HTTP/1.1 200 OK"), refused.left(200).constData());
        QVERIFY(refused.contains("El WebSocket necesita una conexión propia"));
        QCOMPARE(service.web->webSocketClients(), 1);

        ws.abort();
        QVERIFY(QTest::qWaitFor([&] { return service.web->webSocketClients() == 0; }));
    }

    // The pages' WebSockets live on a thread of their own, and still count against the limit.
    void webSocketsCountAgainstTheLimit() {
        web::WebOptions options;
        // Two places, both taken by pages below, so that the next plain request finds none and
        // gets 503.
        options.limits.maxConnections = 2;
        Service service(options);
        QWebSocket first;
        QWebSocket second;
        Listener messages(first);
        for (QWebSocket* page : {&first, &second})
            page->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(service.port())));
        QVERIFY(!messages.next(QStringLiteral("programa")).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return service.web->webSocketClients() == 2; }));
        QCOMPARE(service.web->openConnections(), 2);
        QCOMPARE(get(service.port(), "/api/estado").status, 503);
        // Closing one page has to free its place from the pages' thread. The plain request that
        // was refused now gets in.
        second.close();
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 1; }));
        QCOMPARE(get(service.port(), "/api/estado").status, 200);
        // The first page is still served: a change reaches it from the pages' thread.
        service.scoreFirstRound();
        service.watcher.check();
        const QJsonArray grupos =
            messages
                .next(QStringLiteral(
                    "programa"))[QStringLiteral("programa")][QStringLiteral("grupos")]
                .toArray();
        QCOMPARE(grupos.at(0)[QStringLiteral("estado")].toString(), QStringLiteral("bailado"));
    }

    void connectionsOverTheLimitAreTurnedAway() {
        web::WebOptions options;
        options.limits.maxConnections = 3;
        Service service(options);
        QList<QTcpSocket*> held;
        for (int i = 0; i < 3; ++i) {
            // Parented to the test object, so that a QVERIFY that returns early does not leak
            // them; on the normal path they are deleted at the end.
            held << new QTcpSocket(this);
            held.last()->connectToHost(QStringLiteral("127.0.0.1"), service.port());
            QVERIFY(held.last()->waitForConnected(2000));
        }
        // The clients are connected before the server has accepted them, so the limit is tried
        // only once all three are counted.
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 3; }));
        QCOMPARE(get(service.port(), "/api/estado").status, 503);
        delete held.takeFirst();
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 2; }));
        QCOMPARE(get(service.port(), "/api/estado").status, 200);
        qDeleteAll(held);
    }

    // The file's bytes stay as they were, and the connection itself refuses to write.
    void theServiceNeverWrites() {
        Service service;
        const QByteArray before = fileDigest(service.fixture.path());
        // In WAL mode a write would go to this file first and leave the database file untouched,
        // so both have to be compared.
        const QByteArray walBefore = fileDigest(service.fixture.path() + QStringLiteral("-wal"));
        for (const char* path : {"/", "/api/estado", "/api/programa", "/api/pareja/42", "/cartel"})
            QCOMPARE(get(service.port(), path).status, 200);
        // Each turn moves the clock by a minute, from 10:03 to 10:05, so that the checks have a
        // new time to work with and do not stop at "nothing changed".
        for (int minute = 3; minute < 6; ++minute) {
            service.clock.set(QTime(10, minute));
            service.watcher.check();
        }
        Database* db = service.watcher.database();
        QVERIFY(db && db->isReadOnly());
        // Writing is tried on the watcher's own connection, once on data and once on the schema.
        // The digests below then show that neither attempt left a trace.
        QVERIFY_THROWS_EXCEPTION(
            Failure,
            db->execute(QStringLiteral("UPDATE cfg SET valor = '99' WHERE variable = 'dif_hora'")));
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 db->execute(QStringLiteral("CREATE TABLE intruso (x INTEGER)")));
        QCOMPARE(fileDigest(service.fixture.path()), before);
        QCOMPARE(fileDigest(service.fixture.path() + QStringLiteral("-wal")), walBefore);
        QCOMPARE(service.fixture.scalar(
                     QStringLiteral("SELECT valor FROM cfg WHERE variable = 'dif_hora'")),
                 QVariant(QStringLiteral("5")));
    }

    void theLivePageGetsEveryChangePushed() {
        Service service;
        QWebSocket client;
        Listener messages(client);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(service.port())));
        const QJsonObject first = messages.next(QStringLiteral("programa"));
        // The push and the API must agree, as a page may start from one and go on with the other.
        QCOMPARE(first[QStringLiteral("programa")].toObject(),
                 jsonOf(get(service.port(), "/api/programa").body));
        const QJsonObject beat = messages.next(QStringLiteral("latido"));
        QCOMPARE(beat[QStringLiteral("bd")].toBool(), true);
        // The time of the last good reading, from the fake clock: 10:02 with its seconds.
        QCOMPARE(beat[QStringLiteral("actualizado")].toString(), QStringLiteral("10:02:00"));
        QCOMPARE(service.web->webSocketClients(), 1);

        service.scoreFirstRound();
        service.watcher.check();
        const QJsonObject pushed = messages.next(QStringLiteral("programa"));
        const QJsonArray grupos =
            pushed[QStringLiteral("programa")][QStringLiteral("grupos")].toArray();
        QCOMPARE(grupos.at(0)[QStringLiteral("estado")].toString(), QStringLiteral("bailado"));

        // The database gone: the page is told since when; the last answers stay served.
        service.fixture.exec(QStringLiteral("ALTER TABLE tarvelo RENAME TO tarvelo_fuera"));
        service.clock.set(QTime(10, 7));
        service.watcher.check();
        const QJsonObject lost = messages.next(QStringLiteral("latido"));
        QCOMPARE(lost[QStringLiteral("bd")].toBool(), false);
        // The clock says 10:07, but the page is told 10:02, the last time the reading worked, and
        // not the moment the failure was found.
        QCOMPARE(lost[QStringLiteral("desde")].toString(), QStringLiteral("10:02"));
        QCOMPARE(get(service.port(), "/api/programa").status, 200);
        service.fixture.exec(QStringLiteral("ALTER TABLE tarvelo_fuera RENAME TO tarvelo"));
        // One good check is enough to recover, without restarting the service or connecting again.
        service.watcher.check();
        QCOMPARE(messages.next(QStringLiteral("latido"))[QStringLiteral("bd")].toBool(), true);
    }

    void aClientThatTalksTooMuchIsClosed() {
        web::WebOptions options;
        // A burst of three, refilled at six a minute, which is one every ten seconds. Hardly
        // anything comes back during the test, so the ten messages in a row below are sure to
        // exceed it.
        options.live.messageBurst = 3;
        options.live.messagesPerMinute = 6;
        Service service(options);
        QWebSocket client;
        Listener messages(client);
        QSignalSpy closed(&client, &QWebSocket::disconnected);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(service.port())));
        QVERIFY(!messages.next(QStringLiteral("latido")).isEmpty());
        // The first message is within the allowance and gets a beat in answer, which shows that it
        // is the number of messages, not the text, that closes the page later.
        client.sendTextMessage(QStringLiteral("hola"));
        QVERIFY(!messages.next(QStringLiteral("latido")).isEmpty()); // answered
        for (int i = 0; i < 10; ++i)
            client.sendTextMessage(QStringLiteral("hola"));
        QVERIFY(closed.wait(3000));
        QCOMPARE(client.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QVERIFY(QTest::qWaitFor([&] { return service.web->webSocketClients() == 0; }));
        // Its connection is freed too: it no longer counts against the limit.
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }));
    }

    // However the bytes of pipelined requests arrive, each is answered, in order, and the guard
    // looks at each byte once.
    void pipelinedRequestsAreAnsweredInOrder_data() {
        QTest::addColumn<QList<int>>("cuts"); // where the bytes are cut into writes
        QTest::newRow("all in one write") << QList<int>{};
        // The first request is 37 bytes long, so a cut at 45 leaves one whole request and eight
        // bytes of the second.
        QTest::newRow("cut in the second request line") << QList<int>{45};
        // The first two requests are 37 and 39 bytes, 76 in all. The cut at 75 keeps back the last
        // LF of the second, which must not be answered until it comes.
        QTest::newRow("cut between CR and LF, and in a header") << QList<int>{75, 90};
        QTest::newRow("a few bytes at a time") << QList<int>{5, 10, 20, 40, 60, 80, 100, 130};
    }
    void pipelinedRequestsAreAnsweredInOrder() {
        QFETCH(QList<int>, cuts);
        Service service;
        // The paths differ in their answers, so a swapped order shows in the bodies. The first is
        // asked for again at the end, which must be answered like any other.
        const QList<QByteArray> paths = {"/api/estado", "/api/programa", "/api/pareja/42",
                                         "/app.css", "/api/estado"};
        QByteArray bytes;
        for (const QByteArray& path : paths)
            bytes += "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
        const qint64 inspectedBefore = service.web->inspectedBytes();
        auto socket = connectFrom(service.port());
        qsizetype from = 0;
        for (const int cut : cuts) {
            socket->write(bytes.mid(from, cut - from));
            socket->flush();
            QTest::qWait(30);
            from = cut;
        }
        // Whatever lies after the last cut; with no cuts, all of it in one write.
        socket->write(bytes.mid(from));
        const QList<test::HttpResponse> answers = answersOn(*socket, int(paths.size()));
        QCOMPARE(answers.size(), paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QCOMPARE(answers[i].status, 200);
            QCOMPARE(answers[i].body, get(service.port(), paths[i]).body);
        }
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
        // Each byte once, however many times the HTTP server was told to read. (The GETs above
        // of the expected bodies are counted too.)
        qint64 others = 0;
        // These must be, byte for byte, the requests that test::get sends; if that helper changes,
        // this has to follow. The pipeline is 37 + 39 + 40 + 34 + 37 = 187 bytes, the five GETs
        // are 8 bytes longer each, 227, so the count must grow by exactly 414.
        for (const QByteArray& path : paths)
            others += QByteArray("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").size();
        QCOMPARE(service.web->inspectedBytes() - inspectedBefore, bytes.size() + others);
    }

    // A bad request behind good ones: the good ones are answered first, then the refusal.
    void aRefusalInAPipelineComesInTurn() {
        Service service;
        auto socket = connectFrom(service.port());
        socket->write("GET /api/estado HTTP/1.1\r\nHost: x\r\n\r\n"
                      "GET /api/programa HTTP/1.1\r\nHost: x\r\n\r\n"
                      "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n"
                      "GET /api/estado HTTP/1.1\r\nHost: x\r\n\r\n");
        // Four are asked for although three are expected, so the helper waits until the connection
        // ends. An answer to the request behind the refusal would be seen here.
        const QList<test::HttpResponse> answers = answersOn(*socket, 4);
        QCOMPARE(answers.size(), 3);
        QCOMPARE(answers[0].status, 200);
        QCOMPARE(answers[1].status, 200);
        QVERIFY(answers[1].body.contains("\"grupos\""));
        QCOMPARE(answers[2].status, 405);
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    }

    void anAnswerEndsTheConnectionWhenAsked_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("Connection: close")
            << QByteArray("GET /api/estado HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QTest::newRow("HTTP/1.0") << QByteArray("GET /api/estado HTTP/1.0\r\n\r\n");
    }
    void anAnswerEndsTheConnectionWhenAsked() {
        QFETCH(QByteArray, request);
        Service service;
        auto socket = connectFrom(service.port());
        // What follows it is never read.
        socket->write(request + "GET /api/programa HTTP/1.1\r\nHost: x\r\n\r\n");
        // Asking for two gives a wrong second answer the time to arrive; the helper returns as
        // soon as the server closes.
        const QList<test::HttpResponse> answers = answersOn(*socket, 2);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].status, 200);
        QVERIFY(answers[0].body.contains("\"banner\""));
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }));
    }

    // Requests piled up by a client that takes none of its answers: answered until the answers
    // waiting reach the bound, then the connection is no longer read, then dropped; a normal
    // client is served all along.
    void aClientThatDoesNotReadIsPausedThenDropped() {
#ifndef Q_OS_UNIX
        QSKIP("the stingy client needs a socket option set before it connects");
#endif
        web::WebOptions options;
        // Both bounds are made small for the test. The stall time has to stay above the 600 ms of
        // waits below, or the connection would be dropped before the pause has been measured.
        options.limits.pauseBytes = 64 * 1024;
        options.limits.stalledTimeoutMs = 1500;
        Service service(options);
        auto stingy = stingyClient(service.port());
        QByteArray requests;
        // 6000 requests of 33 bytes, 198000 in all, each asking for a whole script: the answers
        // reach the bound long before the requests run out.
        for (int i = 0; i < 6000; ++i)
            requests += "GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n";
        const qint64 before = service.web->inspectedBytes();
        stingy->write(requests);
        QTest::qWait(300);
        const qint64 seen = service.web->inspectedBytes() - before;
        // Not all it sent was taken in: it was paused before the end, and stays so.
        QVERIFY2(seen < requests.size(), QByteArray::number(seen).constData());
        QTest::qWait(300);
        // Exactly the same count after a second wait: the connection is not being read slowly, it
        // is not being read at all.
        QCOMPARE(service.web->inspectedBytes() - before, seen);
        QCOMPARE(get(service.port(), "/api/estado").status, 200);
        // Now the stall time runs out, and the place is given back although the client never
        // closed.
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }, 5000));
        QCOMPARE(get(service.port(), "/api/estado").status, 200);
    }

    // The idle time is time without a request: blank lines do not keep a connection, and a
    // request head sent a byte at a time ends in 408.
    void aConnectionWithoutRequestsEnds_data() {
        QTest::addColumn<QByteArray>("trickle");
        QTest::addColumn<int>("status"); // of the last answer: 0, none
        // 200 is the status of the one answer the connection gets, before the trickle; after that
        // nothing may come but the close.
        QTest::newRow("blank lines") << QByteArray(40, '\n') << 200;
        QTest::newRow("a head, a byte at a time")
            << QByteArray("GET /api/estado HTTP/1.1\r\nHost: x\r\nX-Relleno: ") +
                   QByteArray(40, 'x')
            << 408;
    }
    void aConnectionWithoutRequestsEnds() {
        QFETCH(QByteArray, trickle);
        QFETCH(int, status);
        web::WebOptions options;
        // Both limits are well above the 80 ms between bytes. If each byte started the time anew,
        // the connection would outlive the whole trickle; it ends only if the time runs from the
        // last request or from the head's beginning.
        options.limits.idleTimeoutMs = 600;
        options.limits.headerTimeoutMs = 600;
        Service service(options);
        auto socket = connectFrom(service.port());
        socket->write("GET /api/estado HTTP/1.1\r\nHost: x\r\n\r\n");
        // One whole request first, so that what is tried is the time after an answer, and so that
        // this answer does not mix with the bytes collected below.
        QCOMPARE(answersOn(*socket, 1).value(0).status, 200);
        QByteArray received;
        for (const char byte : trickle) {
            // The close is expected in the middle of the trickle; writing on would only bring
            // socket errors.
            if (socket->state() != QAbstractSocket::ConnectedState)
                break;
            socket->write(&byte, 1);
            QTest::qWait(80); // 40 bytes: well past both limits
            received += socket->readAll();
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return socket->state() == QAbstractSocket::UnconnectedState; }, 2000));
        received += socket->readAll();
        // A client that had begun a head is told why with a 408, while one that sent only blank
        // lines has asked for nothing and gets no answer.
        if (status == 408)
            QVERIFY2(received.startsWith("HTTP/1.1 408"), received.constData());
        else
            QVERIFY2(received.isEmpty(), received.constData());
    }

    void oneAddressCannotTakeEveryPlace() {
        web::WebOptions options;
        options.limits.maxPerAddress = 2;
        Service service(options);
        auto first = connectFrom(service.port());
        auto second = connectFrom(service.port());
        QVERIFY(QTest::qWaitFor([&] {
            return service.web->connectionsFrom(QHostAddress(QStringLiteral("127.0.0.1"))) == 2;
        }));
        // 429, not the 503 of the limit for everybody: here it is this address that has too many,
        // while there are places left.
        QCOMPARE(get(service.port(), "/api/estado").status, 429);
        // Another address still gets in.
        auto other = connectFrom(service.port(), QStringLiteral("127.0.0.2"));
        other->write("GET /api/estado HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(answersOn(*other, 1).value(0).status, 200);
        // Destroying the socket closes it. The server learns of that from its event loop, hence
        // the wait before the next request.
        first.reset();
        QVERIFY(QTest::qWaitFor([&] {
            return service.web->connectionsFrom(QHostAddress(QStringLiteral("127.0.0.1"))) == 1;
        }));
        QCOMPARE(get(service.port(), "/api/estado").status, 200);
    }

    // Behind the trusted proxy each client counts apart; from anybody else X-Forwarded-For is
    // not believed.
    void theClientBehindTheTrustedProxyIsCounted_data() {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<int>("anotherClient"); // status for a second client through it
        // The test always connects from 127.0.0.1. What changes is which address the service
        // trusts, so in the second row the very same header comes from a stranger.
        QTest::newRow("from the trusted proxy") << QStringLiteral("127.0.0.1") << 200;
        QTest::newRow("from an untrusted peer") << QStringLiteral("127.0.0.2") << 429;
    }
    void theClientBehindTheTrustedProxyIsCounted() {
        QFETCH(QString, proxy);
        QFETCH(int, anotherClient);
        web::WebOptions options;
        options.limits.maxPerAddress = 1;
        options.limits.trustedProxy = QHostAddress(proxy);
        Service service(options);
        // The socket is returned with the status so that the caller decides how long it stays
        // open: `kept` holds its place to the end, the others are gone after their line. The
        // header begins with another address each time, which must not be the one that counts.
        const auto through = [&](const QByteArray& client) {
            auto socket = connectFrom(service.port());
            socket->write("GET /api/estado HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51.100.1, " +
                          client + "\r\n\r\n");
            const int status = answersOn(*socket, 1).value(0).status;
            return std::make_pair(std::move(socket), status);
        };
        const auto kept = through("203.0.113.5");
        QCOMPARE(kept.second, 200);
        QCOMPARE(through("203.0.113.5").second, 429);
        QCOMPARE(through("203.0.113.6").second, anotherClient);
        const bool trusted = anotherClient == 200;
        // The books show the same: the forwarded address has one connection when the proxy is
        // trusted, and none when the header was not believed.
        QCOMPARE(service.web->connectionsFrom(QHostAddress(QStringLiteral("203.0.113.5"))),
                 trusted ? 1 : 0);
    }

    void aBrokenFrameClosesThePage_data() {
        QTest::addColumn<quint8>("first");
        QTest::addColumn<bool>("masked");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("code");
        QTest::newRow("unmasked") << quint8(0x81) << false << QByteArray("hola") << 1002;
        QTest::newRow("an extension bit") << quint8(0xC1) << true << QByteArray("hola") << 1002;
        // The frame itself is well made, but 0xFF occurs nowhere in UTF-8, so the code is 1007,
        // for the content, and not 1002.
        QTest::newRow("text not UTF-8") << quint8(0x81) << true << QByteArray("\xff\xfe") << 1007;
        // 0x80 is a final frame with opcode 0: it ends a message that was never begun.
        QTest::newRow("a continuation of nothing")
            << quint8(0x80) << true << QByteArray("x") << 1002;
    }
    void aBrokenFrameClosesThePage() {
        QFETCH(quint8, first);
        QFETCH(bool, masked);
        QFETCH(QByteArray, payload);
        QFETCH(int, code);
        Service service;
        RawPage page(connectFrom(service.port()));
        QVERIFY(page.open());
        // The page has to be with its own thread before the broken frame goes out, so that what is
        // tried is the reading of frames and not the handover.
        QVERIFY(QTest::qWaitFor([&] { return service.web->webSocketClients() == 1; }));
        page.send(first, payload, masked);
        QCOMPARE(closeCodeOf(page.framesUntilClosed()), code);
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }));
    }

    // Pings and pongs cost as messages do: a flood of either closes the page, and the pongs
    // it was owed stop with it.
    void pingAndPongFloodsCloseThePage_data() {
        // The two first bytes are a final ping and a final pong. A pong asks for no answer, but it
        // still costs the server a frame to read.
        QTest::addColumn<quint8>("first");
        QTest::newRow("pings") << quint8(0x89);
        QTest::newRow("pongs") << quint8(0x8A);
    }
    void pingAndPongFloodsCloseThePage() {
        QFETCH(quint8, first);
        web::WebOptions options;
        options.live.messageBurst = 3;
        options.live.messagesPerMinute = 6;
        Service service(options);
        RawPage page(connectFrom(service.port()));
        QVERIFY(page.open());
        for (int i = 0; i < 200; ++i)
            page.send(first, "p");
        const auto frames = page.framesUntilClosed();
        QCOMPARE(closeCodeOf(frames), 1008);
        qsizetype pongs = 0;
        for (const auto& frame : frames)
            pongs += frame.first == 0xA;
        // The three pings of the burst are answered and the rest are not; pongs get nothing back.
        // A pong for each of the 200 would make the server work for the flood.
        QCOMPARE(pongs, first == 0x89 ? 3 : 0); // the burst, then nothing
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }));
    }

    // A page that takes none of what it is sent is dropped once that reaches the bound.
    void aPageThatDoesNotReadIsDropped() {
#ifndef Q_OS_UNIX
        QSKIP("the stingy client needs a socket option set before it connects");
#endif
        web::WebOptions options;
        // Two of the 64 KiB pushes below reach this bound, once the system's own buffers take no
        // more.
        options.live.maxQueuedBytes = 128 * 1024;
        Service service(options);
        RawPage page(stingyClient(service.port()));
        QVERIFY(page.open());
        QVERIFY(QTest::qWaitFor([&] { return service.web->webSocketClients() == 1; }));
        // Enough to fill what the system holds for it on both sides of the loopback, and more.
        for (int i = 0; i < 400 && service.web->webSocketClients() == 1; ++i) {
            // A copy, so that the watcher's own answers stay as they are; each round gives it a
            // tag of its own and a new push.
            auto answers = std::make_shared<web::Answers>(*service.watcher.answers());
            answers->programaBody.etag = "\"" + QByteArray::number(i) + "\"";
            answers->push.resize(64 * 1024);
            // fillRange counts in 32-bit numbers, hence the division by 4; 64 KiB divides evenly,
            // so no byte is left unset.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(answers->push.data()),
                                                  answers->push.size() / 4);
            service.web->setAnswers(answers);
            // Lets the event loops turn, so that each push is sent or queued, and a drop noticed,
            // before the next one.
            QTest::qWait(10);
        }
        QVERIFY2(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }, 5000),
                 qPrintable(QStringLiteral("%1 pages, %2 connections")
                                .arg(service.web->webSocketClients())
                                .arg(service.web->openConnections())));
    }

    // A writer that crashed in a rollback-journal file leaves a hot journal, which a read-only
    // connection cannot roll back: the last answers stay served, marked stale, until a writer
    // rolls it back; then the service recovers by itself.
    void aHotJournalKeepsTheLastAnswers() {
        Service service({}, Service::Journal::Rollback);
        QSignalSpy checked(&service.watcher, &web::Watcher::checked);
        // Taken while the database is still readable; the stale answer further down must be
        // exactly these bytes.
        const QByteArray before = get(service.port(), "/api/programa").body;
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("No sqlite3 program to crash a writer with (Windows has none)");
        QProcess writer;
        // A separate program, because only a process that dies can leave its journal behind; a
        // connection closed in the test would roll back in order.
        writer.start(QStringLiteral("sqlite3"), {service.fixture.path()});
        QVERIFY(writer.waitForStarted());
        // A transaction too big for its cache spills to the file: its journal is then hot.
        writer.write("PRAGMA cache_size = 2;\nBEGIN;\n"
                     "UPDATE cfg SET valor = '99' WHERE variable = 'dif_hora';\n"
                     "CREATE TABLE relleno (x);\n"
                     "INSERT INTO relleno WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                     "FROM n WHERE i < 3000) SELECT randomblob(200) FROM n;\n"
                     "SELECT 'escrito';\n");
        // The word is printed after the big insert, so once it shows, the uncommitted pages have
        // been written and the journal is needed to undo them.
        QVERIFY(
            QTest::qWaitFor([&] { return writer.readAllStandardOutput().contains("escrito"); }));
        // Killed, not ended: it gets no chance to roll back or to remove the journal, whose
        // presence is checked next.
        writer.kill();
        QVERIFY(writer.waitForFinished());
        QVERIFY2(QFile::exists(service.fixture.path() + QStringLiteral("-journal")),
                 writer.readAllStandardError().constData());

        // A new minute gives the watcher a reason to read, and the reading fails on the hot
        // journal.
        service.clock.set(QTime(10, 3));
        service.watcher.check();
        QCOMPARE(checked.last().at(0).toBool(), false);
        const auto stale = get(service.port(), "/api/programa");
        QCOMPARE(stale.status, 200);
        QCOMPARE(stale.body, before);
        // 110 is HTTP's warning code for a stale response. The status stays 200, so pages go on
        // working, and the mark tells them the data is old.
        QVERIFY(stale.header("Warning").startsWith("110"));

        // A writer's first read rolls the journal back.
        QCOMPARE(service.fixture.scalar(
                     QStringLiteral("SELECT valor FROM cfg WHERE variable = 'dif_hora'")),
                 QVariant(QStringLiteral("5")));
        // The next check finds the file readable again, and the warning goes without a restart.
        service.watcher.check();
        QCOMPARE(checked.last().at(0).toBool(), true);
        const auto fresh = get(service.port(), "/api/programa");
        QCOMPARE(fresh.status, 200);
        QVERIFY(fresh.header("Warning").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWebService)
#include "tst_webservice.moc"

#include "httpclient.h"
#include "support/fixture.h"
#include "web/watcher.h"
#include "web/webservice.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <memory>

using namespace tarvelo;
using test::Fixture;
using test::get;
using test::rawRequest;

namespace {

// A small competition (code 7, five minutes behind) served on a free loopback port. The watcher
// runs in the test's thread and polls only when the test says so.
struct Service {
    explicit Service(web::WebOptions options = {}) {
        fixture.setCfg(QStringLiteral("tarvelo_codcompeticion"), QStringLiteral("7"));
        fixture.setCfg(QStringLiteral("dif_hora"), QStringLiteral("5"));
        fixture.exec(QStringLiteral(
            "INSERT INTO competiciones (codigo, descripcion) VALUES (7, 'Open <b>de</b> Prueba');"
            "INSERT INTO tarvelo (cod_competicion, hora, numfase, repesca, cod_categoria, grupo, "
            "fase) VALUES (7, '10:00', 3, 0, 1, 'Adulto Latino A', 'Primera ronda');"
            "INSERT INTO tarvelo (cod_competicion, hora, numfase, repesca, cod_categoria, grupo, "
            "fase) VALUES (7, '10:30', 1, 0, 1, 'Adulto Latino A', 'Final');"
            "INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES (1, 3, 0, 42);"
            "INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES (1, 1, 0, 42)"));
        options.address = QHostAddress::LocalHost;
        options.live.heartbeatMs = 60000; // only the beats that events send, in a known order
        options.port = 0;
        options.publicUrl = QStringLiteral("http://192.0.2.7:8080/");
        web = std::make_unique<web::WebService>(options, clock);
        QObject::connect(&watcher, &web::Watcher::computed, web.get(),
                         &web::WebService::setAnswers);
        QObject::connect(&watcher, &web::Watcher::checked, web.get(),
                         &web::WebService::setDatabaseHealth);
        watcher.check();
        QString error;
        if (!web->listen(&error))
            qFatal("cannot listen: %s", qPrintable(error));
    }
    quint16 port() const { return web->port(); }
    void scoreFirstRound() {
        fixture.exec(QStringLiteral(
            "INSERT INTO puntuaciones (cod_categoria, fase, repesca) VALUES (1, 3, 0)"));
    }

    Fixture fixture;
    FixedClock clock{QTime(10, 2)};
    const QString profile = test::writeProfile(
        fixture.dir(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
    web::Watcher watcher{clock, profile};
    std::unique_ptr<web::WebService> web;
};

QJsonObject jsonOf(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

QByteArray fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// What a page receives: the whole day compressed in binary frames, the beats as text.
struct Listener {
    explicit Listener(QWebSocket& socket)
        : text(&socket, &QWebSocket::textMessageReceived),
          binary(&socket, &QWebSocket::binaryMessageReceived) {}

    // Waits for the next message of a kind ("programa", "latido"); others stay for later.
    QJsonObject next(const QString& kind) {
        for (int i = 0; i < 100; ++i) {
            while (!text.isEmpty())
                received << jsonOf(text.takeFirst().at(0).toString().toUtf8());
            while (!binary.isEmpty()) {
                // A zlib stream; Qt wants the length (here, room enough) in front of it.
                const QByteArray stream = binary.takeFirst().at(0).toByteArray();
                received << jsonOf(qUncompress(QByteArray::fromHex("00a00000") + stream));
            }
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
    QList<QJsonObject> received;
};

} // namespace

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
                                << QByteArray("new WebSocket");
        QTest::newRow("style") << QByteArray("/app.css") << QByteArray("text/css")
                               << QByteArray("font-size");
        QTest::newRow("QR code") << QByteArray("/qr.svg") << QByteArray("image/svg+xml")
                                 << QByteArray("<svg");
        QTest::newRow("poster, the name escaped")
            << QByteArray("/cartel") << QByteArray("text/html")
            << QByteArray("<h1>Open &lt;b&gt;de&lt;/b&gt; Prueba</h1>");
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
        QVERIFY(response.header("Content-Security-Policy").startsWith("default-src 'none';"));
        QCOMPARE(response.header("X-Content-Type-Options"), QByteArray("nosniff"));
        QVERIFY(!response.header("ETag").isEmpty());
    }

    void theApiSaysWhatWasComputed() {
        Service service;
        const auto& answers = *service.watcher.answers();
        QCOMPARE(jsonOf(get(service.port(), "/api/estado").body), answers.estado.toJson());
        QCOMPARE(answers.estado.entries.size(), 2);
        QCOMPARE(answers.estado.entries.at(0).line2, QStringLiteral("10:05 - Primera ronda"));

        const QJsonObject programa = jsonOf(get(service.port(), "/api/programa").body);
        QCOMPARE(programa[QStringLiteral("competicion")].toString(),
                 QStringLiteral("Open <b>de</b> Prueba"));
        const QJsonArray grupos = programa[QStringLiteral("grupos")].toArray();
        QCOMPARE(grupos.size(), 2);
        QCOMPARE(grupos.at(0)[QStringLiteral("hora")].toString(), QStringLiteral("10:00"));
        QCOMPARE(grupos.at(0)[QStringLiteral("corregida")].toString(), QStringLiteral("10:05"));
        QCOMPARE(grupos.at(0)[QStringLiteral("siguiente")].toBool(), true);
        QCOMPARE(grupos.at(1)[QStringLiteral("estado")].toString(), QStringLiteral("pendiente"));

        const QJsonArray rondas =
            jsonOf(get(service.port(), "/api/pareja/0042").body)[QStringLiteral("rondas")]
                .toArray();
        QCOMPARE(rondas.size(), 2);
        QCOMPARE(rondas.at(1)[QStringLiteral("fase")].toString(), QStringLiteral("Final"));
    }

    void aRepeatedRequestWithTheTagGets304_data() {
        QTest::addColumn<QByteArray>("path");
        for (const char* path : {"/", "/app.js", "/qr.svg", "/cartel", "/api/estado",
                                 "/api/programa", "/api/pareja/42"})
            QTest::newRow(path) << QByteArray(path);
    }
    void aRepeatedRequestWithTheTagGets304() {
        QFETCH(QByteArray, path);
        Service service;
        const QByteArray etag = get(service.port(), path).header("ETag");
        QVERIFY(etag.startsWith('"') && etag.endsWith('"'));
        const auto again = get(service.port(), path, {"If-None-Match: " + etag});
        QCOMPARE(again.status, 304);
        QVERIFY(again.body.isEmpty());
        QCOMPARE(again.header("ETag"), etag);
        const auto listed = get(service.port(), path, {"If-None-Match: \"old\", " + etag});
        QCOMPARE(listed.status, 304);
        const auto other = get(service.port(), path, {"If-None-Match: \"old\""});
        QCOMPARE(other.status, 200);
        QCOMPARE(other.header("ETag"), etag);
    }

    // Nothing is read again while nothing changes; a commit of another program changes the
    // answers and their tags.
    void aCommitChangesTheAnswersAndTheirTags() {
        Service service;
        QSignalSpy computed(&service.watcher, &web::Watcher::computed);
        const QByteArray etag = get(service.port(), "/api/programa").header("ETag");
        service.watcher.check();
        QCOMPARE(computed.size(), 0);

        service.scoreFirstRound();
        service.watcher.check();
        QCOMPARE(computed.size(), 1);
        const auto fresh = get(service.port(), "/api/programa", {"If-None-Match: " + etag});
        QCOMPARE(fresh.status, 200);
        QVERIFY(fresh.header("ETag") != etag);
        const QJsonArray grupos = jsonOf(fresh.body)[QStringLiteral("grupos")].toArray();
        QCOMPARE(grupos.at(0)[QStringLiteral("estado")].toString(), QStringLiteral("bailado"));
        QCOMPARE(grupos.at(1)[QStringLiteral("siguiente")].toBool(), true);
    }

    void badRequestsAreRefused_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray end = " HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("dorsal of letters") << "GET /api/pareja/abc" + end << 400;
        QTest::newRow("dorsal with SQL") << "GET /api/pareja/1%27%20OR%201=1" + end << 400;
        QTest::newRow("negative dorsal") << "GET /api/pareja/-3" + end << 400;
        QTest::newRow("dorsal too long") << "GET /api/pareja/12345678901" + end << 400;
        QTest::newRow("no such couple") << "GET /api/pareja/777" + end << 404;
        QTest::newRow("below a couple") << "GET /api/pareja/42/x" + end << 404;
        QTest::newRow("unknown path") << "GET /admin" + end << 404;
        QTest::newRow("WebSocket elsewhere")
            << QByteArray("GET /api/estado HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\n\r\n")
            << 404;
        QTest::newRow("very long path") << "GET /" + QByteArray(5000, 'a') + end << 414;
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
    }
    void badRequestsAreRefused() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        Service service;
        const auto response = rawRequest(service.port(), request);
        QCOMPARE(response.status, status);
        QVERIFY(response.header("Content-Security-Policy").startsWith("default-src 'none';"));
        if (status == 405)
            QCOMPARE(response.header("Allow"), QByteArray("GET"));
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
            const qsizetype before = received.count("HTTP/1.1 200 OK");
            QVERIFY(QTest::qWaitFor([&] {
                received += socket.readAll();
                return received.count("HTTP/1.1 200 OK") > before;
            }));
        }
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
        const auto inPieces = [&](QTcpSocket& socket, const QList<QByteArray>& pieces,
                                  const QByteArray& expected) {
            socket.connectToHost(QStringLiteral("127.0.0.1"), service.port());
            if (!socket.waitForConnected(2000))
                return QByteArray();
            for (const QByteArray& piece : pieces) {
                socket.write(piece);
                socket.flush();
                QTest::qWait(60);
            }
            QByteArray received;
            const bool whole = QTest::qWaitFor([&] {
                received += socket.readAll();
                return received.contains(expected);
            });
            return whole ? received : QByteArray("(incomplete) ") + received;
        };
        QTcpSocket http;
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
        QVERIFY(QTest::qWaitFor([&] { return service.web->webSocketClients() == 1; }));
        QCOMPARE(service.web->openConnections(), 2);

        // The WebSocket asked for on a connection that has served a request already.
        QTcpSocket late;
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
            held << new QTcpSocket(this);
            held.last()->connectToHost(QStringLiteral("127.0.0.1"), service.port());
            QVERIFY(held.last()->waitForConnected(2000));
        }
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
        const QByteArray walBefore = fileDigest(service.fixture.path() + QStringLiteral("-wal"));
        for (const char* path : {"/", "/api/estado", "/api/programa", "/api/pareja/42", "/cartel"})
            QCOMPARE(get(service.port(), path).status, 200);
        for (int minute = 3; minute < 6; ++minute) {
            service.clock.set(QTime(10, minute));
            service.watcher.check();
        }
        Database* db = service.watcher.database();
        QVERIFY(db && db->isReadOnly());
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
        QCOMPARE(first[QStringLiteral("programa")].toObject(),
                 jsonOf(get(service.port(), "/api/programa").body));
        const QJsonObject beat = messages.next(QStringLiteral("latido"));
        QCOMPARE(beat[QStringLiteral("bd")].toBool(), true);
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
        QCOMPARE(lost[QStringLiteral("desde")].toString(), QStringLiteral("10:02"));
        QCOMPARE(get(service.port(), "/api/programa").status, 200);
        service.fixture.exec(QStringLiteral("ALTER TABLE tarvelo_fuera RENAME TO tarvelo"));
        service.watcher.check();
        QCOMPARE(messages.next(QStringLiteral("latido"))[QStringLiteral("bd")].toBool(), true);
    }

    void aClientThatTalksTooMuchIsClosed() {
        web::WebOptions options;
        options.live.messageBurst = 3;
        options.live.messagesPerMinute = 6;
        Service service(options);
        QWebSocket client;
        Listener messages(client);
        QSignalSpy closed(&client, &QWebSocket::disconnected);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(service.port())));
        QVERIFY(!messages.next(QStringLiteral("latido")).isEmpty());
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
};

QTEST_GUILESS_MAIN(TestWebService)
#include "tst_webservice.moc"

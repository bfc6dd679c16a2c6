// tarvelo-web over TLS: the API and the live page's WebSocket through a certificate made here
// with openssl, as an organiser makes the hall's, and the files refused at start-up.
#include <QtNetwork/qtnetworkglobal.h>

#if QT_CONFIG(ssl)
#include "data/settings.h"
#include "httpclient.h"
#include "support/fixture.h"
#include "web/tls.h"
#include "web/watcher.h"
#include "web/webservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

using namespace tarvelo;
using test::Fixture;

namespace {

// Runs openssl with the arguments in `dir`; false (and the reason in the log) when it fails.
bool openssl(const QString& dir, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(arguments.join(u' ')),
                 process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A certificate for the hall, self-signed for its name and its address, as docs/deployment.md
// tells the organiser to make it.
bool makeCertificate(const QString& dir, const QString& name, const QStringList& keyArguments) {
    return openssl(dir,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + keyArguments +
                       QStringList{QStringLiteral("-nodes"), QStringLiteral("-days"),
                                   QStringLiteral("2"), QStringLiteral("-keyout"),
                                   name + QStringLiteral(".key"), QStringLiteral("-out"),
                                   name + QStringLiteral(".crt"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=pabellon.local"), QStringLiteral("-addext"),
                                   QStringLiteral("subjectAltName=DNS:pabellon.local,"
                                                  "IP:127.0.0.1")});
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small competition served over TLS on a free loopback port; the watcher polls when told.
struct Service {
    explicit Service(const QSslConfiguration& tls, web::RequestLimits limits = {}) {
        fixture.setCfg(settings::kTarveloCodCompeticion, QStringLiteral("7"));
        fixture.exec(QStringLiteral(
            "INSERT INTO competiciones (codigo, descripcion) VALUES (7, 'Open de Prueba')"));
        test::schedule(fixture, {QStringLiteral("7, '10:00', 3, 0, 1, 'Adulto Latino A', "
                                                "'Primera ronda'")});
        web::WebOptions options;
        options.address = QHostAddress::LocalHost;
        options.port = 0;
        options.limits = limits;
        options.tls = tls;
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

    Fixture fixture;
    FixedClock clock{QTime(10, 2)};
    const QString profile = test::writeProfile(
        fixture.dir(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
    web::Watcher watcher{clock, profile};
    std::unique_ptr<web::WebService> web;
};

} // namespace

class TstTls : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QSslConfiguration m_tls;
    QSslCertificate m_certificate;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // A phone that trusts the hall's certificate (as it does once its warning was accepted),
    // and nothing else.
    QSslConfiguration trusting() const {
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        client.setCaCertificates({m_certificate});
        return client;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(),
                 "openssl is needed (scripts/install-deps.sh)");
        QVERIFY(QSslSocket::supportsSsl());
        const QString dir = m_dir.path();
        QVERIFY(makeCertificate(dir, QStringLiteral("rsa"),
                                {QStringLiteral("-newkey"), QStringLiteral("rsa:2048")}));
        QVERIFY(makeCertificate(dir, QStringLiteral("ec"),
                                {QStringLiteral("-newkey"), QStringLiteral("ec"),
                                 QStringLiteral("-pkeyopt"),
                                 QStringLiteral("ec_paramgen_curve:prime256v1")}));
        // A key of the same kind that is not the certificate's, and one under a passphrase.
        QVERIFY(openssl(dir, {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                              QStringLiteral("RSA"), QStringLiteral("-out"),
                              QStringLiteral("otra.key")}));
        QVERIFY(openssl(dir, {QStringLiteral("pkey"), QStringLiteral("-in"),
                              QStringLiteral("rsa.key"), QStringLiteral("-aes256"),
                              QStringLiteral("-passout"), QStringLiteral("pass:secreta"),
                              QStringLiteral("-out"), QStringLiteral("cifrada.key")}));
        QFile garbage(file(QStringLiteral("basura.pem")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("-----BEGIN CERTIFICATE-----\nno es base64\n-----END CERTIFICATE-----\n");
        garbage.close();
        QString error;
        const auto tls = web::serverTls(file(QStringLiteral("rsa.crt")),
                                        file(QStringLiteral("rsa.key")), &error);
        QVERIFY2(tls, qPrintable(error));
        m_tls = *tls;
        m_certificate = QSslCertificate::fromPath(file(QStringLiteral("rsa.crt"))).value(0);
        QVERIFY(!m_certificate.isNull());
    }

    // Each file an organiser might get wrong is refused with its name and what is wrong with it,
    // never with what the key holds.
    void theFilesAreCheckedAtStartUp_data() {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // empty: accepted

        QTest::newRow("RSA") << "rsa.crt"
                             << "rsa.key"
                             << "";
        QTest::newRow("EC") << "ec.crt"
                            << "ec.key"
                            << "";
        QTest::newRow("no certificate file") << "falta.crt"
                                             << "rsa.key"
                                             << "no se puede leer el certificado";
        QTest::newRow("a key where the certificate goes") << "rsa.key"
                                                          << "rsa.key"
                                                          << "no contiene ningún certificado";
        QTest::newRow("a broken certificate") << "basura.pem"
                                              << "rsa.key"
                                              << "no contiene ningún certificado";
        QTest::newRow("no key file") << "rsa.crt"
                                     << "falta.key"
                                     << "no se puede leer la clave";
        QTest::newRow("a certificate where the key goes") << "rsa.crt"
                                                          << "rsa.crt"
                                                          << "no contiene una clave privada";
        QTest::newRow("a key under a passphrase") << "rsa.crt"
                                                  << "cifrada.key"
                                                  << "no contiene una clave privada";
        QTest::newRow("another certificate's key") << "rsa.crt"
                                                   << "otra.key"
                                                   << "no sirve con el certificado";
        QTest::newRow("an RSA certificate, an EC key") << "rsa.crt"
                                                       << "ec.key"
                                                       << "no sirve con el certificado";
    }
    void theFilesAreCheckedAtStartUp() {
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QString error;
        const auto tls = web::serverTls(file(certificate), file(key), &error);
        if (expected.isEmpty()) {
            QVERIFY2(tls, qPrintable(error));
            return;
        }
        QVERIFY(!tls);
        QVERIFY2(error.contains(expected), qPrintable(error));
        const QString named =
            expected.contains(QStringLiteral("certificado")) ? file(certificate) : file(key);
        QVERIFY2(error.contains(named), qPrintable(error));
        // Not a line of any key's text, whichever file held it.
        for (const QString& name :
             {QStringLiteral("rsa.key"), QStringLiteral("otra.key"), QStringLiteral("ec.key")}) {
            const QList<QByteArray> lines = readAll(file(name)).split('\n');
            for (const QByteArray& line : lines) {
                if (line.size() > 20 && !line.startsWith("-----"))
                    QVERIFY2(!error.contains(QString::fromLatin1(line)), qPrintable(error));
            }
        }
    }

    // A phone that trusts the hall's certificate asks the API, twice on one connection, and
    // finds the certificate names the address it opened.
    void theApiAnswersOverTls() {
        Service service(m_tls);
        QSslSocket phone;
        phone.setSslConfiguration(trusting());
        QSignalSpy errors(&phone, &QSslSocket::sslErrors);
        phone.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
        // The server answers in this thread: wait with the event loop running.
        QVERIFY2(QTest::qWaitFor([&] { return phone.isEncrypted(); }, 10000),
                 qPrintable(phone.errorString()));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(phone.peerCertificate(), m_certificate);

        const test::HttpResponse estado =
            test::exchange(phone, "GET /api/estado HTTP/1.1\r\nHost: pabellon.local\r\n\r\n");
        QCOMPARE(estado.status, 200);
        QVERIFY(estado.header("Content-Security-Policy").contains("default-src 'none'"));
        QVERIFY(QJsonDocument::fromJson(estado.body).isObject());
        const test::HttpResponse pagina =
            test::exchange(phone, "GET / HTTP/1.1\r\nHost: pabellon.local\r\n\r\n");
        QCOMPARE(pagina.status, 200);
        QVERIFY(pagina.header("Content-Type").startsWith("text/html"));
        QCOMPARE(phone.state(), QAbstractSocket::ConnectedState); // kept alive
        QCOMPARE(service.web->openConnections(), 1);
        // The guard still reads every request itself: a refusal comes back encrypted.
        const test::HttpResponse refused =
            test::exchange(phone, "DELETE /api/estado HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(refused.status, 405);
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }));
    }

    // The live page's WebSocket over wss://, its pushes arriving as over ws://.
    void theLivePageListensOverWss() {
        Service service(m_tls);
        QWebSocket page;
        page.setSslConfiguration(trusting());
        QSignalSpy binary(&page, &QWebSocket::binaryMessageReceived);
        QSignalSpy errors(&page, &QWebSocket::sslErrors);
        page.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(service.port())));
        QVERIFY(binary.wait(10000)); // the whole day, first thing
        QCOMPARE(errors.count(), 0);
        QCOMPARE(service.web->webSocketClients(), 1);
        service.fixture.exec(QStringLiteral(
            "INSERT INTO puntuaciones (cod_categoria, fase, repesca) VALUES (1, 3, 0)"));
        service.watcher.check();
        QVERIFY(binary.wait(5000)); // the change, pushed
        const QByteArray stream = binary.last().at(0).toByteArray();
        const QJsonObject pushed =
            QJsonDocument::fromJson(qUncompress(QByteArray::fromHex("00a00000") + stream)).object();
        QCOMPARE(pushed[QStringLiteral("tipo")].toString(), QStringLiteral("programa"));
        page.close();
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }));
    }

    // A phone that does not take its answers is paused, then dropped, as over HTTP: what waits
    // encrypted counts as untaken (a TLS socket's bytesToWrite alone is soon empty).
    void aClientThatDoesNotReadIsPausedThenDropped() {
#ifndef Q_OS_UNIX
        QSKIP("the stingy client needs a socket option set before it connects");
#else
        web::RequestLimits limits;
        limits.pauseBytes = 64 * 1024;
        limits.stalledTimeoutMs = 1500;
        Service service(m_tls, limits);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int size = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(service.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QSslSocket stingy;
        QVERIFY(stingy.setSocketDescriptor(fd));
        stingy.setPeerVerifyMode(QSslSocket::VerifyNone); // the pause is what is tried here
        stingy.startClientEncryption();
        QVERIFY2(QTest::qWaitFor([&] { return stingy.isEncrypted(); }, 10000),
                 qPrintable(stingy.errorString()));
        stingy.setReadBufferSize(1024); // nor does Qt take more for it

        QByteArray requests;
        for (int i = 0; i < 6000; ++i)
            requests += "GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n";
        const qint64 before = service.web->inspectedBytes();
        stingy.write(requests);
        QTest::qWait(500);
        const qint64 seen = service.web->inspectedBytes() - before;
        QVERIFY2(seen < requests.size(), QByteArray::number(seen).constData());
        QTest::qWait(300);
        QCOMPARE(service.web->inspectedBytes() - before, seen);
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }, 5000));
#endif
    }

    // A client that speaks plain HTTP to the TLS port gets no answer, and leaves no connection
    // open; a phone that does not trust the certificate is told so by its own TLS library.
    void plainHttpAndUntrustingClientsGetNothing() {
        Service service(m_tls);
        QCOMPARE(test::get(service.port(), "/api/estado").status, 0);
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }));

        QSslSocket stranger;
        QSignalSpy errors(&stranger, &QSslSocket::sslErrors);
        stranger.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
        QVERIFY(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 10000));
        QVERIFY(!stranger.isEncrypted());
        const auto list = errors.first().at(0).value<QList<QSslError>>();
        QVERIFY(std::any_of(list.cbegin(), list.cend(), [](const QSslError& error) {
            return error.error() == QSslError::SelfSignedCertificate;
        }));
        QVERIFY(QTest::qWaitFor([&] { return service.web->openConnections() == 0; }));
    }
};

#else // a Qt without TLS: tarvelo-web refuses --tls-cert, and there is nothing to try here
#include <QTest>

class TstTls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QSKIP("this Qt has no TLS"); }
};
#endif

QTEST_GUILESS_MAIN(TstTls)
#include "tst_tls.moc"

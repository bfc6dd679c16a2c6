/*
 * Loads the server's certificate chain and private key, builds the TLS configuration and tries the
 * pair in a handshake with itself before handing it out. Work stops at the first failure, and the
 * reason travels up as text, the file reader's short reason being wrapped in a message that names
 * the file. Without SSL support in Qt just the count of unsent bytes is built, and it then reads
 * the plain socket's buffer alone.
 */
#include "web/tls.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#if QT_CONFIG(ssl)
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#endif

namespace tarvelo::web {

qint64 unsentBytes(const QTcpSocket& socket) {
#if QT_CONFIG(ssl)
    if (const auto* tls = qobject_cast<const QSslSocket*>(&socket))
        return tls->bytesToWrite() + tls->encryptedBytesToWrite();
#endif
    return socket.bytesToWrite();
}

#if QT_CONFIG(ssl)

namespace {

// At most this much of a file is read: a certificate chain or a key is a few kilobytes.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// Needs a valid place for the reason, which is written on failure alone.
std::optional<QByteArray> readSmallFile(const QString& path, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The order matters: a missing file is not readable either, so asking for permission first
        // would give the wrong reason.
        const QFileInfo info(path);
        *why = !info.exists()       ? QStringLiteral("no existe")
               : info.isDir()       ? QStringLiteral("es una carpeta")
               : !info.isReadable() ? QStringLiteral("no hay permiso para leerlo")
                                    : file.errorString();
        return std::nullopt;
    }
    // One byte over the limit is asked for, so a file that is too big shows itself without being
    // read whole: 1048576 bytes pass, 1048577 do not.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        *why = QStringLiteral("ocupa más de 1 MiB");
        return std::nullopt;
    }
    return bytes;
}

// A handshake over loopback with the configuration, as a phone would make it (the certificate
// itself is not judged: a hall's is self-signed). Empty when it succeeds, else what went wrong.
QString tryHandshake(const QSslConfiguration& configuration) {
    QSslServer server;
    server.setSslConfiguration(configuration);
    // Shorter than the ten seconds of the loop below, so a stalled handshake can end with the
    // server's own error.
    server.setHandshakeTimeout(5000);
    if (!server.listen(QHostAddress::LocalHost, 0))
        return {}; // no loopback to try it on: the first phone will tell
    QString failure;
    QObject::connect(&server, &QSslServer::errorOccurred, &server,
                     [&failure](QSslSocket* socket, QAbstractSocket::SocketError) {
                         failure = socket->errorString();
                     });
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Client and server live in this one thread, so a blocking wait on the client would leave the
    // server unable to answer. The loop lets both advance until the handshake ends, fails or runs
    // out of time.
    QEventLoop loop;
    QObject::connect(&client, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
    QObject::connect(&client, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&server, &QSslServer::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
    loop.exec();
    if (client.isEncrypted())
        return {};
    // The server's account comes first, being the side that uses the key; the client's serves when
    // the server reported nothing.
    if (failure.isEmpty())
        failure = client.errorString();
    return failure.isEmpty() ? QStringLiteral("no hubo respuesta") : failure;
}

} // namespace

std::optional<QSslConfiguration> serverTls(const QString& certificateFile, const QString& keyFile,
                                           QString* error) {
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // The version named is the one Qt was built with, which tells what library to look for.
    if (!QSslSocket::supportsSsl())
        return fail(QStringLiteral("TLS no está disponible: falta la biblioteca OpenSSL (%1)")
                        .arg(QSslSocket::sslLibraryBuildVersionString()));
    QString why;
    const std::optional<QByteArray> certificateBytes = readSmallFile(certificateFile, &why);
    if (!certificateBytes)
        return fail(
            QStringLiteral("no se puede leer el certificado %1: %2").arg(certificateFile, why));
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certificateBytes, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull())
        return fail(QStringLiteral("el fichero %1 no contiene ningún certificado PEM "
                                   "(-----BEGIN CERTIFICATE-----)")
                        .arg(certificateFile));
    const std::optional<QByteArray> keyBytes = readSmallFile(keyFile, &why);
    if (!keyBytes)
        return fail(QStringLiteral("no se puede leer la clave privada %1: %2").arg(keyFile, why));
    QSslKey key;
    // QSslKey must be told the algorithm and comes out null when the key does not fit it, so both
    // are tried in turn. A key locked by a passphrase is null with either.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        key = QSslKey(*keyBytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        return fail(QStringLiteral("el fichero %1 no contiene una clave privada PEM RSA o EC sin "
                                   "contraseña")
                        .arg(keyFile));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // phones bring no certificate
    // A client that also speaks HTTP/2 must settle on HTTP/1.1 here, since the request scanner
    // refuses other major versions.
    configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    // Both files can load well and still not belong together; the handshake shows it. This call
    // blocks until that trial ends.
    const QString failure = tryHandshake(configuration);
    if (!failure.isEmpty())
        return fail(QStringLiteral("la clave privada %1 no sirve con el certificado %2: no es la "
                                   "suya, o TLS no puede usarlos (%3)")
                        .arg(keyFile, certificateFile, failure));
    return configuration;
}

#endif

} // namespace tarvelo::web

#pragma once

#include <QString>
#include <QtNetwork/qtnetworkglobal.h>

#include <optional>

class QTcpSocket;
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

namespace tarvelo::web {

// What a socket holds that the client has not taken yet: for a TLS connection, both what waits
// to be encrypted and what waits encrypted (a QSslSocket's bytesToWrite counts only the first).
qint64 unsentBytes(const QTcpSocket& socket);

#if QT_CONFIG(ssl)
// The server's TLS settings from a PEM certificate (the hall's own, or a chain, the server's
// first) and its PEM private key (RSA or EC, without a passphrase). Checked as a client will:
// a handshake over loopback must succeed with them, so a key that is not the certificate's is
// found at start-up rather than on every phone. Without them, the reason in Spanish, naming the
// file and never showing what it holds.
std::optional<QSslConfiguration> serverTls(const QString& certificateFile, const QString& keyFile,
                                           QString* error);
#endif

} // namespace tarvelo::web

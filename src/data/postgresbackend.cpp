#include "data/postgresbackend.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace tarvelo {

namespace {

// A value for the libpq connection string that QPSQL builds: quoted, so that blanks cannot
// start another option (QPSQL turns every ";" of the options into a blank).
QString libpqValue(const QString& value) {
    QString quoted = value;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

ConnectionSettings settingsOf(const QUrl& url) {
    ConnectionSettings settings;
    settings.host = url.host();
    settings.port = url.port(-1);
    settings.user = url.userName();
    settings.password = url.password();
    settings.databaseName = url.path().mid(1);
    static const QRegularExpression plainKey(QStringLiteral("^[a-z_]+$"));
    QStringList options;
    QStringList keys;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (!plainKey.match(key).hasMatch())
            throw ownFailure(
                FailureNumber::DatabaseError,
                QStringLiteral("Parámetro no admitido en la URI de PostgreSQL: %1").arg(key));
        options << key + QLatin1Char('=') + libpqValue(value);
        keys << key;
    }
    for (const auto& [key, value] : PostgresBackend::bounds()) {
        if (!keys.contains(QLatin1String(key)))
            options << QLatin1String(key) + QLatin1Char('=') + QLatin1String(value);
    }
    settings.options = options.join(QLatin1Char(';'));
    return settings;
}

QString shownAsOf(const ConnectionSettings& settings) {
    return QStringLiteral("PostgreSQL %1%2/%3")
        .arg(settings.host.isEmpty() ? QStringLiteral("localhost") : settings.host,
             settings.port < 0 ? QString() : QLatin1Char(':') + QString::number(settings.port),
             settings.databaseName);
}

} // namespace

PostgresBackend::PostgresBackend(const QString& uri)
    : PostgresBackend(settingsOf(QUrl(uri, QUrl::StrictMode))) {}

PostgresBackend::PostgresBackend(const ConnectionSettings& target)
    : Backend(target, shownAsOf(target)) {}

const QList<std::pair<const char*, const char*>>& PostgresBackend::bounds() {
    static const QList<std::pair<const char*, const char*>> defaults = {
        {"connect_timeout", "5"},     {"keepalives", "1"},       {"keepalives_idle", "4"},
        {"keepalives_interval", "2"}, {"keepalives_count", "2"}, {"tcp_user_timeout", "9000"},
    };
    return defaults;
}

ConnectionSettings PostgresBackend::settingsFor(const OpenMode&) {
    return target();
}

void PostgresBackend::startSession(QSqlDatabase& db, const OpenMode& mode) {
    // The pending-groups query costs more than the server's JIT threshold, and every run would
    // compile its expressions again (about 14 of its 42 ms here). A server without the setting
    // (before PostgreSQL 11) refuses it, which changes nothing.
    QSqlQuery(db).exec(QStringLiteral("SET jit = off"));
    if (mode.readOnly)
        refuseWrites(*this, db);
}

QString PostgresBackend::changeProbe(QSqlDatabase& db) const {
    // The current snapshot (its lowest running transaction, the next transaction number and
    // those in progress) moves when a writing transaction starts or ends, and not for readers;
    // it needs no privilege and nothing in the competition's database.
    QSqlQuery version(db);
    if (version.exec(QStringLiteral("SHOW server_version_num")) && version.next() &&
        version.value(0).toInt() >= 130000)
        return QStringLiteral("SELECT pg_current_snapshot()::text");
    return QStringLiteral("SELECT txid_current_snapshot()::text");
}

void PostgresBackend::refuseWrites(const Backend& backend, QSqlDatabase& db) {
    // Set by a query (set_config), as the PostgreSQL ODBC driver's read-only option lets nothing
    // else through, and that option alone only looks at the first word of a statement.
    backend.requireReadOnly(
        db, QStringLiteral("SELECT set_config('default_transaction_read_only', 'on', false)"),
        QStringLiteral("SHOW transaction_read_only"), QStringLiteral("on"));
}

} // namespace tarvelo

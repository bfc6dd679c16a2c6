#pragma once

#include "data/backend.h"

#include <QList>

#include <utility>

namespace tarvelo {

// A PostgreSQL server named by a "postgresql://" (or "postgres://") URI, reached through QPSQL.
// The URI's parameters are handed to libpq as they are (quoted, so that none can start another
// option); every wait libpq can bound gets a bound unless the URI sets it.
class PostgresBackend final : public Backend {
public:
    explicit PostgresBackend(const QString& uri);

    BackendKind kind() const override { return BackendKind::Postgresql; }
    QString driver() const override { return QStringLiteral("QPSQL"); }
    ConnectionSettings settingsFor(const OpenMode& mode) override;
    void startSession(QSqlDatabase& db, const OpenMode& mode) override;
    QString changeProbe(QSqlDatabase& db) const override;

    // Bounds on every wait a PostgreSQL client can bound: a server that does not answer the
    // connection, and a peer that dies (a host down, a cable pulled) while a statement is sent
    // or awaited, becomes a failure within about ten seconds. Also given to the PostgreSQL ODBC
    // driver.
    static const QList<std::pair<const char*, const char*>>& bounds();

    // Makes every transaction of a PostgreSQL session read-only, whatever the driver (QPSQL or
    // ODBC) it is reached through.
    static void refuseWrites(const Backend& backend, QSqlDatabase& db);

private:
    explicit PostgresBackend(const ConnectionSettings& target);
};

} // namespace tarvelo

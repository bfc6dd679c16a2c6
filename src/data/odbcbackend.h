#pragma once

#include "data/backend.h"

namespace tarvelo {

// An ODBC connection string ("odbc:" and the string), reached through QODBC. Every ordinary
// form works (a bare data source name, DSN=, DRIVER=, FILEDSN=, with UID and PWD): the driver
// gets exactly the string given. A SQLite file or a PostgreSQL server behind the driver gets the
// driver options the board needs (no file created, the short busy wait; the same bounds as
// through QPSQL, the driver's read-only option).
class OdbcBackend final : public Backend {
public:
    explicit OdbcBackend(const QString& connectionString);

    BackendKind kind() const override { return BackendKind::Odbc; }
    QString driver() const override { return QStringLiteral("QODBC"); }
    ConnectionSettings settingsFor(const OpenMode& mode) override;
    void startSession(QSqlDatabase& db, const OpenMode& mode) override;

    // The ODBC drivers whose own options the board sets.
    enum class DriverKind { Other, Sqlite, Postgresql };

private:
    QString m_connection;                        // as written after "odbc:"
    DriverKind m_driverKind = DriverKind::Other; // as found at the last open
};

// Which ODBC driver a connection string reaches: its DRIVER=, the driver of its FILEDSN= file,
// or the driver the ODBC set-up gives its data source. Empty when it cannot be told.
QString odbcDriverOf(const QString& connectionString);

} // namespace tarvelo

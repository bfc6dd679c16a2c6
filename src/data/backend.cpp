/*
 * Common ground of the database backends: the database's name selects one by its prefix, and
 * statements run through it report errors as a Failure. Errors from Qt SQL pass through
 * driverFailure(), so callers get one exception type whichever driver is in use.
 */
#include "data/backend.h"

#include "data/odbcbackend.h"
#include "data/postgresbackend.h"
#include "data/sqlitebackend.h"

#include <QSqlQuery>

namespace tarvelo {

// Without an override there is no probe query, and likewise no file to watch below.
QString Backend::changeProbe(QSqlDatabase&) const {
    return {};
}

QString Backend::watchedFile() const {
    return {};
}

void Backend::run(QSqlDatabase& db, const QString& sql) const {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw driverFailure(query.lastError(), driver(), shownAs());
    // The rows are discarded but still fetched: with a forward-only query an error may surface
    // only while fetching, after exec() has succeeded.
    while (query.next()) {
    }
    // Taken before finish(), which clears the query's last error.
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        throw driverFailure(error, driver(), shownAs());
}

// Success of the set statement is not enough: the setting is read back with show and must equal
// expected exactly, including case. A show that returns no row counts as an empty value.
void Backend::requireReadOnly(QSqlDatabase& db, const QString& set, const QString& show,
                              const QString& expected) const {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(set))
        throw driverFailure(query.lastError(), driver(), shownAs());
    query.finish();
    if (!query.exec(show))
        throw driverFailure(query.lastError(), driver(), shownAs());
    const QString value = query.next() ? query.value(0).toString() : QString();
    query.finish();
    if (value != expected)
        throw ownFailure(FailureNumber::DatabaseError,
                         QStringLiteral("%1 no admite una conexión de solo lectura (%2 da «%3»)")
                             .arg(shownAs(), show, value));
}

std::unique_ptr<Backend> backendFor(const QString& dataBase) {
    // The prefix is matched in any case and its five characters are cut off, so "ODBC:torneo"
    // hands "torneo" to the backend. A PostgreSQL URL is passed on whole.
    if (dataBase.startsWith(QLatin1String("odbc:"), Qt::CaseInsensitive))
        return std::make_unique<OdbcBackend>(dataBase.mid(5));
    if (dataBase.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        dataBase.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return std::make_unique<PostgresBackend>(dataBase);
    // Whatever matches no prefix is taken as SQLite, so a mistyped scheme ends up here too.
    return std::make_unique<SqliteBackend>(dataBase);
}

// Throws DriverMissing when Qt has no such driver, with a platform-specific hint on where it comes
// from.
void requireDriver(const QString& driver, const QString& shownAs) {
    if (QSqlDatabase::isDriverAvailable(driver))
        return;
#ifdef Q_OS_WIN
    // The Windows build brings the drivers its Qt was built with (PostgreSQL is reached through
    // its ODBC driver there).
    const QString where = QStringLiteral("Tarvelo para Windows trae los de SQLite y ODBC");
#else
    // Debian ships each Qt SQL driver in a package of its own: QPSQL in libqt6sql6-psql.
    const QString where = QStringLiteral("paquete libqt6sql6-") + driver.mid(1).toLower();
#endif
    throw ownFailure(FailureNumber::DriverMissing,
                     QStringLiteral("El controlador %1 de Qt SQL no está instalado (%2); no se "
                                    "puede abrir %3")
                         .arg(driver, where, shownAs));
}

void requireDriver(const Backend& backend) {
    requireDriver(backend.driver(), backend.shownAs());
}

// The native code becomes the failure's number only if it is a nonzero integer: "1045" gives 1045,
// while "42P01", "0" or an empty code gives DatabaseError. The text is the database's own, then
// the driver's, then a general sentence, so the description is not left blank.
Failure driverFailure(const QSqlError& error, const QString& driver, const QString& shownAs) {
    bool numeric = false;
    const qint32 native = error.nativeErrorCode().toInt(&numeric);
    QString description = error.databaseText().trimmed();
    if (description.isEmpty())
        description = error.driverText().trimmed();
    if (description.isEmpty())
        description = QStringLiteral("Error de la base de datos %1").arg(shownAs);
    return Failure(numeric && native != 0 ? native : FailureNumber::DatabaseError,
                   driver.isEmpty() ? QStringLiteral("QtSql") : driver, description);
}

} // namespace tarvelo

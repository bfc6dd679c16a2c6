#include "data/sqlitebackend.h"

#include <QFileInfo>
#include <QUrl>

namespace tarvelo {

SqliteBackend::SqliteBackend(const QString& path) : Backend({path, {}, -1, {}, {}, {}}, path) {}

ConnectionSettings SqliteBackend::settingsFor(const OpenMode& mode) {
    const QString& path = target().databaseName;
    const QFileInfo file(path);
    if (!file.exists())
        throw ownFailure(FailureNumber::NoSuchDatabaseFile,
                         QStringLiteral("No hay ningún fichero en la ruta %1").arg(path));
    if (!file.isFile())
        throw ownFailure(FailureNumber::NoSuchDatabaseFile,
                         QStringLiteral("La ruta %1 no es un fichero").arg(path));
    m_absolutePath = file.absoluteFilePath();
    ConnectionSettings settings;
    // mode=rw: SQLite must never create a new, empty database in place of the real one.
    QUrl uri = QUrl::fromLocalFile(m_absolutePath);
    uri.setQuery(mode.readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw"));
    settings.databaseName = uri.toString(QUrl::FullyEncoded);
    settings.options =
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    return settings;
}

void SqliteBackend::startSession(QSqlDatabase& db, const OpenMode& mode) {
    // SQLite opens lazily: read the schema now so a file that is not a database fails here, at
    // start-up, and not at the first refresh.
    run(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (mode.exclusive)
        run(db, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
}

QString SqliteBackend::changeProbe(QSqlDatabase&) const {
    // Counts the commits of every other connection to the file.
    return QStringLiteral("PRAGMA data_version");
}

} // namespace tarvelo

#include "data/database.h"

#include "data/profile.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>

namespace tarvelo {

namespace {

// How long a read waits for the scoring program to finish a write before it fails. Qt's default
// of five seconds would freeze the board, which runs its queries on the window's thread.
constexpr int kBusyTimeoutMs = 200;

} // namespace

Recordset::Recordset(QStringList columns, QList<QVariantList> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows)) {}

void Recordset::moveNext() {
    if (eof())
        throw ownFailure(FailureNumber::NoCurrentRow, QStringLiteral("No hay registro activo"));
    ++m_position;
}

const QVariant& Recordset::field(QStringView name) const {
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return field(i);
    }
    throw ownFailure(
        FailureNumber::ItemNotFound,
        QStringLiteral("No se encontró la columna «%1» en el resultado").arg(name.toString()));
}

const QVariant& Recordset::field(qsizetype index) const {
    if (eof())
        throw ownFailure(FailureNumber::NoCurrentRow, QStringLiteral("No hay registro activo"));
    if (index < 0 || index >= m_columns.size())
        throw ownFailure(FailureNumber::ItemNotFound,
                         QStringLiteral("El resultado no tiene la columna %1").arg(index));
    return m_rows[m_position][index];
}

Backend backendFor(const QString& dataBase) {
    Backend backend;
    if (dataBase.startsWith(QLatin1String("odbc:"), Qt::CaseInsensitive)) {
        backend.driver = QStringLiteral("QODBC");
        backend.databaseName = dataBase.mid(5);
        // The connection string may carry a password (PWD=...): show only the driver or DSN.
        backend.shownAs = QStringLiteral("ODBC");
        for (const QString& part : backend.databaseName.split(QLatin1Char(';'))) {
            const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
            if (key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0 ||
                key.compare(QLatin1String("DBQ"), Qt::CaseInsensitive) == 0)
                backend.shownAs += QLatin1Char(' ') + part.trimmed();
        }
        return backend;
    }
    if (dataBase.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        dataBase.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        const QUrl url(dataBase, QUrl::StrictMode);
        backend.driver = QStringLiteral("QPSQL");
        backend.host = url.host();
        backend.port = url.port(-1);
        backend.user = url.userName();
        backend.password = url.password();
        backend.databaseName = url.path().mid(1);
        QStringList options;
        bool hasTimeout = false;
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            options << key + QLatin1Char('=') + value;
            hasTimeout = hasTimeout || key == QLatin1String("connect_timeout");
        }
        if (!hasTimeout)
            options << QStringLiteral("connect_timeout=5");
        backend.options = options.join(QLatin1Char(';'));
        backend.shownAs =
            QStringLiteral("PostgreSQL %1%2/%3")
                .arg(backend.host.isEmpty() ? QStringLiteral("localhost") : backend.host,
                     backend.port < 0 ? QString()
                                      : QLatin1Char(':') + QString::number(backend.port),
                     backend.databaseName);
        return backend;
    }
    backend.driver = QStringLiteral("QSQLITE");
    backend.databaseName = dataBase;
    backend.shownAs = dataBase;
    return backend;
}

void requireDriver(const Backend& backend) {
    if (QSqlDatabase::isDriverAvailable(backend.driver))
        return;
    // Debian ships each Qt SQL driver in a package of its own: QPSQL in libqt6sql6-psql.
    const QString package = QStringLiteral("libqt6sql6-") + backend.driver.mid(1).toLower();
    throw ownFailure(FailureNumber::DriverMissing,
                     QStringLiteral("El controlador %1 de Qt SQL no está instalado (paquete %2); "
                                    "no se puede abrir %3")
                         .arg(backend.driver, package, backend.shownAs));
}

namespace {

// Every handle gets a connection name of its own: Qt SQL keeps connections by name, process-wide.
QString uniqueConnectionName() {
    static std::atomic<quint64> next{0};
    return QStringLiteral("dbCompeticion-%1").arg(next.fetch_add(1));
}

} // namespace

Database::Database() : Database(uniqueConnectionName()) {}

Database::Database(QString connectionName) : m_connectionName(std::move(connectionName)) {}

Database::~Database() {
    close();
    if (m_db.isValid()) {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void Database::AbrirBaseDatos(bool bExclusivo, MessageBoxes& boxes, const QString& profileFile) {
    if (isOpen())
        return;
    const QString path = profile::readString(profileFile, profile::kSection, profile::kKey);
    if (path.isEmpty()) {
        boxes.show(QStringLiteral("Falta la entrada DataBase en el Fichero Sarmelanto.ini"),
                   QStringLiteral("ERROR"), BoxIcon::Critical);
        throw EndProgram(1);
    }
    open(path, bExclusivo);
}

void Database::open(const QString& dataBase, bool bExclusivo) {
    if (isOpen())
        return;
    const Backend backend = backendFor(dataBase);
    requireDriver(backend);

    QString databaseName = backend.databaseName;
    QString options = backend.options;
    if (backend.driver == QLatin1String("QSQLITE")) {
        const QFileInfo file(dataBase);
        if (!file.exists())
            throw ownFailure(FailureNumber::NoSuchDatabaseFile,
                             QStringLiteral("No hay ningún fichero en la ruta %1").arg(dataBase));
        if (!file.isFile())
            throw ownFailure(FailureNumber::NoSuchDatabaseFile,
                             QStringLiteral("La ruta %1 no es un fichero").arg(dataBase));
        // mode=rw: SQLite must never create a new, empty database in place of the real one.
        QUrl uri = QUrl::fromLocalFile(file.absoluteFilePath());
        uri.setQuery(QStringLiteral("mode=rw"));
        databaseName = uri.toString(QUrl::FullyEncoded);
        options = QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    } else if (backend.driver == QLatin1String("QODBC") && bExclusivo) {
        databaseName += QStringLiteral(";Exclusive=1");
    }

    m_db = QSqlDatabase::addDatabase(backend.driver, m_connectionName);
    m_db.setDatabaseName(databaseName);
    m_db.setConnectOptions(options);
    if (!backend.host.isEmpty())
        m_db.setHostName(backend.host);
    if (backend.port >= 0)
        m_db.setPort(backend.port);
    if (!backend.user.isEmpty())
        m_db.setUserName(backend.user);
    if (!backend.password.isEmpty())
        m_db.setPassword(backend.password);
    m_backend = backend;

    if (!m_db.open()) {
        const Failure failure = failureOf(m_db.lastError());
        close();
        throw failure;
    }
    if (backend.driver == QLatin1String("QSQLITE")) {
        try {
            // SQLite opens lazily: read the schema now so a file that is not a database fails
            // here, at start-up, and not at the first refresh.
            openRecordset(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            if (bExclusivo)
                execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        } catch (const Failure&) {
            close();
            throw;
        }
    }
}

Recordset Database::openRecordset(const QString& sql) {
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw failureOf(query.lastError());
    return openRecordset(query);
}

Recordset Database::openRecordset(QSqlQuery& query) {
    if (!query.isActive() && !query.exec())
        throw failureOf(query.lastError());
    const QSqlRecord record = query.record();
    QStringList columns;
    columns.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row << query.value(i);
        rows << std::move(row);
    }
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        throw failureOf(error);
    return Recordset(std::move(columns), std::move(rows));
}

QSqlQuery Database::prepare(const QString& sql) {
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw failureOf(query.lastError());
    return query;
}

Recordset Database::openRecordsetUnlessUnchanged(const QString& sql) {
    if (m_backend.driver != QLatin1String("QSQLITE"))
        return openRecordset(sql);
    if (!m_dataVersion)
        m_dataVersion = prepare(QStringLiteral("PRAGMA data_version"));
    Recordset version = openRecordset(*m_dataVersion);
    const qint64 dataVersion = version.field(0).toLongLong();
    if (m_remembered && m_remembered->sql == sql && m_remembered->dataVersion == dataVersion &&
        m_remembered->writes == m_writes)
        return m_remembered->rows;
    // Read after the version: a commit in between makes the next call read again, never less.
    Recordset rows = openRecordset(sql);
    m_remembered = Remembered{sql, dataVersion, m_writes, rows};
    return rows;
}

void Database::execute(const QString& sql) {
    ++m_writes;
    QSqlQuery query(m_db);
    if (!query.exec(sql))
        throw failureOf(query.lastError());
    query.finish();
}

void Database::execute(QSqlQuery& query) {
    ++m_writes;
    if (!query.exec())
        throw failureOf(query.lastError());
    query.finish();
}

void Database::close() noexcept {
    // The connection stays registered until the handle goes: statements that others still hold
    // (the configuration read) simply stop working instead of dangling.
    m_dataVersion.reset();
    m_remembered.reset();
    if (m_db.isValid())
        m_db.close();
}

Failure Database::failureOf(const QSqlError& error) const {
    bool numeric = false;
    const qint32 native = error.nativeErrorCode().toInt(&numeric);
    QString description = error.databaseText().trimmed();
    if (description.isEmpty())
        description = error.driverText().trimmed();
    if (description.isEmpty())
        description = QStringLiteral("Error de la base de datos %1").arg(m_backend.shownAs);
    return Failure(numeric && native != 0 ? native : FailureNumber::DatabaseError,
                   m_backend.driver.isEmpty() ? QStringLiteral("QtSql") : m_backend.driver,
                   description);
}

} // namespace tarvelo

#include "data/database.h"

#include "data/profile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <atomic>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX // std::min, not the macro
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif
#ifdef TARVELO_HAVE_ODBCINST
#include <odbcinst.h>
#endif

namespace tarvelo {

namespace {

// How long a read waits for the scoring program to finish a write before it fails. Qt's default
// of five seconds would freeze the board, which runs its queries on the window's thread.
constexpr int kBusyTimeoutMs = 200;
// How long an ODBC driver may take to log in.
constexpr int kLoginTimeoutSeconds = 5;
// A connection is opened afresh at most this often.
constexpr qint64 kReopenIntervalMs = 1000;
// A SQLite file is checked to be the one opened at most this often.
constexpr qint64 kIdentityCheckMs = 200;

// Which file a path names: device and inode (volume and file index on Windows); empty when no
// file is there.
QByteArray fileIdentity(const QString& path) {
#ifdef Q_OS_WIN
    const HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok)
        return {};
    return QByteArray::number(quint64(info.dwVolumeSerialNumber)) + ':' +
           QByteArray::number((quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
#else
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return QByteArray::number(quint64(status.st_dev)) + ':' +
           QByteArray::number(quint64(status.st_ino));
#endif
}

// -1, 0 or 1 as a is before, the same as, or after b; Null before any value.
int compareValues(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return int(b.isNull()) - int(a.isNull());
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    if (order == QPartialOrdering::Greater)
        return 1;
    if (order == QPartialOrdering::Equivalent)
        return 0;
    const int text = a.toString().compare(b.toString());
    return (text > 0) - (text < 0);
}

// The rows of a query that ends in "ORDER BY column": rows that tie on that column come in an
// order of their own values, so that the first of several groups at the same time is the same
// at every refresh, whatever order the server happens to give them in.
Recordset orderedRows(const QString& sql, Recordset rows) {
    static const QRegularExpression orderBy(
        QStringLiteral("\\bORDER\\s+BY\\s+(?:\\w+\\.)?(\\w+)\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = orderBy.match(sql);
    if (match.hasMatch())
        rows.orderTies(match.capturedView(1));
    return rows;
}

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

void Recordset::orderTies(QStringView column) {
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_columns.size() && index < 0; ++i) {
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0)
            index = i;
    }
    if (index < 0)
        return;
    const auto before = [](const QVariantList& a, const QVariantList& b) {
        for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
            if (const int order = compareValues(a[i], b[i]); order != 0)
                return order < 0;
        }
        return false;
    };
    for (qsizetype start = 0; start < m_rows.size();) {
        qsizetype end = start + 1;
        while (end < m_rows.size() && compareValues(m_rows[end][index], m_rows[start][index]) == 0)
            ++end;
        if (end - start > 1)
            std::stable_sort(m_rows.begin() + start, m_rows.begin() + end, before);
        start = end;
    }
}

const QVariant& Recordset::field(qsizetype index) const {
    if (eof())
        throw ownFailure(FailureNumber::NoCurrentRow, QStringLiteral("No hay registro activo"));
    if (index < 0 || index >= m_columns.size())
        throw ownFailure(FailureNumber::ItemNotFound,
                         QStringLiteral("El resultado no tiene la columna %1").arg(index));
    return m_rows[m_position][index];
}

namespace {

// The attributes of an ODBC connection string as written: split at the semicolons that stand
// outside braces, empty ones dropped.
QStringList odbcAttributes(const QString& connection) {
    QStringList parts;
    QString current;
    bool braced = false;
    for (const QChar c : connection) {
        if (c == QLatin1Char('{'))
            braced = true;
        else if (c == QLatin1Char('}'))
            braced = false;
        if (c == QLatin1Char(';') && !braced) {
            if (!current.trimmed().isEmpty())
                parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        parts << current;
    return parts;
}

QString odbcKey(const QString& attribute) {
    return attribute.contains(QLatin1Char('='))
               ? attribute.section(QLatin1Char('='), 0, 0).trimmed()
               : QString();
}

// The value as written after "=", blanks around it dropped.
QString odbcRawValue(const QString& attribute) {
    return attribute.section(QLatin1Char('='), 1).trimmed();
}

// The value without the braces that may enclose it.
QString odbcValue(const QString& attribute) {
    QString value = odbcRawValue(attribute);
    if (value.startsWith(QLatin1Char('{')) && value.endsWith(QLatin1Char('}')))
        value = value.mid(1, value.size() - 2);
    return value;
}

qsizetype odbcFind(const QStringList& attributes, QLatin1String key) {
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        if (odbcKey(attributes[i]).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Failure odbcStringFailure(const QString& why) {
    return ownFailure(FailureNumber::DatabaseError,
                      QStringLiteral("Cadena de conexión ODBC no admitida: %1").arg(why));
}

// The attributes of the [ODBC] section of a file DSN, in file order.
QList<std::pair<QString, QString>> fileDsnAttributes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw odbcStringFailure(QStringLiteral("no se puede leer el fichero de FILEDSN= %1: %2")
                                    .arg(path, file.errorString()));
    QList<std::pair<QString, QString>> attributes;
    bool inSection = false;
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line.compare(u"[ODBC]", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inSection && equals > 0)
            attributes.append({line.first(equals).trimmed().toString(),
                               line.sliced(equals + 1).trimmed().toString()});
    }
    return attributes;
}

// QODBC puts "FILEDSN=" in front of a string that mentions ".dsn", passes one that holds
// "DRIVER=" or "SERVER=" as it is, and puts "DSN=" in front of any other. So "DSN=name" would
// reach the driver as "DSN=DSN=name": the data source goes first, without its key, and QODBC
// adds the key back. A file DSN is read here and its attributes written into the string (those
// of the string win), as unixODBC's wide-character connect does not read file DSNs.
QString forQodbc(const QString& connection) {
    QStringList attributes;
    for (const QString& part : odbcAttributes(connection)) {
        const QString key = odbcKey(part);
        attributes << (key.isEmpty() ? part.trimmed()
                                     : key + QLatin1Char('=') + odbcRawValue(part));
    }
    const qsizetype fileDsn = odbcFind(attributes, QLatin1String("FILEDSN"));
    if (fileDsn >= 0) {
        const QString path = odbcValue(attributes.takeAt(fileDsn));
        QStringList fromFile;
        for (const auto& [key, value] : fileDsnAttributes(path)) {
            if (odbcFind(attributes, QLatin1String(key.toLatin1())) >= 0)
                continue;
            const bool braced =
                value.contains(QLatin1Char(';')) && !value.startsWith(QLatin1Char('{'));
            fromFile << key + QLatin1Char('=') +
                            (braced ? QLatin1Char('{') + value + QLatin1Char('}') : value);
        }
        attributes = fromFile + attributes;
    }
    const QString joined = attributes.join(QLatin1Char(';'));
    if (joined.contains(QLatin1String(".dsn"), Qt::CaseInsensitive))
        throw odbcStringFailure(
            QStringLiteral("el texto «.dsn» solo puede estar en el fichero de FILEDSN="));
    if (joined.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) ||
        joined.contains(QLatin1String("SERVER="), Qt::CaseInsensitive))
        return joined;
    const qsizetype dsn = odbcFind(attributes, QLatin1String("DSN"));
    if (dsn >= 0) {
        const QString first = attributes.takeAt(dsn);
        attributes.prepend(odbcRawValue(first));
    }
    return attributes.join(QLatin1Char(';'));
}

// A value for the libpq connection string that QPSQL builds: quoted, so that blanks cannot
// start another option (QPSQL turns every ";" of the options into a blank).
QString libpqValue(const QString& value) {
    QString quoted = value;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Bounds on every wait a PostgreSQL client can bound: a server that does not answer the
// connection, and a peer that dies (a host down, a cable pulled) while a statement is sent or
// awaited, becomes a failure within about ten seconds.
const QList<std::pair<const char*, const char*>>& postgresqlDefaults() {
    static const QList<std::pair<const char*, const char*>> defaults = {
        {"connect_timeout", "5"},     {"keepalives", "1"},       {"keepalives_idle", "4"},
        {"keepalives_interval", "2"}, {"keepalives_count", "2"}, {"tcp_user_timeout", "9000"},
    };
    return defaults;
}

} // namespace

namespace {

// The ODBC drivers whose own options the board sets.
enum class OdbcDriverKind { Other, Sqlite, Postgresql };

// Which of them a connection string reaches, told by the driver's name and the library it is set
// up with.
OdbcDriverKind odbcDriverKind(const QString& connection) {
    QString driver = odbcDriverOf(connection);
#ifdef TARVELO_HAVE_ODBCINST
    if (!driver.isEmpty()) {
        // A driver's name says little; the library it is set up with says more.
        std::array<SQLWCHAR, 1024> buffer{};
        const int length = SQLGetPrivateProfileStringW(
            reinterpret_cast<const SQLWCHAR*>(driver.utf16()),
            reinterpret_cast<const SQLWCHAR*>(u"Driver"), reinterpret_cast<const SQLWCHAR*>(u""),
            buffer.data(), int(buffer.size()), reinterpret_cast<const SQLWCHAR*>(u"odbcinst.ini"));
        if (length > 0)
            driver += QLatin1Char(' ') +
                      QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), length);
    }
#endif
    if (driver.contains(QLatin1String("sqlite"), Qt::CaseInsensitive))
        return OdbcDriverKind::Sqlite;
    if (driver.contains(QLatin1String("psql"), Qt::CaseInsensitive) ||
        driver.contains(QLatin1String("postgres"), Qt::CaseInsensitive))
        return OdbcDriverKind::Postgresql;
    return OdbcDriverKind::Other;
}

// The driver's own options that the board needs and the string does not set: a SQLite file
// reached through ODBC must not be created when it is missing, and a writer's lock must fail a
// read after the same short wait as the native driver's; a PostgreSQL server reached through
// ODBC gets the same bounds as through QPSQL and, for a read-only handle, the driver's read-only
// option. The SQLite driver has no read-only option (see `Database::connect`).
QString odbcDriverOptions(const QString& connection, OdbcDriverKind kind, bool readOnly) {
    const QStringList attributes = odbcAttributes(connection);
    const auto unset = [&attributes](const char* key) {
        return odbcFind(attributes, QLatin1String(key)) < 0;
    };
    QString options;
    if (kind == OdbcDriverKind::Sqlite) {
        // The same report as for a file opened directly; the driver would only say "connect
        // failed".
        const qsizetype database = odbcFind(attributes, QLatin1String("Database"));
        if (database >= 0 && !QFileInfo::exists(odbcValue(attributes[database])))
            throw ownFailure(FailureNumber::NoSuchDatabaseFile,
                             QStringLiteral("No hay ningún fichero en la ruta %1")
                                 .arg(odbcValue(attributes[database])));
        if (unset("NoCreat"))
            options += QStringLiteral(";NoCreat=1");
        if (unset("Timeout"))
            options += QStringLiteral(";Timeout=%1").arg(kBusyTimeoutMs);
    } else if (kind == OdbcDriverKind::Postgresql) {
        if (unset("pqopt") && unset("KeepaliveTime") && unset("KeepaliveInterval")) {
            QStringList bounds;
            for (const auto& [key, value] : postgresqlDefaults()) {
                if (qstrcmp(key, "connect_timeout") != 0) // the login timeout sets it
                    bounds << QLatin1String(key) + QLatin1Char('=') + QLatin1String(value);
            }
            options +=
                QStringLiteral(";pqopt={") + bounds.join(QLatin1Char(' ')) + QLatin1Char('}');
        }
        // The driver refuses every statement but a query. Always added, and last: the driver
        // takes the last value of an attribute, so a ReadOnly=0 of the string cannot undo it.
        if (readOnly)
            options += QStringLiteral(";ReadOnly=1");
    }
    return options;
}

} // namespace

Backend backendFor(const QString& dataBase) {
    Backend backend;
    if (dataBase.startsWith(QLatin1String("odbc:"), Qt::CaseInsensitive)) {
        backend.driver = QStringLiteral("QODBC");
        const QString connection = dataBase.mid(5);
        backend.databaseName = forQodbc(connection);
        // The connection string may carry a password (PWD=...): show only where it leads.
        backend.shownAs = QStringLiteral("ODBC");
        for (const QString& part : odbcAttributes(connection)) {
            const QString key = odbcKey(part);
            if (key.isEmpty() || key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0 ||
                key.compare(QLatin1String("FILEDSN"), Qt::CaseInsensitive) == 0 ||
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
        static const QRegularExpression plainKey(QStringLiteral("^[a-z_]+$"));
        QStringList options;
        QStringList keys;
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (!plainKey.match(key).hasMatch())
                throw ownFailure(FailureNumber::DatabaseError,
                                 QStringLiteral("Parámetro no admitido en la URI de "
                                                "PostgreSQL: %1")
                                     .arg(key));
            options << key + QLatin1Char('=') + libpqValue(value);
            keys << key;
        }
        for (const auto& [key, value] : postgresqlDefaults()) {
            if (!keys.contains(QLatin1String(key)))
                options << QLatin1String(key) + QLatin1Char('=') + QLatin1String(value);
        }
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

QString odbcDriverOf(const QString& connectionString) {
    const QStringList attributes = odbcAttributes(connectionString);
    const qsizetype driver = odbcFind(attributes, QLatin1String("DRIVER"));
    if (driver >= 0)
        return odbcValue(attributes[driver]);
    const qsizetype fileDsn = odbcFind(attributes, QLatin1String("FILEDSN"));
    if (fileDsn >= 0) {
        for (const auto& [key, value] : fileDsnAttributes(odbcValue(attributes[fileDsn]))) {
            if (key.compare(QLatin1String("DRIVER"), Qt::CaseInsensitive) == 0)
                return value.startsWith(QLatin1Char('{')) ? value.mid(1, value.size() - 2) : value;
        }
        return {};
    }
#ifdef TARVELO_HAVE_ODBCINST
    QString dsn;
    const qsizetype dsnIndex = odbcFind(attributes, QLatin1String("DSN"));
    if (dsnIndex >= 0)
        dsn = odbcValue(attributes[dsnIndex]);
    else if (!attributes.isEmpty() && odbcKey(attributes.constFirst()).isEmpty())
        dsn = attributes.constFirst().trimmed();
    if (!dsn.isEmpty()) {
        std::array<SQLWCHAR, 1024> buffer{};
        const QString section = dsn;
        const int length = SQLGetPrivateProfileStringW(
            reinterpret_cast<const SQLWCHAR*>(section.utf16()),
            reinterpret_cast<const SQLWCHAR*>(u"Driver"), reinterpret_cast<const SQLWCHAR*>(u""),
            buffer.data(), int(buffer.size()), reinterpret_cast<const SQLWCHAR*>(u"odbc.ini"));
        if (length > 0)
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), length);
    }
#endif
    return {};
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

namespace {

// What tells, in one cheap round trip, whether any other connection has committed since the last
// time it was asked; empty where nothing sound does. SQLite counts commits in `data_version`.
// On PostgreSQL the current snapshot (its lowest running transaction, the next transaction number
// and those in progress) moves when a writing transaction starts or ends, and not for readers;
// it needs no privilege and nothing in the competition's database. ODBC drivers offer no such
// probe: the query runs every time there.
QString changeProbeOf(const QString& driver, const QSqlDatabase& db) {
    if (driver == QLatin1String("QSQLITE"))
        return QStringLiteral("PRAGMA data_version");
    if (driver != QLatin1String("QPSQL"))
        return {};
    QSqlQuery version(db);
    if (version.exec(QStringLiteral("SHOW server_version_num")) && version.next() &&
        version.value(0).toInt() >= 130000)
        return QStringLiteral("SELECT pg_current_snapshot()::text");
    return QStringLiteral("SELECT txid_current_snapshot()::text");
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
    // One character more than the reader keeps tells whether the value was cut.
    const QString value = profile::readString(profileFile, profile::kSection, profile::kKey,
                                              profile::kMaxValueLength + 1);
    if (value.isEmpty()) {
        boxes.show(QStringLiteral("Falta la entrada DataBase en el Fichero Sarmelanto.ini"),
                   QStringLiteral("ERROR"), BoxIcon::Critical);
        throw EndProgram(1);
    }
    m_cut = value.size() > profile::kMaxValueLength;
    open(value.first(std::min(value.size(), profile::kMaxValueLength)), bExclusivo);
}

void Database::open(const QString& dataBase, bool bExclusivo) {
    if (isOpen())
        return;
    m_dataBase = dataBase;
    m_exclusive = bExclusivo;
    m_reopenDue = false;
    m_fileMissing = false;
    m_openFailure.reset();
    m_lastIdentityCheck.invalidate();
    connect();
    m_opened = true;
}

void Database::connect() {
    m_lastOpen.start();
    try {
        const Backend backend = backendFor(m_dataBase);
        requireDriver(backend);

        QString databaseName = backend.databaseName;
        QString options = backend.options;
        OdbcDriverKind odbcKind = OdbcDriverKind::Other;
        if (backend.driver == QLatin1String("QSQLITE")) {
            const QFileInfo file(m_dataBase);
            if (!file.exists())
                throw ownFailure(
                    FailureNumber::NoSuchDatabaseFile,
                    QStringLiteral("No hay ningún fichero en la ruta %1").arg(m_dataBase));
            if (!file.isFile())
                throw ownFailure(FailureNumber::NoSuchDatabaseFile,
                                 QStringLiteral("La ruta %1 no es un fichero").arg(m_dataBase));
            m_filePath = file.absoluteFilePath();
            m_fileIdentity = fileIdentity(m_filePath);
            m_fileMissing = false;
            m_lastIdentityCheck.start();
            // mode=rw: SQLite must never create a new, empty database in place of the real one.
            QUrl uri = QUrl::fromLocalFile(m_filePath);
            uri.setQuery(m_readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw"));
            databaseName = uri.toString(QUrl::FullyEncoded);
            options =
                QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
        } else if (backend.driver == QLatin1String("QODBC")) {
            odbcKind = odbcDriverKind(m_dataBase.mid(5));
            databaseName += odbcDriverOptions(m_dataBase.mid(5), odbcKind, m_readOnly);
            if (m_exclusive)
                databaseName += QStringLiteral(";Exclusive=1");
            options = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(kLoginTimeoutSeconds);
            if (m_readOnly)
                options += QStringLiteral(";SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY");
        }

        if (!m_db.isValid())
            m_db = QSqlDatabase::addDatabase(backend.driver, m_connectionName);
        m_db.setDatabaseName(databaseName);
        m_db.setConnectOptions(options);
        m_db.setHostName(backend.host);
        m_db.setPort(backend.port);
        m_db.setUserName(backend.user);
        m_db.setPassword(backend.password);
        m_backend = backend;

        if (!m_db.open())
            throw failureOf(m_db.lastError());
        m_changeProbe = changeProbeOf(backend.driver, m_db);
        if (backend.driver == QLatin1String("QPSQL")) {
            // The pending-groups query costs more than the server's JIT threshold, and every run
            // would compile its expressions again (about 14 of its 42 ms here). A server without
            // the setting (before PostgreSQL 11) refuses it, which changes nothing.
            QSqlQuery(m_db).exec(QStringLiteral("SET jit = off"));
        }
        if (m_readOnly)
            refuseWrites(odbcKind == OdbcDriverKind::Sqlite);
        ++m_generation;
        if (backend.driver == QLatin1String("QSQLITE")) {
            // SQLite opens lazily: read the schema now so a file that is not a database fails
            // here, at start-up, and not at the first refresh.
            runRecordset(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            if (m_exclusive)
                runStatement(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        }
    } catch (const Failure& failure) {
        dropStatements();
        if (m_db.isValid())
            m_db.close();
        if (!m_cut)
            throw;
        throw Failure(failure.number(), failure.source(),
                      failure.description() +
                          QStringLiteral(" (el valor DataBase de Sarmelanto.ini tiene más de %1 "
                                         "caracteres y se ha cortado)")
                              .arg(profile::kMaxValueLength),
                      failure.helpFile(), failure.helpContext());
    }
}

void Database::refuseWrites(bool sqliteThroughOdbc) {
    // On PostgreSQL, through QPSQL or any ODBC driver, every transaction of the session is
    // read-only. It is set by a query (set_config), as the PostgreSQL ODBC driver's read-only
    // option lets nothing else through, and that option alone only looks at the first word of a
    // statement. SQLite through ODBC, whose driver has no read-only option, refuses every change
    // (query_only). Each setting is read back: a database that ignored it fails the open rather
    // than leave a handle that writes.
    QString set;
    QString show;
    QString expected;
    if (m_db.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
        set = QStringLiteral("SELECT set_config('default_transaction_read_only', 'on', false)");
        show = QStringLiteral("SHOW transaction_read_only");
        expected = QStringLiteral("on");
    } else if (sqliteThroughOdbc) {
        set = QStringLiteral("PRAGMA query_only = 1");
        show = QStringLiteral("PRAGMA query_only");
        expected = QStringLiteral("1");
    } else {
        return; // SQLite opened with mode=ro; other ODBC drivers with their access mode
    }
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(set))
        throw failureOf(query.lastError());
    query.finish();
    if (!query.exec(show))
        throw failureOf(query.lastError());
    const QString value = query.next() ? query.value(0).toString() : QString();
    query.finish();
    if (value != expected)
        throw ownFailure(FailureNumber::DatabaseError,
                         QStringLiteral("%1 no admite una conexión de solo lectura (%2 da «%3»)")
                             .arg(m_backend.shownAs, show, value));
}

void Database::reopen() {
    dropStatements();
    m_db.close();
    try {
        connect();
    } catch (const Failure& failure) {
        m_openFailure = failure;
        m_reopenDue = true;
        throw;
    }
    m_openFailure.reset();
    m_reopenDue = false;
}

void Database::checkFileIdentity() {
    const auto missing = [this] {
        return ownFailure(FailureNumber::NoSuchDatabaseFile,
                          QStringLiteral("No hay ningún fichero en la ruta %1").arg(m_dataBase));
    };
    if (m_lastIdentityCheck.isValid() && m_lastIdentityCheck.elapsed() < kIdentityCheckMs) {
        if (m_fileMissing)
            throw missing();
        return;
    }
    m_lastIdentityCheck.start();
    const QByteArray identity = fileIdentity(m_filePath);
    m_fileMissing = identity.isEmpty();
    if (m_fileMissing) {
        m_reopenDue = true;
        throw missing();
    }
    if (identity != m_fileIdentity)
        m_reopenDue = true;
}

void Database::ensureUsable() {
    if (!m_opened)
        return; // never opened, or closed: the statement fails as it will
    if (m_backend.driver == QLatin1String("QSQLITE"))
        checkFileIdentity();
    if (!m_db.isOpen())
        m_reopenDue = true;
    if (!m_reopenDue)
        return;
    if (m_lastOpen.isValid() && m_lastOpen.elapsed() < kReopenIntervalMs) {
        // Too soon to try again: the connection as it is, or the failure that closed it.
        if (!m_db.isOpen() && m_openFailure)
            throw *m_openFailure;
        return;
    }
    reopen();
}

Recordset Database::openRecordset(const QString& sql) {
    ensureUsable();
    return runRecordset(sql);
}

Recordset Database::runRecordset(const QString& sql) {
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
    ensureUsable();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw failureOf(query.lastError());
    return query;
}

QSqlQuery& Database::prepared(const QString& sql) {
    ensureUsable();
    auto found = m_prepared.find(sql);
    if (found == m_prepared.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw failureOf(query.lastError());
        found = m_prepared.emplace(sql, std::move(query)).first;
    }
    return found->second;
}

Recordset Database::openRecordsetUnlessUnchanged(const QString& sql) {
    ensureUsable();
    if (m_changeProbe.isEmpty())
        return orderedRows(sql, runRecordset(sql));
    QSqlQuery& probe = prepared(m_changeProbe);
    Recordset version = openRecordset(probe);
    const QVariant changes = version.field(0);
    if (m_remembered && m_remembered->sql == sql && m_remembered->changes == changes &&
        m_remembered->writes == m_writes)
        return m_remembered->rows;
    // Read after the probe: a commit in between makes the next call read again, never less.
    Recordset rows = orderedRows(sql, runRecordset(sql));
    m_remembered = Remembered{sql, changes, m_writes, rows};
    return rows;
}

void Database::execute(const QString& sql) {
    ensureUsable();
    runStatement(sql);
}

void Database::runStatement(const QString& sql) {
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

void Database::dropStatements() noexcept {
    m_prepared.clear();
    m_remembered.reset();
}

void Database::close() noexcept {
    // The connection stays registered until the handle goes: statements that others still hold
    // simply stop working instead of dangling.
    dropStatements();
    m_opened = false;
    if (m_db.isValid())
        m_db.close();
}

Failure Database::failureOf(const QSqlError& error) {
    // Whatever failed, the next use starts on a fresh connection: a server that restarted, a
    // file truncated and restored, a table dropped and created again.
    m_reopenDue = true;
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

#include "data/odbcbackend.h"

#include "data/postgresbackend.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>

#include <array>

#ifdef TARVELO_HAVE_ODBCINST
#ifdef Q_OS_WIN
#include <windows.h> // the ODBC headers of Windows take its types (INT64, SQLULEN, ...) as given
#endif
#include <odbcinst.h>
#endif

namespace tarvelo {

namespace {

// How long an ODBC driver may take to log in.
constexpr int kLoginTimeoutSeconds = 5;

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

// Which of the drivers the board sets options for a connection string reaches, told by the driver's
// name and the library it is set up with.
OdbcBackend::DriverKind odbcDriverKind(const QString& connection) {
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
        return OdbcBackend::DriverKind::Sqlite;
    if (driver.contains(QLatin1String("psql"), Qt::CaseInsensitive) ||
        driver.contains(QLatin1String("postgres"), Qt::CaseInsensitive))
        return OdbcBackend::DriverKind::Postgresql;
    return OdbcBackend::DriverKind::Other;
}

// The driver's own options that the board needs and the string does not set: a SQLite file
// reached through ODBC must not be created when it is missing, and a writer's lock must fail a
// read after the same short wait as the native driver's; a PostgreSQL server reached through
// ODBC gets the same bounds as through QPSQL and, for a read-only handle, the driver's read-only
// option. The SQLite driver has no read-only option (see `startSession`).
QString odbcDriverOptions(const QString& connection, OdbcBackend::DriverKind kind, bool readOnly) {
    const QStringList attributes = odbcAttributes(connection);
    const auto unset = [&attributes](const char* key) {
        return odbcFind(attributes, QLatin1String(key)) < 0;
    };
    QString options;
    if (kind == OdbcBackend::DriverKind::Sqlite) {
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
    } else if (kind == OdbcBackend::DriverKind::Postgresql) {
        if (unset("pqopt") && unset("KeepaliveTime") && unset("KeepaliveInterval")) {
            QStringList bounds;
            for (const auto& [key, value] : PostgresBackend::bounds()) {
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

// The connection string may carry a password (PWD=...): show only where it leads.
QString shownAsOf(const QString& connection) {
    QString shown = QStringLiteral("ODBC");
    for (const QString& part : odbcAttributes(connection)) {
        const QString key = odbcKey(part);
        if (key.isEmpty() || key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1String("FILEDSN"), Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1String("DBQ"), Qt::CaseInsensitive) == 0)
            shown += QLatin1Char(' ') + part.trimmed();
    }
    return shown;
}

} // namespace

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

OdbcBackend::OdbcBackend(const QString& connectionString)
    : Backend({forQodbc(connectionString), {}, -1, {}, {}, {}}, shownAsOf(connectionString)),
      m_connection(connectionString) {}

ConnectionSettings OdbcBackend::settingsFor(const OpenMode& mode) {
    // Read afresh at every open: a file DSN or the ODBC set-up may have changed meanwhile.
    m_driverKind = odbcDriverKind(m_connection);
    ConnectionSettings settings;
    settings.databaseName =
        forQodbc(m_connection) + odbcDriverOptions(m_connection, m_driverKind, mode.readOnly);
    if (mode.exclusive)
        settings.databaseName += QStringLiteral(";Exclusive=1");
    settings.options = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(kLoginTimeoutSeconds);
    if (mode.readOnly)
        settings.options += QStringLiteral(";SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY");
    return settings;
}

void OdbcBackend::startSession(QSqlDatabase& db, const OpenMode& mode) {
    if (!mode.readOnly)
        return;
    // A PostgreSQL server, whatever its driver's own read-only option lets through, refuses in
    // every transaction of the session. SQLite's driver has no read-only option: the session
    // refuses every change (query_only). Other drivers have the read-only access mode, which
    // some honour.
    if (db.driver()->dbmsType() == QSqlDriver::PostgreSQL)
        PostgresBackend::refuseWrites(*this, db);
    else if (m_driverKind == DriverKind::Sqlite)
        requireReadOnly(db, QStringLiteral("PRAGMA query_only = 1"),
                        QStringLiteral("PRAGMA query_only"), QStringLiteral("1"));
}

} // namespace tarvelo

/*
 * Gives tests access to a PostgreSQL server described by environment variables: it builds
 * connection strings, stops and starts the server through a script, and runs SQL. Each exec call
 * opens a connection of its own and removes it again before reporting an error. ScratchDatabase
 * builds on exec to create a database for its lifetime and drop it at the end. A test should call
 * missing first, as the other functions do not check the variables.
 */
#include "support/pgserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <stdexcept>

namespace tarvelo::test::pgserver {

namespace {

QString variable(const char* name) {
    return qEnvironmentVariable(name);
}

bool runScript(const char* command) {
    QProcess script;
    script.start(variable("TARVELO_TEST_PG_CTL"), {QString::fromLatin1(command), dir()});
    // waitForFinished is false when the script cannot start or takes more than 90 seconds. The
    // exit code means something only after a normal exit, so that is tested first.
    return script.waitForFinished(90000) && script.exitStatus() == QProcess::NormalExit &&
           script.exitCode() == 0;
}

} // namespace

QString missing() {
    for (const char* name : {"TARVELO_TEST_PG_URI", "TARVELO_TEST_PG_DIR", "TARVELO_TEST_PG_CTL",
                             "PGPASSFILE", "ODBCSYSINI", "ODBCINI"}) {
        // A variable set to empty text counts as missing too; the first such name is reported, and
        // an empty result means all six are set.
        if (variable(name).isEmpty())
            return QStringLiteral("%1 is not set").arg(QLatin1String(name));
    }
    return {};
}

int port() {
    return QUrl(variable("TARVELO_TEST_PG_URI")).port();
}

QString password() {
    QFile file(QDir(dir()).filePath(QStringLiteral("password")));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the test server's password");
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString uri(const QString& database) {
    return QStringLiteral("postgresql://tarvelo@127.0.0.1:%1/%2").arg(port()).arg(database);
}

QString odbc(const QString& database) {
    return QStringLiteral("DRIVER={Tarvelo PostgreSQL};Servername=127.0.0.1;Port=%1;"
                          "Database=%2;UID=tarvelo")
        .arg(port())
        .arg(database);
}

QString dir() {
    return variable("TARVELO_TEST_PG_DIR");
}

bool stopServer() {
    return runScript("server-stop");
}

bool startServer() {
    return runScript("server-start");
}

void exec(const QString& database, const QString& sql) {
    const QString name = QStringLiteral("pgserver-") + QUuid::createUuid().toString();
    // Errors are kept here and thrown at the end, since a throw inside the block would skip
    // removeDatabase.
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port());
        db.setUserName(QStringLiteral("tarvelo"));
        db.setDatabaseName(database);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            // Statements go one by one because PostgreSQL refuses CREATE DATABASE and DROP
            // DATABASE in a transaction block, which several statements sent together would form.
            // They share a session, so a SET holds for those after it.
            for (const QString& statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                if (!statement.trimmed().isEmpty() && !query.exec(statement)) {
                    error = query.lastError().text() + QStringLiteral(" in: ") + statement;
                    break;
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

ScratchDatabase::ScratchDatabase(const QString& name) : m_name(name) {
    // Connects to "postgres" because a database cannot be dropped from a connection to itself.
    // FORCE ends other sessions still using it, and the SET silences the notice given when there
    // is nothing to drop. The name is not quoted, so it must be a plain identifier.
    exec(QStringLiteral("postgres"), QStringLiteral("SET client_min_messages = warning;"
                                                    "DROP DATABASE IF EXISTS %1 WITH (FORCE);"
                                                    "CREATE DATABASE %1")
                                         .arg(name));
}

ScratchDatabase::~ScratchDatabase() {
    // An exception leaving a destructor would terminate the test program, so a failed drop is
    // swallowed.
    try {
        exec(QStringLiteral("postgres"),
             QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    } catch (const std::exception&) {
        // A server stopped by the test that failed: the cluster goes at the end anyway.
    }
}

} // namespace tarvelo::test::pgserver

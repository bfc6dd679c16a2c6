#pragma once

#include <QString>
#include <QTest>

namespace tarvelo::test {

// The private PostgreSQL server that scripts/pg-cluster.sh starts for the test command, found
// through the environment it exports (TARVELO_TEST_PG_*, PGPASSFILE, ODBCSYSINI, ODBCINI).
namespace pgserver {

// Empty when the server's environment is there; otherwise what is missing.
QString missing();

int port();
// The password of the server's user, for the tests of connection strings that carry it.
QString password();
// "postgresql://tarvelo@127.0.0.1:port/database" (the password comes from PGPASSFILE).
QString uri(const QString& database);
// An ODBC connection string that reaches the database through the PostgreSQL ODBC driver.
QString odbc(const QString& database);
// The folder of the cluster (its ODBC set-up, its file DSN, the SQLite original).
QString dir();

// Stops or starts the server (the cluster stays); false when the script failed.
bool stopServer();
bool startServer();

// A database of its own on the server, created empty and dropped when it goes.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const QString& name);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    const QString& name() const { return m_name; }

private:
    QString m_name;
};

// Runs statements on a database through a connection of its own, as another program would.
void exec(const QString& database, const QString& sql);

} // namespace pgserver
} // namespace tarvelo::test

// Tests that need the server fail in CI when it is missing (it must be there) and are skipped
// elsewhere with what to do.
#define TARVELO_REQUIRE_PG_SERVER()                                                                \
    do {                                                                                           \
        const QString missing_ = tarvelo::test::pgserver::missing();                               \
        if (!missing_.isEmpty()) {                                                                 \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                               \
                QFAIL(qPrintable(QStringLiteral("no PostgreSQL test server in CI: ") + missing_)); \
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL test server (%1); start one with "      \
                                            "scripts/pg-cluster.sh start DIR and eval "            \
                                            "\"$(scripts/pg-cluster.sh env DIR)\"")                \
                                 .arg(missing_)));                                                 \
        }                                                                                          \
    } while (false)

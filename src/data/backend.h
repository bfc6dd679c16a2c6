#pragma once

#include "diag/failure.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <memory>

namespace tarvelo {

// How long a read waits for the scoring program to finish a write before it fails, on SQLite
// reached directly or through ODBC. Qt's default of five seconds would hold a refresh far longer
// than the board can wait.
inline constexpr int kBusyTimeoutMs = 200;

// The ways the board reaches a database; each is a type of its own (`SqliteBackend`,
// `PostgresBackend`, `OdbcBackend`).
enum class BackendKind { Sqlite, Postgresql, Odbc };

// How a connection is opened.
struct OpenMode {
    bool exclusive = false; // no other program may use the database meanwhile
    bool readOnly = false;  // see `Database::setReadOnly`
};

// What a Qt SQL connection is given.
struct ConnectionSettings {
    QString databaseName; // file path or URI, ODBC connection string, or database name
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString options; // driver connect options
};

// How the board reaches its database, chosen once from the `DataBase` value: what the Qt SQL
// connection is given, what the session needs once it is open, what tells whether others have
// committed, and which file (if any) must stay the one opened.
class Backend {
public:
    virtual ~Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    virtual BackendKind kind() const = 0;
    // The Qt SQL driver: QSQLITE, QPSQL or QODBC.
    virtual QString driver() const = 0;
    // For messages: never holds the password.
    const QString& shownAs() const { return m_shownAs; }
    // What the `DataBase` value itself says, before anything is opened or looked up.
    const ConnectionSettings& target() const { return m_target; }

    // What the connection is given for one open, with what the board adds for the mode and what
    // it finds where the value points (a SQLite file that must be there, an ODBC file DSN, the
    // driver a data source uses). Run before every open; a value that cannot be opened as it
    // stands is a failure.
    virtual ConnectionSettings settingsFor(const OpenMode& mode) = 0;
    // Right after the connection opened: the session's own settings and the checks that it is
    // usable (a SQLite file that is a database; a read-only session that refuses writes).
    virtual void startSession(QSqlDatabase& db, const OpenMode& mode) = 0;
    // The statement that tells, in one cheap round trip, whether any other connection has
    // committed since it was last asked; empty where nothing sound does. Asked once for each
    // connection.
    virtual QString changeProbe(QSqlDatabase& db) const;
    // The file that must stay the one opened (the SQLite file, as an absolute path); empty when
    // there is none.
    virtual QString watchedFile() const;

    // Runs a statement of the session's set-up; its failure is thrown.
    void run(QSqlDatabase& db, const QString& sql) const;
    // Sets what makes a session read-only and reads it back: a database that ignored it fails
    // the open rather than leave a handle that writes.
    void requireReadOnly(QSqlDatabase& db, const QString& set, const QString& show,
                         const QString& expected) const;

protected:
    Backend(ConnectionSettings target, QString shownAs)
        : m_target(std::move(target)), m_shownAs(std::move(shownAs)) {}

private:
    ConnectionSettings m_target;
    QString m_shownAs;
};

// A file path selects SQLite (the embedded default); "odbc:" followed by an ODBC connection
// string selects ODBC; a "postgresql://" (or "postgres://") URI selects PostgreSQL. A value that
// cannot be handed over unchanged is a failure.
std::unique_ptr<Backend> backendFor(const QString& dataBase);

// Fails, naming the package to install, when the backend's Qt SQL driver is not installed.
void requireDriver(const Backend& backend);
void requireDriver(const QString& driver, const QString& shownAs);

// The failure that a driver error stands for: the driver's own code and text, else a text that
// names the database as shown.
Failure driverFailure(const QSqlError& error, const QString& driver, const QString& shownAs);

} // namespace tarvelo

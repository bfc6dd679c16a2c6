#pragma once

#include "diag/failure.h"
#include "diag/messagebox.h"

#include <QElapsedTimer>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <map>
#include <optional>

namespace tarvelo {

// The rows of a query as they stood when it ran, read whole into memory. The statement is
// finished before the caller sees the first row, so the board never holds a read lock on the
// scoring program's file while it walks or paints a result, and any number of results can be
// open at once on the one connection.
class Recordset {
public:
    Recordset() = default;
    Recordset(QStringList columns, QList<QVariantList> rows);

    bool eof() const { return m_position >= m_rows.size(); }
    void moveNext();

    // The value of a column of the current row, by name (whatever its case) or by position.
    // Null stays Null. A column the result does not hold, or a read past the last row, fails.
    const QVariant& field(QStringView name) const;
    const QVariant& field(qsizetype index) const;

    qsizetype rowCount() const { return m_rows.size(); }

    // Within each run of rows that hold the same value in the column (named whatever its case),
    // puts the rows in the order of their values, first column first. Rows that differ in the
    // column keep their order. Used on the current position 0 only.
    void orderTies(QStringView column);
    const QStringList& columns() const { return m_columns; }

private:
    QStringList m_columns;
    QList<QVariantList> m_rows;
    qsizetype m_position = 0;
};

// Which Qt SQL backend a `DataBase` value selects, and how to reach it.
struct Backend {
    QString driver;       // QSQLITE, QODBC or QPSQL
    QString databaseName; // file path, ODBC connection string or database name
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString options; // driver connect options
    QString shownAs; // for messages: never holds the password
};

// A file path selects SQLite (the embedded default); "odbc:" followed by an ODBC connection
// string selects QODBC; a "postgresql://" (or "postgres://") URI selects QPSQL. Every ordinary
// form of ODBC string works (a bare data source name, DSN=, DRIVER=, FILEDSN=, with UID and
// PWD): `databaseName` is written so that QODBC hands the driver exactly the string given. On
// PostgreSQL the connection gets bounded waits (connect timeout, keepalives, TCP user timeout)
// unless the URI sets them. A value that cannot be handed over unchanged is a failure.
Backend backendFor(const QString& dataBase);

// Which ODBC driver a connection string reaches: its DRIVER=, the driver of its FILEDSN= file,
// or the driver the ODBC set-up gives its data source. Empty when it cannot be told.
QString odbcDriverOf(const QString& connectionString);

// Fails, naming the package to install, when the backend's Qt SQL driver is not installed.
void requireDriver(const Backend& backend);

// The one handle of the competition database (`dbCompeticion`): opened once at start-up, closed
// when the program ends. Behind it the connection comes back by itself: before each use, a
// SQLite file is checked (at most every few hundred milliseconds) to be the one that was opened
// and is reopened when the path names another file (a save by rename, a restore); a missing file
// is a failure while it is missing. After any database failure the next use opens the connection
// afresh (a server that restarted, a file truncated and restored), at most once a second; the
// statements prepared on the old connection are dropped with it.
class Database {
public:
    // A handle with a connection name of its own.
    Database();
    explicit Database(QString connectionName);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Reads the database named in the profile file (the path of `Sarmelanto.ini`, resolved once
    // by the program) and opens it (shared unless bExclusivo).
    // Returns at once when the database is already open. A missing or empty profile entry
    // shows the critical box and ends the program (EndProgram); a database that cannot be
    // opened is a Failure.
    void AbrirBaseDatos(bool bExclusivo, MessageBoxes& boxes, const QString& profileFile);

    // Opens the database named by a `DataBase` value. A path that does not exist is a failure,
    // never a new empty database; a missing driver is a failure that names its package.
    void open(const QString& dataBase, bool bExclusivo);

    // Makes every later open (and every reopening) read-only, for views that must never write:
    // SQLite through a `mode=ro` URI; PostgreSQL, through QPSQL or ODBC, in read-only
    // transactions; the PostgreSQL ODBC driver with its own read-only option as well; SQLite
    // through ODBC, whose driver has none, with `query_only`; any ODBC driver with the read-only
    // access mode, which some drivers honour. A write through such a handle fails in the
    // database itself; an open that cannot be made read-only fails.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }

    // Whether the handle was opened and not closed, whatever the state of its connection.
    bool isOpen() const { return m_opened; }
    const QString& driverName() const { return m_backend.driver; }
    const QString& shownAs() const { return m_backend.shownAs; }

    // Runs a SELECT text and returns its rows as a snapshot.
    Recordset openRecordset(const QString& sql);
    // Runs a SELECT text whose rows depend on nothing but the database (the pending groups, the
    // generated schedule) and returns them as a snapshot, or returns the rows of the previous run
    // of the same text when nothing can have changed them since: no other connection has
    // committed (SQLite's `PRAGMA data_version`, PostgreSQL's current snapshot: one round trip
    // that costs microseconds) and this handle has written nothing. ODBC runs the query every
    // time.
    Recordset openRecordsetUnlessUnchanged(const QString& sql);
    // Runs an already prepared and bound query and returns its rows as a snapshot.
    Recordset openRecordset(QSqlQuery& query);
    // Prepares a statement.
    QSqlQuery prepare(const QString& sql);
    // A statement prepared once for repeated use on the current connection (the configuration
    // read of every tick), prepared afresh after the connection was reopened. The reference
    // holds until the next use of the handle.
    QSqlQuery& prepared(const QString& sql);
    // Runs an UPDATE or INSERT text; the change is in the shared file when it returns.
    void execute(const QString& sql);
    // Runs an already prepared and bound statement.
    void execute(QSqlQuery& query);

    // Closes the handle. Failures of the close are ignored: the program is ending.
    void close() noexcept;

    QSqlDatabase connection() const { return m_db; }

    // The failure that a driver error stands for: the driver's own code and text. The
    // connection is opened afresh at the next use.
    Failure failureOf(const QSqlError& error);

    // How many times the connection was opened: a statement prepared under an older
    // generation belongs to a connection that is gone.
    quint64 generation() const { return m_generation; }

private:
    void connect();
    void refuseWrites(bool sqliteThroughOdbc);
    void reopen();
    void ensureUsable();
    void checkFileIdentity();
    void dropStatements() noexcept;
    Recordset runRecordset(const QString& sql);
    void runStatement(const QString& sql);

    QString m_connectionName;
    QSqlDatabase m_db;
    Backend m_backend;
    QString m_dataBase; // as read, for reopening
    bool m_exclusive = false;
    bool m_cut = false; // the profile value was longer than the profile reader keeps
    bool m_opened = false;
    quint64 m_generation = 0;
    bool m_reopenDue = false;
    QElapsedTimer m_lastOpen;             // the last attempt to open the connection
    std::optional<Failure> m_openFailure; // of that attempt, while the connection stays closed

    // The SQLite file as opened: where it is and which file it was.
    QString m_filePath;
    QByteArray m_fileIdentity;
    QElapsedTimer m_lastIdentityCheck;
    bool m_fileMissing = false;

    std::map<QString, QSqlQuery> m_prepared;
    QString m_changeProbe; // the statement that tells whether others have committed; empty: none
    bool m_readOnly = false;

    // The last result of openRecordsetUnlessUnchanged and what it was read under.
    struct Remembered {
        QString sql;
        QVariant changes; // what the change probe answered
        quint64 writes = 0;
        Recordset rows;
    };
    std::optional<Remembered> m_remembered;
    quint64 m_writes = 0; // statements this handle has run that may write
};

} // namespace tarvelo

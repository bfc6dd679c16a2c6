#pragma once

#include "diag/failure.h"
#include "diag/messagebox.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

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
// string selects QODBC; a "postgresql://" (or "postgres://") URI selects QPSQL.
Backend backendFor(const QString& dataBase);

// Fails, naming the package to install, when the backend's Qt SQL driver is not installed.
void requireDriver(const Backend& backend);

// The one handle of the competition database (`dbCompeticion`): opened once at start-up, never
// replaced, closed when the program ends.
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

    bool isOpen() const { return m_db.isOpen(); }
    const QString& driverName() const { return m_backend.driver; }
    const QString& shownAs() const { return m_backend.shownAs; }

    // Runs a SELECT text and returns its rows as a snapshot.
    Recordset openRecordset(const QString& sql);
    // Runs a SELECT text whose rows depend on nothing but the database (the pending groups, the
    // generated schedule) and returns them as a snapshot, or returns the rows of the previous run
    // of the same text when nothing can have changed them since: on SQLite, no other connection
    // has committed (`PRAGMA data_version`, which costs microseconds) and this handle has written
    // nothing. Other backends run the query every time.
    Recordset openRecordsetUnlessUnchanged(const QString& sql);
    // Runs an already prepared and bound query and returns its rows as a snapshot.
    Recordset openRecordset(QSqlQuery& query);
    // Prepares a statement for repeated use (the configuration read of every tick).
    QSqlQuery prepare(const QString& sql);
    // Runs an UPDATE or INSERT text; the change is in the shared file when it returns.
    void execute(const QString& sql);
    // Runs an already prepared and bound statement.
    void execute(QSqlQuery& query);

    // Closes the handle. Failures of the close are ignored: the program is ending.
    void close() noexcept;

    QSqlDatabase connection() const { return m_db; }

    // The failure that a driver error stands for: the driver's own code and text.
    Failure failureOf(const QSqlError& error) const;

private:
    QString m_connectionName;
    QSqlDatabase m_db;
    Backend m_backend;

    // The last result of openRecordsetUnlessUnchanged and what it was read under.
    struct Remembered {
        QString sql;
        qint64 dataVersion = -1;
        quint64 writes = 0;
        Recordset rows;
    };
    std::optional<Remembered> m_remembered;
    std::optional<QSqlQuery> m_dataVersion; // prepared once
    quint64 m_writes = 0;                   // statements this handle has run that may write
};

} // namespace tarvelo

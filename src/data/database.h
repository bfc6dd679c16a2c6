#pragma once

#include "data/backend.h"
#include "data/filewatch.h"
#include "data/recordset.h"
#include "diag/failure.h"
#include "diag/messagebox.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tarvelo {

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

    // Opens the database that the profile file names (see `profiledatabase.h`, where it is
    // read).
    void AbrirBaseDatos(bool bExclusivo, MessageBoxes& boxes, const QString& profileFile);

    // Opens the database named by a `DataBase` value (shared unless bExclusivo); the backend is
    // chosen from the value once, here. Returns at once when the handle is already open. A path
    // that does not exist is a failure, never a new empty database; a missing driver is a
    // failure that names its package. A `failureNote` ends the text of every failure to open or
    // reopen.
    void open(const QString& dataBase, bool bExclusivo);
    void open(const QString& dataBase, bool bExclusivo, const QString& failureNote);

    // Makes every later open (and every reopening) read-only, for views that must never write:
    // SQLite through a `mode=ro` URI; PostgreSQL, through QPSQL or ODBC, in read-only
    // transactions; the PostgreSQL ODBC driver with its own read-only option as well; SQLite
    // through ODBC, whose driver has none, with `query_only`; any ODBC driver with the read-only
    // access mode, which some drivers honour. A write through such a handle fails in the
    // database itself; an open that cannot be made read-only fails.
    void setReadOnly(bool readOnly) { m_mode.readOnly = readOnly; }
    bool isReadOnly() const { return m_mode.readOnly; }

    // Whether the handle was opened and not closed, whatever the state of its connection.
    bool isOpen() const { return m_opened; }
    // The backend the handle was opened with; none before the first open.
    const Backend* backend() const { return m_backend.get(); }
    // Whether the handle was opened with that kind of backend.
    bool is(BackendKind kind) const { return m_backend && m_backend->kind() == kind; }
    // The Qt SQL driver, and the database as messages show it; empty before the first open.
    QString driverName() const;
    const QString& shownAs() const;

    // Runs a SELECT text and returns its rows as a snapshot.
    Recordset openRecordset(const QString& sql);
    // Runs a SELECT text whose rows depend on nothing but the database (the pending groups, the
    // generated schedule) and returns them as a snapshot, or returns the rows of the previous run
    // of the same text when nothing can have changed them since: no other connection has
    // committed (the backend's change probe: SQLite's `PRAGMA data_version`, PostgreSQL's
    // current snapshot, one round trip that costs microseconds) and this handle has written
    // nothing. Where the backend has no probe (ODBC) the query runs every time. `arrange` is
    // applied to rows fresh from the database, before they are kept.
    Recordset openRecordsetUnlessUnchanged(const QString& sql,
                                           const std::function<void(Recordset&)>& arrange);
    // The same, the rows as they come. (The board's list is read with its ties in order by
    // `readList`, beside its queries.)
    Recordset openRecordsetUnlessUnchanged(const QString& sql);
    // Runs an already prepared and bound query and returns its rows as a snapshot.
    Recordset openRecordset(QSqlQuery& query);
    // What the backend's change probe answers now (a different answer: another connection has
    // committed since); nothing where the backend has no probe (ODBC).
    std::optional<QVariant> changeMark();
    // The file the connection reads (the SQLite file, an absolute path); empty for a server.
    QString file() const { return m_fileWatch.path(); }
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
    // Whether the connection is to be opened afresh at the next use: the database itself failed
    // (a driver error, the file gone or replaced), not what was read from it.
    bool reopenDue() const { return m_reopenDue; }

private:
    void connect();
    void reopen();
    void ensureUsable();
    void checkFile();
    void dropStatements() noexcept;
    Recordset runRecordset(const QString& sql);

    QString m_connectionName;
    QSqlDatabase m_db;
    std::unique_ptr<Backend> m_backend;
    QString m_dataBase; // as read, for reopening
    OpenMode m_mode;
    QString m_failureNote;
    bool m_opened = false;
    quint64 m_generation = 0;
    bool m_reopenDue = false;
    QElapsedTimer m_lastOpen;             // the last attempt to open the connection
    std::optional<Failure> m_openFailure; // of that attempt, while the connection stays closed
    FileWatch m_fileWatch;                // the backend's file, when it has one

    std::map<QString, QSqlQuery> m_prepared;
    QString m_changeProbe; // the statement that tells whether others have committed; empty: none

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

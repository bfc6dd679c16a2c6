/*
 * Keeps one database connection usable: calls that take SQL text or prepare a statement pass
 * through ensureUsable(), which checks the watched file and reopens the connection when that is
 * due. Failures built by failureOf() set m_reopenDue, so an error in one call is repaired at the
 * start of a later one. A reopening drops the cached statements and the remembered rows, since
 * both belong to the old connection. Result rows are copied into a Recordset before the query is
 * finished, so they outlive it.
 */
#include "data/database.h"

#include "data/queries.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <atomic>

namespace tarvelo {

namespace {

// A connection is opened afresh at most this often.
constexpr qint64 kReopenIntervalMs = 1000;

// Every handle gets a connection name of its own: Qt SQL keeps connections by name, process-wide.
QString uniqueConnectionName() {
    static std::atomic<quint64> next{0};
    return QStringLiteral("dbCompeticion-%1").arg(next.fetch_add(1));
}

Failure missingFile(const QString& path) {
    return ownFailure(FailureNumber::NoSuchDatabaseFile,
                      QStringLiteral("No hay ningún fichero en la ruta %1").arg(path));
}

} // namespace

Database::Database() : Database(uniqueConnectionName()) {}

Database::Database(QString connectionName) : m_connectionName(std::move(connectionName)) {}

Database::~Database() {
    close();
    if (m_db.isValid()) {
        // Qt wants no QSqlDatabase copy left when a connection name is removed, so the member is
        // emptied first.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QString Database::driverName() const {
    return m_backend ? m_backend->driver() : QString();
}

const QString& Database::shownAs() const {
    static const QString none;
    return m_backend ? m_backend->shownAs() : none;
}

void Database::open(const QString& dataBase, bool bExclusivo) {
    open(dataBase, bExclusivo, QString());
}

void Database::open(const QString& dataBase, bool bExclusivo, const QString& failureNote) {
    if (isOpen())
        return;
    m_dataBase = dataBase;
    m_mode.exclusive = bExclusivo;
    m_failureNote = failureNote;
    m_backend.reset();
    m_reopenDue = false;
    m_openFailure.reset();
    m_fileWatch.stop();
    connect();
    // Reached only when connect() did not throw, so after a failed open the handle counts as
    // closed and open() may be tried again.
    m_opened = true;
}

void Database::connect() {
    // Started before the attempt, so failed attempts count towards the reopening interval too.
    m_lastOpen.start();
    try {
        if (!m_backend)
            m_backend = backendFor(m_dataBase);
        requireDriver(*m_backend);
        const ConnectionSettings settings = m_backend->settingsFor(m_mode);
        // The identity is taken before the driver opens the file: a replacement in between is then
        // noticed at a later check instead of being taken for the opened file.
        if (const QString file = m_backend->watchedFile(); !file.isEmpty())
            m_fileWatch.watch(file);

        if (!m_db.isValid())
            m_db = QSqlDatabase::addDatabase(m_backend->driver(), m_connectionName);
        m_db.setDatabaseName(settings.databaseName);
        m_db.setConnectOptions(settings.options);
        m_db.setHostName(settings.host);
        m_db.setPort(settings.port);
        m_db.setUserName(settings.user);
        m_db.setPassword(settings.password);

        if (!m_db.open())
            throw failureOf(m_db.lastError());
        m_backend->startSession(m_db, m_mode);
        m_changeProbe = m_backend->changeProbe(m_db);
        ++m_generation;
    } catch (const Failure& failure) {
        // An error after m_db.open(), such as a session that cannot be set up, must not leave a
        // half-prepared connection open.
        dropStatements();
        if (m_db.isValid())
            m_db.close();
        if (m_failureNote.isEmpty())
            throw;
        throw Failure(failure.number(), failure.source(),
                      failure.description() + QLatin1Char(' ') + m_failureNote, failure.helpFile(),
                      failure.helpContext());
    }
}

void Database::reopen() {
    dropStatements();
    m_db.close();
    try {
        connect();
    } catch (const Failure& failure) {
        // Kept so that calls within the reopening interval can throw it again without another
        // attempt.
        m_openFailure = failure;
        m_reopenDue = true;
        throw;
    }
    m_openFailure.reset();
    m_reopenDue = false;
}

void Database::checkFile() {
    switch (m_fileWatch.check()) {
    case FileWatch::State::Same:
        return;
    case FileWatch::State::Replaced:
        // The flag outlasts this answer: FileWatch says Same between looks, and the reopening may
        // have to wait for its interval.
        m_reopenDue = true;
        return;
    case FileWatch::State::Missing:
        m_reopenDue = true;
        throw missingFile(m_dataBase);
    }
}

void Database::ensureUsable() {
    if (!m_opened)
        return; // never opened, or closed: the statement fails as it will
    if (m_fileWatch.isWatching())
        checkFile();
    if (!m_db.isOpen())
        m_reopenDue = true;
    if (!m_reopenDue)
        return;
    // With the last attempt 400 ms ago, a replaced file is still read through the old open
    // connection; at 1000 ms the reopening goes ahead.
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
    // next() ends the loop on an error as well as after the last row; the error is taken before
    // finish(), which clears it.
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
        // Stored only once prepared, so a failing text is tried anew; map entries keep their
        // address when others are added.
        found = m_prepared.emplace(sql, std::move(query)).first;
    }
    return found->second;
}

Recordset Database::openRecordsetUnlessUnchanged(const QString& sql) {
    return openRecordsetUnlessUnchanged(sql, {});
}

Recordset Database::openRecordsetUnlessUnchanged(const QString& sql,
                                                 const std::function<void(Recordset&)>& arrange) {
    ensureUsable();
    const auto fresh = [&] {
        // runRecordset() skips ensureUsable(), so the connection cannot be reopened between the
        // probe's answer and these rows.
        Recordset rows = runRecordset(sql);
        if (arrange)
            arrange(rows);
        return rows;
    };
    if (m_changeProbe.isEmpty())
        return fresh();
    QSqlQuery& probe = prepared(m_changeProbe);
    Recordset version = openRecordset(probe);
    const QVariant changes = version.field(0);
    // SQLite's data_version ignores commits of its own connection, so m_writes covers those: rows
    // kept at 4 writes are read again once execute() has made it 5.
    if (m_remembered && m_remembered->sql == sql && m_remembered->changes == changes &&
        m_remembered->writes == m_writes)
        return m_remembered->rows;
    // Read after the probe: a commit in between makes the next call read again, never less.
    Recordset rows = fresh();
    m_remembered = Remembered{sql, changes, m_writes, rows};
    return rows;
}

void Database::execute(const QString& sql) {
    ensureUsable();
    // Counted before running, so a statement that fails also makes remembered rows be read again.
    ++m_writes;
    QSqlQuery query(m_db);
    if (!query.exec(sql))
        throw failureOf(query.lastError());
    query.finish();
}

void Database::execute(QSqlQuery& query) {
    // No ensureUsable() here: a reopening would cut the query off from the connection it was
    // prepared on.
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
    // With this false, ensureUsable() no longer reopens, so later statements fail instead of
    // bringing the connection back.
    m_opened = false;
    if (m_db.isValid())
        m_db.close();
}

Failure Database::failureOf(const QSqlError& error) {
    // Whatever failed, the next use starts on a fresh connection: a server that restarted, a
    // file truncated and restored, a table dropped and created again.
    m_reopenDue = true;
    return driverFailure(error, driverName(), shownAs());
}

std::optional<QVariant> Database::changeMark() {
    ensureUsable();
    if (m_changeProbe.isEmpty())
        return std::nullopt;
    return openRecordset(prepared(m_changeProbe)).field(0);
}

} // namespace tarvelo

/*
 * Stores what happened on a competition day in a SQLite file and reads it back for reports. Rows
 * of rounds, delays and events each belong to a section, one competition day. For writing, the
 * file is opened, checked and given its tables if new, and the newest section's state is loaded;
 * after that a section must be entered before anything is appended. The members that mirror the
 * open section change after a commit has succeeded, so memory does not run ahead of the file.
 * Reading uses a separate read-only connection but the same format check.
 */
#include "journal/journal.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tarvelo::journal {

namespace {

// "Trvd": tells a journal from any other SQLite file, a competition database above all.
constexpr qint64 kApplicationId = 0x54727664;

// The format check compares the version number and not the columns, so a change here needs a new
// kFormatVersion. The UNIQUE clause on rounds is what lets append ignore a round its section
// already holds. Times are stored as text, and `section` holds the id of a row in sections.
constexpr const char* kSchema[] = {
    "CREATE TABLE sections (id INTEGER PRIMARY KEY, competition TEXT NOT NULL, "
    "date TEXT NOT NULL, opened TEXT NOT NULL)",
    "CREATE TABLE rounds (id INTEGER PRIMARY KEY, section INTEGER NOT NULL, seen TEXT NOT NULL, "
    "resolution_ms INTEGER NOT NULL, categoria INTEGER NOT NULL, fase INTEGER NOT NULL, "
    "repesca INTEGER NOT NULL, grupo TEXT, fase_texto TEXT, hora TEXT, opens_session INTEGER, "
    "follows_break INTEGER, letter TEXT, column_minutes INTEGER, couples INTEGER, "
    "couples_per_heat INTEGER, heats INTEGER, minutes INTEGER, fell_back INTEGER, "
    "delay_before INTEGER, delay_after INTEGER, UNIQUE (section, categoria, fase, repesca))",
    "CREATE TABLE delays (id INTEGER PRIMARY KEY, section INTEGER NOT NULL, seen TEXT NOT NULL, "
    "resolution_ms INTEGER NOT NULL, old_value INTEGER, new_value INTEGER NOT NULL, "
    "cause TEXT NOT NULL)",
    "CREATE TABLE events (id INTEGER PRIMARY KEY, section INTEGER NOT NULL, seen TEXT NOT NULL, "
    "resolution_ms INTEGER NOT NULL, kind TEXT NOT NULL, old_value TEXT, new_value TEXT, "
    "detail TEXT)",
};

// Indexed by the value of DelayCause, so the order must follow the enum. The words are stored in
// the file: after renaming one, rows already written with the old word would be skipped on
// reading.
const char* const kCauses[] = {"ronda", "sesion", "fuera", "inicial"};
// Same rule as kCauses, for EventKind: a new kind needs its word at the same position.
const char* const kKinds[] = {"arranque",  "parada", "corte-inicio",
                              "corte-fin", "codigo", "origen"};
// Indexed by ScheduleSource; these words are stored as the new value of an event of kind
// ScheduleSource, and loadState turns them back.
const char* const kSources[] = {"consulta", "generado", "ninguno"};

// The inverse of the name tables: the position of the matching word becomes the enum value, so
// "fuera" in kCauses, at index 2, gives Outside. Text that is not in the table gives nothing,
// which lets a caller skip the row.
template <typename E, std::size_t N>
std::optional<E> fromName(const char* const (&names)[N], const QString& text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1StringView(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// The text has a fixed width with the largest unit first, so comparing it as text follows the wall
// clock. loadState depends on that when it asks for MAX(seen).
QString timeText(const QDateTime& at) {
    return at.toString(Qt::ISODateWithMs);
}

// NULL or unreadable text gives an invalid QDateTime.
QDateTime timeOf(const QVariant& value) {
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// As read back for a report: the same wall-clock time, kept as UTC so that comparing and
// subtracting moments costs no time-zone lookup (a season's report makes millions of them).
QDateTime wallClockOf(const QVariant& value) {
    QDateTime at = timeOf(value);
    // This replaces the time spec and leaves the clock reading alone: 22:10 stays 22:10. A
    // conversion with toUTC() would move the hour by the local offset.
    at.setTimeSpec(Qt::UTC);
    return at;
}

// Three 16-bit fields side by side; casting to quint16 first keeps a negative value inside its
// field, -1 being stored as 0xFFFF. The section is not part of the key, so a set of these keys is
// valid for one section at a time.
quint64 roundKey(qint16 categoria, qint16 fase, qint16 repesca) {
    return (quint64(quint16(categoria)) << 32) | (quint64(quint16(fase)) << 16) |
           quint64(quint16(repesca));
}

// Qt keeps its connections in a registry by name, and adding one under a name in use replaces the
// earlier one. The counter gives each journal and each read a name of its own, and it is atomic
// because they may run on different threads.
QString connectionName(const char* what) {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("tarvelo-journal-%1-%2").arg(QLatin1StringView(what)).arg(++counter);
}

// The driver hands over SQLite's result code as text: 5 is SQLITE_BUSY and 6 is SQLITE_LOCKED.
bool isBusy(const QSqlError& error) {
    return error.nativeErrorCode() == QLatin1StringView("5") ||
           error.nativeErrorCode() == QLatin1StringView("6");
}

// 11 is SQLITE_CORRUPT; 26, SQLITE_NOTADB, is what a file of some other type gives.
bool isDamaged(const QSqlError& error) {
    return error.nativeErrorCode() == QLatin1StringView("11") ||
           error.nativeErrorCode() == QLatin1StringView("26");
}

QString quoted(const QString& path) {
    return QStringLiteral("«") + QDir::toNativeSeparators(path) + QStringLiteral("»");
}

// One message for whatever stands between the program and the file.
QString problemWith(const QString& path, const QSqlError& error) {
    if (isBusy(error))
        return QStringLiteral("El diario %1 está bloqueado por otro programa.").arg(quoted(path));
    if (isDamaged(error))
        return QStringLiteral("El diario %1 está dañado o no es una base de datos (%2).")
            .arg(quoted(path), error.databaseText());
    return QStringLiteral("No se puede abrir el diario %1: %2.")
        .arg(quoted(path), error.databaseText().isEmpty() ? error.text() : error.databaseText());
}

// The first column of the first row of a statement, or the failure.
std::optional<QVariant> scalar(QSqlDatabase& db, const QString& sql, QSqlError* error) {
    // There are three outcomes: nothing when the statement failed, an invalid QVariant when it
    // gave no row, and otherwise the value. `error` is written on failure alone. The query is
    // local, so the statement is released on return and holds no lock during the next step.
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *error = query.lastError();
        return std::nullopt;
    }
    return query.next() ? query.value(0) : QVariant();
}

// The format and owner of an open file: empty when it may be used, else the message.
QString checkFormat(QSqlDatabase& db, const QString& path, bool* fresh) {
    QSqlError error;
    const auto applicationId = scalar(db, QStringLiteral("PRAGMA application_id"), &error);
    if (!applicationId)
        return problemWith(path, error);
    // Both statements run before either result is tested; they share `error`, which then holds the
    // latest failure.
    const auto version = scalar(db, QStringLiteral("PRAGMA user_version"), &error);
    const auto tables = scalar(
        db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), &error);
    if (!version || !tables)
        return problemWith(path, error);
    *fresh = applicationId->toLongLong() == 0 && tables->toLongLong() == 0;
    // A file just created has application id 0 and no tables, and must be let through here, since
    // the tests below would refuse it. Id 0 with tables present is some other program's database
    // and goes on to be refused.
    if (*fresh)
        return {};
    if (applicationId->toLongLong() != kApplicationId)
        return QStringLiteral("El archivo %1 no es un diario de Tarvelo.").arg(quoted(path));
    // Compared for equality, so an older format is refused as well as a later one. This comes
    // after the owner test because the version number of a foreign file means nothing here.
    if (version->toInt() != kFormatVersion) {
        return QStringLiteral("El diario %1 es de otra versión de Tarvelo (formato %2; esta "
                              "versión lee y escribe el formato %3).")
            .arg(quoted(path))
            .arg(version->toInt())
            .arg(kFormatVersion);
    }
    // Left for last because it goes through the whole file, which is wasted work on one already
    // refused. The check can fail to run, or run and report damage in its first row; the two cases
    // get different messages.
    const auto check = scalar(db, QStringLiteral("PRAGMA quick_check"), &error);
    if (!check)
        return problemWith(path, error);
    if (check->toString() != QLatin1StringView("ok")) {
        return QStringLiteral("El diario %1 está dañado (%2).")
            .arg(quoted(path), check->toString());
    }
    return {};
}

} // namespace

QString chooseJournalPath(const std::optional<QString>& option, const QString& profileEntry,
                          const QString& fallback) {
    // An option that is present wins even when empty, which is how the command line turns the
    // journal off. A profile entry of " No " also clears the path, while one of blanks counts as
    // absent and leaves the fallback.
    QString path = fallback;
    if (option)
        path = *option;
    else if (profileEntry.trimmed().compare(u"no", Qt::CaseInsensitive) == 0)
        path.clear();
    else if (!profileEntry.trimmed().isEmpty())
        path = profileEntry.trimmed();
    // An empty path must stay empty, since it means no journal; made absolute, it would become the
    // working directory.
    return path.isEmpty() ? path : QDir::current().absoluteFilePath(path);
}

// The result goes into the `cause` column, and readJournal maps it back through the same table.
QString causeName(DelayCause cause) {
    return QLatin1StringView(kCauses[static_cast<int>(cause)]);
}

QString kindName(EventKind kind) {
    return QLatin1StringView(kKinds[static_cast<int>(kind)]);
}

QString sourceName(ScheduleSource source) {
    return QLatin1StringView(kSources[static_cast<int>(source)]);
}

Journal::Journal(QString path, QString connection)
    : m_path(std::move(path)), m_connectionName(std::move(connection)) {}

// The order matters: Qt wants no QSqlDatabase object to refer to a connection when it is removed,
// so the member is closed and replaced by an empty one first.
Journal::~Journal() {
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::unique_ptr<Journal> Journal::open(const QString& path, QString* error) {
    const QString suffix = QStringLiteral(" Se sigue sin diario.");
    // SQLite can create the file but not its folder, so a missing folder is told apart here and
    // gets a clearer message.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        *error = QStringLiteral("No se puede abrir el diario %1: la carpeta no existe.")
                     .arg(quoted(path)) +
                 suffix;
        return nullptr;
    }
    // From here on the object owns the connection. An early return destroys it, and the destructor
    // closes and unregisters whatever prepareFile had set up.
    std::unique_ptr<Journal> journal(new Journal(path, connectionName("w")));
    if (!journal->prepareFile(error)) {
        *error += suffix;
        return nullptr;
    }
    journal->loadState();
    return journal;
}

bool Journal::prepareFile(QString* error) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // The file name and the options take effect when the connection opens, so both are set before
    // open().
    m_db.setDatabaseName(m_path);
    // A writer that holds the file longer than this is taken as a lock, not waited for.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=250"));
    if (!m_db.open()) {
        *error = problemWith(m_path, m_db.lastError());
        return false;
    }
    bool fresh = false;
    *error = checkFormat(m_db, m_path, &fresh);
    if (!error->isEmpty())
        return false;

    QSqlQuery query(m_db);
    QSqlError failure;
    // Switching to WAL changes the file itself, so it waits until checkFormat has accepted the
    // file; before that, it would alter another program's database.
    const auto mode = scalar(m_db, QStringLiteral("PRAGMA journal_mode = WAL"), &failure);
    if (!mode) {
        *error = problemWith(m_path, failure);
        return false;
    }
    // A crash of the program loses nothing committed; only a power cut may lose the last appends.
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));

    // Taking the write lock once tells a file another program holds from one that can be used.
    const bool ok = inTransaction([&] {
        // For a journal that already has its tables, the transaction is empty and serves to test
        // the lock.
        if (!fresh)
            return true;
        for (const char* statement : kSchema) {
            if (!query.exec(QLatin1StringView(statement)))
                return false;
        }
        // The marks go in with the tables, in one transaction. If any statement fails, the
        // rollback leaves the file without tables or id, and the next opening treats it as fresh
        // again.
        return query.exec(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId)) &&
               query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kFormatVersion));
    });
    if (!ok) {
        *error = problemWith(m_path, query.lastError().isValid() ? query.lastError() : m_failure);
        return false;
    }
    return true;
}

// Runs `body` between BEGIN and COMMIT and returns true after a commit alone. When `body` returns
// false the work is rolled back, but its error is not recorded here: the bodies of append and
// enterSection call fail() themselves, and prepareFile looks in its own query. Calls must not be
// nested, as SQLite refuses a BEGIN inside a transaction.
bool Journal::inTransaction(const std::function<bool()>& body) {
    QSqlQuery begin(m_db);
    // IMMEDIATE takes the write lock at once, so a file held by another program shows up here,
    // before any statement of `body` has run.
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        fail(begin.lastError());
        return false;
    }
    if (!body()) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    QSqlQuery commit(m_db);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        fail(commit.lastError());
        // A COMMIT that fails because the file is busy leaves the transaction open, and the next
        // BEGIN would then fail too.
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    m_lastError.clear();
    m_failure = QSqlError();
    return true;
}

// Kept in two forms: the QSqlError lets prepareFile choose its message by code, and the text is
// what lastError() returns.
void Journal::fail(const QSqlError& error) {
    m_failure = error;
    m_lastError = error.text();
}

// Restores what a program started again needs to go on with the newest section. With no section,
// or if the query fails, m_section stays 0 and the next enterSection begins a new one.
void Journal::loadState() {
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral(
            "SELECT id, competition, date, opened FROM sections ORDER BY id DESC LIMIT 1")) ||
        !query.next())
        return;
    m_section = query.value(0).toLongLong();
    m_sectionCompetition = query.value(1).toString();
    m_sectionDate = QDate::fromString(query.value(2).toString(), Qt::ISODate);
    // The opening time is the starting point, so a section without any rows yet still has a last
    // moment for the night-gap test.
    m_lastRecord = timeOf(query.value(3));

    const QString id = QString::number(m_section);
    // A table name cannot be bound as a parameter, so it is put into the text; the names are the
    // fixed ones listed here. MAX over no rows gives one row holding NULL, hence the isNull test.
    for (const char* table : {"rounds", "delays", "events"}) {
        if (query.exec(QStringLiteral("SELECT MAX(seen) FROM %1 WHERE section = %2")
                           .arg(QLatin1StringView(table), id)) &&
            query.next() && !query.value(0).isNull()) {
            m_lastRecord = std::max(m_lastRecord, timeOf(query.value(0)));
        }
    }
    // Several delays can share one `seen`, as a batch is stamped once, so the newest is found by
    // id.
    if (query.exec(QStringLiteral(
                       "SELECT new_value FROM delays WHERE section = %1 ORDER BY id DESC LIMIT 1")
                       .arg(id)) &&
        query.next())
        m_lastDelay = qint16(query.value(0).toInt());
    if (query.exec(QStringLiteral("SELECT new_value FROM events WHERE section = %1 AND kind = "
                                  "'%2' ORDER BY id DESC LIMIT 1")
                       .arg(id, kindName(EventKind::ScheduleSource))) &&
        query.next())
        m_lastSource = fromName<ScheduleSource>(kSources, query.value(0).toString());
    // These keys let hasRound recognise rounds that were recorded before the restart.
    if (query.exec(QStringLiteral("SELECT categoria, fase, repesca FROM rounds WHERE section = %1")
                       .arg(id))) {
        while (query.next()) {
            m_rounds.insert(roundKey(qint16(query.value(0).toInt()), qint16(query.value(1).toInt()),
                                     qint16(query.value(2).toInt())));
        }
    }
}

bool Journal::hasRound(const RoundSeen& round) const {
    return m_rounds.contains(roundKey(round.categoria, round.fase, round.repesca));
}

// On the section's own date the gap does not matter. Otherwise it must be under 21600 s: after a
// last record at 23:50, one at 00:20 (1800 s) goes on in the section, while one at 08:00 (29400 s)
// does not. A moment earlier than the last record gives a negative gap and also continues.
bool Journal::continuesSection(const QString& competition, const QDateTime& at) const {
    return m_section != 0 && competition == m_sectionCompetition &&
           (at.date() == m_sectionDate ||
            (m_lastRecord.isValid() && m_lastRecord.secsTo(at) < qint64{kNightGapHours} * 3600));
}

bool Journal::enterSection(const QString& competition, const QDateTime& at) {
    if (continuesSection(competition, at))
        return true;

    // Held in a local until the commit, so a failed write leaves the earlier section and its state
    // in place.
    qint64 id = 0;
    const bool ok = inTransaction([&] {
        QSqlQuery insert(m_db);
        insert.prepare(
            QStringLiteral("INSERT INTO sections (competition, date, opened) VALUES (?, ?, ?)"));
        insert.addBindValue(competition);
        insert.addBindValue(at.date().toString(Qt::ISODate));
        insert.addBindValue(timeText(at));
        if (!insert.exec()) {
            fail(insert.lastError());
            return false;
        }
        id = insert.lastInsertId().toLongLong();
        return true;
    });
    if (!ok)
        return false;
    m_section = id;
    m_sectionCompetition = competition;
    m_sectionDate = at.date();
    m_lastRecord = at;
    // The delay, source and rounds belonged to the section just left. Without this, hasRound would
    // claim rounds for the new day that it does not hold.
    m_lastDelay.reset();
    m_lastSource.reset();
    m_rounds.clear();
    return true;
}

bool Journal::append(const Batch& batch) {
    // A section must have been entered or loaded first; with id 0 the rows would belong to no
    // section.
    if (m_section == 0) {
        m_lastError = QStringLiteral("sin sección");
        return false;
    }
    // A refresh in which nothing happened succeeds without taking the write lock. lastError()
    // keeps what it had.
    if (batch.rounds.isEmpty() && batch.delays.isEmpty() && batch.events.isEmpty())
        return true;
    // The batch's own moment stamps each row. The `seen` inside a DelayRecord or EventRecord is
    // not used when writing.
    const QString seen = timeText(batch.seen.at);
    // Collected apart from m_rounds: if a later statement fails, the rows are rolled back and
    // their keys must go with them.
    QSet<quint64> added;
    const bool ok = inTransaction([&] {
        QSqlQuery query(m_db);
        if (!batch.rounds.isEmpty()) {
            // OR IGNORE makes a repeated round harmless: the row already in the section stays as
            // it was, and the rest of the batch still goes in.
            query.prepare(QStringLiteral(
                "INSERT OR IGNORE INTO rounds (section, seen, resolution_ms, categoria, fase, "
                "repesca, grupo, fase_texto, hora, opens_session, follows_break, letter, "
                "column_minutes, couples, couples_per_heat, heats, minutes, fell_back, "
                "delay_before, delay_after) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?)"));
            for (const auto& [r, delay] : batch.rounds) {
                // Bound by position, so these twenty values must keep the order of the column list
                // above. An invalid hour becomes a null string, stored as NULL.
                const QVariantList values{m_section,
                                          seen,
                                          batch.seen.resolutionMs,
                                          r.categoria,
                                          r.fase,
                                          r.repesca,
                                          r.grupo,
                                          r.faseTexto,
                                          r.hora.isValid() ? r.hora.toString(u"HH:mm") : QString(),
                                          int(r.opensSession),
                                          int(r.followsBreak),
                                          r.letter,
                                          r.columnMinutes,
                                          r.couples,
                                          r.couplesPerHeat,
                                          r.heats,
                                          r.minutes,
                                          int(r.estimateFellBack),
                                          delay.first,
                                          delay.second};
                // Positions start over after each exec, so one prepared statement serves all the
                // rounds.
                for (const QVariant& value : values)
                    query.addBindValue(value);
                if (!query.exec()) {
                    fail(query.lastError());
                    return false;
                }
                added.insert(roundKey(r.categoria, r.fase, r.repesca));
            }
        }
        if (!batch.delays.isEmpty()) {
            query.prepare(QStringLiteral(
                "INSERT INTO delays (section, seen, resolution_ms, old_value, new_value, cause) "
                "VALUES (?, ?, ?, ?, ?, ?)"));
            for (const DelayRecord& d : batch.delays) {
                // A first reading has no earlier value, so old_value is stored as NULL and not as
                // a misleading 0.
                for (const QVariant& value :
                     {QVariant(m_section), QVariant(seen), QVariant(batch.seen.resolutionMs),
                      d.cause == DelayCause::FirstReading ? QVariant() : QVariant(d.before),
                      QVariant(d.after), QVariant(causeName(d.cause))})
                    query.addBindValue(value);
                if (!query.exec()) {
                    fail(query.lastError());
                    return false;
                }
            }
        }
        if (!batch.events.isEmpty()) {
            query.prepare(QStringLiteral(
                "INSERT INTO events (section, seen, resolution_ms, kind, old_value, new_value, "
                "detail) VALUES (?, ?, ?, ?, ?, ?, ?)"));
            // `before` and `after` are free text here; for a change of source they hold the words
            // of kSources.
            for (const EventRecord& e : batch.events) {
                for (const QVariant& value :
                     {QVariant(m_section), QVariant(seen), QVariant(batch.seen.resolutionMs),
                      QVariant(kindName(e.kind)), QVariant(e.before), QVariant(e.after),
                      QVariant(e.detail)})
                    query.addBindValue(value);
                if (!query.exec()) {
                    fail(query.lastError());
                    return false;
                }
            }
        }
        return true;
    });
    if (!ok)
        return false;
    // The commit has succeeded, so the rows are in the file and the mirror may follow.
    m_rounds.unite(added);
    // With several delays in a batch the last one stands, matching what loadState would find by
    // the highest id.
    for (const DelayRecord& d : batch.delays)
        m_lastDelay = d.after;
    for (const EventRecord& e : batch.events) {
        if (e.kind == EventKind::ScheduleSource)
            m_lastSource = fromName<ScheduleSource>(kSources, e.after);
    }
    // The later of the two is kept, so a clock set back does not make the section look older than
    // it is.
    m_lastRecord = std::max(m_lastRecord, batch.seen.at);
    return true;
}

std::optional<Contents> readJournal(const QString& path, QString* error, bool lastSectionOnly) {
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("El diario %1 no existe.").arg(quoted(path));
        return std::nullopt;
    }
    const QString name = connectionName("r");
    // Declared outside the block below so that it outlives the connection. The block exists so
    // that the database object and its queries are gone before removeDatabase is called.
    std::optional<Contents> contents;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        // A fresh file passes checkFormat, which suits a writer about to create the tables. A
        // reader has nothing to read in it, so it is reported as not being a journal.
        bool fresh = false;
        if (!db.open()) {
            *error = problemWith(path, db.lastError());
        } else if (*error = checkFormat(db, path, &fresh); error->isEmpty() && fresh) {
            *error = QStringLiteral("El archivo %1 no es un diario de Tarvelo.").arg(quoted(path));
        }
        if (error->isEmpty()) {
            contents = Contents{kFormatVersion, {}};
            QSqlQuery query(db);
            // Rows are read once from first to last, so the driver need not cache those already
            // passed.
            query.setForwardOnly(true);
            // The whole read is one snapshot: a board appending meanwhile does not tear it.
            query.exec(QStringLiteral("BEGIN"));
            // Only the day so far: the rows of the newest section.
            const QString which =
                lastSectionOnly ? QStringLiteral(" WHERE section = (SELECT MAX(id) FROM sections)")
                                : QString();
            // The newest section is found by a subquery in each statement, and the shared snapshot
            // makes them all agree on it even if a board opens another section meanwhile.
            bool ok = query.exec(
                QStringLiteral("SELECT id, competition, date FROM sections%1 ORDER BY id")
                    .arg(lastSectionOnly
                             ? QStringLiteral(" WHERE id = (SELECT MAX(id) FROM sections)")
                             : QString()));
            // Maps a section's id to its position in the list. Positions stay right while the list
            // grows, whereas pointers could be left dangling when it reallocates.
            QHash<qint64, qsizetype> index;
            while (ok && query.next()) {
                Section section;
                section.id = query.value(0).toLongLong();
                section.competition = query.value(1).toString();
                section.date = QDate::fromString(query.value(2).toString(), Qt::ISODate);
                index.insert(section.id, contents->sections.size());
                contents->sections.append(section);
            }
            auto sectionOf = [&](const QVariant& id) -> Section* {
                const auto it = index.constFind(id.toLongLong());
                return it == index.cend() ? nullptr : &contents->sections[*it];
            };
            // From here `ok` chains the statements: after a failure the rest are skipped, so
            // `query` still holds the error that mattered when it is reported below.
            ok = ok &&
                 query.exec(
                     QStringLiteral(
                         "SELECT section, seen, resolution_ms, categoria, fase, repesca, grupo, "
                         "fase_texto, hora, opens_session, follows_break, letter, "
                         "column_minutes, couples, couples_per_heat, heats, minutes, fell_back, "
                         "delay_before, delay_after FROM rounds%1 ORDER BY id")
                         .arg(which));
            while (ok && query.next()) {
                // A row whose section was not loaded has nowhere to go and is passed over.
                Section* section = sectionOf(query.value(0));
                if (!section)
                    continue;
                RoundRecord r;
                // The column numbers follow the SELECT list, so a column added in the middle
                // shifts all those after it. A NULL reads as 0 or empty text, and a missing hour
                // as an invalid QTime.
                r.seen = {wallClockOf(query.value(1)), query.value(2).toLongLong()};
                r.round.categoria = qint16(query.value(3).toInt());
                r.round.fase = qint16(query.value(4).toInt());
                r.round.repesca = qint16(query.value(5).toInt());
                r.round.grupo = query.value(6).toString();
                r.round.faseTexto = query.value(7).toString();
                r.round.hora = QTime::fromString(query.value(8).toString(), u"HH:mm");
                r.round.opensSession = query.value(9).toInt() != 0;
                r.round.followsBreak = query.value(10).toInt() != 0;
                r.round.letter = query.value(11).toString();
                r.round.columnMinutes = qint16(query.value(12).toInt());
                r.round.couples = query.value(13).toLongLong();
                r.round.couplesPerHeat = qint16(query.value(14).toInt());
                r.round.heats = qint16(query.value(15).toInt());
                r.round.minutes = qint16(query.value(16).toInt());
                r.round.estimateFellBack = query.value(17).toInt() != 0;
                r.delayBefore = qint16(query.value(18).toInt());
                r.delayAfter = qint16(query.value(19).toInt());
                section->rounds.append(r);
            }
            ok = ok && query.exec(QStringLiteral("SELECT section, seen, resolution_ms, "
                                                 "old_value, new_value, cause FROM delays%1 "
                                                 "ORDER BY id")
                                      .arg(which));
            while (ok && query.next()) {
                Section* section = sectionOf(query.value(0));
                // A word missing from the table drops that one row and the reading goes on. A NULL
                // old_value, as in a first reading, comes back as 0.
                const auto cause = fromName<DelayCause>(kCauses, query.value(5).toString());
                if (!section || !cause)
                    continue;
                section->delays.append({{wallClockOf(query.value(1)), query.value(2).toLongLong()},
                                        qint16(query.value(3).toInt()),
                                        qint16(query.value(4).toInt()),
                                        *cause});
            }
            ok = ok && query.exec(QStringLiteral("SELECT section, seen, resolution_ms, kind, "
                                                 "old_value, new_value, detail FROM events%1 "
                                                 "ORDER BY id")
                                      .arg(which));
            while (ok && query.next()) {
                // Events follow the same rule: an unknown kind or section skips the row.
                Section* section = sectionOf(query.value(0));
                const auto kind = fromName<EventKind>(kKinds, query.value(3).toString());
                if (!section || !kind)
                    continue;
                section->events.append({{wallClockOf(query.value(1)), query.value(2).toLongLong()},
                                        *kind,
                                        query.value(4).toString(),
                                        query.value(5).toString(),
                                        query.value(6).toString()});
            }
            if (!ok) {
                *error = problemWith(path, query.lastError());
                // What was read before the failure is dropped, so the caller gets a full result or
                // nothing.
                contents.reset();
            }
            // The statement is ended first, so that no open SELECT keeps the snapshot alive after
            // the COMMIT.
            query.finish();
            QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return contents;
}

} // namespace tarvelo::journal

/*
 * Prepares what the board benchmarks run on: generated SQLite databases, the profile that points
 * at each, and boards that read them. A dataset is built on first request and then handed out
 * again from a cache, so changes made through setCfg() stay in its database for later users until
 * resetBoardCfg() puts its three settings back. The variant without indexes is derived from the
 * indexed one, which is therefore made first. Failures are thrown as exceptions, while boxes shown
 * by a board are turned into a skipped benchmark by reportBoxes().
 */
#include "support.h"

#include "data/queries.h"
#include "data/schema.h"
#include "data/timeofday.h"
#include "demo/generator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tarvelo::bench {

// Opened without SQLITE_OPEN_CREATE, so a wrong path is an error instead of a new, empty database.
Sqlite::Sqlite(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail("open " + path);
    // Waits up to 5 seconds for a lock held by another connection to the same file before giving
    // up with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);
}

Sqlite::~Sqlite() {
    // sqlite3_close() refuses to close while a statement is still open, so whatever prepare()
    // returned must be finalized before this object goes away.
    sqlite3_close(m_db);
}

void Sqlite::exec(const std::string& sql) {
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sql);
}

// The caller owns the returned statement and must finalize it. Only the first statement in the
// text is compiled.
sqlite3_stmt* Sqlite::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        fail(sql);
    return statement;
}

std::string Sqlite::scalar(const std::string& sql) {
    sqlite3_stmt* statement = prepare(sql);
    std::string value;
    const int rc = sqlite3_step(statement);
    // An SQL NULL gives a null pointer, so it leaves the value empty just as a missing row does.
    if (rc == SQLITE_ROW && sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // Finalized before the result is judged, so that a failure does not leave the statement open
    // on the connection.
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(sql);
    return value;
}

// The message is the connection's latest error, so call this before another call on the connection
// replaces it.
void Sqlite::fail(const std::string& what) const {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(m_db));
}

// The name serves as directory name, as the key for demo::demoSize() and in messages.
const char* nameOf(Scale scale) {
    return scale == Scale::Season ? "season" : "competition";
}

namespace {

// The same files on every run: a fixed seed and a fixed time of day, noon, with about two fifths
// of each competition's day scored before it.
constexpr quint32 kSeed = 20261213;
const QTime kNow(12, 0);

// The application on the offscreen platform. It is never destroyed: the benchmark library's
// main returns before it could be, and torn down after main, once Qt's own globals are gone,
// it crashes.
void startApplication() {
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals of this call.
    static int argc = 1;
    static char name[] = "tarvelo_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

// The temporary directory of the run, kept to the end of the process.
const QTemporaryDir& runDirectory() {
    // Made at the first call; its destructor deletes the directory and the databases in it when
    // the process exits.
    static const QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary directory");
    return dir;
}

void writeProfile(const Dataset& data) {
    QFile profile(QDir(data.dir).filePath(QStringLiteral("Sarmelanto.ini")));
    if (!profile.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the profile");
    profile.write(QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(data.path).toUtf8());
}

// Reads back what the benchmarks need: the pending groups of the configured competition and the
// size of the file.
void describe(Dataset& data) {
    Sqlite db(data.pathUtf8);
    data.codigo = QString::fromStdString(
        db.scalar("SELECT valor FROM cfg WHERE variable = 'tarvelo_codcompeticion'"));
    data.pendingSql = sConsultaPendientes(data.codigo, data.codigo).toStdString();
    // count(*) gives a row even for an empty table, so the conversion gets "0" and not an empty
    // text, on which it would throw.
    data.scheduleRows = std::stoi(db.scalar("SELECT count(*) FROM tarvelo"));
    data.scores = std::stoll(db.scalar("SELECT count(*) FROM puntuaciones"));
    data.couples = std::stoll(db.scalar("SELECT count(*) FROM dorsales"));

    sqlite3_stmt* pending = db.prepare(data.pendingSql);
    // The column is found by name, ignoring case. If it is absent, hora stays -1, firstPending
    // stays invalid and the check at the end throws.
    int hora = -1;
    for (int c = 0; c < sqlite3_column_count(pending); ++c) {
        if (QString::fromUtf8(sqlite3_column_name(pending, c)).toLower() == QLatin1String("hora"))
            hora = c;
    }
    data.pendingRows = 0;
    while (sqlite3_step(pending) == SQLITE_ROW) {
        // Only the first row supplies the time; the loop runs on to count the rest.
        if (data.pendingRows++ == 0 && hora >= 0) {
            const auto time = timeofday::parse(QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(pending, hora))));
            if (time)
                data.firstPending = *time;
        }
    }
    sqlite3_finalize(pending);
    if (data.pendingRows == 0 || !data.firstPending.isValid())
        throw std::runtime_error(std::string("the ") + nameOf(data.scale) +
                                 " database has no pending group");
}

std::unique_ptr<Dataset> makeDataset(Scale scale, bool indexes) {
    startApplication();
    auto data = std::make_unique<Dataset>();
    data->scale = scale;
    data->indexes = indexes;
    const QString name = QString::fromLatin1(nameOf(scale)) +
                         (indexes ? QString() : QStringLiteral("-without-indexes"));
    // Each variant has a directory of its own, such as "season" and "season-without-indexes",
    // because the profile and log file names are the same in all of them.
    data->dir = QDir(runDirectory().path()).filePath(name);
    if (!QDir().mkpath(data->dir))
        throw std::runtime_error("cannot make " + data->dir.toStdString());
    data->path = QDir(data->dir).filePath(QStringLiteral("competicion.db"));
    data->pathUtf8 = data->path.toStdString();

    if (indexes) {
        const auto size = demo::demoSize(QString::fromLatin1(nameOf(scale)));
        if (!size)
            throw std::logic_error("no demo size");
        demo::generateDemo(data->path, kSeed, *size, kNow);
    } else {
        // A copy of the indexed file with the recommended indexes dropped.
        {
            Sqlite source(dataset(scale, true).pathUtf8);
            // VACUUM INTO writes a compact copy to a new file and leaves the source as it was. The
            // enclosing block closes the source connection before the copy is opened.
            sqlite3_stmt* copy = source.prepare("VACUUM INTO ?");
            sqlite3_bind_text(copy, 1, data->pathUtf8.c_str(), -1, SQLITE_TRANSIENT);
            const int rc = sqlite3_step(copy);
            sqlite3_finalize(copy);
            if (rc != SQLITE_DONE)
                source.fail("VACUUM INTO");
        }
        Sqlite copy(data->pathUtf8);
        // WAL mode is recorded in the database file, so connections opened later use it as well.
        copy.exec("PRAGMA journal_mode = WAL");
        for (const schema::Index& index : schema::recommendedIndexes())
            copy.exec(std::string("DROP INDEX IF EXISTS ") + index.name);
    }
    // Both steps need the finished database: the profile names its path, and describe() queries
    // it.
    writeProfile(*data);
    describe(*data);
    std::fprintf(stderr,
                 "%s database%s: %d schedule rows, %lld scores, %lld couples; competition %s has "
                 "%d pending groups from %s (SQLite %s)\n",
                 nameOf(scale), indexes ? "" : " without indexes", data->scheduleRows, data->scores,
                 data->couples, qUtf8Printable(data->codigo), data->pendingRows,
                 qUtf8Printable(data->firstPending.toString(QStringLiteral("HH:mm"))),
                 sqlite3_libversion());
    return data;
}

} // namespace

const Dataset& dataset(Scale scale, bool indexes) {
    static std::map<std::pair<Scale, bool>, std::unique_ptr<Dataset>> made;
    // A request without indexes calls dataset() again and adds a second entry while this reference
    // is held; std::map keeps references valid across insertions. If makeDataset() throws, the
    // slot stays null and the next call tries again.
    auto& slot = made[{scale, indexes}];
    if (!slot)
        slot = makeDataset(scale, indexes);
    return *slot;
}

void setCfg(const Dataset& data, const std::string& variable, const std::string& value) {
    Sqlite db(data.pathUtf8);
    sqlite3_stmt* update = db.prepare("UPDATE cfg SET valor = ? WHERE variable = ?");
    sqlite3_bind_text(update, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(update, 2, variable.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(update);
    sqlite3_finalize(update);
    if (rc != SQLITE_DONE)
        db.fail("UPDATE cfg");
    // An UPDATE that matches no row also ends in SQLITE_DONE, so a mistyped variable shows only in
    // this count. A matched row counts even if its value was already the same.
    if (sqlite3_changes(db.handle()) != 1)
        throw std::runtime_error("no cfg row " + variable);
}

void resetBoardCfg(const Dataset& data, bool scroll) {
    // retraso_letrero 32767: a scroll step at every tick of a timed loop shorter than that.
    setCfg(data, "retraso_letrero", scroll ? "32767" : "1");
    setCfg(data, "dif_hora", "0");
    setCfg(data, "act_tarvelo_auto", "S");
}

// Members are constructed in declaration order, so boxes, clock and windowSystem must stay
// declared before parts, which receives them here.
Board::Board(const Dataset& data, bool journal)
    : parts(boxes, clock, windowSystem,
            {QDir(data.dir).filePath(QStringLiteral("Sarmelanto.ini")),
             QDir(data.dir).filePath(QStringLiteral("Tarvelo.log")), QString(),
             journal ? QDir(data.dir).filePath(QStringLiteral("Tarvelo-diario.sqlite"))
                     : QString()}) {}

void Board::startAndShowList(const Dataset& data) {
    // Set before start-up, so that start-up and the first refresh already run at the time of the
    // first pending group.
    clock.set(data.firstPending);
    parts.start();
    window.show();
    cycle.runKeyCommand(u'c');
    QCoreApplication::processEvents();
}

int Board::paintedEntries() {
    // Two printed lines make one entry: 10 lines give 5, and an odd line left over is dropped.
    return static_cast<int>(window.PicGrupos().printedLines().size() / 2);
}

QString connectionName(const char* prefix) {
    // One counter serves all prefixes: "a" and then "b" give "a1" and "b2".
    static int serial = 0;
    return QString::fromLatin1(prefix) + QString::number(++serial);
}

// Returns true when a box was shown, so the caller can stop. Only the first box is reported, cut
// to 200 characters.
bool reportBoxes(benchmark::State& state, const Board& board) {
    if (board.boxes.shown().isEmpty())
        return false;
    state.SkipWithError(
        ("the board showed a box: " + board.boxes.shown().constFirst().text.left(200).toStdString())
            .c_str());
    return true;
}

void removeLogs(const Board& board) {
    QFile::remove(board.parts.places.logFile);
    if (!board.parts.places.journalFile.isEmpty()) {
        // SQLite may keep "-wal" and "-shm" files beside a database; they go with it, so that no
        // old log is left next to a new journal.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(board.parts.places.journalFile + QLatin1StringView(suffix));
    }
}

} // namespace tarvelo::bench

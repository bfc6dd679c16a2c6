// Benchmarks of the board's tick on a competition-sized database: the scroll step that runs
// between refreshes, the refresh that finds the same first group, and the pending-groups query
// on its own, through the SQLite C API (the baseline) and through our database layer.
#include "board/frmtarvelo.h"
#include "board/windowsystem.h"
#include "data/config.h"
#include "data/database.h"
#include "data/queries.h"
#include "data/schema.h"
#include "delay/clock.h"
#include "diag/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tarvelo;

namespace {

// ---------------------------------------------------------------------------------------------
// The SQLite C API, with failures as exceptions.

class Sqlite {
public:
    explicit Sqlite(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("open");
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Sqlite() { sqlite3_close(m_db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    sqlite3* handle() const { return m_db; }

    void exec(const std::string& sql) {
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }

    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            fail(sql);
        return statement;
    }

    // Binds the values in order, runs the statement to its end and resets it for the next use.
    template <typename... Values>
    void run(sqlite3_stmt* statement, const Values&... values) {
        int index = 0;
        (bind(statement, ++index, values), ...);
        if (sqlite3_step(statement) != SQLITE_DONE)
            fail("step");
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + ": " + sqlite3_errmsg(m_db));
    }

private:
    static void bind(sqlite3_stmt* statement, int index, int value) {
        sqlite3_bind_int(statement, index, value);
    }
    static void bind(sqlite3_stmt* statement, int index, std::nullptr_t) {
        sqlite3_bind_null(statement, index);
    }
    static void bind(sqlite3_stmt* statement, int index, const std::string& value) {
        sqlite3_bind_text(statement, index, value.c_str(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    }

    sqlite3* m_db = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The competition: a deterministic day of a large open.

constexpr int kSeed = 20240601;
constexpr int kScheduleRows = 300;
constexpr int kBreakRows = 12;
constexpr int kScores = 20000;

// A fixed seed and a fixed way from the engine's numbers to a range: the same database on every
// machine and standard library.
class Dice {
public:
    int between(int low, int high) {
        return low + static_cast<int>(m_engine() % static_cast<std::uint32_t>(high - low + 1));
    }

private:
    std::mt19937 m_engine{kSeed};
};

struct Round {
    int categoria;
    int fase;
    int repesca;
    int parejas;
    int bailes;
    std::string nombre;
};

struct ScheduleRow {
    int round; // index into the rounds; -1 for a round-99 entry
    std::string grupo;
    std::string fase;
    bool inicioSesion = false;
};

std::string hhmm(int minutes) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

// Fills a new competition database: 72 categories of four schedule rows each, interleaved over
// the day with twelve round-99 entries, couples for every round, and 20,000 scores over the
// rounds that start in the first half of the schedule.
void fillCompetition(const std::string& path) {
    Dice dice;
    Sqlite db(path);
    db.exec("BEGIN");

    db.exec("INSERT INTO competiciones (codigo, descripcion) VALUES (1, 'Open Internacional de "
            "Baile Deportivo')");
    for (const QString& column : schema::timingColumns()) {
        const bool final = column.startsWith(QLatin1String("Final"));
        const int minutes = final ? dice.between(8, 14) : dice.between(3, 6);
        db.exec("UPDATE competiciones SET " + column.toStdString() + " = " +
                std::to_string(minutes) + " WHERE codigo = 1");
    }

    // Categories: style, level letter, age group.
    const char* const estilos[] = {"Lat", "Std"};
    const char* const edades[] = {"Juv", "Jun1", "Jun2", "Adul", "Sen1", "Sen2"};
    const char letras[] = "ABCDEF";
    sqlite3_stmt* categoria = db.prepare("INSERT INTO categorias (codigo, descripcion, "
                                         "id_categoria, dorsales_tanda, rec_parcial_bailes) "
                                         "VALUES (?, ?, ?, ?, ?)");
    std::vector<Round> rounds;
    std::vector<std::vector<ScheduleRow>> byCategory;
    int codigo = 0;
    for (const char* estilo : estilos) {
        for (const char* edad : edades) {
            for (int l = 0; l < 6; ++l) {
                ++codigo;
                const std::string letra(1, letras[l]);
                const std::string nombre = std::string(estilo) + ' ' + letra + ' ' + edad;
                db.run(categoria, codigo, nombre, letra, dice.between(6, 12),
                       codigo % 17 == 0 ? 1 : 0);

                // Four rows: two heats of round 1, round 1 and its repechage, or a round more.
                const int bailes = estilo[0] == 'L' ? 5 : 5 - dice.between(0, 2);
                int parejas = dice.between(14, 40);
                std::vector<ScheduleRow> rows;
                auto addRound = [&](int fase, int repesca, int couples, const std::string& name,
                                    int heats) {
                    rounds.push_back({codigo, fase, repesca, couples, bailes, name});
                    for (int h = 1; h <= heats; ++h) {
                        const std::string grupo =
                            heats > 1 ? nombre + " (" + std::to_string(h) + ")" : nombre;
                        rows.push_back({static_cast<int>(rounds.size()) - 1, grupo, name});
                    }
                };
                switch (dice.between(0, 2)) {
                case 0:
                    addRound(1, 0, parejas, "1/4 Final", 2);
                    break;
                case 1:
                    addRound(1, 0, parejas, "1ª Ronda", 1);
                    addRound(1, 1, parejas / 3, "Repesca", 1);
                    break;
                default:
                    addRound(1, 0, parejas, "1ª Ronda", 1);
                    parejas = std::max(12, parejas * 2 / 3);
                    addRound(2, 0, parejas, "1/4 Final", 1);
                    break;
                }
                const int semifinal = rounds.back().fase + 1;
                addRound(semifinal, 0, 12, "Semifinal", 1);
                addRound(semifinal + 1, 0, dice.between(6, 7), "Final", 1);
                byCategory.push_back(std::move(rows));
            }
        }
    }
    sqlite3_finalize(categoria);

    // The day: categories interleaved, each in its own order, with a round-99 entry every 25
    // rows (the lunch break in the middle, a session start after it).
    std::vector<std::size_t> next(byCategory.size(), 0);
    std::vector<ScheduleRow> day;
    const char* const pausas[] = {"Ceremonia de apertura", "Descanso", "Entrega de Trofeos"};
    while (static_cast<int>(day.size()) < kScheduleRows) {
        if (day.size() % 25 == 12) {
            const int n = static_cast<int>(day.size() / 25);
            const std::string nombre = n == 0   ? pausas[0]
                                       : n == 6 ? std::string("Comida")
                                                : pausas[1 + n % 2];
            day.push_back({-1, nombre, nombre});
            continue;
        }
        std::vector<std::size_t> open;
        for (std::size_t c = 0; c < byCategory.size(); ++c) {
            if (next[c] < byCategory[c].size())
                open.push_back(c);
        }
        const std::size_t c =
            open[static_cast<std::size_t>(dice.between(0, static_cast<int>(open.size()) - 1))];
        day.push_back(byCategory[c][next[c]++]);
    }
    day.front().inicioSesion = true;
    day[6 * 25 + 13].inicioSesion = true;

    sqlite3_stmt* horario =
        db.prepare("INSERT INTO tarvelo (cod_competicion, hora, numfase, repesca, cod_categoria, "
                   "grupo, fase, inicio_sesion) VALUES (1, ?, ?, ?, ?, ?, ?, ?)");
    int breaks = 0;
    int minuto = 9 * 60;
    std::vector<bool> scored(rounds.size(), false);
    for (std::size_t i = 0; i < day.size(); ++i) {
        const ScheduleRow& row = day[i];
        const std::string hora = hhmm(minuto);
        if (row.round < 0) {
            ++breaks;
            db.run(horario, hora, 99, 0, 0, row.grupo, row.fase, nullptr);
            minuto += dice.between(5, 15);
        } else {
            const Round& r = rounds[static_cast<std::size_t>(row.round)];
            if (row.inicioSesion)
                db.run(horario, hora, r.fase, r.repesca, r.categoria, row.grupo, row.fase, 1);
            else
                db.run(horario, hora, r.fase, r.repesca, r.categoria, row.grupo, row.fase, nullptr);
            // A round that starts in the first half of the day has been danced and scored.
            if (i < day.size() / 2)
                scored[static_cast<std::size_t>(row.round)] = true;
            minuto += dice.between(1, 2);
        }
    }
    sqlite3_finalize(horario);
    if (breaks != kBreakRows)
        throw std::logic_error("round-99 entries: " + std::to_string(breaks));

    // Couples of every round; the first dorsal of a category is its code times 100.
    sqlite3_stmt* dorsal = db.prepare(
        "INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES (?, ?, ?, ?)");
    for (const Round& r : rounds) {
        for (int p = 0; p < r.parejas; ++p)
            db.run(dorsal, r.categoria, r.fase, r.repesca, r.categoria * 100 + p);
    }
    sqlite3_finalize(dorsal);

    // Scores of the danced rounds, in proportion to couples times dances.
    long weight = 0;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        if (scored[i])
            weight += rounds[i].parejas * rounds[i].bailes;
    }
    std::vector<int> quota(rounds.size(), 0);
    int placed = 0;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        if (scored[i]) {
            quota[i] =
                static_cast<int>(long(kScores) * rounds[i].parejas * rounds[i].bailes / weight);
            placed += quota[i];
        }
    }
    for (std::size_t i = 0; placed < kScores; i = (i + 1) % rounds.size()) {
        if (scored[i]) {
            ++quota[i];
            ++placed;
        }
    }
    const char* const bailesLatinos[] = {"S", "CH", "R", "PD", "J"};
    const char* const bailesStandard[] = {"W", "T", "VW", "F", "Q"};
    sqlite3_stmt* puntuacion =
        db.prepare("INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, juez, baile, "
                   "puntuacion) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const Round& r = rounds[i];
        const bool latino = r.categoria <= 36;
        for (int s = 0; s < quota[i]; ++s) {
            const int pareja = s % r.parejas;
            const int baile = (s / r.parejas) % r.bailes;
            const int juez = s / (r.parejas * r.bailes);
            db.run(puntuacion, r.categoria, r.fase, r.repesca, r.categoria * 100 + pareja,
                   std::string(1, static_cast<char>('A' + juez % 26)),
                   std::string(latino ? bailesLatinos[baile] : bailesStandard[baile]),
                   dice.between(0, 1));
        }
    }
    sqlite3_finalize(puntuacion);

    // The settings keep their defaults; these three make the board follow competition 1.
    db.exec("UPDATE cfg SET valor = 'Auto' WHERE variable = 'Control_tarvelo'");
    db.exec("UPDATE cfg SET valor = 'S' WHERE variable = 'generar_tarvelo'");
    db.exec("UPDATE cfg SET valor = '1' WHERE variable = 'tarvelo_codcompeticion'");
    db.exec("COMMIT");
}

// ---------------------------------------------------------------------------------------------
// The environment every benchmark shares: the database, the profile and the working directory.

struct Competition {
    QString path;
    std::string pathUtf8;
    std::string pendingSql;
    QTime firstPending; // scheduled time of the first pending group
    int pendingRows = 0;
};

Competition makeCompetition(const QTemporaryDir& dir);

// The application on the offscreen platform. It is never destroyed: the benchmark library's
// main returns before it could be, and torn down after main, once Qt's own globals are gone,
// it crashes.
QApplication* startApplication() {
    static int argc = 1;
    static char name[] = "tarvelo_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
}

// Made at the first use and kept to the end: the application and a temporary working directory
// that holds the profile, the database and the log.
class Environment {
public:
    Environment() {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary directory");
        QDir::setCurrent(m_dir.path());
        competition = makeCompetition(m_dir);
        QFile profile(QDir(m_dir.path()).filePath(QStringLiteral("Sarmelanto.ini")));
        if (!profile.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the profile");
        profile.write(QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(competition.path).toUtf8());
        profile.close();
        qputenv("SARMELANTO_INI_DIR", m_dir.path().toLocal8Bit());
        std::fprintf(
            stderr,
            "competition: %d schedule rows, %d scores, %d pending groups from %s (SQLite %s)\n",
            kScheduleRows, kScores, competition.pendingRows,
            competition.firstPending.toString(QStringLiteral("HH:mm")).toUtf8().constData(),
            sqlite3_libversion());
    }
    ~Environment() { QDir::setCurrent(m_previousDir); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    QApplication* m_app = startApplication();
    QString m_previousDir = QDir::currentPath();
    QTemporaryDir m_dir;

public:
    Competition competition;
};

// The shared competition, or null after marking the benchmark failed when it cannot be made.
const Competition* competitionFor(benchmark::State& state) {
    try {
        static const Environment environment;
        return &environment.competition;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return nullptr;
    }
}

void setCfg(const Competition& competition, const std::string& variable, const std::string& value) {
    Sqlite db(competition.pathUtf8);
    sqlite3_stmt* update = db.prepare("UPDATE cfg SET valor = ? WHERE variable = ?");
    db.run(update, value, variable);
    sqlite3_finalize(update);
    if (sqlite3_changes(db.handle()) != 1)
        throw std::runtime_error("no cfg row " + variable);
}

// A board as the program makes it, with a fixed clock and a window system that never waits.
struct Board {
    explicit Board(const QString& connection) : db(connection) {
        window.setWindowSystem(windowSystem);
    }
    Database db;
    RecordingMessageBoxes boxes;
    Config cfg{db, boxes};
    FixedClock clock;
    FrmTarvelo window{db, cfg, boxes, clock};
    RecordingWindowSystem windowSystem;

    // Start-up, the window shown, the operator's "c" (the first refresh), and the events that
    // paint it.
    void startAndShowList(const Competition& competition) {
        clock.set(competition.firstPending);
        window.Arrancar();
        window.show();
        window.runKeyCommand(u'c');
        QCoreApplication::processEvents();
    }
};

QString connectionName(const char* prefix) {
    static int serial = 0;
    return QString::fromLatin1(prefix) + QString::number(++serial);
}

// Runs the set-up of a benchmark; a failure marks the benchmark failed instead of ending the run.
template <typename Steps>
bool setUp(benchmark::State& state, const Steps& steps) {
    try {
        steps();
        return true;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return false;
    }
}

bool reportBoxes(benchmark::State& state, const Board& board) {
    if (board.boxes.shown().isEmpty())
        return false;
    state.SkipWithError(
        ("the board showed a box: " + board.boxes.shown().constFirst().text.left(200).toStdString())
            .c_str());
    return true;
}

// ---------------------------------------------------------------------------------------------
// The benchmarks.

constexpr int kScrollTicks = 30000; // under retraso_letrero - 1: every timed tick scrolls

void BM_ScrollStepTick(benchmark::State& state) {
    const Competition* competition = competitionFor(state);
    if (!competition)
        return;
    Board board(connectionName("bench-scroll-"));
    if (!setUp(state,
               [&] {
                   setCfg(*competition, "retraso_letrero", "32767");
                   board.startAndShowList(*competition);
               }) ||
        reportBoxes(state, board))
        return;
    const qint16 ticksBefore = board.window.grupoEnCurso().iTicks;

    for (auto _ : state)
        board.window.tick();

    const qint64 scrolled = board.window.grupoEnCurso().iTicks - ticksBefore;
    if (scrolled != static_cast<qint64>(state.iterations()))
        state.SkipWithError("a timed tick was not a scroll step");
    reportBoxes(state, board);
}
BENCHMARK(BM_ScrollStepTick)
    ->Iterations(kScrollTicks)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_RefreshFirstGroupUnchanged(benchmark::State& state) {
    const Competition* competition = competitionFor(state);
    if (!competition)
        return;
    Board board(connectionName("bench-refresh-"));
    if (!setUp(state,
               [&] {
                   setCfg(*competition, "retraso_letrero", "1");
                   board.startAndShowList(*competition);
               }) ||
        reportBoxes(state, board))
        return;
    const QString clave = board.window.grupoEnCurso().sClaveGrupo;
    if (clave.isEmpty()) {
        state.SkipWithError("the first refresh painted no group");
        return;
    }

    for (auto _ : state)
        board.window.tick();

    if (board.window.grupoEnCurso().sClaveGrupo != clave || board.window.sSQL().isEmpty())
        state.SkipWithError("a timed tick did not stop at the unchanged first group");
    reportBoxes(state, board);
    state.counters["pending"] = competition->pendingRows;
    // The log grows by one query a refresh; start the next run with an empty one.
    QFile::remove(QStringLiteral("Tarvelo.log"));
}
BENCHMARK(BM_RefreshFirstGroupUnchanged)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_PendingQuerySqliteCApi(benchmark::State& state) {
    const Competition* competition = competitionFor(state);
    if (!competition)
        return;
    std::unique_ptr<Sqlite> connection;
    if (!setUp(state, [&] { connection = std::make_unique<Sqlite>(competition->pathUtf8); }))
        return;
    Sqlite& db = *connection;
    const std::string& sql = competition->pendingSql;
    std::int64_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &statement,
                               nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db.handle()));
            break;
        }
        const int columns = sqlite3_column_count(statement);
        int rc;
        rows = 0;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    benchmark::DoNotOptimize(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_TEXT:
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
                    benchmark::DoNotOptimize(sqlite3_column_bytes(statement, c));
                    break;
                case SQLITE_BLOB:
                    benchmark::DoNotOptimize(sqlite3_column_blob(statement, c));
                    benchmark::DoNotOptimize(sqlite3_column_bytes(statement, c));
                    break;
                default:
                    break;
                }
            }
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) {
            state.SkipWithError(sqlite3_errstr(rc));
            break;
        }
    }
    state.counters["pending"] = static_cast<double>(rows);
}
BENCHMARK(BM_PendingQuerySqliteCApi)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_PendingQueryDatabaseLayer(benchmark::State& state) {
    const Competition* competition = competitionFor(state);
    if (!competition)
        return;
    Database db(connectionName("bench-layer-"));
    if (!setUp(state, [&] { db.open(competition->path, false); }))
        return;
    const QString sql = QString::fromStdString(competition->pendingSql);
    qsizetype rows = 0;
    try {
        for (auto _ : state) {
            const Recordset rs = db.openRecordset(sql);
            rows = rs.rowCount();
            benchmark::DoNotOptimize(rows);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    state.counters["pending"] = static_cast<double>(rows);
}
BENCHMARK(BM_PendingQueryDatabaseLayer)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Makes the database in the temporary directory and reads back what the benchmarks need.
Competition makeCompetition(const QTemporaryDir& dir) {
    Competition competition;
    competition.path = QDir(dir.path()).filePath(QStringLiteral("competicion.db"));
    competition.pathUtf8 = competition.path.toStdString();
    schema::createCompetitionDatabase(competition.path);
    fillCompetition(competition.pathUtf8);

    competition.pendingSql =
        sConsultaPendientes(QStringLiteral("1"), QStringLiteral("1")).toStdString();
    Sqlite db(competition.pathUtf8);
    sqlite3_stmt* pending = db.prepare(competition.pendingSql);
    while (sqlite3_step(pending) == SQLITE_ROW) {
        if (competition.pendingRows++ == 0) {
            constexpr int kHora = 2; // columns: id, cod_competicion, hora, ...
            const QString text = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(pending, kHora)));
            competition.firstPending = QTime::fromString(text, QStringLiteral("HH:mm"));
        }
    }
    sqlite3_finalize(pending);
    if (competition.pendingRows == 0 || !competition.firstPending.isValid())
        throw std::runtime_error("the generated competition has no pending group");
    return competition;
}

} // namespace

BENCHMARK_MAIN();

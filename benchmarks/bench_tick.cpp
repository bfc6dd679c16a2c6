// Benchmarks of the board itself: the configuration read of every tick, the scroll step between
// refreshes, the refreshes (the database unchanged, another program's commit that leaves the
// first group where it was, a change of the first group that repaints the list) and the delay
// computation of a finished round.
#include "data/timeofday.h"
#include "delay/banner.h"
#include "delay/delaycomputation.h"
#include "support.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <stdexcept>
#include <string>

using namespace tarvelo;
using namespace tarvelo::bench;

namespace {

Scale scaleOf(const benchmark::State& state) {
    return static_cast<Scale>(state.range(0));
}

void BM_ConfigRead(benchmark::State& state) {
    Database db(connectionName("bench-cfg-"));
    RecordingMessageBoxes boxes;
    if (!setUp(state, [&] { db.open(dataset(Scale::Competition).path, false); }))
        return;
    Config cfg(db, boxes);
    const QString variable = QStringLiteral("Control_tarvelo");
    for (auto _ : state)
        benchmark::DoNotOptimize(cfg.sValorCfg(variable));
    if (!boxes.shown().isEmpty())
        state.SkipWithError("the read showed a box");
}
BENCHMARK(BM_ConfigRead)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

constexpr int kScrollTicks = 30000; // under retraso_letrero - 1: every timed tick scrolls

void BM_ScrollStepTick(benchmark::State& state) {
    const Dataset* data = nullptr;
    std::unique_ptr<Board> board;
    if (!setUp(state,
               [&] {
                   data = &dataset(Scale::Competition);
                   resetBoardCfg(*data, true);
                   board = std::make_unique<Board>(*data);
                   board->startAndShowList(*data);
               }) ||
        reportBoxes(state, *board))
        return;
    const qint16 ticksBefore = board->cycle.grupoEnCurso().iTicks;

    for (auto _ : state)
        board->cycle.tick();

    const qint64 scrolled = board->cycle.grupoEnCurso().iTicks - ticksBefore;
    if (scrolled != static_cast<qint64>(state.iterations()))
        state.SkipWithError("a timed tick was not a scroll step");
    reportBoxes(state, *board);
}
BENCHMARK(BM_ScrollStepTick)
    ->Iterations(kScrollTicks)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The kinds of refresh.
enum class Refresh {
    Unchanged,       // nobody committed since the last refresh: the rows already read are reused
    AfterCommit,     // another connection committed a score change; the first group stays
    FirstGroupMoves, // another connection moved the delay (dif_hora 0, 1, 0, ...): new key, repaint
};

void refreshBenchmark(benchmark::State& state, Refresh kind) {
    const Dataset* data = nullptr;
    std::unique_ptr<Board> board;
    std::unique_ptr<Sqlite> other; // the scoring program's connection
    sqlite3_stmt* write = nullptr;
    if (!setUp(state,
               [&] {
                   data = &dataset(scaleOf(state));
                   resetBoardCfg(*data);
                   // Without this the board's own delay computation would write dif_hora over the
                   // other connection's value at every change of the first group.
                   if (kind == Refresh::FirstGroupMoves)
                       setCfg(*data, "act_tarvelo_auto", "N");
                   board = std::make_unique<Board>(*data, state.range(1) != 0);
                   board->startAndShowList(*data);
                   other = std::make_unique<Sqlite>(data->pathUtf8);
                   if (kind == Refresh::AfterCommit) {
                       // A score of a round already danced: the pending groups stay the same.
                       write = other->prepare(
                           "UPDATE puntuaciones SET puntuacion = 1 - puntuacion WHERE id = "
                           "(SELECT min(id) FROM puntuaciones)");
                   } else if (kind == Refresh::FirstGroupMoves) {
                       write = other->prepare("UPDATE cfg SET valor = CASE valor WHEN '0' THEN '1' "
                                              "ELSE '0' END WHERE variable = 'dif_hora'");
                   }
               }) ||
        reportBoxes(state, *board))
        return;
    const QString firstKey = board->cycle.grupoEnCurso().sClaveGrupo;
    if (firstKey.isEmpty()) {
        state.SkipWithError("the first refresh painted no group");
        return;
    }

    QString previousKey = firstKey;
    std::int64_t keyChanges = 0;
    for (auto _ : state) {
        if (write) {
            state.PauseTiming();
            const int rc = sqlite3_step(write);
            sqlite3_reset(write);
            if (rc != SQLITE_DONE) {
                state.SkipWithError(sqlite3_errmsg(other->handle()));
                break;
            }
            const QString& key = board->cycle.grupoEnCurso().sClaveGrupo;
            if (key != previousKey) {
                ++keyChanges;
                previousKey = key;
            }
            state.ResumeTiming();
        }
        board->cycle.tick();
    }
    sqlite3_finalize(write);

    const QString& lastKey = board->cycle.grupoEnCurso().sClaveGrupo;
    if (lastKey != previousKey)
        ++keyChanges;
    if (board->cycle.sSQL().isEmpty())
        state.SkipWithError("a timed tick was no refresh");
    else if (kind != Refresh::FirstGroupMoves && lastKey != firstKey)
        state.SkipWithError("the first group changed");
    else if (kind == Refresh::FirstGroupMoves && keyChanges != state.iterations())
        state.SkipWithError("a timed refresh kept the first group");
    else if (kind == Refresh::FirstGroupMoves && board->paintedEntries() != 10)
        state.SkipWithError("the last refresh did not paint 10 entries");
    reportBoxes(state, *board);
    state.counters["pending"] = data->pendingRows;
    state.counters["painted"] = board->paintedEntries();
    removeLogs(*board);
}

void BM_RefreshDatabaseUnchanged(benchmark::State& state) {
    refreshBenchmark(state, Refresh::Unchanged);
}
void BM_RefreshAfterCommitFirstGroupUnchanged(benchmark::State& state) {
    refreshBenchmark(state, Refresh::AfterCommit);
}
void BM_RefreshFirstGroupChangesPaint10(benchmark::State& state) {
    refreshBenchmark(state, Refresh::FirstGroupMoves);
}

// Each at both scales, without and with the journal of the day (where a refresh that moves the
// first group also records a delay changed from outside).
void scales(benchmark::internal::Benchmark* b) {
    b->ArgNames({"season", "journal"})->ArgsProduct({{0, 1}, {0, 1}});
    b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_RefreshDatabaseUnchanged)->Apply(scales);
BENCHMARK(BM_RefreshAfterCommitFirstGroupUnchanged)->Apply(scales);
BENCHMARK(BM_RefreshFirstGroupChangesPaint10)->Apply(scales);

// The delay computation when a first round (3) of a category with couples leaves the head of
// the board: the category, the couples and the heat size, the estimate, and the UPDATE of
// dif_hora with its log line.
void BM_CalcularRetrasoRound3(benchmark::State& state) {
    const Dataset* data = nullptr;
    Database db(connectionName("bench-delay-"));
    RecordingMessageBoxes boxes;
    std::unique_ptr<Config> cfg;
    FixedClock clock;
    RecordingDelayBanner banner;
    QTime hora;
    qint16 categoria = 0;
    if (!setUp(state, [&] {
            data = &dataset(Scale::Competition);
            resetBoardCfg(*data);
            Sqlite sqlite(data->pathUtf8);
            const std::string row =
                "SELECT hora || '|' || cod_categoria FROM tarvelo WHERE cod_competicion = " +
                data->codigo.toStdString() +
                " AND numfase = 3 AND repesca = 0 AND cod_categoria IN (SELECT cod_categoria FROM "
                "dorsales WHERE fase = 3 AND repesca = 0) ORDER BY hora LIMIT 1";
            const QStringList found = QString::fromStdString(sqlite.scalar(row)).split(u'|');
            if (found.size() != 2)
                throw std::runtime_error("no round 3 with couples");
            const auto time = timeofday::parse(found[0]);
            if (!time)
                throw std::runtime_error("no time of day: " + found[0].toStdString());
            hora = *time;
            categoria = static_cast<qint16>(found[1].toInt());
            db.open(data->path, false);
            cfg = std::make_unique<Config>(db, boxes);
            clock.set(hora.addSecs(20 * 60));
        }))
        return;
    DelayComputation delay(db, *cfg, clock, banner,
                           QDir(data->dir).filePath(QStringLiteral("delay.log")));
    qint16 retraso = 0;
    for (auto _ : state)
        retraso = delay.CalcularRetraso(hora, categoria, 3, 0);
    if (banner.captions().isEmpty())
        state.SkipWithError("the delay was not stored");
    state.counters["delay_min"] = retraso;
    QFile::remove(QDir(data->dir).filePath(QStringLiteral("delay.log")));
    resetBoardCfg(*data);
}
BENCHMARK(BM_CalcularRetrasoRound3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

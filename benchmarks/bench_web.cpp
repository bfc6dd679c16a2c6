// Benchmarks of tarvelo-web's reading side: what a change of the database costs before the
// pages can be told of it. The whole look after another program's commit (the watcher's check),
// and each of its parts on their own: the whole day (the pending-groups query and the couples),
// the board's refresh, the journal read back, the forecast, and the answers' bytes (JSON, entity
// tags, gzip, the compressed push).
#include "data/config.h"
#include "data/database.h"
#include "diag/messagebox.h"
#include "journal/journal.h"
#include "support.h"
#include "web/answers.h"
#include "web/boardsource.h"
#include "web/prevision.h"
#include "web/programme.h"
#include "web/watcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace tarvelo;
using namespace tarvelo::bench;

namespace {

QString profileOf(const Dataset& data) {
    return QDir(data.dir).filePath(QStringLiteral("Sarmelanto.ini"));
}

// The whole look after a commit by another connection: the change mark, the day, the board's
// refresh, the answers with the change, then the journal, the forecast and the answers with it.
// The commit itself is not timed; `change_out_ms` is how long into the look the first answers
// came (what the pages wait for).
void BM_WebLookAfterCommit(benchmark::State& state) {
    const Dataset* data = nullptr;
    if (!setUp(state, [&] {
            data = &dataset(Scale::Competition);
            resetBoardCfg(*data);
        }))
        return;
    QTemporaryDir dir;
    FixedClock clock(data->firstPending);
    web::Watcher::Options options;
    options.journalFile = dir.filePath(QStringLiteral("diario.sqlite"));
    web::Watcher watcher(clock, profileOf(*data), options);
    int computed = 0;
    QElapsedTimer look;
    qint64 firstOut = -1; // nanoseconds from the look's start to its first answers
    double firstOutSum = 0;
    QObject::connect(&watcher, &web::Watcher::computed, [&] {
        ++computed;
        if (firstOut < 0)
            firstOut = look.nsecsElapsed();
    });
    watcher.start();
    watcher.stop();
    int n = 0;
    int seen = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setCfg(*data, "dif_hora", ++n % 2 == 0 ? "0" : "3");
        firstOut = -1;
        state.ResumeTiming();
        look.start();
        watcher.check();
        if (firstOut >= 0) {
            ++seen;
            firstOutSum += double(firstOut);
        }
    }
    setCfg(*data, "dif_hora", "0");
    if (seen != static_cast<int>(state.iterations()))
        state.SkipWithError("a commit was not seen");
    // How long the pages wait for the change: the look's start to its first answers.
    state.counters["change_out_ms"] = seen ? firstOutSum / seen / 1e6 : 0;
}
BENCHMARK(BM_WebLookAfterCommit)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The parts of that look, on one read-only connection as the watcher holds it.
struct Reader {
    explicit Reader(const Dataset& data)
        : clock(data.firstPending), db(connectionName("bench-web-")) {
        db.setReadOnly(true);
        db.AbrirBaseDatos(false, reports, profileOf(data));
        cfg = std::make_unique<Config>(db, reports);
        board = std::make_unique<web::BoardSource>(db, *cfg, reports, clock, profileOf(data));
    }
    RecordingMessageBoxes boxes;
    FaultReports reports{boxes};
    FixedClock clock;
    Database db;
    std::unique_ptr<Config> cfg;
    std::unique_ptr<web::BoardSource> board;
};

void BM_WebReadProgramme(benchmark::State& state) {
    std::unique_ptr<Reader> reader;
    if (!setUp(state, [&] { reader = std::make_unique<Reader>(dataset(Scale::Competition)); }))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(web::readProgramme(reader->db, *reader->cfg));
}
BENCHMARK(BM_WebReadProgramme)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_WebBoardRefresh(benchmark::State& state) {
    std::unique_ptr<Reader> reader;
    if (!setUp(state, [&] { reader = std::make_unique<Reader>(dataset(Scale::Competition)); }))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader->board->refresh(250));
}
BENCHMARK(BM_WebBoardRefresh)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_WebForecast(benchmark::State& state) {
    std::unique_ptr<Reader> reader;
    web::Programme programme;
    if (!setUp(state, [&] {
            reader = std::make_unique<Reader>(dataset(Scale::Competition));
            programme = web::readProgramme(reader->db, *reader->cfg);
        }))
        return;
    for (auto _ : state) {
        web::Programme copy = programme;
        web::addForecast(copy, reader->db, *reader->cfg, reader->clock.timeOfDay(), nullptr);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_WebForecast)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_WebMakeAnswers(benchmark::State& state) {
    std::unique_ptr<Reader> reader;
    web::Programme programme;
    BoardState estado = BoardState::atStart();
    if (!setUp(state, [&] {
            reader = std::make_unique<Reader>(dataset(Scale::Competition));
            programme = web::readProgramme(reader->db, *reader->cfg);
            estado = reader->board->refresh(250);
        }))
        return;
    qsizetype bytes = 0;
    for (auto _ : state) {
        auto answers = web::makeAnswers(programme, estado, reader->clock.timeOfDay());
        bytes = answers->programaBody.bytes.size();
    }
    state.counters["programa_bytes"] = double(bytes);
}
BENCHMARK(BM_WebMakeAnswers)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

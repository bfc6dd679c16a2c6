// The pending-groups query of the configured competition on the same file through the SQLite C
// API (the baseline: prepare, step, read every column) and through the board's database layer
// (`openRecordset`, rows read whole into a snapshot), at both scales, with and without the
// recommended indexes.
#include "support.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tarvelo;
using namespace tarvelo::bench;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const Dataset* datasetFor(benchmark::State& state) {
    const Dataset* data = nullptr;
    setUp(state, [&] { data = &dataset(static_cast<Scale>(state.range(0)), state.range(1) != 0); });
    return data;
}

// Prepares, steps to the end reading every column as its type, and finalizes: what any reader
// of the rows has to do at the least. Returns the rows; a failure is an exception.
std::int64_t runCApi(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    const int columns = sqlite3_column_count(statement);
    int rc;
    std::int64_t rows = 0;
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
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errstr(rc));
    return rows;
}

void BM_PendingQuerySqliteCApi(benchmark::State& state) {
    const Dataset* data = datasetFor(state);
    if (!data)
        return;
    std::unique_ptr<Sqlite> connection;
    if (!setUp(state, [&] { connection = std::make_unique<Sqlite>(data->pathUtf8); }))
        return;
    std::int64_t rows = 0;
    try {
        for (auto _ : state)
            rows = runCApi(connection->handle(), data->pendingSql);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    state.counters["pending"] = static_cast<double>(rows);
}

void BM_PendingQueryDatabaseLayer(benchmark::State& state) {
    const Dataset* data = datasetFor(state);
    if (!data)
        return;
    Database db(connectionName("bench-layer-"));
    if (!setUp(state, [&] { db.open(data->path, false); }))
        return;
    const QString sql = QString::fromStdString(data->pendingSql);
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

// Arguments: the scale (0 competition, 1 season) and the indexes (1 with, 0 without). Each pair of
// C API and layer runs on the same file in the same run. Without indexes every pending-group test
// scans the scores, and the round-99 test rescans the schedule for every score: at competition
// scale that takes seconds, so three single timed runs; at season scale it would take hours and is
// left out (docs/performance.md estimates it from the competition figure).
void withIndexes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"season", "indexes"})
        ->Args({0, 1})
        ->Args({1, 1})
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}
void withoutIndexes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"season", "indexes"})
        ->Args({0, 0})
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PendingQuerySqliteCApi)->Apply(withIndexes);
BENCHMARK(BM_PendingQueryDatabaseLayer)->Apply(withIndexes);
BENCHMARK(BM_PendingQuerySqliteCApi)->Apply(withoutIndexes);
BENCHMARK(BM_PendingQueryDatabaseLayer)->Apply(withoutIndexes);

// The three costs side by side, iteration by iteration, so that the load of a shared machine falls
// on all of them alike: the query through the C API, the same query through the database layer,
// then (untimed) another connection commits a change to a score of a danced round and the board
// refreshes, running the query again and finding the same first group. The counters are the
// medians of the iterations, in milliseconds, and their ratios; the time is their sum.
void BM_SideBySideQueryLayerRefresh(benchmark::State& state) {
    const Dataset* data = nullptr;
    std::unique_ptr<Board> board;
    std::unique_ptr<Sqlite> capi;
    std::unique_ptr<Sqlite> other;
    Database layer(connectionName("bench-side-"));
    if (!setUp(state,
               [&] {
                   data = &dataset(static_cast<Scale>(state.range(0)));
                   resetBoardCfg(*data);
                   board = std::make_unique<Board>(*data);
                   board->startAndShowList(*data);
                   capi = std::make_unique<Sqlite>(data->pathUtf8);
                   other = std::make_unique<Sqlite>(data->pathUtf8);
                   layer.open(data->path, false);
               }) ||
        reportBoxes(state, *board))
        return;
    const QString firstKey = board->cycle.grupoEnCurso().sClaveGrupo;
    const QString sql = QString::fromStdString(data->pendingSql);
    std::vector<double> capiMs, layerMs, refreshMs;
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    try {
        for (auto _ : state) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(runCApi(capi->handle(), data->pendingSql));
            const auto t1 = Clock::now();
            const Recordset rs = layer.openRecordset(sql);
            benchmark::DoNotOptimize(rs.rowCount());
            const auto t2 = Clock::now();
            other->exec("UPDATE puntuaciones SET puntuacion = 1 - puntuacion WHERE id = "
                        "(SELECT min(id) FROM puntuaciones)");
            const auto t3 = Clock::now();
            board->cycle.tick();
            const auto t4 = Clock::now();
            capiMs.push_back(ms(t1 - t0));
            layerMs.push_back(ms(t2 - t1));
            refreshMs.push_back(ms(t4 - t3));
            state.SetIterationTime((ms(t2 - t0) + ms(t4 - t3)) / 1000.0);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    if (board->cycle.grupoEnCurso().sClaveGrupo != firstKey)
        state.SkipWithError("the first group changed");
    reportBoxes(state, *board);
    removeLogs(*board);
    const double c = median(capiMs), l = median(layerMs), r = median(refreshMs);
    state.counters["capi_ms"] = c;
    state.counters["layer_ms"] = l;
    state.counters["refresh_ms"] = r;
    state.counters["layer_vs_capi"] = l / c;
    state.counters["refresh_vs_layer"] = r / l;
    state.counters["refresh_vs_capi"] = r / c;
}
BENCHMARK(BM_SideBySideQueryLayerRefresh)
    ->ArgName("season")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(100)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

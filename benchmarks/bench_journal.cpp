// Benchmarks of the journal of the day: what one refresh costs the watcher that keeps it (a
// refresh that saw nothing new, the common case; one that saw a round leave and the delay change,
// one transaction in WAL mode) and how long a board started again takes to find its day.
#include "journal/recorder.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tarvelo::journal;

namespace {

const QDateTime kStart(QDate(2026, 5, 9), QTime(9, 0));

RefreshSeen quietRefresh() {
    RefreshSeen r;
    r.seen = {kStart, 250};
    r.competition = QStringLiteral("101");
    r.delayBefore = 4;
    r.delayAfter = 4;
    return r;
}

RoundSeen roundNumber(int n) {
    RoundSeen r;
    r.categoria = qint16(1 + n % 30000);
    r.fase = qint16(1 + (n / 30000) % 98);
    r.grupo = QStringLiteral("Juvenil Latino B");
    r.faseTexto = QStringLiteral("Primera ronda");
    r.hora = QTime(10, 0).addSecs(60 * (n % 600));
    r.letter = QStringLiteral("B");
    r.columnMinutes = 5;
    r.couples = 26;
    r.couplesPerHeat = 12;
    r.heats = 3;
    r.minutes = 15;
    return r;
}

void BM_JournalRefreshNothingNew(benchmark::State& state) {
    QTemporaryDir dir;
    Recorder recorder(dir.filePath(QStringLiteral("diario.sqlite")));
    RefreshSeen r = quietRefresh();
    recorder.refreshed(r);
    for (auto _ : state) {
        r.seen.at = r.seen.at.addMSecs(250);
        recorder.refreshed(r);
    }
    if (!recorder.isRecording() || recorder.lostAppends() != 0)
        state.SkipWithError("the journal did not record");
}
BENCHMARK(BM_JournalRefreshNothingNew)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_JournalRefreshRoundFinished(benchmark::State& state) {
    QTemporaryDir dir;
    Recorder recorder(dir.filePath(QStringLiteral("diario.sqlite")));
    RefreshSeen r = quietRefresh();
    recorder.refreshed(r);
    int n = 0;
    for (auto _ : state) {
        r.seen.at = r.seen.at.addMSecs(250);
        r.delayBefore = r.delayAfter;
        r.delayAfter = qint16(n % 2 == 0 ? 6 : 4);
        r.finished = {roundNumber(n++)};
        recorder.refreshed(r);
    }
    if (!recorder.isRecording() || recorder.lostAppends() != 0)
        state.SkipWithError("the journal did not record");
}
BENCHMARK(BM_JournalRefreshRoundFinished)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// A board started again on a journal that holds a season-scale day (state.range(0) rounds).
void BM_JournalReopen(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("diario.sqlite"));
    {
        Recorder recorder(path);
        RefreshSeen r = quietRefresh();
        for (int n = 0; n < state.range(0); ++n) {
            r.seen.at = r.seen.at.addSecs(2);
            r.finished = {roundNumber(n)};
            recorder.refreshed(r);
        }
    }
    for (auto _ : state) {
        Recorder recorder(path);
        benchmark::DoNotOptimize(recorder.isRecording());
    }
}
BENCHMARK(BM_JournalReopen)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace

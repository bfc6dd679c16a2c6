// What every benchmark of the board shares: the SQLite C API as a baseline and a second
// connection, the generated databases at both scales (with and without the recommended indexes),
// and a board made as the program makes it.
#pragma once

#include "board/boardparts.h"
#include "cycle/windowsystem.h"
#include "delay/clock.h"
#include "diag/messagebox.h"

#include <QString>
#include <QTime>

#include <benchmark/benchmark.h>
#include <cstddef>
#include <exception>
#include <sqlite3.h>
#include <string>

namespace tarvelo::bench {

// The SQLite C API, with failures as exceptions.
class Sqlite {
public:
    explicit Sqlite(const std::string& path);
    ~Sqlite();
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    sqlite3* handle() const { return m_db; }
    void exec(const std::string& sql);
    sqlite3_stmt* prepare(const std::string& sql);
    // The first column of the first row as text; empty without a row.
    std::string scalar(const std::string& sql);
    [[noreturn]] void fail(const std::string& what) const;

private:
    sqlite3* m_db = nullptr;
};

// The generated databases.
enum class Scale { Competition = 0, Season = 1 };
const char* nameOf(Scale scale);

struct Dataset {
    Scale scale = Scale::Competition;
    bool indexes = true;
    QString dir;  // holds the database, its profile (Sarmelanto.ini) and the board's log
    QString path; // the database file
    std::string pathUtf8;
    QString codigo; // the configured competition
    std::string pendingSql;
    QTime firstPending; // scheduled time of the first pending group
    int pendingRows = 0;
    int scheduleRows = 0; // of the whole file
    long long scores = 0;
    long long couples = 0;
};

// The database of a scale, made at its first use and kept to the end of the run: the season
// takes seconds to generate. The copies without indexes are made from the indexed files.
const Dataset& dataset(Scale scale, bool indexes = true);

// Sets configuration variables through a connection of its own (committed when it returns).
void setCfg(const Dataset& data, const std::string& variable, const std::string& value);
// The settings the board benchmarks start from: every tick a refresh (or, with `scroll`, every
// tick a scroll step), no delay stored, the delay computed automatically.
void resetBoardCfg(const Dataset& data, bool scroll = false);

// A board as the program assembles it, with a fixed clock and a window system that never waits,
// reading the profile of a dataset and logging beside it; with `journal`, keeping its journal of
// the day there too.
struct Board {
    explicit Board(const Dataset& data, bool journal = false);
    RecordingMessageBoxes boxes;
    FixedClock clock;
    RecordingWindowSystem windowSystem;
    BoardParts parts;
    FrmTarvelo& window = parts.window;
    RefreshCycle& cycle = parts.cycle;

    // Start-up, the window shown, the operator's "c" (the first refresh), and the events that
    // paint it.
    void startAndShowList(const Dataset& data);
    int paintedEntries();
};

QString connectionName(const char* prefix);

// Runs the set-up of a benchmark; a failure marks the benchmark skipped with its reason instead
// of ending the run.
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

// Marks the benchmark failed when the board showed a box.
bool reportBoxes(benchmark::State& state, const Board& board);

// Removes the board's log: it grows by one query a refresh.
void removeLogs(const Board& board);

} // namespace tarvelo::bench

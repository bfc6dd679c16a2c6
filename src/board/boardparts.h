#pragma once

#include "board/frmtarvelo.h"
#include "cycle/refreshcycle.h"
#include "data/config.h"
#include "data/database.h"
#include "delay/clock.h"
#include "diag/messagebox.h"
#include "diag/querylog.h"

namespace tarvelo {

// The assembled board: the database handle, its settings, the window and the refresh cycle that
// drives it, built in this order and wired together (the window's keys, timer and closing reach
// the cycle). The program, the tests and the benchmarks all build the board this way; what
// differs between them comes in from outside: the boxes, the clock, the window system and where
// the profile and the log are.
struct BoardParts {
    struct Places {
        QString profileFile; // the path of Sarmelanto.ini
        QString logFile = QString::fromLatin1(kLogFile);
        // Where the moment of every scroll step is written, for the scripts that measure how
        // evenly the list moves; empty: nowhere.
        QString scrollTraceFile = {};
        // The journal of the day; empty: none.
        QString journalFile = {};
    };

    // The database work runs as `database` says: the live board's window never waits on it
    // (Concurrent); a snapshot waits for it (Awaited).
    BoardParts(MessageBoxes& boxes, Clock& clock, WindowSystem& windowSystem, Places places,
               DatabaseThread::Mode database = DatabaseThread::Mode::Inline);

    // The start-up sequence of the board (the window is shown by the caller afterwards).
    void start() { cycle.start(places.profileFile); }

    const Places places;
    StepTrace scrollTrace;
    FaultReports reports; // the boxes of the configuration reader and the cycle
    Database db;
    Config cfg;
    FrmTarvelo window;
    RefreshCycle cycle;
};

} // namespace tarvelo

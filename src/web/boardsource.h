#pragma once

#include "cycle/boardstate.h"
#include "cycle/dayrecorder.h"
#include "cycle/faultreports.h"
#include "cycle/refresh.h"
#include "data/config.h"
#include "data/database.h"
#include "delay/clock.h"

namespace tarvelo::web {

// What the board shows, computed by the board's own refresh on a read-only connection, without a
// screen and without writing anything: no delay stored, no query log. The one place
// `/api/estado` comes from.
class BoardSource {
public:
    // Opens the database named in the profile file and reads the board's settings as the board
    // does at start-up.
    // With a journal of the day, each refresh says what it saw of the day to it.
    BoardSource(Database& db, Config& cfg, FaultReports& reports, const Clock& clock,
                const QString& profileFile, DayRecorder* day = nullptr);

    // A refresh as the operator forces it, with the list on the screen. The board state as it
    // stands after it. `resolutionMs`: how long before it a change it sees can have happened.
    const BoardState& refresh(qint64 resolutionMs = 0);

    // The program's start, into the journal (once per program, not per connection).
    void recordStart();

private:
    const Clock& m_clock;
    DayRecorder* m_day;
    Refresh m_refresh;
    BoardVariables m_vars;
    GrupoEnCurso m_grupo;
    BoardState m_state = BoardState::atStart();
};

} // namespace tarvelo::web

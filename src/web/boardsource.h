#pragma once

#include "cycle/boardstate.h"
#include "cycle/boardview.h"
#include "cycle/faultreports.h"
#include "cycle/refreshcycle.h"
#include "cycle/windowsystem.h"
#include "data/config.h"
#include "data/database.h"
#include "delay/clock.h"
#include "diag/messagebox.h"

#include <memory>

namespace tarvelo::web {

// What the board shows, computed by the board's own refresh cycle on a read-only connection,
// without a screen and without writing anything: no delay stored, no query log. The one place
// `/api/estado` comes from.
class BoardSource {
public:
    // The database must be open. Reads the board's settings as the board does at start-up.
    BoardSource(Database& db, Config& cfg, FaultReports& reports, Clock& clock,
                const QString& profileFile);
    ~BoardSource();

    // A refresh as the operator forces it: the list back on the screen ("c"), then read afresh
    // ("a"). The board state as it stands after it.
    const BoardState& refresh();

private:
    class NoWindowSystem : public WindowSystem {
    public:
        void processPendingEvents() override {}
        void sleep(int) override {}
        void endProgram(int) override {}
    };

    NoBoardView m_view;
    NoWindowSystem m_windowSystem;
    std::unique_ptr<RefreshCycle> m_cycle;
};

} // namespace tarvelo::web

#include "web/boardsource.h"

namespace tarvelo::web {

BoardSource::BoardSource(Database& db, Config& cfg, FaultReports& reports, Clock& clock,
                         const QString& profileFile) {
    RefreshCycle::Options options;
    options.logFile.clear();      // the board keeps the log; a view writes nothing
    options.computeDelay = false; // the board stores the delay; a view only reads it
    m_cycle =
        std::make_unique<RefreshCycle>(db, cfg, reports, clock, m_view, m_windowSystem, options);
    m_cycle->Arrancar(profileFile);
}

BoardSource::~BoardSource() = default;

const BoardState& BoardSource::refresh() {
    m_cycle->runKeyCommand(u'c');
    m_cycle->runKeyCommand(u'a');
    return m_cycle->state();
}

} // namespace tarvelo::web

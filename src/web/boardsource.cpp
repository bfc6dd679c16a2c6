#include "web/boardsource.h"

#include "data/timeofday.h"

namespace tarvelo::web {

BoardSource::BoardSource(Database& db, Config& cfg, FaultReports& reports, const Clock& clock,
                         const QString& profileFile, DayRecorder* day)
    // The board keeps the log and stores the delay; a view writes nothing to the database, and
    // asks for the same list by its quicker query.
    : m_clock(clock), m_day(day && day->isRecording() ? day : nullptr),
      m_refresh(db, cfg, reports, clock,
                Refresh::Options{QString(), false, m_day != nullptr, true}) {
    const StartupReads reads = m_refresh.start(profileFile);
    m_vars = reads.vars;
    m_state.message = reads.welcome;
}

void BoardSource::recordStart() {
    if (m_day)
        m_day->started(m_refresh, m_refresh.settingsOnRecord(), false);
}

const BoardState& BoardSource::refresh(qint64 resolutionMs) {
    // The list on the screen, read afresh: what the operator's "c" and "a" would show.
    m_state.clock = timeofday::format(m_clock.timeOfDay());
    m_state.messageScreen = false;
    m_state.message = QStringLiteral("Competición");
    m_vars.bRefrescar = true;
    const RefreshInput input{m_vars, m_grupo, true};
    const RefreshOutcome outcome =
        m_day ? m_day->run(m_refresh, input, resolutionMs) : m_refresh.run(input);
    if (outcome.modeRead)
        m_vars.sControlTarvelo = outcome.mode;
    if (outcome.refreshed) {
        m_vars = outcome.vars;
        m_grupo = outcome.grupo;
    }
    outcome.frame.applyTo(m_state);
    return m_state;
}

} // namespace tarvelo::web

// The board's heart on the window's thread: start-up, the tick of the board timer, the scroll
// and the watch on the database. The database work itself is Refresh's.
#include "cycle/refreshcycle.h"

#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "diag/querylog.h"
#include "diag/trace.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

namespace tarvelo {

RefreshCycle::RefreshCycle(Database& dbCompeticion, Config& cfg, FaultReports& reports,
                           Clock& clock, BoardView& view, WindowSystem& windowSystem,
                           Options options)
    : m_reports(reports), m_view(view), m_windowSystem(windowSystem), m_options(std::move(options)),
      m_state(BoardState::atStart()),
      m_refresh(
          std::make_unique<Refresh>(dbCompeticion, cfg, reports, clock,
                                    Refresh::Options{m_options.logFile, m_options.computeDelay,
                                                     !m_options.journalFile.isEmpty()})),
      m_dbThread(m_options.database), m_clock(clock) {}

RefreshCycle::RefreshCycle(Database& dbCompeticion, Config& cfg, FaultReports& reports,
                           Clock& clock, BoardView& view, WindowSystem& windowSystem)
    : RefreshCycle(dbCompeticion, cfg, reports, clock, view, windowSystem, Options()) {}

RefreshCycle::~RefreshCycle() {
    // A connection opened on the database's thread is closed there.
    if (m_dbThread.hasThread() && !m_ending) {
        m_ending = true; // no tick runs while the close is waited for
        closeDatabase();
    }
    m_dbThread.finish(kCloseWaitMs);
    if (!m_dbThread.hasThread())
        closeJournal();
}

void RefreshCycle::closeJournal() {
    if (!m_day)
        return;
    m_day->stopped();
    m_day.reset();
}

void RefreshCycle::setStateListener(StateListener listener) {
    m_listener = std::move(listener);
}

void RefreshCycle::putUpWelcomeText() {
    // Read from the database: put up when read, unless another key has decided the message
    // screen meanwhile.
    Refresh* refresh = m_refresh.get();
    const quint64 generation = m_keyGeneration;
    m_dbThread.compute<RefreshOutcome>(
        [refresh] {
            RefreshOutcome outcome;
            outcome.frame.message = refresh->sMsgPresentacion();
            outcome.sSQL = refresh->sSQL();
            return outcome;
        },
        [this, generation](RefreshOutcome&& outcome) {
            m_sSQL = outcome.sSQL;
            changeState([&](BoardState& state) {
                outcome.frame.applyTo(state, generation == m_keyGeneration);
            });
        });
}

void RefreshCycle::closeDatabase() {
    Refresh* refresh = m_refresh.get();
    m_dbThread.post([this, refresh] {
        closeJournal();
        refresh->close();
    });
    m_dbThread.finish(kCloseWaitMs);
}

void RefreshCycle::start(const QString& profileFile) {
    // Start-up waits for the database whatever the mode: nothing is shown before it is done.
    const DatabaseThread::Mode mode = m_dbThread.mode();
    if (mode == DatabaseThread::Mode::Concurrent)
        m_dbThread.setMode(DatabaseThread::Mode::Awaited);
    const auto restoreMode = qScopeGuard([this, mode] { m_dbThread.setMode(mode); });
    m_dbThread.waitIdle(-1);

    // Everything up to the timer's interval reads the database.
    Refresh* refresh = m_refresh.get();
    std::exception_ptr failed;
    const auto awaited = [this, &failed](std::function<void()> work) {
        m_dbThread.post([work = std::move(work), &failed] {
            try {
                work();
            } catch (...) {
                failed = std::current_exception();
            }
        });
        m_dbThread.waitIdle(-1);
        m_sSQL = m_refresh->sSQL();
        if (failed)
            std::rethrow_exception(failed);
    };
    QString controlTarvelo;
    awaited(
        [&controlTarvelo, refresh, profileFile] { controlTarvelo = refresh->open(profileFile); });
    // Until the interval is set, the timer runs as the mode says (a box shown while the welcome
    // text is read finds it so).
    m_view.setTimerEnabled(values::isExactly(controlTarvelo, u"Auto"));
    QString welcome;
    awaited([&welcome, refresh] { welcome = refresh->sMsgPresentacion(); });
    // Put up even where the state holds it already: the window starts with the caption hidden.
    m_state.messageScreen = true;
    m_state.message = welcome;
    if (m_listener)
        m_listener(m_state);
    BoardSettings reads;
    awaited([&reads, refresh] { reads = refresh->readBoardSettings(); });
    m_vars = reads.vars;
    m_vars.sControlTarvelo = controlTarvelo;
    m_view.setTimerEnabled(false);

    try {
        m_view.setTimerInterval(reads.interval);
    } catch (const Failure& failure) {
        // An interval the timer refuses names its setting: start-up shows nothing else.
        throw Failure(failure.number(), failure.source(),
                      failure.description() + QStringLiteral(" (") +
                          QString(settings::kIntervaloLetrero) + QLatin1Char(')'),
                      failure.helpFile(), failure.helpContext());
    }
    m_view.setTimerEnabled(true);

    m_vars.bRefrescar = false;
    qint32 contador = 0;
    awaited([&contador, refresh] { contador = refresh->contadorProxGrupos(); });
    m_vars.lContadorProxGrupos = contador;

    if (!m_options.journalFile.isEmpty()) {
        // The journal, opened where it is written. A board started again the same day follows
        // the round it finds on the floor when the journal has not seen it leave the list.
        std::optional<GrupoEnCurso> floor;
        awaited([this, &floor, refresh] {
            m_day = std::make_unique<DayRecorder>(
                m_options.journalFile, m_clock,
                DayRecorder::Options{QStringLiteral("tarvelo"), m_options.outageMs});
            floor = m_day->started(*refresh, refresh->settingsOnRecord(), m_options.computeDelay);
        });
        if (floor)
            m_grupoEnCurso = *floor;
    }

    m_view.sizeList(m_vars.iTamFuente, m_vars.iLineasLetrero);

    if (!m_options.logFile.isEmpty())
        deleteLog(m_options.logFile);
}

QString RefreshCycle::sMsgPresentacion() {
    QString text;
    Refresh* refresh = m_refresh.get();
    m_dbThread.post([refresh, &text] { text = refresh->sMsgPresentacion(); });
    m_dbThread.waitIdle(-1);
    return text;
}

void RefreshCycle::tick() {
    // Boxes opened inside a tick (an error report, a missing setting) and the key "m" let
    // events run; a tick arriving then would pile up boxes every timer interval.
    if (m_ticking || m_ending)
        return;
    const QScopedValueRollback<bool> ticking(m_ticking, true);
    const StepTrace::Span traced(m_options.scrollTrace, 't');

    // The clock, here and at once, whatever the database does.
    const QString clock = timeofday::format(m_refresh->timeOfDay());
    changeState([&clock](BoardState& state) { state.clock = clock; });

    // A message on the screen holds the board; between refreshes the list only scrolls. Both
    // are decided from what this thread holds.
    const bool betweenRefreshes = !m_vars.bRefrescar && m_grupoEnCurso.iTicks > 0 &&
                                  m_grupoEnCurso.iTicks < m_vars.iRetrasoLetrero;
    const bool refreshDue = !m_state.messageScreen && !betweenRefreshes;

    if (m_dbThread.busy()) {
        // The database has not answered the work of an earlier tick yet (a slow or stopped
        // server): nothing more is asked of it, and the list keeps moving under the latest mode.
        keepWatchOnTheDatabase();
        if (keepsMoving())
            scrollStep(betweenRefreshes);
        return;
    }

    // The mode and, when due, the refresh, as database work.
    const quint64 generation = m_keyGeneration;
    const RefreshInput input{m_vars, m_grupoEnCurso, refreshDue};
    Refresh* refresh = m_refresh.get();
    DayRecorder* day = m_day.get();
    const auto work = [refresh, day, input] {
        return day ? day->run(*refresh, input) : refresh->run(input);
    };
    if (m_dbThread.runsInline()) {
        // The same work, without the wrapping that a thread of work needs.
        apply(work(), generation);
    } else {
        m_dbThread.compute<RefreshOutcome>(
            work, [this, generation](RefreshOutcome&& outcome) { apply(outcome, generation); });
    }
    // A tick that refreshes does not also scroll; what the refresh shows comes with its outcome.
    if (refreshDue)
        return;

    // Between refreshes, under the latest mode read (this tick's own, unless it is still
    // running): the list moves unless the mode stopped the board or a message covers it.
    if (m_modeReadFailed || !values::isExactly(m_vars.sControlTarvelo, u"Auto"))
        return;
    if (m_state.messageScreen)
        return;
    scrollStep(true);
}

bool RefreshCycle::keepsMoving() const {
    return !m_modeReadFailed && values::isExactly(m_vars.sControlTarvelo, u"Auto") &&
           !m_state.messageScreen && m_grupoEnCurso.iTicks > 0 && m_vars.iRetrasoLetrero > 1;
}

void RefreshCycle::scrollStep(bool counted) {
    m_view.scrollList(m_vars.iAvanceLetrero);
    if (m_options.scrollTrace)
        m_options.scrollTrace->step();
    // Counted up to the refresh; a step taken while a refresh is waiting for the database is
    // not, so that the refresh follows as soon as the database is free.
    if (counted)
        m_grupoEnCurso.iTicks = qint16(m_grupoEnCurso.iTicks + 1); // below iRetrasoLetrero
}

void RefreshCycle::apply(const RefreshOutcome& outcome, quint64 generation) {
    const StepTrace::Span traced(m_options.scrollTrace, 'a');
    keepWatchOnTheDatabase();
    m_modeReadFailed = !outcome.modeRead;
    if (outcome.modeRead)
        m_vars.sControlTarvelo = outcome.mode;
    if (outcome.timerEnabled)
        m_view.setTimerEnabled(*outcome.timerEnabled);
    const bool keysDecided = generation != m_keyGeneration;
    if (outcome.refreshed) {
        // A key pressed since may have asked for another refresh ("a"), and the mode is the one
        // just read or, since, switched by a key.
        const bool askedAgain = keysDecided && m_vars.bRefrescar;
        const QString mode = m_vars.sControlTarvelo;
        m_vars = outcome.vars;
        m_vars.sControlTarvelo = mode;
        m_vars.bRefrescar = m_vars.bRefrescar || askedAgain;
        m_grupoEnCurso = outcome.grupo;
    }
    m_sSQL = outcome.sSQL;
    const QString shownReport = m_state.report;
    changeState([&](BoardState& state) {
        outcome.frame.applyTo(state, !keysDecided);
        // The outage's report stands over the list's until the database answers.
        if (m_outage && outcome.frame.report) {
            m_reportBeforeOutage = *outcome.frame.report;
            state.report = shownReport;
        }
    });
}

void RefreshCycle::keepWatchOnTheDatabase() {
    const qint64 waiting = m_dbThread.oldestAge();
    if (!m_outage && waiting >= m_options.outageMs) {
        m_outage = true;
        m_reportBeforeOutage = m_state.report;
        const QTime since = m_refresh->timeOfDay().addMSecs(-waiting);
        const QString text = QStringLiteral("La base de datos no responde desde las %1")
                                 .arg(timeofday::format(since));
        m_outageSince.start();
        traceLine(QStringLiteral("tarvelo: ") + text);
        changeState([&text](BoardState& state) { state.report = text; });
    } else if (m_outage && waiting < m_options.outageMs) {
        m_outage = false;
        traceLine(
            QStringLiteral("tarvelo: la base de datos responde de nuevo (tras %1 s)")
                .arg(double(m_outageSince.elapsed() + m_options.outageMs) / 1000.0, 0, 'f', 1));
        const QString before = m_reportBeforeOutage;
        changeState([&before](BoardState& state) { state.report = before; });
    }
}

} // namespace tarvelo

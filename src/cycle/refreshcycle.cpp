// The board's heart: start-up, the tick of the board timer and the painting of the list.
#include "cycle/refreshcycle.h"

#include "data/queries.h"
#include "data/schema.h"
#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "delay/banner.h"
#include "delay/correctedtime.h"
#include "diag/errorreport.h"
#include "diag/querylog.h"
#include "diag/trace.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <limits>

namespace tarvelo {

namespace {

// Entry colours by place in the list: the group going out next, the one after, the rest.
constexpr quint32 kColorPrimero = 128;   // dark red
constexpr quint32 kColorSegundo = 32896; // olive
constexpr quint32 kColorResto = 16384;   // dark green

QString textOf(const QVariant& field) {
    return field.isNull() ? QString() : field.toString();
}

// A scheduled time as the board converts it to a time of day; text that is none is a failure.
QTime timeOf(const QVariant& field) {
    if (field.isNull())
        throw ownFailure(FailureNumber::InvalidUseOfNull, QStringLiteral("Uso no válido de Null"));
    const auto time = timeofday::parse(field);
    if (!time)
        throw ownFailure(
            FailureNumber::TypeMismatch,
            QStringLiteral("No coinciden los tipos: «%1» no es una hora").arg(field.toString()));
    return *time;
}

// Whether a field holds the number 1 (Null, text that is no number, other numbers: no).
bool isOne(const QVariant& field) {
    bool ok = false;
    return !field.isNull() && field.toDouble(&ok) == 1.0 && ok;
}

// Whether the current row is the group the record follows (its scheduled time, round, category
// and repechage flag). A row whose fields do not read is not.
bool isTracked(const GrupoEnCurso& grupo, const Recordset& rs) {
    const QVariant& hora = rs.field(u"hora");
    const QVariant& numfase = rs.field(u"numfase");
    const QVariant& categoria = rs.field(u"cod_categoria");
    const QVariant& repesca = rs.field(u"repesca");
    if (hora.isNull() || numfase.isNull() || categoria.isNull() || repesca.isNull())
        return false;
    const auto time = timeofday::parse(hora);
    try {
        return time && *time == grupo.dHora && values::wholeNumber16(numfase) == grupo.iFase &&
               values::wholeNumber16(categoria) == grupo.iCateg &&
               values::wholeNumber16(repesca) == grupo.iRepesca;
    } catch (const Failure&) {
        return false;
    }
}

} // namespace

// The view as the cycle sees it: every call updates the board state, then reaches the screen.
class RefreshCycle::StateKeeper : public BoardView {
public:
    StateKeeper(BoardState& state, BoardView& screen) : m_state(state), m_screen(screen) {}

    void setCaption(const QString& caption) override {
        m_state.banner = caption;
        m_screen.setCaption(caption);
    }
    void setClock(const QString& text) override {
        m_state.clock = text;
        m_screen.setClock(text);
    }
    void setTimerEnabled(bool enabled) override { m_screen.setTimerEnabled(enabled); }
    void setTimerInterval(qint32 milliseconds) override { m_screen.setTimerInterval(milliseconds); }
    void setMessageScreenVisible(bool visible) override {
        m_state.messageScreen = visible;
        m_screen.setMessageScreenVisible(visible);
    }
    void setMessageText(const QString& text) override {
        m_state.message = text;
        m_screen.setMessageText(text);
    }
    void setHeaderStripVisible(bool visible) override {
        m_state.headerStrip = visible;
        m_screen.setHeaderStripVisible(visible);
    }
    void sizeList(qint16 fontSize, qint16 lines) override { m_screen.sizeList(fontSize, lines); }
    void clearList() override {
        m_state.entries.clear();
        m_screen.clearList();
    }
    void setListColor(quint32 color) override {
        m_color = color;
        m_screen.setListColor(color);
    }
    void printGroupLine(const QString& text) override {
        m_state.entries.append(BoardEntry{text, QString(), m_color});
        m_screen.printGroupLine(text);
    }
    void printRoundLine(const QString& text) override {
        if (!m_state.entries.isEmpty())
            m_state.entries.last().line2 = text;
        m_screen.printRoundLine(text);
    }
    void scrollList(int pixels) override { m_screen.scrollList(pixels); }
    void setReport(const QString& text) override {
        m_state.report = text;
        m_screen.setReport(text);
    }

private:
    BoardState& m_state;
    BoardView& m_screen;
    quint32 m_color = 0;
};

// The screen as the database work reaches it: each call is made on the cycle's thread, in the
// order made, at once when the work runs there and else as soon as that thread takes it. A call
// that shows, hides or words the message screen is left out when an operator's key has decided
// the message screen since the work was posted.
class RefreshCycle::WorkView : public BoardView {
public:
    explicit WorkView(RefreshCycle& cycle) : m_cycle(cycle) {}

    // The keys' generation when the running work was posted.
    quint64 generation = 0;

    void setCaption(const QString& caption) override {
        call([caption](BoardView& view) { view.setCaption(caption); });
    }
    void setClock(const QString& text) override {
        call([text](BoardView& view) { view.setClock(text); });
    }
    void setTimerEnabled(bool enabled) override {
        call([enabled](BoardView& view) { view.setTimerEnabled(enabled); });
    }
    void setTimerInterval(qint32 milliseconds) override {
        call([milliseconds](BoardView& view) { view.setTimerInterval(milliseconds); });
    }
    void setMessageScreenVisible(bool visible) override {
        call([visible](BoardView& view) { view.setMessageScreenVisible(visible); }, true);
    }
    void setMessageText(const QString& text) override {
        call([text](BoardView& view) { view.setMessageText(text); }, true);
    }
    void setHeaderStripVisible(bool visible) override {
        call([visible](BoardView& view) { view.setHeaderStripVisible(visible); });
    }
    void sizeList(qint16 fontSize, qint16 lines) override {
        call([fontSize, lines](BoardView& view) { view.sizeList(fontSize, lines); });
    }
    void clearList() override {
        call([](BoardView& view) { view.clearList(); });
    }
    void setListColor(quint32 color) override {
        call([color](BoardView& view) { view.setListColor(color); });
    }
    void printGroupLine(const QString& text) override {
        call([text](BoardView& view) { view.printGroupLine(text); });
    }
    void printRoundLine(const QString& text) override {
        call([text](BoardView& view) { view.printRoundLine(text); });
    }
    void scrollList(int pixels) override {
        call([pixels](BoardView& view) { view.scrollList(pixels); });
    }
    void setReport(const QString& text) override {
        call([text](BoardView& view) { view.setReport(text); });
    }

private:
    template <typename Call>
    void call(Call made, bool messageScreen = false) {
        RefreshCycle& cycle = m_cycle;
        const quint64 posted = generation;
        if (cycle.m_dbThread.callsAreDirect()) {
            // No thread of work: the call is made here and now (the cheap path of every tick).
            if (!messageScreen || posted == cycle.m_keyGeneration)
                made(*cycle.m_view);
            return;
        }
        cycle.m_dbThread.toHome([&cycle, made = std::move(made), messageScreen, posted] {
            if (!messageScreen || posted == cycle.m_keyGeneration)
                made(*cycle.m_view);
        });
    }

    RefreshCycle& m_cycle;
};

// The database side of the cycle: every read and write of the database, run as database work.
// What it asks of the screen reaches the window's thread through WorkView; the board variables
// and the tracked group travel with the work and come back with its result.
class RefreshCycle::Work {
public:
    Work(RefreshCycle& cycle, Database& db, Config& cfg, FaultReports& boxes, Clock& clock,
         const Options& options)
        : view(cycle), m_db(db), m_cfg(cfg), m_boxes(boxes), m_clock(clock), m_options(options) {
        if (m_options.computeDelay)
            m_delay =
                std::make_unique<DelayComputation>(m_db, m_cfg, m_clock, view, m_options.logFile);
    }

    void tick(TickResult& r, bool refreshDue, quint64 generation);
    QString sMsgPresentacion();
    QTime clockTime() const { return m_clock.timeOfDay(); }
    void close() { m_db.close(); }

    Database& db() { return m_db; }
    Config& cfg() { return m_cfg; }

    WorkView view;
    QString sSQL;

private:
    void steps(TickResult& r, bool refreshDue, FaultReports::Tick& unattended);
    void PintarGrupos(Recordset& rs, const VariablesTablero& vars, GrupoEnCurso& grupo);
    QString claveGrupo(const Recordset& rs);

    Database& m_db;
    Config& m_cfg;
    FaultReports& m_boxes;
    Clock& m_clock;
    const Options& m_options;
    std::unique_ptr<DelayComputation> m_delay;
};

// What one tick's database work found: the mode, and the variables and tracked group as the
// refresh left them.
struct RefreshCycle::TickResult {
    VariablesTablero vars;
    GrupoEnCurso grupo;
    bool modeRead = false;  // the mode was read (true) or its read failed
    bool refreshed = false; // the tick went on into a refresh
};

RefreshCycle::RefreshCycle(Database& dbCompeticion, Config& cfg, FaultReports& boxes, Clock& clock,
                           BoardView& view, WindowSystem& windowSystem, Options options)
    : m_boxes(boxes), m_windowSystem(windowSystem), m_options(std::move(options)),
      m_state(BoardState::atStart()), m_view(std::make_unique<StateKeeper>(m_state, view)),
      m_work(std::make_unique<Work>(*this, dbCompeticion, cfg, boxes, clock, m_options)),
      m_dbThread(m_options.database) {
    m_boxes.attach(&m_work->view);
}

RefreshCycle::RefreshCycle(Database& dbCompeticion, Config& cfg, FaultReports& boxes, Clock& clock,
                           BoardView& view, WindowSystem& windowSystem)
    : RefreshCycle(dbCompeticion, cfg, boxes, clock, view, windowSystem, Options()) {}

RefreshCycle::~RefreshCycle() {
    // A connection opened on the database's thread is closed there.
    if (m_dbThread.hasThread() && !m_ending) {
        m_ending = true; // no tick runs while the close is waited for
        closeDatabase();
    }
    m_dbThread.finish(kCloseWaitMs);
    m_boxes.attach(nullptr);
}

void RefreshCycle::putUpWelcomeText() {
    // Read from the database: put up when read, unless another key has decided the message
    // screen meanwhile.
    auto text = std::make_shared<QString>();
    Work* work = m_work.get();
    const quint64 generation = m_keyGeneration;
    m_dbThread.post([work, text] { *text = work->sMsgPresentacion(); },
                    [this, text, generation] {
                        if (generation == m_keyGeneration)
                            m_view->setMessageText(*text);
                    });
}

void RefreshCycle::closeDatabase() {
    Work* work = m_work.get();
    m_dbThread.post([work] { work->close(); });
    m_dbThread.finish(kCloseWaitMs);
}

const QString& RefreshCycle::sSQL() const {
    return m_work->sSQL;
}

void RefreshCycle::Arrancar(const QString& profileFile) {
    // Start-up waits for the database whatever the mode: nothing is shown before it is done.
    const DatabaseThread::Mode mode = m_dbThread.mode();
    if (mode == DatabaseThread::Mode::Concurrent)
        m_dbThread.setMode(DatabaseThread::Mode::Awaited);
    const auto restoreMode = qScopeGuard([this, mode] { m_dbThread.setMode(mode); });
    m_dbThread.waitIdle(-1);

    // Everything up to the timer's interval reads the database.
    Work* work = m_work.get();
    VariablesTablero vars;
    qint32 interval = 0;
    std::exception_ptr failed;
    work->view.generation = m_keyGeneration;
    m_dbThread.post(
        [&, work] {
            try {
                Database& db = work->db();
                Config& cfg = work->cfg();
                BoardView& view = work->view;
                db.AbrirBaseDatos(false, m_boxes, profileFile);
                vars.sControlTarvelo = cfg.text(settings::kControlTarvelo);
                view.setTimerEnabled(values::isExactly(vars.sControlTarvelo, u"Auto"));

                view.setMessageScreenVisible(true);
                view.setMessageText(work->sMsgPresentacion());

                vars.iNumGrupos = cfg.whole16(settings::kNumGruposLetrero);
                vars.iRetrasoLetrero = cfg.whole16(settings::kRetrasoLetrero);
                vars.iAvanceLetrero = cfg.whole16(settings::kAvanceLetrero);
                vars.iLineasLetrero = cfg.whole16(settings::kLineasLetrero);
                vars.iTamFuente = cfg.whole16(settings::kTamFuenteLetrero);
                vars.bAvanzarGrupo = cfg.isExactly(settings::kAvanzarGrupo, u"S");

                view.setTimerEnabled(false);
                interval = cfg.whole32(settings::kIntervaloLetrero);
            } catch (...) {
                failed = std::current_exception();
            }
        },
        {});
    m_dbThread.waitIdle(-1);
    m_vars = vars;
    if (failed)
        std::rethrow_exception(failed);

    try {
        m_view->setTimerInterval(interval);
    } catch (const Failure& failure) {
        // An interval the timer refuses names its setting: start-up shows nothing else.
        throw Failure(failure.number(), failure.source(),
                      failure.description() + QStringLiteral(" (") +
                          QString(settings::kIntervaloLetrero) + QLatin1Char(')'),
                      failure.helpFile(), failure.helpContext());
    }
    m_view->setTimerEnabled(true);

    m_vars.bRefrescar = false;
    qint32 contador = 0;
    m_dbThread.post(
        [&, work] {
            try {
                contador = work->cfg().whole32(settings::kContadorProxGrupos);
            } catch (...) {
                failed = std::current_exception();
            }
        },
        {});
    m_dbThread.waitIdle(-1);
    if (failed)
        std::rethrow_exception(failed);
    m_vars.lContadorProxGrupos = contador;

    m_view->sizeList(m_vars.iTamFuente, m_vars.iLineasLetrero);

    if (!m_options.logFile.isEmpty())
        deleteLog(m_options.logFile);
}

QString RefreshCycle::sMsgPresentacion() {
    QString text;
    Work* work = m_work.get();
    m_dbThread.post([work, &text] { text = work->sMsgPresentacion(); });
    m_dbThread.waitIdle(-1);
    return text;
}

QString RefreshCycle::Work::sMsgPresentacion() {
    try {
        QString text = m_cfg.text(settings::kMsgBienvenida);
        if (text.isEmpty()) {
            const QString code = m_cfg.text(settings::kTarveloCodCompeticion);
            // Only a plain whole number is spliced into an SQL text; anything else is a type
            // mismatch that names the setting, before any query text is built.
            if (!values::isPlainWholeNumber(code))
                throw ownFailure(FailureNumber::TypeMismatch,
                                 QStringLiteral("No coinciden los tipos: %1 vale «%2», que no es "
                                                "un número entero")
                                     .arg(QString(settings::kTarveloCodCompeticion), code));
            sSQL = QStringLiteral("SELECT descripcion FROM competiciones WHERE codigo = ") + code;
            const Recordset rs = m_db.openRecordset(sSQL);
            if (!rs.eof()) {
                const QVariant& descripcion = rs.field(0);
                if (descripcion.isNull())
                    throw ownFailure(FailureNumber::InvalidUseOfNull,
                                     QStringLiteral("Uso no válido de Null"));
                text = descripcion.toString();
            }
        }
        return text;
    } catch (const Failure& failure) {
        MostrarError(QLatin1Char('.') + sSQL + QStringLiteral(".Presentacion."), failure, m_boxes);
        return {};
    }
}

void RefreshCycle::tick() {
    // Boxes opened inside a tick (an error report, a missing setting) and the key "m" let
    // events run; a tick arriving then would pile up boxes every timer interval.
    if (m_ticking || m_ending)
        return;
    const QScopedValueRollback<bool> ticking(m_ticking, true);
    const StepTrace::Span traced(m_options.scrollTrace, 't');
    GrupoEnCurso& grupo = m_grupoEnCurso;

    // 2. The clock, here and at once, whatever the database does.
    m_view->setClock(timeofday::format(m_work->clockTime()));

    // 5-6 decide, from what this thread holds, whether this tick refreshes.
    const bool betweenRefreshes =
        !m_vars.bRefrescar && grupo.iTicks > 0 && grupo.iTicks < m_vars.iRetrasoLetrero;
    const bool refreshDue = !m_state.messageScreen && !betweenRefreshes;

    if (m_dbThread.busy()) {
        // The database has not answered the work of an earlier tick yet (a slow or stopped
        // server): nothing more is asked of it, and the list keeps moving under the latest mode.
        keepWatchOnTheDatabase();
        if (keepsMoving())
            scrollStep(betweenRefreshes);
        return;
    }

    // 1, 3-4 and, when due, 7-20: the mode and the refresh, as database work.
    const quint64 generation = m_keyGeneration;
    if (m_dbThread.runsInline()) {
        // The same work, without the wrapping that a thread of work needs.
        TickResult result{m_vars, grupo};
        m_work->tick(result, refreshDue, generation);
        apply(result, generation);
    } else {
        auto result = std::make_shared<TickResult>();
        result->vars = m_vars;
        result->grupo = grupo;
        Work* work = m_work.get();
        m_dbThread.post(
            [work, result, refreshDue, generation] { work->tick(*result, refreshDue, generation); },
            [this, result, generation] { apply(*result, generation); });
    }
    if (refreshDue) {
        // What the refresh shows comes with its result. A window that does not wait for it keeps
        // the list moving meanwhile, as at every other tick: no pause at each refresh.
        if (m_dbThread.mode() == DatabaseThread::Mode::Concurrent && keepsMoving())
            scrollStep(false);
        return;
    }

    // 3-4, 5, 6 under the latest mode read (this tick's own, unless it is still running).
    if (m_modeReadFailed || !values::isExactly(m_vars.sControlTarvelo, u"Auto"))
        return;
    if (m_state.messageScreen)
        return;
    scrollStep(true);
}

bool RefreshCycle::keepsMoving() const {
    return !m_modeReadFailed && values::isExactly(m_vars.sControlTarvelo, u"Auto") &&
           !m_state.messageScreen && m_grupoEnCurso.iTicks > 0;
}

void RefreshCycle::scrollStep(bool counted) {
    m_view->scrollList(m_vars.iAvanceLetrero);
    if (m_options.scrollTrace)
        m_options.scrollTrace->step();
    // Counted up to the refresh; a step taken while a refresh is waiting for the database is
    // not, so that the refresh follows as soon as the database is free.
    if (counted)
        m_grupoEnCurso.iTicks = qint16(m_grupoEnCurso.iTicks + 1); // below iRetrasoLetrero
}

void RefreshCycle::apply(const TickResult& result, quint64 generation) {
    const StepTrace::Span traced(m_options.scrollTrace, 'a');
    keepWatchOnTheDatabase();
    m_modeReadFailed = !result.modeRead;
    if (result.modeRead)
        m_vars.sControlTarvelo = result.vars.sControlTarvelo;
    if (result.refreshed) {
        // A key pressed since may have asked for another refresh ("a").
        const bool askedAgain = generation != m_keyGeneration && m_vars.bRefrescar;
        const QString mode = m_vars.sControlTarvelo;
        m_vars = result.vars;
        m_vars.sControlTarvelo = mode;
        m_vars.bRefrescar = m_vars.bRefrescar || askedAgain;
        m_grupoEnCurso = result.grupo;
    }
}

void RefreshCycle::keepWatchOnTheDatabase() {
    const qint64 waiting = m_dbThread.oldestAge();
    if (!m_outage && waiting >= m_options.outageMs) {
        m_outage = true;
        m_reportBeforeOutage = m_state.report;
        const QTime since = m_work->clockTime().addMSecs(-waiting);
        const QString text = QStringLiteral("La base de datos no responde desde las %1")
                                 .arg(timeofday::format(since));
        m_outageSince.start();
        traceLine(QStringLiteral("tarvelo: ") + text);
        m_view->setReport(text);
    } else if (m_outage && waiting < m_options.outageMs) {
        m_outage = false;
        traceLine(
            QStringLiteral("tarvelo: la base de datos responde de nuevo (tras %1 s)")
                .arg(double(m_outageSince.elapsed() + m_options.outageMs) / 1000.0, 0, 'f', 1));
        m_view->setReport(m_reportBeforeOutage);
    }
}

void RefreshCycle::Work::tick(TickResult& r, bool refreshDue, quint64 generation) {
    view.generation = generation;
    {
        // Nobody need be in front of the board: what goes wrong in a tick is reported without
        // waiting, once while it lasts, and the timer, the clock and the keys carry on.
        FaultReports::Tick unattended(m_boxes);
        steps(r, refreshDue, unattended);
    }
}

void RefreshCycle::Work::steps(TickResult& r, bool refreshDue, FaultReports::Tick& unattended) {
    VariablesTablero& vars = r.vars;
    GrupoEnCurso& grupo = r.grupo;

    // 1. From here on every failure goes to the error path (20).
    sSQL.clear();
    try {
        // 3-4. The mode, reread at every tick: anything but "Auto" stops the timer.
        vars.sControlTarvelo = m_cfg.text(settings::kControlTarvelo);
        r.modeRead = true;
        if (!values::isExactly(vars.sControlTarvelo, u"Auto")) {
            view.setTimerEnabled(false);
            return;
        }
        view.setTimerEnabled(true);

        // 5. A message on the screen holds the board: only the clock and the mode stay live.
        // 6. Between refreshes the list only scrolls.
        // (Both decided by the caller, which scrolls the list itself.)
        if (!refreshDue) {
            return;
        }

        // 7. Refresh.
        unattended.refreshing();
        r.refreshed = true;
        grupo.iTicks = 1;

        // 8. The header strip counts down its refreshes; a count of 0 or less never hides it.
        if (vars.lContadorProxGrupos == 1)
            view.setHeaderStripVisible(false);
        else if (vars.lContadorProxGrupos > std::numeric_limits<qint32>::min())
            --vars.lContadorProxGrupos;

        // 9. The delay banner.
        ComprobarRetraso(m_cfg, view);

        // 10. Where the groups come from.
        if (m_cfg.isExactly(settings::kGenerarTarvelo, u"S")) {
            sSQL = sConsultaPendientes(m_cfg);
            if (!m_options.logFile.isEmpty())
                EscribirFichero(sSQL, m_options.logFile);
        } else if (m_cfg.isExactly(settings::kTarveloGenerado, u"S")) {
            sSQL = QString::fromLatin1(kConsultaGenerada);
        } else {
            vars.bRefrescar = true;
            return;
        }

        // 11. The groups still to go out, as they stand now. Both queries read nothing but
        // the database, so when no program has committed since the last refresh (and the
        // board has written nothing) their rows are the ones already read: most refreshes
        // of a night come between two scores, and the query is by far the dearest part of a
        // refresh. The text is still built and logged above at every refresh.
        Recordset rs = m_db.openRecordsetUnlessUnchanged(sSQL);

        // 12. An overdue first group: passed over, or a late session start.
        bool sesionRetrasada = false;
        if (!rs.eof()) {
            const QString sCorregida =
                sHoraCorregida(m_cfg, timeofday::formatField(rs.field(u"hora")));
            const QTime corregida = timeOf(sCorregida);
            const QTime ahora = m_clock.timeOfDay();
            const bool vencido =
                QTime(ahora.hour(), ahora.minute()) > QTime(corregida.hour(), corregida.minute());
            if (vencido) {
                const QVariant& inicioSesion = rs.field(u"inicio_sesion");
                if (!inicioSesion.isNull() && !isOne(inicioSesion) && vars.bAvanzarGrupo) {
                    rs.moveNext();
                } else if (isOne(inicioSesion) && m_delay) {
                    m_delay->CalcularRetraso(corregida, 0, 1,
                                             values::wholeNumber16(rs.field(u"repesca")));
                    sesionRetrasada = true;
                }
            }
        }

        // 13, 19. Nothing pending: the welcome message.
        if (rs.eof()) {
            view.setMessageScreenVisible(true);
            view.setMessageText(sMsgPresentacion());
            return;
        }

        // 14-15. The first group, keyed by its corrected time: a new delay counts as a
        // change.
        if (claveGrupo(rs) == grupo.sClaveGrupo && !vars.bRefrescar) {
            return;
        }

        // 16. The first group changed: the one before it has finished.
        vars.lContadorProxGrupos = m_cfg.whole32(settings::kContadorProxGrupos);
        view.setHeaderStripVisible(true);
        // The late session start just added to the delay moves the key of the opener it
        // followed; taking that opener as finished now would undo the increase at once, and
        // the next refresh would find it overdue again: the delay would flicker at every
        // refresh.
        if (m_delay && !(sesionRetrasada && isTracked(grupo, rs)))
            m_delay->CalcularRetraso(grupo.dHora, grupo.iCateg, grupo.iFase, grupo.iRepesca);
        grupo.dHora = timeOf(rs.field(u"hora"));
        grupo.iFase = values::wholeNumber16(rs.field(u"numfase"));
        grupo.iCateg = values::wholeNumber16(rs.field(u"cod_categoria"));
        grupo.iRepesca = values::wholeNumber16(rs.field(u"repesca"));
        grupo.sClaveGrupo = claveGrupo(rs); // takes in the delay just stored
        vars.bRefrescar = false;
        view.setMessageScreenVisible(false);

        // 17-18. The list, from this group on.
        PintarGrupos(rs, vars, grupo);
    } catch (const Failure& failure) {
        // 20. Reported (once while the same failure lasts); the timer keeps running and the
        // next tick starts afresh.
        MostrarError(QLatin1Char('.') + sSQL + QStringLiteral(".Timer."), failure, m_boxes);
    }
}

QString RefreshCycle::Work::claveGrupo(const Recordset& rs) {
    return sHoraCorregida(m_cfg, timeofday::formatField(rs.field(u"hora"))) +
           textOf(rs.field(u"grupo")) + textOf(rs.field(u"fase")) + textOf(rs.field(u"repesca"));
}

void RefreshCycle::Work::PintarGrupos(Recordset& rs, const VariablesTablero& vars,
                                      GrupoEnCurso& grupoEnCurso) {
    view.clearList();

    for (qint16 n = 0; n < vars.iNumGrupos && !rs.eof(); ++n) {
        // A round-99 entry receives no scores: the delay follows the first group of another
        // round painted after it.
        const QVariant& numfase = rs.field(u"numfase");
        if (grupoEnCurso.iFase == schema::kRonda99 && !numfase.isNull() &&
            values::wholeNumber16(numfase) != schema::kRonda99) {
            grupoEnCurso.dHora = timeOf(rs.field(u"hora"));
            grupoEnCurso.iFase = values::wholeNumber16(numfase);
            grupoEnCurso.iCateg = values::wholeNumber16(rs.field(u"cod_categoria"));
        }

        view.setListColor(n == 0 ? kColorPrimero : n == 1 ? kColorSegundo : kColorResto);

        // Line 1: a rule across the surface, then the group centred under it.
        const QVariant& grupo = rs.field(u"grupo");
        if (grupo.isNull())
            throw ownFailure(FailureNumber::InvalidUseOfNull,
                             QStringLiteral("Uso no válido de Null: grupo sin nombre"));
        view.printGroupLine(grupo.toString());

        // Line 2: corrected time, round, and "(Rep)" for a repechage.
        QString sLinea2 = sHoraCorregida(m_cfg, timeofday::formatField(rs.field(u"hora"))) +
                          QStringLiteral(" - ") + textOf(rs.field(u"fase"));
        if (isOne(rs.field(u"repesca")))
            sLinea2 += QStringLiteral("(Rep)");
        view.printRoundLine(sLinea2);

        rs.moveNext();
    }
}

} // namespace tarvelo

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

RefreshCycle::RefreshCycle(Database& dbCompeticion, Config& cfg, FaultReports& boxes, Clock& clock,
                           BoardView& view, WindowSystem& windowSystem, Options options)
    : m_db(dbCompeticion), m_cfg(cfg), m_boxes(boxes), m_clock(clock), m_windowSystem(windowSystem),
      m_options(std::move(options)), m_state(BoardState::atStart()),
      m_view(std::make_unique<StateKeeper>(m_state, view)) {
    m_boxes.attach(m_view.get());
    if (m_options.computeDelay)
        m_delay =
            std::make_unique<DelayComputation>(m_db, m_cfg, m_clock, *m_view, m_options.logFile);
}

RefreshCycle::RefreshCycle(Database& dbCompeticion, Config& cfg, FaultReports& boxes, Clock& clock,
                           BoardView& view, WindowSystem& windowSystem)
    : RefreshCycle(dbCompeticion, cfg, boxes, clock, view, windowSystem, Options()) {}

RefreshCycle::~RefreshCycle() {
    m_boxes.attach(nullptr);
}

void RefreshCycle::Arrancar(const QString& profileFile) {
    m_db.AbrirBaseDatos(false, m_boxes, profileFile);
    m_vars.sControlTarvelo = m_cfg.text(settings::kControlTarvelo);
    m_view->setTimerEnabled(values::isExactly(m_vars.sControlTarvelo, u"Auto"));

    m_view->setMessageScreenVisible(true);
    m_view->setMessageText(sMsgPresentacion());

    m_vars.iNumGrupos = m_cfg.whole16(settings::kNumGruposLetrero);
    m_vars.iRetrasoLetrero = m_cfg.whole16(settings::kRetrasoLetrero);
    m_vars.iAvanceLetrero = m_cfg.whole16(settings::kAvanceLetrero);
    m_vars.iLineasLetrero = m_cfg.whole16(settings::kLineasLetrero);
    m_vars.iTamFuente = m_cfg.whole16(settings::kTamFuenteLetrero);
    m_vars.bAvanzarGrupo = m_cfg.isExactly(settings::kAvanzarGrupo, u"S");

    m_view->setTimerEnabled(false);
    const qint32 interval = m_cfg.whole32(settings::kIntervaloLetrero);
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
    m_vars.lContadorProxGrupos = m_cfg.whole32(settings::kContadorProxGrupos);

    m_view->sizeList(m_vars.iTamFuente, m_vars.iLineasLetrero);

    if (!m_options.logFile.isEmpty())
        deleteLog(m_options.logFile);
}

QString RefreshCycle::sMsgPresentacion() {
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
            m_sSQL = QStringLiteral("SELECT descripcion FROM competiciones WHERE codigo = ") + code;
            const Recordset rs = m_db.openRecordset(m_sSQL);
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
        MostrarError(QLatin1Char('.') + m_sSQL + QStringLiteral(".Presentacion."), failure,
                     m_boxes);
        return {};
    }
}

void RefreshCycle::tick() {
    // Boxes opened inside a tick (an error report, a missing setting) and the key "m" let
    // events run; a tick arriving then would pile up boxes every timer interval.
    if (m_ticking || m_ending)
        return;
    const QScopedValueRollback<bool> ticking(m_ticking, true);
    // Nobody need be in front of the board: what goes wrong in a tick is reported without
    // waiting, once while it lasts, and the timer, the clock and the keys carry on.
    FaultReports::Tick unattended(m_boxes);
    GrupoEnCurso& grupo = m_grupoEnCurso;
    BoardView& view = *m_view;

    // 1. From here on every failure goes to the error path (20).
    m_sSQL.clear();
    try {
        // 2. The clock.
        view.setClock(timeofday::format(m_clock.timeOfDay()));

        // 3-4. The mode, reread at every tick: anything but "Auto" stops the timer.
        m_vars.sControlTarvelo = m_cfg.text(settings::kControlTarvelo);
        if (!values::isExactly(m_vars.sControlTarvelo, u"Auto")) {
            view.setTimerEnabled(false);
            return;
        }
        view.setTimerEnabled(true);

        // 5. A message on the screen holds the board: only the clock and the mode stay live.
        if (m_state.messageScreen)
            return;

        // 6. Between refreshes the list only scrolls.
        if (!m_vars.bRefrescar && grupo.iTicks > 0 && grupo.iTicks < m_vars.iRetrasoLetrero) {
            view.scrollList(m_vars.iAvanceLetrero);
            if (m_options.scrollTrace)
                m_options.scrollTrace->step();
            grupo.iTicks = values::wholeNumber16(double(grupo.iTicks) + 1);
            return;
        }

        // 7. Refresh.
        unattended.refreshing();
        grupo.iTicks = 1;

        // 8. The header strip counts down its refreshes; a count of 0 or less never hides it.
        if (m_vars.lContadorProxGrupos == 1)
            view.setHeaderStripVisible(false);
        else if (m_vars.lContadorProxGrupos > std::numeric_limits<qint32>::min())
            --m_vars.lContadorProxGrupos;

        // 9. The delay banner.
        ComprobarRetraso(m_cfg, view);

        // 10. Where the groups come from.
        if (m_cfg.isExactly(settings::kGenerarTarvelo, u"S")) {
            m_sSQL = sConsultaPendientes(m_cfg);
            if (!m_options.logFile.isEmpty())
                EscribirFichero(m_sSQL, m_options.logFile);
        } else if (m_cfg.isExactly(settings::kTarveloGenerado, u"S")) {
            m_sSQL = QString::fromLatin1(kConsultaGenerada);
        } else {
            m_vars.bRefrescar = true;
            return;
        }

        // 11. The groups still to go out, as they stand now. Both queries read nothing but the
        // database, so when no program has committed since the last refresh (and the board has
        // written nothing) their rows are the ones already read: most refreshes of a night come
        // between two scores, and the query is by far the dearest part of a refresh. The text is
        // still built and logged above at every refresh.
        Recordset rs = m_db.openRecordsetUnlessUnchanged(m_sSQL);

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
                if (!inicioSesion.isNull() && !isOne(inicioSesion) && m_vars.bAvanzarGrupo) {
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

        // 14-15. The first group, keyed by its corrected time: a new delay counts as a change.
        if (claveGrupo(rs) == grupo.sClaveGrupo && !m_vars.bRefrescar)
            return;

        // 16. The first group changed: the one before it has finished.
        m_vars.lContadorProxGrupos = m_cfg.whole32(settings::kContadorProxGrupos);
        view.setHeaderStripVisible(true);
        // The late session start just added to the delay moves the key of the opener it
        // followed; taking that opener as finished now would undo the increase at once, and the
        // next refresh would find it overdue again: the delay would flicker at every refresh.
        if (m_delay && !(sesionRetrasada && isTracked(grupo, rs)))
            m_delay->CalcularRetraso(grupo.dHora, grupo.iCateg, grupo.iFase, grupo.iRepesca);
        grupo.dHora = timeOf(rs.field(u"hora"));
        grupo.iFase = values::wholeNumber16(rs.field(u"numfase"));
        grupo.iCateg = values::wholeNumber16(rs.field(u"cod_categoria"));
        grupo.iRepesca = values::wholeNumber16(rs.field(u"repesca"));
        grupo.sClaveGrupo = claveGrupo(rs); // takes in the delay just stored
        m_vars.bRefrescar = false;
        view.setMessageScreenVisible(false);

        // 17-18. The list, from this group on.
        PintarGrupos(rs);
    } catch (const Failure& failure) {
        // 20. Reported (once while the same failure lasts); the timer keeps running and the next
        // tick starts afresh.
        MostrarError(QLatin1Char('.') + m_sSQL + QStringLiteral(".Timer."), failure, m_boxes);
    }
}

QString RefreshCycle::claveGrupo(const Recordset& rs) {
    return sHoraCorregida(m_cfg, timeofday::formatField(rs.field(u"hora"))) +
           textOf(rs.field(u"grupo")) + textOf(rs.field(u"fase")) + textOf(rs.field(u"repesca"));
}

void RefreshCycle::PintarGrupos(Recordset& rs) {
    BoardView& view = *m_view;
    view.clearList();

    for (qint16 n = 0; n < m_vars.iNumGrupos && !rs.eof(); ++n) {
        // A round-99 entry receives no scores: the delay follows the first group of another
        // round painted after it.
        const QVariant& numfase = rs.field(u"numfase");
        if (m_grupoEnCurso.iFase == schema::kRonda99 && !numfase.isNull() &&
            values::wholeNumber16(numfase) != schema::kRonda99) {
            m_grupoEnCurso.dHora = timeOf(rs.field(u"hora"));
            m_grupoEnCurso.iFase = values::wholeNumber16(numfase);
            m_grupoEnCurso.iCateg = values::wholeNumber16(rs.field(u"cod_categoria"));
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

// The board's heart: the tick of the board timer, its scroll step and the painting of the list.
#include "board/frmtarvelo.h"
#include "data/queries.h"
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

constexpr qint16 kRonda99 = 99;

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

} // namespace

void FrmTarvelo::tick() {
    // Boxes opened inside a tick (an error report, a missing setting) and the key "m" let
    // events run; a tick arriving then would pile up boxes every timer interval.
    if (m_ticking)
        return;
    const QScopedValueRollback<bool> ticking(m_ticking, true);
    GrupoEnCurso& grupo = m_grupoEnCurso;

    // 1. From here on every failure goes to the error path (20).
    m_sSQL.clear();
    try {
        // 2. The clock.
        m_lblHora->setText(timeofday::format(m_clock.timeOfDay()));

        // 3-4. The mode, reread at every tick: anything but "Auto" stops the timer.
        m_vars.sControlTarvelo = m_cfg.text(QStringLiteral("Control_tarvelo"));
        if (!values::isExactly(m_vars.sControlTarvelo, u"Auto")) {
            m_tmrControlTarvelo->setEnabled(false);
            return;
        }
        m_tmrControlTarvelo->setEnabled(true);

        // 5. A message on the screen holds the board: only the clock and the mode stay live.
        if (!m_pbMsg->isHidden())
            return;

        // 6. Between refreshes the list only scrolls.
        if (!m_vars.bRefrescar && grupo.iTicks > 0 && grupo.iTicks < m_vars.iRetrasoLetrero) {
            scrollStep();
            grupo.iTicks = values::wholeNumber16(double(grupo.iTicks) + 1);
            return;
        }

        // 7. Refresh.
        grupo.iTicks = 1;

        // 8. The header strip counts down its refreshes; a count of 0 or less never hides it.
        if (m_vars.lContadorProxGrupos == 1)
            m_picProxGrupos->setVisible(false);
        else if (m_vars.lContadorProxGrupos > std::numeric_limits<qint32>::min())
            --m_vars.lContadorProxGrupos;

        // 9. The delay banner.
        ComprobarRetraso(m_cfg, *m_lblRetraso);

        // 10. Where the groups come from.
        if (m_cfg.isExactly(QStringLiteral("generar_tarvelo"), u"S")) {
            m_sSQL = sConsultaPendientes(m_cfg);
            EscribirFichero(m_sSQL, QString::fromLatin1(kLogFile));
        } else if (m_cfg.isExactly(QStringLiteral("tarvelo_generado"), u"S")) {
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
                } else if (isOne(inicioSesion)) {
                    m_delay->CalcularRetraso(corregida, 0, 1,
                                             values::wholeNumber16(rs.field(u"repesca")));
                }
            }
        }

        // 13, 19. Nothing pending: the welcome message.
        if (rs.eof()) {
            m_pbMsg->setVisible(true);
            m_lblMsg->setVisible(true);
            m_lblMsg->setText(sMsgPresentacion());
            return;
        }

        // 14-15. The first group, keyed by its corrected time: a new delay counts as a change.
        if (claveGrupo(rs) == grupo.sClaveGrupo && !m_vars.bRefrescar)
            return;

        // 16. The first group changed: the one before it has finished.
        m_vars.lContadorProxGrupos = m_cfg.whole32(QStringLiteral("contador_prox_grupos"));
        m_picProxGrupos->setVisible(true);
        m_delay->CalcularRetraso(grupo.dHora, grupo.iCateg, grupo.iFase, grupo.iRepesca);
        grupo.dHora = timeOf(rs.field(u"hora"));
        grupo.iFase = values::wholeNumber16(rs.field(u"numfase"));
        grupo.iCateg = values::wholeNumber16(rs.field(u"cod_categoria"));
        grupo.iRepesca = values::wholeNumber16(rs.field(u"repesca"));
        grupo.sClaveGrupo = claveGrupo(rs); // takes in the delay just stored
        m_vars.bRefrescar = false;
        m_pbMsg->setVisible(false);
        m_lblMsg->setVisible(false);

        // 17-18. The list, from this group on.
        PintarGrupos(rs);
    } catch (const Failure& failure) {
        // 20. Reported once; the timer keeps running and the next tick starts afresh.
        MostrarError(QLatin1Char('.') + m_sSQL + QStringLiteral(".Timer."), failure, m_boxes);
    }
}

void FrmTarvelo::scrollStep() {
    const int avance = m_vars.iAvanceLetrero;
    m_picGrupos->move(m_picGrupos->x(), m_picGrupos->y() - avance);
    m_picGrupos1->move(m_picGrupos1->x(), m_picGrupos1->y() - avance);
    // A surface that has left the window's top edge goes on below the other: an endless loop.
    if (m_picGrupos1->y() <= 0)
        m_picGrupos->move(m_picGrupos->x(), m_picGrupos1->y() + m_picGrupos->height());
    if (m_picGrupos->y() <= 0)
        m_picGrupos1->move(m_picGrupos1->x(), m_picGrupos->y() + m_picGrupos->height());
}

QString FrmTarvelo::claveGrupo(const Recordset& rs) {
    return sHoraCorregida(m_cfg, timeofday::formatField(rs.field(u"hora"))) +
           textOf(rs.field(u"grupo")) + textOf(rs.field(u"fase")) + textOf(rs.field(u"repesca"));
}

void FrmTarvelo::PintarGrupos(Recordset& rs) {
    m_picGrupos->clear();
    m_picGrupos1->clear();
    m_picGrupos->setCurrentY(0);
    m_picGrupos1->setCurrentY(0);

    const double ancho = m_picGrupos->width();
    for (qint16 n = 0; n < m_vars.iNumGrupos && !rs.eof(); ++n) {
        // A round-99 entry receives no scores: the delay follows the first group of another
        // round painted after it.
        const QVariant& numfase = rs.field(u"numfase");
        if (m_grupoEnCurso.iFase == kRonda99 && !numfase.isNull() &&
            values::wholeNumber16(numfase) != kRonda99) {
            m_grupoEnCurso.dHora = timeOf(rs.field(u"hora"));
            m_grupoEnCurso.iFase = values::wholeNumber16(numfase);
            m_grupoEnCurso.iCateg = values::wholeNumber16(rs.field(u"cod_categoria"));
        }

        const quint32 color = n == 0 ? kColorPrimero : n == 1 ? kColorSegundo : kColorResto;
        m_picGrupos->setForeColor(color);
        m_picGrupos1->setForeColor(color);

        // Line 1: a rule across the surface, then the group centred under it.
        const QVariant& grupo = rs.field(u"grupo");
        if (grupo.isNull())
            throw ownFailure(FailureNumber::InvalidUseOfNull,
                             QStringLiteral("Uso no válido de Null: grupo sin nombre"));
        const QString sLinea1 = grupo.toString();
        const double x1 = ancho / 2 - m_picGrupos->textWidth(sLinea1) / 2;
        for (TickerSurface* surface : {m_picGrupos, m_picGrupos1}) {
            surface->box(ancho, 1);
            surface->setCurrentX(x1);
            surface->print(sLinea1);
        }

        // Line 2: corrected time, round, and "(Rep)" for a repechage.
        QString sLinea2 = sHoraCorregida(m_cfg, timeofday::formatField(rs.field(u"hora"))) +
                          QStringLiteral(" - ") + textOf(rs.field(u"fase"));
        if (isOne(rs.field(u"repesca")))
            sLinea2 += QStringLiteral("(Rep)");
        const double x2 = ancho / 2 - m_picGrupos->textWidth(sLinea2) / 2;
        for (TickerSurface* surface : {m_picGrupos, m_picGrupos1}) {
            surface->setCurrentX(x2);
            surface->print(sLinea2);
        }

        rs.moveNext();
    }
}

} // namespace tarvelo

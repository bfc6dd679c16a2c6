// The database side of the board: start-up's reads, the tick's mode and the refresh of the list,
// each returning what it found as a value.
#include "cycle/refresh.h"

#include "data/queries.h"
#include "data/schema.h"
#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "delay/banner.h"
#include "delay/correctedtime.h"
#include "diag/errorreport.h"
#include "diag/querylog.h"
#include "journal/recorder.h"

#include <QSet>

#include <limits>

namespace tarvelo {

namespace {

using values::isOne;
using values::textOf;
using values::timeOf;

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

void FrameUpdate::applyTo(BoardState& state, bool withMessageScreen) const {
    if (banner)
        state.banner = *banner;
    if (headerStrip)
        state.headerStrip = *headerStrip;
    if (withMessageScreen && messageScreen)
        state.messageScreen = *messageScreen;
    if (withMessageScreen && message)
        state.message = *message;
    if (entries)
        state.entries = *entries;
    if (report)
        state.report = *report;
}

// The delay banner as the delay computation sets it: into the frame of the work running now.
class Refresh::Banner : public DelayBanner {
public:
    std::optional<QString>* caption = nullptr;

    void setCaption(const QString& text) override {
        if (caption)
            *caption = text;
    }
};

Refresh::Refresh(Database& db, Config& cfg, FaultReports& reports, const Clock& clock,
                 Options options)
    : m_db(db), m_cfg(cfg), m_reports(reports), m_clock(clock), m_options(std::move(options)),
      m_banner(std::make_unique<Banner>()) {
    if (m_options.computeDelay)
        m_delay =
            std::make_unique<DelayComputation>(m_db, m_cfg, m_clock, *m_banner, m_options.logFile);
}

Refresh::~Refresh() = default;

QString Refresh::open(const QString& profileFile) {
    m_db.AbrirBaseDatos(false, m_reports, profileFile);
    return m_cfg.text(settings::kControlTarvelo);
}

BoardSettings Refresh::readBoardSettings() {
    BoardSettings read;
    BoardVariables& vars = read.vars;
    vars.iNumGrupos = m_cfg.whole16(settings::kNumGruposLetrero);
    vars.iRetrasoLetrero = m_cfg.whole16(settings::kRetrasoLetrero);
    vars.iAvanceLetrero = m_cfg.whole16(settings::kAvanceLetrero);
    vars.iLineasLetrero = m_cfg.whole16(settings::kLineasLetrero);
    vars.iTamFuente = m_cfg.whole16(settings::kTamFuenteLetrero);
    vars.bAvanzarGrupo = m_cfg.isExactly(settings::kAvanzarGrupo, u"S");
    read.interval = m_cfg.whole32(settings::kIntervaloLetrero);
    return read;
}

StartupReads Refresh::start(const QString& profileFile) {
    StartupReads reads;
    const QString mode = open(profileFile);
    reads.welcome = sMsgPresentacion();
    const BoardSettings settings = readBoardSettings();
    reads.vars = settings.vars;
    reads.vars.sControlTarvelo = mode;
    reads.interval = settings.interval;
    reads.vars.lContadorProxGrupos = contadorProxGrupos();
    return reads;
}

qint32 Refresh::contadorProxGrupos() {
    return m_cfg.whole32(settings::kContadorProxGrupos);
}

QString Refresh::sMsgPresentacion() {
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
                     m_reports);
        return {};
    }
}

RefreshOutcome Refresh::run(const RefreshInput& input) {
    RefreshOutcome outcome;
    outcome.vars = input.vars;
    outcome.grupo = input.grupo;
    m_banner->caption = &outcome.frame.banner;
    m_change.reset();
    m_delayCause.reset();
    {
        // Nobody need be in front of the board: what goes wrong in a tick is reported without
        // waiting, once while it lasts, and the timer, the clock and the keys carry on.
        FaultReports::Tick unattended(m_reports);
        // From here on every failure goes to the error report.
        m_sSQL.clear();
        try {
            if (readMode(outcome) && input.refreshDue) {
                unattended.refreshing();
                refresh(outcome);
                watchDay(outcome);
            }
        } catch (const Failure& failure) {
            // Reported (once while the same failure lasts); the timer keeps running and the
            // next tick starts afresh. What it saw of the day is seen again by the next.
            outcome.day.reset();
            outcome.databaseFailed = m_db.reopenDue();
            MostrarError(QLatin1Char('.') + m_sSQL + QStringLiteral(".Timer."), failure, m_reports);
        }
    }
    m_banner->caption = nullptr;
    // Reports start and end only inside a tick: what the list shows is settled now.
    outcome.frame.report = m_reports.current();
    outcome.sSQL = m_sSQL;
    return outcome;
}

bool Refresh::readMode(RefreshOutcome& outcome) {
    // Reread at every tick: anything but exactly "Auto" stops the timer.
    outcome.mode = m_cfg.text(settings::kControlTarvelo);
    outcome.modeRead = true;
    outcome.vars.sControlTarvelo = outcome.mode;
    const bool automatic = values::isExactly(outcome.mode, u"Auto");
    outcome.timerEnabled = automatic;
    return automatic;
}

void Refresh::refresh(RefreshOutcome& outcome) {
    outcome.refreshed = true;
    outcome.grupo.iTicks = 1;
    countDownHeaderStrip(outcome);
    const qint16 storedDelay = ComprobarRetraso(m_cfg, *m_banner);
    if (m_options.watchDay) {
        journal::RefreshSeen& day = outcome.day.emplace();
        day.seen.at = m_clock.now();
        day.delayBefore = storedDelay;
        day.delayAfter = storedDelay;
    }
    if (!chooseSource(outcome)) {
        if (outcome.day)
            outcome.day->source = journal::ScheduleSource::None;
        return;
    }

    // The groups still to go out, as they stand now. Both queries read nothing but the
    // database, so when no program has committed since the last refresh (and the board has
    // written nothing) their rows are the ones already read: most refreshes of a night come
    // between two scores, and the query is by far the dearest part of a refresh. The text is
    // still built and logged at every refresh.
    Recordset rs = readList(m_db, m_list);
    if (outcome.day) {
        // The rounds are compared under one competition and one source: after a change of
        // either, the list before says nothing of this one.
        outcome.day->competition = competitionText();
        outcome.day->source = m_list.orderedBy == generatedScheduleQuery().orderedBy
                                  ? journal::ScheduleSource::Generated
                                  : journal::ScheduleSource::Query;
        const QString watched =
            outcome.day->competition + QLatin1Char('/') + journal::sourceName(outcome.day->source);
        if (watched != m_watchedSource) {
            if (!m_watchedSource.isEmpty())
                m_rounds.forget();
            m_watchedSource = watched;
        }
        m_change = m_rounds.compare(rs);
    }
    const bool lateSessionStart = overdueFirstGroup(rs, outcome.vars);

    if (rs.eof()) {
        // Nothing pending: the welcome message, which holds the board until an operator key.
        outcome.frame.messageScreen = true;
        outcome.frame.message = sMsgPresentacion();
        return;
    }
    if (!firstGroupChanged(rs, outcome))
        return;
    followNewFirstGroup(rs, lateSessionStart, outcome);
    paintList(rs, outcome);
}

void Refresh::countDownHeaderStrip(RefreshOutcome& outcome) {
    // A count of 0 or less never hides it.
    qint32& contador = outcome.vars.lContadorProxGrupos;
    if (contador == 1)
        outcome.frame.headerStrip = false;
    else if (contador > std::numeric_limits<qint32>::min())
        --contador;
}

bool Refresh::chooseSource(RefreshOutcome& outcome) {
    if (m_cfg.isExactly(settings::kGenerarTarvelo, u"S")) {
        m_list = m_options.askByExistence ? pendingGroupsQueryByExistence(m_cfg)
                                          : pendingGroupsQuery(m_cfg);
        m_sSQL = m_list.sql;
        if (!m_options.logFile.isEmpty())
            EscribirFichero(m_sSQL, m_options.logFile);
        return true;
    }
    if (m_cfg.isExactly(settings::kTarveloGenerado, u"S")) {
        m_list = generatedScheduleQuery();
        m_sSQL = m_list.sql; // not logged
        return true;
    }
    // No source yet: every tick refreshes until one of the two settings reads "S".
    outcome.vars.bRefrescar = true;
    return false;
}

bool Refresh::overdueFirstGroup(Recordset& rs, const BoardVariables& vars) {
    if (rs.eof())
        return false;
    const QString corrected = sHoraCorregida(m_cfg, timeofday::formatField(rs.field(u"hora")));
    const QTime due = timeOf(corrected);
    const QTime now = m_clock.timeOfDay();
    // Overdue from the minute after its corrected minute; only the times of day are compared.
    if (QTime(now.hour(), now.minute()) <= QTime(due.hour(), due.minute()))
        return false;
    const QVariant& inicioSesion = rs.field(u"inicio_sesion");
    if (!inicioSesion.isNull() && !isOne(inicioSesion) && vars.bAvanzarGrupo) {
        rs.moveNext(); // passed over: neither painted nor followed in this refresh
        return false;
    }
    if (isOne(inicioSesion) && m_delay) {
        // A session opener is never passed over; a late start lets the delay grow.
        m_delay->CalcularRetraso(due, 0, 1, values::wholeNumber16(rs.field(u"repesca")));
        m_delayCause = journal::DelayCause::LateSessionStart;
        return true;
    }
    return false;
}

bool Refresh::firstGroupChanged(const Recordset& rs, const RefreshOutcome& outcome) {
    // The first group is keyed by its corrected time: a new delay counts as a change. A forced
    // refresh runs the change in full whatever the key.
    return claveGrupo(rs) != outcome.grupo.sClaveGrupo || outcome.vars.bRefrescar;
}

void Refresh::followNewFirstGroup(const Recordset& rs, bool lateSessionStart,
                                  RefreshOutcome& outcome) {
    BoardVariables& vars = outcome.vars;
    GrupoEnCurso& grupo = outcome.grupo;
    vars.lContadorProxGrupos = m_cfg.whole32(settings::kContadorProxGrupos);
    outcome.frame.headerStrip = true;
    // The group followed until now has finished. The late session start just added to the delay
    // moves the key of the opener it followed; taking that opener as finished now would undo the
    // increase at once, and the next refresh would find it overdue again: the delay would
    // flicker at every refresh.
    if (m_delay && !(lateSessionStart && isTracked(grupo, rs))) {
        m_delay->CalcularRetraso(grupo.dHora, grupo.iCateg, grupo.iFase, grupo.iRepesca);
        m_delayCause = journal::DelayCause::RoundFinished;
    }
    grupo.dHora = timeOf(rs.field(u"hora"));
    grupo.iFase = values::wholeNumber16(rs.field(u"numfase"));
    grupo.iCateg = values::wholeNumber16(rs.field(u"cod_categoria"));
    grupo.iRepesca = values::wholeNumber16(rs.field(u"repesca"));
    grupo.sClaveGrupo = claveGrupo(rs); // takes in the delay just stored
    vars.bRefrescar = false;
    outcome.frame.messageScreen = false;
}

void Refresh::watchDay(RefreshOutcome& outcome) {
    if (!outcome.day)
        return;
    journal::RefreshSeen& day = *outcome.day;
    if (m_delayCause) {
        // Read back as stored: a computation that failed or was switched off stored nothing.
        day.delayAfter = m_cfg.whole16(settings::kDifHora);
        day.cause = *m_delayCause;
        // The first group's key also moves with a delay changed by someone else, and a forced
        // refresh works the delay out again: no round finished then.
        if (day.cause == journal::DelayCause::RoundFinished &&
            (!m_change || m_change->left.isEmpty()))
            day.cause = journal::DelayCause::Outside;
    }
    if (!m_change)
        return;
    if (!m_change->left.isEmpty()) {
        const qint16 competition = competitionCode();
        for (journal::RoundSeen& round : m_change->left) {
            journal::fillEstimate(round, m_db, competition);
            day.finished.append(round);
        }
    }
    m_rounds.accept(std::move(*m_change));
    m_change.reset();
}

QString Refresh::competitionText() {
    return m_cfg.text(settings::kTarveloCodCompeticion);
}

QList<QPair<QString, QString>> Refresh::settingsOnRecord() {
    QList<QPair<QString, QString>> kept{{QStringLiteral("DataBase"), m_db.shownAs()}};
    try {
        QStringList names;
        for (const QLatin1StringView name :
             {settings::kControlTarvelo, settings::kGenerarTarvelo, settings::kTarveloGenerado,
              settings::kIntervaloLetrero, settings::kRetrasoLetrero, settings::kNumGruposLetrero,
              settings::kAvanzarGrupo, settings::kActTarveloAuto, settings::kRetrasoAuto,
              settings::kRetrasoDefecto})
            names << QLatin1Char('\'') + QString(name) + QLatin1Char('\'');
        Recordset rs = m_db.openRecordset(
            QStringLiteral(
                "SELECT variable, valor FROM cfg WHERE variable IN (%1) ORDER BY variable")
                .arg(names.join(QStringLiteral(", "))));
        for (; !rs.eof(); rs.moveNext())
            kept.append({textOf(rs.field(0)), textOf(rs.field(1))});
    } catch (const Failure&) {
        // What the journal keeps of the start is a help, not a need.
    }
    return kept;
}

qint16 Refresh::competitionCode() {
    const QString code = competitionText();
    return values::isPlainWholeNumber(code) ? values::competitionCode(code) : qint16(0);
}

std::optional<FloorAtStart> Refresh::groupOnTheFloor() {
    if (!m_cfg.isExactly(settings::kGenerarTarvelo, u"S"))
        return std::nullopt;
    const ListQuery pending =
        m_options.askByExistence ? pendingGroupsQueryByExistence(m_cfg) : pendingGroupsQuery(m_cfg);
    const QList<journal::RoundSeen> pendingRounds = RoundWatch::roundsOf(readList(m_db, pending));
    if (pendingRounds.isEmpty())
        return std::nullopt;
    QSet<quint64> stillPending;
    for (const journal::RoundSeen& round : pendingRounds)
        stillPending.insert(roundKey(round));

    // The whole schedule of the competition in the list's order: the round before the first
    // pending one that is no longer pending has had its first score.
    const QString code = m_cfg.text(settings::kTarveloCodCompeticion);
    checkCompetitionCode(code);
    const ListQuery schedule{QStringLiteral("SELECT * FROM tarvelo WHERE cod_competicion = ") +
                                 code + QStringLiteral(" ORDER BY hora"),
                             pending.orderedBy};
    Recordset rows = m_db.openRecordset(schedule.sql);
    schedule.orderTies(rows);
    const QList<journal::RoundSeen> all = RoundWatch::roundsOf(rows);
    const quint64 first = roundKey(pendingRounds.first());
    std::optional<journal::RoundSeen> scored;
    for (const journal::RoundSeen& round : all) {
        const quint64 key = roundKey(round);
        if (key == first)
            break;
        if (!stillPending.contains(key) && round.fase >= 1 && round.fase < schema::kRonda99)
            scored = round;
    }
    if (!scored)
        return std::nullopt;
    FloorAtStart floor;
    floor.round = *scored;
    journal::fillEstimate(floor.round, m_db, competitionCode());
    floor.grupo.dHora = scored->hora;
    floor.grupo.iCateg = scored->categoria;
    floor.grupo.iFase = scored->fase;
    floor.grupo.iRepesca = scored->repesca;
    return floor;
}

QString Refresh::claveGrupo(const Recordset& rs) {
    return sHoraCorregida(m_cfg, timeofday::formatField(rs.field(u"hora"))) +
           textOf(rs.field(u"grupo")) + textOf(rs.field(u"fase")) + textOf(rs.field(u"repesca"));
}

void Refresh::paintList(Recordset& rs, RefreshOutcome& outcome) {
    GrupoEnCurso& followed = outcome.grupo;
    QList<BoardEntry>& entries = outcome.frame.entries.emplace();
    for (qint16 n = 0; n < outcome.vars.iNumGrupos && !rs.eof(); ++n) {
        // A round-99 entry receives no scores: the delay follows the first group of another
        // round painted after it.
        const QVariant& numfase = rs.field(u"numfase");
        if (followed.iFase == schema::kRonda99 && !numfase.isNull() &&
            values::wholeNumber16(numfase) != schema::kRonda99) {
            followed.dHora = timeOf(rs.field(u"hora"));
            followed.iFase = values::wholeNumber16(numfase);
            followed.iCateg = values::wholeNumber16(rs.field(u"cod_categoria"));
        }

        // Line 1: the group.
        const QVariant& grupo = rs.field(u"grupo");
        if (grupo.isNull())
            throw ownFailure(FailureNumber::InvalidUseOfNull,
                             QStringLiteral("Uso no válido de Null: grupo sin nombre"));
        BoardEntry entry{grupo.toString(), QString(), placeInList(n)};
        entries.append(entry);

        // Line 2: corrected time, round, and "(Rep)" for a repechage.
        QString line2 = sHoraCorregida(m_cfg, timeofday::formatField(rs.field(u"hora"))) +
                        QStringLiteral(" - ") + textOf(rs.field(u"fase"));
        if (isOne(rs.field(u"repesca")))
            line2 += QStringLiteral("(Rep)");
        entries.last().line2 = line2;

        rs.moveNext();
    }
}

} // namespace tarvelo

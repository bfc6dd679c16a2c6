/*
 * Compares what a refresh saw with what the journal last said and appends just the differences.
 * The entry points that write give up at once without a journal, then fill one Batch and hand it
 * to write(). Except at program stop, enter() runs in between to continue or open a section, so
 * the comparisons that follow read the journal after that step. A failure in either step ends in
 * failed(), which keeps the count that write() reports and clears once appending works again. Two
 * free functions build the RoundSeen values from the database.
 */
#include "journal/recorder.h"

#include "data/timeofday.h"
#include "data/values.h"
#include "delay/roundduration.h"
#include "diag/trace.h"

#include <QDir>

namespace tarvelo::journal {

Recorder::Recorder(const QString& path) {
    if (path.isEmpty())
        return;
    // A null m_journal is the sign that there is no journal. Public methods test it; enter(),
    // write() and failed() use it untested, so call them only after that test.
    m_journal = Journal::open(path, &m_openError);
    if (!m_journal)
        traceLine(QStringLiteral("tarvelo: ") + m_openError);
}

Recorder::~Recorder() = default;

// Needs batch.seen already set, because the event takes its moment from there. The old section's
// id and code are read first, since enterSection() may replace them.
bool Recorder::enter(const QString& competition, const QDateTime& at, Journal::Batch& batch) {
    const qint64 before = m_journal->sectionId();
    const QString previous = m_journal->sectionCompetition();
    if (!m_journal->enterSection(competition, at)) {
        failed();
        return false;
    }
    // Id 0 counts as no earlier section, so the first one adds no event. A new section under the
    // same code, as on a new day, adds none either.
    if (before != 0 && m_journal->sectionId() != before && previous != competition) {
        batch.events.append(
            {batch.seen, EventKind::CompetitionCode, previous, competition, QString()});
    }
    return true;
}

bool Recorder::missedToday(const QString& competition, const QDateTime& at,
                           const RoundSeen& round) const {
    return m_journal && m_journal->continuesSection(competition, at) && !m_journal->hasRound(round);
}

std::optional<QDateTime> Recorder::lastRecordToday(const QString& competition,
                                                   const QDateTime& at) const {
    if (!m_journal || !m_journal->continuesSection(competition, at))
        return std::nullopt;
    return m_journal->lastRecord();
}

void Recorder::programStarted(const ProgramStart& start) {
    if (!m_journal)
        return;
    Journal::Batch batch;
    batch.seen = start.seen;
    // A start without a code goes on under the section's own, so it does not pass for a change of
    // competition.
    const QString competition =
        start.competition.isEmpty() ? m_journal->sectionCompetition() : start.competition;
    if (!enter(competition, start.seen.at, batch))
        return;
    QStringList lines;
    for (const auto& [name, value] : start.settings)
        lines << name + QLatin1Char('=') + value;
    batch.events.append({start.seen, EventKind::ProgramStart, start.program, start.version,
                         lines.join(QLatin1Char('\n'))});
    write(batch);
}

void Recorder::refreshed(const RefreshSeen& refresh) {
    if (!m_journal)
        return;
    Journal::Batch batch;
    batch.seen = refresh.seen;
    if (!enter(refresh.competition, refresh.seen.at, batch))
        return;

    // An empty optional differs from any source, so the first reading writes an event whose old
    // source is blank.
    const auto lastSource = m_journal->lastSource();
    if (lastSource != refresh.source) {
        batch.events.append({refresh.seen, EventKind::ScheduleSource,
                             lastSource ? sourceName(*lastSource) : QString(),
                             sourceName(refresh.source), QString()});
    }

    // The delay rows form a chain. With 5 in the journal, 8 before and 10 after, this writes 5 to
    // 8 as Outside, then 8 to 10 with the refresh's cause. With nothing in the journal the first
    // row starts from 0, and is written even if the delay is 0.
    const auto last = m_journal->lastDelay();
    if (!last)
        batch.delays.append({refresh.seen, 0, refresh.delayBefore, DelayCause::FirstReading});
    else if (*last != refresh.delayBefore)
        batch.delays.append({refresh.seen, *last, refresh.delayBefore, DelayCause::Outside});
    if (refresh.delayAfter != refresh.delayBefore) {
        batch.delays.append({refresh.seen, refresh.delayBefore, refresh.delayAfter, refresh.cause});
    }

    for (const RoundSeen& round : refresh.finished) {
        if (!m_journal->hasRound(round))
            batch.rounds.append({round, {refresh.delayBefore, refresh.delayAfter}});
    }
    write(batch);
}

void Recorder::outage(const Seen& seen, bool started) {
    if (!m_journal)
        return;
    Journal::Batch batch;
    batch.seen = seen;
    // Handing the section its own code back means an outage can never add a competition-code
    // event.
    if (!enter(m_journal->sectionCompetition(), seen.at, batch))
        return;
    batch.events.append({seen, started ? EventKind::OutageStart : EventKind::OutageEnd, QString(),
                         QString(), QString()});
    write(batch);
}

void Recorder::programStopped(const Seen& seen) {
    // A stop does not go through enter(), so it opens no section of its own; with none open it is
    // not recorded.
    if (!m_journal || m_journal->sectionId() == 0)
        return;
    Journal::Batch batch;
    batch.seen = seen;
    batch.events.append({seen, EventKind::ProgramStop, QString(), QString(), QString()});
    write(batch);
}

void Recorder::write(const Journal::Batch& batch) {
    if (!m_journal->append(batch)) {
        failed();
        return;
    }
    // Appending an empty batch does not show that writing works again, so it leaves the count
    // alone.
    const bool wrote =
        !batch.rounds.isEmpty() || !batch.delays.isEmpty() || !batch.events.isEmpty();
    if (wrote && m_lost > 0) {
        traceLine(QStringLiteral("tarvelo: el diario «%1» se escribe de nuevo (%2 "
                                 "anotaciones perdidas)")
                      .arg(QDir::toNativeSeparators(m_journal->path()))
                      .arg(m_lost));
        m_lost = 0;
    }
}

void Recorder::failed() {
    // One line when the failures start, not one per refresh: a full disk stays full a while.
    if (m_lost++ == 0) {
        traceLine(QStringLiteral("tarvelo: no se puede escribir en el diario «%1»: %2; lo que "
                                 "siga se pierde hasta que se pueda escribir de nuevo")
                      .arg(QDir::toNativeSeparators(m_journal->path()), m_journal->lastError()));
    }
}

RoundSeen roundOfRow(const Recordset& row, bool afterBreak) {
    RoundSeen round;
    round.categoria = values::wholeNumber16(row.field(u"cod_categoria"));
    round.fase = values::wholeNumber16(row.field(u"numfase"));
    round.repesca = values::wholeNumber16(row.field(u"repesca"));
    round.grupo = values::textOf(row.field(u"grupo"));
    round.faseTexto = values::textOf(row.field(u"fase"));
    // A time that does not parse becomes an invalid QTime, which callers must test for.
    round.hora = timeofday::parse(row.field(u"hora")).value_or(QTime());
    round.opensSession = values::isOne(row.field(u"inicio_sesion"));
    round.followsBreak = afterBreak;
    return round;
}

// A Failure is not passed on: the round gets 7 minutes and the fallback mark. The other estimate
// fields are set only after roundEstimate() returns, so on a fallback they keep what they held.
void fillEstimate(RoundSeen& round, Database& db, qint16 iCodCompeticion) {
    try {
        const Recordset rs =
            db.openRecordset(QStringLiteral("SELECT id_categoria FROM categorias WHERE codigo = ") +
                             QString::number(round.categoria));
        if (rs.eof() || rs.field(0).isNull()) {
            round.estimateFellBack = true;
            round.minutes = 7;
            return;
        }
        const RoundEstimate e = roundEstimate(db, round.fase, rs.field(0).toString(),
                                              iCodCompeticion, round.repesca, round.categoria);
        round.letter = e.letter;
        round.columnMinutes = e.columnMinutes;
        round.couples = e.couples;
        round.couplesPerHeat = e.couplesPerHeat;
        round.heats = e.heats;
        round.minutes = e.minutes;
        round.estimateFellBack = e.fellBack;
    } catch (const Failure&) {
        round.estimateFellBack = true;
        round.minutes = 7;
    }
}

} // namespace tarvelo::journal

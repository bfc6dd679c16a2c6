/*
 * Turns the rows of the pending-groups query into forecast entries whose scheduled times carry
 * real dates. The distinct times of the schedule are read and sorted first, because a round-99
 * entry gets its length by a binary search in them; other entries get a letter and minutes from
 * the estimate, cached when the reader was told to keep it. Entries start out on the date of
 * `now`, and the last step reorders them and settles their dates together, so until then just
 * their time of day means anything.
 */
#include "forecast/pending.h"

#include "data/queries.h"
#include "data/schema.h"
#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "journal/recorder.h"

#include <algorithm>
#include <limits>

namespace tarvelo::forecast {

namespace {

// The cast to quint16 comes before the widening, so a negative value fills its own 16 bits and
// does not spill ones over the others. (3, 2, 1) gives 0x000300020001.
quint64 keyOf(qint16 categoria, qint16 fase, qint16 repesca) {
    return (quint64(quint16(categoria)) << 32) | (quint64(quint16(fase)) << 16) | quint16(repesca);
}

} // namespace

void placeOnTheDay(QList<Entry>& entries, const QDateTime& now) {
    if (entries.isEmpty())
        return;
    // The list comes in order of the time of day; the day begins where timeofday::dayBegins says.
    constexpr qint64 kDaySecs = 24 * 3600;
    auto secsOf = [](const Entry& e) {
        return qint64(e.scheduled.time().msecsSinceStartOfDay()) / 1000;
    };
    QList<std::optional<QTime>> times;
    for (const Entry& e : entries)
        times << e.scheduled.time();
    const qsizetype first = timeofday::dayBegins(times);
    // A rotation keeps the circular order: 00:30, 22:00, 23:00 with `first` 1 becomes 22:00,
    // 23:00, 00:30.
    std::rotate(entries.begin(), entries.begin() + first, entries.end());
    // In that order, each entry on the same day as the one before or the next.
    QList<qint64> offsets; // seconds from the first entry's time of day
    qint64 offset = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The double modulo makes a step across midnight positive: from 23:30 to 00:15 is -83700
        // s, which becomes 2700 s. Equal times add 0.
        if (i > 0)
            offset +=
                ((secsOf(entries[i]) - secsOf(entries[i - 1])) % kDaySecs + kDaySecs) % kDaySecs;
        offsets << offset;
    }
    // The day placed where `now` is nearest to it: the day before, the same or the next.
    const QDateTime sameDay(now.date(), entries.first().scheduled.time(), now.timeSpec());
    QDateTime best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    // Today is tried first and the comparison is strict, so it wins a tie. With entries from 22:00
    // to 02:00 and `now` at 01:00, today's start is 21 hours away, but yesterday's span contains
    // `now`, distance 0, and is chosen.
    for (int days : {0, -1, 1}) {
        const QDateTime start = sameDay.addDays(days);
        const QDateTime end = start.addSecs(offsets.last());
        const qint64 distance = now < start ? now.secsTo(start) : now > end ? end.secsTo(now) : 0;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = start;
        }
    }
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i].scheduled = best.addSecs(offsets[i]);
}

QList<Entry> PendingReader::read(Config& cfg, const QDateTime& now) {
    const QString code = cfg.text(settings::kTarveloCodCompeticion);
    const ListQuery query = pendingGroupsQueryByExistence(code);
    const qint16 competition = values::competitionCode(code);

    // Every time of the schedule, for the length of a round-99 entry.
    QList<int> times;
    {
        QSqlQuery q = m_db.prepare(
            QStringLiteral("SELECT DISTINCT hora FROM tarvelo WHERE cod_competicion = ?"));
        q.addBindValue(competition);
        for (Recordset rs = m_db.openRecordset(q); !rs.eof(); rs.moveNext()) {
            if (const auto t = timeofday::parse(rs.field(0)))
                times << t->msecsSinceStartOfDay() / 1000;
        }
        std::sort(times.begin(), times.end());
    }

    QList<Entry> entries;
    Recordset rs = m_db.openRecordset(query.sql);
    query.orderTies(rs);
    for (; !rs.eof(); rs.moveNext()) {
        Entry e;
        e.fase = values::wholeNumber16(rs.field(u"numfase"));
        e.repesca = values::wholeNumber16(rs.field(u"repesca"));
        e.categoria = values::wholeNumber16(rs.field(u"cod_categoria"));
        e.grupo = values::textOf(rs.field(u"grupo"));
        e.opensSession = values::isOne(rs.field(u"inicio_sesion"));
        // An hour that cannot be parsed counts as midnight, so the entry stays in the list.
        const QTime hora = timeofday::parse(rs.field(u"hora")).value_or(QTime(0, 0));
        e.scheduled = QDateTime(now.date(), hora, now.timeSpec());
        if (e.isRound99()) {
            const int secs = hora.msecsSinceStartOfDay() / 1000;
            // Strictly later, so entries at the same time do not give a length of zero: at 10:00
            // with a next time of 10:25 the result is 25.0. After the last time of the schedule
            // `fixedMinutes` keeps its default.
            const auto next = std::upper_bound(times.cbegin(), times.cend(), secs);
            if (next != times.cend())
                e.fixedMinutes = (*next - secs) / 60.0;
        } else {
            const quint64 key = keyOf(e.categoria, e.fase, e.repesca);
            const auto kept = m_estimates.constFind(key);
            if (kept != m_estimates.cend()) {
                e.letter = kept->first;
                e.minutes = kept->second;
            } else {
                journal::RoundSeen round;
                round.categoria = e.categoria;
                round.fase = e.fase;
                round.repesca = e.repesca;
                journal::fillEstimate(round, m_db, competition);
                e.letter = round.letter;
                e.minutes = round.minutes;
                // Without this flag the cache stays empty, and the lookup above misses on each
                // read.
                if (m_keepEstimates)
                    m_estimates.insert(key, {e.letter, e.minutes});
            }
        }
        entries << e;
    }
    placeOnTheDay(entries, now);
    return entries;
}

} // namespace tarvelo::forecast

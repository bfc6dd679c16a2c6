#include "forecast/pending.h"

#include "data/queries.h"
#include "data/schema.h"
#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "journal/recorder.h"

#include <algorithm>

namespace tarvelo::forecast {

namespace {

quint64 keyOf(qint16 categoria, qint16 fase, qint16 repesca) {
    return (quint64(quint16(categoria)) << 32) | (quint64(quint16(fase)) << 16) | quint16(repesca);
}

} // namespace

QList<Entry> PendingReader::read(Config& cfg, const QDateTime& now) {
    const QString code = cfg.text(settings::kTarveloCodCompeticion);
    const ListQuery query = pendingGroupsQuery(code, code);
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
        const QTime hora = timeofday::parse(rs.field(u"hora")).value_or(QTime(0, 0));
        e.scheduled = placeNear(hora, now);
        if (e.isRound99()) {
            const int secs = hora.msecsSinceStartOfDay() / 1000;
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
                if (m_keepEstimates)
                    m_estimates.insert(key, {e.letter, e.minutes});
            }
        }
        entries << e;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.scheduled < b.scheduled; });
    return entries;
}

} // namespace tarvelo::forecast

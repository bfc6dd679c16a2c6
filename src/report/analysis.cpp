/*
 * Turns a journal section into one row per finished round, then condenses the rows into the
 * figures a day's report needs. roundRows comes first: it places each scheduled time on a date,
 * infers the start from the round before and decides through gapWithin whether the length counts
 * as measured. delayAt and forecastOf add what was announced, and what could have been predicted,
 * ahead of that start. columnRows, trustOf, forecastTrustOf and sessionRows need nothing but those
 * rows, and the first three end in spreadOf. The inference leans on rounds and delays being in the
 * order they were seen.
 */
#include "report/analysis.h"

#include "forecast/forecast.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace tarvelo::report {

namespace {

// The scheduled time of day on the date that puts it nearest the moment it was seen: a round
// scheduled at 23:50 and seen at 00:20 belongs to the day before.
QDateTime placeNear(QTime hora, const QDateTime& seen) {
    // A missing time counts as midnight. The shift below is one day at most: 00:10 seen at 23:55
    // first lands 23 h 45 min in the past and moves to the next day.
    QDateTime placed(seen.date(), hora.isValid() ? hora : QTime(0, 0), seen.timeSpec());
    const qint64 secs = seen.secsTo(placed);
    if (secs > 12 * 3600)
        placed = placed.addDays(-1);
    else if (secs < -12 * 3600)
        placed = placed.addDays(1);
    return placed;
}

// Whether the board stopped looking in (from, to]: a program start or the end of an outage.
bool gapWithin(const journal::Section& section, const QDateTime& from, const QDateTime& to) {
    for (const journal::EventRecord& e : section.events) {
        if ((e.kind == journal::EventKind::ProgramStart ||
             e.kind == journal::EventKind::OutageEnd) &&
            e.seen.at > from && e.seen.at <= to)
            return true;
    }
    return false;
}

// Expects ascending values. For 10, 20, 30, 40 and q 0.25 the position is 0.75, three quarters of
// the way from 10 to 20, so the result is 17.5. With a single value, above is held at index 0 and
// that value comes back.
double quantile(const QList<double>& sorted, double q) {
    if (sorted.isEmpty())
        return 0;
    const double position = q * double(sorted.size() - 1);
    const auto below = qsizetype(std::floor(position));
    const auto above = std::min(below + 1, sorted.size() - 1);
    const double fraction = position - double(below);
    return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

} // namespace

std::optional<qint16> delayAt(const journal::Section& section, const QDateTime& at) {
    // The changes are in the order they were seen.
    const auto after = std::upper_bound(
        section.delays.cbegin(), section.delays.cend(), at,
        [](const QDateTime& t, const journal::DelayRecord& d) { return t < d.seen.at; });
    // Nothing had been seen by then, and stepping back from the first element would leave the
    // list.
    if (after == section.delays.cbegin())
        return std::nullopt;
    return std::prev(after)->after;
}

QList<RoundRow> roundRows(const journal::Section& section, bool withForecasts) {
    QList<RoundRow> rows;
    rows.reserve(section.rounds.size());
    for (const journal::RoundRecord& record : section.rounds) {
        RoundRow row;
        row.record = record;
        row.firstScore = record.seen.at;
        row.scheduled = placeNear(record.round.hora, record.seen.at);
        if (rows.isEmpty()) {
            row.start = std::min(row.scheduled, row.firstScore);
        } else {
            // With the previous score at 11:30, an opener scheduled at 16:00 and scoring at 16:07
            // starts at 16:00 and lasts 7 minutes; had it been scheduled at 11:20, it would start
            // at 11:30.
            const QDateTime previous = rows.last().firstScore;
            const bool mayWait = record.round.opensSession || record.round.followsBreak;
            row.start = mayWait && row.scheduled > previous && row.scheduled < row.firstScore
                            ? row.scheduled
                            : previous;
            // The first row keeps measured false, having no earlier score to start from. An outage
            // that ends during the wait before start does not count against the round, since the
            // check begins at start.
            row.measured =
                previous != row.firstScore && !gapWithin(section, row.start, row.firstScore);
        }
        row.lengthMinutes = double(row.start.msecsTo(row.firstScore)) / 60000.0;
        for (int i = 0; i < 3; ++i) {
            const auto delay = delayAt(section, row.start.addSecs(-60 * kAheadMinutes[i]));
            if (delay)
                row.corrected[i] = row.scheduled.addSecs(60 * qint64{*delay});
        }
        rows.append(row);
    }
    for (qsizetype i = 0; withForecasts && i < rows.size(); ++i) {
        for (int a = 0; a < 3; ++a)
            rows[i].forecast[a] =
                forecastOf(rows, i, rows[i].start.addSecs(-60 * kAheadMinutes[a]));
    }
    return rows;
}

std::optional<QDateTime> forecastOf(const QList<RoundRow>& rows, qsizetype index,
                                    const QDateTime& moment) {
    // The first round not finished at that moment: it is on the floor.
    qsizetype first = 0;
    while (first < rows.size() && rows[first].firstScore <= moment)
        ++first;
    // Equality counts as begun, because the first unfinished round is the one on the floor. Row 0
    // therefore gets no forecast at any moment, and past this point pending receives at least two
    // rounds.
    if (first >= index)
        return std::nullopt; // the round had begun
    QList<forecast::Observed> observed;
    for (qsizetype i = 0; i < first; ++i) {
        const journal::RoundSeen& r = rows[i].record.round;
        // The lengths learnt come from rounds finished by moment, so the forecast gains nothing
        // from hindsight about how long later rounds took.
        if (rows[i].measured && !r.estimateFellBack)
            observed << forecast::Observed{r.letter, r.fase == 1, r.minutes, rows[i].lengthMinutes};
    }
    QList<forecast::Entry> pending;
    for (qsizetype i = first; i <= index; ++i) {
        const journal::RoundSeen& r = rows[i].record.round;
        forecast::Entry e;
        e.categoria = r.categoria;
        e.fase = r.fase;
        e.repesca = r.repesca;
        e.grupo = r.grupo;
        e.scheduled = rows[i].scheduled;
        e.opensSession = r.opensSession;
        e.letter = r.letter;
        e.minutes = r.minutes;
        pending << e;
    }
    const QDateTime floorStart = first > 0 ? rows[first - 1].firstScore : rows[0].scheduled;
    const QList<forecast::Prevision> out =
        forecast::forecastAll(forecast::Lengths::learn(observed, forecast::schedulePace(pending)),
                              pending, moment, floorStart);
    return out.last().hora;
}

Spread spreadOf(QList<double> values) {
    Spread s;
    s.count = int(values.size());
    if (values.isEmpty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = quantile(values, 0.5);
    s.p25 = quantile(values, 0.25);
    s.p75 = quantile(values, 0.75);
    s.p90 = quantile(values, 0.9);
    s.min = values.first();
    s.max = values.last();
    return s;
}

QList<ColumnRow> columnRows(const QList<RoundRow>& rows) {
    QMap<QString, QPair<QList<qint16>, QList<double>>> byColumn;
    for (const RoundRow& row : rows) {
        const journal::RoundSeen& r = row.record.round;
        if (!row.measured || r.estimateFellBack || r.letter.isEmpty() || r.heats < 1)
            continue;
        const QString column =
            (r.fase == 1 ? QStringLiteral("Final") : QStringLiteral("Elim")) + r.letter;
        auto& entry = byColumn[column];
        if (!entry.first.contains(r.columnMinutes))
            entry.first.append(r.columnMinutes);
        // A 13-minute round of 3 heats gives (13 - 1) / 3 = 4 minutes per heat. A round shorter
        // than the recording minute counts as 0, and the check on heats above keeps the division
        // defined.
        entry.second.append(std::max(0.0, row.lengthMinutes - 1) / r.heats);
    }
    QList<ColumnRow> out;
    for (auto it = byColumn.cbegin(); it != byColumn.cend(); ++it) {
        ColumnRow row;
        row.column = it.key();
        row.timetable = it.value().first;
        std::sort(row.timetable.begin(), row.timetable.end());
        row.measured = spreadOf(it.value().second);
        row.suggested = std::max(1, int(std::lround(row.measured.median)));
        out.append(row);
    }
    return out;
}

Spread trustOf(const QList<RoundRow>& rows, int aheadIndex, bool absolute) {
    QList<double> errors;
    for (const RoundRow& row : rows) {
        if (!row.corrected[aheadIndex])
            continue;
        // A corrected time of 10:04 for a start at 10:00 is +4. Rounds without a measured length
        // count too, as it is the start that is compared.
        const double error = double(row.start.msecsTo(*row.corrected[aheadIndex])) / 60000.0;
        errors.append(absolute ? std::abs(error) : error);
    }
    return spreadOf(errors);
}

Spread forecastTrustOf(const QList<RoundRow>& rows, int aheadIndex, bool absolute) {
    QList<double> errors;
    for (const RoundRow& row : rows) {
        if (!row.forecast[aheadIndex])
            continue;
        const double error = double(row.start.msecsTo(*row.forecast[aheadIndex])) / 60000.0;
        errors.append(absolute ? std::abs(error) : error);
    }
    return spreadOf(errors);
}

QList<SessionRow> sessionRows(const QList<RoundRow>& rows) {
    QList<SessionRow> out;
    for (const RoundRow& row : rows) {
        // The first row opens a session even without the flag, so out.last() exists below. Each
        // further row overwrites the end and the delay, which leaves those of the session's last
        // round.
        if (out.isEmpty() || row.record.round.opensSession)
            out.append({row.start, row.firstScore, 0, 0});
        SessionRow& s = out.last();
        s.end = row.firstScore;
        ++s.rounds;
        s.delayAtEnd = row.record.delayAfter;
    }
    return out;
}

} // namespace tarvelo::report

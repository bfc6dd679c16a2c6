/*
 * Gives the pending rows of a programme their forecast times. addForecast learns round lengths
 * from the journal section, reads the pending entries from the database, forecasts them and
 * matches the results to rows by a text key. carryForecast takes forecasts from an earlier
 * programme instead, and only for pending rows that have none, so it doesn't overwrite a fresh
 * one.
 */
#include "web/prevision.h"

#include "data/settings.h"
#include "diag/failure.h"
#include "forecast/forecast.h"
#include "forecast/pending.h"
#include "report/analysis.h"

namespace tarvelo::web {

namespace {

// The official time is part of the key, so a row whose time was changed no longer matches its old
// forecast. The two texts go into one arg() call, so a '%' in the first isn't taken for a
// placeholder.
QString rowKey(const ScheduleRow& row) {
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(row.round.categoria)
        .arg(row.round.ronda)
        .arg(row.round.repesca)
        .arg(row.hora, row.grupo);
}

QString hhmm(const QDateTime& at) {
    // The format cuts the seconds off, so adding 30 first rounds: 17:42:29 stays 17:42 and
    // 17:42:30 becomes 17:43.
    return at.addSecs(30).toString(u"HH:mm"); // to the nearest minute
}

} // namespace

void addForecast(Programme& programme, Database& db, Config& cfg, QTime now,
                 const journal::Section* section) {
    try {
        QList<report::RoundRow> rows;
        if (section)
            rows = report::roundRows(*section, false);
        // The journal's moments are wall-clock times; the day is the journal's when it has one.
        QDateTime moment(QDate::currentDate(), now, Qt::UTC);
        if (!rows.isEmpty())
            moment = forecast::placeNear(now, rows.last().firstScore);
        forecast::PendingReader reader(db);
        const QList<forecast::Entry> pending = reader.read(cfg, moment);
        // Also guards pending.first() below, which needs at least one entry.
        if (pending.isEmpty())
            return;
        QList<forecast::Observed> observed;
        for (const report::RoundRow& row : std::as_const(rows)) {
            const journal::RoundSeen& r = row.record.round;
            if (row.measured && !r.estimateFellBack)
                observed << forecast::Observed{r.letter, r.fase == 1, r.minutes, row.lengthMinutes};
        }
        QDateTime floorStart;
        // The last recorded round gives the start only when it began less than twelve hours before
        // the moment; an older one says nothing about the current session.
        if (!rows.isEmpty() && rows.last().firstScore.secsTo(moment) < 12 * 3600) {
            floorStart = rows.last().firstScore;
        } else {
            // Without a record of the day: the board's own guess, its corrected time.
            floorStart = std::min(moment, pending.first().scheduled.addSecs(
                                              60 * qint64{cfg.whole16(settings::kDifHora)}));
        }
        const QList<forecast::Prevision> previsions = forecast::forecastAll(
            forecast::Lengths::learn(observed, forecast::schedulePace(pending)), pending, moment,
            floorStart);
        // Each pending row of the programme takes the forecast of its entry.
        QHash<QString, Prevision> byEntry;
        auto keyOf = [](qint64 categoria, qint64 fase, qint64 repesca, const QString& hora,
                        const QString& grupo) {
            return QStringLiteral("%1/%2/%3/%4/%5")
                .arg(categoria)
                .arg(fase)
                .arg(repesca)
                .arg(hora, grupo);
        };
        // Forecasts are matched to entries by index, so forecastAll must return one per entry in
        // the same order. An entry's fase takes the place of a row's ronda in the key, and its
        // time must be written just as row.hora is.
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const forecast::Entry& e = pending[i];
            byEntry.insert(
                keyOf(e.categoria, e.fase, e.repesca, e.scheduled.toString(u"HH:mm"), e.grupo),
                {hhmm(previsions[i].hora), hhmm(previsions[i].desde), hhmm(previsions[i].hasta)});
        }
        // The programme is written only here, after the reading and forecasting, so a Failure in
        // those steps leaves its rows as they were.
        for (ScheduleRow& row : programme.rows) {
            if (!row.pendiente)
                continue;
            const auto found = byEntry.constFind(keyOf(row.round.categoria, row.round.ronda,
                                                       row.round.repesca, row.hora, row.grupo));
            if (found != byEntry.cend())
                row.prevision = *found;
        }
    } catch (const Failure&) {
        // No forecast this time: the official times stand alone.
    }
}

void carryForecast(Programme& programme, const Programme& before) {
    QHash<QString, Prevision> had;
    // Only rows that were still pending hand on a forecast, and the loop below gives them only to
    // rows pending now.
    for (const ScheduleRow& row : before.rows) {
        if (row.pendiente && row.prevision)
            had.insert(rowKey(row), *row.prevision);
    }
    if (had.isEmpty())
        return;
    for (ScheduleRow& row : programme.rows) {
        if (!row.pendiente || row.prevision)
            continue;
        const auto found = had.constFind(rowKey(row));
        if (found != had.cend())
            row.prevision = *found;
    }
}

} // namespace tarvelo::web

#pragma once

#include "data/config.h"
#include "data/database.h"
#include "forecast/forecast.h"

#include <QHash>

namespace tarvelo::forecast {

// Puts entries that come in the order of their time of day (the board's order) in the order of
// the day and places their times on it: the day begins after the longest time without an entry
// going round the clock (a night from 22:00 to 02:00 begins at 22:00, a day from 04:00 to 23:00 at
// 04:00), and lies on the date that puts `now` nearest to it.
void placeOnTheDay(QList<Entry>& entries, const QDateTime& now);

// Reads the pending list of the configured competition (the board's pending-groups query, in the
// board's order) with what the forecast needs of each entry: the timetable's estimate of a
// scored round (as the delay computation makes it) and the scheduled length of a round-99 entry
// (to the next later time of the schedule). Read-only. Failures are `tarvelo::Failure`.
class PendingReader {
public:
    // `keepEstimates`: an estimate, once read, is kept for the reader's lifetime (a replay, whose
    // couples do not change); otherwise every read asks again (the scoring program fills the
    // couples of later rounds as the day goes on).
    explicit PendingReader(Database& db, bool keepEstimates = false)
        : m_db(db), m_keepEstimates(keepEstimates) {}

    // The entries, in the order of the day and their scheduled times placed on it (see
    // placeOnTheDay).
    QList<Entry> read(Config& cfg, const QDateTime& now);

private:
    Database& m_db;
    bool m_keepEstimates;
    QHash<quint64, QPair<QString, qint16>> m_estimates; // letter and minutes
};

} // namespace tarvelo::forecast

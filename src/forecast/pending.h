#pragma once

#include "data/config.h"
#include "data/database.h"
#include "forecast/forecast.h"

#include <QHash>

namespace tarvelo::forecast {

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

    // The entries, their scheduled times placed near `now` and in that order (the board's order
    // where they tie), so that a day past midnight stays in order.
    QList<Entry> read(Config& cfg, const QDateTime& now);

private:
    Database& m_db;
    bool m_keepEstimates;
    QHash<quint64, QPair<QString, qint16>> m_estimates; // letter and minutes
};

} // namespace tarvelo::forecast

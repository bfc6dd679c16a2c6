#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// A competition day played out on a demo database and recorded in a journal, as a board would
// record it: first scores written at plausible moments (each category letter running somewhat
// longer or shorter than the timetable says, every round a little apart), a refresh at a steady
// interval that runs the pending-groups query, computes the delay when the round it follows
// leaves the list, and hands what it saw to the journal's recorder. For the report's pictures,
// its figures and its tests; the live board records through its own refresh.
namespace tarvelo::demo {

struct RecordedDayOptions {
    QDateTime from; // the first refresh (local time)
    QDateTime to;   // the last one
    int refreshSeconds = 15;
    quint32 seed = 1;
    // The database does not answer between these moments: no refresh, an outage recorded.
    std::optional<QPair<QDateTime, QDateTime>> outage;
    // The program stops here and starts again at the next refresh, with a new recorder.
    std::optional<QDateTime> restart;
};

struct RecordedDaySummary {
    int refreshes = 0;
    int roundsScored = 0; // first scores written
    qint16 finalDelay = 0;
};

// Plays the day on the database at `dbPath` (its configured competition) and records it in the
// journal at `journalPath`. Failures of the database are `tarvelo::Failure`.
RecordedDaySummary recordDay(const QString& dbPath, const QString& journalPath,
                             const RecordedDayOptions& options);

} // namespace tarvelo::demo

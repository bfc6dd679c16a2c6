#pragma once

#include "journal/journal.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What a journal's section says about the day once it is over: when each round really began and
// how long it lasted, how good the timetable's estimates and the board's corrected times were.
namespace tarvelo::report {

// How far ahead of a round's start the board's corrected time is judged.
inline constexpr int kAheadMinutes[] = {15, 30, 60};

struct RoundRow {
    journal::RoundRecord record;
    QDateTime scheduled; // the scheduled time of day placed on the section's days
    // The inferred start: the previous round's first score; the scheduled time instead when the
    // round opens a session or follows a break that ended after that score, and for the first
    // round of the section.
    QDateTime start;
    QDateTime firstScore;     // the refresh that saw the round leave the pending list
    double lengthMinutes = 0; // first score less start
    // Whether the length was measured: the round was not seen leaving together with the one
    // before it, and no outage or program start fell within it (the board was not looking).
    bool measured = false;
    // The corrected time the board showed 15, 30 and 60 minutes before the start (scheduled
    // time plus the delay then); nothing when the journal had no delay yet.
    std::optional<QDateTime> corrected[3];
    // The forecast of its start made 15, 30 and 60 minutes before it, from what the journal held
    // then (see forecastOf); nothing when the round was already on the floor then.
    std::optional<QDateTime> forecast[3];

    // Minutes the round took beyond its estimate and the minute the board allows for recording
    // the first score; what it added to the delay.
    double lostMinutes() const { return lengthMinutes - record.round.minutes - 1; }
};

// The rounds of a section in the order they were seen, with what was inferred; the forecasts
// (`RoundRow::forecast`) only when asked for, as they cost a forecast per round.
QList<RoundRow> roundRows(const journal::Section& section, bool withForecasts = true);

// The forecast of the start of `rows[index]` as it would have been made at `moment`, from the
// rounds the journal had seen finish by then: the pending list is the rounds seen later, in the
// order seen (the journal keeps no round-99 entries: a break is not counted, only the session
// opener after it waiting for its time). Nothing when the round had already begun by then.
std::optional<QDateTime> forecastOf(const QList<RoundRow>& rows, qsizetype index,
                                    const QDateTime& moment);

// The delay in effect at a moment: the last change seen at or before it.
std::optional<qint16> delayAt(const journal::Section& section, const QDateTime& at);

// The middle and the spread of a set of numbers (linear interpolation between order statistics).
struct Spread {
    int count = 0;
    double median = 0;
    double p25 = 0;
    double p75 = 0;
    double p90 = 0;
    double min = 0;
    double max = 0;
};
Spread spreadOf(QList<double> values);

// Measured minutes per category letter and kind of round, for the timing columns: a final is
// the "Final" column, every other round counts per heat against the "Elim" column. The board
// takes the minute for recording the first score on top of the column's figure, so the measured
// figure leaves it out too.
struct ColumnRow {
    QString column;          // "FinalB", "ElimC"
    QList<qint16> timetable; // the column's figure(s) the journal recorded
    Spread measured;
    int suggested = 0; // the median, rounded
};
QList<ColumnRow> columnRows(const QList<RoundRow>& rows);

// The error of the corrected time shown `kAheadMinutes[i]` before the start, in minutes
// (positive: the board said later than the round began), over the rounds that have one; or its
// size, whatever its sign.
Spread trustOf(const QList<RoundRow>& rows, int aheadIndex, bool absolute);
// The same for the forecast.
Spread forecastTrustOf(const QList<RoundRow>& rows, int aheadIndex, bool absolute);

// One session: from a round that opens a session (or the first) to the next one; the delay at its
// end is the delay after its last round.
struct SessionRow {
    QDateTime start;
    QDateTime end;
    int rounds = 0;
    qint16 delayAtEnd = 0;
};
QList<SessionRow> sessionRows(const QList<RoundRow>& rows);

} // namespace tarvelo::report

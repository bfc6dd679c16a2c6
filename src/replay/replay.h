#pragma once

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

// A competition day replayed on a temporary copy of its database under a simulated clock: each
// round's first score written at its time, the board's own refresh (with the delay computation)
// run as the board would run it, and at regular moments the official corrected time and the
// forecast of every pending group written out. For organisers (what the forecast would have said)
// and for measuring it.
namespace tarvelo::replay {

// A round's first score: when, and which round.
struct FirstScore {
    QTime hora;
    qint16 categoria = 0;
    qint16 fase = 0;
    qint16 repesca = 0;
};

// Reads a CSV of first scores by its header: `hora,cod_categoria,fase,repesca` (the time of day
// HH:MM:SS), or the report's CSV (`categoria`, `primera_puntuacion`). On failure returns nothing
// and `error` says why, with the line.
std::optional<QList<FirstScore>> readScores(QIODevice& in, QString* error);

// The moments a replay acts at, in order: each first score (written, then a refresh), every whole
// minute (a refresh, as the board's timer would: a late session start is noticed by the minute)
// and every `everyMinutes` from `from` (a refresh, then the rows). Scores are placed on the day
// in order (one earlier than the one before by more than twelve hours is past midnight).
struct Moment {
    enum Kind { Score, Minute, Output };
    QDateTime at;
    Kind kind = Minute;
    qsizetype score = -1; // the index in the scores, for Score
};
QList<Moment> timeline(const QList<FirstScore>& scores, QTime from, int everyMinutes);

struct Options {
    int everyMinutes = 5;
    // Called after every refresh with the copy's path and the moment (for tests that compare).
    std::function<void(const Moment&)> afterRefresh;
};

// The columns of the rows.
QByteArray csvHeader();

// Replays the day on a copy of `database` (its scores removed, the delay set to 0, the board in
// automatic mode on the pending-groups query) and writes the header and the rows to `out`. The
// replay starts at the first scheduled time of the configured competition's pending list.
// Failures are `tarvelo::Failure`.
void replayDay(const QString& database, const QList<FirstScore>& scores, const Options& options,
               QIODevice& out);

} // namespace tarvelo::replay

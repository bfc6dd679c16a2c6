#pragma once

#include "data/database.h"

#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QTime>

#include <optional>

// The scoring program as the board sees it: scores appear in `puntuaciones` while the board runs.
// Only score rows are ever written; the configuration and the schedule are only read.
namespace tarvelo::demo {

// How long the simulated rounds take. Exact: each round its estimate and the minute for its
// first score, every round waiting for its scheduled time. Realistic: each category letter at a
// pace of its own (0.7 to 1.5 times its estimate, drawn once per day), each round varying around
// it, now and then one taking much longer (an incident, a re-dance); only a session opener waits
// for its time, and a round-99 entry before a round (a break) takes its scheduled length. A
// schedule squeezed into a shorter day than its estimates add up to sets the pace: the estimates
// count as squeezed with it.
enum class Timing { Exact, Realistic };

struct SimulatorOptions {
    double speed = 1.0;      // waits are divided by this factor
    int scoresPerSecond = 0; // 0: score each round when it ends; N: N scores a second, steadily
    Timing timing = Timing::Exact;
    quint32 seed = 1; // the day's draws under realistic timing
};

// A scored round of the configured competition's schedule.
struct SimRound {
    qint16 categoria = 0;
    qint16 fase = 0;
    qint16 repesca = 0;
    QTime hora; // scheduled time
    QString grupo;
    QString faseTexto;
    qint16 minutes = 0; // the estimate the board uses for it
    QString letter;     // the category's letter for the timing columns
    bool opensSession = false;
    double breakMinutes = 0; // scheduled minutes of the round-99 entries pending before it

    bool sameRound(const SimRound& other) const {
        return categoria == other.categoria && fase == other.fase && repesca == other.repesca;
    }
};

struct SimulatorStats {
    qint64 scoresWritten = 0;
    qint64 writeFailures = 0;  // writes given up (a busy database past the bound, other errors)
    qint64 longestWaitMs = 0;  // the longest time one write took, waits for locks included
    QList<qint64> longWaitsMs; // every write that waited longer than 50 ms
    QString lastError;
};

// What one step wrote.
struct SimStep {
    QList<SimRound> scoredRounds; // rounds that received their first score in this step
    qint64 scores = 0;            // score rows written in this step
};

class Simulator {
public:
    // Opens its own connection to the database file (with a busy timeout). Failures to open are
    // `tarvelo::Failure`.
    explicit Simulator(const QString& path, SimulatorOptions options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The round on the floor: the first pending scored round of the configured competition in
    // the board's own order (the pending-groups query, round-99 entries passed over).
    std::optional<SimRound> roundOnFloor();

    // When the simulator will record the first score of that round: its start (the previous
    // round's end as this simulator recorded it, or its scheduled time when that is later; for
    // the first round of a run, its scheduled time) plus its estimated minutes plus the minute
    // the board allows for recording the score. The wait from the previous end (or from the
    // first step) is divided by the speed. Times wrap at midnight: a round scheduled at 00:05
    // after one that ended at 23:50 starts after it.
    QTime dueTime(const SimRound& round) const;

    // One step at the given time of day. Round by round: records the first score of the round
    // on the floor once its due time has come (one round per step). At a steady rate: writes
    // the scores due since the first step, spread over the rounds pending at the first step.
    SimStep advance(QTime now);

    const SimulatorStats& stats() const { return m_stats; }

    // Under realistic timing, the length drawn for a round (its first score's minute included),
    // in minutes; under exact timing its estimate and that minute.
    double lengthOf(const SimRound& round) const;

private:
    SimStep advanceByRound(QTime now);
    SimStep advanceAtRate(QTime now);
    QList<SimRound> pendingRounds(bool firstOnly);
    QList<int> dorsalesOf(const SimRound& round);
    bool writeScore(const SimRound& round, int dorsal, const QString& juez, const QString& baile);

    QString m_connectionName;
    Database m_db;
    SimulatorOptions m_options;
    SimulatorStats m_stats;
    std::optional<QTime> m_firstStep;
    std::optional<QTime> m_lastEnd;

    // Steady rate: the rounds and where the next score goes.
    QList<SimRound> m_rateRounds;
    QList<int> m_rateDorsales;
    qsizetype m_rateRound = 0;
    qsizetype m_rateIndex = 0;

    // Realistic timing: the day's draws.
    double m_squeeze = 1; // the schedule's pace against its estimates, at most 1
    mutable QRandomGenerator m_rng;
    mutable QHash<QString, double> m_letterPace;
    mutable QHash<quint64, double> m_lengths;
};

// A whole day played at once under a simulated clock: from `from`, steps `stepSeconds` apart
// (going straight to the step at or after the round on the floor is due), until nothing is
// pending or a whole day has gone by (a day that runs past midnight is played on into the next).
// The first scores as they were written, at the time of the step that wrote them.
struct FirstScore {
    QTime hora;
    SimRound round;
};
QList<FirstScore> playDay(Simulator& simulator, QTime from, int stepSeconds = 5);

} // namespace tarvelo::demo

#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// When each pending group will really go out, and how sure that is: round lengths learned from
// the rounds finished today, blended with the timetable's own figures, chained from the round on
// the floor to the end of the day. Plain values in and out; reading them from a competition
// database or a journal is done elsewhere (pending.h, the report). Moments are wall-clock
// times (a QDateTime in UTC holding the local time), as the report keeps them.
namespace tarvelo::forecast {

// How strongly the prior holds, at three levels: the day against the timetable, a letter against
// the day, a letter's round type (its timing column) against the letter. A letter seen once moves
// by 1 / (1 + kColumnWeight) of the way towards what was measured, one seen ten times by
// 10 / (10 + kColumnWeight); the same for a column against its letter.
inline constexpr double kDayWeight = 2;    // the day's pace against the timetable (prior 1)
inline constexpr double kColumnWeight = 3; // a letter against the day, a column against its letter
inline constexpr double kSpreadWeight = 6; // the band's widths against their prior
// The band's prior: one round in ten is 20 % shorter than its figure or less, one in ten 30 %
// longer or more (an incident, a re-dance).
inline constexpr double kPriorShorter = 0.15;
inline constexpr double kPriorLonger = 0.20;
// How far a letter's pace typically strays from the day's (10 %–90 % half-width): what is not
// yet known about a letter counts for every round of it at once, not round by round.
inline constexpr double kLetterStray = 0.12;
// Incidents (a re-dance, an injury, a late judge): a round that took more than twice its expected
// length and at least kIncidentMinutes more. They are counted apart from the ordinary spread: how
// often (prior one round in thirty, as strong as twenty rounds) and how much they add (prior
// twelve minutes, as strong as two incidents).
inline constexpr double kIncidentMinutes = 5;
inline constexpr double kPriorIncidentRate = 1.0 / 30;
inline constexpr double kIncidentRateWeight = 20;
inline constexpr double kPriorIncidentExtra = 12;
inline constexpr double kIncidentExtraWeight = 2;

// A round finished today whose length was measured (first score less start).
struct Observed {
    QString letter;           // "A" to "I"
    bool isFinal = false;     // round 1
    qint16 minutes = 0;       // the timetable's estimate (column figure × heats)
    double lengthMinutes = 0; // what it took, the minute for the first score included
};

// "FinalB", "ElimC": the timing column a round is estimated from.
QString columnOf(const QString& letter, bool isFinal);

// What the day has taught so far.
struct ColumnPace {
    int count = 0;       // rounds measured
    double measured = 1; // their median ratio, measured to the timetable
    double pace = 1;     // the blend used: the day's pace shrunk towards it
};
class Lengths {
public:
    // Learns from the measured rounds of the day. Rounds without a timetable figure (0 minutes)
    // teach nothing. `priorPace` is the day's pace before anything is measured (see
    // schedulePace).
    static Lengths learn(const QList<Observed>& observed, double priorPace = 1);

    // The expected length of a round, the minute for its first score included: its timetable
    // estimate times the pace of its column, plus one.
    double expectedMinutes(const QString& letter, bool isFinal, qint16 minutes) const;
    // The pace of a column (its letter's for a column not seen yet, the day's for a letter not
    // seen yet).
    double paceOf(const QString& column) const;
    double letterPaceOf(const QString& letter) const;
    // How much of the pace of a column's letter still rests on the prior (1 when not seen,
    // falling with each round of the letter measured).
    double priorShare(const QString& column) const;

    double dayPace() const { return m_dayPace; }
    int measuredCount() const { return m_count; }
    // One round's 10 % and 90 % points, as fractions of its expected length below and above it.
    double shorter() const { return m_shorter; }
    double longer() const { return m_longer; }
    // How often a round has an incident, and the minutes one adds.
    double incidentRate() const { return m_incidentRate; }
    double incidentExtra() const { return m_incidentExtra; }
    const QHash<QString, ColumnPace>& columns() const { return m_columns; }
    const QHash<QString, ColumnPace>& letters() const { return m_letters; }

private:
    double m_dayPace = 1;
    int m_count = 0;
    double m_shorter = kPriorShorter;
    double m_longer = kPriorLonger;
    double m_incidentRate = kPriorIncidentRate;
    double m_incidentExtra = kPriorIncidentExtra;
    QHash<QString, ColumnPace> m_columns;
    QHash<QString, ColumnPace> m_letters;

    static QString letterOf(const QString& column);
};

// One entry of the pending list, in the board's order.
struct Entry {
    qint16 categoria = 0;
    qint16 fase = 0; // 99: a break, the opening, the trophies
    qint16 repesca = 0;
    QString grupo;
    QDateTime scheduled;
    bool opensSession = false;
    // A scored round: its timetable estimate. A round-99 entry: its scheduled length (to the
    // next entry of the schedule), which it keeps.
    QString letter;
    qint16 minutes = 0;
    double fixedMinutes = 0;

    bool isRound99() const { return fase >= 99; }
};

struct Prevision {
    QDateTime hora;  // expected start
    QDateTime desde; // 10 %
    QDateTime hasta; // 90 %
};

// The pace the schedule itself expects of the rounds: when consecutive rounds are scheduled closer
// together than their timetable estimates (a day squeezed to fit), the ratio of the one to the
// other, over the rounds of the list that follow another round without a break or a session
// start between them; 1 when the schedule leaves them their estimates or more.
double schedulePace(const QList<Entry>& pending);

// The number of incidents that the rounds ahead have with probability `q`, for `expected` of
// them on average (a Poisson count).
int incidentsAt(double expected, double q);

// The forecast of every entry, in the order given. `floorStart` is when the first entry began
// (the last first score of the day, or its scheduled time when it opens a session and that is
// later); `now` is the clock. Fixed points: a session opener never starts before its scheduled
// time; a round-99 entry lasts its scheduled length; a round already on the floor counts only
// what is left of it, and since it has no first score yet it ends no earlier than a minute from
// now. The band is made of three independent parts, whose widths add in quadrature: the ordinary
// spread of rounds, itself adding round by round in quadrature; what is not yet known of a
// letter's pace, adding up over its rounds; and, above only, the incidents, counted over the
// rounds ahead (their 90 % count). The expected start counts no incident.
QList<Prevision> forecastAll(const Lengths& lengths, const QList<Entry>& pending,
                             const QDateTime& now, const QDateTime& floorStart);

// The scheduled time of day placed on the date that puts it nearest the moment (within twelve
// hours): a round scheduled at 00:10 seen at 23:40 belongs to the next day.
QDateTime placeNear(QTime hora, const QDateTime& moment);

} // namespace tarvelo::forecast

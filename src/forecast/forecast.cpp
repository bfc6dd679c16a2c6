#include "forecast/forecast.h"

#include <algorithm>
#include <cmath>

namespace tarvelo::forecast {

namespace {

double quantile(QList<double> values, double q) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const double position = q * double(values.size() - 1);
    const auto below = qsizetype(std::floor(position));
    const auto above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - double(below));
}

double shrunk(double prior, double priorWeight, double measured, int count) {
    return (prior * priorWeight + measured * count) / (priorWeight + count);
}

// What a round took against what its timetable figure said, the first score's minute aside.
double ratioOf(const Observed& o) {
    return std::max(0.0, o.lengthMinutes - 1) / o.minutes;
}

// The minute a round's first score takes, as the board counts it.
constexpr double kScoreMinute = 1;

} // namespace

QString columnOf(const QString& letter, bool isFinal) {
    return (isFinal ? QStringLiteral("Final") : QStringLiteral("Elim")) + letter;
}

Lengths Lengths::learn(const QList<Observed>& observed, double priorPace) {
    Lengths l;
    l.m_dayPace = priorPace;
    auto isIncident = [](const Observed& o, double expected) {
        return o.lengthMinutes > 2 * expected && o.lengthMinutes - expected >= kIncidentMinutes;
    };
    // Twice: the day's pace from every round, then every pace again without the rounds that were
    // incidents by the day's pace (an incident tells nothing of a letter's pace, and a letter seen
    // twice, once with an incident, must not hide it behind a median of two).
    for (int pass = 0; pass < 2; ++pass) {
        const Lengths first = l;
        QList<double> all;
        QHash<QString, QList<double>> byColumn, byLetter;
        for (const Observed& o : observed) {
            if (o.minutes <= 0)
                continue;
            if (pass == 1 && isIncident(o, first.expectedMinutes(o.letter, o.isFinal, o.minutes)))
                continue;
            all << ratioOf(o);
            byColumn[columnOf(o.letter, o.isFinal)] << ratioOf(o);
            byLetter[o.letter] << ratioOf(o);
        }
        l.m_count = int(all.size());
        l.m_columns.clear();
        l.m_letters.clear();
        l.m_dayPace = all.isEmpty() ? priorPace
                                    : shrunk(priorPace, kDayWeight, quantile(all, 0.5), l.m_count);
        if (pass == 0)
            continue;
        for (auto it = byLetter.cbegin(); it != byLetter.cend(); ++it) {
            ColumnPace c;
            c.count = int(it.value().size());
            c.measured = quantile(it.value(), 0.5);
            c.pace = shrunk(l.m_dayPace, kColumnWeight, c.measured, c.count);
            l.m_letters.insert(it.key(), c);
        }
        for (auto it = byColumn.cbegin(); it != byColumn.cend(); ++it) {
            ColumnPace c;
            c.count = int(it.value().size());
            c.measured = quantile(it.value(), 0.5);
            c.pace = shrunk(l.letterPaceOf(letterOf(it.key())), kColumnWeight, c.measured, c.count);
            l.m_columns.insert(it.key(), c);
        }
    }
    // The band from how far each round fell from its own column's pace; incidents apart.
    QList<double> residuals;
    int incidents = 0, measured = 0;
    double extra = 0;
    for (const Observed& o : observed) {
        if (o.minutes <= 0)
            continue;
        ++measured;
        const double expected = l.expectedMinutes(o.letter, o.isFinal, o.minutes);
        if (isIncident(o, expected)) {
            ++incidents;
            extra += o.lengthMinutes - expected;
        } else {
            residuals << o.lengthMinutes / expected - 1;
        }
    }
    l.m_shorter = shrunk(kPriorShorter, kSpreadWeight, std::max(0.0, -quantile(residuals, 0.1)),
                         int(residuals.size()));
    l.m_longer = shrunk(kPriorLonger, kSpreadWeight, std::max(0.0, quantile(residuals, 0.9)),
                        int(residuals.size()));
    l.m_incidentRate =
        (kPriorIncidentRate * kIncidentRateWeight + incidents) / (kIncidentRateWeight + measured);
    l.m_incidentExtra =
        (kPriorIncidentExtra * kIncidentExtraWeight + extra) / (kIncidentExtraWeight + incidents);
    return l;
}

QString Lengths::letterOf(const QString& column) {
    return column.startsWith(u"Final") ? column.mid(5) : column.mid(4);
}

double Lengths::letterPaceOf(const QString& letter) const {
    const auto found = m_letters.constFind(letter);
    return found == m_letters.cend() ? m_dayPace : found->pace;
}

double Lengths::paceOf(const QString& column) const {
    const auto found = m_columns.constFind(column);
    return found == m_columns.cend() ? letterPaceOf(letterOf(column)) : found->pace;
}

double Lengths::priorShare(const QString& column) const {
    const auto found = m_letters.constFind(letterOf(column));
    const int count = found == m_letters.cend() ? 0 : found->count;
    return kColumnWeight / (kColumnWeight + count);
}

double Lengths::expectedMinutes(const QString& letter, bool isFinal, qint16 minutes) const {
    return std::max<double>(0, minutes) * paceOf(columnOf(letter, isFinal)) + kScoreMinute;
}

double schedulePace(const QList<Entry>& pending) {
    // A round's expected length is its minutes times the pace, plus the score's minute.
    double spacing = 0, minutes = 0;
    int rounds = 0;
    for (qsizetype i = 0; i + 1 < pending.size(); ++i) {
        const Entry& e = pending[i];
        const Entry& next = pending[i + 1];
        if (e.isRound99() || next.isRound99() || next.opensSession || e.minutes <= 0)
            continue;
        spacing += std::max<qint64>(0, e.scheduled.secsTo(next.scheduled)) / 60.0;
        minutes += e.minutes;
        ++rounds;
    }
    if (minutes <= 0)
        return 1;
    return std::clamp((spacing - rounds * kScoreMinute) / minutes, 0.1, 1.0);
}

int incidentsAt(double expected, double q) {
    if (expected <= 0)
        return 0;
    double term = std::exp(-expected);
    double cumulative = term;
    int k = 0;
    while (cumulative < q && k < 1000) {
        ++k;
        term *= expected / k;
        cumulative += term;
    }
    return k;
}

QDateTime placeNear(QTime hora, const QDateTime& moment) {
    QDateTime placed(moment.date(), hora.isValid() ? hora : QTime(0, 0), moment.timeSpec());
    const qint64 secs = moment.secsTo(placed);
    if (secs > 12 * 3600)
        placed = placed.addDays(-1);
    else if (secs < -12 * 3600)
        placed = placed.addDays(1);
    return placed;
}

QList<Prevision> forecastAll(const Lengths& lengths, const QList<Entry>& pending,
                             const QDateTime& now, const QDateTime& floorStart) {
    // The chain in minutes from `now`: the expected start and the two sides of the band, each
    // side as an independent part (round by round, adding in quadrature) and a shared part (a
    // letter's pace not yet known, adding up).
    auto minutesFrom = [&](const QDateTime& t) {
        return double(now.msecsTo(t)) / 60000.0;
    };
    auto at = [&](double minutes) {
        return now.addMSecs(qint64(std::llround(minutes * 60000)));
    };

    QList<Prevision> out;
    out.reserve(pending.size());
    double start = minutesFrom(floorStart);
    double lowSquares = 0, highSquares = 0, shared = 0, incidents = 0;
    const double extra = lengths.incidentExtra();
    for (const Entry& e : pending) {
        // The three parts are independent of each other: their widths add in quadrature.
        const double incidentWidth = extra * incidentsAt(incidents, 0.9);
        double expected = start;
        double low = start - std::sqrt(lowSquares + shared * shared);
        double high =
            start + std::sqrt(highSquares + shared * shared + incidentWidth * incidentWidth);
        if (e.opensSession) {
            // Never before its time: each point of the band waits for it, and the chain goes on
            // from there with what remains of the band.
            const double scheduled = minutesFrom(e.scheduled);
            expected = std::max(expected, scheduled);
            low = std::max(low, scheduled);
            high = std::max(high, scheduled);
            start = expected;
            lowSquares = (expected - low) * (expected - low);
            highSquares = (high - expected) * (high - expected);
            shared = 0;
            incidents = 0;
        }
        low = std::min(low, expected);
        high = std::max(high, expected);
        out.append({at(expected), at(low), at(high)});

        if (e.isRound99()) {
            start += std::max(0.0, e.fixedMinutes);
            continue;
        }
        const double length = lengths.expectedMinutes(e.letter, e.fase == 1, e.minutes);
        // What is left of it: a round on the floor has had `-start` minutes already, and without
        // its first score it ends no earlier than a minute from now.
        const double left = std::max(length - std::max(0.0, -start), kScoreMinute);
        const double shorter = lengths.shorter() * left;
        const double longer = lengths.longer() * left;
        lowSquares += shorter * shorter;
        highSquares += longer * longer;
        shared += kLetterStray * lengths.priorShare(columnOf(e.letter, e.fase == 1)) * left;
        incidents += lengths.incidentRate() * std::min(1.0, left / length);
        start = std::max(start, 0.0) + left;
    }
    return out;
}

} // namespace tarvelo::forecast

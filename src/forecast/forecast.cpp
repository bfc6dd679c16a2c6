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

Lengths Lengths::learn(const QList<Observed>& observed) {
    Lengths l;
    QList<double> all;
    QHash<QString, QList<double>> byColumn;
    for (const Observed& o : observed) {
        if (o.minutes <= 0)
            continue;
        const double ratio = ratioOf(o);
        all << ratio;
        byColumn[columnOf(o.letter, o.isFinal)] << ratio;
    }
    l.m_count = int(all.size());
    if (all.isEmpty())
        return l;
    l.m_dayPace = shrunk(1.0, kDayWeight, quantile(all, 0.5), l.m_count);
    for (auto it = byColumn.cbegin(); it != byColumn.cend(); ++it) {
        ColumnPace c;
        c.count = int(it.value().size());
        c.measured = quantile(it.value(), 0.5);
        c.pace = shrunk(l.m_dayPace, kColumnWeight, c.measured, c.count);
        l.m_columns.insert(it.key(), c);
    }
    // The band from how far each round fell from its own column's pace.
    QList<double> residuals;
    for (const Observed& o : observed) {
        if (o.minutes <= 0)
            continue;
        const double expected = l.expectedMinutes(o.letter, o.isFinal, o.minutes);
        if (expected > 0)
            residuals << o.lengthMinutes / expected - 1;
    }
    l.m_shorter = shrunk(kPriorShorter, kSpreadWeight, std::max(0.0, -quantile(residuals, 0.1)),
                         int(residuals.size()));
    l.m_longer = shrunk(kPriorLonger, kSpreadWeight, std::max(0.0, quantile(residuals, 0.9)),
                        int(residuals.size()));
    return l;
}

double Lengths::paceOf(const QString& column) const {
    const auto found = m_columns.constFind(column);
    return found == m_columns.cend() ? m_dayPace : found->pace;
}

double Lengths::priorShare(const QString& column) const {
    const auto found = m_columns.constFind(column);
    const int count = found == m_columns.cend() ? 0 : found->count;
    return kColumnWeight / (kColumnWeight + count);
}

double Lengths::expectedMinutes(const QString& letter, bool isFinal, qint16 minutes) const {
    return std::max<double>(0, minutes) * paceOf(columnOf(letter, isFinal)) + kScoreMinute;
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
    double lowSquares = 0, highSquares = 0, shared = 0;
    for (const Entry& e : pending) {
        double expected = start;
        double low = start - std::sqrt(lowSquares) - shared;
        double high = start + std::sqrt(highSquares) + shared;
        if (e.opensSession) {
            // Never before its time: each point of the band waits for it.
            const double scheduled = minutesFrom(e.scheduled);
            expected = std::max(expected, scheduled);
            low = std::max(low, scheduled);
            high = std::max(high, scheduled);
            lowSquares = (expected - low) * (expected - low);
            highSquares = (high - expected) * (high - expected);
            shared = 0;
        }
        low = std::min(low, expected);
        high = std::max(high, expected);
        out.append({at(expected), at(low), at(high)});

        if (e.isRound99()) {
            start = expected + std::max(0.0, e.fixedMinutes);
            continue;
        }
        const double length = lengths.expectedMinutes(e.letter, e.fase == 1, e.minutes);
        // What is left of it: a round on the floor has had `-expected` minutes already, and
        // without its first score it ends no earlier than a minute from now.
        const double left = std::max(length - std::max(0.0, -expected), kScoreMinute);
        const double end = std::max(expected, 0.0) + left;
        const double shorter = lengths.shorter() * left;
        const double longer = lengths.longer() * left;
        lowSquares += shorter * shorter;
        highSquares += longer * longer;
        shared += kLetterStray * lengths.priorShare(columnOf(e.letter, e.fase == 1)) * left;
        start = end;
    }
    return out;
}

} // namespace tarvelo::forecast

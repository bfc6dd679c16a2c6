#include "demo/simulator.h"

#include "data/queries.h"
#include "data/schema.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "delay/roundduration.h"
#include "diag/failure.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace tarvelo::demo {

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;
constexpr qint64 kLongWaitMs = 50;
constexpr qint64 kGiveUpMs = 30 * 1000; // a write still refused after this long is a failure
constexpr int kFirstBackOffMs = 5;
constexpr int kLongestBackOffMs = 250;
constexpr int kJudgesAtRate = 3;

// The same time of day (milliseconds from midnight) counted from the midnight that puts it
// nearest to `reference`, within twelve hours either way: a day past midnight goes on counting
// (00:05 after 23:50 is 1445 minutes), and one that began the evening before counts back.
qint64 nearTo(qint64 ms, qint64 reference) {
    const qint64 offset = ((ms - reference) % kDayMs + kDayMs + kDayMs / 2) % kDayMs - kDayMs / 2;
    return reference + offset;
}

// Milliseconds counted from midnight as a time of day.
QTime timeOfDay(qint64 ms) {
    return QTime::fromMSecsSinceStartOfDay(int((ms % kDayMs + kDayMs) % kDayMs));
}

// Seconds from one time of day forward to the next time it is `to`: a night goes past midnight.
int secsForward(QTime from, QTime to) {
    constexpr int kDaySecs = 24 * 3600;
    return (from.secsTo(to) % kDaySecs + kDaySecs) % kDaySecs;
}

// SQLITE_BUSY and SQLITE_LOCKED, extended codes included.
bool isBusyCode(qint32 code) {
    return (code & 0xff) == 5 || (code & 0xff) == 6;
}

// Runs a read, retrying with a bounded back-off while the database is busy; any other failure
// goes to the caller at once.
template <typename Read>
auto retryingRead(Read read) {
    QElapsedTimer timer;
    timer.start();
    int backOff = kFirstBackOffMs;
    for (;;) {
        try {
            return read();
        } catch (const Failure& failure) {
            if (!isBusyCode(failure.number()) || timer.elapsed() > kGiveUpMs)
                throw;
        }
        QThread::msleep(ulong(backOff));
        backOff = std::min(backOff * 2, kLongestBackOffMs);
    }
}

} // namespace

Simulator::Simulator(const QString& path, SimulatorOptions options)
    : m_connectionName(QStringLiteral("simulator-") + QUuid::createUuid().toString()),
      m_db(m_connectionName), m_options(options), m_rng(options.seed) {
    if (!(m_options.speed > 0) || !std::isfinite(m_options.speed))
        m_options.speed = 1.0;
    m_options.scoresPerSecond = std::max(0, m_options.scoresPerSecond);
    m_db.open(path, false);
}

Simulator::~Simulator() {
    m_db.close();
}

QList<SimRound> Simulator::pendingRounds(bool firstOnly) {
    return retryingRead([&] {
        const Recordset cfg = m_db.openRecordset(
            QStringLiteral("SELECT valor FROM cfg WHERE variable='tarvelo_codcompeticion'"));
        const QString code = cfg.eof() ? QString() : cfg.field(0).toString();
        const qint16 competition = values::competitionCode(code);
        // The board's list in the board's order, ties included.
        const ListQuery pending = pendingGroupsQuery(code, code);
        Recordset rs = m_db.openRecordset(pending.sql);
        pending.orderTies(rs);
        QList<SimRound> rounds;
        std::optional<QTime> breakAt; // the first round-99 entry since the last round
        for (; !rs.eof(); rs.moveNext()) {
            const QVariant& numfase = rs.field(u"numfase");
            if (numfase.isNull())
                continue;
            if (values::wholeNumber16(numfase) >= schema::kRonda99) {
                if (!breakAt)
                    breakAt = timeofday::parse(rs.field(u"hora"));
                continue;
            }
            SimRound round;
            round.fase = values::wholeNumber16(numfase);
            round.repesca = values::wholeNumber16(rs.field(u"repesca"));
            round.categoria = values::wholeNumber16(rs.field(u"cod_categoria"));
            round.hora = timeofday::parse(rs.field(u"hora")).value_or(QTime(0, 0));
            round.grupo = values::textOf(rs.field(u"grupo"));
            round.faseTexto = values::textOf(rs.field(u"fase"));
            const Recordset letter = m_db.openRecordset(
                QStringLiteral("SELECT id_categoria FROM categorias WHERE codigo = ") +
                QString::number(round.categoria));
            const QString idCategoria = letter.eof() ? QString() : values::textOf(letter.field(0));
            round.minutes = iDuracionFase(m_db, round.fase, idCategoria, competition, round.repesca,
                                          round.categoria);
            round.letter = sLetraCategoria(idCategoria);
            round.opensSession = values::isOne(rs.field(u"inicio_sesion"));
            if (breakAt)
                round.breakMinutes = secsForward(*breakAt, round.hora) / 60.0;
            breakAt.reset();
            rounds << round;
            if (firstOnly)
                break;
        }
        return rounds;
    });
}

std::optional<SimRound> Simulator::roundOnFloor() {
    const QList<SimRound> rounds = pendingRounds(true);
    if (rounds.isEmpty())
        return std::nullopt;
    return rounds.constFirst();
}

QList<int> Simulator::dorsalesOf(const SimRound& round) {
    return retryingRead([&] {
        Recordset rs = m_db.openRecordset(
            QStringLiteral("SELECT dorsal FROM dorsales WHERE cod_categoria = %1 AND fase = %2 "
                           "AND repesca = %3 ORDER BY dorsal")
                .arg(round.categoria)
                .arg(round.fase)
                .arg(round.repesca));
        QList<int> dorsales;
        for (; !rs.eof(); rs.moveNext())
            dorsales << rs.field(0).toInt();
        return dorsales;
    });
}

double Simulator::lengthOf(const SimRound& round) const {
    if (m_options.timing == Timing::Exact)
        return round.minutes + 1;
    const quint64 key = (quint64(quint16(round.categoria)) << 32) |
                        (quint64(quint16(round.fase)) << 16) | quint16(round.repesca);
    const auto drawn = m_lengths.constFind(key);
    if (drawn != m_lengths.cend())
        return *drawn;
    if (!m_letterPace.contains(round.letter))
        m_letterPace.insert(round.letter, 0.7 + 0.8 * m_rng.generateDouble());
    // Around the letter's pace, a round a little shorter or longer; one in twenty-five takes 8
    // to 25 minutes more. The minute for the first score stays a minute.
    double length = round.minutes * m_squeeze * m_letterPace.value(round.letter) *
                        (0.85 + 0.3 * m_rng.generateDouble()) +
                    1;
    if (m_rng.bounded(25) == 0)
        length += 8 + 17 * m_rng.generateDouble();
    length = std::max(1.0, length);
    m_lengths.insert(key, length);
    return length;
}

QTime Simulator::dueTime(const SimRound& round) const {
    if (m_options.timing == Timing::Realistic) {
        const qint64 hora = round.hora.msecsSinceStartOfDay();
        const double drawn = lengthOf(round);
        const qint64 length = qint64(std::llround(drawn * kMinuteMs));
        qint64 base = hora, start = hora; // the first round of a run: at its time
        if (m_lastEnd) {
            base = m_lastEnd->msecsSinceStartOfDay();
            start = base + qint64(std::llround(round.breakMinutes * kMinuteMs));
            if (round.opensSession)
                start = std::max(start, nearTo(hora, base));
        } else if (m_firstStep) {
            base = m_firstStep->msecsSinceStartOfDay();
            start = nearTo(hora, base);
        }
        return timeOfDay(base +
                         qint64(std::llround(double(start - base + length) / m_options.speed)));
    }
    const qint64 hora = round.hora.msecsSinceStartOfDay();
    const qint64 length = (qint64(round.minutes) + 1) * kMinuteMs;
    qint64 base = hora;
    qint64 start = hora; // the first round of a run began at its scheduled time
    if (m_lastEnd) {
        base = m_lastEnd->msecsSinceStartOfDay();
        start = std::max(nearTo(hora, base), base);
    } else if (m_firstStep) {
        base = m_firstStep->msecsSinceStartOfDay();
        start = nearTo(hora, base);
    }
    return timeOfDay(base + qint64(std::llround(double(start - base + length) / m_options.speed)));
}

SimStep Simulator::advance(QTime now) {
    if (!m_firstStep && m_options.timing == Timing::Realistic) {
        // What the rounds pending now are estimated to take, against the time the schedule
        // gives them.
        QList<SimRound> rounds;
        try {
            rounds = pendingRounds(false);
        } catch (const Failure& failure) {
            m_stats.lastError = failure.description();
        }
        double estimated = 0, scheduled = 0;
        for (qsizetype i = 0; i + 1 < rounds.size(); ++i) {
            estimated += rounds[i].minutes;
            scheduled += secsForward(rounds[i].hora, rounds[i + 1].hora) / 60.0 - 1 -
                         rounds[i + 1].breakMinutes;
        }
        if (estimated > 0 && scheduled > 0)
            m_squeeze = std::clamp(scheduled / estimated, 0.1, 1.0);
    }
    if (!m_firstStep)
        m_firstStep = now;
    return m_options.scoresPerSecond > 0 ? advanceAtRate(now) : advanceByRound(now);
}

SimStep Simulator::advanceByRound(QTime now) {
    SimStep step;
    std::optional<SimRound> round;
    try {
        round = roundOnFloor();
    } catch (const Failure& failure) {
        m_stats.lastError = failure.description();
        return step;
    }
    // Due once `now` has reached the due time, counted on the same night.
    if (!round || nearTo(dueTime(*round).msecsSinceStartOfDay(), now.msecsSinceStartOfDay()) >
                      now.msecsSinceStartOfDay())
        return step;
    QList<int> dorsales;
    try {
        dorsales = dorsalesOf(*round);
    } catch (const Failure& failure) {
        m_stats.lastError = failure.description();
    }
    if (writeScore(*round, dorsales.isEmpty() ? 0 : dorsales.constFirst(), QStringLiteral("A"),
                   QString())) {
        // Realistic timing goes on from when the round ended, not from the step that saw it.
        m_lastEnd = m_options.timing == Timing::Realistic ? dueTime(*round) : now;
        step.scoredRounds << *round;
        step.scores = 1;
    }
    return step;
}

SimStep Simulator::advanceAtRate(QTime now) {
    SimStep step;
    if (m_rateRounds.isEmpty()) {
        try {
            m_rateRounds = pendingRounds(false);
        } catch (const Failure& failure) {
            m_stats.lastError = failure.description();
        }
        if (m_rateRounds.isEmpty())
            return step;
        try {
            m_rateDorsales = dorsalesOf(m_rateRounds.constFirst());
        } catch (const Failure& failure) {
            m_stats.lastError = failure.description();
            m_rateRounds.clear(); // read again at the next step
            return step;
        }
    }
    qint64 elapsed = m_firstStep->msecsTo(now);
    if (elapsed < 0)
        elapsed += kDayMs; // past midnight
    const qint64 due = elapsed * m_options.scoresPerSecond / 1000;
    while (m_stats.scoresWritten < due) {
        const SimRound& round = m_rateRounds.at(m_rateRound);
        const qsizetype couples = std::max<qsizetype>(1, m_rateDorsales.size());
        const int dorsal = m_rateDorsales.isEmpty() ? 0 : m_rateDorsales.at(m_rateIndex % couples);
        const QString juez(QChar(u'A' + int(m_rateIndex / couples)));
        if (!writeScore(round, dorsal, juez, QString()))
            break; // the same score again at the next step: a server that restarts is back soon
        if (m_rateIndex == 0)
            step.scoredRounds << round;
        ++step.scores;
        // Every judge marks every couple of a round before the next round is scored; after the
        // last round the scores go round the list again.
        if (++m_rateIndex >= couples * kJudgesAtRate) {
            m_rateIndex = 0;
            m_rateRound = (m_rateRound + 1) % m_rateRounds.size();
            try {
                m_rateDorsales = dorsalesOf(m_rateRounds.at(m_rateRound));
            } catch (const Failure& failure) {
                m_stats.lastError = failure.description();
                m_rateDorsales.clear();
            }
        }
    }
    return step;
}

bool Simulator::writeScore(const SimRound& round, int dorsal, const QString& juez,
                           const QString& baile) {
    QElapsedTimer timer;
    timer.start();
    int backOff = kFirstBackOffMs;
    for (;;) {
        try {
            // Prepared on the current connection: after a lost connection the handle opens a
            // new one, and the statement is prepared again on it.
            QSqlQuery& insert = m_db.prepared(
                QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, "
                               "juez, baile, puntuacion) VALUES (?, ?, ?, ?, ?, ?, ?)"));
            insert.bindValue(0, round.categoria);
            insert.bindValue(1, round.fase);
            insert.bindValue(2, round.repesca);
            insert.bindValue(3, dorsal);
            insert.bindValue(4, juez);
            insert.bindValue(5, baile);
            insert.bindValue(6, 1);
            m_db.execute(insert);
            const qint64 waited = timer.elapsed();
            ++m_stats.scoresWritten;
            m_stats.longestWaitMs = std::max(m_stats.longestWaitMs, waited);
            if (waited > kLongWaitMs)
                m_stats.longWaitsMs << waited;
            return true;
        } catch (const Failure& failure) {
            if (!isBusyCode(failure.number()) || timer.elapsed() > kGiveUpMs) {
                ++m_stats.writeFailures;
                m_stats.longestWaitMs = std::max(m_stats.longestWaitMs, timer.elapsed());
                m_stats.lastError = failure.description();
                return false;
            }
        }
        QThread::msleep(ulong(backOff));
        backOff = std::min(backOff * 2, kLongestBackOffMs);
    }
}

QList<FirstScore> playDay(Simulator& simulator, QTime from, int stepSeconds) {
    QList<FirstScore> out;
    const int step = std::max(1, stepSeconds) * 1000;
    const qint64 first = from.msecsSinceStartOfDay();
    // Up to a whole day from `from`, past midnight when the day runs on.
    for (qint64 at = first; at < first + kDayMs;) {
        const QTime now = timeOfDay(at);
        for (const SimRound& round : simulator.advance(now).scoredRounds)
            out.append({now, round});
        const auto floor = simulator.roundOnFloor();
        if (!floor)
            break;
        const qint64 due = nearTo(simulator.dueTime(*floor).msecsSinceStartOfDay(), at);
        const qint64 next = at + step;
        at = due <= next ? next : first + (due - first + step - 1) / step * step;
    }
    return out;
}

} // namespace tarvelo::demo

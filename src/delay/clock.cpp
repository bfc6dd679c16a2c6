/*
 * Supplies the board's time from the system, from an accelerated demo time or from a value set by
 * hand. The system clock adds a cached UTC offset to the epoch milliseconds and splits the sum
 * into day and time of day. The demo clock only rescales the moment, then hands it to a shared
 * system clock for the local conversion.
 */
#include "delay/clock.h"

#include <QDateTime>

#include <cmath>

namespace tarvelo {

namespace {

constexpr qint64 kMsecsPerMinute = 60 * 1000;
constexpr qint64 kMsecsPerDay = 24 * 60 * kMsecsPerMinute;
// The offset's field: seconds plus a bias, in the low 20 bits (zones lie within ±18 hours).
constexpr int kOffsetBits = 20;
constexpr qint64 kOffsetBias = qint64(1) << (kOffsetBits - 1);
constexpr qint64 kOffsetMask = (qint64(1) << kOffsetBits) - 1;

// Rounds down for a positive divisor, where plain division rounds towards zero: -1 ms falls in
// minute -1, not 0, so the time of day cut from it stays non-negative.
qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - (a % b < 0 ? 1 : 0);
}

} // namespace

// An unchanged date on both sides of the reading proves that the time belongs to it; otherwise the
// pair is read again.
QDateTime Clock::now() const {
    for (;;) {
        const QDate before = QDate::currentDate();
        const QTime time = timeOfDay();
        if (QDate::currentDate() == before)
            return QDateTime(before, time);
    }
}

QDateTime SystemClock::now() const {
    return localAt(QDateTime::currentMSecsSinceEpoch());
}

QDateTime SystemClock::localAt(qint64 utcMsecs) const {
    const qint64 local = utcMsecs + offsetAt(utcMsecs) * 1000;
    const qint64 day = floorDiv(local, kMsecsPerDay);
    return QDateTime(QDate(1970, 1, 1).addDays(day),
                     QTime::fromMSecsSinceStartOfDay(int(local - day * kMsecsPerDay)));
}

FixedClock::FixedClock(QTime time)
    : m_msecs(time.msecsSinceStartOfDay()), m_julianDay(QDate::currentDate().toJulianDay()) {}

void FixedClock::setDateTime(const QDateTime& at) {
    m_julianDay.store(at.date().toJulianDay());
    m_msecs.store(at.time().msecsSinceStartOfDay());
}

QDateTime FixedClock::now() const {
    return QDateTime(QDate::fromJulianDay(m_julianDay.load()), timeOfDay());
}

QTime SystemClock::timeOfDay() const {
    return timeOfDayAt(QDateTime::currentMSecsSinceEpoch());
}

QTime SystemClock::timeOfDayAt(qint64 utcMsecs) const {
    const qint64 local = utcMsecs + offsetAt(utcMsecs) * 1000;
    return QTime::fromMSecsSinceStartOfDay(
        int(local - floorDiv(local, kMsecsPerDay) * kMsecsPerDay));
}

// Relaxed order is enough because one word carries minute and offset together. Threads that miss
// at once merely repeat the lookup.
qint64 SystemClock::offsetAt(qint64 utcMsecs) const {
    const qint64 minute = floorDiv(utcMsecs, kMsecsPerMinute);
    // Minute numbers start at 1 here, so that the empty cache (0) never matches.
    const qint64 key = minute + 1;
    qint64 cached = m_offsetCache.load(std::memory_order_relaxed);
    if ((cached >> kOffsetBits) != key) {
        const qint64 offset =
            QDateTime::fromMSecsSinceEpoch(utcMsecs, Qt::LocalTime).offsetFromUtc();
        // The bias makes negative offsets fit the unsigned field: -3600 is stored as 520688, and
        // subtracting 524288 on the way out gives -3600 again.
        cached = (key << kOffsetBits) | ((offset + kOffsetBias) & kOffsetMask);
        m_offsetCache.store(cached, std::memory_order_relaxed);
    }
    return (cached & kOffsetMask) - kOffsetBias;
}

QTime DemoClock::timeOfDay() const {
    return timeOfDayAt(QDateTime::currentMSecsSinceEpoch());
}

// With factor 60, one real second after the origin becomes one minute after it.
QTime DemoClock::timeOfDayAt(qint64 utcMsecs) const {
    const double scaled = double(m_origin) + double(utcMsecs - m_origin) * m_factor;
    return m_system->timeOfDayAt(qint64(std::llround(scaled)));
}

QDateTime DemoClock::now() const {
    const qint64 utcMsecs = QDateTime::currentMSecsSinceEpoch();
    const double scaled = double(m_origin) + double(utcMsecs - m_origin) * m_factor;
    return m_system->localAt(qint64(std::llround(scaled)));
}

std::optional<DemoClock> DemoClock::fromText(QStringView text) {
    const qsizetype at = text.indexOf(u'@');
    if (at < 0)
        return std::nullopt;
    bool factorOk = false, originOk = false;
    const double factor = text.left(at).toDouble(&factorOk);
    const qint64 origin = text.mid(at + 1).toLongLong(&originOk);
    // The form !(factor > 0) also refuses a NaN.
    if (!factorOk || !originOk || !(factor > 0) || !std::isfinite(factor) || factor > 10000)
        return std::nullopt;
    return DemoClock(factor, origin * 1000);
}

} // namespace tarvelo

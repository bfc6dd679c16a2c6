/*
 * Wraps a QTimer that runs according to two stored values, the enabled flag and the interval; both
 * setters hand a change to apply, which starts or stops it.
 */
#include "board/boardtimer.h"

#include "diag/failure.h"

namespace tarvelo {

BoardTimer::BoardTimer(const QString& name, QObject* parent) : QObject(parent) {
    setObjectName(name);
    m_timer.setTimerType(timerTypeFor(m_interval));
    connect(&m_timer, &QTimer::timeout, this, &BoardTimer::tick);
}

Qt::TimerType BoardTimer::timerTypeFor(qint32 milliseconds) {
    return milliseconds < kLongestPreciseInterval ? Qt::PreciseTimer : Qt::CoarseTimer;
}

void BoardTimer::setInterval(qint32 milliseconds) {
    if (milliseconds < 0 || milliseconds > kLargestInterval)
        throw ownFailure(kInvalidPropertyValue, QStringLiteral("Valor de propiedad no válido"));
    m_interval = milliseconds;
    // Set before apply, so that the restarted timer already has the new precision: 999 is precise,
    // 1000 coarse.
    m_timer.setTimerType(timerTypeFor(milliseconds));
    apply();
}

// Enabling at interval 0 only records the flag; a later setInterval above 0 starts the ticks.
void BoardTimer::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return; // an enabled timer keeps its pace
    m_enabled = enabled;
    apply();
}

void BoardTimer::apply() {
    // Setting the interval or enabling the timer starts a fresh interval.
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
    else
        m_timer.stop();
}

} // namespace tarvelo

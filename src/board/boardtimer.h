#pragma once

#include <QObject>
#include <QTimer>

namespace tarvelo {

// The board's timer. Its interval is a whole number of milliseconds from 0 to 65535; 0 means the
// timer never fires (unlike a QTimer, which fires at every pass of the event loop), and a value
// outside that range is refused with a failure that leaves the timer as it was. While enabled
// with an interval above 0 it emits tick() once per interval on the user-interface thread.
//
// Setting the interval, or enabling a disabled timer, starts a fresh interval; enabling a timer
// that is already enabled keeps its pace (the cycle gives the mode's word on the timer at every
// tick, and starting again each time made every interval as long as itself plus the tick).
// Short intervals run on a precise timer: a coarse one may fire up to 5 % late.
class BoardTimer : public QObject {
    Q_OBJECT

public:
    static constexpr qint32 kLargestInterval = 65535;
    // "Invalid property value": the number the platform gives a refused interval.
    static constexpr qint32 kInvalidPropertyValue = 380;
    // Intervals below this run on a precise timer; longer ones may be coarse.
    static constexpr qint32 kLongestPreciseInterval = 1000;

    static Qt::TimerType timerTypeFor(qint32 milliseconds);

    explicit BoardTimer(const QString& name, QObject* parent = nullptr);

    qint32 interval() const { return m_interval; }
    void setInterval(qint32 milliseconds);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Whether ticks are actually being produced: enabled and an interval above 0.
    bool isRunning() const { return m_timer.isActive(); }
    // The kind of timer that produces the ticks (timerTypeFor the interval).
    Qt::TimerType timerType() const { return m_timer.timerType(); }
    // Milliseconds until the next tick, -1 when not running.
    int remainingTime() const { return m_timer.remainingTime(); }

Q_SIGNALS:
    void tick();

private:
    void apply();

    QTimer m_timer;
    bool m_enabled = false;
    qint32 m_interval = 0;
};

} // namespace tarvelo

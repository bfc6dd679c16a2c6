#pragma once

#include <QTime>

#include <atomic>

namespace tarvelo {

// The time of day as the board sees it. The real board reads the system clock; a test sets it
// to the second it needs.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QTime timeOfDay() const = 0;
};

class SystemClock : public Clock {
public:
    QTime timeOfDay() const override { return QTime::currentTime(); }
};

// Set on one thread and read on another (the database's) without a race.
class FixedClock : public Clock {
public:
    explicit FixedClock(QTime time = QTime(0, 0)) : m_msecs(time.msecsSinceStartOfDay()) {}
    void set(QTime time) { m_msecs.store(time.msecsSinceStartOfDay()); }
    QTime timeOfDay() const override { return QTime::fromMSecsSinceStartOfDay(m_msecs.load()); }

private:
    std::atomic<int> m_msecs;
};

} // namespace tarvelo

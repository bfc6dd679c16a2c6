#pragma once

#include <QTime>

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

class FixedClock : public Clock {
public:
    explicit FixedClock(QTime time = QTime(0, 0)) : m_time(time) {}
    void set(QTime time) { m_time = time; }
    QTime timeOfDay() const override { return m_time; }

private:
    QTime m_time;
};

} // namespace tarvelo

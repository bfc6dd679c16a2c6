#pragma once

#include <QDateTime>
#include <QStringView>
#include <QTime>

#include <atomic>
#include <memory>
#include <optional>

namespace tarvelo {

// The time of day as the board sees it. The real board reads the system clock; a test sets it
// to the second it needs.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QTime timeOfDay() const = 0;
    // The date and time of day together, as one reading (a record of the day needs both, and two
    // readings could straddle midnight). By default today's date with timeOfDay(), read again
    // when the date moved between the two.
    virtual QDateTime now() const;
};

// The system's local time. The offset from UTC is looked up once a minute (a zone changes its
// offset only on a whole minute): on Linux every lookup costs a file-system check of the zone
// file, which the board would otherwise pay at every scroll step. Safe to read from any thread.
class SystemClock : public Clock {
public:
    QTime timeOfDay() const override;
    QDateTime now() const override;
    // The local date and time at a moment (milliseconds since the epoch, UTC), through the same
    // once-a-minute offset.
    QDateTime localAt(qint64 utcMsecs) const;
    // The local time of day at a moment (milliseconds since the epoch, UTC), through the same
    // once-a-minute offset.
    QTime timeOfDayAt(qint64 utcMsecs) const;

private:
    // The offset from UTC in seconds at a moment, looked up once a minute.
    qint64 offsetAt(qint64 utcMsecs) const;
    // The UTC minute the offset was looked up in and the offset in seconds, in one word so that
    // a reader never pairs a minute with another minute's offset.
    mutable std::atomic<qint64> m_offsetCache{0};
};

// The demo's clock: the system's, running `factor` times as fast from a moment of origin (UTC
// milliseconds since the epoch), so that a fast demo looks like a real day. The board, the web
// service and the simulator of one demo are given the same factor and origin and so agree. For
// demos only: never in the kiosk unit. Safe to read from any thread.
class DemoClock : public Clock {
public:
    DemoClock(double factor, qint64 originUtcMsecs)
        : m_factor(factor), m_origin(originUtcMsecs), m_system(std::make_shared<SystemClock>()) {}
    QTime timeOfDay() const override;
    QDateTime now() const override;
    // The time of day at a real moment (UTC milliseconds since the epoch).
    QTime timeOfDayAt(qint64 utcMsecs) const;

    // "F@S": the factor F (above 0) and the origin S in seconds since the epoch; nothing when the
    // text is not that.
    static std::optional<DemoClock> fromText(QStringView text);

private:
    double m_factor;
    qint64 m_origin;
    std::shared_ptr<const SystemClock> m_system; // its zone lookups, shared by copies
};

// Set on one thread and read on another (the database's) without a race. Its date is the day it
// was made on until setDateTime moves it.
class FixedClock : public Clock {
public:
    explicit FixedClock(QTime time = QTime(0, 0));
    void set(QTime time) { m_msecs.store(time.msecsSinceStartOfDay()); }
    void setDateTime(const QDateTime& at);
    QTime timeOfDay() const override { return QTime::fromMSecsSinceStartOfDay(m_msecs.load()); }
    QDateTime now() const override;

private:
    std::atomic<int> m_msecs;
    std::atomic<qint64> m_julianDay;
};

} // namespace tarvelo

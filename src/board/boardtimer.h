#pragma once

#include <QObject>
#include <QTimer>

namespace tarvelo {

// The board's timer. Its interval is a whole number of milliseconds from 0 to 65535; 0 means the
// timer never fires (unlike a QTimer, which fires at every pass of the event loop), and a value
// outside that range is refused with a failure that leaves the timer as it was. While enabled
// with an interval above 0 it emits tick() once per interval on the user-interface thread.
class BoardTimer : public QObject {
    Q_OBJECT

public:
    static constexpr qint32 kLargestInterval = 65535;
    // "Invalid property value": the number the platform gives a refused interval.
    static constexpr qint32 kInvalidPropertyValue = 380;

    explicit BoardTimer(const QString& name, QObject* parent = nullptr);

    qint32 interval() const { return m_interval; }
    void setInterval(qint32 milliseconds);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Whether ticks are actually being produced: enabled and an interval above 0.
    bool isRunning() const { return m_timer.isActive(); }

Q_SIGNALS:
    void tick();

private:
    void apply();

    QTimer m_timer;
    bool m_enabled = false;
    qint32 m_interval = 0;
};

} // namespace tarvelo

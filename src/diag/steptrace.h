#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>

namespace tarvelo {

// A trace of moments for the scripts that measure how evenly the board moves: one line per step,
// the nanoseconds since the trace began. Written through a buffer and flushed about once a
// second, so that tracing costs the traced loop next to nothing.
class StepTrace {
public:
    // An empty path, or one that cannot be written, gives a trace that records nothing (the
    // second says so on standard error).
    explicit StepTrace(const QString& path);
    ~StepTrace();
    StepTrace(const StepTrace&) = delete;
    StepTrace& operator=(const StepTrace&) = delete;

    bool isOpen() const { return m_file.isOpen(); }
    void step();

private:
    QFile m_file;
    QElapsedTimer m_timer;
    qint64 m_lastFlush = 0;
};

} // namespace tarvelo

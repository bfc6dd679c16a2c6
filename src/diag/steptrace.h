#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>

namespace tarvelo {

// A trace of moments for the scripts that measure how evenly the board moves: one line per step,
// the nanoseconds since the trace began. Spans of work ("t" for a tick, "a" for the window's
// handling of a tick's result) take lines of their own: the letter, the moment the span ended,
// its length and the processor time its thread spent in it, in nanoseconds. The two lengths
// differ when the thread waited or was set aside for another (a thread it woke, say). Where the
// system gives no thread's processor time, the third number repeats the second. Written through a
// buffer and flushed about once a second (at a step), so that tracing costs the traced loop next to
// nothing.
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
    // Nanoseconds since the trace began.
    qint64 now() const { return m_timer.nsecsElapsed(); }
    // Nanoseconds of processor time the calling thread has used (-1 where unknown).
    static qint64 threadCpu();
    void span(char kind, qint64 began, qint64 cpuBegan = -1);

    // Traces a span from its construction to the end of its scope; nothing without a trace.
    class Span {
    public:
        Span(StepTrace* trace, char kind)
            : m_trace(trace && trace->isOpen() ? trace : nullptr), m_kind(kind),
              m_began(m_trace ? m_trace->now() : 0), m_cpuBegan(m_trace ? threadCpu() : -1) {}
        ~Span() {
            if (m_trace)
                m_trace->span(m_kind, m_began, m_cpuBegan);
        }
        Span(const Span&) = delete;
        Span& operator=(const Span&) = delete;

    private:
        StepTrace* m_trace;
        char m_kind;
        qint64 m_began;
        qint64 m_cpuBegan;
    };

private:
    QFile m_file;
    QElapsedTimer m_timer;
    qint64 m_lastFlush = 0;
};

} // namespace tarvelo

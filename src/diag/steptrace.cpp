/*
 * Writes timing lines to a buffered file, all stamped by one timer started once the file opens.
 * When the file did not open, step and span return at once, so callers need no check of their own.
 */
#include "diag/steptrace.h"

#include "diag/trace.h"

#ifdef Q_OS_UNIX
#include <time.h>
#endif

namespace tarvelo {

StepTrace::StepTrace(const QString& path) {
    if (path.isEmpty())
        return;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        traceLine(QStringLiteral("tarvelo: no se puede escribir la traza %1: %2")
                      .arg(path, m_file.errorString()));
        return;
    }
    m_timer.start();
}

StepTrace::~StepTrace() {
    if (m_file.isOpen())
        m_file.flush();
}

void StepTrace::step() {
    if (!m_file.isOpen())
        return;
    const qint64 now = m_timer.nsecsElapsed();
    m_file.write(QByteArray::number(now));
    m_file.putChar('\n');
    // Only a step flushes, at least a second after the last flush; spans wait in the buffer until
    // then or until destruction.
    if (now - m_lastFlush >= 1'000'000'000) {
        m_file.flush();
        m_lastFlush = now;
    }
}

qint64 StepTrace::threadCpu() {
#if defined(Q_OS_UNIX) && defined(CLOCK_THREAD_CPUTIME_ID)
    timespec spent{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent) == 0)
        return qint64(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
#endif
    return -1;
}

// cpuBegan must come from threadCpu on this same thread, since that clock counts each thread
// apart.
void StepTrace::span(char kind, qint64 began, qint64 cpuBegan) {
    if (!m_file.isOpen())
        return;
    const qint64 end = m_timer.nsecsElapsed();
    const qint64 cpuEnd = cpuBegan < 0 ? -1 : threadCpu();
    m_file.putChar(kind);
    m_file.putChar(' ');
    m_file.write(QByteArray::number(end));
    m_file.putChar(' ');
    m_file.write(QByteArray::number(end - began));
    m_file.putChar(' ');
    // A span from 1000 to 5000 that used 1500 of processor time ends in "5000 4000 1500"; without
    // a processor reading, in "5000 4000 4000".
    m_file.write(QByteArray::number(cpuEnd < 0 ? end - began : cpuEnd - cpuBegan));
    m_file.putChar('\n');
}

} // namespace tarvelo

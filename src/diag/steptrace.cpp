#include "diag/steptrace.h"

#include "diag/trace.h"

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
    if (now - m_lastFlush >= 1'000'000'000) {
        m_file.flush();
        m_lastFlush = now;
    }
}

} // namespace tarvelo

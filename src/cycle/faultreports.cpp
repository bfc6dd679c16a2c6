#include "cycle/faultreports.h"

#include "diag/trace.h"

namespace tarvelo {

FaultReports::FaultReports(MessageBoxes& modal) : m_modal(modal) {}

void FaultReports::show(const MessageBox& box) {
    if (m_ticks == 0) {
        m_modal.show(box);
        return;
    }
    ++m_raised;
    if (!m_current.isEmpty() && box.text == m_current) {
        ++m_repeats;
        return;
    }
    end();
    m_current = box.text;
    m_currentInRefresh = m_inRefresh;
    m_repeats = 1;
    ++m_started;
    m_since.start();
    writeBoxTrace(box);
    if (m_view)
        m_view->setReport(box.text);
}

void FaultReports::present(const MessageBox& box) {
    m_modal.show(box);
}

void FaultReports::end() {
    if (m_current.isEmpty())
        return;
    QString first = m_current.section(QLatin1Char('\r'), 0, 0).section(QLatin1Char('\n'), 0, 0);
    const QByteArray line = QStringLiteral("tarvelo: ya no ocurre (%1 veces en %2 s): %3\n")
                                .arg(m_repeats)
                                .arg(double(m_since.elapsed()) / 1000.0, 0, 'f', 1)
                                .arg(first)
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    m_current.clear();
    m_repeats = 0;
    if (m_view)
        m_view->setReport(QString());
}

FaultReports::Tick::Tick(FaultReports& reports)
    : m_reports(reports), m_raisedBefore(reports.m_raised) {
    ++m_reports.m_ticks;
}

void FaultReports::Tick::refreshing() {
    m_refreshing = true;
    m_reports.m_inRefresh = true;
}

FaultReports::Tick::~Tick() {
    --m_reports.m_ticks;
    const bool raisedNone = m_reports.m_raised == m_raisedBefore;
    // A tick that went as far as the report's own tick and raised nothing: the fault is over.
    if (raisedNone && (m_refreshing || !m_reports.m_currentInRefresh))
        m_reports.end();
    m_reports.m_inRefresh = false;
}

} // namespace tarvelo

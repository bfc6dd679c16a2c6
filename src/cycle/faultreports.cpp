/*
 * Keeps the faults raised during ticks as a list of lasting reports, one per distinct text,
 * instead of opening a box for each. A box shown outside a tick goes straight to the modal boxes.
 * When a tick ends, its destructor closes the reports it did not raise again, and the board's text
 * comes from the report chosen as shown.
 */
#include "cycle/faultreports.h"

#include "diag/trace.h"

namespace tarvelo {

FaultReports::FaultReports(MessageBoxes& modal) : m_modal(modal) {}

void FaultReports::show(const MessageBox& box) {
    if (m_ticks == 0) {
        m_modal.show(box);
        return;
    }
    for (qsizetype i = 0; i < m_reports.size(); ++i) {
        Report& report = m_reports[i];
        if (report.text != box.text)
            continue;
        ++report.repeats;
        if (report.lastTick != m_tick) {
            report.lastTick = m_tick;
            // The shown report gives way only if this tick has not raised it, so the text does not
            // jump between several faults of one tick.
            if (m_shown < 0 || m_reports[m_shown].lastTick != m_tick)
                m_shown = i; // the first of this tick's reports
        }
        return;
    }
    Report report;
    report.text = box.text;
    report.inRefresh = m_inRefresh;
    report.lastTick = m_tick;
    report.repeats = 1;
    report.since.start();
    m_reports.append(report);
    ++m_started;
    writeBoxTrace(box);
    if (m_shown < 0 || m_reports[m_shown].lastTick != m_tick)
        m_shown = m_reports.size() - 1;
}

void FaultReports::present(const MessageBox& box) {
    m_modal.show(box);
}

QString FaultReports::current() const {
    return m_shown < 0 ? QString() : m_reports[m_shown].text;
}

qint64 FaultReports::repeats() const {
    return m_shown < 0 ? 0 : m_reports[m_shown].repeats;
}

// The trace line is built before the removal, which ends the life of the reference. Later reports
// then move down one place, so a shown index of 2 becomes 1 when report 0 goes.
void FaultReports::end(qsizetype index) {
    const Report& report = m_reports[index];
    const QString first =
        report.text.section(QLatin1Char('\r'), 0, 0).section(QLatin1Char('\n'), 0, 0);
    const QByteArray line = QStringLiteral("tarvelo: ya no ocurre (%1 veces en %2 s): %3\n")
                                .arg(report.repeats)
                                .arg(double(report.since.elapsed()) / 1000.0, 0, 'f', 1)
                                .arg(first)
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    m_reports.removeAt(index);
    if (m_shown == index)
        m_shown = m_reports.isEmpty() ? -1 : 0; // the oldest that lasts
    else if (m_shown > index)
        --m_shown;
}

// Each tick takes a fresh number and remembers the one it interrupts, which its destructor puts
// back.
FaultReports::Tick::Tick(FaultReports& reports) : m_reports(reports), m_outer(reports.m_tick) {
    ++m_reports.m_ticks;
    m_reports.m_tick = ++m_reports.m_lastTick;
}

void FaultReports::Tick::refreshing() {
    m_refreshing = true;
    m_reports.m_inRefresh = true;
}

FaultReports::Tick::~Tick() {
    --m_reports.m_ticks;
    // A report that this tick did not raise, although it went as far as the report's own tick:
    // that fault is over.
    for (qsizetype i = m_reports.m_reports.size() - 1; i >= 0; --i) {
        // Runs from the last index down because ending a report removes it. A tick that never
        // reached its refresh cannot tell whether a refresh fault is over, so it leaves those
        // reports open.
        const Report& report = m_reports.m_reports[i];
        if (report.lastTick != m_reports.m_tick && (m_refreshing || !report.inRefresh))
            m_reports.end(i);
    }
    m_reports.m_tick = m_outer;
    m_reports.m_inRefresh = false;
}

} // namespace tarvelo

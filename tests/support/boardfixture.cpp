/*
 * Puts a competition day on disk, starts a refresh cycle on it and flattens board entries and
 * message boxes into string lists that are easy to compare. Competition hands its rows and scores
 * to the free functions of the same names, and LiveCycle sets its clock before it starts the
 * cycle. GateClock parks reads from other threads on one mutex and condition: a test calls hold,
 * waits for a held read, then calls release.
 */
#include "support/boardfixture.h"

#include "data/settings.h"

#include <QDir>
#include <QFile>

namespace tarvelo::test {

const QStringList kDay = {
    QStringLiteral("'10:00', 1, 0, 1, 'Latino A', 'Final'"),
    QStringLiteral("'10:20', 3, 1, 2, 'Standard B', 'Cuartos'"),
    QStringLiteral("'10:40', 2, 0, 3, 'Juvenil C', 'Semifinal'"),
    QStringLiteral("'11:00', 1, 0, 3, 'Juvenil C', 'Final'"),
};

Competition::Competition() {
    m_profileFile =
        writeProfile(file.dir(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(file.path()));
    file.setCfg(settings::kTarveloCodCompeticion, QStringLiteral("1"));
    file.exec(QStringLiteral("INSERT INTO competiciones (codigo, descripcion, FinalA, ElimA) "
                             "VALUES (1, 'Open de Primavera', 10, 4)"));
}

QString Competition::logFile() const {
    return QDir(file.dir()).filePath(QStringLiteral("Tarvelo.log"));
}

void Competition::schedule(const QStringList& rows) {
    QStringList full;
    // The six values of a kDay row become seven, as in "1, '10:00', 1, 0, 1, 'Latino A', 'Final'";
    // test::schedule then appends the eighth, 0.
    for (const QString& row : rows)
        full << QStringLiteral("1, ") + row;
    test::schedule(file, full);
}

void Competition::score(int categoria, int fase, int repesca) {
    test::score(file, {QStringLiteral("%1, %2, %3").arg(categoria).arg(fase).arg(repesca)});
}

void LiveCycle::start(QTime now) {
    clock.set(now);
    cycle.start(day.profileFile());
}

void LiveCycle::startAndShowList(QTime now) {
    start(now);
    cycle.runKeyCommand(u'c');
}

QStringList linesOf(const BoardState& state) {
    QStringList texts;
    for (const BoardEntry& entry : state.entries)
        texts << entry.line1 << entry.line2;
    return texts;
}

QStringList LiveCycle::lines() const {
    return linesOf(state());
}

QTime GateClock::timeOfDay() const {
    // Reads on the thread that made the clock skip the gate, so that thread cannot block itself
    // between hold and release.
    if (QThread::currentThread() != m_home) {
        QMutexLocker lock(&m_mutex);
        // Counted and announced before the wait, to wake a waitForHeldRead that is already
        // sleeping; the wait gives up the mutex, which lets release get in.
        ++m_waiting;
        m_changed.wakeAll();
        while (m_held)
            m_changed.wait(&m_mutex);
        --m_waiting;
    }
    return FixedClock::timeOfDay();
}

void GateClock::hold() {
    const QMutexLocker lock(&m_mutex);
    m_held = true;
}

void GateClock::release() {
    const QMutexLocker lock(&m_mutex);
    m_held = false;
    m_changed.wakeAll();
}

bool GateClock::waitForHeldRead(int milliseconds) {
    QMutexLocker lock(&m_mutex);
    // One deadline serves the whole loop, so a wake-up that leaves the condition unmet does not
    // restart the time.
    QDeadlineTimer deadline(milliseconds);
    while (!(m_held && m_waiting > 0)) {
        if (!m_changed.wait(&m_mutex, deadline))
            return m_held && m_waiting > 0;
    }
    return true;
}

DatabaseThread::Mode databaseMode() {
    return qEnvironmentVariableIntValue("TARVELO_TEST_DATABASE_THREAD") == 1
               ? DatabaseThread::Mode::Awaited
               : DatabaseThread::Mode::Inline;
}

QStringList boxTextsOf(const RecordingMessageBoxes& boxes) {
    QStringList texts;
    for (const MessageBox& box : boxes.shown())
        texts << box.text;
    return texts;
}

QStringList LiveCycle::boxTexts() const {
    return boxTextsOf(boxes);
}

} // namespace tarvelo::test

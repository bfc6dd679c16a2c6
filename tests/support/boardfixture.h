#pragma once

#include "cycle/boardview.h"
#include "cycle/refreshcycle.h"
#include "cycle/windowsystem.h"
#include "data/config.h"
#include "data/database.h"
#include "delay/clock.h"
#include "diag/messagebox.h"
#include "support/fixture.h"

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QTime>
#include <QWaitCondition>

#include <functional>
#include <memory>

namespace tarvelo::test {

// Where the refresh cycles of a test run their database work: on the test's own thread, or, with
// TARVELO_TEST_DATABASE_THREAD=1 in the environment, on a thread of their own that the test waits
// for. The tests of the cycle and the board run both ways (see tests/CMakeLists.txt): they must
// give the same results.
DatabaseThread::Mode databaseMode();

// Keeps every box, and lets a test act while a box is open (as events keep running then).
class ProbeBoxes : public RecordingMessageBoxes {
public:
    std::function<void()> whileOpen;

protected:
    void present(const MessageBox& box) override {
        RecordingMessageBoxes::present(box);
        if (whileOpen)
            whileOpen();
    }
};

// A view that remembers what the refresh cycle asked of the window: the timer, the list's size
// and how far it has scrolled.
class RecordingView : public BoardView {
public:
    bool timerEnabled = false;
    qint32 timerInterval = 20;
    qint16 fontSize = 0;
    qint16 lines = 0;
    int scrolled = 0;    // pixels moved up since the list was sized
    int scrollSteps = 0; // scroll steps since the list was sized

    void setTimerEnabled(bool enabled) override { timerEnabled = enabled; }
    void setTimerInterval(qint32 milliseconds) override { timerInterval = milliseconds; }
    void sizeList(qint16 size, qint16 count) override {
        fontSize = size;
        lines = count;
        scrolled = 0;
        scrollSteps = 0;
    }
    void scrollList(int pixels) override {
        scrolled += pixels;
        ++scrollSteps;
    }
};

// A day of four groups of competition 1 for schedule(): "Latino A" at 10:00 (round 1,
// category 1), "Standard B" at 10:20 (a repechage of round 3, category 2), "Juvenil C" at 10:40
// (round 2) and 11:00 (round 1, category 3).
extern const QStringList kDay;

// A fixed clock whose reads on other threads than the one that made it can be held: database
// work that reads the time (a refresh with groups pending) then stays in flight until the test
// lets it go, as with a server that does not answer.
class GateClock : public FixedClock {
public:
    QTime timeOfDay() const override;
    void hold();
    void release();
    // Whether a read is held now, waiting up to the given time for one.
    bool waitForHeldRead(int milliseconds);

private:
    mutable QMutex m_mutex;
    mutable QWaitCondition m_changed;
    bool m_held = false;
    mutable int m_waiting = 0;
    QThread* m_home = QThread::currentThread();
};

// A competition the board can run on: a real SQLite file (`file`) holding competition 1, "Open
// de Primavera", configured as the board's competition, a profile naming the file and the log's
// place, all in the file's temporary directory.
class Competition {
public:
    Competition();

    const QString& profileFile() const { return m_profileFile; }
    QString logFile() const;

    // Schedule rows of competition 1 (see test::schedule), none of them opening a session.
    void schedule(const QStringList& rows);
    void score(int categoria, int fase, int repesca = 0);
    QStringList logEntries() const { return test::logEntries(logFile()); }

    Fixture file;

private:
    QString m_profileFile;
};

// The refresh cycle on a competition day, without a window: a recording view, a fixed clock,
// boxes and window system that only record.
class LiveCycle {
public:
    // Where the cycle's database work runs (by default as the environment says, see
    // databaseMode()), and how long it may go unanswered before the outage is reported.
    explicit LiveCycle(DatabaseThread::Mode mode = databaseMode(),
                       qint64 outageMs = RefreshCycle::kOutageMs)
        : m_ownDay(std::make_unique<Competition>()),
          day(*m_ownDay), m_options{day.logFile(), true, nullptr, mode, outageMs} {}
    // A board keeping a journal of the day (empty: none), on a competition day that outlives it
    // (a board started again).
    LiveCycle(Competition& onDay, const QString& journalFile)
        : day(onDay), m_options{day.logFile(),           true,       nullptr, databaseMode(),
                                RefreshCycle::kOutageMs, journalFile} {}

    // Start-up at the given time of day, then the operator's "c" that shows the list.
    void start(QTime now = QTime(9, 0));
    void startAndShowList(QTime now = QTime(9, 0));

    const BoardState& state() const { return cycle.state(); }
    const GrupoEnCurso& grupo() const { return cycle.grupoEnCurso(); }
    // The painted lines, two per entry.
    QStringList lines() const;
    QStringList boxTexts() const;

private:
    std::unique_ptr<Competition> m_ownDay;

public:
    Competition& day;
    Database db;
    ProbeBoxes boxes; // the modal boxes: outside a tick
    FaultReports reports{boxes};
    Config cfg{db, reports};
    GateClock clock;
    RecordingView view;
    RecordingWindowSystem windowSystem;

private:
    RefreshCycle::Options m_options;

public:
    RefreshCycle cycle{db, cfg, reports, clock, view, windowSystem, m_options};
};

// The painted lines of a board state, two per entry.
QStringList linesOf(const BoardState& state);
QStringList boxTextsOf(const RecordingMessageBoxes& boxes);

} // namespace tarvelo::test

#pragma once

#include "cycle/boardstate.h"
#include "cycle/boardview.h"
#include "cycle/databasethread.h"
#include "cycle/dayrecorder.h"
#include "cycle/faultreports.h"
#include "cycle/refresh.h"
#include "cycle/windowsystem.h"
#include "data/config.h"
#include "data/database.h"
#include "delay/clock.h"
#include "diag/steptrace.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace tarvelo {

// The board's heart, on the window's thread: the timer's ticks, the scroll of the list, the
// operator's keys and the watch on the database. It owns the BoardState, says when it changed,
// and has the database work done by a Refresh, whose outcome it applies in one piece.
class RefreshCycle {
public:
    // How long database work may go unanswered before the board reports the outage.
    static constexpr qint64 kOutageMs = 5000;
    // How long "Q" waits for the database to close before it ends the program all the same.
    static constexpr int kCloseWaitMs = 500;

    struct Options {
        // The log of query texts; empty: nothing is logged.
        QString logFile = QStringLiteral("Tarvelo.log");
        // Whether a change of the first group recomputes and stores the delay.
        bool computeDelay = true;
        // Where each scroll step is traced; none: not traced.
        StepTrace* scrollTrace = nullptr;
        // Where the database work runs: on the caller's thread, or on a thread of its own that
        // the caller waits for or does not (the live board). Start-up always waits for it.
        DatabaseThread::Mode database = DatabaseThread::Mode::Inline;
        // How long database work may go unanswered before the board reports the outage.
        qint64 outageMs = kOutageMs;
        // The journal of the day; empty: none. Opened at start-up, on the database's side.
        QString journalFile = {};
    };

    using StateListener = std::function<void(const BoardState&)>;

    // The reports are the boxes the configuration reader shows too: inside a tick they become
    // reports that do not wait.
    RefreshCycle(Database& dbCompeticion, Config& cfg, FaultReports& reports, Clock& clock,
                 BoardView& view, WindowSystem& windowSystem, Options options);
    RefreshCycle(Database& dbCompeticion, Config& cfg, FaultReports& reports, Clock& clock,
                 BoardView& view, WindowSystem& windowSystem);
    ~RefreshCycle();
    RefreshCycle(const RefreshCycle&) = delete;
    RefreshCycle& operator=(const RefreshCycle&) = delete;

    // Called, on this thread, with the board state every time it changed.
    void setStateListener(StateListener listener);

    // The start-up sequence: opens the database named in the profile file, reads the board
    // settings, puts up the welcome message, starts the timer, sizes the ticker surfaces and
    // deletes the log. A failure (other than in the welcome text) reaches the caller, which ends
    // the program without showing the board. Waits for the database, whatever the mode.
    void start(const QString& profileFile);

    // The welcome text, read as database work and waited for.
    QString sMsgPresentacion();

    // One tick of the board timer: the clock, the mode, then a scroll step or a refresh of the
    // list. Also run directly by the keys "a" and "c". A tick that arrives while another is
    // still running (from a box it opened, or while "m" lets events run) returns at once.
    // The clock, the scroll step and the decisions run on the calling thread; the read of the
    // mode and the refresh run as database work, whose outcome is applied when it is done (at
    // once unless the work runs concurrently). While database work is still running, a tick
    // keeps the clock and, where the board's rules scroll at all, the list moving under the
    // latest mode read; after kOutageMs without an answer (Options::outageMs) the board reports
    // the outage until the database answers again.
    void tick();

    // The operator's command bound to the character code of a key; other codes do nothing.
    // A key that shows or hides the message screen wins over a refresh still running.
    void runKeyCommand(qint16 keyAscii);

    // The window system closed the board: close the database and end the program at once.
    void close();
    // Whether the program is ending ("Q" or close()).
    bool isEnding() const { return m_ending; }

    const BoardState& state() const { return m_state; }
    const BoardVariables& variables() const { return m_vars; }
    const GrupoEnCurso& grupoEnCurso() const { return m_grupoEnCurso; }
    // The text of the last query the board built; error reports show it.
    const QString& sSQL() const { return m_sSQL; }

    // Where the database work runs, and a way to wait until what was posted has been applied.
    DatabaseThread& databaseThread() { return m_dbThread; }
    bool waitForDatabase(int milliseconds = -1) { return m_dbThread.waitIdle(milliseconds); }

private:
    // Puts an outcome of database work on the board. Its message-screen parts are left out when
    // an operator's key has decided the message screen since the work was posted.
    void apply(const RefreshOutcome& outcome, quint64 generation);
    // Changes the board state and tells the listener when it changed.
    template <typename Change>
    void changeState(Change change) {
        const BoardState before = m_state;
        change(m_state);
        if (m_listener && !(m_state == before))
            m_listener(m_state);
    }
    // The welcome text read as database work, then put up unless a key decided otherwise.
    void putUpWelcomeText();
    // Closes the database where it was opened, waiting at most kCloseWaitMs.
    void closeDatabase();
    // Records the program's stop and closes the journal (on the database's side).
    void closeJournal();
    void scrollStep(bool counted);
    // Whether the list moves at a tick whose database work is not done: the latest mode read is
    // "Auto", no message covers the list, it has been painted, and the board scrolls at all.
    bool keepsMoving() const;
    void keepWatchOnTheDatabase();
    void showMessage(const QString& text);
    void modeSwitch();

    FaultReports& m_reports;
    BoardView& m_view;
    WindowSystem& m_windowSystem;
    Options m_options;
    BoardState m_state;
    StateListener m_listener;
    std::unique_ptr<Refresh> m_refresh; // used by the database work only
    std::unique_ptr<DayRecorder> m_day; // the journal; made, used and closed by database work
    DatabaseThread m_dbThread;
    const Clock& m_clock;

    BoardVariables m_vars;
    GrupoEnCurso m_grupoEnCurso;
    QString m_sSQL;
    bool m_modeReadFailed = false; // the latest read of the mode failed
    bool m_ticking = false;
    bool m_ending = false;
    // Counts the keys that decide the message screen: work posted before the latest of them
    // leaves the message screen as the key left it.
    quint64 m_keyGeneration = 0;
    // An outage of the database shown now, and the report it covers.
    bool m_outage = false;
    QString m_reportBeforeOutage;
    QElapsedTimer m_outageSince;
};

} // namespace tarvelo

#pragma once

#include "cycle/boardstate.h"
#include "cycle/boardview.h"
#include "cycle/databasethread.h"
#include "cycle/faultreports.h"
#include "cycle/windowsystem.h"
#include "data/config.h"
#include "data/database.h"
#include "delay/clock.h"
#include "delay/delaycomputation.h"
#include "diag/messagebox.h"
#include "diag/steptrace.h"

#include <QElapsedTimer>
#include <QTime>

#include <functional>
#include <memory>

namespace tarvelo {

class Recordset;

// The variables the board keeps while it runs.
struct VariablesTablero {
    QString sControlTarvelo;    // "Auto": automatic mode; any other text: manual mode
    qint16 iNumGrupos = 0;      // groups painted per refresh
    qint16 iRetrasoLetrero = 0; // ticks per refresh cycle
    qint16 iAvanceLetrero = 0;  // pixels scrolled per tick
    qint16 iLineasLetrero = 0;  // text lines per ticker surface
    qint16 iTamFuente = 0;      // font size of the ticker surfaces, in points
    bool bAvanzarGrupo = false;
    qint32 lContadorProxGrupos = 0; // refresh cycles left before the header strip hides
    bool bRefrescar = false;
};

// The group the board follows: the first pending group at the last repaint (or, past a round-99
// entry, the first painted group of another round). Starts zeroed and is never reset.
struct GrupoEnCurso {
    qint16 iTicks = 0;   // ticks since the last refresh; 0 only until the first refresh
    QString sClaveGrupo; // key of the group shown first at the last repaint
    qint16 iCateg = 0;
    qint16 iFase = 0;
    qint16 iRepesca = 0;
    QTime dHora{0, 0}; // scheduled time, uncorrected
};

// The board's heart, without widgets: start-up, the tick of the board timer, the painting of the
// list and the operator's keys. It reaches the screen only through a BoardView, and keeps what
// the board shows as a BoardState that any other view can read.
class RefreshCycle {
public:
    // How long database work may go unanswered before the board reports the outage.
    static constexpr qint64 kOutageMs = 5000;
    // How long "Q" waits for the database to close before it ends the program all the same.
    static constexpr int kCloseWaitMs = 500;

    struct Options {
        // The log of query texts; empty: nothing is logged.
        QString logFile = QStringLiteral("Tarvelo.log");
        // Whether a change of the first group recomputes and stores the delay. A process that
        // only looks (the web service) reads the delay the board stored.
        bool computeDelay = true;
        // Where each scroll step is traced; none: not traced.
        StepTrace* scrollTrace = nullptr;
        // Where the database work runs: on the caller's thread, or on a thread of its own that
        // the caller waits for or does not (the live board). Start-up always waits for it.
        DatabaseThread::Mode database = DatabaseThread::Mode::Inline;
        // How long database work may go unanswered before the board reports the outage.
        qint64 outageMs = kOutageMs;
    };

    // The boxes are those the configuration reader shows too: inside a tick they become reports
    // that do not wait (FaultReports), shown on this cycle's view.
    RefreshCycle(Database& dbCompeticion, Config& cfg, FaultReports& boxes, Clock& clock,
                 BoardView& view, WindowSystem& windowSystem, Options options);
    RefreshCycle(Database& dbCompeticion, Config& cfg, FaultReports& boxes, Clock& clock,
                 BoardView& view, WindowSystem& windowSystem);
    ~RefreshCycle();
    RefreshCycle(const RefreshCycle&) = delete;
    RefreshCycle& operator=(const RefreshCycle&) = delete;

    // The start-up sequence: opens the database named in the profile file, reads the board
    // settings, puts up the welcome message, starts the timer, sizes the ticker surfaces and
    // deletes the log. A failure (other than in the welcome text) reaches the caller, which ends
    // the program without showing the board. Waits for the database, whatever the mode.
    void Arrancar(const QString& profileFile);

    // The welcome text: `msg_bienvenida`, or when that is empty the description of the
    // competition. A failure is reported and gives the empty text. Waits for the database.
    QString sMsgPresentacion();

    // One tick of the board timer: the clock, the mode, then a scroll step or a refresh of the
    // list. Also run directly by the keys "a" and "c". A tick that arrives while another is
    // still running (from a box it opened, or while "m" lets events run) returns at once.
    // The clock, the scroll step and the decisions run on the calling thread; the reads of the
    // mode and the refresh run as database work, whose result is applied when it is done (at
    // once unless the work runs concurrently). While database work is still running, a tick
    // keeps the clock and the list moving under the latest mode read; after kOutageMs without an
    // answer (Options::outageMs) the board reports the outage until the database answers again.
    void tick();

    // The operator's command bound to the character code of a key; other codes do nothing.
    // A key that shows or hides the message screen wins over a refresh still running.
    void runKeyCommand(qint16 keyAscii);

    // The window system closed the board: close the database and end the program at once.
    void close();
    // Whether the program is ending ("Q" or close()).
    bool isEnding() const { return m_ending; }

    const BoardState& state() const { return m_state; }
    const VariablesTablero& variables() const { return m_vars; }
    const GrupoEnCurso& grupoEnCurso() const { return m_grupoEnCurso; }
    // The text of the last query the board built; error reports show it.
    const QString& sSQL() const;

    // Where the database work runs, and a way to wait until what was posted has been applied.
    DatabaseThread& databaseThread() { return m_dbThread; }
    bool waitForDatabase(int milliseconds = -1) { return m_dbThread.waitIdle(milliseconds); }

private:
    class StateKeeper;
    class WorkView;
    class Work;
    struct TickResult;

    // The welcome text read as database work, then put up unless a key decided otherwise.
    void putUpWelcomeText();
    // Closes the database where it was opened, waiting at most kCloseWaitMs.
    void closeDatabase();
    void apply(const TickResult& result, quint64 generation);
    void scrollStep(bool counted);
    // Whether the list moves at a tick whose database work is not done: the latest mode read is
    // "Auto", no message covers the list, and it has been painted.
    bool keepsMoving() const;
    void keepWatchOnTheDatabase();
    void showMessage(const QString& text);
    void modeSwitch();

    FaultReports& m_boxes;
    WindowSystem& m_windowSystem;
    Options m_options;
    BoardState m_state;
    std::unique_ptr<BoardView> m_view; // the view, keeping m_state as it goes
    std::unique_ptr<Work> m_work;      // used by the database work only
    DatabaseThread m_dbThread;

    VariablesTablero m_vars;
    GrupoEnCurso m_grupoEnCurso;
    bool m_modeReadFailed = false; // the latest read of the mode failed
    bool m_ticking = false;
    bool m_ending = false;
    // Counts the keys that decide the message screen: a refresh posted before the latest of them
    // leaves the message screen as the key left it.
    quint64 m_keyGeneration = 0;
    // An outage of the database shown now, and the report it covers.
    bool m_outage = false;
    QString m_reportBeforeOutage;
    QElapsedTimer m_outageSince;
};

} // namespace tarvelo

#pragma once

#include "cycle/boardstate.h"
#include "cycle/boardview.h"
#include "cycle/faultreports.h"
#include "cycle/windowsystem.h"
#include "data/config.h"
#include "data/database.h"
#include "delay/clock.h"
#include "delay/delaycomputation.h"
#include "diag/messagebox.h"
#include "diag/steptrace.h"

#include <QTime>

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
    struct Options {
        // The log of query texts; empty: nothing is logged.
        QString logFile = QStringLiteral("Tarvelo.log");
        // Whether a change of the first group recomputes and stores the delay. A process that
        // only looks (the web service) reads the delay the board stored.
        bool computeDelay = true;
        // Where each scroll step is traced; none: not traced.
        StepTrace* scrollTrace = nullptr;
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
    // the program without showing the board.
    void Arrancar(const QString& profileFile);

    // The welcome text: `msg_bienvenida`, or when that is empty the description of the
    // competition. A failure is reported and gives the empty text.
    QString sMsgPresentacion();

    // One tick of the board timer: the clock, the mode, then a scroll step or a refresh of the
    // list. Also run directly by the keys "a" and "c". A tick that arrives while another is
    // still running (from a box it opened, or while "m" lets events run) returns at once.
    void tick();

    // The operator's command bound to the character code of a key; other codes do nothing.
    void runKeyCommand(qint16 keyAscii);

    // The window system closed the board: close the database and end the program at once.
    void close();
    // Whether the program is ending ("Q" or close()).
    bool isEnding() const { return m_ending; }

    const BoardState& state() const { return m_state; }
    const VariablesTablero& variables() const { return m_vars; }
    const GrupoEnCurso& grupoEnCurso() const { return m_grupoEnCurso; }
    // The text of the last query the board built; error reports show it.
    const QString& sSQL() const { return m_sSQL; }

private:
    class StateKeeper;

    void PintarGrupos(Recordset& rs);
    QString claveGrupo(const Recordset& rs);
    void showMessage(const QString& text);
    void modeSwitch();

    Database& m_db;
    Config& m_cfg;
    FaultReports& m_boxes;
    Clock& m_clock;
    WindowSystem& m_windowSystem;
    Options m_options;
    BoardState m_state;
    std::unique_ptr<BoardView> m_view; // the view, keeping m_state as it goes
    std::unique_ptr<DelayComputation> m_delay;

    VariablesTablero m_vars;
    GrupoEnCurso m_grupoEnCurso;
    QString m_sSQL;
    bool m_ticking = false;
    bool m_ending = false;
};

} // namespace tarvelo

#pragma once

#include "cycle/boardstate.h"
#include "cycle/faultreports.h"
#include "cycle/roundwatch.h"
#include "data/config.h"
#include "data/database.h"
#include "data/queries.h"
#include "delay/clock.h"
#include "delay/delaycomputation.h"
#include "journal/journal.h"

#include <QList>
#include <QString>
#include <QTime>

#include <memory>
#include <optional>

namespace tarvelo {

class Recordset;

// The variables the board keeps while it runs, read from `cfg` at start-up.
struct BoardVariables {
    QString sControlTarvelo;    // "Auto": automatic mode; any other text: manual mode
    qint16 iNumGrupos = 0;      // groups painted per refresh
    qint16 iRetrasoLetrero = 0; // ticks per refresh cycle
    qint16 iAvanceLetrero = 0;  // pixels scrolled per tick
    qint16 iLineasLetrero = 0;  // text lines per ticker surface
    qint16 iTamFuente = 0;      // font size of the ticker surfaces, in points
    bool bAvanzarGrupo = false;
    qint32 lContadorProxGrupos = 0; // refresh cycles left before the header strip hides
    bool bRefrescar = false;

    bool operator==(const BoardVariables&) const = default;
};

// The group the board follows: the first pending group at the last repaint (or, past a round-99
// entry, the first painted group of another round). Starts zeroed (a board started again the
// same day: the round on the floor that its journal has not seen leave) and is never reset.
struct GrupoEnCurso {
    qint16 iTicks = 0;   // ticks since the last refresh; 0 only until the first refresh
    QString sClaveGrupo; // key of the group shown first at the last repaint
    qint16 iCateg = 0;
    qint16 iFase = 0;
    qint16 iRepesca = 0;
    QTime dHora{0, 0}; // scheduled time, uncorrected

    bool operator==(const GrupoEnCurso&) const = default;
};

// What a piece of database work decided about the screen. Each part that is set replaces what the
// board shows; the rest stays as it is.
struct FrameUpdate {
    std::optional<QString> banner;
    std::optional<bool> headerStrip;
    std::optional<bool> messageScreen;
    std::optional<QString> message;
    std::optional<QList<BoardEntry>> entries; // the list, painted afresh (as far as it got)
    std::optional<QString> report;            // the fault report over the list; empty: none

    bool operator==(const FrameUpdate&) const = default;

    // The board state with these parts put in.
    void applyTo(BoardState& state, bool withMessageScreen = true) const;
};

// What one tick asks of the database side: the board as the window's thread holds it, and whether
// the tick goes on into a refresh (false: the mode is read, nothing more).
struct RefreshInput {
    BoardVariables vars;
    GrupoEnCurso grupo;
    bool refreshDue = true;
};

// What one tick's database work found, as a value the window's thread applies in one piece.
struct RefreshOutcome {
    bool modeRead = false;            // the mode was read (else its read failed)
    QString mode;                     // `Control_tarvelo` as read
    std::optional<bool> timerEnabled; // the mode's word on the timer
    bool refreshed = false;           // the tick went on into a refresh
    BoardVariables vars;              // as the refresh left them
    GrupoEnCurso grupo;               // as the refresh left it
    FrameUpdate frame;                // what to show
    QString sSQL;                     // the last query text built
    // A failure of the database itself (a driver error, its file gone) ended the tick's work.
    bool databaseFailed = false;
    // What the refresh saw of the day, for a journal: only where the refresh went through, and
    // only when asked for (Refresh::Options::watchDay).
    std::optional<journal::RefreshSeen> day;
};

// The group on the floor when the board starts: the last round with scores before the first
// pending group, and the group the board would be following had it not stopped.
struct FloorAtStart {
    journal::RoundSeen round;
    GrupoEnCurso grupo;
};

// What start-up reads after the welcome text.
struct BoardSettings {
    BoardVariables vars; // the board variables but the mode and the header strip's count
    qint32 interval = 0; // `intervalo_letrero`, in milliseconds
};

// What start-up reads, in its order.
struct StartupReads {
    BoardVariables vars;
    qint32 interval = 0;
    QString welcome;
};

// The database side of the board: every read and write of the database that the refresh cycle
// makes, each piece of work returning what it found as a value. It runs on whichever thread owns
// the connection; it touches no screen. The window's side (RefreshCycle) and the web service
// call the same functions.
class Refresh {
public:
    struct Options {
        // The log of query texts; empty: nothing is logged.
        QString logFile;
        // Whether a change of the first group recomputes and stores the delay. A process that
        // only looks (the web service) reads the delay the board stored.
        bool computeDelay = true;
        // Whether each refresh's outcome says what it saw of the day (RefreshOutcome::day): the
        // rounds that left the list, the delay before and after and why it changed.
        bool watchDay = false;
        // Whether the list is asked with the rule's quicker equivalent (`pendingGroupsQuery-
        // ByExistence`: the same rows). The board asks, and logs, the query as it stands.
        bool askByExistence = false;
    };

    // The reports are those the configuration reader raises too: inside a refresh they become
    // reports over the list that wait for nobody.
    Refresh(Database& db, Config& cfg, FaultReports& reports, const Clock& clock, Options options);
    ~Refresh();
    Refresh(const Refresh&) = delete;
    Refresh& operator=(const Refresh&) = delete;

    // Start-up's reads, in their order: the database named in the profile file opened and the
    // mode read; the board settings; `contador_prox_grupos`, read after the timer has started.
    // A failure reaches the caller.
    QString open(const QString& profileFile);
    BoardSettings readBoardSettings();
    qint32 contadorProxGrupos();
    // All of them at once, with the welcome text, for a process without a timer.
    StartupReads start(const QString& profileFile);

    // One tick's work: the mode, and when due, the refresh of the list.
    RefreshOutcome run(const RefreshInput& input);

    // The welcome text: `msg_bienvenida`, or when that is empty the description of the
    // competition. A failure is reported and gives the empty text.
    QString sMsgPresentacion();

    // The round on the floor when the board starts, from the database: the last round with
    // scores before the first group of the pending-groups query, when there are both (none with
    // the generated schedule, whose rows say nothing of scores). A failure reaches the caller.
    std::optional<FloorAtStart> groupOnTheFloor();
    // `tarvelo_codcompeticion` as it reads. A failure reaches the caller.
    QString competitionText();
    // What a journal keeps of the program's settings at its start: the database as shown (no
    // password) and the board's settings of `cfg` as they read, one query, no box for one that
    // is missing. A failure leaves what was read so far.
    QList<QPair<QString, QString>> settingsOnRecord();
    // Takes the round as the one leaving the list at the next refresh (with watchDay).
    void expectToLeave(const journal::RoundSeen& round) { m_rounds.expect(round); }

    void close() { m_db.close(); }
    const QString& sSQL() const { return m_sSQL; }
    QTime timeOfDay() const { return m_clock.timeOfDay(); }

private:
    class Banner;

    // The steps of a refresh, in their order. Each returns false where the refresh ends.
    void refresh(RefreshOutcome& outcome);
    bool readMode(RefreshOutcome& outcome);
    void countDownHeaderStrip(RefreshOutcome& outcome);
    bool chooseSource(RefreshOutcome& outcome);
    // An overdue first group is passed over, or, opening a session, lets the delay grow. Whether
    // it did the latter.
    bool overdueFirstGroup(Recordset& rs, const BoardVariables& vars);
    bool firstGroupChanged(const Recordset& rs, const RefreshOutcome& outcome);
    void followNewFirstGroup(const Recordset& rs, bool lateSessionStart, RefreshOutcome& outcome);
    // Paints the list from the current row on, into the outcome's frame as it goes: a failure
    // leaves the entries painted so far.
    void paintList(Recordset& rs, RefreshOutcome& outcome);
    QString claveGrupo(const Recordset& rs);
    // What the refresh saw of the day, once it went through.
    void watchDay(RefreshOutcome& outcome);
    qint16 competitionCode();

    Database& m_db;
    Config& m_cfg;
    FaultReports& m_reports;
    const Clock& m_clock;
    Options m_options;
    std::unique_ptr<Banner> m_banner;
    std::unique_ptr<DelayComputation> m_delay;
    QString m_sSQL;
    ListQuery m_list; // where the groups come from, as chosen by the refresh in hand

    // The day as the refreshes see it (with watchDay): the rounds of the list before, and what
    // the refresh in hand found so far.
    RoundWatch m_rounds;
    QString m_watchedSource; // the competition and source the rounds were read under
    std::optional<RoundWatch::Change> m_change;
    std::optional<journal::DelayCause> m_delayCause; // the delay was computed, and why
};

} // namespace tarvelo

#pragma once

#include "cycle/databasethread.h"
#include "diag/messagebox.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

namespace tarvelo {

// The boxes of a board that runs by itself. Outside a tick (start-up, the help key, the welcome
// text asked for with a key) a box is the modal box it always was. Inside a tick nobody may be
// there to close it, and the timer must keep running: the box becomes a report shown over the
// list without waiting (BoardState::report, settled at the end of each tick), and the same report
// raised again while it lasts is only counted. A tick that goes as far as the one that raised a
// report, without raising it, takes it away. Standard error gets one line when a report starts (the
// box's trace) and one when it ends, with how often it repeated and for how long. One fault may
// raise several reports in a tick (a missing setting, then the query it spoils): each lasts on its
// own, and the list shows the first that the last tick with any raised.
class FaultReports : public MessageBoxes {
public:
    // The modal boxes are shown on the thread that makes this object, whichever thread asks.
    explicit FaultReports(MessageBoxes& modal);

    // The modal boxes, for a box that is never a report (the operator's help).
    MessageBoxes& modal() { return m_modal; }

    using MessageBoxes::show;
    void show(const MessageBox& box) override;

    // A tick, from its start to its end. refreshing() marks that the tick has gone past the
    // clock and the mode into a refresh.
    class Tick {
    public:
        explicit Tick(FaultReports& reports);
        ~Tick();
        Tick(const Tick&) = delete;
        Tick& operator=(const Tick&) = delete;
        void refreshing();

    private:
        FaultReports& m_reports;
        bool m_refreshing = false;
        quint64 m_outer; // the tick this one runs inside, if any
    };

    // The report shown now (empty: none), how many times it was raised, and how many reports
    // have started since the board started.
    QString current() const;
    qint64 repeats() const;
    qint64 started() const { return m_started; }

protected:
    void present(const MessageBox& box) override;

private:
    struct Report {
        QString text;
        bool inRefresh = false; // raised by a refresh: only a refresh can end it
        quint64 lastTick = 0;   // the tick that raised it last
        qint64 repeats = 0;
        QElapsedTimer since;
    };
    void end(qsizetype index);

    BoxesOnHomeThread m_modal;
    int m_ticks = 0;        // ticks running (nested ones included)
    quint64 m_tick = 0;     // the innermost tick running
    quint64 m_lastTick = 0; // the last tick started
    bool m_inRefresh = false;
    QList<Report> m_reports; // lasting, in the order they started
    qsizetype m_shown = -1;  // which of them the list shows
    qint64 m_started = 0;
};

} // namespace tarvelo

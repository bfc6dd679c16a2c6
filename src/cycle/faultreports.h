#pragma once

#include "cycle/boardview.h"
#include "cycle/databasethread.h"
#include "diag/messagebox.h"

#include <QElapsedTimer>
#include <QString>

namespace tarvelo {

// The boxes of a board that runs by itself. Outside a tick (start-up, the help key, the welcome
// text asked for with a key) a box is the modal box it always was. Inside a tick nobody may be
// there to close it, and the timer must keep running: the box becomes a report shown over the
// list without waiting (BoardView::setReport), and the same report raised again while it lasts is
// only counted. A tick that goes as far as the one that raised the report, without raising any,
// takes it away. Standard error gets one line when a report starts (the box's trace) and one when
// it ends, with how often it repeated and for how long.
class FaultReports : public MessageBoxes {
public:
    // The modal boxes are shown on the thread that makes this object, whichever thread asks.
    explicit FaultReports(MessageBoxes& modal);

    // The modal boxes, for a box that is never a report (the operator's help).
    MessageBoxes& modal() { return m_modal; }

    // Where reports are shown; until then, and with none, only standard error has them.
    void attach(BoardView* view) { m_view = view; }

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
        quint64 m_raisedBefore;
    };

    // The report shown now (empty: none), how many times it was raised, and how many reports
    // have started since the board started.
    const QString& current() const { return m_current; }
    qint64 repeats() const { return m_repeats; }
    qint64 started() const { return m_started; }

protected:
    void present(const MessageBox& box) override;

private:
    void end();

    BoxesOnHomeThread m_modal;
    BoardView* m_view = nullptr;
    int m_ticks = 0; // ticks running (nested ones included)
    quint64 m_raised = 0;
    QString m_current;
    bool m_currentInRefresh = false;
    bool m_inRefresh = false;
    qint64 m_repeats = 0;
    qint64 m_started = 0;
    QElapsedTimer m_since;
};

} // namespace tarvelo

#pragma once

#include "diag/messagebox.h"

#include <QElapsedTimer>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

class QThread;

namespace tarvelo {

struct DatabaseThreadLink;

// Where the refresh cycle's database work runs. The live board runs it on a thread of its own
// that owns the connection (a Qt SQL connection belongs to the thread that opened it), so that
// the window's thread never waits on a statement: a slow or stopped server holds that thread
// only. A process without a window runs the work on its own thread, at once.
class DatabaseThread : public QObject {
    Q_OBJECT

public:
    enum class Mode {
        // On the calling thread, at once: nothing else runs meanwhile.
        Inline,
        // On the database's thread while the caller waits, running its queued events (a box the
        // work opens is shown by the caller's thread) but no input.
        Awaited,
        // On the database's thread; the caller goes on, and the result comes back as an event.
        Concurrent,
    };

    explicit DatabaseThread(Mode mode);
    ~DatabaseThread() override;
    DatabaseThread(const DatabaseThread&) = delete;
    DatabaseThread& operator=(const DatabaseThread&) = delete;

    Mode mode() const { return m_mode; }
    // Whether work has run on a thread of its own (which then owns the connection).
    bool hasThread() const { return m_thread != nullptr; }
    // Changes how later work runs (the board starts awaited and goes on concurrently).
    void setMode(Mode mode);

    // Runs `work` on the database's thread and then `done` on the thread that posted it, in the
    // order posted. A job must not throw: what fails is part of its result.
    void post(std::function<void()> work, std::function<void()> done = {});

    // Runs `work` on the database's thread and hands what it returns to `done` on the thread that
    // posted it: the one way a result comes back.
    template <typename Result>
    void compute(std::function<Result()> work, std::function<void(Result&&)> done) {
        auto result = std::make_shared<Result>();
        post([work = std::move(work), result] { *result = work(); },
             [done = std::move(done), result] { done(std::move(*result)); });
    }

    // Whether work posted now runs at once on the calling thread.
    bool runsInline() const { return m_mode == Mode::Inline; }

    // Jobs whose `done` has not run yet.
    int pending() const { return static_cast<int>(m_started.size()); }
    bool busy() const { return !m_started.empty(); }
    // Milliseconds since the oldest pending job was posted; -1 with none.
    qint64 oldestAge() const;

    // Waits, running the caller's queued events but no input, until nothing is pending or the
    // time is up (a negative time: no limit). Whether nothing is pending.
    bool waitIdle(int milliseconds);

    // Ends the database's thread after the work posted so far, whose results are dropped. False
    // when it did not end in time: the thread is then still inside a statement, and the program
    // must end without destroying what that statement uses.
    bool finish(int milliseconds);

private:
    void deliver(quint64 id, const std::function<void()>& done);

    Mode m_mode;
    std::shared_ptr<DatabaseThreadLink> m_link;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr; // lives on m_thread: the work is queued to it
    std::deque<QElapsedTimer> m_started;
    quint64 m_posted = 0;
    bool m_finishing = false;
};

// The boxes as the database's thread may show them: a box asked for on another thread than the
// one that made this object is shown by that thread, while the asker waits for it to close.
class BoxesOnHomeThread : public MessageBoxes {
public:
    explicit BoxesOnHomeThread(MessageBoxes& home);
    ~BoxesOnHomeThread() override;

    using MessageBoxes::show;
    void show(const MessageBox& box) override;

protected:
    void present(const MessageBox& box) override;

private:
    MessageBoxes& m_home;
    std::unique_ptr<QObject> m_anchor; // lives on the home thread
};

} // namespace tarvelo

#pragma once

#include <QStringList>

#include <functional>

namespace tarvelo {

// What the board asks of the window system beyond its view: running the events already queued,
// suspending the user-interface thread, and ending the program at once. A test records these
// instead of waiting or ending.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    virtual void processPendingEvents() = 0;
    virtual void sleep(int milliseconds) = 0;
    // Ends the program at once: no further event handler runs. (A recording implementation
    // returns, and its caller then returns at once too.)
    virtual void endProgram(int status) = 0;
};

// Records what the board asked for, for tests: nothing waits and nothing ends.
class RecordingWindowSystem : public WindowSystem {
public:
    void processPendingEvents() override {
        m_calls << QStringLiteral("events");
        if (whilePending)
            whilePending();
    }
    void sleep(int milliseconds) override {
        m_calls << QStringLiteral("sleep %1").arg(milliseconds);
    }
    void endProgram(int status) override { m_calls << QStringLiteral("end %1").arg(status); }
    const QStringList& calls() const { return m_calls; }
    // Runs at every pass of pending events: a test's way to act "while events run".
    std::function<void()> whilePending;

private:
    QStringList m_calls;
};

} // namespace tarvelo

#include "cycle/databasethread.h"

#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>

namespace tarvelo {

// What the database's thread reaches the poster through. Cleared when the poster is gone, so that
// a statement that returns after the program gave up on it posts nothing to a destroyed object.
struct DatabaseThreadLink {
    QMutex mutex;
    DatabaseThread* owner = nullptr;
};

namespace {

std::vector<QEventLoop*>& waitLoops() {
    static thread_local std::vector<QEventLoop*> loops;
    return loops;
}

} // namespace

DatabaseThread::DatabaseThread(Mode mode) : m_mode(mode) {}

DatabaseThread::~DatabaseThread() {
    if (m_thread && !finish(1000)) {
        // Still inside a statement: the thread and what it runs on are left to the end of the
        // process, which follows at once.
        (void)m_thread.release();
    }
}

void DatabaseThread::setMode(Mode mode) {
    m_mode = mode;
}

qint64 DatabaseThread::oldestAge() const {
    return m_started.empty() ? -1 : m_started.front().elapsed();
}

void DatabaseThread::post(std::function<void()> work, std::function<void()> done) {
    m_started.emplace_back();
    m_started.back().start();
    const quint64 id = ++m_posted;
    if (m_mode == Mode::Inline) {
        work();
        deliver(id, done);
        return;
    }
    if (!m_thread) {
        m_link = std::make_shared<DatabaseThreadLink>();
        m_link->owner = this;
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("database"));
        m_context = new QObject;
        m_context->moveToThread(m_thread.get());
        m_thread->start();
    }
    QMetaObject::invokeMethod(
        m_context,
        [link = m_link, id, work = std::move(work), done = std::move(done)] {
            work();
            const QMutexLocker lock(&link->mutex);
            if (DatabaseThread* owner = link->owner)
                QMetaObject::invokeMethod(
                    owner, [owner, id, done] { owner->deliver(id, done); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    if (m_mode == Mode::Awaited)
        waitIdle(-1);
}

void DatabaseThread::deliver(quint64, const std::function<void()>& done) {
    if (!m_started.empty())
        m_started.pop_front();
    if (!m_finishing && done)
        done();
    if (m_started.empty()) {
        for (QEventLoop* loop : waitLoops())
            loop->quit();
    }
}

bool DatabaseThread::waitIdle(int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    while (busy()) {
        const qint64 left = milliseconds < 0 ? -1 : milliseconds - waited.elapsed();
        if (milliseconds >= 0 && left <= 0)
            return false;
        QEventLoop loop;
        QTimer limit;
        if (left > 0) {
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            limit.start(static_cast<int>(left));
        }
        waitLoops().push_back(&loop);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        waitLoops().pop_back();
    }
    return true;
}

bool DatabaseThread::finish(int milliseconds) {
    if (!m_thread)
        return true;
    if (!m_finishing) {
        m_finishing = true;
        QThread* thread = m_thread.get();
        QMetaObject::invokeMethod(
            m_context, [thread] { thread->quit(); }, Qt::QueuedConnection);
    }
    const bool ended = m_thread->wait(QDeadlineTimer(milliseconds));
    {
        // Nothing more reaches this object from that thread, ended or not.
        const QMutexLocker lock(&m_link->mutex);
        m_link->owner = nullptr;
    }
    m_started.clear();
    if (!ended)
        return false; // still inside a statement; a later call may wait again
    m_thread.reset();
    delete m_context; // its thread has ended
    m_context = nullptr;
    return true;
}

BoxesOnHomeThread::BoxesOnHomeThread(MessageBoxes& home)
    : m_home(home), m_anchor(std::make_unique<QObject>()) {}

BoxesOnHomeThread::~BoxesOnHomeThread() = default;

void BoxesOnHomeThread::show(const MessageBox& box) {
    if (QThread::currentThread() == m_anchor->thread()) {
        m_home.show(box);
        return;
    }
    QMetaObject::invokeMethod(
        m_anchor.get(), [this, &box] { m_home.show(box); }, Qt::BlockingQueuedConnection);
}

void BoxesOnHomeThread::present(const MessageBox& box) {
    show(box);
}

} // namespace tarvelo

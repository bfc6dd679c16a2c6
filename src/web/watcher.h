#pragma once

#include "data/config.h"
#include "data/database.h"
#include "delay/clock.h"
#include "diag/messagebox.h"
#include "web/answers.h"
#include "web/boardsource.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <memory>

namespace tarvelo::web {

// Boxes that nobody can close: a web service has no screen. The trace on standard error that
// every box leaves is all that remains of them.
class TracedBoxes : public MessageBoxes {
protected:
    void present(const MessageBox&) override {}
};

// Watches the competition database and computes the answers when it changes. It owns its own
// read-only connection and lives on a thread of its own, so a slow or locked database never
// holds up the clients. It asks the backend's change probe (SQLite's `PRAGMA data_version`,
// PostgreSQL's current snapshot: one statement that costs microseconds) and reads only after
// another program committed; without a probe (ODBC) it reads at every poll, once a second. It
// also reads when the minute turns, for the board's clock. Every read is one statement in its
// own transaction: nothing is held open between polls.
//
// On SQLite a commit is noticed when it happens: the system tells of every write to the file,
// its WAL and its folder (the change notice), and the probe is asked at once. A WAL commit's
// last write comes just before the commit's mark in shared memory, which nothing tells of: until
// a look finds the change, the probe is asked again 1, 2, 4, 8 ... ms later, for `settleMs` after
// the last notice (a waiting time of its own would hold every change up by that much). The poll
// stays, for file systems that tell nothing. While nothing changes, nothing is asked but the
// poll.
class Watcher : public QObject {
    Q_OBJECT
public:
    struct Options {
        int sqlitePollMs = 250;
        int probePollMs = 250; // a server with a change probe (PostgreSQL)
        int otherPollMs = 1000;
        int settleMs = 15;
        // The service's journal of the day; empty: none. Opened when polling starts; the
        // forecast learns from it.
        QString journalFile = {};
    };

    // The database is the one the profile file (the path of `Sarmelanto.ini`) names.
    Watcher(Clock& clock, QString profileFile, Options options, QObject* parent = nullptr);
    Watcher(Clock& clock, QString profileFile, QObject* parent = nullptr)
        : Watcher(clock, std::move(profileFile), Options{}, parent) {}
    ~Watcher() override;

    // One poll: (re)opens the database named in the profile when it is not open, asks whether
    // it changed and computes the answers when it did. Emits `computed` when the answers differ
    // from the last ones, and `checked` every time. After a change, `computed` comes twice when
    // the forecast moved: first the change with the forecast the pages had, then the new
    // forecast (making it takes as long as reading the day: the pages need not wait for it).
    void check();

    const std::shared_ptr<const Answers>& answers() const { return m_answers; }
    // How many times the database was asked whether it changed (polls and notices), and how many
    // of them came from the change notice.
    quint64 looks() const { return m_looks; }
    quint64 noticed() const { return m_noticed; }
    // The handle in use (for tests of the read-only guarantee); null while closed.
    Database* database() const { return m_db.get(); }

public Q_SLOTS:
    // Polls, and on SQLite follows the change notice, from now on, in the thread the watcher
    // lives in; the first poll runs at once.
    void start();
    void stop();

Q_SIGNALS:
    void computed(std::shared_ptr<const tarvelo::web::Answers> answers);
    // After every poll: whether the database could be read, when it last could, and why not.
    void checked(bool ok, QTime lastGood, const QString& why);

private:
    // The reports, made at their first use on the thread that reads: a box is shown on the
    // thread that made them, and one made elsewhere would wait for that thread, which may be
    // waiting for this one to end (the service stopping while the profile is gone).
    FaultReports& reports();
    void openDatabase();
    void closeDatabase();
    // The change notice on the SQLite file, its WAL and its folder.
    void watchFiles();
    void onNotice();
    // The next look after a notice that has not found its change yet.
    void followNotice();
    // What `check` does; true when the probe told of a commit since the last look.
    bool look();
    // Keeps the answers and tells of them, unless they are the same bytes as the last ones;
    // true when it told.
    bool publish(std::shared_ptr<const Answers> answers);

    Clock& m_clock;
    QString m_profileFile;
    Options m_options;
    TracedBoxes m_boxes;
    // What the configuration and the cycle report, made on the thread that reads (see reports()).
    std::unique_ptr<FaultReports> m_reports;
    std::unique_ptr<DayRecorder> m_day;
    bool m_dayStarted = false;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Config> m_cfg;
    std::unique_ptr<BoardSource> m_board;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<QFileSystemWatcher> m_files;
    QTimer* m_settle = nullptr; // the looks that follow a notice
    QElapsedTimer m_sinceNotice;
    int m_followMs = 0; // the wait before the next of them
    bool m_lookQueued = false;
    quint64 m_looks = 0;
    quint64 m_noticed = 0;
    QVariant m_mark;
    std::shared_ptr<const Answers> m_answers;
    int m_minute = -1;
    QTime m_lastGood;
};

} // namespace tarvelo::web

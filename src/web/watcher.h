#pragma once

#include "data/config.h"
#include "data/database.h"
#include "delay/clock.h"
#include "diag/messagebox.h"
#include "web/answers.h"
#include "web/boardsource.h"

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
// holds up the clients. On SQLite it asks `PRAGMA data_version` at every poll (microseconds) and
// reads only after a commit of another program; elsewhere it reads at every poll, once a second.
// It also reads when the minute turns, for the board's clock. Every read is one statement in
// its own transaction: nothing is held open between polls.
class Watcher : public QObject {
    Q_OBJECT
public:
    struct Options {
        int sqlitePollMs = 250;
        int otherPollMs = 1000;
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
    // from the last ones, and `checked` every time.
    void check();

    const std::shared_ptr<const Answers>& answers() const { return m_answers; }
    // The handle in use (for tests of the read-only guarantee); null while closed.
    Database* database() const { return m_db.get(); }

public Q_SLOTS:
    // Polls from now on, in the thread the watcher lives in; the first poll runs at once.
    void start();
    void stop();

Q_SIGNALS:
    void computed(std::shared_ptr<const tarvelo::web::Answers> answers);
    // After every poll: whether the database could be read, when it last could, and why not.
    void checked(bool ok, QTime lastGood, const QString& why);

private:
    void openDatabase();
    void closeDatabase();

    Clock& m_clock;
    QString m_profileFile;
    Options m_options;
    TracedBoxes m_boxes;
    FaultReports m_reports{m_boxes}; // what the configuration and the cycle report
    std::unique_ptr<DayRecorder> m_day;
    bool m_dayStarted = false;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Config> m_cfg;
    std::unique_ptr<BoardSource> m_board;
    std::unique_ptr<QTimer> m_timer;
    std::shared_ptr<const Answers> m_answers;
    qint64 m_dataVersion = -1;
    int m_minute = -1;
    QTime m_lastGood;
};

} // namespace tarvelo::web

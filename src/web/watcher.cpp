#include "web/watcher.h"

#include "web/prevision.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tarvelo::web {

namespace {

QAtomicInteger<quint32> connectionCount;

} // namespace

Watcher::Watcher(Clock& clock, QString profileFile, Options options, QObject* parent)
    : QObject(parent), m_clock(clock), m_profileFile(std::move(profileFile)), m_options(options) {
    qRegisterMetaType<std::shared_ptr<const tarvelo::web::Answers>>();
}

Watcher::~Watcher() {
    closeDatabase();
    if (m_day)
        m_day->stopped();
}

void Watcher::start() {
    if (!m_day && !m_options.journalFile.isEmpty()) {
        // Opened here, in the thread that writes it.
        m_day = std::make_unique<DayRecorder>(
            m_options.journalFile, m_clock,
            DayRecorder::Options{QStringLiteral("tarvelo-web"), 5000});
    }
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        connect(m_timer.get(), &QTimer::timeout, this, &Watcher::check);
    }
    m_timer->start(m_options.otherPollMs);
    if (m_db)
        watchFiles();
    check();
}

void Watcher::stop() {
    if (m_timer)
        m_timer->stop();
    m_files.reset();
    if (m_settle)
        m_settle->stop();
}

FaultReports& Watcher::reports() {
    if (!m_reports)
        m_reports = std::make_unique<FaultReports>(m_boxes);
    return *m_reports;
}

void Watcher::openDatabase() {
    auto db = std::make_unique<Database>(QStringLiteral("tarvelo-web-%1").arg(++connectionCount));
    db->setReadOnly(true);
    db->AbrirBaseDatos(false, reports(), m_profileFile);
    auto cfg = std::make_unique<Config>(*db, reports());
    m_board =
        std::make_unique<BoardSource>(*db, *cfg, reports(), m_clock, m_profileFile, m_day.get());
    m_cfg = std::move(cfg);
    m_db = std::move(db);
    m_mark = QVariant();
    if (m_timer && m_timer->isActive()) // started: the notice as well as the poll
        watchFiles();
    if (!m_dayStarted) {
        m_board->recordStart();
        m_dayStarted = true;
    }
}

void Watcher::closeDatabase() {
    m_files.reset();
    m_board.reset();
    m_cfg.reset();
    m_db.reset();
}

void Watcher::watchFiles() {
    const QString file = m_db->file();
    if (file.isEmpty())
        return;
    if (!m_files) {
        m_files = std::make_unique<QFileSystemWatcher>();
        connect(m_files.get(), &QFileSystemWatcher::fileChanged, this, &Watcher::onNotice);
        connect(m_files.get(), &QFileSystemWatcher::directoryChanged, this, &Watcher::onNotice);
    }
    // The folder tells of a WAL or a rollback journal made or removed; the WAL, once there, of
    // every commit in WAL mode; the file, of every commit in rollback mode.
    QStringList paths{file, QFileInfo(file).absolutePath()};
    if (QFileInfo::exists(file + QStringLiteral("-wal")))
        paths.append(file + QStringLiteral("-wal"));
    QStringList missing;
    const QStringList watched = m_files->files() + m_files->directories();
    for (const QString& path : paths) {
        if (!watched.contains(path))
            missing.append(path);
    }
    if (!missing.isEmpty())
        m_files->addPaths(missing);
}

void Watcher::onNotice() {
    ++m_noticed;
    if (m_db)
        watchFiles(); // a WAL made since, a file replaced
    // A commit writes several times: one look for all the notices of one pass of the loop.
    if (!m_lookQueued) {
        m_lookQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_lookQueued = false;
                check();
            },
            Qt::QueuedConnection);
    }
    if (!m_settle) {
        m_settle = new QTimer(this);
        m_settle->setSingleShot(true);
        m_settle->setTimerType(Qt::PreciseTimer);
        connect(m_settle, &QTimer::timeout, this, &Watcher::followNotice);
    }
    m_sinceNotice.start();
    m_followMs = 1;
    m_settle->start(m_followMs);
}

void Watcher::followNotice() {
    if (look())
        return; // found
    const qint64 left = m_options.settleMs - m_sinceNotice.elapsed();
    if (left <= 0)
        return;
    m_followMs = int(std::min<qint64>(qint64{m_followMs} * 2, left));
    m_settle->start(m_followMs);
}

bool Watcher::publish(std::shared_ptr<const Answers> answers) {
    // The couples' entries are in no body, but `/api/pareja` answers from them: a couple
    // entered late is a change too.
    if (m_answers && answers->programaBody.bytes == m_answers->programaBody.bytes &&
        answers->estadoBody.bytes == m_answers->estadoBody.bytes &&
        answers->programme.parejas == m_answers->programme.parejas)
        return false;
    m_answers = std::move(answers);
    Q_EMIT computed(m_answers);
    return true;
}

void Watcher::check() {
    if (look() && m_settle)
        m_settle->stop(); // the change a notice told of, if one did, is read
}

bool Watcher::look() {
    bool moved = false;
    const QTime now = m_clock.timeOfDay();
    try {
        if (!m_db)
            openDatabase();
        ++m_looks;
        const bool minuteTurned = !m_answers || now.minute() != m_minute;
        bool changed = minuteTurned;
        // Read before the rows: a commit in between makes the next look read again, never less.
        const std::optional<QVariant> mark = m_db->changeMark();
        if (mark) {
            moved = m_mark.isValid() && *mark != m_mark;
            changed = changed || !m_mark.isValid() || *mark != m_mark;
            m_mark = *mark;
        } else {
            changed = true;
        }
        if (m_timer && m_timer->isActive()) {
            const int interval = m_db->is(BackendKind::Sqlite) ? m_options.sqlitePollMs
                                 : mark                        ? m_options.probePollMs
                                                               : m_options.otherPollMs;
            if (m_timer->interval() != interval)
                m_timer->setInterval(interval);
        }
        if (changed) {
            Programme programme = readProgramme(*m_db, *m_cfg);
            // A change is seen at most one poll after it was made. The refresh records it in
            // the journal first, so the forecast learns from the round that just finished.
            BoardState estado = m_board->refresh(
                m_db->is(BackendKind::Sqlite) ? m_options.sqlitePollMs : m_options.otherPollMs);
            m_minute = now.minute();
            bool dayMoved = true;
            if (m_answers) {
                // The change goes out at once, with the forecast the pages have; the new
                // forecast (as long again as reading the day) follows it.
                Programme first = programme;
                carryForecast(first, m_answers->programme);
                dayMoved = publish(makeAnswers(std::move(first), estado, now));
            }
            // Without a change probe the day is read at every poll. The forecast is made from the
            // time to the second: made at every poll, it would move some row by a minute every
            // few seconds, and send the whole day to every page each time. As with a probe, it
            // is made again when the day moved or the minute turned.
            if (mark || dayMoved || minuteTurned) {
                std::optional<journal::Contents> journal;
                if (!m_options.journalFile.isEmpty()) {
                    QString error; // told by the history's watcher
                    journal = journal::readJournal(m_options.journalFile, &error, true);
                }
                addForecast(programme, *m_db, *m_cfg, now,
                            journal && !journal->sections.isEmpty() ? &journal->sections.last()
                                                                    : nullptr);
                publish(makeAnswers(std::move(programme), std::move(estado), now));
            }
        }
        m_lastGood = now;
        Q_EMIT checked(true, m_lastGood, QString());
    } catch (const Failure& failure) {
        // Opened afresh at the next poll: a server may have gone, a file may have been replaced.
        closeDatabase();
        if (m_day)
            m_day->databaseFailed();
        Q_EMIT checked(false, m_lastGood, failure.description());
    } catch (const EndProgram&) {
        closeDatabase();
        Q_EMIT checked(false, m_lastGood,
                       QStringLiteral("Falta la entrada DataBase en el Fichero Sarmelanto.ini"));
    }
    return moved;
}

} // namespace tarvelo::web

#include "web/watcher.h"

#include "web/prevision.h"

#include <QAtomicInteger>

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
    check();
}

void Watcher::stop() {
    if (m_timer)
        m_timer->stop();
}

void Watcher::openDatabase() {
    auto db = std::make_unique<Database>(QStringLiteral("tarvelo-web-%1").arg(++connectionCount));
    db->setReadOnly(true);
    db->AbrirBaseDatos(false, m_reports, m_profileFile);
    auto cfg = std::make_unique<Config>(*db, m_reports);
    m_board =
        std::make_unique<BoardSource>(*db, *cfg, m_reports, m_clock, m_profileFile, m_day.get());
    m_cfg = std::move(cfg);
    m_db = std::move(db);
    m_dataVersion = -1;
    if (!m_dayStarted) {
        m_board->recordStart();
        m_dayStarted = true;
    }
}

void Watcher::closeDatabase() {
    m_board.reset();
    m_cfg.reset();
    m_db.reset();
}

void Watcher::check() {
    const QTime now = m_clock.timeOfDay();
    try {
        if (!m_db) {
            openDatabase();
            if (m_timer && m_timer->isActive())
                m_timer->setInterval(m_db->is(BackendKind::Sqlite) ? m_options.sqlitePollMs
                                                                   : m_options.otherPollMs);
        }
        bool changed = !m_answers || now.minute() != m_minute;
        if (m_db->is(BackendKind::Sqlite)) {
            Recordset version = m_db->openRecordset(QStringLiteral("PRAGMA data_version"));
            const qint64 dataVersion = version.field(0).toLongLong();
            changed = changed || dataVersion != m_dataVersion;
            m_dataVersion = dataVersion;
        } else {
            changed = true;
        }
        if (changed) {
            Programme programme = readProgramme(*m_db, *m_cfg);
            // A change is seen at most one poll after it was made. The refresh records it in
            // the journal first, so the forecast learns from the round that just finished.
            BoardState estado = m_board->refresh(
                m_db->is(BackendKind::Sqlite) ? m_options.sqlitePollMs : m_options.otherPollMs);
            std::optional<journal::Contents> journal;
            if (!m_options.journalFile.isEmpty()) {
                QString error; // told by the history's watcher
                journal = journal::readJournal(m_options.journalFile, &error, true);
            }
            addForecast(programme, *m_db, *m_cfg, now,
                        journal && !journal->sections.isEmpty() ? &journal->sections.last()
                                                                : nullptr);
            auto answers = makeAnswers(std::move(programme), std::move(estado), now);
            m_minute = now.minute();
            if (!m_answers || answers->programaBody.bytes != m_answers->programaBody.bytes ||
                answers->estadoBody.bytes != m_answers->estadoBody.bytes) {
                m_answers = std::move(answers);
                Q_EMIT computed(m_answers);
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
}

} // namespace tarvelo::web

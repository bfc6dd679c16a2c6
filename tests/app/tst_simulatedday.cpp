// A competition day played by the simulator at a high speed on a demo database, watched by the
// real board and the real web service, each keeping its journal: what the journals hold is
// compared with what the competition database itself says happened.
#include "journal/journal.h"
#include "support/fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <csignal>
#include <sys/types.h>

using namespace tarvelo;

namespace {

const QString kBoard = QStringLiteral(TARVELO_EXE);
const QString kWeb = QStringLiteral(TARVELO_WEB_EXE);
const QString kDemo = QStringLiteral(TARVELO_DEMO_EXE);
const QString kSimulator = QStringLiteral(TARVELO_SIMULATOR_EXE);

void prepare(QProcess& process, const QString& dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SARMELANTO_INI_DIR"), dir);
    static const QTemporaryDir runtimeDir;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

// The competition database as its own record of the day: the rounds in the order of their first
// score, and the stored delay.
class Competition {
public:
    explicit Competition(const QString& path) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("day"));
        m_db.setDatabaseName(path);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        m_db.open();
    }
    ~Competition() {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("day"));
    }
    QStringList scoredRounds() {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("SELECT cod_categoria, fase, repesca FROM puntuaciones GROUP BY "
                              "cod_categoria, fase, repesca ORDER BY MIN(rowid)"));
        QStringList rounds;
        while (q.next())
            rounds << QStringLiteral("%1/%2/%3")
                          .arg(q.value(0).toInt())
                          .arg(q.value(1).toInt())
                          .arg(q.value(2).toInt());
        return rounds;
    }
    QString value(const QString& sql) {
        QSqlQuery q(m_db);
        q.exec(sql);
        return q.next() ? q.value(0).toString() : QString();
    }
    void exec(const QString& sql) {
        QSqlQuery q(m_db);
        QVERIFY2(q.exec(sql), qPrintable(sql));
    }

private:
    QSqlDatabase m_db;
};

QStringList journalRounds(const QString& path, QList<journal::RoundRecord>* records = nullptr) {
    QString error;
    const auto contents = journal::readJournal(path, &error);
    if (!contents) {
        qWarning("%s", qUtf8Printable(error));
        return {};
    }
    QStringList rounds;
    for (const journal::Section& section : contents->sections) {
        for (const journal::RoundRecord& r : section.rounds) {
            rounds << QStringLiteral("%1/%2/%3")
                          .arg(r.round.categoria)
                          .arg(r.round.fase)
                          .arg(r.round.repesca);
            if (records)
                records->append(r);
        }
    }
    return rounds;
}

bool waitForRounds(Competition& day, int count, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (day.scoredRounds().size() < count) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class TestSimulatedDay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theJournalsHoldTheDayAcrossAKill() {
        // The demo's day is laid out around the time of day, and the simulator scores it against
        // the real clock: close to midnight the day would run into the next.
        const QTime now = QTime::currentTime();
        if (now.hour() >= 21 || now.hour() < 1)
            QSKIP("the demo's day would cross midnight");
        QTemporaryDir dir;
        const QString database = QDir(dir.path()).filePath(QStringLiteral("demo.db"));
        QProcess demo;
        prepare(demo, dir.path());
        demo.start(kDemo, {database, QStringLiteral("--seed"), QStringLiteral("5"),
                           QStringLiteral("--now"), now.toString(u"HH:mm")});
        QVERIFY(demo.waitForFinished(30000));
        QCOMPARE(demo.exitCode(), 0);
        test::writeProfile(dir.path(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(database));
        Competition day(database);
        // A refresh every 100 ms.
        day.exec(
            QStringLiteral("UPDATE cfg SET valor = '20' WHERE variable = 'intervalo_letrero'"));
        day.exec(QStringLiteral("UPDATE cfg SET valor = '5' WHERE variable = 'retraso_letrero'"));
        const int scoredBefore = day.scoredRounds().size();

        const QString boardJournal = QDir(dir.path()).filePath(QStringLiteral("tablero.sqlite"));
        const QString webJournal = QDir(dir.path()).filePath(QStringLiteral("web.sqlite"));
        const QString prefix = QDir(dir.path()).filePath(QStringLiteral("board"));
        const QStringList boardArguments{QStringLiteral("--watch"),          prefix,
                                         QStringLiteral("--watch-interval"), QStringLiteral("50"),
                                         QStringLiteral("--journal"),        boardJournal};
        const auto startBoard = [&](QProcess& board) {
            QFile::remove(prefix + QStringLiteral(".json"));
            prepare(board, dir.path());
            board.start(kBoard, boardArguments);
            QVERIFY(board.waitForStarted());
            // Up once it describes the list.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(prefix + QStringLiteral(".json")), 15000);
        };
        QProcess board;
        startBoard(board);
        QProcess web;
        prepare(web, dir.path());
        web.start(kWeb, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--listen"),
                         QStringLiteral("127.0.0.1"), QStringLiteral("--journal"), webJournal});
        QVERIFY(web.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(webJournal), 15000);

        QProcess simulator;
        prepare(simulator, dir.path());
        simulator.setStandardOutputFile(QProcess::nullDevice());
        simulator.start(kSimulator, {database, QStringLiteral("--speed"), QStringLiteral("1000")});
        QVERIFY(simulator.waitForStarted());

        // A few rounds, then the board killed in the middle of the day. One round is scored
        // while it is down; the scoring side then waits until the board is up again.
        QVERIFY(waitForRounds(day, scoredBefore + 4, 60000));
        ::kill(pid_t(board.processId()), SIGKILL);
        board.waitForFinished();
        const int atKill = day.scoredRounds().size();
        QVERIFY(waitForRounds(day, atKill + 1, 60000));
        ::kill(pid_t(simulator.processId()), SIGSTOP);
        const QString scoredWhileDown = day.scoredRounds().constLast();
        QProcess again;
        startBoard(again);
        ::kill(pid_t(simulator.processId()), SIGCONT);

        QVERIFY(waitForRounds(day, atKill + 5, 60000));
        ::kill(pid_t(simulator.processId()), SIGTERM);
        simulator.waitForFinished();
        QTest::qWait(500);                         // the last first score seen by both
        ::kill(pid_t(again.processId()), SIGTERM); // stopped as a service stops it
        QVERIFY(again.waitForFinished(10000));
        QCOMPARE(again.exitStatus(), QProcess::NormalExit);
        ::kill(pid_t(web.processId()), SIGTERM);
        QVERIFY(web.waitForFinished(10000));
        QCOMPARE(web.exitStatus(), QProcess::NormalExit);

        const QStringList scored = day.scoredRounds().mid(scoredBefore);
        QList<journal::RoundRecord> records;
        const QStringList boardRounds = journalRounds(boardJournal, &records);
        // Nothing doubled, in the order of the first scores, and nothing lost but what the
        // refresh in flight at the kill saw; the round scored while the board was down is there.
        QCOMPARE(QSet<QString>(boardRounds.begin(), boardRounds.end()).size(), boardRounds.size());
        QStringList expected = scored;
        for (const QString& round : scored) {
            if (!boardRounds.contains(round) && expected.size() == scored.size())
                expected.removeOne(round);
        }
        QCOMPARE(boardRounds, expected);
        QVERIFY(boardRounds.contains(scoredWhileDown));
        // The delay each record says the board left is the one the next starts from, and the
        // last one is the competition's.
        QCOMPARE(QString::number(records.constLast().delayAfter),
                 day.value(QStringLiteral("SELECT valor FROM cfg WHERE variable = 'dif_hora'")));
        for (qsizetype i = 1; i < records.size(); ++i) {
            QVERIFY(records[i].seen.at >= records[i - 1].seen.at);
        }

        // The web service keeps its own: the same rounds from its start on, none doubled.
        const QStringList webRounds = journalRounds(webJournal);
        QCOMPARE(QSet<QString>(webRounds.begin(), webRounds.end()).size(), webRounds.size());
        QVERIFY2(webRounds.size() >= scored.size() - 1,
                 qPrintable(webRounds.join(u' ') + QStringLiteral(" | ") + scored.join(u' ')));
        for (const QString& round : webRounds)
            QVERIFY(scored.contains(round));

        // Both journals record the program's start, and its stop after SIGTERM.
        const auto startsAndStops = [](const QString& file) {
            QString error;
            const auto contents = journal::readJournal(file, &error);
            QStringList kinds;
            if (!contents)
                return QStringList{error};
            for (const journal::EventRecord& e : contents->sections.constLast().events) {
                if (e.kind == journal::EventKind::ProgramStart ||
                    e.kind == journal::EventKind::ProgramStop)
                    kinds << journal::kindName(e.kind);
            }
            return kinds;
        };
        // The board killed once: no stop between its two starts.
        QCOMPARE(startsAndStops(boardJournal),
                 (QStringList{QStringLiteral("arranque"), QStringLiteral("arranque"),
                              QStringLiteral("parada")}));
        QCOMPARE(startsAndStops(webJournal),
                 (QStringList{QStringLiteral("arranque"), QStringLiteral("parada")}));
    }
};

QTEST_GUILESS_MAIN(TestSimulatedDay)
#include "tst_simulatedday.moc"

/*
 * Plays rounds of a competition by writing scores into a generated database through
 * demo::Simulator, and checks when each score lands and how the refresh cycle reacts. In the board
 * test the two sides meet only in the database file: advance adds a row to puntuaciones once the
 * round on the floor is due, and the next tick of the board moves on because of it. The time of
 * day is handed in as an argument or through a fixed clock, so hours pass at once; the lock test
 * alone sleeps for real milliseconds. Each test builds its own database and depends on no other
 * test.
 */
#include "data/timeofday.h"
#include "delay/roundduration.h"
#include "demo/simulator.h"
#include "support/boardfixture.h"
#include "support/generateddatabase.h"

#include <QDir>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <memory>

using namespace tarvelo;
using test::GeneratedDatabase;

namespace {

qint64 scoresOf(GeneratedDatabase& generated, const demo::SimRound& round) {
    return generated
        .scalar(QStringLiteral("SELECT COUNT(*) FROM puntuaciones WHERE cod_categoria = %1 AND "
                               "fase = %2 AND repesca = %3")
                    .arg(round.categoria)
                    .arg(round.fase)
                    .arg(round.repesca))
        .toLongLong();
}

// Counts over all rounds, so a score written to the wrong round shows up here although scoresOf
// misses it. The table may hold rows from the start, so callers compare with a count taken
// earlier.
qint64 allScores(GeneratedDatabase& generated) {
    return generated.scalar(QStringLiteral("SELECT COUNT(*) FROM puntuaciones")).toLongLong();
}

// The refresh cycle started on a generated database: the profile names its file, the log goes to
// its directory, the clock is fixed, and the view and the window system only record.
class GeneratedBoard {
public:
    explicit GeneratedBoard(GeneratedDatabase& generated)
        : m_profile(test::writeProfile(
              generated.dir(),
              QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(generated.path()))),
          m_log(QDir(generated.dir()).filePath(QStringLiteral("Tarvelo.log"))) {}

    // The clock is set before the start, so the cycle begins at the given time. The key command
    // needs a started cycle and therefore comes last.
    void startAndShowList(QTime now) {
        clock.set(now);
        cycle.start(m_profile);
        cycle.runKeyCommand(u'c');
    }
    void tickAt(QTime now) {
        clock.set(now);
        cycle.tick();
    }
    // Gives two texts per entry, so entry i sits at 2i and 2i + 1; the first two texts are the
    // head of the list.
    QStringList lines() const {
        QStringList texts;
        for (const BoardEntry& entry : cycle.state().entries)
            texts << entry.line1 << entry.line2;
        return texts;
    }

private:
    QString m_profile;
    QString m_log;

public:
    Database db;
    test::ProbeBoxes boxes;
    FaultReports reports{boxes};
    Config cfg{db, reports};
    FixedClock clock;
    test::RecordingView view;
    RecordingWindowSystem windowSystem;
    // Members are initialised in the order of their declaration. The cycle takes m_log and refers
    // to the members above it, so it has to stay last; it is then also the first to be destroyed.
    RefreshCycle cycle{
        db, cfg, reports, clock, view, windowSystem, {m_log, true, nullptr, test::databaseMode()}};
};

// Holds the write lock of the database on a connection of its own, in a thread, for a while.
class LockHolder {
public:
    // Returns once the thread has tried to take the lock, so a caller can begin its own write
    // while the lock is held. The thread starts in the body, when the semaphore and the flag it
    // uses already exist.
    LockHolder(const QString& path, int milliseconds) {
        m_thread.reset(QThread::create([this, path, milliseconds] {
            const QString name = QStringLiteral("lock-holder");
            {
                // A Qt database connection may be used only in the thread that created it, so it
                // is opened here and not in the constructor's own thread.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                QSqlQuery query(db);
                // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for
                // the first write. If a step fails, the rest are skipped and the flag stays false.
                m_locked = db.open() && query.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                           query.exec(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, "
                                                     "fase, repesca) VALUES (0, 0, 0)"));
                // Released after a failure too; otherwise the constructor would wait forever.
                m_ready.release();
                QThread::msleep(ulong(milliseconds));
                // Ends the lock and keeps the inserted row, so the table afterwards holds one
                // extra score for the round 0, 0, 0.
                query.exec(QStringLiteral("COMMIT"));
                query.finish();
                db.close();
            }
            // The connection and its query must be gone before the name is removed, which is why
            // they live in the block above.
            QSqlDatabase::removeDatabase(name);
        }));
        m_thread->start();
        m_ready.acquire();
    }
    // Waits for the commit, so leaving the scope of the holder means the lock is free. It also
    // keeps the members alive as long as the thread uses them.
    ~LockHolder() { m_thread->wait(); }
    bool locked() const { return m_locked; }

private:
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    // Written before the semaphore is released and read after it is acquired, so a plain bool is
    // enough between the two threads.
    bool m_locked = false;
};

} // namespace

class TestSimulator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBoardMovesOnWhenTheRoundOnTheFloorIsScored() {
        GeneratedDatabase generated(3, QTime(12, 0));
        // Both settings are changed before the board is built, so its start already finds them.
        generated.db().execute(
            QStringLiteral("UPDATE cfg SET valor = '1' WHERE variable = 'retraso_letrero'"));
        generated.db().execute(
            QStringLiteral("UPDATE cfg SET valor = '2' WHERE variable = 'contador_prox_grupos'"));
        GeneratedBoard live(generated);
        live.startAndShowList(QTime(12, 0));
        // A copy, because later ticks change the state of the cycle and the test still needs the
        // old group.
        const GrupoEnCurso before = live.cycle.grupoEnCurso();

        demo::Simulator simulator(generated.path());
        QVERIFY(simulator.advance(QTime(12, 0)).scoredRounds.isEmpty());
        const auto onFloor = simulator.roundOnFloor();
        QVERIFY(onFloor);
        // The board follows the same round (past a round-99 entry at the head, if any).
        QCOMPARE(before.iCateg, onFloor->categoria);
        QCOMPARE(before.iFase, onFloor->fase);
        QCOMPARE(before.dHora, onFloor->hora);
        const QTime due = simulator.dueTime(*onFloor);
        QVERIFY(due > QTime(12, 0));

        // Until the round is scored the list stands still and the header strip goes away.
        for (int i = 0; i < 3; ++i)
            live.tickAt(due.addSecs(-60));
        QVERIFY(!live.cycle.state().headerStrip);
        QCOMPARE(live.cycle.grupoEnCurso().sClaveGrupo, before.sClaveGrupo);
        QCOMPARE(generated.cfg(QStringLiteral("dif_hora")), QStringLiteral("0"));

        // The scoring runs seven minutes late.
        const QTime scoredAt = due.addSecs(7 * 60);
        const demo::SimStep step = simulator.advance(scoredAt);
        QCOMPARE(step.scoredRounds.size(), 1);
        QVERIFY(step.scoredRounds.first().sameRound(*onFloor));
        QCOMPARE(scoresOf(generated, *onFloor), qint64(1));

        live.tickAt(scoredAt);
        const GrupoEnCurso& after = live.cycle.grupoEnCurso();
        QVERIFY(after.sClaveGrupo != before.sClaveGrupo);
        const auto next = simulator.roundOnFloor();
        QVERIFY(next);
        QCOMPARE(after.iCateg, next->categoria);
        QCOMPARE(after.iFase, next->fase);

        // The delay of the finished round: when it began (now less its length and one minute)
        // less its scheduled time.
        const QString letter =
            generated
                .scalar(QStringLiteral("SELECT id_categoria FROM categorias WHERE codigo = %1")
                            .arg(before.iCateg))
                .toString();
        const qint16 minutes = iDuracionFase(generated.db(), before.iFase, letter,
                                             qint16(generated.summary.configuredCompetition),
                                             before.iRepesca, before.iCateg);
        // A round scheduled for 12:00 that lasts 10 minutes is due at 12:11. Scored seven minutes
        // late, at 12:18, it gives 18 - 10 - 1 = 7.
        const int delay = timeofday::minutesBetween(before.dHora, scoredAt) - minutes - 1;
        QCOMPARE(delay, 7);
        QCOMPARE(generated.cfg(QStringLiteral("dif_hora")), QString::number(delay));
        QVERIFY(live.cycle.state().headerStrip);
        // The list is repainted with the times shifted by the new delay.
        QVERIFY(live.lines().size() >= 2);
        // The head of the list is now the next round: its group on the first line, its shifted
        // time on the second. With a delay of 7, a round scheduled for 12:20 is announced for
        // 12:27.
        QCOMPARE(live.lines().at(0), next->grupo);
        QVERIFY(live.lines().at(1).startsWith(
            timeofday::format(timeofday::addMinutes(next->hora, delay)) + QStringLiteral(" - ")));
    }

    void eachRoundStartsWhenThePreviousEndedOrAtItsTime_data() {
        QTest::addColumn<int>("lateMinutes");
        QTest::newRow("on time") << 0;
        QTest::newRow("half an hour late") << 30;
    }
    void eachRoundStartsWhenThePreviousEndedOrAtItsTime() {
        QFETCH(int, lateMinutes);
        GeneratedDatabase generated(4, QTime(12, 0));
        demo::Simulator simulator(generated.path());
        simulator.advance(QTime(12, 0));
        const auto first = simulator.roundOnFloor();
        QVERIFY(first);
        const QTime due = simulator.dueTime(*first);
        QCOMPARE(due, first->hora.addSecs((first->minutes + 1) * 60));

        const qint64 scoresBefore = allScores(generated);
        // One second before the due time nothing is written. The "on time" row then scores at
        // exactly the due time, so the limit itself counts as due.
        QVERIFY(simulator.advance(due.addSecs(-1)).scoredRounds.isEmpty());
        QCOMPARE(allScores(generated), scoresBefore);
        const QTime scoredAt = due.addSecs(lateMinutes * 60);
        QCOMPARE(simulator.advance(scoredAt).scores, qint64(1));
        QCOMPARE(scoresOf(generated, *first), qint64(1));
        // One round per step, even when the next is overdue as well.
        QCOMPARE(allScores(generated), scoresBefore + 1);

        const auto second = simulator.roundOnFloor();
        QVERIFY(second && !second->sameRound(*first));
        // The later of the two times wins. If the second round is scheduled for 12:20 and lasts 10
        // minutes, a first score at 12:11 makes it due at 12:31, and one at 12:41 makes it due at
        // 12:52.
        const QTime start = std::max(second->hora, scoredAt);
        QCOMPARE(simulator.dueTime(*second), start.addSecs((second->minutes + 1) * 60));
    }

    void theSpeedDividesTheWaiting() {
        GeneratedDatabase generated(4, QTime(12, 0));
        demo::SimulatorOptions fast;
        fast.speed = 4;
        demo::Simulator simulator(generated.path(), fast);
        simulator.advance(QTime(12, 0));
        const auto first = simulator.roundOnFloor();
        QVERIFY(first);
        // The wait counts from 12:00 and includes the time before the round begins, so both parts
        // are divided. A first round at 12:10 lasting 5 minutes takes 600000 + 360000 = 960000 ms;
        // at speed 4 that is 240000 ms, so it is due at 12:04.
        const qint64 atSpeedOne = QTime(12, 0).msecsTo(first->hora) + (first->minutes + 1) * 60000;
        QCOMPARE(QTime(12, 0).msecsTo(simulator.dueTime(*first)), atSpeedOne / 4);
    }

    void aSteadyRateSpreadsScoresOverThePendingRoundsInOrder() {
        GeneratedDatabase generated(6, QTime(12, 0));
        std::optional<demo::SimRound> first;
        {
            // A separate simulator looks up the first pending round before any score is written,
            // and is gone before the one under test opens the file.
            demo::Simulator reader(generated.path());
            first = reader.roundOnFloor();
        }
        QVERIFY(first);
        const qint64 before = allScores(generated);
        demo::SimulatorOptions rate;
        rate.scoresPerSecond = 10;
        demo::Simulator simulator(generated.path(), rate);
        // The first call writes nothing and starts the count: 2.5 seconds later, 10 scores per
        // second make 25. A repeated call at the same time adds none, as no time has passed.
        QCOMPARE(simulator.advance(QTime(12, 0)).scores, qint64(0));
        const demo::SimStep step = simulator.advance(QTime(12, 0).addMSecs(2500));
        QCOMPARE(step.scores, qint64(25));
        QVERIFY(!step.scoredRounds.isEmpty());
        QVERIFY(step.scoredRounds.first().sameRound(*first));
        QCOMPARE(simulator.advance(QTime(12, 0).addMSecs(2500)).scores, qint64(0));
        QCOMPARE(allScores(generated), before + 25);
        QVERIFY(scoresOf(generated, *first) > 0);
        QCOMPARE(simulator.stats().scoresWritten, qint64(25));
        QCOMPARE(simulator.stats().writeFailures, qint64(0));
    }

    void aLockedDatabaseIsWaitedForAndTheWaitCounted_data() {
        QTest::addColumn<int>("lockMs");
        QTest::newRow("within the busy timeout") << 100;
        QTest::newRow("past the busy timeout") << 400;
    }
    void aLockedDatabaseIsWaitedForAndTheWaitCounted() {
        QFETCH(int, lockMs);
        GeneratedDatabase generated(8, QTime(12, 0));
        demo::Simulator simulator(generated.path());
        const auto onFloor = simulator.roundOnFloor();
        QVERIFY(onFloor);
        demo::SimStep step;
        {
            LockHolder lock(generated.path(), lockMs);
            QVERIFY(lock.locked());
            // Called while the other thread still sleeps with the lock, so the write has to wait.
            // The result is checked after the block, when the lock has been given up.
            step = simulator.advance(QTime(23, 59)); // the round on the floor is long over
        }
        QCOMPARE(step.scores, qint64(1));
        QCOMPARE(scoresOf(generated, *onFloor), qint64(1));
        const demo::SimulatorStats& stats = simulator.stats();
        QCOMPARE(stats.writeFailures, qint64(0));
        QCOMPARE(stats.scoresWritten, qint64(1));
        // One wait is recorded in both rows, so going past the busy timeout neither splits it in
        // two nor counts as a write failure.
        QCOMPARE(stats.longWaitsMs.size(), 1);
        // The limit lies well below the 100 ms of the shorter lock, because part of that time may
        // pass before the simulator tries to write.
        QVERIFY(stats.longestWaitMs > 50);
        QCOMPARE(stats.longestWaitMs, stats.longWaitsMs.first());
    }

    // A realistic day: each letter at a pace of its own, sessions never before their time, a
    // break as long as scheduled, and the same seed giving the same day.
    void aRealisticDayRunsAtEachLettersPace() {
        auto play = [](quint32 seed) {
            // The demo's schedule is not squeezed: the rounds keep their estimates' pace.
            GeneratedDatabase generated(4, QTime(12, 0));
            // Without any scores every round is still pending, so the day is played from its first
            // round.
            generated.db().execute(QStringLiteral("DELETE FROM puntuaciones"));
            demo::SimulatorOptions options;
            options.timing = demo::Timing::Realistic;
            options.seed = seed;
            demo::Simulator simulator(generated.path(), options);
            const auto floor = simulator.roundOnFloor();
            // Starts early enough for a break before the first round: with 15 minutes of break and
            // a round at 12:10, play begins at 11:55.
            const QTime from = floor->hora.addSecs(-qint64(floor->breakMinutes * 60));
            return demo::playDay(simulator, from);
        };
        const QList<demo::FirstScore> day = play(7);
        QVERIFY(day.size() > 30);
        QHash<QString, QList<double>> ratios;
        int openers = 0, breaks = 0;
        // Starts at 1 because each gap is measured from the score before it.
        for (qsizetype i = 1; i < day.size(); ++i) {
            const demo::SimRound& r = day[i].round;
            QVERIFY(day[i].hora > day[i - 1].hora);
            // Steps are 5 s apart: a score is written at most that late.
            const double gap = day[i - 1].hora.secsTo(day[i].hora) / 60.0;
            if (r.opensSession) {
                ++openers;
                QVERIFY(day[i].hora >= r.hora.addSecs(60));
            }
            if (r.breakMinutes > 0) {
                ++breaks;
                QVERIFY(gap >= r.breakMinutes + 0.5);
            } else if (!r.opensSession || day[i - 1].hora > r.hora) {
                // Compares the real gap with the estimate plus one minute: 8.8 minutes for a
                // 10-minute round give 8.8 / 11 = 0.8. A round that opens a session counts only if
                // the previous score came after its scheduled time, since otherwise the gap would
                // include idle waiting.
                ratios[r.letter] << gap / (r.minutes + 1);
            }
        }
        QVERIFY(openers >= 2 && breaks >= 2);
        QList<double> medians;
        for (QList<double> letter : std::as_const(ratios)) {
            // Sorts a copy, leaving the hash as it is. With an even number of ratios the upper of
            // the two middle ones is taken: the third of four.
            std::sort(letter.begin(), letter.end());
            medians << letter[letter.size() / 2];
        }
        std::sort(medians.begin(), medians.end());
        // The medians must lie between 0.575 and 1.745. Medians keep one unusually quick or slow
        // round from deciding the result; on failure both extremes are printed.
        QVERIFY2(
            medians.first() >= 0.7 * 0.85 - 0.02 && medians.last() <= 1.5 * 1.15 + 0.02,
            qPrintable(QString::number(medians.first()) + u' ' + QString::number(medians.last())));
        QVERIFY(medians.last() - medians.first() > 0.15); // letters differ

        auto hours = [](const QList<demo::FirstScore>& scores) {
            QStringList out;
            for (const auto& s : scores)
                out << s.hora.toString(u"HH:mm:ss");
            return out;
        };
        // Each call plays a newly generated database, so equal hours show that the day depends on
        // the seed and not on what an earlier run left behind.
        QCOMPARE(hours(play(7)), hours(day));
        QVERIFY(hours(play(8)) != hours(day));
    }
};

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"

#include "data/settings.h"
#include "support/boardfixture.h"
#include "support/stderrcapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QTest>

using namespace tarvelo;
using test::LiveCycle;

namespace {

using test::kDay;

// A day at the board as the operator and the scoring program make it: ticks at several times,
// first scores, keys, a setting that goes missing and comes back. After each step, what the board
// shows and the stored delay; at the end, the log's bytes.
struct Trace {
    QStringList steps;
    QByteArray log;
};

Trace runTheDay(DatabaseThread::Mode mode) {
    LiveCycle live(mode);
    live.day.schedule(kDay);
    live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("3"));
    live.day.file.setCfg(settings::kDifHora, QStringLiteral("5"));
    Trace trace;
    const auto note = [&](const QString& what) {
        live.cycle.waitForDatabase();
        trace.steps << what + QLatin1Char(' ') +
                           QString::fromUtf8(QJsonDocument(live.state().toJson())
                                                 .toJson(QJsonDocument::Compact)) +
                           QStringLiteral(" dif_hora=") + live.day.file.difHora() +
                           QStringLiteral(" ticks=") + QString::number(live.grupo().iTicks) +
                           QStringLiteral(" scrolled=") + QString::number(live.view.scrolled);
    };
    const auto ticks = [&](int count, const QString& what) {
        for (int i = 0; i < count; ++i) {
            live.cycle.tick();
            note(what + QString::number(i));
        }
    };
    live.start(QTime(9, 58));
    note(QStringLiteral("start"));
    ticks(2, QStringLiteral("welcome"));
    live.cycle.runKeyCommand(u'c');
    note(QStringLiteral("c"));
    ticks(4, QStringLiteral("list"));
    live.clock.set(QTime(10, 12, 30));
    live.day.score(1, 1); // the first group's first score: it has gone out
    ticks(4, QStringLiteral("scored"));
    live.cycle.runKeyCommand(u't');
    note(QStringLiteral("t"));
    ticks(2, QStringLiteral("trophies"));
    live.cycle.runKeyCommand(u'c');
    note(QStringLiteral("c again"));
    live.day.file.removeCfg(settings::kGenerarTarvelo);
    ticks(4, QStringLiteral("setting missing"));
    live.day.file.setCfg(settings::kGenerarTarvelo, QStringLiteral("S"));
    live.cycle.runKeyCommand(u'a');
    note(QStringLiteral("a"));
    live.clock.set(QTime(10, 50));
    live.day.score(2, 3, 1);
    ticks(4, QStringLiteral("late"));
    live.cycle.runKeyCommand(u'b');
    note(QStringLiteral("b"));
    live.day.file.setCfg(settings::kControlTarvelo, QStringLiteral("Manual"));
    ticks(2, QStringLiteral("manual"));
    trace.steps << live.boxTexts();
    QFile log(live.day.logFile());
    if (log.open(QIODevice::ReadOnly))
        trace.log = log.readAll();
    return trace;
}

} // namespace

// The refresh cycle's database work on a thread of its own: the same board as on the caller's
// thread, and a window that never waits for it.
class TestDatabaseThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWorkOnItsOwnThreadShowsTheSameDay() {
        const Trace inline_ = runTheDay(DatabaseThread::Mode::Inline);
        const Trace threaded = runTheDay(DatabaseThread::Mode::Awaited);
        QCOMPARE(threaded.steps.size(), inline_.steps.size());
        for (qsizetype i = 0; i < inline_.steps.size(); ++i)
            QCOMPARE(threaded.steps[i], inline_.steps[i]);
        QCOMPARE(threaded.log, inline_.log);
        // The day went through what matters: delays stored, a report, the list, the welcome.
        const QString day = inline_.steps.join(u'\n');
        for (const QString& seen :
             {QStringLiteral("dif_hora=5 "), QStringLiteral("\"report\":\"Campo generar_tarvelo"),
              QStringLiteral("Entrega de Trofeos"), QStringLiteral("Open de Primavera")})
            QVERIFY2(day.contains(seen), qPrintable(seen));
        QVERIFY(day.count(QStringLiteral("dif_hora=5 ")) < inline_.steps.size() - 1);
        QVERIFY(inline_.log.contains("UPDATE cfg"));
    }

    void theConnectionBelongsToTheDatabaseThread() {
        LiveCycle live(DatabaseThread::Mode::Concurrent);
        live.day.schedule(kDay);
        live.start(QTime(9, 0));
        QVERIFY(live.cycle.databaseThread().hasThread());
        live.cycle.runKeyCommand(u'c');
        QVERIFY(live.cycle.waitForDatabase(5000));
        QCOMPARE(live.lines().value(0), QStringLiteral("Latino A"));
        // The connection was made on the database's thread, and lives there.
        QVERIFY(live.db.connection().driver()->thread() != QThread::currentThread());
    }

    // A tick that refreshes does not also scroll, wherever the database work runs; ticks between
    // refreshes do. With every tick a refresh, the list stands still.
    void theListMovesExactlyWhenTheRulesMoveIt_data() {
        QTest::addColumn<DatabaseThread::Mode>("mode");
        QTest::addColumn<QString>("retraso");
        QTest::addColumn<int>("steps");     // scroll steps in nine ticks
        QTest::addColumn<int>("refreshes"); // refreshes in them
        for (const auto mode : {DatabaseThread::Mode::Inline, DatabaseThread::Mode::Concurrent}) {
            const char* where = mode == DatabaseThread::Mode::Inline ? "inline" : "own thread";
            QTest::addRow("%s, a refresh every third tick", where)
                << mode << QStringLiteral("3") << 6 << 3;
            QTest::addRow("%s, every tick refreshes", where)
                << mode << QStringLiteral("1") << 0 << 9;
        }
    }
    void theListMovesExactlyWhenTheRulesMoveIt() {
        QFETCH(DatabaseThread::Mode, mode);
        QFETCH(QString, retraso);
        QFETCH(int, steps);
        QFETCH(int, refreshes);
        LiveCycle live(mode);
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kRetrasoLetrero, retraso);
        live.startAndShowList(QTime(9, 0));
        QVERIFY(live.cycle.waitForDatabase(5000));
        const int before = live.view.scrollSteps;
        for (int i = 0; i < 9; ++i) {
            live.cycle.tick();
            QVERIFY(live.cycle.waitForDatabase(5000));
        }
        QCOMPARE(live.view.scrollSteps - before, steps);
        QCOMPARE(live.day.logEntries().size(), 1 + refreshes);
    }

    void aStalledDatabaseFreezesNothing() {
        test::StderrCapture stderrCapture;
        LiveCycle live(DatabaseThread::Mode::Concurrent, 300);
        live.day.schedule(kDay);
        live.start(QTime(9, 0, 50));
        live.cycle.runKeyCommand(u'c');
        QVERIFY(live.cycle.waitForDatabase(5000));
        const QList<BoardEntry> painted = live.state().entries;

        // "a" asks for a refresh, which stalls inside the database work.
        live.clock.hold();
        live.cycle.runKeyCommand(u'a');
        QVERIFY(live.clock.waitForHeldRead(5000));
        const int stepsBefore = live.view.scrollSteps;
        live.clock.set(QTime(9, 1, 5)); // a minute begins during the stall
        for (int i = 0; i < 5; ++i)
            live.cycle.tick();
        QCOMPARE(live.state().clock, QStringLiteral("09:01"));
        QCOMPARE(live.view.scrollSteps, stepsBefore + 5);
        QCOMPARE(live.state().entries, painted);
        QVERIFY(live.state().report.isEmpty());

        // A key while the refresh is in flight wins over its result.
        live.cycle.runKeyCommand(u't');
        QVERIFY(live.state().messageScreen);

        // Unanswered for longer than the outage time: reported, once.
        QTest::qWait(350);
        live.cycle.tick();
        QCOMPARE(live.state().report,
                 QStringLiteral("La base de datos no responde desde las 09:01"));

        live.clock.release();
        QVERIFY(live.cycle.waitForDatabase(5000));
        QVERIFY(live.state().report.isEmpty());
        QVERIFY(live.state().messageScreen);
        QCOMPARE(live.state().message, QStringLiteral("Entrega de Trofeos"));
        QCOMPARE(live.lines().value(0), QStringLiteral("Latino A"));
        const QString err = stderrCapture.text();
        QVERIFY2(err.contains(QStringLiteral("tarvelo: La base de datos no responde desde")),
                 qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("la base de datos responde de nuevo")),
                 qPrintable(err));
    }

    void quitDuringAStallEndsAtOnce() {
        LiveCycle live(DatabaseThread::Mode::Concurrent);
        live.day.schedule(kDay);
        live.startAndShowList(QTime(9, 0));
        QVERIFY(live.cycle.waitForDatabase(5000));
        live.clock.hold();
        live.cycle.runKeyCommand(u'a');
        QVERIFY(live.clock.waitForHeldRead(5000));

        QElapsedTimer quitting;
        quitting.start();
        live.cycle.runKeyCommand(u'Q');
        const qint64 took = quitting.elapsed();
        QCOMPARE(live.windowSystem.calls(), QStringList{QStringLiteral("end 0")});
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));

        // The test's own tidying: let the stalled work end before the parts go.
        live.clock.release();
        QVERIFY(live.cycle.databaseThread().finish(5000));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseThread)
#include "tst_databasethread.moc"

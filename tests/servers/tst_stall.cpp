// The live board against a PostgreSQL server whose process stops answering: the window's side of
// the refresh cycle carries on, the outage is reported, and the board comes back by itself.
#include "demo/copier.h"
#include "demo/generator.h"
#include "support/boardfixture.h"
#include "support/pgserver.h"
#include "support/stderrcapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

using namespace tarvelo;
namespace pg = tarvelo::test::pgserver;

namespace {

// The server processes of a database's connections, other than the asker's own.
QList<qint64> backendsOf(const QString& database) {
    QList<qint64> pids;
    Database admin;
    admin.open(pg::uri(database), false);
    Recordset rs = admin.openRecordset(
        QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                       "AND pid <> pg_backend_pid()"));
    for (; !rs.eof(); rs.moveNext())
        pids << rs.field(0).toLongLong();
    return pids;
}

bool signalAll(const QList<qint64>& pids, int signal) {
    for (qint64 pid : pids) {
        if (::kill(pid_t(pid), signal) != 0)
            return false;
    }
    return true;
}

// The board on a demo competition copied to a database of its own on the server, its database
// work on a thread of its own, its timer ticking every 20 ms on this thread.
struct StalledBoard {
    StalledBoard() : server(QStringLiteral("tarvelo_stall")) {
        const QString file = QDir(dir.path()).filePath(QStringLiteral("competicion.db"));
        demo::generateDemo(file, 7, *demo::demoSize(QStringLiteral("demo")), QTime(12, 0));
        demo::copyCompetition(file, pg::uri(server.name()), demo::CopyOptions());
        profile = test::writeProfile(
            dir.path(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(pg::uri(server.name())));
        options.logFile = QDir(dir.path()).filePath(QStringLiteral("Tarvelo.log"));
        options.database = DatabaseThread::Mode::Concurrent;
        cycle =
            std::make_unique<RefreshCycle>(db, cfg, reports, clock, view, windowSystem, options);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            if (sinceTick.isValid())
                longestGap = std::max(longestGap, sinceTick.elapsed());
            sinceTick.start();
            cycle->tick();
        });
    }
    ~StalledBoard() {
        signalAll(stopped, SIGCONT);
        timer.stop();
        cycle->databaseThread().finish(10000);
    }

    QTemporaryDir dir;
    pg::ScratchDatabase server;
    QString profile;
    Database db;
    test::ProbeBoxes boxes;
    FaultReports reports{boxes};
    Config cfg{db, reports};
    FixedClock clock{QTime(11, 59, 40)};
    test::RecordingView view;
    RecordingWindowSystem windowSystem;
    RefreshCycle::Options options;
    std::unique_ptr<RefreshCycle> cycle;
    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QList<qint64> stopped;
};

} // namespace

class TestStall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStoppedServerFreezesNothingAndTheBoardComesBack() {
        TARVELO_REQUIRE_PG_SERVER();
        test::StderrCapture stderrCapture;
        StalledBoard board;
        RefreshCycle& cycle = *board.cycle;
        cycle.start(board.profile);
        cycle.runKeyCommand(u'c');
        QVERIFY(cycle.waitForDatabase(10000));
        QVERIFY(!cycle.state().entries.isEmpty());
        board.timer.start(20);
        QTest::qWait(300);

        board.stopped = backendsOf(board.server.name());
        QCOMPARE(board.stopped.size(), 1); // the board's one connection
        if (!signalAll(board.stopped, SIGSTOP))
            QSKIP("the server's process cannot be stopped from here");
        QElapsedTimer stall;
        stall.start();
        board.longestGap = 0;
        const int stepsBefore = board.view.scrollSteps;
        QTest::qWait(1000);
        board.clock.set(QTime(12, 0, 2)); // a new minute during the stall
        QTest::qWait(4300);
        // The clock, the list and the timer went on; after 5 s the outage is on the screen.
        QCOMPARE(cycle.state().clock, QStringLiteral("12:00"));
        QVERIFY(board.view.scrollSteps - stepsBefore > 100);
        QTRY_VERIFY_WITH_TIMEOUT(!cycle.state().report.isEmpty(), 1500);
        QVERIFY2(stall.elapsed() >= RefreshCycle::kOutageMs, qPrintable(cycle.state().report));
        QCOMPARE(cycle.state().report,
                 QStringLiteral("La base de datos no responde desde las 11:59"));
        QTest::qWait(int(6000 - stall.elapsed()));

        // The server answers again: the board is back within a second.
        QVERIFY(signalAll(board.stopped, SIGCONT));
        board.stopped.clear();
        QElapsedTimer back;
        back.start();
        QTRY_VERIFY_WITH_TIMEOUT(cycle.state().report.isEmpty(), 1000);
        qInfo("back %lld ms after the server answered; longest gap between ticks %lld ms",
              back.elapsed(), board.longestGap);
        // Without the database's thread the gap would be the whole stall.
        QVERIFY2(board.longestGap < 1000, qPrintable(QString::number(board.longestGap)));
        QVERIFY(board.boxes.shown().isEmpty());
        QVERIFY(
            stderrCapture.text().contains(QStringLiteral("la base de datos responde de nuevo")));
    }

    void quitDuringAStallEndsTheBoardWithinASecond() {
        TARVELO_REQUIRE_PG_SERVER();
        StalledBoard board;
        RefreshCycle& cycle = *board.cycle;
        cycle.start(board.profile);
        cycle.runKeyCommand(u'c');
        QVERIFY(cycle.waitForDatabase(10000));
        board.stopped = backendsOf(board.server.name());
        if (!signalAll(board.stopped, SIGSTOP))
            QSKIP("the server's process cannot be stopped from here");
        cycle.runKeyCommand(u'a'); // a refresh that the stopped server holds
        QTest::qWait(200);
        QVERIFY(cycle.databaseThread().busy());

        QElapsedTimer quitting;
        quitting.start();
        cycle.runKeyCommand(u'Q');
        QVERIFY2(quitting.elapsed() < 1000, qPrintable(QString::number(quitting.elapsed())));
        QCOMPARE(board.windowSystem.calls(), QStringList{QStringLiteral("end 0")});
    }
};

QTEST_GUILESS_MAIN(TestStall)
#include "tst_stall.moc"

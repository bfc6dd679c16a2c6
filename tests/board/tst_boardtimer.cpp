/*
 * Checks which intervals BoardTimer accepts, when it runs, which Qt timer type it picks and when
 * its tick signal comes. Tests with a _data twin take their rows from it and build a fresh timer
 * for each row; the others walk one timer through a sequence. Enabled and running are kept apart
 * throughout: a timer runs only while it is enabled and its interval is above zero. Checks on pace
 * read remainingTime() with wide margins, and checks on ticks count signals with a QSignalSpy.
 */
#include "board/boardtimer.h"
#include "diag/failure.h"
#include "support/liveboard.h"

#include <QSignalSpy>

#include <limits>

using namespace tarvelo;

class TestBoardTimer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The accepted range is 0 to 65535, so the rows sit on both sides of each limit: -1 and 0,
    // 65535 and 65536. The qint32 extremes are refused too.
    void intervalRange_data() {
        QTest::addColumn<qint32>("interval");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("65535") << 65535 << true;
        QTest::newRow("65536") << 65536 << false;
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("lowest") << std::numeric_limits<qint32>::min() << false;
        QTest::newRow("highest") << std::numeric_limits<qint32>::max() << false;
    }
    void intervalRange() {
        QFETCH(qint32, interval);
        QFETCH(bool, accepted);
        BoardTimer timer(QStringLiteral("tmrControlTarvelo"));
        // A running timer at 250 is the starting point for each row, so a refused value can be
        // seen to change neither the interval nor the running state.
        timer.setInterval(250);
        timer.setEnabled(true);
        if (accepted) {
            timer.setInterval(interval);
            QCOMPARE(timer.interval(), interval);
            // Zero is a valid interval, but it stops a running timer.
            QCOMPARE(timer.isRunning(), interval > 0);
            return;
        }
        try {
            timer.setInterval(interval);
            QFAIL("the interval was accepted");
        } catch (const Failure& failure) {
            QCOMPARE(failure.number(), BoardTimer::kInvalidPropertyValue);
        }
        // A refused interval leaves the timer as it was.
        QCOMPARE(timer.interval(), 250);
        QVERIFY(timer.isRunning());
    }

    void runsOnlyWhenEnabledWithAnInterval_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint32>("interval");
        QTest::addColumn<bool>("running");
        QTest::newRow("enabled 20") << true << 20 << true;
        QTest::newRow("enabled 0") << true << 0 << false;
        QTest::newRow("disabled 20") << false << 20 << false;
        QTest::newRow("disabled 0") << false << 0 << false;
    }
    void runsOnlyWhenEnabledWithAnInterval() {
        QFETCH(bool, enabled);
        QFETCH(qint32, interval);
        QFETCH(bool, running);
        BoardTimer timer(QStringLiteral("tmrControlTarvelo"));
        // Either order of setting gives the same result.
        timer.setEnabled(enabled);
        timer.setInterval(interval);
        QCOMPARE(timer.isEnabled(), enabled);
        QCOMPARE(timer.isRunning(), running);
        BoardTimer other(QStringLiteral("other"));
        other.setInterval(interval);
        other.setEnabled(enabled);
        QCOMPARE(other.isRunning(), running);
    }

    void shortIntervalsArePrecise_data() {
        QTest::addColumn<qint32>("interval");
        QTest::addColumn<Qt::TimerType>("kind");
        QTest::newRow("1") << 1 << Qt::PreciseTimer;
        QTest::newRow("20, the list's usual pace") << 20 << Qt::PreciseTimer;
        QTest::newRow("999") << 999 << Qt::PreciseTimer;
        // The change of kind falls between 999 and 1000.
        QTest::newRow("1000") << 1000 << Qt::CoarseTimer;
        QTest::newRow("65535") << 65535 << Qt::CoarseTimer;
    }
    void shortIntervalsArePrecise() {
        QFETCH(qint32, interval);
        QFETCH(Qt::TimerType, kind);
        BoardTimer timer(QStringLiteral("tmrControlTarvelo"));
        timer.setEnabled(true);
        timer.setInterval(interval);
        QCOMPARE(timer.timerType(), kind);
        // Back to a short interval, precise again.
        timer.setInterval(20);
        QCOMPARE(timer.timerType(), Qt::PreciseTimer);
    }

    void enablingAnEnabledTimerKeepsItsPace() {
        // The cycle gives the mode's word on the timer at every tick: were that to start a fresh
        // interval, every interval would last as long as itself plus the tick.
        BoardTimer timer(QStringLiteral("tmrControlTarvelo"));
        timer.setInterval(900);
        timer.setEnabled(true);
        // After 60 ms at most about 840 of the 900 are left, so a restart by the second
        // setEnabled(true) would push the figure back above before.
        QTest::qWait(60);
        const int before = timer.remainingTime();
        QVERIFY(before < 890);
        timer.setEnabled(true);
        QVERIFY(timer.remainingTime() <= before);
        // Disabled and enabled again, and a new interval, each start afresh.
        timer.setEnabled(false);
        timer.setEnabled(true);
        // The bound is 860: a fresh interval reads close to 900, while one that had kept running
        // would be at 840 or less.
        QVERIFY(timer.remainingTime() > 890 - 30);
        QTest::qWait(60);
        // The value is the same as before, yet setting it must still restart the interval.
        timer.setInterval(900);
        QVERIFY(timer.remainingTime() > 890 - 30);
    }

    void zeroIntervalNeverTicks() {
        BoardTimer timer(QStringLiteral("tmrControlTarvelo"));
        QSignalSpy ticks(&timer, &BoardTimer::tick);
        timer.setInterval(0);
        timer.setEnabled(true);
        // A zero-interval QTimer would fire at every pass of the event loop.
        for (int pass = 0; pass < 20; ++pass)
            QCoreApplication::processEvents();
        QCOMPARE(ticks.count(), 0);
        QVERIFY(timer.isEnabled());
    }

    void ticksWhileEnabledAndStopsWhenDisabled() {
        BoardTimer timer(QStringLiteral("tmrControlTarvelo"));
        QSignalSpy ticks(&timer, &BoardTimer::tick);
        timer.setInterval(1);
        timer.setEnabled(true);
        QVERIFY(ticks.wait());
        timer.setEnabled(false);
        // More than one tick may have arrived by now, so the later count is compared with this one
        // and not with 1.
        const qsizetype seen = ticks.count();
        for (int pass = 0; pass < 20; ++pass)
            QCoreApplication::processEvents();
        QCOMPARE(ticks.count(), seen);
        QVERIFY(!timer.isRunning());
    }
};

TARVELO_GUI_TEST_MAIN(TestBoardTimer)
#include "tst_boardtimer.moc"

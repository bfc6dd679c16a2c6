#include "board/boardtimer.h"
#include "diag/failure.h"
#include "support/liveboard.h"

#include <QSignalSpy>

#include <limits>

using namespace tarvelo;

class TestBoardTimer : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        timer.setInterval(250);
        timer.setEnabled(true);
        if (accepted) {
            timer.setInterval(interval);
            QCOMPARE(timer.interval(), interval);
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
        const qsizetype seen = ticks.count();
        for (int pass = 0; pass < 20; ++pass)
            QCoreApplication::processEvents();
        QCOMPARE(ticks.count(), seen);
        QVERIFY(!timer.isRunning());
    }
};

TARVELO_GUI_TEST_MAIN(TestBoardTimer)
#include "tst_boardtimer.moc"

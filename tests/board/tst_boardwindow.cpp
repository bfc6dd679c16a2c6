/*
 * Drives a LiveBoard, which brings together a day's data file, the refresh cycle and the window,
 * and checks the widgets after each step. A test that needs a schedule or settings writes them to
 * live.day before it starts the board. It then moves the board on with key commands or by calling
 * tick() itself; only theTimerTicksTheCycle leaves that to the real timer. Expected values are
 * mostly literals, with the cycle's own state compared as well where the two must agree.
 */
#include "data/settings.h"
#include "support/liveboard.h"

using namespace tarvelo;
using test::LiveBoard;

namespace {

using test::kDay;

struct Screen {
    bool message;
    QString caption;
};

// isHidden() reads each widget's own flag, so the answer holds even when the window is not on
// screen; isVisible() would also need every ancestor shown. The message counts as up only when
// both the surface and its label are unhidden.
Screen screenOf(LiveBoard& live) {
    FrmTarvelo& window = live.window();
    return {!window.pbMsg().isHidden() && !window.lblMsg().isHidden(), window.lblMsg().text()};
}

} // namespace

// The assembled board with its window: what the refresh cycle shows reaches the widgets, the
// painting and scrolling geometry, and where keys come from.
class TestBoardWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWindowShowsWhatTheCycleShows() {
        LiveBoard live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kDifHora, QStringLiteral("20"));
        live.day.file.setCfg(settings::kContadorProxGrupos, QStringLiteral("1"));
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        live.start(QTime(8, 59, 30));
        QVERIFY(screenOf(live).message);
        QCOMPARE(screenOf(live).caption, QStringLiteral("Open de Primavera"));
        live.cycle().runKeyCommand(u'c');
        const BoardState& state = live.cycle().state();
        QVERIFY(!screenOf(live).message);
        // The board was started at 08:59:30: the seconds are dropped, not rounded, and the
        // 20-minute delay shows in the banner without shifting the clock.
        QCOMPARE(live.window().lblHora().text(), QStringLiteral("08:59"));
        QCOMPARE(live.window().lblRetraso().text(),
                 QStringLiteral("Retraso de 20' sobre el tarvelo oficial"));
        QCOMPARE(live.window().lblHora().text(), state.clock);
        QCOMPARE(live.window().lblRetraso().text(), state.banner);
        QStringList fromState;
        for (const BoardEntry& entry : state.entries)
            fromState << entry.line1 << entry.line2;
        QCOMPARE(live.lines(), fromState);
        // Four entries of two lines each; the fixed count also keeps two empty lists from passing
        // as equal.
        QCOMPARE(live.lines().size(), 8);
        QVERIFY(!live.window().PicProxGrupos().isHidden());
        live.cycle().tick(); // the header strip's single refresh is over
        QVERIFY(live.window().PicProxGrupos().isHidden());
        QVERIFY(!state.headerStrip);
        QVERIFY(live.window().tmrControlTarvelo().isEnabled());
    }

    void aFaultShowsOverTheBoardUntilARefreshSucceeds() {
        LiveBoard live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        live.startAndShowList();
        // Renaming the table makes the next read fail while its rows are kept, so renaming it back
        // is enough for the next refresh to succeed.
        live.day.file.exec(QStringLiteral("ALTER TABLE puntuaciones RENAME TO aparte"));
        live.cycle().tick();
        QVERIFY(!live.window().lblAviso().isHidden());
        QVERIFY(live.window().lblAviso().text().contains(QStringLiteral("no such table")));
        QVERIFY(live.boxes.shown().isEmpty()); // nothing waits for the operator
        QCOMPARE(live.lines().value(0), QStringLiteral("Latino A")); // the last good list stays
        live.day.file.exec(QStringLiteral("ALTER TABLE aparte RENAME TO puntuaciones"));
        live.cycle().tick();
        QVERIFY(live.window().lblAviso().isHidden());
    }

    void theTimerTicksTheCycle() {
        LiveBoard live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kIntervaloLetrero, QStringLiteral("5"));
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1000"));
        live.day.file.setCfg(settings::kAvanceLetrero, QStringLiteral("1"));
        live.startAndShowList();
        const int top = live.window().PicGrupos().y();
        // No tick is called here: QTRY_VERIFY runs the event loop until the timer has moved the
        // surface. At one pixel a tick, getting more than 2 above the start takes at least three
        // ticks.
        QTRY_VERIFY(live.window().PicGrupos().y() < top - 2);
    }

    void entriesAreColouredRuledAndCentredAlike() {
        LiveBoard live;
        live.day.schedule(kDay);
        // A fifth entry whose text, 80 wide letters, is broader than the surface; its first line
        // is index 8 below.
        live.day.schedule(
            {QStringLiteral("'11:30', 1, 0, 4, '%1', 'Final'").arg(QString(80, QLatin1Char('W')))});
        live.startAndShowList();
        const auto& first = live.window().PicGrupos().printedLines();
        const auto& second = live.window().picGrupos1().printedLines();
        QCOMPARE(first.size(), 10);
        QCOMPARE(second.size(), first.size());
        // Colour values hold red in the lowest byte, then green: 128 is (128, 0, 0), 32896 is 128
        // + 128 * 256 or (128, 128, 0), and 16384 is 64 * 256 or (0, 64, 0). Both lines of an
        // entry share one colour.
        const quint32 colours[] = {128, 128, 32896, 32896, 16384, 16384, 16384, 16384};
        const double lineHeight = live.window().PicGrupos().textHeight(QStringLiteral("Prueba"));
        for (qsizetype i = 0; i < first.size(); ++i) {
            QCOMPARE(second[i].text, first[i].text);
            QCOMPARE(second[i].x, first[i].x);
            QCOMPARE(second[i].y, first[i].y);
            QCOMPARE(second[i].color, first[i].color);
            if (i < 8)
                QCOMPARE(first[i].color, colours[i]);
            // Each entry is a one-pixel rule and two lines: line 1 starts under the rule.
            const qsizetype entry = i / 2;
            // For i = 3 and a line height of 24, entry 1 starts at 49; adding 1 for the rule and
            // 24 for its first line gives 74.
            QCOMPARE(first[i].y, entry * (1 + 2 * lineHeight) + 1 + (i % 2) * lineHeight);
        }
        // Centred at fractional pixels: a short line sits inside, a too-long one overhangs.
        const double width = live.window().PicGrupos().width();
        const double centre = first[0].x + live.window().PicGrupos().textWidth(first[0].text) / 2;
        QVERIFY(qAbs(centre - width / 2) < 1e-9);
        QVERIFY(first[0].x > 0);
        // Centring puts x at half of the width left over, which turns negative once the text is
        // wider than the surface.
        QVERIFY(first[8].x < 0);
        // The rules are drawn in the entry's colour across the whole surface, on both.
        for (const TickerSurface* surface :
             {&live.window().PicGrupos(), &live.window().picGrupos1()}) {
            const QImage image = surface->image();
            const int secondRule = int(1 + 2 * lineHeight);
            for (int x : {0, 400, surface->width() - 1}) {
                QCOMPARE(image.pixelColor(x, 0), QColor(128, 0, 0));
                QCOMPARE(image.pixelColor(x, secondRule), QColor(128, 128, 0));
            }
        }
    }

    void theTwoSurfacesScrollInAnEndlessLoop() {
        LiveBoard live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("32767"));
        live.day.file.setCfg(settings::kAvanceLetrero, QStringLiteral("7"));
        live.day.file.setCfg(settings::kLineasLetrero, QStringLiteral("4"));
        live.startAndShowList();
        TickerSurface& first = live.window().PicGrupos();
        TickerSurface& second = live.window().picGrupos1();
        const int height = first.height();
        QVERIFY(height > 0);
        int wrapsOfFirst = 0;
        int wrapsOfSecond = 0;
        // Each surface travels twice the height per loop, and 57 is the top of the first one as
        // laid out. With a height of 350 this gives 432 steps of 7, or 3024 pixels: over four
        // loops of 700, enough for two wraps of each surface.
        for (int step = 0; step < 4 * (57 + 2 * height) / 7; ++step) {
            const int before = first.y();
            const int before1 = second.y();
            live.cycle().tick();
            // Scrolling lowers y, so a larger y after a tick means the surface has jumped from
            // above back to the bottom.
            wrapsOfFirst += first.y() > before ? 1 : 0;
            wrapsOfSecond += second.y() > before1 ? 1 : 0;
            // One surface always lies right under the other, and neither is lost above.
            QCOMPARE(qAbs(second.y() - first.y()), height);
            // At y = -height a surface would lie wholly above the view, so it has to be moved down
            // within the same tick.
            QVERIFY(first.y() > -height && second.y() > -height);
        }
        QVERIFY(wrapsOfFirst >= 2);
        QVERIFY(wrapsOfSecond >= 2);
    }

    void closingTheWindowClosesTheDatabaseAndEnds() {
        LiveBoard live;
        live.start();
        live.window().show();
        live.window().close();
        QVERIFY(!live.board.db.isOpen());
        // The whole list is compared, so a second end or any other recorded call fails the test
        // too.
        QCOMPARE(live.windowSystem.calls(), QStringList{QStringLiteral("end 0")});
    }

    void keysReachTheCommandsFromTheRightPlaces_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("runs");
        QTest::newRow("message screen") << QStringLiteral("pbMsg") << true;
        QTest::newRow("first ticker surface") << QStringLiteral("PicGrupos") << true;
        QTest::newRow("second ticker surface") << QStringLiteral("picGrupos1") << true;
        QTest::newRow("the window") << QStringLiteral("frmTarvelo") << true;
        QTest::newRow("header strip") << QStringLiteral("PicProxGrupos") << false;
        QTest::newRow("bottom bar") << QStringLiteral("frmHora") << false;
    }
    void keysReachTheCommandsFromTheRightPlaces() {
        QFETCH(QString, target);
        QFETCH(bool, runs);
        LiveBoard live;
        live.start();
        // findChild() searches descendants only, so the window's own name needs its own branch.
        QWidget* widget = target == live.window().objectName()
                              ? &live.window()
                              : live.window().findChild<QWidget*>(target);
        QVERIFY(widget);
        QTest::keyClick(widget, 'd');
        QCOMPARE(screenOf(live).caption,
                 runs ? QStringLiteral("Descanso") : QStringLiteral("Open de Primavera"));
        // The upper-case letter is no command.
        QTest::keyClick(widget, 'T');
        QVERIFY(screenOf(live).caption != QStringLiteral("Entrega de Trofeos"));
    }
};

TARVELO_GUI_TEST_MAIN(TestBoardWindow)
#include "tst_boardwindow.moc"

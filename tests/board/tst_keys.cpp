/*
 * Runs the one-letter commands of the board against a live fixture and checks what each does to
 * the message screen, the clock label, the timer, the stored mode and the database. Most tests
 * call runKeyCommand() directly, and the last one sends real key events to find out which widgets
 * pass them on. The clock, the message boxes and the window system belong to the fixture, so a
 * test can set the time and read back the recorded calls. A schedule and settings have to be in
 * place before the start that is meant to read them.
 */
#include "liveboard.h"

#include <QTest>

using namespace tarvelo;
using test::LiveBoard;

namespace {

// Both times lie after the clock times that the tests below set, which run from 9:00 to 9:30.
const QStringList kDay = {
    QStringLiteral("'10:00', 1, 0, 1, 'Latino A', 'Final'"),
    QStringLiteral("'10:20', 2, 0, 2, 'Standard B', 'Semifinal'"),
};

// What the viewer would see: message is true only if both the screen and its label are up, and
// caption is the label's text even when it is hidden.
struct Screen {
    bool message;
    QString caption;
};

Screen screenOf(FrmTarvelo& window) {
    // isHidden() looks at the widget's own flag, so the answer does not depend on the window
    // itself being on screen.
    return {!window.pbMsg().isHidden() && !window.lblMsg().isHidden(), window.lblMsg().text()};
}

} // namespace

class TestKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageKeysShowTheirText_data() {
        QTest::addColumn<char16_t>("key");
        QTest::addColumn<QString>("caption");
        QTest::newRow("t") << u't' << QStringLiteral("Entrega de Trofeos");
        QTest::newRow("d") << u'd' << QStringLiteral("Descanso");
        QTest::newRow("p") << u'p' << QStringLiteral("Práctica");
        QTest::newRow("b") << u'b' << QStringLiteral("Open de Primavera");
    }
    void messageKeysShowTheirText() {
        QFETCH(char16_t, key);
        QFETCH(QString, caption);
        LiveBoard live;
        live.schedule(kDay);
        live.startAndShowList();
        // The list is up and the message down at this point, so the message found below is the
        // work of the key.
        QVERIFY(!screenOf(live.window()).message);
        // A message key must neither start nor stop the timer, so its state is kept for
        // comparison.
        const bool timerWasRunning = live.window().tmrControlTarvelo().isEnabled();
        live.window().runKeyCommand(qint16(key));
        QCOMPARE(screenOf(live.window()).message, true);
        QCOMPARE(screenOf(live.window()).caption, caption);
        QCOMPARE(live.window().tmrControlTarvelo().isEnabled(), timerWasRunning);
        // "c" goes back to the list at once.
        live.window().runKeyCommand(u'c');
        QVERIFY(!screenOf(live.window()).message);
        // The label is given a new text although it is hidden by now.
        QCOMPARE(live.window().lblMsg().text(), QStringLiteral("Competición"));
    }

    void otherKeysDoNothing_data() {
        QTest::addColumn<char16_t>("key");
        // Commands depend on case: these are the command letters in the wrong case, with
        // lower-case q because quitting is upper-case Q, plus two keys that have no command.
        for (char16_t key : {u'H', u'M', u'A', u'T', u'D', u'P', u'B', u'C', u'q', u'x', u' '})
            QTest::newRow(QString(QChar(key)).toUtf8().constData()) << key;
    }
    void otherKeysDoNothing() {
        QFETCH(char16_t, key);
        LiveBoard live;
        live.schedule(kDay);
        live.start(QTime(9, 0));
        // The clock moves on after the start, so a key that refreshed the board would replace the
        // label's first caption 21:45 with 09:30.
        live.board.clock.set(QTime(9, 30));
        live.window().runKeyCommand(qint16(key));
        QCOMPARE(screenOf(live.window()).caption, QStringLiteral("Open de Primavera"));
        QCOMPARE(live.window().lblHora().text(), QStringLiteral("21:45")); // no tick ran
        // No box rules out the help, no window system call rules out the mode switch and quitting,
        // and the open database rules out quitting once more.
        QVERIFY(live.board.boxes.shown().isEmpty());
        QVERIFY(live.windowSystem.calls().isEmpty());
        QVERIFY(live.board.db.isOpen());
    }

    void helpShowsTheElevenLines() {
        LiveBoard live;
        live.start();
        live.window().runKeyCommand(u'h');
        QCOMPARE(live.board.boxes.shown().size(), 1);
        const MessageBox& box = live.board.boxes.shown()[0];
        QCOMPARE(box.title, QStringLiteral("Información"));
        QCOMPARE(box.icon, BoxIcon::Information);
        const QStringList lines = box.text.split(QStringLiteral("\r\n"));
        // The last CR LF leaves an empty piece behind it when the text is split, which makes 12
        // pieces.
        QCOMPARE(lines.size(), 12); // eleven lines, each ended by CR LF
        QCOMPARE(lines[0],
                 QStringLiteral("Para comenzar la visualización en automático pulsar C."));
        QCOMPARE(lines[1], QStringLiteral("TODAS LAS DESCRIPCIONES DE CATEGORIAS DEBEN TENER LA "
                                          "LETRA DE CATEGORIA EN SU 6º CARACTER p.e.: Lat E Jun1"));
        QCOMPARE(lines[2], QStringLiteral("a - Actualizar "));
        QCOMPARE(lines[8], QStringLiteral("c - Competicion (Próximos grupos en salir) "));
        QCOMPARE(lines[9], QStringLiteral("Q - Salir "));
        QCOMPARE(lines[10], QStringLiteral("h - ayuda (Help)"));
        QCOMPARE(lines[11], QString());
    }

    void quitClosesTheDatabaseAndEndsAtOnce() {
        LiveBoard live;
        live.start();
        live.window().runKeyCommand(u'Q');
        QVERIFY(!live.board.db.isOpen());
        // The call is only recorded, so the test goes on after it. A single entry also shows that
        // no events were processed and no pause was made before the end.
        QCOMPARE(live.windowSystem.calls(), QStringList{QStringLiteral("end 0")});
    }

    void closingTheWindowClosesTheDatabaseAndEnds() {
        LiveBoard live;
        live.start();
        live.window().show();
        live.window().close();
        QVERIFY(!live.board.db.isOpen());
        // Closing the window has the same result as Q, and the end is asked for once, not twice.
        QCOMPARE(live.windowSystem.calls(), QStringList{QStringLiteral("end 0")});
    }

    void modeSwitchFromAuto() {
        LiveBoard live;
        live.schedule(kDay);
        live.startAndShowList(QTime(9, 0));
        QStringList seen;
        // The mode name is on screen only during the pause and is gone when the command returns,
        // so it has to be read from inside the pending-event calls.
        live.windowSystem.whilePending = [&] {
            seen << screenOf(live.window()).caption;
        };
        live.window().runKeyCommand(u'm');
        QCOMPARE(live.windowSystem.calls(),
                 (QStringList{QStringLiteral("events"), QStringLiteral("events"),
                              QStringLiteral("events"), QStringLiteral("events"),
                              QStringLiteral("events"), QStringLiteral("sleep 500")}));
        // One caption for each of the five event calls: the name was already up at the first of
        // them.
        QCOMPARE(seen, QStringList(5, QStringLiteral("Manual")));
        QVERIFY(!screenOf(live.window()).message);
        QVERIFY(!live.window().tmrControlTarvelo().isEnabled());
        // Only the mode in memory has changed. The stored setting is still Auto, which is why "a"
        // can bring it back.
        QCOMPARE(live.window().variables().sControlTarvelo, QStringLiteral("Manual"));
        // "a" reads the stored mode again: automatic mode resumes and the list is refreshed.
        live.board.clock.set(QTime(9, 5));
        live.window().runKeyCommand(u'a');
        QVERIFY(live.window().tmrControlTarvelo().isEnabled());
        QCOMPARE(live.window().lblHora().text(), QStringLiteral("09:05"));
        QCOMPARE(live.window().variables().sControlTarvelo, QStringLiteral("Auto"));
        QVERIFY(!live.window().variables().bRefrescar);
    }

    void modeSwitchFromManualLastsOneTick() {
        LiveBoard live;
        live.schedule(kDay);
        live.setCfg(QStringLiteral("Control_tarvelo"), QStringLiteral("Manual"));
        live.start();
        // Start-up leaves the timer enabled in manual mode too, and it is the first tick that
        // stops it.
        live.window().tick();
        QVERIFY(!live.window().tmrControlTarvelo().isEnabled());
        live.window().runKeyCommand(u'm');
        QCOMPARE(live.window().lblMsg().text(), QStringLiteral("Auto"));
        QVERIFY(live.window().tmrControlTarvelo().isEnabled());
        // The stored setting is still Manual, so the switch to Auto holds only until this tick.
        live.window().tick();
        QVERIFY(!live.window().tmrControlTarvelo().isEnabled());
    }

    void commandsInManualModeAndWithAMessageUp() {
        LiveBoard live;
        live.schedule(kDay);
        live.startAndShowList(QTime(9, 0));
        // Saved before either command runs and compared at the very end, so the same lines must
        // survive both "a" and "c".
        const QStringList painted = live.lines();
        // "a" while a message is up: the clock moves, the message stays, nothing is repainted.
        live.window().runKeyCommand(u't');
        live.board.clock.set(QTime(9, 10));
        live.window().runKeyCommand(u'a');
        QCOMPARE(live.window().lblHora().text(), QStringLiteral("09:10"));
        QCOMPARE(screenOf(live.window()).caption, QStringLiteral("Entrega de Trofeos"));
        QVERIFY(screenOf(live.window()).message);
        // "c" in manual mode: the message goes, the clock moves, the list stays as painted.
        live.setCfg(QStringLiteral("Control_tarvelo"), QStringLiteral("Manual"));
        live.setCfg(QStringLiteral("dif_hora"), QStringLiteral("30"));
        live.board.clock.set(QTime(9, 20));
        live.window().runKeyCommand(u'c');
        QVERIFY(!screenOf(live.window()).message);
        QCOMPARE(live.window().lblHora().text(), QStringLiteral("09:20"));
        QCOMPARE(live.lines(), painted);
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
        // findChild() searches only below the window, so the window's own name needs a branch of
        // its own.
        QWidget* widget = target == live.window().objectName()
                              ? &live.window()
                              : live.window().findChild<QWidget*>(target);
        QVERIFY(widget);
        // The letter is passed as a character, so its case reaches the window in the event's text.
        QTest::keyClick(widget, 'd');
        // Where the key is not passed on, the caption from start-up stays.
        QCOMPARE(screenOf(live.window()).caption,
                 runs ? QStringLiteral("Descanso") : QStringLiteral("Open de Primavera"));
        // The upper-case letter is no command.
        QTest::keyClick(widget, 'T');
        QVERIFY(screenOf(live.window()).caption != QStringLiteral("Entrega de Trofeos"));
    }
};

TARVELO_GUI_TEST_MAIN(TestKeys)
#include "tst_keys.moc"

/*
 * Feeds single characters to the refresh cycle's runKeyCommand and checks what the board shows
 * afterwards and what was closed, boxed or asked of the window system. The tests build their own
 * LiveCycle, so no clock, day file or view passes from one test to the next. Schedule rows come
 * first, then start or startAndShowList, then the key. screenOf reduces the board state to the two
 * values that the message checks compare.
 */
#include "data/settings.h"
#include "support/boardfixture.h"

#include <QTest>

using namespace tarvelo;
using test::LiveCycle;

namespace {

// The SQL values of a row are, in order: time, round number, repechage flag, category code, group
// name and round name.
const QStringList kDay = {
    QStringLiteral("'10:00', 1, 0, 1, 'Latino A', 'Final'"),
    QStringLiteral("'10:20', 2, 0, 2, 'Standard B', 'Semifinal'"),
};

struct Screen {
    bool message;
    QString caption;
};

Screen screenOf(const LiveCycle& live) {
    return {live.state().messageScreen, live.state().message};
}

} // namespace

// The operator's keys as commands on the refresh cycle.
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
    // startAndShowList has already taken the welcome message away, so a message seen after the key
    // comes from the key. The timer is compared with its earlier value because a message key must
    // neither start nor stop it.
    void messageKeysShowTheirText() {
        QFETCH(char16_t, key);
        QFETCH(QString, caption);
        LiveCycle live;
        live.day.schedule(kDay);
        live.startAndShowList();
        QVERIFY(!screenOf(live).message);
        const bool timerWasRunning = live.view.timerEnabled;
        live.cycle.runKeyCommand(qint16(key));
        QCOMPARE(screenOf(live).message, true);
        QCOMPARE(screenOf(live).caption, caption);
        QCOMPARE(live.view.timerEnabled, timerWasRunning);
        // "c" goes back to the list at once.
        live.cycle.runKeyCommand(u'c');
        QVERIFY(!screenOf(live).message);
        // The text changes although no message screen is up, so state().message alone does not
        // tell whether a message is showing.
        QCOMPARE(live.state().message, QStringLiteral("Competición"));
    }

    void otherKeysDoNothing_data() {
        QTest::addColumn<char16_t>("key");
        // Commands are case-sensitive: the capitals of the lower-case commands do nothing, and
        // neither does q, since quitting takes a capital Q.
        for (char16_t key : {u'H', u'M', u'A', u'T', u'D', u'P', u'B', u'C', u'q', u'x', u' '})
            QTest::newRow(QString(QChar(key)).toUtf8().constData()) << key;
    }
    void otherKeysDoNothing() {
        QFETCH(char16_t, key);
        LiveCycle live;
        live.day.schedule(kDay);
        live.start(QTime(9, 0));
        // The clock moves on after start-up, so a key that ran a tick by mistake would put 09:30
        // on the board.
        live.clock.set(QTime(9, 30));
        live.cycle.runKeyCommand(qint16(key));
        QCOMPARE(screenOf(live).caption, QStringLiteral("Open de Primavera"));
        QCOMPARE(live.state().clock, QStringLiteral("21:45")); // no tick ran
        QVERIFY(live.boxes.shown().isEmpty());
        QVERIFY(live.windowSystem.calls().isEmpty());
        QVERIFY(live.db.isOpen());
    }

    void helpShowsTheElevenLines() {
        LiveCycle live;
        live.start();
        live.cycle.runKeyCommand(u'h');
        QCOMPARE(live.boxes.shown().size(), 1);
        const MessageBox& box = live.boxes.shown()[0];
        QCOMPARE(box.title, QStringLiteral("Información"));
        QCOMPARE(box.icon, BoxIcon::Information);
        const QStringList lines = box.text.split(QStringLiteral("\r\n"));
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
        LiveCycle live;
        live.start();
        live.cycle.runKeyCommand(u'Q');
        QVERIFY(!live.db.isOpen());
        // Comparing the whole list also rules out event processing or a sleep before the end.
        QCOMPARE(live.windowSystem.calls(), QStringList{QStringLiteral("end 0")});
    }

    void modeSwitchFromAuto() {
        LiveCycle live;
        live.day.schedule(kDay);
        live.startAndShowList(QTime(9, 0));
        QStringList seen;
        // Looks at the board during the pause inside the command, as the message is gone again
        // once runKeyCommand returns. Each of the five "events" calls adds one caption.
        live.windowSystem.whilePending = [&] {
            seen << screenOf(live).caption;
        };
        live.cycle.runKeyCommand(u'm');
        QCOMPARE(live.windowSystem.calls(),
                 (QStringList{QStringLiteral("events"), QStringLiteral("events"),
                              QStringLiteral("events"), QStringLiteral("events"),
                              QStringLiteral("events"), QStringLiteral("sleep 500")}));
        QCOMPARE(seen, QStringList(5, QStringLiteral("Manual")));
        QVERIFY(!screenOf(live).message);
        QVERIFY(!live.view.timerEnabled);
        // The key changes the mode in memory only. The day file still says Auto, which is what
        // lets "a" undo the switch.
        QCOMPARE(live.cycle.variables().sControlTarvelo, QStringLiteral("Manual"));
        // "a" reads the stored mode again: automatic mode resumes and the list is refreshed.
        live.clock.set(QTime(9, 5));
        live.cycle.runKeyCommand(u'a');
        QVERIFY(live.view.timerEnabled);
        QCOMPARE(live.state().clock, QStringLiteral("09:05"));
        QCOMPARE(live.cycle.variables().sControlTarvelo, QStringLiteral("Auto"));
        QVERIFY(!live.cycle.variables().bRefrescar);
    }

    void modeSwitchFromManualLastsOneTick() {
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kControlTarvelo, QStringLiteral("Manual"));
        live.start();
        live.cycle.tick();
        QVERIFY(!live.view.timerEnabled);
        // The stored mode stays Manual, so the switch holds only until the next tick reads it: the
        // timer is off, goes on with the key, and is off again after the tick.
        live.cycle.runKeyCommand(u'm');
        QCOMPARE(live.state().message, QStringLiteral("Auto"));
        QVERIFY(live.view.timerEnabled);
        live.cycle.tick();
        QVERIFY(!live.view.timerEnabled);
    }

    void commandsInManualModeAndWithAMessageUp() {
        LiveCycle live;
        live.day.schedule(kDay);
        live.startAndShowList(QTime(9, 0));
        const QStringList painted = live.lines();
        // "a" while a message is up: the clock moves, the message stays, nothing is repainted.
        live.cycle.runKeyCommand(u't');
        live.clock.set(QTime(9, 10));
        live.cycle.runKeyCommand(u'a');
        QCOMPARE(live.state().clock, QStringLiteral("09:10"));
        QCOMPARE(screenOf(live).caption, QStringLiteral("Entrega de Trofeos"));
        QVERIFY(screenOf(live).message);
        // "c" in manual mode: the message goes, the clock moves, the list stays as painted.
        live.day.file.setCfg(settings::kControlTarvelo, QStringLiteral("Manual"));
        // A repaint with this delay would turn "10:00 - Final" into "10:30 - Final", so unchanged
        // lines prove that none took place.
        live.day.file.setCfg(settings::kDifHora, QStringLiteral("30"));
        live.clock.set(QTime(9, 20));
        live.cycle.runKeyCommand(u'c');
        QVERIFY(!screenOf(live).message);
        QCOMPARE(live.state().clock, QStringLiteral("09:20"));
        QCOMPARE(live.lines(), painted);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKeys)
#include "tst_keys.moc"

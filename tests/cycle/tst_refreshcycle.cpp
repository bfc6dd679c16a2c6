/*
 * Drives the refresh cycle tick by tick against a day file and a settable clock, and checks the
 * board state, the tracked group, the query log and the reports. Tests write schedule rows and
 * settings, use start or startAndShowList, then mix outside changes with ticks; startAndShowList
 * also gets past the welcome message and through the first refresh. With kRetrasoLetrero at 1
 * every later tick is a refresh, while larger values put scroll steps in between. The delay in the
 * day file is input and output at once: a refresh reads it, may write a new one and paints with
 * that, so later checks depend on earlier ticks.
 */
#include "data/settings.h"
#include "support/boardfixture.h"
#include "support/stderrcapture.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace tarvelo;
using test::LiveCycle;

using test::kDay;

// The refresh cycle without a window: what it shows is its board state.
class TestRefreshCycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFirstTickPastTheWelcomePaintsTheList() {
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kDifHora, QStringLiteral("20"));
        live.start(QTime(8, 59, 30));
        QVERIFY(live.state().messageScreen);
        live.cycle.tick(); // the welcome message holds the board: clock and mode only
        QVERIFY(live.day.logEntries().isEmpty());
        QCOMPARE(live.grupo().iTicks, qint16(0));

        live.cycle.runKeyCommand(u'c');
        QVERIFY(!live.state().messageScreen);
        QVERIFY(!live.state().messageScreen);
        // 08:59:30 is shown as 08:59: the seconds are cut off, not rounded.
        QCOMPARE(live.state().clock, QStringLiteral("08:59"));
        QCOMPARE(live.state().banner, QStringLiteral("Retraso de 20' sobre el tarvelo oficial"));
        QCOMPARE(live.lines(),
                 (QStringList{QStringLiteral("Latino A"), QStringLiteral("10:20 - Final"),
                              QStringLiteral("Standard B"), QStringLiteral("10:40 - Cuartos(Rep)"),
                              QStringLiteral("Juvenil C"), QStringLiteral("11:00 - Semifinal"),
                              QStringLiteral("Juvenil C"), QStringLiteral("11:20 - Final")}));
        const GrupoEnCurso& grupo = live.grupo();
        // The key joins the delayed time, the group, the round name and the repechage flag: 10:20,
        // Latino A, Final, 0. A new delay therefore changes the key even when the same group is
        // still first.
        QCOMPARE(grupo.sClaveGrupo, QStringLiteral("10:20Latino AFinal0"));
        // This is the scheduled time without the delay of 20. Delays are computed against it, so
        // storing 10:20 here would count the old delay twice.
        QCOMPARE(grupo.dHora, QTime(10, 0));
        QCOMPARE(grupo.iFase, qint16(1));
        QCOMPARE(grupo.iCateg, qint16(1));
        QCOMPARE(grupo.iTicks, qint16(1));
        QVERIFY(live.state().headerStrip);
        // The query is logged before it runs; the zeroed record of start-up is round 0, for
        // which no delay is computed.
        QCOMPARE(live.day.logEntries().size(), 1);
        QVERIFY(live.day.logEntries()[0].startsWith(QStringLiteral("SELECT * FROM tarvelo AS h")));
        QCOMPARE(live.day.file.difHora(), QStringLiteral("20"));
        QVERIFY(live.boxTexts().isEmpty());
    }

    // The first entry is Next, the second AfterNext, and the third and fourth share Later. The
    // JSON form turns the place into a colour, given as a number under "color" and as text under
    // "rgb".
    void entriesAreColouredByTheirPlace() {
        LiveCycle live;
        live.day.schedule(kDay);
        live.startAndShowList();
        QList<EntryPlace> places;
        for (const BoardEntry& entry : live.state().entries)
            places << entry.place;
        QCOMPARE(places, (QList<EntryPlace>{EntryPlace::Next, EntryPlace::AfterNext,
                                            EntryPlace::Later, EntryPlace::Later}));
        QCOMPARE(live.state().toJson().value(QStringLiteral("entries"))[0][QStringLiteral("color")],
                 128);
        QCOMPARE(live.state().toJson().value(QStringLiteral("entries"))[1][QStringLiteral("rgb")],
                 QStringLiteral("#808000"));
    }

    void scrollStepsBetweenRefreshes_data() {
        QTest::addColumn<QString>("retraso");
        QTest::addColumn<int>("avance");
        QTest::addColumn<QList<int>>("scrolled"); // pixels moved up after each of five ticks
        QTest::addColumn<QList<int>>("ticks");
        // startAndShowList leaves iTicks at 1. With a setting of 5, four ticks raise it to 5 and
        // scroll 3 pixels each, 12 in all; the fifth finds 5 reached, refreshes without scrolling
        // and puts the counter back to 1.
        QTest::newRow("5: four scroll, the fifth refreshes")
            << QStringLiteral("5") << 3 << QList<int>{3, 6, 9, 12, 12} << QList<int>{2, 3, 4, 5, 1};
        QTest::newRow("1: every tick refreshes")
            << QStringLiteral("1") << 3 << QList<int>{0, 0, 0, 0, 0} << QList<int>{1, 1, 1, 1, 1};
        // Zero and negative settings act like 1, because the counter stands at 1 after a refresh
        // and so has already reached them.
        QTest::newRow("0: every tick refreshes")
            << QStringLiteral("0") << 3 << QList<int>{0, 0, 0, 0, 0} << QList<int>{1, 1, 1, 1, 1};
        QTest::newRow("-4: every tick refreshes")
            << QStringLiteral("-4") << 3 << QList<int>{0, 0, 0, 0, 0} << QList<int>{1, 1, 1, 1, 1};
        // The counter runs on even when a step moves nothing, so the rhythm of the refreshes does
        // not depend on the distance.
        QTest::newRow("avance 0: the list stands still")
            << QStringLiteral("5") << 0 << QList<int>{0, 0, 0, 0, 0} << QList<int>{2, 3, 4, 5, 1};
        QTest::newRow("negative avance moves down")
            << QStringLiteral("5") << -2 << QList<int>{-2, -4, -6, -8, -8}
            << QList<int>{2, 3, 4, 5, 1};
    }
    void scrollStepsBetweenRefreshes() {
        QFETCH(QString, retraso);
        QFETCH(int, avance);
        QFETCH(QList<int>, scrolled);
        QFETCH(QList<int>, ticks);
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kRetrasoLetrero, retraso);
        live.day.file.setCfg(settings::kAvanceLetrero, QString::number(avance));
        live.startAndShowList();
        for (int i = 0; i < 5; ++i) {
            live.cycle.tick();
            QCOMPARE(live.view.scrolled, scrolled[i]);
            QCOMPARE(int(live.grupo().iTicks), ticks[i]);
        }
        // The first refresh logs one query, and so does each refresh in the loop, which shows as a
        // counter back at 1. That gives 1 + 1 = 2 for a setting of 5 and 1 + 5 = 6 for a setting
        // of 1.
        QCOMPARE(live.day.logEntries().size(), 1 + int(std::count(ticks.begin(), ticks.end(), 1)));
    }

    void theHeaderStripCountsDownItsRefreshes_data() {
        QTest::addColumn<QString>("contador");   // null: the variable is missing
        QTest::addColumn<int>("hidesAtRefresh"); // 0: never within six
        // The refresh inside startAndShowList puts the strip up and is not counted here. With 3,
        // the strip is still there after two more refreshes and goes at the third.
        QTest::newRow("3") << QStringLiteral("3") << 3;
        QTest::newRow("1") << QStringLiteral("1") << 1;
        // A start at zero or below, or no setting at all, leaves the strip up instead of hiding it
        // at once.
        QTest::newRow("0") << QStringLiteral("0") << 0;
        QTest::newRow("negative") << QStringLiteral("-2") << 0;
        QTest::newRow("missing") << QString() << 0;
    }
    void theHeaderStripCountsDownItsRefreshes() {
        QFETCH(QString, contador);
        QFETCH(int, hidesAtRefresh);
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        // A null QString stands for a missing row, which is a different case from a row with an
        // empty value.
        if (contador.isNull())
            live.day.file.removeCfg(settings::kContadorProxGrupos);
        else
            live.day.file.setCfg(settings::kContadorProxGrupos, contador);
        live.startAndShowList();
        QVERIFY(live.state().headerStrip);
        int hidden = 0;
        for (int refresh = 1; refresh <= 6 && hidden == 0; ++refresh) {
            live.cycle.tick();
            if (!live.state().headerStrip)
                hidden = refresh;
        }
        QCOMPARE(hidden, hidesAtRefresh);
    }

    void anOverdueFirstGroup_data() {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QString>("avanzar");
        QTest::addColumn<QString>("firstPainted");
        // A group is late once the clock is past its scheduled time plus the delay, here 10:00 + 5
        // = 10:05. Whole minutes are compared, so 10:05:59 still counts as 10:05 and 10:06 is the
        // first late minute.
        QTest::newRow("10:05:59 is not overdue")
            << QTime(10, 5, 59) << QStringLiteral("S") << QStringLiteral("Latino A");
        QTest::newRow("10:06:00 is overdue and passed over")
            << QTime(10, 6) << QStringLiteral("S") << QStringLiteral("Standard B");
        QTest::newRow("overdue, but passing over is off")
            << QTime(10, 6) << QStringLiteral("s") << QStringLiteral("Latino A");
        QTest::newRow("no session mark: neither passed over nor an opener")
            << QTime(10, 6) << QStringLiteral("S") << QStringLiteral("Latino A (sin marca)");
        // The limit is 23:50 + 5 = 23:55. Ten minutes after it the clock reads 00:05, which is the
        // smaller time of day, so the group does not count as late and stays first.
        QTest::newRow("only times of day are compared: 23:55 at 00:05")
            << QTime(0, 5) << QStringLiteral("S") << QStringLiteral("Tarde");
    }
    // firstPainted is the expected name and also selects the set-up: "Tarde" brings in the
    // late-evening schedule, and an ending of "(sin marca)" clears the session mark. Renaming a
    // group in the data table can therefore change the scenario.
    void anOverdueFirstGroup() {
        QFETCH(QTime, now);
        QFETCH(QString, avanzar);
        QFETCH(QString, firstPainted);
        LiveCycle live;
        if (firstPainted == QLatin1String("Tarde"))
            live.day.schedule({QStringLiteral("'23:50', 1, 0, 1, 'Tarde', 'Final'"),
                               QStringLiteral("'23:53', 1, 0, 2, 'Más tarde', 'Final'")});
        else
            live.day.schedule(kDay);
        if (firstPainted.endsWith(QLatin1String("(sin marca)"))) {
            live.day.file.exec(QStringLiteral("UPDATE tarvelo SET inicio_sesion = NULL, grupo = "
                                              "'Latino A (sin marca)' WHERE hora = '10:00'"));
        }
        live.day.file.setCfg(settings::kDifHora, QStringLiteral("5"));
        live.day.file.setCfg(settings::kAvanzarGrupo, avanzar);
        live.startAndShowList(now);
        // value(0) gives an empty string when nothing was painted, so an empty list ends in a
        // failed comparison and not in an index out of range.
        QCOMPARE(live.lines().value(0), firstPainted);
    }

    void passingOverTheTrackedGroupComputesItsDelay() {
        LiveCycle live;
        live.day.schedule(kDay);
        // Gives category 1 the row that the delay computation looks up by its code.
        live.day.file.exec(
            QStringLiteral("INSERT INTO categorias (codigo, id_categoria, dorsales_tanda) "
                           "VALUES (1, 'A', 12)"));
        live.day.file.setCfg(settings::kAvanzarGrupo, QStringLiteral("S"));
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        live.startAndShowList(QTime(9, 0));
        QCOMPARE(live.grupo().iCateg, qint16(1));
        // At 10:01 the first group is overdue: passed over, it is taken as finished at 10:01,
        // with its 10-minute final: (10:01 - 10 - 1) - 10:00 = -10.
        live.clock.set(QTime(10, 1));
        live.cycle.tick();
        QCOMPARE(live.lines().value(0), QStringLiteral("Standard B"));
        // The record already holds category 2, yet the delay below was computed for category 1,
        // the group that has just left the first place.
        QCOMPARE(live.grupo().iCateg, qint16(2));
        QCOMPARE(live.day.file.difHora(), QStringLiteral("-10"));
    }

    void anOverdueSessionOpenerRaisesTheDelayAtEveryRefresh() {
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.exec(
            QStringLiteral("UPDATE tarvelo SET inicio_sesion = 1 WHERE grupo = 'Latino A'"));
        // The opener's own category is left out of the delay computation, so the change of key
        // that each new delay brings does not replace the session-start delay.
        live.day.file.exec(QStringLiteral("INSERT INTO categorias (codigo, id_categoria, "
                                          "rec_parcial_bailes) VALUES (1, 'A', 1)"));
        live.day.file.setCfg(settings::kRetrasoAuto, QStringLiteral("S"));
        live.day.file.setCfg(settings::kRetrasoDefecto, QStringLiteral("5"));
        // The first refresh makes 3 + 5 = 8 and the next 8 + 5 = 13. With a delay of 8 the opener
        // is due at 10:08, still before 10:30, so it is late again at the second refresh.
        live.day.file.setCfg(settings::kDifHora, QStringLiteral("3"));
        // Passing over is switched on, so the opener staying first shows that the session mark
        // outranks this setting.
        live.day.file.setCfg(settings::kAvanzarGrupo, QStringLiteral("S"));
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        live.startAndShowList(QTime(10, 30));
        // Never passed over: the opener stays first, and each refresh adds the default.
        QCOMPARE(live.lines().value(0), QStringLiteral("Latino A"));
        QCOMPARE(live.day.file.difHora(), QStringLiteral("8"));
        live.cycle.tick();
        QCOMPARE(live.day.file.difHora(), QStringLiteral("13"));
        // The painted time and the banner use 13, the delay written in this same refresh, and not
        // the 8 it began with.
        QCOMPARE(live.lines().value(1), QStringLiteral("10:13 - Final"));
        QCOMPARE(live.state().banner, QStringLiteral("Retraso de 13' sobre el tarvelo oficial"));
    }

    void aLateSessionStartAddsTheDefaultOnceEachTimeItIsOverdue() {
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.exec(
            QStringLiteral("UPDATE tarvelo SET inicio_sesion = 1 WHERE grupo = 'Latino A'"));
        live.day.file.exec(
            QStringLiteral("INSERT INTO categorias (codigo, id_categoria, dorsales_tanda) "
                           "VALUES (1, 'A', 12)"));
        live.day.file.setCfg(settings::kRetrasoAuto, QStringLiteral("S"));
        live.day.file.setCfg(settings::kRetrasoDefecto, QStringLiteral("5"));
        live.day.file.setCfg(settings::kDifHora, QStringLiteral("4"));
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        live.startAndShowList(QTime(9, 50)); // the opener is followed before it is late
        // Counts the delays written by the cycle, by way of its logged UPDATE statements. Values
        // set by the test through setCfg do not enter this count.
        const auto writes = [&live] {
            return live.day.logEntries().filter(QStringLiteral("UPDATE cfg SET valor")).size();
        };
        QCOMPARE(writes(), 0);
        // 10:05: the opener (10:00 + 4) is overdue. The default is added once; the refreshes
        // after it find the opener on time again, and nothing flickers.
        live.clock.set(QTime(10, 5));
        QStringList seen;
        // At 10:05 the limit of 10:04 has passed, so 4 + 5 = 9 is stored and the new limit, 10:09,
        // lies ahead of the clock. Forty refreshes would bring out a delay that keeps growing or
        // swings between two values.
        for (int refresh = 0; refresh < 40; ++refresh) {
            live.cycle.tick();
            seen << live.day.file.difHora();
        }
        QCOMPARE(seen, QStringList(40, QStringLiteral("9")));
        QCOMPARE(writes(), 1);
        QCOMPARE(live.lines().value(1), QStringLiteral("10:09 - Final"));
        // 10:10: overdue again (10:00 + 9): once more.
        live.clock.set(QTime(10, 10));
        // Now 10:09 has passed, so the delay becomes 9 + 5 = 14. The limit of 10:14 is ahead
        // again, and the remaining refreshes write nothing.
        for (int refresh = 0; refresh < 40; ++refresh)
            live.cycle.tick();
        QCOMPARE(live.day.file.difHora(), QStringLiteral("14"));
        QCOMPARE(writes(), 2);
        // A delay changed from outside still runs the whole first-group change: the opener,
        // still first and not late, is computed as finished.
        live.day.file.setCfg(settings::kDifHora, QStringLiteral("30"));
        live.cycle.tick();
        QCOMPARE(writes(), 3);
        QVERIFY(live.day.file.difHora() != QStringLiteral("30"));
    }

    void nothingPendingShowsTheWelcome_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("every round scored") << QStringLiteral("scored");
        QTest::newRow("the only group overdue and passed over") << QStringLiteral("passed");
    }
    void nothingPendingShowsTheWelcome() {
        QFETCH(QString, situation);
        LiveCycle live;
        // A single row, so that nothing is left to show once it has been scored or passed over.
        live.day.schedule({kDay[0]});
        live.day.file.setCfg(settings::kMsgBienvenida, QStringLiteral("¡Bienvenidos!"));
        live.day.file.setCfg(settings::kAvanzarGrupo, QStringLiteral("S"));
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        live.startAndShowList(QTime(9, 0));
        // Kept for comparison: a refresh that finds no group must leave the tracked one as it was
        // and not clear it.
        const QString key = live.grupo().sClaveGrupo;
        if (situation == QLatin1String("scored"))
            live.day.score(1, 1);
        else
            live.clock.set(QTime(10, 1));
        live.cycle.tick();
        QVERIFY(live.state().messageScreen);
        QVERIFY(live.state().messageScreen);
        QCOMPARE(live.state().message, QStringLiteral("¡Bienvenidos!"));
        QCOMPARE(live.grupo().sClaveGrupo, key);
        QCOMPARE(live.lines().value(0), QStringLiteral("Latino A")); // kept behind the message
        // The message now holds the board until an operator key.
        live.cycle.tick();
        QCOMPARE(live.grupo().iTicks, qint16(1));
    }

    void aNewDelayAloneRepaintsAndComputesAgain() {
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.exec(
            QStringLiteral("INSERT INTO categorias (codigo, id_categoria, dorsales_tanda) "
                           "VALUES (1, 'A', 12)"));
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        // With a countdown of 1 the strip goes at the next refresh, so its return further down can
        // only come from the repaint.
        live.day.file.setCfg(settings::kContadorProxGrupos, QStringLiteral("1"));
        live.startAndShowList(QTime(9, 0));
        live.cycle.tick();
        QVERIFY(!live.state().headerStrip);
        // Marks the end of the log before the delay changes. The search below starts here, so a
        // category query logged by an earlier refresh cannot satisfy it.
        const int logged = live.day.logEntries().size();

        // The tracked key starts with 10:00 and the new one would start with 10:07. That
        // difference alone makes the cycle treat the first group as changed.
        live.day.file.setCfg(settings::kDifHora, QStringLiteral("7")); // another program
        live.cycle.tick();
        QVERIFY(live.state().headerStrip);
        QCOMPARE(live.lines().value(1), QStringLiteral("08:49 - Final"));
        // The delay was computed again for the group still first (10:00, 10-minute final, left
        // at 09:00): -71, which the repaint already shows.
        QVERIFY(live.day.logEntries().mid(logged).contains(
            QStringLiteral("SELECT id_categoria FROM categorias WHERE codigo = 1")));
        QCOMPARE(live.day.file.difHora(), QStringLiteral("-71"));
        // The key is built with the computed delay: 10:00 less 71 minutes is 08:49. Had it stayed
        // at 10:07, the next refresh would see another change and compute the delay once more.
        QCOMPARE(live.grupo().sClaveGrupo, QStringLiteral("08:49Latino AFinal0"));
    }

    void whereTheGroupsComeFrom_data() {
        QTest::addColumn<QString>("generar");
        QTest::addColumn<QString>("generado");
        QTest::addColumn<QString>("first"); // empty: nothing is queried
        QTest::newRow("pending-groups query")
            << QStringLiteral("S") << QStringLiteral("N") << QStringLiteral("Latino A");
        QTest::newRow("both S: the pending-groups query wins")
            << QStringLiteral("S") << QStringLiteral("S") << QStringLiteral("Latino A");
        QTest::newRow("generated schedule")
            << QStringLiteral("N") << QStringLiteral("S") << QStringLiteral("Generado");
        QTest::newRow("lower-case s is not S")
            << QStringLiteral("s") << QStringLiteral("N") << QString();
    }
    void whereTheGroupsComeFrom() {
        QFETCH(QString, generar);
        QFETCH(QString, generado);
        QFETCH(QString, first);
        LiveCycle live;
        live.day.schedule(kDay);
        // This group name does not occur in the day's schedule, so the first painted line tells
        // which source was used.
        live.day.file.exec(
            QStringLiteral("INSERT INTO TarveloGenerado (posicion, hora, numfase, repesca, "
                           "cod_categoria, grupo, fase) VALUES (1, '12:00', 1, 0, 9, "
                           "'Generado', 'Final')"));
        live.day.file.setCfg(settings::kGenerarTarvelo, generar);
        live.day.file.setCfg(settings::kTarveloGenerado, generado);
        live.startAndShowList();
        QCOMPARE(live.lines().value(0), first);
        // The pending-groups query leaves a log entry; reading the generated schedule does not.
        const bool logsQuery = generar == QLatin1String("S");
        QCOMPARE(live.day.logEntries().size(), logsQuery ? 1 : 0);
        if (first.isEmpty()) {
            // Waiting for a source: every tick refreshes, nothing scrolls.
            QVERIFY(live.cycle.variables().bRefrescar);
            live.cycle.tick();
            QCOMPARE(live.view.scrollSteps, 0);
            // Each refresh puts the counter back to 1, while a scroll step would have raised it to
            // 2.
            QCOMPARE(live.grupo().iTicks, qint16(1));
        }
    }

    // Only exactly "Auto" keeps the board running: any other word, in any case, stops the timer
    // at the first tick, and the clock with it.
    void aModeOtherThanAutoStopsTheTimerAndTheClock_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("Manual") << QStringLiteral("Manual");
        QTest::newRow("auto") << QStringLiteral("auto");
        QTest::newRow("AUTO") << QStringLiteral("AUTO");
        QTest::newRow("Auto with a blank") << QStringLiteral("Auto ");
    }
    void aModeOtherThanAutoStopsTheTimerAndTheClock() {
        QFETCH(QString, mode);
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kControlTarvelo, mode);
        live.start(QTime(9, 0));
        QVERIFY(live.view.timerEnabled); // start-up enables it anyway
        live.cycle.tick();
        QVERIFY(!live.view.timerEnabled);
        QCOMPARE(live.state().clock, QStringLiteral("09:00"));
        // Not even "c" gets a refresh past the mode.
        live.clock.set(QTime(9, 1));
        // The key runs a tick of its own, but that tick goes no further than the mode: no query is
        // logged and no entry is painted.
        live.cycle.runKeyCommand(u'c');
        QVERIFY(!live.view.timerEnabled);
        QVERIFY(live.state().entries.isEmpty());
        QVERIFY(live.day.logEntries().isEmpty());
    }

    void aFailureIsReportedOnceWhileItLasts_data() {
        QTest::addColumn<QString>("fault");
        // A report carries the query text between two dots. When the fault comes before any query,
        // that text is empty and the dots meet, which gives "..Timer.".
        QTest::addColumn<QString>("context");
        QTest::newRow("code that is no number, before any query")
            << QStringLiteral("code") << QStringLiteral("..Timer.");
        QTest::newRow("a missing table, with the query")
            << QStringLiteral("table") << QStringLiteral(".SELECT * FROM tarvelo AS h");
        QTest::newRow("a group without a name, while painting")
            << QStringLiteral("grupo") << QStringLiteral(".SELECT * FROM tarvelo AS h");
    }
    void aFailureIsReportedOnceWhileItLasts() {
        QFETCH(QString, fault);
        QFETCH(QString, context);
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        if (fault == QLatin1String("code"))
            live.day.file.setCfg(settings::kTarveloCodCompeticion, QStringLiteral("1 OR 1=1"));
        if (fault == QLatin1String("table"))
            live.day.file.exec(QStringLiteral("ALTER TABLE puntuaciones RENAME TO aparte"));
        if (fault == QLatin1String("grupo"))
            live.day.file.exec(
                QStringLiteral("UPDATE tarvelo SET grupo = NULL WHERE hora = '10:20'"));
        live.startAndShowList();
        // No tick opened a box that waits for someone; the report is over the list instead.
        QVERIFY(live.boxTexts().filter(QStringLiteral(".Timer.")).isEmpty());
        const QString report = live.state().report;
        QVERIFY2(report.startsWith(QStringLiteral("Error # ")), qPrintable(report));
        QVERIFY2(report.contains(context), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral(".Timer. fue generado por ")), qPrintable(report));
        QVERIFY(live.view.timerEnabled); // the timer keeps running
        if (fault == QLatin1String("grupo")) {
            // The entries painted so far stay; the next refresh finds the first group unchanged,
            // paints nothing, succeeds, and takes the report away.
            QCOMPARE(live.lines(),
                     (QStringList{QStringLiteral("Latino A"), QStringLiteral("10:00 - Final")}));
            live.cycle.tick();
            QVERIFY(live.state().report.isEmpty());
            return;
        }
        for (int refresh = 0; refresh < 3; ++refresh)
            live.cycle.tick();
        QCOMPARE(live.reports.started(), 1);
        // The first refresh and the three ticks meet the same fault. They share one start, and the
        // count reaches 4 without a second report being opened.
        QCOMPARE(live.reports.repeats(), 4);
        QCOMPARE(live.state().report, report);
        // Mended: the next refresh paints the list and the report goes.
        if (fault == QLatin1String("code"))
            live.day.file.setCfg(settings::kTarveloCodCompeticion, QStringLiteral("1"));
        else
            live.day.file.exec(QStringLiteral("ALTER TABLE aparte RENAME TO puntuaciones"));
        live.cycle.tick();
        QVERIFY(live.state().report.isEmpty());
        QCOMPARE(live.lines().value(0), QStringLiteral("Latino A"));
        QCOMPARE(live.reports.started(), 1);
    }

    void aScrollStepDoesNotEndARefreshsReport() {
        LiveCycle live;
        live.day.schedule(kDay);
        // With 3, two ticks scroll and the third refreshes. A scroll step succeeds while the query
        // is still broken, so its success must not be taken as the end of the fault.
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("3"));
        live.day.file.exec(QStringLiteral("ALTER TABLE puntuaciones RENAME TO aparte"));
        live.startAndShowList();
        QVERIFY(!live.state().report.isEmpty());
        for (int tick = 0; tick < 6; ++tick) { // two scroll steps, a refresh, and again
            live.cycle.tick();
            QVERIFY(!live.state().report.isEmpty());
        }
        QCOMPARE(live.reports.started(), 1);
        // The six ticks hold two refreshes and four scroll steps. Together with the first refresh,
        // that brings the count to 3.
        QCOMPARE(live.reports.repeats(), 3);
        QCOMPARE(live.view.scrollSteps, 4);
    }

    void aFailureInATickWaitsForNobody() {
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        live.startAndShowList(QTime(9, 0));
        // The setting goes only after a good first refresh, and the capture starts later still, so
        // standard error holds nothing but the lines of this fault.
        live.day.file.removeCfg(settings::kGenerarTarvelo);
        test::StderrCapture stderrText;
        int opened = 0;
        // Counts the boxes that wait for an operator. The count must stay 0 through the ticks; the
        // help key at the end raises it to 1, which shows that the hook does work.
        live.boxes.whileOpen = [&] {
            ++opened;
        };
        live.cycle.tick();
        QCOMPARE(opened, 0);
        QCOMPARE(live.state().report,
                 QStringLiteral("Campo generar_tarvelo no encontrado en la configuración"));
        // The clock, the refreshes and the keys go on while the report is up.
        live.clock.set(QTime(9, 1));
        live.cycle.tick();
        QCOMPARE(live.state().clock, QStringLiteral("09:01"));
        live.cycle.runKeyCommand(u't');
        QCOMPARE(live.state().message, QStringLiteral("Entrega de Trofeos"));
        QCOMPARE(live.reports.started(), 1);
        // The setting comes back: the next refresh ends the report. A box outside a tick (the
        // help key) still waits for the operator.
        live.day.file.setCfg(settings::kGenerarTarvelo, QStringLiteral("S"));
        live.cycle.runKeyCommand(u'c');
        QVERIFY(live.state().report.isEmpty());
        QCOMPARE(live.lines().value(0), QStringLiteral("Latino A"));
        // Standard error: one line when the fault started, one when it ended.
        const QStringList lines = stderrText.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("[ERROR] Campo generar_tarvelo no encontrado en la "
                                          "configuración"));
        // Two raises, one for each tick run without the setting. The "t" key ran no refresh and
        // adds none, and the refresh from "c" already succeeded.
        QVERIFY2(lines[1].startsWith(QStringLiteral("tarvelo: ya no ocurre (2 veces en ")),
                 qPrintable(lines[1]));
        live.cycle.runKeyCommand(u'h');
        QCOMPARE(opened, 1);
    }

    // One fault can raise two reports in every refresh: the missing code's box, then the query
    // that it leaves without a code. Each starts once and ends once, and the report over the
    // list stays the first of them instead of changing at every refresh.
    void aFaultWithTwoReportsStartsEachOnce() {
        LiveCycle live;
        live.day.schedule(kDay);
        live.day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
        live.startAndShowList();
        live.day.file.removeCfg(settings::kTarveloCodCompeticion);
        test::StderrCapture stderrText;
        const QString missing =
            QStringLiteral("Campo tarvelo_codcompeticion no encontrado en la configuración");
        for (int refresh = 0; refresh < 4; ++refresh) {
            live.cycle.tick();
            // Checked after each refresh, because a report that changes back and forth could
            // happen to be the right one at the end.
            QCOMPARE(live.state().report, missing);
        }
        QCOMPARE(live.reports.started(), 2);
        live.day.file.setCfg(settings::kTarveloCodCompeticion, QStringLiteral("1"));
        live.cycle.tick();
        QVERIFY(live.state().report.isEmpty());
        QCOMPARE(live.reports.started(), 2);
        const QStringList lines = stderrText.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The lines that end a fault repeat its text further along, so the pattern is tied to the
        // opening bracket to pick out the starting lines alone.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\["))),
                 (QStringList{QStringLiteral("[ERROR] ") + missing,
                              QStringLiteral("[Error] Error #  13..Timer. fue generado por "
                                             "Tarvelo")}));
        // Ended, with how often each was raised: the code is read twice for each query.
        const QStringList ended = lines.filter(QStringLiteral("tarvelo: ya no ocurre ("));
        QCOMPARE(ended.size(), 2);
        // Four refreshes with two reads each raise the missing setting 8 times, while the error
        // that follows from it comes once a refresh, 4 times. The lines are found by their
        // content, so their order does not matter.
        QVERIFY2(ended.filter(QStringLiteral("(8 veces en ")).filter(missing).size() == 1,
                 qPrintable(ended.join(QLatin1Char('\n'))));
        QVERIFY2(ended.filter(QStringLiteral("(4 veces en "))
                         .filter(QStringLiteral("Error #  13"))
                         .size() == 1,
                 qPrintable(ended.join(QLatin1Char('\n'))));
    }

    void aRound99EntryHandsTheTrackingOn_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("numGrupos");
        QTest::addColumn<int>("fase");
        QTest::addColumn<int>("categ");
        QTest::addColumn<QTime>("hora");
        // The search goes past both round-99 entries and takes round, category and time from the
        // 10:00 entry: 3, 7 and 10:00.
        QTest::newRow("99, 99, then round 3")
            << QStringList{QStringLiteral("'09:30', 99, 1, 0, 'Apertura', 'Ceremonia'"),
                           QStringLiteral("'09:45', 99, 0, 0, 'Presentación', 'Desfile'"),
                           QStringLiteral("'10:00', 3, 0, 7, 'Latino A', 'Cuartos'")}
            << 10 << 3 << 7 << QTime(10, 0);
        // Only one group is painted here, so the round-3 entry is out of reach although it is in
        // the schedule. The search covers the painted entries, and the record keeps round 99,
        // category 0 and 09:30.
        QTest::newRow("no other round painted")
            << QStringList{QStringLiteral("'09:30', 99, 1, 0, 'Apertura', 'Ceremonia'"),
                           QStringLiteral("'10:00', 3, 0, 7, 'Latino A', 'Cuartos'")}
            << 1 << 99 << 0 << QTime(9, 30);
    }
    void aRound99EntryHandsTheTrackingOn() {
        QFETCH(QStringList, rows);
        QFETCH(int, numGrupos);
        QFETCH(int, fase);
        QFETCH(int, categ);
        QFETCH(QTime, hora);
        LiveCycle live;
        live.day.schedule(rows);
        live.day.file.setCfg(settings::kNumGruposLetrero, QString::number(numGrupos));
        live.startAndShowList();
        QCOMPARE(int(live.grupo().iFase), fase);
        QCOMPARE(int(live.grupo().iCateg), categ);
        QCOMPARE(live.grupo().dHora, hora);
        // The round-99 entry keeps its repechage flag and its key.
        QCOMPARE(live.grupo().iRepesca, qint16(1));
        // A refresh compares this key with the group that comes first. With the key of the 10:00
        // entry in its place, the first group would look changed at every refresh.
        QCOMPARE(live.grupo().sClaveGrupo, QStringLiteral("09:30AperturaCeremonia1"));
    }

    void noGroupsToPaintLeavesTheSurfacesEmpty() {
        LiveCycle live;
        live.day.schedule(kDay);
        // With no entries to paint, the first group is still tracked under its key. That part of
        // the record comes from the groups read and not from what reaches the board.
        live.day.file.setCfg(settings::kNumGruposLetrero, QStringLiteral("0"));
        live.startAndShowList();
        QVERIFY(live.lines().isEmpty());
        QVERIFY(live.state().entries.isEmpty());
        QCOMPARE(live.grupo().sClaveGrupo, QStringLiteral("10:00Latino AFinal0"));
    }
};

QTEST_GUILESS_MAIN(TestRefreshCycle)
#include "tst_refreshcycle.moc"

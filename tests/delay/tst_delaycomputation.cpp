/*
 * Runs the delay calculation against a temporary database and checks what it leaves behind: the
 * returned minutes, the stored setting, the log, the banner captions and the message boxes. Each
 * test run builds its own Hall, adjusts settings or rows, sets a fixed clock and calls the
 * calculation once, so log and captions belong to that call alone. Log entries are compared as
 * whole SQL texts in order, so the wording of a statement counts as much as its effect. Only one
 * Hall may live at a time, since its fixture moves the process's working directory.
 */
#include "data/settings.h"
#include "data/timeofday.h"
#include "delay/delaycomputation.h"
#include "support/delayfixture.h"
#include "support/stderrcapture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <stdexcept>
#include <tuple>

using namespace tarvelo;

namespace {

constexpr qint16 kCategoria = 5;
// The caption for a delay of exactly 0; one minute either way takes one of the two below.
const QString kOnTime = QStringLiteral("Se está cumpliendo el tarvelo oficial");

// Takes the minutes without a sign, as does ahead(): a delay of -28 is expected as ahead(28).
QString behind(int minutes) {
    return QStringLiteral("Retraso de %1' sobre el tarvelo oficial").arg(minutes);
}

QString ahead(int minutes) {
    return QStringLiteral("Adelanto de %1' sobre el tarvelo oficial").arg(minutes);
}

// The log entry expected for the category lookup, character for character. The code is spliced in
// even when no such row exists, as with category 9.
QString selectLine(int categoria) {
    return QStringLiteral("SELECT id_categoria FROM categorias WHERE codigo = %1").arg(categoria);
}

// The log entry expected for a store. Unlike the captions it keeps the sign, and the value is
// quoted because the setting is text.
QString updateLine(int delay) {
    return QStringLiteral("UPDATE cfg SET valor = '%1' WHERE variable = 'dif_hora'").arg(delay);
}

// The hall: category 5 (letter b) of competition 2, the one the board shows, whose final lasts
// 12 minutes and whose elimination heats last 6. Competition 1 has other figures, so a wrong
// code shows. 13 couples dance the repechage of round 3 (2 heats); the couples of the same round
// without repechage, and of the next round, would make more. The stored delay is 3.
class Hall {
public:
    Hall() {
        // Both kinds of round last 12 minutes here: a final takes FinalB = 12, and 13 couples at
        // 12 per heat make 2 heats of ElimB = 6. The category's letter b picks these columns.
        f.file.exec(QStringLiteral(
            "INSERT INTO competiciones (codigo, FinalB, ElimB) VALUES (1, 40, 40);"
            "INSERT INTO competiciones (codigo, FinalB, ElimB) VALUES (2, 12, 6);"
            "INSERT INTO categorias (codigo, id_categoria, dorsales_tanda, rec_parcial_bailes) "
            "VALUES (5, 'b', 12, 0)"));
        f.file.setCfg(settings::kTarveloCodCompeticion, QStringLiteral("2"));
        f.file.setCfg(settings::kDifHora, QStringLiteral("3"));
        QStringList couples;
        // Each tuple is round, repechage flag and number of couples. Counting the 30 others of
        // round 3 as well would give 43 couples, 4 heats and 24 minutes; adding round 4's 20
        // instead would give 33 couples, 3 heats and 18 minutes.
        for (const auto& [ronda, conRepesca, count] :
             {std::tuple{3, 1, 13}, std::tuple{3, 0, 30}, std::tuple{4, 1, 20}}) {
            for (int i = 0; i < count; ++i)
                couples << QStringLiteral("(5, %1, %2)").arg(ronda).arg(conRepesca);
        }
        f.file.exec(QStringLiteral("INSERT INTO dorsales (cod_categoria, fase, repesca) VALUES ") +
                    couples.join(QLatin1Char(',')));
    }

    // A single statement on the fixture's own connection (a trigger body holds ';').
    void run(const QString& sql) {
        // A statement that fails throws, so a broken setup stops the test instead of letting it
        // pass on an unchanged database.
        QSqlQuery query(f.file.connection());
        if (!query.exec(sql))
            throw std::runtime_error(query.lastError().text().toStdString());
    }

    // By default this is the final of category 5. The leaving time is the moment the calculation
    // takes as now, so the clock is set before the call.
    qint16 finish(const QString& scheduled, QTime leaving, qint16 categoria = kCategoria,
                  qint16 fase = 1, qint16 repesca = 0) {
        clock.set(leaving);
        // A text that does not parse becomes an invalid QTime and reaches the calculation as such.
        return calc.CalcularRetraso(timeofday::parseText(scheduled).value_or(QTime()), categoria,
                                    fase, repesca);
    }

    // Members are built in this order: calc is made from the fixture's parts and the clock, so
    // both have to stand above it.
    test::DelayFixture f;
    FixedClock clock;
    DelayComputation calc{f.db, f.cfg, clock, f.banner, f.logFile()};
};

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row, so a
// change made to one row's Hall does not reach the next.
class TestDelayComputation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void finishedGroupStoresDelay_data() {
        QTest::addColumn<int>("finalMinutes");
        QTest::addColumn<int>("fase");
        QTest::addColumn<int>("repesca");
        QTest::addColumn<QString>("scheduled");
        QTest::addColumn<QTime>("leaving");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("caption");
        // The group is due to leave at the scheduled time plus its duration plus one minute: 10:00
        // + 12 + 1 is 10:13. Leaving at 10:30:40 counts as 10:30, which is 17 minutes behind.
        QTest::newRow("behind") << 12 << 1 << 0 << "10:00" << QTime(10, 30, 40) << 17 << behind(17);
        QTest::newRow("on time") << 12 << 1 << 0 << "10:00" << QTime(10, 13) << 0 << kOnTime;
        QTest::newRow("ahead") << 12 << 1 << 0 << "10:45" << QTime(10, 30) << -28 << ahead(28);
        QTest::newRow("seconds of the scheduled time ignored")
            << 12 << 1 << 0 << "10:00:59" << QTime(10, 30, 40) << 17 << behind(17);
        QTest::newRow("scheduled time with a date")
            << 12 << 1 << 0 << "2024-05-11 10:00" << QTime(10, 30, 40) << 17 << behind(17);
        // FinalB is 99 here, so taking the final's length by mistake would show. The 2 heats of 6
        // minutes give 12, and again 17.
        QTest::newRow("round 3 repechage counts its own couples")
            << 99 << 3 << 1 << "10:00" << QTime(10, 30, 40) << 17 << behind(17);
        // The due time wraps past midnight: 23:50 + 10 + 1 is 00:01, and 00:20 is 19 later.
        QTest::newRow("round ends after midnight")
            << 10 << 1 << 0 << "23:50" << QTime(0, 20) << 19 << behind(19);
        // Due at 00:11 and left at 23:55: the shorter way round the clock is 16 minutes ahead, not
        // 1424 behind.
        QTest::newRow("ahead across midnight")
            << 0 << 1 << 0 << "00:10" << QTime(23, 55) << -16 << ahead(16);
        // Due at 12:01 and left at 00:01, exactly 720 minutes either way; the tie goes to behind.
        // Delays therefore run from -719 to 720.
        QTest::newRow("half a day counts as behind")
            << 0 << 1 << 0 << "12:00" << QTime(0, 1) << 720 << behind(720);
        QTest::newRow("a minute less is ahead")
            << 0 << 1 << 0 << "11:59" << QTime(0, 1) << -719 << ahead(719);
    }
    void finishedGroupStoresDelay() {
        QFETCH(int, finalMinutes);
        QFETCH(int, fase);
        QFETCH(int, repesca);
        QFETCH(QString, scheduled);
        QFETCH(QTime, leaving);
        QFETCH(int, delay);
        QFETCH(QString, caption);

        Hall hall;
        // Changes competition 2 alone; competition 1 keeps its 40.
        hall.f.file.exec(QStringLiteral("UPDATE competiciones SET FinalB = %1 WHERE codigo = 2")
                             .arg(finalMinutes));

        QCOMPARE(int(hall.finish(scheduled, leaving, kCategoria, qint16(fase), qint16(repesca))),
                 delay);
        QCOMPARE(hall.f.file.difHora(), QString::number(delay));
        // Exactly two entries, lookup first and store second.
        QCOMPARE(hall.f.logEntries(), (QStringList{selectLine(kCategoria), updateLine(delay)}));
        QCOMPARE(hall.f.banner.captions(), QStringList{caption});
        QVERIFY(hall.f.boxes.shown().isEmpty());
    }

    void aDelayThatCannotBeStoredSaysSoOnStandardError() {
        Hall hall;
        // Another program holds the write lock longer than the board waits.
        QSqlQuery lock(hall.f.file.connection());
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so the board can still read what it
        // needs but its UPDATE cannot get in.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(
            lock.exec(QStringLiteral("UPDATE cfg SET valor = '1' WHERE variable = 'dif_hora'")));
        // Capture begins after the lock is set up, so only what the calculation writes is in the
        // text.
        test::StderrCapture stderrText;
        hall.finish(QStringLiteral("10:00"), QTime(10, 30, 40));
        const QString written = stderrText.text();
        // Releases the lock and undoes the '1' written above. The 3 read afterwards is then the
        // original value, which shows that the 17 never landed.
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        QVERIFY2(written.contains(QStringLiteral("no se pudo guardar el retraso (17'): ")),
                 qPrintable(written));
        // One line break means the message is a single line, whatever the database's own error
        // text adds at its end.
        QCOMPARE(written.count(QLatin1Char('\n')), 1);
        // Still no box, nothing stored, and the UPDATE that never ran is not logged.
        QVERIFY(hall.f.boxes.shown().isEmpty());
        QCOMPARE(hall.f.file.difHora(), QStringLiteral("3"));
        QCOMPARE(hall.f.logEntries(), QStringList{selectLine(kCategoria)});
    }

    void gate_data() {
        QTest::addColumn<QString>("actTarveloAuto"); // a null text stores Null
        QTest::addColumn<QString>("recParcialBailes");
        QTest::addColumn<bool>("computes");
        QTest::newRow("N switches off") << "N"
                                        << "0" << false;
        QTest::newRow("lower-case n does not") << "n"
                                               << "0" << true;
        // An empty text and a Null are separate rows because the setting can hold either; only a
        // capital N switches the calculation off.
        QTest::newRow("empty does not") << QStringLiteral("") << "0" << true;
        QTest::newRow("Null does not") << QString() << "0" << true;
        QTest::newRow("flagged category") << "S"
                                          << "1" << false;
        // The flag is spliced unquoted into the UPDATE, so this text becomes an SQL NULL. Of the
        // values tried, only 1 blocks the calculation.
        QTest::newRow("flag Null") << "S"
                                   << "NULL" << true;
        QTest::newRow("flag 2") << "S"
                                << "2" << true;
    }
    void gate() {
        QFETCH(QString, actTarveloAuto);
        QFETCH(QString, recParcialBailes);
        QFETCH(bool, computes);

        Hall hall;
        hall.f.file.setCfg(settings::kActTarveloAuto, actTarveloAuto);
        hall.f.file.exec(
            QStringLiteral("UPDATE categorias SET rec_parcial_bailes = %1 WHERE codigo = 5")
                .arg(recParcialBailes));
        const qint16 delay = hall.finish(QStringLiteral("10:00"), QTime(10, 30, 40));

        if (computes) {
            QCOMPARE(int(delay), 17);
            QCOMPARE(hall.f.file.difHora(), QStringLiteral("17"));
            QCOMPARE(hall.f.logEntries().size(), 2);
            QCOMPARE(hall.f.banner.captions(), QStringList{behind(17)});
        } else {
            // A closed gate returns 0, not the stored 3, and leaves no trace: even the category
            // lookup is missing from the log.
            QCOMPARE(int(delay), 0);
            QCOMPARE(hall.f.file.difHora(), QStringLiteral("3"));
            QCOMPARE(hall.f.logEntries(), QStringList());
            QVERIFY(hall.f.banner.captions().isEmpty());
        }
    }

    void roundOutsideRangeOnlyRefreshesBanner_data() {
        QTest::addColumn<int>("fase");
        QTest::newRow("0") << 0;
        QTest::newRow("99") << 99;
    }
    void roundOutsideRangeOnlyRefreshesBanner() {
        QFETCH(int, fase);
        Hall hall;
        // A negative stored value tells the two results apart: the call returns 0 while the banner
        // shows the stored 7 minutes ahead.
        hall.f.file.setCfg(settings::kDifHora, QStringLiteral("-7"));

        QCOMPARE(int(hall.finish(QStringLiteral("10:00"), QTime(10, 30), kCategoria, qint16(fase))),
                 0);
        QCOMPARE(hall.f.file.difHora(), QStringLiteral("-7"));
        QCOMPARE(hall.f.logEntries(), QStringList());
        QCOMPARE(hall.f.banner.captions(), QStringList{ahead(7)});
    }

    // A session start makes no use of the scheduled time: the calls below pass an invalid one.
    void sessionStart_data() {
        QTest::addColumn<int>("categoria");
        QTest::addColumn<QString>("retrasoAuto");
        QTest::addColumn<QString>("retrasoDefecto");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("stores");
        QTest::newRow("S adds the default") << 0 << "S"
                                            << "5"
                                            << "3" << 8 << true;
        QTest::newRow("negative category starts a session") << -1 << "S"
                                                            << "5"
                                                            << "3" << 8 << true;
        // 2.5 + 0.5 is 3; rounding each part half to even first would give 2 + 0.
        QTest::newRow("sum rounded, not its parts") << 0 << "S"
                                                    << "2.5"
                                                    << "0.5" << 3 << true;
        // A sum of 0 is still stored, logged and shown: storing hangs on the switch, not on the
        // result.
        QTest::newRow("back to on time") << 0 << "S"
                                         << "5"
                                         << "-5" << 0 << true;
        QTest::newRow("default read as leading number") << 0 << "S"
                                                        << "5min"
                                                        << "3" << 8 << true;
        QTest::newRow("lower-case s adds nothing") << 0 << "s"
                                                   << "5"
                                                   << "3" << 3 << false;
        QTest::newRow("empty adds nothing") << 0 << QStringLiteral("") << "5"
                                            << "3" << 3 << false;
        // The half goes down to 2 in the returned value, while the stored text stays 2.5.
        QTest::newRow("stored delay returned rounded") << 0 << "N"
                                                       << "5"
                                                       << "2.5" << 2 << false;
    }
    void sessionStart() {
        QFETCH(int, categoria);
        QFETCH(QString, retrasoAuto);
        QFETCH(QString, retrasoDefecto);
        QFETCH(QString, stored);
        QFETCH(int, delay);
        QFETCH(bool, stores);

        Hall hall;
        hall.f.file.setCfg(settings::kRetrasoAuto, retrasoAuto);
        hall.f.file.setCfg(settings::kRetrasoDefecto, retrasoDefecto);
        hall.f.file.setCfg(settings::kDifHora, stored);
        hall.clock.set(QTime(10, 30));

        // The clock is set but has no bearing on the expected figures, which come from the
        // settings alone.
        QCOMPARE(int(hall.calc.CalcularRetraso(QTime(), qint16(categoria), 1, 0)), delay);
        if (stores) {
            QCOMPARE(hall.f.file.difHora(), QString::number(delay));
            QCOMPARE(hall.f.logEntries(), QStringList{updateLine(delay)});
            // The storing rows give 0 or more; a row with a negative sum would need ahead() here.
            QCOMPARE(hall.f.banner.captions(), QStringList{delay == 0 ? kOnTime : behind(delay)});
        } else {
            QCOMPARE(hall.f.file.difHora(), stored);
            QCOMPARE(hall.f.logEntries(), QStringList());
            QVERIFY(hall.f.banner.captions().isEmpty());
        }
    }

    // A missing category is not a failure: it counts as on time and overwrites the stored 3 with
    // 0. A category whose letter is Null ends quietly instead, as failureEndsQuietly shows.
    void categoryWithoutRowStoresOnTime() {
        Hall hall;
        QCOMPARE(int(hall.finish(QStringLiteral("10:00"), QTime(10, 30), 9)), 0);
        QCOMPARE(hall.f.file.difHora(), QStringLiteral("0"));
        QCOMPARE(hall.f.logEntries(), (QStringList{selectLine(9), updateLine(0)}));
        QCOMPARE(hall.f.banner.captions(), QStringList{kOnTime});
    }

    // The store only changes the row that is there; the banner then reads 0 after the box.
    void noDelayRowIsNotCreated() {
        Hall hall;
        hall.f.file.removeCfg(settings::kDifHora);
        // The UPDATE matches no row, which SQL does not treat as an error, so the 17 is returned
        // and the statement is logged as usual.
        QCOMPARE(int(hall.finish(QStringLiteral("10:00"), QTime(10, 30, 40))), 17);
        QCOMPARE(hall.f.file
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM cfg WHERE variable = 'dif_hora'"))
                     .toInt(),
                 0);
        QCOMPARE(hall.f.logEntries(), (QStringList{selectLine(kCategoria), updateLine(17)}));
        QCOMPARE(hall.f.banner.captions(), QStringList{kOnTime});
        QCOMPARE(hall.f.boxes.shown().size(), 1);
    }

    // The code the query splices as stored is the competition whose figures the estimate uses.
    void competitionCodeWithBlanksAroundIt_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("blank after") << QStringLiteral("2 ");
        QTest::newRow("blank before") << QStringLiteral(" 2");
        QTest::newRow("sign and tab") << QStringLiteral("+2\t");
    }
    void competitionCodeWithBlanksAroundIt() {
        QFETCH(QString, code);
        Hall hall;
        hall.f.file.setCfg(settings::kTarveloCodCompeticion, code);
        // 17 can only come from competition 2. Competition 1's final of 40 minutes would be due at
        // 10:41 and give -11.
        QCOMPARE(int(hall.finish(QStringLiteral("10:00"), QTime(10, 30, 40))), 17);
        QCOMPARE(hall.f.file.difHora(), QStringLiteral("17"));
    }

    // A failure ends the computation without a word: what was logged stays, nothing after it
    // happens, and the delay computed so far comes back.
    void failureEndsQuietly_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("delay");
        QTest::newRow("competition code not a number")
            << "UPDATE cfg SET valor = 'abc' WHERE variable = 'tarvelo_codcompeticion'" << 0;
        QTest::newRow("competition code empty")
            << "UPDATE cfg SET valor = '' WHERE variable = 'tarvelo_codcompeticion'" << 0;
        QTest::newRow("competition code with SQL after it")
            << "UPDATE cfg SET valor = '2 OR 1=1' WHERE variable = 'tarvelo_codcompeticion'" << 0;
        // Numbers the query would refuse to splice are no code here either.
        QTest::newRow("competition code 2.0")
            << "UPDATE cfg SET valor = '2.0' WHERE variable = 'tarvelo_codcompeticion'" << 0;
        QTest::newRow("competition code in hexadecimal")
            << "UPDATE cfg SET valor = '&H2' WHERE variable = 'tarvelo_codcompeticion'" << 0;
        QTest::newRow("category letter Null")
            << "UPDATE categorias SET id_categoria = NULL WHERE codigo = 5" << 0;
        // The lookup is logged before it runs, so its entry stays although the renamed column
        // makes it fail.
        QTest::newRow("category query fails after it was logged")
            << "ALTER TABLE categorias RENAME COLUMN id_categoria TO letra" << 0;
        // The trigger aborts the UPDATE after the delay has been worked out, hence 17 rather than
        // 0. A store is logged only once it has succeeded.
        QTest::newRow("store refused: not logged")
            << "CREATE TRIGGER solo_lectura BEFORE UPDATE ON cfg "
               "BEGIN SELECT RAISE(ABORT, 'solo lectura'); END"
            << 17;
    }
    void failureEndsQuietly() {
        QFETCH(QString, setup);
        QFETCH(int, delay);
        Hall hall;
        hall.run(setup);

        QCOMPARE(int(hall.finish(QStringLiteral("10:00"), QTime(10, 30, 40))), delay);
        QCOMPARE(hall.f.file.difHora(), QStringLiteral("3"));
        // The same single entry holds for each row, the bad competition codes included, because
        // the lookup is logged before the code is used.
        QCOMPARE(hall.f.logEntries(), QStringList{selectLine(kCategoria)});
        QVERIFY(hall.f.banner.captions().isEmpty());
        QVERIFY(hall.f.boxes.shown().isEmpty());
    }
};

// Runs without a GUI application: the banner and the message boxes are recorders, so no window is
// needed.
QTEST_GUILESS_MAIN(TestDelayComputation)
#include "tst_delaycomputation.moc"

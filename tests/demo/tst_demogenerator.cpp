/*
 * Checks the databases that demo::generateDemo writes: that they repeat for the same input, hold a
 * believable competition day, and split that day into scored and pending rounds around a given
 * clock time. The tests build a database from a fixed seed and time, read it back with SQL, and
 * compare it with the generator's summary, the settings table and the board's own query. Times are
 * stored without a date, so scheduleOf first lays them on one line of minutes that runs on past
 * midnight; comparisons of order and of before and after now rely on it. No test reads the real
 * clock.
 */
#include "data/queries.h"
#include "data/schema.h"
#include "data/settings.h"
#include "data/timeofday.h"
#include "diag/failure.h"
#include "support/generateddatabase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace tarvelo;
using test::GeneratedDatabase;

namespace {

// A digest of every row of every table, in insertion order.
QByteArray contentDigest(GeneratedDatabase& generated) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The list is fixed, so a table added to the schema stays out of the digest until it is named
    // here.
    for (const char* table : {"competiciones", "categorias", "tarvelo", "TarveloGenerado",
                              "puntuaciones", "dorsales", "cfg"}) {
        Recordset rs = generated.db().openRecordset(
            QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
        // The table name goes in as well, so the same rows in another table give another digest.
        hash.addData(table);
        for (; !rs.eof(); rs.moveNext()) {
            for (qsizetype i = 0; i < rs.columns().size(); ++i) {
                const QVariant& value = rs.field(i);
                // A Null would turn into an empty text, so it gets a mark of its own to keep the
                // two apart.
                hash.addData(value.isNull() ? QByteArray("<null>") : value.toString().toUtf8());
                // Without a separator the values 1 and 23 would feed the hash the same bytes as 12
                // and 3.
                hash.addData("|");
            }
            hash.addData("\n");
        }
    }
    return hash.result();
}

// Minutes since midnight, 0 to 1439, with the seconds dropped: 13:05 gives 785. The value must
// hold a readable time.
int minuteOf(const QVariant& hora) {
    const QTime time = *timeofday::parse(hora);
    return time.hour() * 60 + time.minute();
}

// One entry of the schedule. A numfase of 99 marks an entry that is no round, such as the opening
// ceremony or a break, and inicioSesion is 1 on an entry that opens a session. `scores` is 0 while
// a round is pending.
struct Row {
    int minute;
    int numfase;
    int repesca;
    int categoria;
    int inicioSesion;
    qint64 scores;
};

// The configured competition's schedule in the order of the day (as written), with the scores
// of each round. Minutes are counted from the midnight before `now` and go on past midnight: a
// day that began the evening before starts below 0, one that runs into the night ends past 1439.
QList<Row> scheduleOf(GeneratedDatabase& generated, QTime now) {
    // Sorted by id and not by hora, since after midnight the later entries have the smaller times.
    // The fields are read below by position, so the order of the SELECT list matters.
    Recordset rs = generated.db().openRecordset(
        QStringLiteral("SELECT h.hora, h.numfase, h.repesca, h.cod_categoria, h.inicio_sesion, "
                       "(SELECT COUNT(*) FROM puntuaciones p WHERE p.cod_categoria = "
                       "h.cod_categoria AND p.fase = h.numfase AND p.repesca = h.repesca) "
                       "FROM tarvelo h WHERE h.cod_competicion = %1 ORDER BY h.id")
            .arg(generated.cfg(QStringLiteral("tarvelo_codcompeticion"))));
    QList<Row> rows;
    const int nowMinute = now.hour() * 60 + now.minute();
    for (; !rs.eof(); rs.moveNext()) {
        // A row is placed within 12 hours of the one before it, which holds as long as the
        // schedule has no longer gap. After 23:50 (1430), a time of 00:05 reads as 5, lies more
        // than 720 below, and is raised to 1445.
        int minute = minuteOf(rs.field(0));
        // The first row has no row before it, so it is placed by `now`: at 00:10 a day that opens
        // at 20:00 (1200) must have begun the evening before and starts at -240.
        if (rows.isEmpty()) {
            if (minute > nowMinute)
                minute -= 24 * 60; // began the evening before
        } else {
            // The same day as the row before: past midnight, or still before it.
            while (minute < rows.last().minute - 12 * 60)
                minute += 24 * 60;
            // Needed when the day began the evening before: after a row at -240, a time of 20:05
            // reads as 1205 and is brought down to -235.
            while (minute > rows.last().minute + 12 * 60)
                minute -= 24 * 60;
        }
        rows << Row{minute,
                    rs.field(1).toInt(),
                    rs.field(2).toInt(),
                    rs.field(3).toInt(),
                    rs.field(4).toInt(),
                    rs.field(5).toLongLong()};
    }
    return rows;
}

} // namespace

class TestDemoGenerator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The reference has seed 7 and 12:00. The first row repeats both, and each of the others
    // changes one of them, so a generator that ignored its seed or its time would fail.
    void theSameSeedSizeAndTimeGiveTheSameContent_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<bool>("same");
        QTest::newRow("same seed and time") << 7u << QTime(12, 0) << true;
        QTest::newRow("another seed") << 8u << QTime(12, 0) << false;
        QTest::newRow("another time") << 7u << QTime(15, 30) << false;
    }
    void theSameSeedSizeAndTimeGiveTheSameContent() {
        QFETCH(quint32, seed);
        QFETCH(QTime, now);
        QFETCH(bool, same);
        GeneratedDatabase reference(7, QTime(12, 0));
        GeneratedDatabase other(seed, now);
        // Compares the outcome of the comparison with `same`, so one body serves the rows that
        // must match and those that must differ.
        QCOMPARE(contentDigest(other) == contentDigest(reference), same);
    }

    void theDemoHasEveryFeatureOfARealCompetition() {
        // The seed is fixed, so the ranges and the features looked for below are tested on the
        // same database at each run.
        GeneratedDatabase generated(3, QTime(12, 0));
        const demo::DemoSummary& summary = generated.summary;
        const QString code = generated.cfg(QStringLiteral("tarvelo_codcompeticion"));
        QCOMPARE(code, QString::number(summary.configuredCompetition));
        QCOMPARE(summary.competitions, 1);
        QVERIFY(summary.categories >= 6 && summary.categories <= 12);
        // The count covers the whole table, which equals the configured competition's schedule
        // because there is one competition.
        QCOMPARE(generated.scalar(QStringLiteral("SELECT COUNT(*) FROM tarvelo")).toInt(),
                 summary.scheduleRows);
        QVERIFY(summary.scheduleRows >= 40 && summary.scheduleRows <= 60);
        QVERIFY(!generated
                     .scalar(QStringLiteral("SELECT descripcion FROM competiciones WHERE codigo "
                                            "= %1")
                                 .arg(code))
                     .toString()
                     .isEmpty());

        // Letters A to I (some in lower case), their timing columns filled in.
        Recordset letters = generated.db().openRecordset(
            QStringLiteral("SELECT DISTINCT id_categoria FROM categorias"));
        for (; !letters.eof(); letters.moveNext()) {
            const QString letter = letters.field(0).toString();
            QVERIFY2(QRegularExpression(QStringLiteral("^[A-Ia-i]$")).match(letter).hasMatch(),
                     qPrintable(letter));
            // The column name is the prefix and the capital letter, so a category stored as b is
            // looked up in FinalB and ElimB. Both must be above 0.
            for (const char* prefix : {"Final", "Elim"}) {
                const QVariant minutes = generated.scalar(
                    QStringLiteral("SELECT %1%2 FROM competiciones WHERE codigo = %3")
                        .arg(QLatin1String(prefix), letter.toUpper(), code));
                QVERIFY2(!minutes.isNull() && minutes.toInt() > 0, prefix);
            }
        }
        QVERIFY(generated
                    .scalar(QStringLiteral("SELECT COUNT(*) FROM categorias WHERE "
                                           "dorsales_tanda IS NULL OR dorsales_tanda < 1"))
                    .toInt() == 0);

        // Times of day as "HH:MM" text.
        Recordset horas = generated.db().openRecordset(QStringLiteral("SELECT hora FROM tarvelo"));
        for (; !horas.eof(); horas.moveNext())
            QVERIFY(QRegularExpression(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"))
                        .match(horas.field(0).toString())
                        .hasMatch());

        // Every category goes through rounds 3, 2 and 1 in that order, with its couples entered,
        // and some have a repechage of round 3 between them.
        const QList<Row> day = scheduleOf(generated, QTime(12, 0));
        // Rows are appended in the order of the day, so each list keeps the order in which its
        // category dances.
        QMap<int, QList<Row>> byCategory;
        for (const Row& row : day) {
            if (row.numfase != 99)
                byCategory[row.categoria] << row;
        }
        // A category without any round would be absent from the map and make it smaller than the
        // summary says.
        QCOMPARE(byCategory.size(), summary.categories);
        int repechages = 0;
        for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it) {
            QList<int> rounds;
            for (const Row& row : *it) {
                // Round and repechage in one number: round 3 is 30, its repechage 31, round 2 is
                // 20 and the final 10.
                rounds << row.numfase * 10 + row.repesca;
                // The couples are counted for this very round and repechage, so entries in an
                // earlier round do not make up for missing ones here.
                QVERIFY(generated
                            .scalar(QStringLiteral("SELECT COUNT(*) FROM dorsales WHERE "
                                                   "cod_categoria = %1 AND fase = %2 AND "
                                                   "repesca = %3")
                                        .arg(row.categoria)
                                        .arg(row.numfase)
                                        .arg(row.repesca))
                            .toInt() >= 6);
            }
            // Four entries are taken as the case with a repechage. Any other count is compared
            // with the list of three, so a missing or extra round fails there.
            const bool repechage = rounds.size() == 4;
            repechages += repechage ? 1 : 0;
            QCOMPARE(rounds, repechage ? (QList<int>{30, 31, 20, 10}) : (QList<int>{30, 20, 10}));
        }
        QVERIFY(repechages > 0);

        // The opening ceremony opens the day and the first session; a break lies between
        // scored rounds and the round after it opens the next session.
        QCOMPARE(day.first().numfase, 99);
        QCOMPARE(day.first().inicioSesion, 1);
        bool breakFound = false;
        // Starts after the opening ceremony and stops before the last row, because the body reads
        // the neighbours on both sides.
        for (qsizetype i = 1; i + 1 < day.size(); ++i) {
            // A 99 entry straight after a round is taken as a break, and the entry that follows it
            // must open a session.
            if (day[i].numfase == 99 && day[i - 1].numfase != 99) {
                breakFound = true;
                QCOMPARE(day[i + 1].inicioSesion, 1);
            }
        }
        QVERIFY(breakFound);
        // The day also closes with an entry that is no round.
        QCOMPARE(day.last().numfase, 99);
    }

    void roundsBeforeNowAreScoredAndTheRestPending_data() {
        QTest::addColumn<QTime>("now");
        QTest::newRow("midday") << QTime(12, 0);
        // 10:17:45 counts as 10:17, so a round scheduled at 10:17 is still pending.
        QTest::newRow("seconds dropped") << QTime(10, 17, 45);
        QTest::newRow("just after midnight") << QTime(0, 10);
        QTest::newRow("late evening") << QTime(23, 50);
    }
    void roundsBeforeNowAreScoredAndTheRestPending() {
        QFETCH(QTime, now);
        GeneratedDatabase generated(11, now);
        // Cut to whole minutes like the schedule, so that the two can be compared.
        const int nowMinute = now.hour() * 60 + now.minute();
        const QList<Row> day = scheduleOf(generated, now);
        // About two fifths of the day before now, at any hour: late in the evening the day runs
        // past midnight, just after midnight it began the evening before.
        const int span = day.last().minute - day.first().minute;
        QVERIFY(span > 0 && span < 24 * 60);
        // With a span of 600 minutes, more than 180 and fewer than 300 of them must lie before
        // now.
        QVERIFY(nowMinute - day.first().minute > span * 3 / 10);
        QVERIFY(nowMinute - day.first().minute < span / 2);
        for (qsizetype i = 1; i < day.size(); ++i)
            QVERIFY(day[i - 1].minute <= day[i].minute);

        // Each round becomes one number, category * 100 + round * 10 + repechage: category 4,
        // round 3, repechage 1 is 431. The numbers cannot clash because rounds here have one
        // digit, the 99 entries being left out.
        QSet<int> pendingExpected;
        int scored = 0;
        for (const Row& row : day) {
            if (row.numfase == 99)
                continue;
            // The limit is strict: a round that starts in the current minute has no scores yet.
            QCOMPARE(row.scores > 0, row.minute < nowMinute);
            if (row.minute < nowMinute)
                ++scored;
            else
                pendingExpected << row.categoria * 100 + row.numfase * 10 + row.repesca;
        }
        QCOMPARE(generated.summary.scoredRounds, scored);
        // The set drops duplicates, so this would also fail if a pending round stood twice in the
        // schedule.
        QCOMPARE(generated.summary.pendingRounds, int(pendingExpected.size()));

        // The board's own pending-groups query agrees: what it lists is at or after now.
        QSet<int> laterMinutes;
        // The query returns plain times of day, so minutes past midnight are folded back into one
        // day first: 1445 becomes 5.
        for (const Row& row : day) {
            if (row.minute >= nowMinute)
                laterMinutes << (row.minute + 24 * 60) % (24 * 60);
        }
        const QString code = generated.cfg(QStringLiteral("tarvelo_codcompeticion"));
        Recordset rs = generated.db().openRecordset(sConsultaPendientes(code, code));
        QSet<int> pending;
        for (; !rs.eof(); rs.moveNext()) {
            // Breaks and ceremonies have no scores to decide by, and they were left out of the
            // expected set too.
            if (rs.field(u"numfase").toInt() == 99)
                continue;
            QVERIFY(laterMinutes.contains(minuteOf(rs.field(u"hora"))));
            pending << rs.field(u"cod_categoria").toInt() * 100 +
                           rs.field(u"numfase").toInt() * 10 + rs.field(u"repesca").toInt();
        }
        // Comparing whole sets catches both a scored round that is still listed and a pending one
        // that is left out.
        QCOMPARE(pending, pendingExpected);
    }

    void everyConfigurationVariableIsSet() {
        GeneratedDatabase generated(5, QTime(12, 0));
        // Together with the check below that each name occurs once, the equal count shows that cfg
        // holds no variable the settings table does not know.
        QCOMPARE(generated.scalar(QStringLiteral("SELECT COUNT(*) FROM cfg")).toInt(),
                 int(settings::all().size()));
        for (const settings::Setting& setting : settings::all()) {
            const QString name = setting.name;
            // The competition code depends on what was generated, so it comes from the summary;
            // the other variables must have the typical value of their setting.
            const QString expected = name == settings::kTarveloCodCompeticion
                                         ? QString::number(generated.summary.configuredCompetition)
                                         : setting.typicalValue();
            QCOMPARE(
                generated
                    .scalar(
                        QStringLiteral("SELECT COUNT(*) FROM cfg WHERE variable = '%1'").arg(name))
                    .toInt(),
                1);
            QCOMPARE(generated.cfg(name), expected);
        }
        // Written out because the loop above takes its expected values from the settings table and
        // would follow a change made there.
        QCOMPARE(generated.cfg(QStringLiteral("Control_tarvelo")), QStringLiteral("Auto"));
        QCOMPARE(generated.cfg(QStringLiteral("generar_tarvelo")), QStringLiteral("S"));
        QCOMPARE(generated.cfg(QStringLiteral("msg_bienvenida")), QString());
    }

    void categoryCodesAreUniqueAcrossCompetitions() {
        demo::DemoSize size = *demo::demoSize(QStringLiteral("demo"));
        // Starts from the demo size and changes two figures, so the rest of the size stays as in
        // the other tests.
        size.competitions = 3;
        size.categoriesPerCompetition = 4;
        GeneratedDatabase generated(9, QTime(12, 0), size);
        QCOMPARE(generated.scalar(QStringLiteral("SELECT COUNT(*) FROM competiciones")).toInt(), 3);
        // The inner query finds categories whose rounds lie in more than one competition; there
        // must be none. Scores are looked up by category, round and repechage without the
        // competition, so a shared code would mix them.
        QCOMPARE(generated
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT cod_categoria FROM "
                                            "tarvelo WHERE numfase < 99 GROUP BY cod_categoria "
                                            "HAVING COUNT(DISTINCT cod_competicion) > 1)"))
                     .toInt(),
                 0);
        // 3 competitions of 4 categories make 12 different codes.
        QCOMPARE(generated
                     .scalar(QStringLiteral("SELECT COUNT(DISTINCT cod_categoria) FROM tarvelo "
                                            "WHERE numfase < 99"))
                     .toInt(),
                 12);
        QCOMPARE(generated
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM competiciones WHERE codigo = "
                                            "%1")
                                 .arg(generated.cfg(QStringLiteral("tarvelo_codcompeticion"))))
                     .toInt(),
                 1);
        // Each of the three competitions has 99 entries of its own, not just the configured one.
        QCOMPARE(generated
                     .scalar(QStringLiteral("SELECT COUNT(DISTINCT cod_competicion) FROM tarvelo "
                                            "WHERE numfase = 99"))
                     .toInt(),
                 3);
    }

    void theCompetitionSizeHoldsAFullDay() {
        GeneratedDatabase generated(1, QTime(12, 0),
                                    *demo::demoSize(QStringLiteral("competition")));
        const demo::DemoSummary& summary = generated.summary;
        // Ranges and not exact figures, so the generator's random choices may change as long as
        // the day keeps its size.
        QVERIFY(summary.scheduleRows >= 250 && summary.scheduleRows <= 350);
        QVERIFY(summary.round99Rows >= 10 && summary.round99Rows <= 14);
        QVERIFY(summary.scores >= 10000 && summary.scores <= 30000);
        QVERIFY(summary.couples >= 4000 && summary.couples <= 6000);
        // The summary's totals must match what was really written to the tables.
        QCOMPARE(generated.scalar(QStringLiteral("SELECT COUNT(*) FROM puntuaciones")).toLongLong(),
                 summary.scores);
        QCOMPARE(generated.scalar(QStringLiteral("SELECT COUNT(*) FROM dorsales")).toLongLong(),
                 summary.couples);
        // An unknown size name gives an empty optional and not a default size.
        QVERIFY(!demo::demoSize(QStringLiteral("huge")));
        // Only the figures of this size are checked; no database is generated from it.
        QCOMPARE(demo::demoSize(QStringLiteral("season"))->competitions, 50);
    }

    void anExistingFileIsRefusedAndLeftAlone() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("existing.db"));
        {
            // The inner block closes the file, so its bytes are on disk before the generator meets
            // the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a database");
        }
        QVERIFY_THROWS_EXCEPTION(
            Failure,
            demo::generateDemo(path, 1, *demo::demoSize(QStringLiteral("demo")), QTime(12, 0)));
        // The failure alone would not show that the file was spared, so its bytes are read again:
        // it must not have been emptied, replaced or extended.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not a database"));
    }
};

// A QCoreApplication is enough here, as the tests work on files and SQL and show nothing.
QTEST_GUILESS_MAIN(TestDemoGenerator)
#include "tst_demogenerator.moc"

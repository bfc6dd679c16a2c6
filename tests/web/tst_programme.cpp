/*
 * Builds small competition databases, reads them with readProgramme and compares the resulting
 * rows with the board's own query, with times worked out by hand and with a couple's JSON answer.
 * Most tests fill a Fixture with settings, schedule and scores first and only then open its file
 * through Opened; one takes its file from the demo generator instead. The Programme is then passed
 * on: addForecast adds expected times to its rows, and makeAnswers turns it into what parejaBody
 * answers from.
 */
#include "data/config.h"
#include "data/queries.h"
#include "data/settings.h"
#include "demo/generator.h"
#include "support/fixture.h"
#include "web/answers.h"
#include "web/prevision.h"
#include "web/programme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tarvelo;
using test::Fixture;
using test::schedule;
using test::score;

namespace {

// A second, read-only connection to a database that is already filled, with the Config that reads
// its settings. The order of the fields matters: cfg is built from db and boxes, so both must be
// declared before it. The constructor's body runs after all three exist, so cfg is created while
// db is still closed.
struct Opened {
    explicit Opened(const QString& path) {
        db.setReadOnly(true);
        db.open(path, false);
    }
    Database db{QStringLiteral("programme-test")};
    RecordingMessageBoxes boxes;
    Config cfg{db, boxes};
};

// Keeps the order of the rows, so comparing the result checks the order as well as the marks.
QStringList pendingOf(const web::Programme& programme) {
    QStringList groups;
    for (const web::ScheduleRow& row : programme.rows) {
        if (row.pendiente)
            groups << row.grupo;
    }
    return groups;
}

// What the board's own pending-groups query returns, in the board's order (a night past
// midnight in the order of the night).
QStringList boardPending(Opened& opened, const QString& code) {
    // The end is tested before the first field is read, so a query with no rows gives an empty
    // list.
    QStringList groups;
    for (Recordset rs = readList(opened.db, pendingGroupsQuery(code, code)); !rs.eof();
         rs.moveNext())
        groups << rs.field(u"grupo").toString();
    return groups;
}

} // namespace

class TestProgramme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The whole day marks pending exactly the rows the board's query returns, in its order.
    void pendingAsTheBoardDecides_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("scores");
        QTest::addColumn<QStringList>("pending");
        // The columns are competition, time, phase, repechage, category, group and phase text. A
        // score names category, phase and repechage, so "1,3,1" belongs to 'A repesca'. Entries
        // with phase 99 are not danced and get no scores of their own. The row of competition 8
        // sits at 10:15, in the middle of the day, to show that it is filtered out.
        const QStringList day = {QStringLiteral("7,'10:00',99,0,0,'Apertura','Ronda'"),
                                 QStringLiteral("7,'10:10',3,0,1,'A primera','Ronda'"),
                                 QStringLiteral("7,'10:20',3,1,1,'A repesca','Ronda'"),
                                 QStringLiteral("7,'10:30',99,0,0,'Descanso','Ronda'"),
                                 QStringLiteral("7,'10:40',2,0,1,'A semifinal','Ronda'"),
                                 QStringLiteral("7,'10:50',99,0,0,'Trofeos','Ronda'"),
                                 QStringLiteral("8,'10:15',3,0,2,'Otra competición','Ronda'")};
        QTest::newRow("nothing scored")
            << day << QStringList()
            << QStringList{QStringLiteral("Apertura"),    QStringLiteral("A primera"),
                           QStringLiteral("A repesca"),   QStringLiteral("Descanso"),
                           QStringLiteral("A semifinal"), QStringLiteral("Trofeos")};
        QTest::newRow("first round scored: the opening goes with it")
            << day << QStringList{QStringLiteral("1,3,0")}
            << QStringList{QStringLiteral("A repesca"), QStringLiteral("Descanso"),
                           QStringLiteral("A semifinal"), QStringLiteral("Trofeos")};
        // 'A primera' at 10:10 comes before the scored 10:20 round and stays, because a danced
        // round goes only by its own score. 'Apertura' at 10:00 has no score to wait for, so the
        // later one takes it away.
        QTest::newRow("repechage scored only: the round without it stays")
            << day << QStringList{QStringLiteral("1,3,1")}
            << QStringList{QStringLiteral("A primera"), QStringLiteral("Descanso"),
                           QStringLiteral("A semifinal"), QStringLiteral("Trofeos")};
        // The scored round is at 10:40, so 'Apertura' at 10:00 and 'Descanso' at 10:30 go
        // together, while 'Trofeos' at 10:50 comes after it and stays.
        QTest::newRow("a later round scored takes every round-99 entry before it")
            << day << QStringList{QStringLiteral("1,2,0")}
            << QStringList{QStringLiteral("A primera"), QStringLiteral("A repesca"),
                           QStringLiteral("Trofeos")};
        // Nothing is scheduled after 'Trofeos', so no score can take it away and the list does not
        // become empty.
        QTest::newRow("the last round-99 entry never goes")
            << day
            << QStringList{QStringLiteral("1,3,0"), QStringLiteral("1,3,1"),
                           QStringLiteral("1,2,0")}
            << QStringList{QStringLiteral("Trofeos")};
        // Category 2 has a round only in competition 8. Its score at 10:15 does not even remove
        // 'Apertura', which is earlier but belongs to competition 7.
        QTest::newRow("scores of another competition's category count by category alone")
            << day << QStringList{QStringLiteral("2,3,0")}
            << QStringList{QStringLiteral("Apertura"),    QStringLiteral("A primera"),
                           QStringLiteral("A repesca"),   QStringLiteral("Descanso"),
                           QStringLiteral("A semifinal"), QStringLiteral("Trofeos")};
    }
    void pendingAsTheBoardDecides() {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, scores);
        QFETCH(QStringList, pending);
        Fixture fixture;
        fixture.setCfg(settings::kTarveloCodCompeticion, QStringLiteral("7"));
        schedule(fixture, rows);
        score(fixture, scores);
        // Opened after the settings, schedule and scores are in, since this connection cannot
        // write.
        Opened opened(fixture.path());
        const web::Programme programme = web::readProgramme(opened.db, opened.cfg);
        QCOMPARE(pendingOf(programme), pending);
        // The first comparison checks against the list written by hand, this one against the
        // board's query on the same data. Together they show that the two agree and that neither
        // is wrong in the same way.
        QCOMPARE(pendingOf(programme), boardPending(opened, QStringLiteral("7")));
        QCOMPARE(programme.rows.size(), rows.size() - 1); // the other competition's row is out
        // siguiente is an index into all the rows, played ones included, and not into the pending
        // list. Every case leaves something pending, so first() has a value.
        QCOMPARE(programme.rows.at(programme.siguiente).grupo, pending.first());
    }

    // The same on a generated competition day, with hundreds of scores behind it.
    void pendingAsTheBoardDecidesOnADemoDay() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("demo.db"));
        const auto summary = demo::generateDemo(
            path, 11, *demo::demoSize(QStringLiteral("competition")), QTime(17, 30));
        Opened opened(path);
        const web::Programme programme = web::readProgramme(opened.db, opened.cfg);
        const QStringList pending = pendingOf(programme);
        // The generator chooses the competition's code, so it is taken from its summary.
        QCOMPARE(pending, boardPending(opened, QString::number(summary.configuredCompetition)));
        // Makes sure that the day is under way: with everything pending or nothing pending, the
        // comparison above would prove little.
        QVERIFY(pending.size() > 10 && pending.size() < programme.rows.size());
    }

    // The forecast learns from the journal's day: two rounds of letter A that took 9 minutes
    // for an estimate of 5 make the next ones of A (and, less, of the unseen letter B) longer
    // than the timetable; without a journal the timetable's lengths are chained from the
    // corrected time of the round on the floor.
    void theForecastLearnsFromTheJournal() {
        Fixture fixture;
        fixture.setCfg(settings::kTarveloCodCompeticion, QStringLiteral("7"));
        // Three minutes late: A3 at 10:12 is corrected to 10:15 and B4 at 10:18 to 10:21.
        fixture.setCfg(settings::kDifHora, QStringLiteral("3"));
        fixture.exec(QStringLiteral(
            "INSERT INTO competiciones (codigo, descripcion, ElimA, ElimB) VALUES (7, 'O', 5, 5);"
            "INSERT INTO categorias (codigo, descripcion, id_categoria, dorsales_tanda) VALUES "
            "(1, 'A1', 'A', 12);"
            "INSERT INTO categorias (codigo, descripcion, id_categoria, dorsales_tanda) VALUES "
            "(2, 'A2', 'A', 12);"
            "INSERT INTO categorias (codigo, descripcion, id_categoria, dorsales_tanda) VALUES "
            "(3, 'A3', 'A', 12);"
            "INSERT INTO categorias (codigo, descripcion, id_categoria, dorsales_tanda) VALUES "
            "(4, 'B4', 'B', 12)"));
        schedule(fixture, {QStringLiteral("7,'10:00',2,0,1,'A1','Semifinal'"),
                           QStringLiteral("7,'10:06',2,0,2,'A2','Semifinal'"),
                           QStringLiteral("7,'10:12',2,0,3,'A3','Semifinal'"),
                           QStringLiteral("7,'10:18',2,0,4,'B4','Semifinal'")});
        // A1 and A2 are scored, which leaves A3 and B4 pending and accounts for the two forecasts
        // expected below.
        score(fixture, {QStringLiteral("1,2,0"), QStringLiteral("2,2,0")});
        journal::Section section;
        section.competition = QStringLiteral("7");
        section.date = QDate(2026, 5, 9);
        // For c = 1 the round is scheduled at 10:00 and seen at 10:09; for c = 2 it is scheduled
        // at 10:06 and seen at 10:18. The two sightings are 9 minutes apart, against an estimate
        // of 5.
        for (int c = 1; c <= 2; ++c) {
            journal::RoundRecord record;
            record.round.categoria = qint16(c);
            record.round.fase = 2;
            record.round.grupo = QStringLiteral("A%1").arg(c);
            record.round.hora = QTime(10, 0).addSecs(6 * 60 * (c - 1));
            record.round.letter = QStringLiteral("A");
            record.round.columnMinutes = 5;
            record.round.minutes = 5;
            record.seen = {QDateTime(section.date, QTime(10, 0).addSecs(9 * 60 * c), Qt::UTC),
                           15000};
            section.rounds << record;
        }
        Opened opened(fixture.path());
        // Reads the programme afresh on each call because addForecast changes it; otherwise the
        // second run would start with the first one's forecasts. A null day means that there is no
        // journal. Each pending row with a forecast becomes one text: expected time, then the
        // start and the end of its band.
        auto forecastOf = [&](const journal::Section* day) {
            web::Programme programme = web::readProgramme(opened.db, opened.cfg);
            web::addForecast(programme, opened.db, opened.cfg, QTime(10, 20), day);
            QStringList out;
            for (const web::ScheduleRow& row : programme.rows) {
                if (row.pendiente && row.prevision)
                    out << row.prevision->hora + u' ' + row.prevision->desde + u' ' +
                               row.prevision->hasta;
            }
            return out;
        };
        // A3 on the floor since the last first score (10:18); the one round of A measured took
        // 8 minutes for 5, so A3 is expected to take about 8 in all and B4 goes out at about
        // 10:26, the band around it.
        const QStringList learned = forecastOf(&section);
        QCOMPARE(learned.size(), 2);
        QVERIFY2(learned[0].startsWith(QStringLiteral("10:18")), qPrintable(learned[0]));
        const QStringList b4 = learned[1].split(u' ');
        // Times with two-digit hours and minutes sort as text just as they do on the clock, as
        // long as they fall on the same day. The window allows A3 between 8 and 10 minutes from
        // 10:18.
        QVERIFY2(b4[0] >= QStringLiteral("10:26") && b4[0] <= QStringLiteral("10:28"),
                 qPrintable(learned[1]));
        // The expected time must lie strictly inside its band, so a band of zero width fails.
        QVERIFY(b4[1] < b4[0] && b4[0] < b4[2]);
        // Without a journal: A3 taken as begun at its corrected time (10:15), 6 minutes.
        const QStringList timetable = forecastOf(nullptr);
        QCOMPARE(timetable.size(), 2);
        QVERIFY2(timetable[0].startsWith(QStringLiteral("10:15")), qPrintable(timetable[0]));
        // The 6 minutes are the gap in the timetable between A3 and B4, not the 5 of the ElimA
        // column: 10:15 plus 6 gives 10:21.
        QVERIFY2(timetable[1].startsWith(QStringLiteral("10:21")), qPrintable(timetable[1]));
    }

    void correctedTimesAndCouples() {
        Fixture fixture;
        // Blanks around the code are accepted; the rows of competition 7 are still found.
        fixture.setCfg(settings::kTarveloCodCompeticion, QStringLiteral(" 7 "));
        fixture.setCfg(settings::kDifHora, QStringLiteral("-15"));
        schedule(fixture, {QStringLiteral("7,'00:10',3,1,1,'A repesca','Ronda'"),
                           QStringLiteral("7,'10:40',2,0,1,'A semifinal','Ronda'")});
        // Couple 42 is entered in three rounds, of which the schedule holds two; couple 43 is only
        // in the semifinal.
        fixture.exec(QStringLiteral(
            "INSERT INTO competiciones (codigo, descripcion) VALUES (7, 'Open de Prueba');"
            "INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES (1, 3, 1, 42);"
            "INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES (1, 2, 0, 42);"
            "INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES (1, 1, 0, 42);"
            "INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES (1, 2, 0, 43)"));
        Opened opened(fixture.path());
        const web::Programme programme = web::readProgramme(opened.db, opened.cfg);
        QCOMPARE(programme.competicion, QStringLiteral("Open de Prueba"));
        QCOMPARE(programme.rows.at(0).hora, QStringLiteral("00:10"));
        // Ten past midnight less 15 minutes wraps round to 23:55; it neither goes negative nor
        // stays at 00:00.
        QCOMPARE(programme.rows.at(0).corregida, QStringLiteral("23:55"));
        // The key is category, phase and repechage, in that order.
        QCOMPARE(programme.rows.at(0).round, (web::RoundKey{1, 3, 1}));
        // Couple 42 is entered in both scheduled rounds; a round that is not on this
        // competition's schedule (the final) is not one of its rounds here.
        QCOMPARE(programme.parejas.value(42), (QList<web::RoundKey>{{1, 3, 1}, {1, 2, 0}}));

        // A default BoardState will do, because what is checked here comes from the programme.
        const auto answers = web::makeAnswers(programme, BoardState{}, QTime(10, 0));
        const auto body = web::parejaBody(*answers, 43);
        QVERIFY(body);
        const QJsonArray rondas =
            QJsonDocument::fromJson(body->bytes).object().value(QStringLiteral("rondas")).toArray();
        QCOMPARE(rondas.size(), 1);
        QCOMPARE(rondas.at(0)[QStringLiteral("grupo")].toString(), QStringLiteral("A semifinal"));
        // 10:40 less the same 15 minutes.
        QCOMPARE(rondas.at(0)[QStringLiteral("corregida")].toString(), QStringLiteral("10:25"));
        // A number entered in no round gets no body at all, instead of one with an empty list.
        QVERIFY(!web::parejaBody(*answers, 44));
    }

    void aCodeThatIsNoWholeNumberIsRefusedBeforeAnyQuery_data() {
        // Three of these begin with a valid 7. The code must be refused as a whole and not cut
        // down to its leading digits.
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << QString();
        QTest::newRow("always true") << QStringLiteral("7 OR 1=1");
        QTest::newRow("quote") << QStringLiteral("7'");
        QTest::newRow("decimal") << QStringLiteral("7.5");
    }
    void aCodeThatIsNoWholeNumberIsRefusedBeforeAnyQuery() {
        QFETCH(QString, code);
        Fixture fixture;
        fixture.setCfg(settings::kTarveloCodCompeticion, code);
        Opened opened(fixture.path());
        try {
            web::readProgramme(opened.db, opened.cfg);
            // Reached only if nothing was thrown; without it, a code that was accepted would let
            // the test pass.
            QFAIL("the programme was read");
        } catch (const Failure& failure) {
            // The number tells this refusal apart from other failures, such as one raised by the
            // database for a broken query.
            QCOMPARE(failure.number(), FailureNumber::TypeMismatch);
        }
    }

    void theGeneratedScheduleWhenTheBoardReadsIt() {
        Fixture fixture;
        // With these two settings the rows come from TarveloGenerado and not from the timetable
        // the other tests fill.
        fixture.setCfg(settings::kGenerarTarvelo, QStringLiteral("N"));
        fixture.setCfg(settings::kTarveloGenerado, QStringLiteral("S"));
        fixture.exec(QStringLiteral(
            "INSERT INTO TarveloGenerado (posicion, hora, numfase, repesca, cod_categoria, grupo, "
            "fase) VALUES (2, '11:00', 1, 0, 1, 'Segundo', 'Final');"
            "INSERT INTO TarveloGenerado (posicion, hora, numfase, repesca, cod_categoria, grupo, "
            "fase) VALUES (1, '12:00', 1, 0, 2, 'Primero', 'Final')"));
        Opened opened(fixture.path());
        const web::Programme programme = web::readProgramme(opened.db, opened.cfg);
        // 'Primero' was inserted second and has the later time, 12:00 against 11:00, but its
        // posicion is 1: that column sets the order, not the time or the order of insertion.
        QCOMPARE(pendingOf(programme),
                 (QStringList{QStringLiteral("Primero"), QStringLiteral("Segundo")}));
        // Nothing is scored, so the next round is the very first row.
        QCOMPARE(programme.siguiente, 0);
    }
};

QTEST_GUILESS_MAIN(TestProgramme)
#include "tst_programme.moc"

/*
 * Runs the schedule queries on an SQLite file and checks which groups come back and in what order.
 * A Fixture supplies the file: rows and scores go in through it, then a Database opens the same
 * path, and groupsOf reduces the result to a list of names. Where the competition code comes from
 * the cfg table, a Config sits between database and query. Two rules run through the pending
 * cases: an ordinary round leaves the list once it is scored, and a round-99 entry leaves once
 * something later in the day is.
 */
#include "data/config.h"
#include "data/database.h"
#include "data/queries.h"
#include "data/settings.h"
#include "support/fixture.h"

#include <QTest>

#include <string_view>
#include <tuple>

using namespace tarvelo;
using test::Fixture;
using test::schedule;
using test::score;

namespace {

// Names keep the order of the rows, so one comparison checks selection and sorting together; no
// rows give an empty list.
QStringList groupsOf(Recordset rs) {
    QStringList groups;
    for (; !rs.eof(); rs.moveNext())
        groups << rs.field(u"grupo").toString();
    return groups;
}

} // namespace

// Qt Test runs the private slots. A slot ending in _data fills the table for the slot of the same
// name, which runs once per row and fetches columns by name, so renaming either means changing
// both.
class TestQueries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The whole text is pinned, down to the two blanks after OR. An entry with numfase below 99 is
    // pending while no score has its round, repesca and category; one with 99 while no later entry
    // of the competition is scored. The second branch compares one packed number,
    // category*100+round*10+repesca: category 1, round 3, repesca 0 gives 130.
    void pendingGroupsQueryText() {
        QCOMPARE(sConsultaPendientes(QStringLiteral("7"), QStringLiteral("7")),
                 QStringLiteral(
                     "SELECT * FROM tarvelo AS h WHERE cod_competicion =7 AND ((h.numfase < 99 "
                     "AND (SELECT COUNT(*) FROM puntuaciones WHERE fase = h.numfase AND repesca "
                     "= h.repesca AND cod_categoria = h.cod_categoria)=0) OR  (h.numfase = 99 "
                     "AND (SELECT COUNT(*) FROM puntuaciones p WHERE "
                     "p.cod_categoria*100+p.fase*10+p.repesca IN (SELECT "
                     "cod_categoria*100+numfase*10+repesca FROM tarvelo h1 WHERE h1.hora >h.hora "
                     "and h1.cod_competicion = 7)) = 0) ) ORDER BY hora;"));
        // Each read of the code goes to its own place.
        QVERIFY(sConsultaPendientes(QStringLiteral("-3"), QStringLiteral("12"))
                    .contains(QStringLiteral("cod_competicion =-3 AND")));
        QVERIFY(sConsultaPendientes(QStringLiteral("-3"), QStringLiteral("12"))
                    .contains(QStringLiteral("h1.cod_competicion = 12))")));
    }

    // Some of these would change the meaning of the SQL if spliced in. With 7 OR 1=1, AND binds
    // tighter than OR, so the competition filter would no longer hold back the rows of others.
    void codesThatAreNoWholeNumberNeverReachTheDatabase_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty (missing variable)") << QString();
        QTest::newRow("always true") << QStringLiteral("7 OR 1=1");
        QTest::newRow("second statement") << QStringLiteral("7; DROP TABLE tarvelo");
        QTest::newRow("quote") << QStringLiteral("7'");
        QTest::newRow("blank inside") << QStringLiteral("7 5");
        QTest::newRow("blank after the sign") << QStringLiteral("- 7");
        QTest::newRow("decimal") << QStringLiteral("7.5");
        QTest::newRow("hexadecimal") << QStringLiteral("&H7");
        // Blanks and tabs around a code are accepted, a line feed is not.
        QTest::newRow("line feed after") << QStringLiteral("7\n");
    }
    void codesThatAreNoWholeNumberNeverReachTheDatabase() {
        QFETCH(QString, code);
        Fixture fixture;
        fixture.setCfg(settings::kTarveloCodCompeticion, code);
        Database db;
        db.open(fixture.path(), false);
        RecordingMessageBoxes boxes;
        Config cfg(db, boxes);
        try {
            sConsultaPendientes(cfg);
            QFAIL("the query was built");
        } catch (const Failure& failure) {
            QCOMPARE(failure.number(), FailureNumber::TypeMismatch);
            QVERIFY(failure.description().contains(QStringLiteral("tarvelo_codcompeticion")));
        }
        QCOMPARE(fixture
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                            "'tarvelo'"))
                     .toInt(),
                 1);
    }

    // Blanks around the code are part of the code as stored: spliced unchanged, and the query
    // selects the competition.
    void codesWithBlanksAroundThemAreSplicedAsStored_data() {
        // SQL skips blanks and tabs between tokens and reads +7 as 7, so these texts work without
        // being trimmed first.
        QTest::addColumn<QString>("code");
        QTest::newRow("blank after") << QStringLiteral("7 ");
        QTest::newRow("blank before") << QStringLiteral(" 7");
        QTest::newRow("plus sign, blanks and a tab") << QStringLiteral(" +7\t ");
    }
    void codesWithBlanksAroundThemAreSplicedAsStored() {
        QFETCH(QString, code);
        Fixture fixture;
        // Competition 8 is earlier in the day and unscored, so it would head the list if the
        // filter on the code failed.
        schedule(fixture, {QStringLiteral("7,'10:00',1,0,1,'Siete','Ronda'"),
                           QStringLiteral("8,'09:00',1,0,2,'Ocho','Ronda'")});
        fixture.setCfg(settings::kTarveloCodCompeticion, code);
        Database db;
        db.open(fixture.path(), false);
        RecordingMessageBoxes boxes;
        Config cfg(db, boxes);
        const QString sql = sConsultaPendientes(cfg);
        QVERIFY(sql.contains(QStringLiteral("cod_competicion =") + code + QStringLiteral(" AND")));
        QVERIFY(
            sql.contains(QStringLiteral("h1.cod_competicion = ") + code + QStringLiteral("))")));
        QCOMPARE(groupsOf(db.openRecordset(sql)), QStringList{QStringLiteral("Siete")});
    }

    // Rows are competition, time, numfase, repesca, category, group and fase; scores are category,
    // round and repesca. Score 1,3,1 therefore belongs to row 1,'10:10',3,1,1: category 1, round
    // 3, repesca 1.
    void pendingGroups_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("scores");
        QTest::addColumn<QStringList>("expected");
        const QStringList rounds = {
            QStringLiteral("1,'10:00',3,0,1,'Cuartos','Ronda'"),
            QStringLiteral("1,'10:10',3,1,1,'Repesca','Ronda'"),
            QStringLiteral("1,'11:00',1,0,1,'Final','Ronda'"),
        };
        QTest::newRow("nothing scored, time order")
            << QStringList{rounds[2], rounds[0], rounds[1]} << QStringList{}
            << QStringList{QStringLiteral("Cuartos"), QStringLiteral("Repesca"),
                           QStringLiteral("Final")};
        QTest::newRow("repechage scores take off the repechage only")
            << rounds << QStringList{QStringLiteral("1,3,1")}
            << QStringList{QStringLiteral("Cuartos"), QStringLiteral("Final")};
        QTest::newRow("round scores leave the repechage")
            << rounds << QStringList{QStringLiteral("1,3,0")}
            << QStringList{QStringLiteral("Repesca"), QStringLiteral("Final")};
        QTest::newRow("scores of another category count for nothing")
            << rounds << QStringList{QStringLiteral("2,3,0"), QStringLiteral("2,1,0")}
            << QStringList{QStringLiteral("Cuartos"), QStringLiteral("Repesca"),
                           QStringLiteral("Final")};

        const QStringList withBreaks = {
            QStringLiteral("1,'09:00',99,0,0,'Apertura','Ronda'"),
            QStringLiteral("1,'10:00',3,0,1,'Cuartos','Ronda'"),
            QStringLiteral("1,'10:30',99,0,0,'Descanso','Ronda'"),
            QStringLiteral("1,'11:00',1,0,2,'Final','Ronda'"),
            QStringLiteral("1,'23:00',99,0,0,'Trofeos','Ronda'"),
        };
        QTest::newRow("round-99 entries stay until a later appearance is scored")
            << withBreaks << QStringList{}
            << QStringList{QStringLiteral("Apertura"), QStringLiteral("Cuartos"),
                           QStringLiteral("Descanso"), QStringLiteral("Final"),
                           QStringLiteral("Trofeos")};
        // Score 2,1,0 packs to 210, the Final at 11:00. The entries of 09:00 and 10:30 are before
        // it and leave, although Cuartos at 10:00 is still unscored and stays; nothing is later
        // than Trofeos.
        QTest::newRow("any later appearance counts, not only the next")
            << withBreaks << QStringList{QStringLiteral("2,1,0")}
            << QStringList{QStringLiteral("Cuartos"), QStringLiteral("Trofeos")};
        QTest::newRow("the first score after it takes off only the earlier entries")
            << withBreaks << QStringList{QStringLiteral("1,3,0")}
            << QStringList{QStringLiteral("Descanso"), QStringLiteral("Final"),
                           QStringLiteral("Trofeos")};
        QTest::newRow("the last entry of the day never leaves")
            << withBreaks << QStringList{QStringLiteral("1,3,0"), QStringLiteral("2,1,0")}
            << QStringList{QStringLiteral("Trofeos")};
        // The subquery asks for h1.hora > h.hora: with both rows at 10:00 the scored Final leaves
        // and the pause does not.
        QTest::newRow("an appearance at the same time is not later")
            << QStringList{QStringLiteral("1,'10:00',99,0,0,'Pausa','Ronda'"),
                           QStringLiteral("1,'10:00',1,0,1,'Final','Ronda'")}
            << QStringList{QStringLiteral("1,1,0")} << QStringList{QStringLiteral("Pausa")};
        // Category 1, round 12 packs to 100+120+0 = 220, and category 2, round 2 to 200+20+0 =
        // 220. The score of the second takes the pause away, but Ronda 12 stays, because ordinary
        // rounds are compared column by column.
        QTest::newRow("packed numbers collide: category 1 round 12 and category 2 round 2")
            << QStringList{QStringLiteral("1,'10:00',99,0,0,'Pausa','Ronda'"),
                           QStringLiteral("1,'10:30',12,0,1,'Ronda 12','Ronda'")}
            << QStringList{QStringLiteral("2,2,0")} << QStringList{QStringLiteral("Ronda 12")};
        // Scores carry no competition. Score 6,1,0 belongs to the 11:00 row of competition 8,
        // later than Pausa 7, so the pause would leave if the subquery did not filter by
        // competition too.
        QTest::newRow("only the configured competition")
            << QStringList{QStringLiteral("7,'10:00',99,0,0,'Pausa 7','Ronda'"),
                           QStringLiteral("8,'09:00',1,0,5,'Final 8','Ronda'"),
                           QStringLiteral("8,'11:00',1,0,6,'Otra final 8','Ronda'"),
                           QStringLiteral("7,'12:00',1,0,9,'Final 7','Ronda'")}
            << QStringList{QStringLiteral("6,1,0")}
            << QStringList{QStringLiteral("Pausa 7"), QStringLiteral("Final 7")};
        // 100 is neither below 99 nor equal to it, and a comparison with NULL is not true in SQL,
        // so both branches miss these rows.
        QTest::newRow("rounds above 99 or without a number never show")
            << QStringList{QStringLiteral("7,'10:00',100,0,1,'Cien','Ronda'"),
                           QStringLiteral("7,'10:05',NULL,0,1,'Sin ronda','Ronda'"),
                           QStringLiteral("7,'10:10',98,0,1,'Ronda 98','Ronda'")}
            << QStringList{} << QStringList{QStringLiteral("Ronda 98")};
    }
    void pendingGroups() {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, scores);
        QFETCH(QStringList, expected);
        Fixture fixture;
        schedule(fixture, rows);
        score(fixture, scores);
        // The first field of the first row is the competition asked for, so a case needs at least
        // one row and must begin with one of that competition.
        const QString code = rows.constFirst().section(QLatin1Char(','), 0, 0);
        Database db;
        db.open(fixture.path(), false);
        QCOMPARE(groupsOf(db.openRecordset(sConsultaPendientes(code, code))), expected);
        // The quicker form the web service and the forecast ask: the same rows in every case.
        QCOMPARE(groupsOf(db.openRecordset(pendingGroupsQueryByExistence(code).sql)), expected);
    }

    // Groups that share a time (or a position) come in the order of their own values, however
    // the database reads them. Here the tables are views whose first column is the group, and
    // SQLite reads tied rows in storage order: "B" before "A".
    void tiedGroupsComeInTheOrderOfTheirValues_data() {
        QTest::addColumn<bool>("generated");
        QTest::newRow("pending groups") << false;
        QTest::newRow("generated schedule") << true;
    }
    void tiedGroupsComeInTheOrderOfTheirValues() {
        QFETCH(bool, generated);
        Fixture fixture;
        // A view takes over each table name, with grupo as its first column, so the queries run
        // unchanged on rows whose first value decides a tie.
        fixture.exec(QStringLiteral(
            "ALTER TABLE tarvelo RENAME TO horario;"
            "CREATE VIEW tarvelo AS SELECT grupo, id, cod_competicion, hora, numfase, repesca, "
            "cod_categoria, fase, inicio_sesion FROM horario;"
            "ALTER TABLE TarveloGenerado RENAME TO generado;"
            "CREATE VIEW TarveloGenerado AS SELECT grupo, posicion, hora, numfase, repesca, "
            "cod_categoria, fase, inicio_sesion FROM generado"));
        // Rows go into the renamed tables, since a SQLite view takes no INSERT without a trigger.
        // C is first by time and position; B and A tie, and B is stored first.
        for (const char* table : {"horario", "generado"}) {
            for (const auto& [grupo, hora, posicion] :
                 {std::tuple{"C", "09:00", 1}, {"B", "10:00", 2}, {"A", "10:00", 2}}) {
                // The arg calls fill %1 and %2, then %3, then %4 and %5. In %3 the schedule gets
                // competition 7, the generated table its position.
                fixture.exec(
                    QStringLiteral("INSERT INTO %1 (%2, hora, numfase, repesca, "
                                   "cod_categoria, grupo, fase) VALUES "
                                   "(%3, '%4', 1, 0, 1, '%5', 'Final')")
                        .arg(QLatin1String(table),
                             QLatin1String(table == std::string_view("horario") ? "cod_competicion"
                                                                                : "posicion"))
                        .arg(table == std::string_view("horario") ? 7 : posicion)
                        .arg(QLatin1String(hora), QLatin1String(grupo)));
            }
        }
        const ListQuery query = generated
                                    ? generatedScheduleQuery()
                                    : pendingGroupsQuery(QStringLiteral("7"), QStringLiteral("7"));
        Database db;
        db.open(fixture.path(), false);
        const QStringList expected{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")};
        // A plain read has to give the tied rows in another order. If it gave C, A, B by itself,
        // the checks below would pass without readList settling a tie.
        QVERIFY2(groupsOf(db.openRecordset(query.sql)) != expected,
                 "the fixture no longer reads tied rows out of order");
        for (int refresh = 0; refresh < 2; ++refresh) { // read, then the rows kept
            const Recordset rows = readList(db, query);
            QCOMPARE(groupsOf(rows), expected);
        }
    }

    void generatedScheduleIsReadInPositionOrder() {
        Fixture fixture;
        // Inserted as positions 3, 1, 2 with times that run against the positions, so neither
        // insertion order nor time order gives the expected list.
        fixture.exec(QStringLiteral(
            "INSERT INTO TarveloGenerado (posicion, hora, numfase, repesca, cod_categoria, grupo, "
            "fase) VALUES (3, '09:00', 1, 0, 1, 'Tercero', 'Final');"
            "INSERT INTO TarveloGenerado (posicion, hora, numfase, repesca, cod_categoria, grupo, "
            "fase) VALUES (1, '12:00', 1, 0, 2, 'Primero de otra competición', 'Final');"
            "INSERT INTO TarveloGenerado (posicion, hora, numfase, repesca, cod_categoria, grupo, "
            "fase) VALUES (2, '10:00', 2, 0, 3, 'Segundo', 'Semifinal')"));
        // Matches Tercero in category, round and repesca, and would remove it from the pending
        // groups; the generated schedule still lists it.
        fixture.exec(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca) "
                                    "VALUES (1, 1, 0)"));
        Database db;
        db.open(fixture.path(), false);
        QCOMPARE(groupsOf(db.openRecordset(QString::fromLatin1(kConsultaGenerada))),
                 (QStringList{QStringLiteral("Primero de otra competición"),
                              QStringLiteral("Segundo"), QStringLiteral("Tercero")}));
    }
};

QTEST_GUILESS_MAIN(TestQueries)
#include "tst_queries.moc"

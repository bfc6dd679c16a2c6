/*
 * Checks the estimate of how many minutes a round takes, both as the bare number from
 * iDuracionFase and as the parts kept by roundEstimate. The tests fill a fixture database with one
 * competition, a category and its couples, then ask for the estimate. The minutes are a timing
 * column of the competition, chosen by the category's letter and by whether the round is the
 * final, multiplied by the number of heats. A failure on the way gives 7 minutes, while a Null
 * timing or a missing competition gives 0, and the rows keep these two outcomes apart.
 */
#include "delay/roundduration.h"
#include "diag/failure.h"
#include "support/delayfixture.h"

#include <QTest>

using namespace tarvelo;
using tarvelo::test::DelayFixture;

namespace {

// Category of the round under test; the next code, 6, belongs to couples that must not count.
// helpersLeaveFailuresToTheCaller writes this 5 out in its SQL, so the two must change together.
constexpr qint16 kCategoria = 5;

// Competition 1 with timing figures chosen so that each letter tells a different story; the
// column FinalH is gone, as in a database of an older scoring program.
void addCompetition(DelayFixture& fx) {
    // ElimC, 30000, fits in 16 bits but its double does not; ElimE, 40000, does not fit by itself.
    // FinalD and FinalE are halves that round in opposite directions, and FinalF is not a number.
    fx.file.exec(QStringLiteral(
        "INSERT INTO competiciones (codigo, FinalA, ElimA, FinalB, ElimB, FinalC, ElimC, FinalD, "
        "FinalE, ElimE, FinalF, FinalG, ElimG, FinalI) "
        "VALUES (1, 20, 4, 11, 5, 9, 30000, 7.5, 6.5, 40000, 'abc', NULL, NULL, 13);"
        "ALTER TABLE competiciones DROP COLUMN FinalH"));
}

// `couples` couples in the category's round, and others that must not count: another
// category, the next round, and the repechage of the same round.
void addCouples(DelayFixture& fx, int fase, int couples) {
    QStringList rows;
    // Numbers the couples from 0 in each group and adds nothing for a count of 0.
    auto add = [&](int categoria, int ronda, int repesca, int count) {
        for (int i = 0; i < count; ++i)
            rows
                << QStringLiteral("(%1, %2, %3, %4)").arg(categoria).arg(ronda).arg(repesca).arg(i);
    };
    add(kCategoria, fase, 0, couples);
    // Each of these three groups differs from the round under test in one column. If the count
    // ignored that column, a round with 0 couples would get 20 and so 2 heats instead of 1. They
    // also keep the list filled when `couples` is 0, where VALUES without a row would be a syntax
    // error.
    add(kCategoria + 1, fase, 0, 20);
    add(kCategoria, fase + 1, 0, 20);
    add(kCategoria, fase, 1, 20);
    fx.file.exec(
        QStringLiteral("INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) VALUES ") +
        rows.join(QLatin1Char(',')));
}

} // namespace

class TestRoundDuration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void letterOfCategory_data() {
        QTest::addColumn<QString>("idCategoria");
        QTest::addColumn<QString>("letter");
        QTest::newRow("lower-case b") << QStringLiteral("b") << QStringLiteral("B");
        QTest::newRow("last letter") << QStringLiteral("i") << QStringLiteral("I");
        QTest::newRow("J") << QStringLiteral("J") << QStringLiteral("A");
        QTest::newRow("empty") << QString() << QStringLiteral("A");
        QTest::newRow("two letters") << QStringLiteral("AB") << QStringLiteral("A");
        QTest::newRow("blank before") << QStringLiteral(" B") << QStringLiteral("A");
        QTest::newRow("digit") << QStringLiteral("1") << QStringLiteral("A");
    }
    void letterOfCategory() {
        QFETCH(QString, idCategoria);
        QFETCH(QString, letter);
        QCOMPARE(sLetraCategoria(idCategoria), letter);
    }

    void estimate_data() {
        QTest::addColumn<QString>("idCategoria");
        QTest::addColumn<int>("fase");
        QTest::addColumn<QString>("tanda"); // SQL literal; empty: the category has no row
        QTest::addColumn<int>("couples");
        QTest::addColumn<int>("competition");
        QTest::addColumn<int>("minutes");

        // A text because it is pasted into the SQL as it stands; that is why the row with 'doce'
        // brings its own quotes.
        const QString t12 = QStringLiteral("12");
        QTest::newRow("final, lower-case b") << "b" << 1 << t12 << 0 << 1 << 11;
        QTest::newRow("final, J reads A") << "J" << 1 << t12 << 0 << 1 << 20;
        QTest::newRow("final, empty reads A") << "" << 1 << t12 << 0 << 1 << 20;
        QTest::newRow("final, AB reads A") << "AB" << 1 << t12 << 0 << 1 << 20;
        QTest::newRow("final, letter I") << "i" << 1 << t12 << 0 << 1 << 13;
        // Couples are not counted in round 2: 40 of them in round 3 would need 4 heats and 20
        // minutes, not 5.
        QTest::newRow("round 2: one heat whatever the couples") << "b" << 2 << t12 << 40 << 1 << 5;
        QTest::newRow("round 3, 0 couples: 1 heat") << "b" << 3 << t12 << 0 << 1 << 5;
        QTest::newRow("round 3, 12 couples: 1 heat") << "b" << 3 << t12 << 12 << 1 << 5;
        // The rows fit couples / (couples a heat + 1) + 1 in whole numbers: 13 / 13 + 1 = 2 heats,
        // and 26 / 13 + 1 = 3. At 5 minutes a heat that makes 10 and 15.
        QTest::newRow("round 3, 13 couples: 2 heats") << "b" << 3 << t12 << 13 << 1 << 10;
        QTest::newRow("round 3, 25 couples: 2 heats") << "b" << 3 << t12 << 25 << 1 << 10;
        QTest::newRow("round 3, 26 couples: 3 heats") << "b" << 3 << t12 << 26 << 1 << 15;
        QTest::newRow("no category row: 12 a heat") << "b" << 3 << "" << 13 << 1 << 10;
        // With 0 a heat the divisor is 1, so 3 couples give 3 / 1 + 1 = 4 heats of 5 minutes.
        QTest::newRow("0 a heat: couples + 1 heats") << "b" << 4 << "0" << 3 << 1 << 20;
        // With -1 a heat the divisor would be 0, and the whole estimate falls back to 7.
        QTest::newRow("-1 a heat: 7") << "b" << 3 << "-1" << 3 << 1 << 7;
        QTest::newRow("Null a heat: 7") << "b" << 3 << "NULL" << 3 << 1 << 7;
        QTest::newRow("a heat of text: 7") << "b" << 3 << "'doce'" << 3 << 1 << 7;
        // 2 heats of 30000 make 60000, above the 16-bit maximum of 32767. The 7 replaces the whole
        // product and is not multiplied by the heats.
        QTest::newRow("product beyond 16 bits: 7, not per heat") << "c" << 3 << t12 << 13 << 1 << 7;
        QTest::newRow("7.5 rounds to 8") << "d" << 1 << t12 << 0 << 1 << 8;
        QTest::newRow("6.5 rounds to 6") << "e" << 1 << t12 << 0 << 1 << 6;
        QTest::newRow("timing text not a number: 7") << "f" << 1 << t12 << 0 << 1 << 7;
        // A Null timing counts as 0 and is no failure, unlike the text in column F.
        QTest::newRow("timing Null: 0") << "g" << 1 << t12 << 0 << 1 << 0;
        QTest::newRow("timing Null: 0 for any heats") << "g" << 3 << t12 << 26 << 1 << 0;
        QTest::newRow("timing column missing: 7") << "h" << 1 << t12 << 0 << 1 << 7;
        QTest::newRow("no competition row: final 0") << "b" << 1 << t12 << 0 << 9 << 0;
        QTest::newRow("no competition row: heats 0") << "b" << 3 << t12 << 26 << 9 << 0;
    }
    void estimate() {
        QFETCH(QString, idCategoria);
        QFETCH(int, fase);
        QFETCH(QString, tanda);
        QFETCH(int, couples);
        QFETCH(int, competition);
        QFETCH(int, minutes);

        DelayFixture fx;
        addCompetition(fx);
        addCouples(fx, fase, couples);
        // Without this row the category is unknown, which is the case that must use 12 couples a
        // heat.
        if (!tanda.isEmpty())
            fx.file.exec(
                QStringLiteral("INSERT INTO categorias (codigo, id_categoria, dorsales_tanda) "
                               "VALUES (%1, 'X', %2)")
                    .arg(kCategoria)
                    .arg(tanda));

        QCOMPARE(int(iDuracionFase(fx.db, qint16(fase), idCategoria, qint16(competition), 0,
                                   kCategoria)),
                 minutes);
    }

    // The parts a record of the day keeps: what the minutes were made of.
    void estimateParts_data() {
        QTest::addColumn<QString>("idCategoria");
        QTest::addColumn<int>("fase");
        QTest::addColumn<QString>("tanda");
        QTest::addColumn<int>("couples");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("counted");
        // In the final and the semi-final, -1 here and in `counted` means that the figure was not
        // looked up.
        QTest::addColumn<int>("perHeat");
        QTest::addColumn<int>("heats");
        QTest::addColumn<bool>("fellBack");

        QTest::newRow("final: no couples counted")
            << "b" << 1 << "12" << 30 << "B" << 11 << -1 << -1 << 1 << false;
        QTest::newRow("semi-final: one heat")
            << "b" << 2 << "12" << 30 << "B" << 5 << -1 << -1 << 1 << false;
        QTest::newRow("round 3, 26 couples of 12")
            << "b" << 3 << "12" << 26 << "B" << 5 << 26 << 12 << 3 << false;
        QTest::newRow("round 4, 3 couples of 0")
            << "j" << 4 << "0" << 3 << "A" << 4 << 3 << 0 << 4 << false;
        // Here -1 is the stored figure itself, and `fellBack` is what tells this row from a round
        // whose couples were not counted.
        QTest::newRow("-1 a heat falls back")
            << "b" << 3 << "-1" << 3 << "B" << 5 << 3 << -1 << 1 << true;
    }
    void estimateParts() {
        QFETCH(QString, idCategoria);
        QFETCH(int, fase);
        QFETCH(QString, tanda);
        QFETCH(int, couples);

        DelayFixture fx;
        addCompetition(fx);
        addCouples(fx, fase, couples);
        fx.file.exec(QStringLiteral("INSERT INTO categorias (codigo, id_categoria, dorsales_tanda) "
                                    "VALUES (%1, 'X', %2)")
                         .arg(kCategoria)
                         .arg(tanda));

        const RoundEstimate e = roundEstimate(fx.db, qint16(fase), idCategoria, 1, 0, kCategoria);
        // QTEST compares with the column of that name in the current row, so the expected parts
        // need no QFETCH.
        QTEST(e.letter, "letter");
        QTEST(int(e.columnMinutes), "column");
        QTEST(int(e.couples), "counted");
        QTEST(int(e.couplesPerHeat), "perHeat");
        QTEST(int(e.heats), "heats");
        QTEST(e.fellBack, "fellBack");
        // Ties the parts to the total: 26 couples give 5 * 3 = 15, and after a fallback the total
        // is 7 whatever the parts say.
        QCOMPARE(int(e.minutes), e.fellBack ? 7 : e.columnMinutes * e.heats);
        QCOMPARE(e.minutes, iDuracionFase(fx.db, qint16(fase), idCategoria, 1, 0, kCategoria));
    }

    // Only the estimate as a whole turns a failure into 7 minutes.
    void helpersLeaveFailuresToTheCaller() {
        DelayFixture fx;
        addCompetition(fx);
        fx.file.exec(
            QStringLiteral("INSERT INTO categorias (codigo, dorsales_tanda) VALUES (5, NULL)"));

        QVERIFY_THROWS_EXCEPTION(Failure, iDorsalesTanda(fx.db, kCategoria));
        // Category 6 has no row, which gives the default of 12; a row with Null, as above, is a
        // failure.
        QCOMPARE(int(iDorsalesTanda(fx.db, 6)), 12);
        // The three failures differ: a column that is gone, a text that is no number, and 40000,
        // which exceeds 16 bits.
        QVERIFY_THROWS_EXCEPTION(Failure, iValorCompeticion(fx.db, QStringLiteral("FinalH"), 1));
        QVERIFY_THROWS_EXCEPTION(Failure, iValorCompeticion(fx.db, QStringLiteral("FinalF"), 1));
        QVERIFY_THROWS_EXCEPTION(Failure, iValorCompeticion(fx.db, QStringLiteral("ElimE"), 1));
    }
};

QTEST_GUILESS_MAIN(TestRoundDuration)
#include "tst_roundduration.moc"

#include "data/check.h"
#include "data/database.h"
#include "data/schema.h"
#include "data/settings.h"
#include "support/fixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <chrono>

using namespace tarvelo;
using test::Fixture;
using namespace std::chrono_literals;

namespace {

constexpr int kFast = 3600000; // ms: a threshold no query reaches
const QString kRemove = QStringLiteral("<remove>");

// A competition database on which the board runs cleanly: competition 1 with a schedule.
void makeClean(Fixture& fixture) {
    fixture.exec(QStringLiteral(
        "INSERT INTO competiciones (codigo, descripcion, FinalA, ElimA) VALUES (1, 'Open', 8, 5);"
        "INSERT INTO categorias (codigo, descripcion, id_categoria, dorsales_tanda, "
        "rec_parcial_bailes) VALUES (1, 'Adultos', 'A', 12, 0)"));
    test::schedule(fixture, {QStringLiteral("1, '10:00', 2, 0, 1, 'Latino A', 'Semifinal', 1"),
                             QStringLiteral("1, '10:30', 1, 0, 1, 'Latino A', 'Final', 0")});
}

QList<Finding> checkFixture(const Fixture& fixture, std::chrono::milliseconds slowQuery) {
    Database db(QStringLiteral("tst-check"));
    db.open(fixture.path(), false);
    return checkCompetitionDatabase(db, slowQuery);
}

QList<IndexCreation> createMissing(const Fixture& fixture) {
    Database db(QStringLiteral("tst-check-indexes"));
    db.open(fixture.path(), false);
    return createMissingIndexes(db);
}

QStringList texts(const QList<Finding>& findings, Finding::Kind kind) {
    QStringList result;
    for (const Finding& finding : findings) {
        if (finding.kind == kind)
            result << finding.text;
    }
    return result;
}

// The database's content as it stands on disk, write-ahead log included.
QByteArray contentHash(Fixture& fixture) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const char* suffix : {"", "-wal"}) {
        QFile file(fixture.path() + QLatin1String(suffix));
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
    }
    return hash.result();
}

QStringList rowsOf(Fixture& fixture, const QString& sql) {
    QSqlQuery query(fixture.connection());
    if (!query.exec(sql))
        return {QStringLiteral("failed: ") + sql};
    QStringList rows;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << (query.isNull(i) ? QStringLiteral("<null>") : query.value(i).toString());
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

// Everything but the indexes named: schema entries, then the row count of every table.
QStringList everythingBut(Fixture& fixture, const QStringList& indexes) {
    QStringList state =
        rowsOf(fixture, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                       "WHERE name NOT IN ('%1') ORDER BY name")
                            .arg(indexes.join(QStringLiteral("','"))));
    for (const QString& table : fixture.connection().tables())
        state << table + QLatin1Char('=') +
                     fixture.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toString();
    return state;
}

} // namespace

class TestCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCleanDatabaseHasNoFinding() {
        Fixture fixture;
        makeClean(fixture);
        const QList<Finding> findings = checkFixture(fixture, 1h);
        QVERIFY2(findings.isEmpty(),
                 qPrintable(texts(findings, Finding::Kind::Problem).join(u'\n') +
                            texts(findings, Finding::Kind::Advice).join(u'\n')));
    }

    // Each row breaks one thing on a clean database; `problems` and `advices` are the exact
    // numbers of findings of each kind, and `fragment` must be in one of the kind expected (in
    // a problem when there is one). No fragment: nothing may be found at all.
    void eachFaultIsFoundOnce_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value"); // a null text stores Null; kRemove removes the row
        QTest::addColumn<int>("slowMs");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<int>("problems");
        QTest::addColumn<int>("advices");

        const QString none;
        const QString keep = QStringLiteral("<keep>");
        auto cfg = [&](const char* row, const char* variable, const QString& value,
                       const QString& fragment, int problems) {
            QTest::newRow(row) << none << QString::fromUtf8(variable) << value << kFast << fragment
                               << problems << 0;
        };
        auto sql = [&](const char* row, const char* statements, const QString& fragment,
                       int problems, int advices, int slowMs = kFast) {
            QTest::newRow(row) << QString::fromUtf8(statements) << none << keep << slowMs
                               << fragment << problems << advices;
        };

        sql("table missing", "DROP TABLE dorsales", QStringLiteral("Falta la tabla dorsales"), 1,
            0);
        sql("column missing", "ALTER TABLE categorias DROP COLUMN dorsales_tanda",
            QStringLiteral("Falta la columna dorsales_tanda en la tabla categorias"), 1, 0);
        sql("generated schedule missing but not used", "DROP TABLE TarveloGenerado",
            QStringLiteral("Falta la tabla TarveloGenerado"), 0, 1);
        sql("generated schedule missing and used",
            "DROP TABLE TarveloGenerado; UPDATE cfg SET valor = 'N' WHERE variable = "
            "'generar_tarvelo'; UPDATE cfg SET valor = 'S' WHERE variable = 'tarvelo_generado'",
            QStringLiteral("Falta la tabla TarveloGenerado"), 1, 0);
        cfg("cfg variable missing", "retraso_letrero", kRemove,
            QStringLiteral("Falta la variable retraso_letrero"), 1);
        cfg("welcome text missing", "msg_bienvenida", kRemove,
            QStringLiteral("Falta la variable msg_bienvenida"), 1);
        cfg("lower-case s", "avanzar_grupo", QStringLiteral("s"),
            QStringLiteral("avanzar_grupo vale «s»"), 1);
        cfg("blank before S", "generar_tarvelo", QStringLiteral(" S"),
            QStringLiteral("generar_tarvelo vale « S»"), 1);
        cfg("si", "retraso_auto", QStringLiteral("si"), QStringLiteral("retraso_auto vale «si»"),
            1);
        cfg("lower-case n", "act_tarvelo_auto", QStringLiteral("n"),
            QStringLiteral("act_tarvelo_auto vale «n»"), 1);
        cfg("auto", "Control_tarvelo", QStringLiteral("auto"),
            QStringLiteral("Control_tarvelo vale «auto»"), 1);
        cfg("AUTO", "Control_tarvelo", QStringLiteral("AUTO"),
            QStringLiteral("Control_tarvelo vale «AUTO»"), 1);
        cfg("manual mode is legitimate", "Control_tarvelo", QStringLiteral("Manual"), none, 0);
        cfg("N for a flag is legitimate", "avanzar_grupo", QStringLiteral("N"), none, 0);
        cfg("letters in a number", "num_grupos_letrero", QStringLiteral("diez"),
            QStringLiteral("num_grupos_letrero vale «diez», que no empieza por un número"), 1);
        cfg("empty number", "lineas_letrero", QStringLiteral(""),
            QStringLiteral("lineas_letrero vale «», que no empieza por un número"), 1);
        cfg("Null number", "tam_fuente_letrero", QString(),
            QStringLiteral("tam_fuente_letrero vale «», que no empieza por un número"), 1);
        cfg("leading digits read", "num_grupos_letrero", QStringLiteral("12abc"), none, 0);
        cfg("hexadecimal reads", "avance_letrero", QStringLiteral("&H2"), none, 0);
        cfg("point and digit read", "retraso_defecto", QStringLiteral(" .5"), none, 0);
        cfg("negative delay reads", "dif_hora", QStringLiteral("-5"), none, 0);
        cfg("delay too small for a double reads 0", "dif_hora", QStringLiteral("1e-400"), none, 0);
        cfg("default delay too large for a double", "retraso_defecto", QStringLiteral("1e400"),
            QStringLiteral("retraso_defecto vale «1e400», que no cabe en un número"), 1);
        cfg("hexadecimal beyond 32 bits", "num_grupos_letrero", QStringLiteral("&H100000000"),
            QStringLiteral("no cabe en un entero de 16 bits"), 1);
        cfg("letters in the delay", "dif_hora", QStringLiteral("cinco"),
            QStringLiteral("dif_hora vale «cinco»"), 1);
        cfg("16-bit overflow", "tam_fuente_letrero", QStringLiteral("40000"),
            QStringLiteral("no cabe en un entero de 16 bits"), 1);
        cfg("32-bit overflow", "contador_prox_grupos", QStringLiteral("3e10"),
            QStringLiteral("no cabe en un entero de 32 bits"), 1);
        cfg("interval 70000", "intervalo_letrero", QStringLiteral("70000"),
            QStringLiteral("intervalo_letrero vale «70000»: el temporizador"), 1);
        cfg("interval -1", "intervalo_letrero", QStringLiteral("-1"),
            QStringLiteral("intervalo_letrero vale «-1»: el temporizador"), 1);
        cfg("interval 65535", "intervalo_letrero", QStringLiteral("65535"), none, 0);
        cfg("code 7 OR 1=1", "tarvelo_codcompeticion", QStringLiteral("7 OR 1=1"),
            QStringLiteral("«7 OR 1=1», que no es un número entero"), 1);
        cfg("code with a blank before", "tarvelo_codcompeticion", QStringLiteral(" 1"), none, 0);
        cfg("code with blanks and a sign", "tarvelo_codcompeticion", QStringLiteral("+1 \t"), none,
            0);
        cfg("code 1.0", "tarvelo_codcompeticion", QStringLiteral("1.0"),
            QStringLiteral("«1.0», que no es un número entero"), 1);
        cfg("code with a blank inside", "tarvelo_codcompeticion", QStringLiteral("1 0"),
            QStringLiteral("«1 0», que no es un número entero"), 1);
        cfg("code without competition", "tarvelo_codcompeticion", QStringLiteral("2"),
            QStringLiteral("No hay ninguna competición con codigo = 2"), 1);
        cfg("code beyond 16 bits", "tarvelo_codcompeticion", QStringLiteral("40000"),
            QStringLiteral("«40000», que no cabe en un entero de 16 bits"), 1);
        sql("timing column missing", "ALTER TABLE competiciones DROP COLUMN ElimC",
            QStringLiteral("Falta la columna de tiempos ElimC"), 1, 0);
        sql("hora not a time", "UPDATE tarvelo SET hora = 'a las diez' WHERE numfase = 1",
            QStringLiteral("la hora «a las diez»"), 1, 0);
        sql("hora Null", "UPDATE tarvelo SET hora = NULL WHERE numfase = 1",
            QStringLiteral("no es una hora del día"), 1, 0);
        sql("other competitions are not shown",
            "INSERT INTO tarvelo (cod_competicion, hora, numfase, grupo) VALUES (2, 'x', 1, '')",
            none, 0, 0);
        sql("empty grupo", "UPDATE tarvelo SET grupo = '' WHERE numfase = 1",
            QStringLiteral("no tiene grupo"), 1, 0);
        sql("blank grupo", "UPDATE tarvelo SET grupo = '  ' WHERE numfase = 1",
            QStringLiteral("no tiene grupo"), 1, 0);
        sql("Null grupo in every row", "UPDATE tarvelo SET grupo = NULL",
            QStringLiteral("no tiene grupo"), 2, 0);
        sql("duplicate cfg row", "INSERT INTO cfg (variable, valor) VALUES ('dif_hora', 'x')",
            QStringLiteral("dif_hora aparece 2 veces"), 0, 1);
        sql("index missing on a fast database", "DROP INDEX idx_cfg_variable",
            QStringLiteral("Falta el índice recomendado idx_cfg_variable"), 0, 1);
        sql("slow query without its expression index", "DROP INDEX idx_puntuaciones_clave",
            QStringLiteral("falta el índice idx_puntuaciones_clave"), 1, 0, 0);
        sql("slow query names the pending query's indexes only",
            "DROP INDEX idx_puntuaciones_clave; DROP INDEX idx_dorsales_ronda",
            QStringLiteral("falta el índice idx_puntuaciones_clave;"), 1, 1, 0);
        sql("slow query with every index", "", QStringLiteral("no falta ningún índice"), 1, 0, 0);
    }
    void eachFaultIsFoundOnce() {
        QFETCH(QString, sql);
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(int, slowMs);
        QFETCH(QString, fragment);
        QFETCH(int, problems);
        QFETCH(int, advices);

        Fixture fixture;
        makeClean(fixture);
        if (!sql.isEmpty())
            fixture.exec(sql);
        if (!variable.isEmpty()) {
            if (value == kRemove)
                fixture.removeCfg(variable);
            else
                fixture.setCfg(variable, value);
        }

        const QList<Finding> findings = checkFixture(fixture, std::chrono::milliseconds(slowMs));
        const QStringList problemTexts = texts(findings, Finding::Kind::Problem);
        const QStringList adviceTexts = texts(findings, Finding::Kind::Advice);
        const QByteArray all =
            (problemTexts.join(u'\n') + QStringLiteral("\n--\n") + adviceTexts.join(u'\n'))
                .toUtf8();
        QVERIFY2(problemTexts.size() == problems && adviceTexts.size() == advices, all.constData());
        if (!fragment.isEmpty()) {
            const QStringList& where = problems > 0 ? problemTexts : adviceTexts;
            QVERIFY2(where.filter(fragment).size() >= 1, all.constData());
        }
    }

    void theCheckNeverChangesTheDatabase() {
        Fixture fixture;
        makeClean(fixture);
        fixture.exec(
            QStringLiteral("DROP INDEX idx_puntuaciones_clave; DROP INDEX idx_cfg_variable;"
                           "UPDATE tarvelo SET hora = 'a las diez', grupo = '';"
                           "INSERT INTO cfg (variable, valor) VALUES ('dif_hora', '9')"));
        fixture.setCfg(settings::kIntervaloLetrero, QStringLiteral("70000"));
        fixture.setCfg(settings::kControlTarvelo, QStringLiteral("auto"));
        fixture.removeCfg(settings::kRetrasoDefecto);
        fixture.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QByteArray before = contentHash(fixture);
        const QStringList cfgBefore =
            rowsOf(fixture, QStringLiteral("SELECT * FROM cfg ORDER BY rowid"));

        QVERIFY(texts(checkFixture(fixture, 1h), Finding::Kind::Problem).size() > 5);
        // A slow query as well: the query runs, and still nothing is written.
        QVERIFY(!texts(checkFixture(fixture, 0ms), Finding::Kind::Problem)
                     .filter(QStringLiteral("idx_puntuaciones_clave"))
                     .isEmpty());

        QCOMPARE(contentHash(fixture), before);
        QCOMPARE(rowsOf(fixture, QStringLiteral("SELECT * FROM cfg ORDER BY rowid")), cfgBefore);
    }

    void createIndexesCreatesExactlyTheMissingOnes() {
        Fixture fixture;
        makeClean(fixture);
        const QStringList dropped{QStringLiteral("idx_puntuaciones_clave"),
                                  QStringLiteral("idx_tarvelo_competicion")};
        fixture.exec(QStringLiteral("DROP INDEX %1; DROP INDEX %2").arg(dropped[0], dropped[1]));
        const QStringList untouched = everythingBut(fixture, dropped);

        QStringList created;
        for (const IndexCreation& outcome : createMissing(fixture)) {
            QCOMPARE(outcome.outcome, IndexCreation::Outcome::Created);
            created << QString::fromLatin1(outcome.index.name);
        }
        created.sort();
        QCOMPARE(created, dropped);
        for (const QString& name : dropped) {
            QCOMPARE(fixture
                         .scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                                "type = 'index' AND name = '%1'")
                                     .arg(name))
                         .toInt(),
                     1);
        }
        QCOMPARE(everythingBut(fixture, dropped), untouched);

        // The check no longer misses them, even with a threshold every query exceeds.
        const QList<Finding> findings = checkFixture(fixture, 0ms);
        QCOMPARE(texts(findings, Finding::Kind::Advice), QStringList());
        QVERIFY(texts(findings, Finding::Kind::Problem)
                    .filter(QStringLiteral("no falta ningún índice"))
                    .size() == 1);

        QVERIFY(createMissing(fixture).isEmpty());
        QCOMPARE(everythingBut(fixture, dropped), untouched);
    }

    void createIndexesLeavesAnIndexWhoseTableIsMissing() {
        Fixture fixture;
        fixture.exec(QStringLiteral("DROP TABLE dorsales"));
        const QList<IndexCreation> outcomes = createMissing(fixture);
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(QString::fromLatin1(outcomes.first().index.name),
                 QStringLiteral("idx_dorsales_ronda"));
        QCOMPARE(outcomes.first().outcome, IndexCreation::Outcome::TableMissing);
        QCOMPARE(fixture
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                            "'dorsales'"))
                     .toInt(),
                 0);
    }
};

QTEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"

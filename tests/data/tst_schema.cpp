/*
 * Checks what the program may take for granted about a competition database: tables and columns,
 * write-ahead logging, one row per setting, and the indexes behind the pending-groups query. Those
 * tests look at the database a Fixture provides, through its own connection or a Database on the
 * same path. The last two call createCompetitionDatabase themselves and check that a failure
 * leaves the disk as it was.
 */
#include "data/config.h"
#include "data/queries.h"
#include "data/schema.h"
#include "support/fixture.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace tarvelo;
using test::Fixture;

class TestSchema : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One row per table. The test asks only whether a column exists, not for its type, its order
    // or further columns, so the schema may grow without a change here.
    void everyTableAndColumnTheBoardReads_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("tarvelo") << QStringLiteral("tarvelo")
                                 << QStringList{QStringLiteral("cod_competicion"),
                                                QStringLiteral("hora"),
                                                QStringLiteral("numfase"),
                                                QStringLiteral("repesca"),
                                                QStringLiteral("cod_categoria"),
                                                QStringLiteral("grupo"),
                                                QStringLiteral("fase"),
                                                QStringLiteral("inicio_sesion")};
        QTest::newRow("TarveloGenerado")
            << QStringLiteral("TarveloGenerado")
            << QStringList{QStringLiteral("posicion"),      QStringLiteral("hora"),
                           QStringLiteral("numfase"),       QStringLiteral("repesca"),
                           QStringLiteral("cod_categoria"), QStringLiteral("grupo"),
                           QStringLiteral("fase"),          QStringLiteral("inicio_sesion")};
        QTest::newRow("puntuaciones")
            << QStringLiteral("puntuaciones")
            << QStringList{QStringLiteral("cod_categoria"), QStringLiteral("fase"),
                           QStringLiteral("repesca")};
        QTest::newRow("dorsales") << QStringLiteral("dorsales")
                                  << QStringList{QStringLiteral("cod_categoria"),
                                                 QStringLiteral("fase"), QStringLiteral("repesca")};
        QTest::newRow("categorias")
            << QStringLiteral("categorias")
            << QStringList{QStringLiteral("codigo"), QStringLiteral("id_categoria"),
                           QStringLiteral("dorsales_tanda"), QStringLiteral("rec_parcial_bailes")};
        // Two prefixes times nine letters give 18 more columns, FinalA to FinalI and ElimA to
        // ElimI, 20 in all.
        QStringList competiciones{QStringLiteral("codigo"), QStringLiteral("descripcion")};
        for (const char* prefix : {"Final", "Elim"}) {
            for (const char* letter : {"A", "B", "C", "D", "E", "F", "G", "H", "I"})
                competiciones << QLatin1String(prefix) + QLatin1String(letter);
        }
        QTest::newRow("competiciones") << QStringLiteral("competiciones") << competiciones;
        QTest::newRow("cfg") << QStringLiteral("cfg")
                             << QStringList{QStringLiteral("variable"), QStringLiteral("valor")};
    }
    void everyTableAndColumnTheBoardReads() {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        Fixture fixture;
        const QSqlRecord record = fixture.connection().record(table);
        // QSqlDatabase::record gives an empty record for a table that does not exist, so a missing
        // table is reported by its own name and not as a missing first column.
        QVERIFY2(!record.isEmpty(), qPrintable(table));
        for (const QString& column : columns)
            QVERIFY2(record.contains(column), qPrintable(table + QLatin1Char('.') + column));
    }

    void aNewDatabaseIsWalWithEverySetting() {
        Fixture fixture;
        QCOMPARE(fixture.scalar(QStringLiteral("PRAGMA journal_mode")).toString(),
                 QStringLiteral("wal"));
        const QStringList read = {
            QStringLiteral("Control_tarvelo"),      QStringLiteral("num_grupos_letrero"),
            QStringLiteral("retraso_letrero"),      QStringLiteral("avance_letrero"),
            QStringLiteral("lineas_letrero"),       QStringLiteral("tam_fuente_letrero"),
            QStringLiteral("avanzar_grupo"),        QStringLiteral("intervalo_letrero"),
            QStringLiteral("contador_prox_grupos"), QStringLiteral("generar_tarvelo"),
            QStringLiteral("tarvelo_generado"),     QStringLiteral("tarvelo_codcompeticion"),
            QStringLiteral("msg_bienvenida"),       QStringLiteral("dif_hora"),
            QStringLiteral("act_tarvelo_auto"),     QStringLiteral("retraso_auto"),
            QStringLiteral("retraso_defecto")};
        // The list has 17 names and cfg must have 17 rows, so a new setting has to be added to the
        // list as well. The count does not show which names are there; they are then read one by
        // one, and no message box may appear.
        QCOMPARE(fixture.scalar(QStringLiteral("SELECT COUNT(*) FROM cfg")).toInt(), read.size());

        Database db;
        db.open(fixture.path(), false);
        RecordingMessageBoxes boxes;
        Config cfg(db, boxes);
        for (const QString& name : read)
            cfg.sValorCfg(name);
        QVERIFY(boxes.shown().isEmpty());
        // The defaults are values the board can run on.
        QCOMPARE(cfg.text(QStringLiteral("Control_tarvelo")), QStringLiteral("Auto"));
        QCOMPARE(cfg.text(QStringLiteral("generar_tarvelo")), QStringLiteral("S"));
        // Accepts 1 to 65535; the upper end does not fit a signed 16-bit number, so the value is
        // read as 32 bits.
        const qint32 interval = cfg.whole32(QStringLiteral("intervalo_letrero"));
        QVERIFY(interval > 0 && interval <= 65535);
        QVERIFY(cfg.whole16(QStringLiteral("num_grupos_letrero")) > 0);
        // At least two lines per group: with 4 groups, 7 lines would fail and 8 pass.
        QVERIFY(cfg.whole16(QStringLiteral("lineas_letrero")) >=
                2 * cfg.whole16(QStringLiteral("num_grupos_letrero")));
        QCOMPARE(cfg.whole16(QStringLiteral("dif_hora")), qint16(0));
    }

    void thePendingGroupsQueryUsesTheIndexes() {
        Fixture fixture;
        QSqlQuery plan(fixture.connection());
        // EXPLAIN QUERY PLAN makes SQLite describe the steps without running the query. The fourth
        // column, index 3, holds the text that names an index where one is used.
        QVERIFY(plan.exec(QStringLiteral("EXPLAIN QUERY PLAN ") +
                          sConsultaPendientes(QStringLiteral("1"), QStringLiteral("1"))));
        QStringList steps;
        while (plan.next())
            steps << plan.value(3).toString();
        const QString joined = steps.join(QLatin1Char('\n'));
        // The names must match the schema: renaming an index fails here even if the query still
        // uses it.
        QVERIFY2(joined.contains(QStringLiteral("idx_puntuaciones_clave")), qPrintable(joined));
        QVERIFY2(joined.contains(QStringLiteral("idx_puntuaciones_ronda")), qPrintable(joined));
        QVERIFY2(joined.contains(QStringLiteral("idx_tarvelo_competicion")), qPrintable(joined));
    }

    void anExistingFileIsNeverOverwritten() {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("comp.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content is no database on purpose: whatever the call does before it throws, the
        // bytes must be the same afterwards.
        file.write("scores of last night");
        // Closed before the call so that the bytes are in the file and not in QFile's buffer.
        file.close();
        QVERIFY_THROWS_EXCEPTION(Failure, schema::createCompetitionDatabase(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("scores of last night"));
    }

    void aFailedCreationLeavesNoFileBehind() {
        QTemporaryDir dir;
        // SQLite creates a missing file but not missing directories, so this path cannot be
        // opened.
        const QString path = dir.path() + QStringLiteral("/no/such/dir/comp.db");
        QVERIFY_THROWS_EXCEPTION(Failure, schema::createCompetitionDatabase(path));
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"

/*
 * Calls the check and index-creation commands as plain functions and compares the lines they print
 * and the status they return with what is expected. A test prepares a database or a bare
 * directory, mostly writes a profile that names the database, and passes the profile's path to
 * `runCommand`, which collects the output. The findings expected of the check are taken from
 * `checkCompetitionDatabase` on the same database, so only prefixes and summaries are spelled out
 * here. The counts in those summaries hold only while `makeClean` leaves the check nothing to
 * report.
 */
#include "app/checkcommand.h"
#include "data/check.h"
#include "data/database.h"
#include "support/fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace tarvelo;
using test::Fixture;

namespace {

// What a run prints, and its exit status.
struct Run {
    // 1 when the command reported an error, 0 otherwise; advice alone leaves it at 0.
    int status;
    QStringList lines;
};

// Builds the path and creates nothing, so it can also name a profile that does not exist. The
// tests that do write one count on `test::writeProfile` using this same name in the same
// directory.
QString profileIn(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("Sarmelanto.ini"));
}

// Takes the command as a function pointer, so both commands go through the same capture. Empty
// parts are skipped: "a\nb\n" gives two lines, not three, and a blank line in the output goes
// unnoticed.
Run runCommand(int (*command)(QTextStream&, const QString&), const QString& profile) {
    QString text;
    QTextStream out(&text);
    const int status = command(out, profile);
    out.flush();
    return {status, text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
}

// A profile naming the fixture's database, next to it.
QString pointProfileAt(const Fixture& fixture) {
    return test::writeProfile(fixture.dir(),
                              QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
}

// The "clean" row proves that this leaves no problem and no advice. Other rows break something on
// top of it, so whatever they count comes from their own SQL.
void makeClean(Fixture& fixture) {
    fixture.exec(QStringLiteral(
        "INSERT INTO competiciones (codigo, descripcion, FinalA, ElimA) VALUES (1, 'Open', 8, 5);"
        "INSERT INTO categorias (codigo, descripcion, id_categoria, dorsales_tanda, "
        "rec_parcial_bailes) VALUES (1, 'Adultos', 'A', 12, 0)"));
    test::schedule(fixture, {QStringLiteral("1, '10:00', 2, 0, 1, 'Latino A', 'Semifinal', 1")});
}

} // namespace

// Qt Test runs the private slots; one whose name ends in `_data` fills the table for the slot it
// is named after, which then runs once for each row.
class TestCheckCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The command prints exactly the findings of the check, problems as "ERROR: " and advice as
    // "Consejo: ", then one summary line, and fails exactly when there is a problem.
    void printsEveryFindingAndTheSummary_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("summary");
        QTest::newRow("clean") << QString() << 0
                               << QStringLiteral("Resultado: ningún error (0 consejos); el "
                                                 "tablero puede funcionar.");
        // A missing index is only advice: it is counted, but the status stays 0.
        QTest::newRow("one advice")
            << QStringLiteral("DROP INDEX idx_cfg_variable") << 0
            << QStringLiteral("Resultado: ningún error (1 consejo); el tablero puede funcionar.");
        // Three changes, three findings: the dropped index is the one piece of advice, and the two
        // unusable `cfg` values are the two errors. One error is enough for status 1.
        QTest::newRow("problems and advice")
            << QStringLiteral("DROP INDEX idx_cfg_variable; UPDATE cfg SET valor = 's' WHERE "
                              "variable = 'avanzar_grupo'; UPDATE cfg SET valor = 'x' WHERE "
                              "variable = 'dif_hora'")
            << 1
            << QStringLiteral("Resultado: 2 errores y 1 consejo; corrija los errores antes de "
                              "la competición.");
    }
    void printsEveryFindingAndTheSummary() {
        QFETCH(QString, sql);
        QFETCH(int, status);
        QFETCH(QString, summary);
        Fixture fixture;
        makeClean(fixture);
        if (!sql.isEmpty())
            fixture.exec(sql);

        // Built from the check itself, so rewording a finding needs no change here. Order counts
        // too, since the lines are compared as a list.
        QStringList expected;
        {
            // The block ends the life of this `Database` before the command opens the same file.
            Database db(QStringLiteral("tst-checkcommand"));
            db.open(fixture.path(), false);
            for (const Finding& finding : checkCompetitionDatabase(db, std::chrono::hours(1)))
                expected << (finding.kind == Finding::Kind::Problem ? QStringLiteral("ERROR: ")
                                                                    : QStringLiteral("Consejo: ")) +
                                finding.text;
        }
        expected << summary;

        const Run run = runCommand(runCheck, pointProfileAt(fixture));
        QCOMPARE(run.lines, expected);
        QCOMPARE(run.status, status);
    }

    void aDatabaseThatCannotBeReachedIsOneLineWithWhatToDo_data() {
        QTest::addColumn<QString>("profile"); // %1: a missing database file; null: no file
        QTest::addColumn<QString>("fragment");
        // `QString()` is null, unlike an empty text, and that tells the test to write no file at
        // all. The command reports it just like a missing entry.
        QTest::newRow("no profile file")
            << QString() << QStringLiteral("Falta la entrada DataBase");
        QTest::newRow("no DataBase entry")
            << QStringLiteral("[Sarmelanto]\nOtra=1\n") << QStringLiteral("añádala con la ruta");
        // An entry without a value counts as no entry.
        QTest::newRow("empty DataBase entry") << QStringLiteral("[Sarmelanto]\nDataBase=\n")
                                              << QStringLiteral("Falta la entrada DataBase");
        QTest::newRow("missing database file")
            << QStringLiteral("[Sarmelanto]\nDataBase=%1\n")
            << QStringLiteral("No se puede abrir la base de datos");
    }
    // Only a profile with the marker goes through `arg`, which would warn about a text that has no
    // place for its argument.
    void aDatabaseThatCannotBeReachedIsOneLineWithWhatToDo() {
        QFETCH(QString, profile);
        QFETCH(QString, fragment);
        QTemporaryDir dir;
        const QString missing = QDir(dir.path()).filePath(QStringLiteral("no-esta.db"));
        if (!profile.isNull())
            test::writeProfile(dir.path(), profile.contains(QStringLiteral("%1"))
                                               ? profile.arg(missing)
                                               : profile);

        // Both commands must refuse in the same way, whichever was asked for.
        for (auto command : {runCheck, runCreateIndexes}) {
            const Run run = runCommand(command, profileIn(dir.path()));
            QCOMPARE(run.status, 1);
            // Exactly one line also means that no summary follows the error.
            QCOMPARE(run.lines.size(), 1);
            QVERIFY2(run.lines.first().startsWith(QStringLiteral("ERROR: ")) &&
                         run.lines.first().contains(fragment),
                     qPrintable(run.lines.first()));
        }
        QVERIFY(!QFile::exists(missing)); // never a new, empty database in its place
    }

    void createIndexesNamesEachIndexItCreates() {
        Fixture fixture;
        // The only index missing, so the first run has exactly one to create.
        fixture.exec(QStringLiteral("DROP INDEX idx_puntuaciones_ronda"));
        const QString profile = pointProfileAt(fixture);

        const Run first = runCommand(runCreateIndexes, profile);
        QCOMPARE(first.status, 0);
        QCOMPARE(first.lines,
                 QStringList({QStringLiteral("Creado índice idx_puntuaciones_ronda (primera "
                                             "puntuación de una ronda (grupos pendientes))"),
                              QStringLiteral("Creados 1 índice.")}));

        // The same database again: with nothing left to do the command still succeeds, so it can
        // be repeated at will.
        const Run second = runCommand(runCreateIndexes, profile);
        QCOMPARE(second.status, 0);
        QCOMPARE(second.lines, QStringList(QStringLiteral("No falta ningún índice recomendado: "
                                                          "no se ha creado ninguno.")));
    }

    void createIndexesFailsOnAnIndexWhoseTableIsMissing() {
        Fixture fixture;
        // Dropping a table drops its indexes with it, so `idx_dorsales_ronda` is now missing and
        // has nothing to be created on. The others are still there, hence the count of 0.
        fixture.exec(QStringLiteral("DROP TABLE dorsales"));
        const Run run = runCommand(runCreateIndexes, pointProfileAt(fixture));
        QCOMPARE(run.status, 1);
        QCOMPARE(run.lines, QStringList({QStringLiteral("ERROR: No se puede crear el índice "
                                                        "idx_dorsales_ronda: falta la tabla "
                                                        "dorsales."),
                                         QStringLiteral("Creados 0 índices.")}));
    }
};

// Runs on a core application without a GUI, so this test needs no screen.
QTEST_GUILESS_MAIN(TestCheckCommand)
#include "tst_checkcommand.moc"

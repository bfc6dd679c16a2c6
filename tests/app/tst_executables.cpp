/*
 * Starts the built programs as separate processes and checks what an operator or a script gets
 * from them: exit code, standard output and error, and the PREFIX.png and PREFIX.json files of the
 * board. A test fills a directory with a profile and often a database, then calls `run` for a
 * program that ends by itself, or `prepare` on a `QProcess` of its own for one that has to be
 * killed. Several tests want standard error to be exact or empty, so one extra line from a program
 * makes them fail.
 */
#include "data/settings.h"
#include "support/fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvelo;

namespace {

// What a finished program leaves behind; the two texts are decoded and have plain "\n" line ends.
struct Run {
    // -1 for a program that crashed. No test expects that value, so a crash cannot pass for one of
    // the codes 0, 1 and 2.
    int exitCode = -1;
    QString out;
    QString err;
};

// Our executables run headless, with the profile looked up (and the log written) in `dir`.
void prepare(QProcess& process, const QString& dir, bool screen = true) {
    // `setProcessEnvironment` replaces the whole environment, so the changes are made to a copy of
    // the current one; otherwise the program would lose everything else, such as its search paths.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (screen) {
        // Qt's offscreen platform draws into memory, so windows and pictures work on a machine
        // without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        // No screen at all: a program that needed one would abort.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Both are removed, since Qt could otherwise still find an X11 or a Wayland display.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    environment.insert(QStringLiteral("SARMELANTO_INI_DIR"), dir);
    // Without it Qt warns on standard error, where the board's own trace is checked.
    static const QTemporaryDir runtimeDir;
    // The directory is static: all the processes share it, and it lasts until the test program
    // ends.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    // The environment and the working directory are read when a process starts, so `prepare` has
    // to come before `start`.
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir);
}

// For programs that end by themselves: it blocks until then, for 30 s at most before killing the
// program. Both streams are read afterwards, as `QProcess` collects them while it waits. With
// `screen` false the program has to manage without any display.
Run run(const QString& program, const QStringList& arguments, const QString& profileDir,
        bool screen = true) {
    QProcess process;
    prepare(process, profileDir, screen);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        process.kill();
    // Lines as the programs write them, whatever the platform's text mode makes of their ends
    // (CR LF on Windows).
    const auto text = [](const QByteArray& bytes) {
        // Decoding is part of the test: an accented word such as "configuración" only compares
        // equal if the program wrote it as UTF-8.
        return QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    };
    // `exitCode` has a meaning only after a normal exit, so the exit status is asked first.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            text(process.readAllStandardOutput()), text(process.readAllStandardError())};
}

// The three paths are compiled in. Each macro must be defined as a string literal when this is
// built, as `QStringLiteral` accepts nothing else.
const QString kBoard = QStringLiteral(TARVELO_EXE);
const QString kNewDb = QStringLiteral(TARVELO_NEWDB_EXE);
const QString kDemo = QStringLiteral(TARVELO_DEMO_EXE);

} // namespace

// Each test makes its own `Fixture` or `QTemporaryDir`, so no database, profile or picture passes
// from one to the next, and any of them can run alone.
class TestExecutables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both ways of starting must print the same line and end with 1; neither may stay waiting for
    // somebody to answer.
    void startUpEndsWithoutTheProfileEntry_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("attended") << QStringList();
        QTest::newRow("unattended") << QStringList{QStringLiteral("--unattended")};
    }
    void startUpEndsWithoutTheProfileEntry() {
        QFETCH(QStringList, arguments);
        // Left empty: there is not even a profile file, and the board words that as a missing
        // entry.
        QTemporaryDir dir;
        const Run result = run(kBoard, arguments, dir.path());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(
            result.err,
            QStringLiteral("[ERROR] Falta la entrada DataBase en el Fichero Sarmelanto.ini\n"));
    }

    // An overflow reading a board setting at start-up says which setting it was.
    void startUpOverflowNamesTheSetting() {
        test::Fixture fixture;
        test::writeProfile(fixture.dir(),
                           QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
        // Too large a number for this setting. The error alone would not tell which value was at
        // fault, so the name in parentheses is part of the exact text expected below.
        fixture.setCfg(settings::kNumGruposLetrero, QStringLiteral("99999"));
        const QString prefix = QDir(fixture.dir()).filePath(QStringLiteral("board"));
        const Run result = run(kBoard, {QStringLiteral("--snapshot"), prefix}, fixture.dir());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, QStringLiteral("[Error] Error #  6 fue generado por Tarvelo\n"
                                            "  Desbordamiento (num_grupos_letrero)\n"));
    }

    void startUpReportsADatabaseThatCannotBeOpened() {
        QTemporaryDir dir;
        // Only a path. The same string goes into the profile and into the expected message, so the
        // board has to print it unchanged.
        const QString missing = QDir(dir.path()).filePath(QStringLiteral("no-such.db"));
        test::writeProfile(dir.path(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(missing));
        const Run result = run(kBoard, {}, dir.path());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, QStringLiteral("[Error] Error #  3024 fue generado por Tarvelo\n"
                                            "  No hay ningún fichero en la ruta %1\n")
                                 .arg(missing));
        // A failed opening must not leave a new, empty database behind, which the next start would
        // find and open.
        QVERIFY(!QFile::exists(missing));
    }

    // Uses its own `QProcess` because `run` waits for the end, and here the board passes by not
    // ending.
    void theBoardRunsOnTheProfileDatabase() {
        test::Fixture fixture;
        test::writeProfile(fixture.dir(),
                           QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
        QProcess process;
        prepare(process, fixture.dir());
        process.start(kBoard, {});
        // Started, it waits on the welcome message for the operator: it must still be running.
        QVERIFY(process.waitForStarted());
        // A `false` from `waitForFinished` is the success: after 1.5 s the board is still there. A
        // start-up error would have ended it with exit code 1, as in the tests above.
        QVERIFY(!process.waitForFinished(1500));
        process.kill();
        // Waits for the killed process to be gone, so that all it wrote to standard error has
        // arrived before it is read.
        process.waitForFinished();
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Staying alive is not enough: a board that reported anything while starting fails too,
        // and its message is shown.
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    void anUnattendedBoardLeavesPicturesOfTheList() {
        test::Fixture fixture;
        test::writeProfile(fixture.dir(),
                           QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
        test::schedule(fixture, {QStringLiteral("1, '23:58', 1, 0, 1, 'Latino A', 'Final', 0")});
        const QString prefix = QDir(fixture.dir()).filePath(QStringLiteral("watch"));
        QProcess process;
        prepare(process, fixture.dir());
        process.start(kBoard, {QStringLiteral("--watch"), prefix});
        QVERIFY(process.waitForStarted());
        // The description is the file to wait for, because it is written last: once it exists, the
        // picture does too.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(prefix + QStringLiteral(".json")), 10000);
        QTest::qWait(200); // the picture is written before the description
        process.kill();
        process.waitForFinished();
        QFile file(prefix + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject board = QJsonDocument::fromJson(file.readAll()).object();
        // Nobody was there to answer the welcome message, so `false` shows that with `--watch` the
        // board went on to the list by itself.
        QCOMPARE(board[QStringLiteral("messageScreen")].toBool(), false);
        QCOMPARE(board[QStringLiteral("entries")].toArray().size(), 1);
        // The size of the board's own window, the same as a snapshot has when no screen size is
        // given.
        QCOMPARE(QImage(prefix + QStringLiteral(".png")).size(), QSize(803, 603));
    }

    // A script that follows the board closely asks for the description more often than for the
    // picture: a score given after start-up shows in PREFIX.json well before the next picture.
    void aWatchedBoardIsDescribedAsOftenAsAsked() {
        test::Fixture fixture;
        test::writeProfile(fixture.dir(),
                           QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
        // Two groups, so that the list still has an entry after the first one leaves it; an empty
        // list could not be told from an unreadable file.
        test::schedule(fixture, {QStringLiteral("1, '23:58', 1, 0, 1, 'Latino A', 'Final', 0"),
                                 QStringLiteral("1, '23:59', 1, 0, 2, 'Standard B', 'Final', 0")});
        const QString prefix = QDir(fixture.dir()).filePath(QStringLiteral("watch"));
        // The first line of each entry in the latest description. A file that is missing, or
        // caught half written and so not valid JSON, gives an empty list instead of a failure, and
        // the polling below simply reads it again.
        const auto firstGroups = [&prefix] {
            QFile file(prefix + QStringLiteral(".json"));
            QStringList groups;
            if (file.open(QIODevice::ReadOnly)) {
                const QJsonObject board = QJsonDocument::fromJson(file.readAll()).object();
                for (const QJsonValue entry : board[QStringLiteral("entries")].toArray())
                    groups << entry[QStringLiteral("line1")].toString();
            }
            return groups;
        };
        QProcess process;
        prepare(process, fixture.dir());
        process.start(kBoard, {QStringLiteral("--watch"), prefix,
                               QStringLiteral("--watch-interval"), QStringLiteral("50")});
        QVERIFY(process.waitForStarted());
        // Both groups must have been seen before the score is given. Otherwise the first
        // description might already lack the scored group, and the test would prove nothing about
        // the interval.
        QTRY_COMPARE_WITH_TIMEOUT(
            firstGroups(), QStringList({QStringLiteral("Latino A"), QStringLiteral("Standard B")}),
            10000);
        // Takes "Latino A" off the list and leaves "Standard B". The wait for that is 4 s, shorter
        // than the 5 s between pictures, so a board that kept to the slower pace would fail.
        test::score(fixture, {QStringLiteral("1, 1, 0")});
        // The next picture, and with the default interval the next description, is 5 s away.
        QTRY_COMPARE_WITH_TIMEOUT(firstGroups(), QStringList({QStringLiteral("Standard B")}), 4000);
        process.kill();
        process.waitForFinished();
    }

    // Accepted are whole numbers from 10 to 5000, together with `--watch`. 5001 is the first value
    // past the upper end, and "1s" shows that a number followed by a unit is refused rather than
    // cut short.
    void watchIntervalIsChecked_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("zero") << QStringList{QStringLiteral("--watch-interval"),
                                             QStringLiteral("0")};
        QTest::newRow("not a number")
            << QStringList{QStringLiteral("--watch-interval"), QStringLiteral("1s")};
        QTest::newRow("longer than the picture's")
            << QStringList{QStringLiteral("--watch-interval"), QStringLiteral("5001")};
        // Written with "=" to make it a single argument: the test adds `--watch` only to the rows
        // that have two, so this one goes without it.
        QTest::newRow("without --watch") << QStringList{QStringLiteral("--watch-interval=100")};
    }

    void watchIntervalIsChecked() {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const QString prefix = QDir(dir.path()).filePath(QStringLiteral("watch"));
        if (arguments.size() == 2)
            arguments << QStringLiteral("--watch") << prefix;
        const Run result = run(kBoard, arguments, dir.path());
        // Mistakes on the command line give 2, while errors found when starting up give 1. The
        // directory has no profile, yet the interval is all that is reported, so the arguments are
        // checked first.
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.err, QStringLiteral("tarvelo: --watch-interval necesita --watch y de 10 a "
                                            "5000 milisegundos\n"));
        // A refused command line must not start the watching either.
        QVERIFY(!QFile::exists(prefix + QStringLiteral(".json")));
    }

    void snapshotShowsTheFirstRefresh_data() {
        QTest::addColumn<bool>("broken"); // a setting missing: reported, and the status says so
        QTest::newRow("clean") << false;
        QTest::newRow("a setting missing") << true;
    }
    // Apart from the status and standard error, both rows expect the same result: a missing
    // setting is reported but still leaves a full picture and description.
    void snapshotShowsTheFirstRefresh() {
        QFETCH(bool, broken);
        test::Fixture fixture;
        test::writeProfile(fixture.dir(),
                           QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
        fixture.exec(
            QStringLiteral("INSERT INTO competiciones (codigo, descripcion) VALUES (1, 'Open')"));
        test::schedule(fixture, {QStringLiteral("1, '23:58', 1, 1, 1, 'Latino A', 'Final', 0")});
        // Shows up in two places: the banner announces 3 minutes of advance, and the entry
        // scheduled for 23:58 is shown at 23:55.
        fixture.setCfg(settings::kDifHora, QStringLiteral("-3"));
        if (broken)
            fixture.removeCfg(settings::kAvanceLetrero);
        const QString prefix = QDir(fixture.dir()).filePath(QStringLiteral("board"));
        const Run result = run(kBoard, {QStringLiteral("--snapshot"), prefix}, fixture.dir());
        // The status tells a script that something was reported, even though the files were
        // written.
        QCOMPARE(result.exitCode, broken ? 1 : 0);
        QCOMPARE(result.err, broken ? QStringLiteral("[ERROR] Campo avance_letrero no encontrado "
                                                     "en la configuración\n")
                                    : QString());

        QCOMPARE(QImage(prefix + QStringLiteral(".png")).size(), QSize(803, 603));
        QFile file(prefix + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject board = QJsonDocument::fromJson(file.readAll()).object();
        // The time of day at which the test runs, so only its form can be checked.
        QVERIFY(
            QTime::fromString(board[QStringLiteral("clock")].toString(), QStringLiteral("HH:mm"))
                .isValid());
        QCOMPARE(board[QStringLiteral("banner")].toString(),
                 QStringLiteral("Adelanto de 3' sobre el tarvelo oficial"));
        QCOMPARE(board[QStringLiteral("messageScreen")].toBool(), false);
        QCOMPARE(board[QStringLiteral("headerStrip")].toBool(), true);
        const QJsonArray entries = board[QStringLiteral("entries")].toArray();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0][QStringLiteral("line1")].toString(), QStringLiteral("Latino A"));
        // 23:58 from the schedule with the -3 of `dif_hora` applied.
        QCOMPARE(entries[0][QStringLiteral("line2")].toString(),
                 QStringLiteral("23:55 - Final(Rep)"));
        QCOMPARE(entries[0][QStringLiteral("rgb")].toString(), QStringLiteral("#800000"));
        // Only what a refresh writes: the first group after start-up stores no delay.
        QCOMPARE(fixture
                     .scalar(QStringLiteral("SELECT valor FROM cfg WHERE variable = "
                                            "'dif_hora'"))
                     .toString(),
                 QStringLiteral("-3"));
    }

    // `profileLines` goes into the profile below the `DataBase` entry, while `arguments` follow
    // `--snapshot` on the command line. An empty `err` asks for a silent run; otherwise it is a
    // fragment that must appear.
    void snapshotFillsAScreenOfTheGivenSize_data() {
        QTest::addColumn<QString>("profileLines");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("highContrast");
        QTest::addColumn<QString>("err");
        QTest::newRow("own window")
            << QString() << QStringList() << QSize(803, 603) << false << QString();
        // The command line alone is enough to get a picture of that size; the profile has no entry
        // about the screen here.
        QTest::newRow("a screen of 1080p")
            << QString()
            << QStringList{QStringLiteral("--screen-size"), QStringLiteral("1920x1080")}
            << QSize(1920, 1080) << false << QString();
        // The look comes from the profile and the size from the command line, so both sources have
        // to work together.
        QTest::newRow("the profile asks for both")
            << QStringLiteral("Pantalla=completa\nContraste=alto\n")
            << QStringList{QStringLiteral("--screen-size"), QStringLiteral("1280x1024")}
            << QSize(1280, 1024) << true << QString();
        // Contrast does not affect the size: the picture is that of the board's own window.
        QTest::newRow("the command line asks for high contrast")
            << QString() << QStringList{QStringLiteral("--high-contrast")} << QSize(803, 603)
            << true << QString();
        // Unlike a setting missing from the database, a bad value here is only a warning: the exit
        // code stays 0.
        QTest::newRow("a value not understood is said, and the default used")
            << QStringLiteral("Contraste=mucho\n") << QStringList() << QSize(803, 603) << false
            << QStringLiteral("Contraste=mucho no se entiende");
    }
    void snapshotFillsAScreenOfTheGivenSize() {
        QFETCH(QString, profileLines);
        QFETCH(QStringList, arguments);
        QFETCH(QSize, picture);
        QFETCH(bool, highContrast);
        QFETCH(QString, err);
        test::Fixture fixture;
        // `arg` with two values fills both markers in one pass, so a path that itself contained
        // "%2" would not be changed by the second value.
        test::writeProfile(
            fixture.dir(),
            QStringLiteral("[Sarmelanto]\nDataBase=%1\n%2").arg(fixture.path(), profileLines));
        test::schedule(fixture, {QStringLiteral("1, '23:58', 1, 0, 1, 'Latino A', 'Final', 0")});
        const QString prefix = QDir(fixture.dir()).filePath(QStringLiteral("board"));
        const Run result = run(
            kBoard, QStringList{QStringLiteral("--snapshot"), prefix} + arguments, fixture.dir());
        QCOMPARE(result.exitCode, 0);
        if (err.isEmpty())
            QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        else
            QVERIFY2(result.err.contains(err), qPrintable(result.err));
        const QImage image(prefix + QStringLiteral(".png"));
        QCOMPARE(image.size(), picture);
        // The high-contrast look has no hue anywhere; the normal one has the entry's dark red.
        bool hue = false;
        // Every second pixel in both directions, a quarter of them all: 518,400 instead of
        // 2,073,600 for 1920x1080. That is enough to meet the coloured lettering, and it keeps the
        // loop short.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb pixel = image.pixel(x, y);
                // A pixel is grey only when its three parts are equal; the dark red #800000 has
                // 128 against 0 and counts as a hue. One such pixel is enough, so in high contrast
                // the edges of the letters must be pure grey too.
                hue = hue || qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel);
            }
        // Works both ways: a high-contrast picture with a hue fails, and so does a normal one
        // without any.
        QCOMPARE(hue, !highContrast);
        // What the board shows, in words, is the same in every look.
        QFile file(prefix + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject board = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonArray entries = board[QStringLiteral("entries")].toArray();
        QCOMPARE(entries.size(), 1);
        // Expected in high contrast as well: the description gives the entry's own colour, not the
        // one painted.
        QCOMPARE(entries[0][QStringLiteral("rgb")].toString(), QStringLiteral("#800000"));
    }

    // No profile is written, so exit code 2 with the expected format in the message shows that the
    // size is refused before the database matters.
    void aScreenSizeMustBeWidthByHeight() {
        QTemporaryDir dir;
        const Run result =
            run(kBoard,
                {QStringLiteral("--snapshot"), QDir(dir.path()).filePath(QStringLiteral("board")),
                 QStringLiteral("--screen-size"), QStringLiteral("grande")},
                dir.path());
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(QStringLiteral("ANCHOxALTO")), qPrintable(result.err));
    }

    void snapshotOfTheDemoCompetition() {
        QTemporaryDir dir;
        const QString database = QDir(dir.path()).filePath(QStringLiteral("demo.db"));
        // Seed and time are fixed so that the demo program makes the same competition at every
        // run; the entries checked below depend on it.
        QCOMPARE(run(kDemo,
                     {database, QStringLiteral("--seed"), QStringLiteral("7"),
                      QStringLiteral("--now"), QStringLiteral("12:00")},
                     dir.path())
                     .exitCode,
                 0);
        test::writeProfile(dir.path(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(database));
        const QString prefix = QDir(dir.path()).filePath(QStringLiteral("demo"));
        const Run result = run(kBoard, {QStringLiteral("--snapshot"), prefix}, dir.path());
        QCOMPARE(result.exitCode, 0);
        // The demo database must also be complete for the board: a missing setting would be
        // reported here.
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        QFile file(prefix + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject board = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(board[QStringLiteral("messageScreen")].toBool(), false);
        const QJsonArray entries = board[QStringLiteral("entries")].toArray();
        QCOMPARE(entries.size(), 10); // the demo has more pending groups than the board paints
        // The first three entries each have a colour number of their own.
        QCOMPARE(entries[0][QStringLiteral("color")].toInt(), 128);
        QCOMPARE(entries[1][QStringLiteral("color")].toInt(), 32896);
        QCOMPARE(entries[2][QStringLiteral("color")].toInt(), 16384);
        // The separator between the time and the round, as in "23:55 - Final(Rep)".
        for (const QJsonValue& entry : entries)
            QVERIFY(entry[QStringLiteral("line2")].toString().contains(QStringLiteral(" - ")));
    }

    // The steps build on each other in one database: the index is reported missing, then created,
    // and must be gone from the last report. They all run without a display, as on a server
    // reached by a terminal.
    void checkAndIndexesNeedNoScreen() {
        test::Fixture fixture;
        test::writeProfile(fixture.dir(),
                           QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
        fixture.exec(QStringLiteral("INSERT INTO competiciones (codigo, descripcion) VALUES (1, "
                                    "'Open');"
                                    "DROP INDEX idx_cfg_variable"));
        // Advice only: the board runs cleanly. Accented texts reach the terminal as UTF-8.
        const Run advice = run(kBoard, {QStringLiteral("--check")}, fixture.dir(), false);
        QCOMPARE(advice.exitCode, 0);
        QVERIFY2(advice.out.contains(QStringLiteral("idx_cfg_variable")), qPrintable(advice.out));
        // Compared with its accents, which also tests the encoding of the output.
        QVERIFY2(advice.out.contains(QStringLiteral("lectura de la configuración en cada tick")),
                 qPrintable(advice.out));
        const Run created = run(kBoard, {QStringLiteral("--create-indexes")}, fixture.dir(), false);
        QCOMPARE(created.exitCode, 0);
        QVERIFY2(created.out.contains(QStringLiteral("idx_cfg_variable")), qPrintable(created.out));
        // Not a value the check accepts for this setting, so the result turns from advice into an
        // error, and the status from 0 to 1.
        fixture.setCfg(settings::kAvanzarGrupo, QStringLiteral("s"));
        const Run broken = run(kBoard, {QStringLiteral("--check")}, fixture.dir(), false);
        QCOMPARE(broken.exitCode, 1);
        QVERIFY2(broken.out.contains(QStringLiteral("avanzar_grupo")), qPrintable(broken.out));
        // The real proof that `--create-indexes` worked: the check that named this index before no
        // longer does.
        QVERIFY2(!broken.out.contains(QStringLiteral("idx_cfg_variable")), qPrintable(broken.out));
    }

    // The three outcomes have codes of their own: 0 for a file created, 1 for one that already
    // exists, and 2 for a command line without a path.
    void newDatabaseCommandNeverOverwrites() {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("nueva.db"));
        const Run first = run(kNewDb, {path}, dir.path());
        QCOMPARE(first.exitCode, 0);
        // Only the path is printed, so a script can use the output as it is once the line end is
        // cut off.
        QCOMPARE(first.out.trimmed(), path);
        const Run second = run(kNewDb, {path}, dir.path());
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.err.contains(QStringLiteral("ya existe")), qPrintable(second.err));
        const Run usage = run(kNewDb, {}, dir.path());
        QCOMPARE(usage.exitCode, 2);
    }

    // Both must work with no display and no profile, as the directory is empty.
    void versionAndHelp() {
        QTemporaryDir dir;
        const Run version = run(kBoard, {QStringLiteral("--version")}, dir.path(), false);
        QCOMPARE(version.exitCode, 0);
        // Just the beginning, so that a new version number does not break the test.
        QVERIFY(version.out.startsWith(QStringLiteral("tarvelo ")));
        const Run help = run(kBoard, {QStringLiteral("--help")}, dir.path(), false);
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(QStringLiteral("Sarmelanto.ini")));
        // Options and profile entries that the help has to mention; one left out is named in the
        // failure.
        for (const QString& option :
             {QStringLiteral("--fullscreen"), QStringLiteral("--screen-size"),
              QStringLiteral("--high-contrast"), QStringLiteral("--unattended"),
              QStringLiteral("Pantalla=completa"), QStringLiteral("Contraste=alto")})
            QVERIFY2(help.out.contains(option), qPrintable(option));
    }
};

// The test itself needs no GUI: `QImage` can load and read pictures without one, and the programs
// it starts get their platform from `prepare`.
QTEST_GUILESS_MAIN(TestExecutables)
#include "tst_executables.moc"

#include "support/fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvelo;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Our executables run headless, with the profile looked up (and the log written) in `dir`.
void prepare(QProcess& process, const QString& dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SARMELANTO_INI_DIR"), dir);
    // Without it Qt warns on standard error, where the board's own trace is checked.
    static const QTemporaryDir runtimeDir;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir);
}

Run run(const QString& program, const QStringList& arguments, const QString& profileDir) {
    QProcess process;
    prepare(process, profileDir);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

const QString kBoard = QStringLiteral(TARVELO_EXE);
const QString kNewDb = QStringLiteral(TARVELO_NEWDB_EXE);

} // namespace

class TestExecutables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUpEndsWithoutTheProfileEntry() {
        QTemporaryDir dir;
        const Run result = run(kBoard, {}, dir.path());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(
            result.err,
            QStringLiteral("[ERROR] Falta la entrada DataBase en el Fichero Sarmelanto.ini\n"));
    }

    void startUpReportsADatabaseThatCannotBeOpened() {
        QTemporaryDir dir;
        const QString missing = QDir(dir.path()).filePath(QStringLiteral("no-such.db"));
        test::writeProfile(dir.path(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(missing));
        const Run result = run(kBoard, {}, dir.path());
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, QStringLiteral("[Error] Error #  3024 fue generado por Tarvelo\n"
                                            "No hay ningún fichero en la ruta %1\n")
                                 .arg(missing));
        QVERIFY(!QFile::exists(missing));
    }

    void theBoardRunsOnTheProfileDatabase() {
        test::Fixture fixture;
        test::writeProfile(fixture.dir(),
                           QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
        QProcess process;
        prepare(process, fixture.dir());
        process.start(kBoard, {});
        // Started, it waits on the welcome message for the operator: it must still be running.
        QVERIFY(process.waitForStarted());
        QVERIFY(!process.waitForFinished(1500));
        process.kill();
        process.waitForFinished();
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    void newDatabaseCommandNeverOverwrites() {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("nueva.db"));
        const Run first = run(kNewDb, {path}, dir.path());
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.out.trimmed(), path);
        const Run second = run(kNewDb, {path}, dir.path());
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.err.contains(QStringLiteral("ya existe")), qPrintable(second.err));
        const Run usage = run(kNewDb, {}, dir.path());
        QCOMPARE(usage.exitCode, 2);
    }

    void versionAndHelp() {
        QTemporaryDir dir;
        const Run version = run(kBoard, {QStringLiteral("--version")}, dir.path());
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith(QStringLiteral("tarvelo ")));
        const Run help = run(kBoard, {QStringLiteral("--help")}, dir.path());
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(QStringLiteral("Sarmelanto.ini")));
    }
};

QTEST_GUILESS_MAIN(TestExecutables)
#include "tst_executables.moc"

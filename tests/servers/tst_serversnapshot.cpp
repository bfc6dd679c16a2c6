// The board end to end on every backend: `tarvelo --snapshot` on the competition that the test
// server holds shows what it shows on the SQLite file it was copied from.
#include "support/pgserver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace pg = tarvelo::test::pgserver;

namespace {

// The exit code stays -1 when the profile cannot be written, the program does not finish in time
// or it crashes, so one check for 0 covers all three.
struct Snapshot {
    int exitCode = -1;
    QJsonObject board; // without the clock, which moves between two runs
    QString err;
};

// Runs the program in a directory of its own, with a profile naming the database, and reads back
// the JSON it leaves there. The process is declared after the directory, so it is gone before the
// directory is deleted.
Snapshot snapshotOf(const QString& dataBase) {
    QTemporaryDir dir;
    QFile profile(QDir(dir.path()).filePath(QStringLiteral("Sarmelanto.ini")));
    if (!profile.open(QIODevice::WriteOnly))
        return {};
    profile.write(QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(dataBase).toUtf8());
    // Closing flushes the profile to disk before the child process reads it.
    profile.close();

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SARMELANTO_INI_DIR"), dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    const QString prefix = QDir(dir.path()).filePath(QStringLiteral("board"));
    process.start(QStringLiteral(TARVELO_EXE), {QStringLiteral("--snapshot"), prefix});
    Snapshot snapshot;
    // Also false when the program could not be started; err is then still empty.
    if (!process.waitForFinished(60000))
        return snapshot;
    snapshot.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    snapshot.err = QString::fromUtf8(process.readAllStandardError());
    QFile json(prefix + QStringLiteral(".json"));
    // A file that is missing or is not a JSON object leaves the board empty.
    if (json.open(QIODevice::ReadOnly))
        snapshot.board = QJsonDocument::fromJson(json.readAll()).object();
    snapshot.board.remove(QStringLiteral("clock"));
    return snapshot;
}

} // namespace

class TestServerSnapshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBoardShowsWhatItShowsOnSqlite_data() {
        // The placeholders are filled in by the test function, which asks for the port and
        // directory after requiring the server.
        QTest::addColumn<QString>("dataBase");
        QTest::newRow("QPSQL") << QStringLiteral("postgresql://tarvelo@127.0.0.1:%PORT%/"
                                                 "tarvelo_texto");
        QTest::newRow("QPSQL, hora as time")
            << QStringLiteral("postgresql://tarvelo@127.0.0.1:%PORT%/tarvelo_hora");
        QTest::newRow("QODBC to PostgreSQL") << QStringLiteral("odbc:DSN=tarvelo_pg");
        QTest::newRow("QODBC to PostgreSQL, hora as time")
            << QStringLiteral("odbc:DSN=tarvelo_pg_hora");
        QTest::newRow("QODBC to SQLite")
            << QStringLiteral("odbc:DRIVER={Tarvelo SQLite3};Database=%DIR%/competicion.db");
    }
    void theBoardShowsWhatItShowsOnSqlite() {
        TARVELO_REQUIRE_PG_SERVER();
        QFETCH(QString, dataBase);
        // Static, so the SQLite file is read once for all rows: five rows make six runs of the
        // program.
        static const Snapshot original =
            snapshotOf(QDir(pg::dir()).filePath(QStringLiteral("competicion.db")));
        QVERIFY2(original.exitCode == 0, qPrintable(original.err));
        // Two empty boards would compare as equal.
        QVERIFY(!original.board.isEmpty());

        const Snapshot snapshot =
            snapshotOf(dataBase.replace(QLatin1String("%PORT%"), QString::number(pg::port()))
                           .replace(QLatin1String("%DIR%"), pg::dir()));
        QVERIFY2(snapshot.exitCode == 0, qPrintable(snapshot.err));
        if (snapshot.board != original.board)
            QFAIL(qPrintable(QStringLiteral("differs:\n%1\nfrom the SQLite file's:\n%2")
                                 .arg(QString::fromUtf8(QJsonDocument(snapshot.board).toJson()),
                                      QString::fromUtf8(QJsonDocument(original.board).toJson()))));
    }
};

QTEST_GUILESS_MAIN(TestServerSnapshot)
#include "tst_serversnapshot.moc"

#include "data/config.h"
#include "data/database.h"
#include "data/profile.h"
#include "data/schema.h"
#include "support/fixture.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace tarvelo;
using test::Fixture;

Q_DECLARE_METATYPE(tarvelo::BackendKind)

namespace {

// A second program's connection with no patience: any lock it meets fails at once.
struct ImpatientConnection {
    explicit ImpatientConnection(const QString& path) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("impatient"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        db.open();
    }
    ~ImpatientConnection() {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("impatient"));
    }
    bool exec(const QString& sql) {
        QSqlQuery query(db);
        const bool ok = query.exec(sql);
        query.finish();
        return ok;
    }
    QSqlDatabase db;
};

// A database in the classic rollback journal, where readers and writers lock each other out.
void useRollbackJournal(Fixture& fixture) {
    fixture.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
}

// A new competition file in the rollback journal with `dif_hora` set, and no connection left
// open on it.
void makeCompetitionFile(const QString& path, const QString& difHora) {
    schema::createCompetitionDatabase(path);
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        query.exec(
            QStringLiteral("UPDATE cfg SET valor = '%1' WHERE variable = 'dif_hora'").arg(difHora));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
}

// Polls, as the board's refreshes do, until the read gives `expected` or the time is up; the
// milliseconds it took, or -1.
qint64 msUntil(const std::function<QString()>& read, const QString& expected, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        try {
            if (read() == expected)
                return timer.elapsed();
        } catch (const Failure&) {
        }
        QTest::qWait(50);
    }
    return -1;
}

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:

    void pathsThatAreNoDatabaseFail_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no file at the path") << QStringLiteral("missing");
        QTest::newRow("a directory") << QStringLiteral("directory");
        QTest::newRow("not a database") << QStringLiteral("text");
    }
    void pathsThatAreNoDatabaseFail() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = QDir(dir.path()).filePath(QStringLiteral("comp.db"));
        const QByteArray text("not a database at all, just some text that is long enough\n");
        if (kind == QLatin1String("directory"))
            QVERIFY(QDir().mkdir(path));
        if (kind == QLatin1String("text")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        Database db;
        try {
            db.open(path, false);
            QFAIL("opened");
        } catch (const Failure& failure) {
            QVERIFY(failure.number() != 0);
            QVERIFY(!failure.description().isEmpty());
            if (kind == QLatin1String("missing"))
                QVERIFY(failure.description().contains(path));
        }
        QVERIFY(!db.isOpen());
        if (kind == QLatin1String("missing"))
            QVERIFY2(!QFile::exists(path), "a new empty database was created");
        if (kind == QLatin1String("text"))
            QCOMPARE(QFileInfo(path).size(), qint64(text.size()));
    }

    void missingProfileEntryShowsTheBoxAndEndsTheProgram_data() {
        QTest::addColumn<QString>("profile"); // null: no profile file at all
        QTest::newRow("no file") << QString();
        QTest::newRow("no section") << QStringLiteral("[Otra]\nDataBase=/x.db\n");
        QTest::newRow("no key") << QStringLiteral("[Sarmelanto]\nOtra=/x.db\n");
        QTest::newRow("empty value") << QStringLiteral("[Sarmelanto]\nDataBase=\n");
    }
    void missingProfileEntryShowsTheBoxAndEndsTheProgram() {
        QFETCH(QString, profile);
        QTemporaryDir dir;
        const QString profileFile = QDir(dir.path()).filePath(QStringLiteral("Sarmelanto.ini"));
        if (!profile.isNull())
            test::writeProfile(dir.path(), profile);
        RecordingMessageBoxes boxes;
        Database db;
        QVERIFY_THROWS_EXCEPTION(EndProgram, db.AbrirBaseDatos(false, boxes, profileFile));
        QCOMPARE(boxes.shown().size(), 1);
        QCOMPARE(boxes.shown()[0].text,
                 QStringLiteral("Falta la entrada DataBase en el Fichero Sarmelanto.ini"));
        QCOMPARE(boxes.shown()[0].title, QStringLiteral("ERROR"));
        QCOMPARE(boxes.shown()[0].icon, BoxIcon::Critical);
        QVERIFY(!db.isOpen());
    }

    void onlyTheGivenProfileIsRead() {
        // A profile beside the database (or in the working directory) is not the one the program
        // named: the entry is missing.
        Fixture fixture;
        test::writeProfile(fixture.dir(),
                           QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(fixture.path()));
        QTemporaryDir systemDir;
        RecordingMessageBoxes boxes;
        Database db;
        QVERIFY_THROWS_EXCEPTION(
            EndProgram,
            db.AbrirBaseDatos(false, boxes,
                              QDir(systemDir.path()).filePath(QStringLiteral("Sarmelanto.ini"))));
        QCOMPARE(boxes.shown().size(), 1);
    }

    void opensTheProfileDatabaseOnceOnly() {
        Fixture fixture;
        const QString profileFile = test::writeProfile(
            fixture.dir(), QStringLiteral("[Sarmelanto]\nDataBase=\"%1\"\n").arg(fixture.path()));
        RecordingMessageBoxes boxes;
        Database db;
        db.AbrirBaseDatos(false, boxes, profileFile);
        QVERIFY(db.isOpen());
        QCOMPARE(db.driverName(), QStringLiteral("QSQLITE"));
        // A second call does not read the profile again: a broken profile changes nothing.
        test::writeProfile(fixture.dir(), QString());
        db.AbrirBaseDatos(false, boxes, profileFile);
        QVERIFY(db.isOpen());
        QVERIFY(boxes.shown().isEmpty());
        QCOMPARE(db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM cfg")).field(0).toInt(),
                 fixture.scalar(QStringLiteral("SELECT COUNT(*) FROM cfg")).toInt());
    }

    void aLongProfilePathReachesTheOpenCutTo254Characters() {
        QTemporaryDir dir;
        const QString base = dir.path() + QLatin1Char('/');
        const QString path =
            base + QString(254 - base.size() - 3, QLatin1Char('d')) + QStringLiteral(".db");
        QCOMPARE(path.size(), 254);
        schema::createCompetitionDatabase(path);
        const QString profileFile = test::writeProfile(
            dir.path(), QStringLiteral("[Sarmelanto]\nDataBase=%1.extra\n").arg(path));
        RecordingMessageBoxes boxes;
        Database db;
        db.AbrirBaseDatos(false, boxes, profileFile);
        QVERIFY(db.isOpen());
        QCOMPARE(db.shownAs(), path);
    }

    void aValueCutAt254CharactersSaysSo() {
        QTemporaryDir dir;
        const QString profileFile =
            test::writeProfile(dir.path(), QStringLiteral("[Sarmelanto]\nDataBase=%1/%2\n")
                                               .arg(dir.path(), QString(300, QLatin1Char('d'))));
        RecordingMessageBoxes boxes;
        Database db;
        try {
            db.AbrirBaseDatos(false, boxes, profileFile);
            QFAIL("opened");
        } catch (const Failure& failure) {
            QCOMPARE(failure.number(), FailureNumber::NoSuchDatabaseFile);
            QVERIFY2(failure.description().endsWith(
                         QStringLiteral("(el valor DataBase de Sarmelanto.ini tiene más de 254 "
                                        "caracteres y se ha cortado)")),
                     qPrintable(failure.description()));
        }
    }

    // A scoring program that saves by writing a new file and renaming it over the old one, a
    // restore from a backup, a file that was away for a moment: the board reads the file that
    // is at the path now, and a missing file is a failure while it is missing.
    void theFileAtThePathIsTheOneRead_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("replaced by rename") << QStringLiteral("rename");
        QTest::newRow("removed, then back") << QStringLiteral("remove");
        QTest::newRow("truncated, then restored") << QStringLiteral("truncate");
    }
    void theFileAtThePathIsTheOneRead() {
        QFETCH(QString, change);
#ifdef Q_OS_WIN
        if (change != QLatin1String("truncate"))
            QSKIP("Windows neither renames nor removes a file another program holds open");
#endif
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("competicion.db"));
        const QString other = QDir(dir.path()).filePath(QStringLiteral("otra.db"));
        makeCompetitionFile(path, QStringLiteral("3"));
        makeCompetitionFile(other, QStringLiteral("7"));
        Database db;
        db.open(path, false);
        RecordingMessageBoxes boxes;
        Config cfg(db, boxes); // its read is prepared once on the connection
        const auto difHora = [&] {
            return cfg.text(QStringLiteral("dif_hora"));
        };
        QCOMPARE(difHora(), QStringLiteral("3"));

        if (change == QLatin1String("rename")) {
            std::filesystem::rename(other.toStdString(), path.toStdString());
            const qint64 ms = msUntil(difHora, QStringLiteral("7"), 5000);
            QVERIFY2(ms >= 0 && ms < 1500, qPrintable(QString::number(ms)));
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
            const auto missing = [&] {
                try {
                    difHora();
                } catch (const Failure& failure) {
                    return QString::number(failure.number());
                }
                return QString();
            };
            QVERIFY(msUntil(missing, QString::number(FailureNumber::NoSuchDatabaseFile), 1000) >=
                    0);
            QVERIFY(QFile::rename(other, path));
            const qint64 ms = msUntil(difHora, QStringLiteral("7"), 5000);
            QVERIFY2(ms >= 0 && ms < 2000, qPrintable(QString::number(ms)));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray bytes = file.readAll();
            QVERIFY(file.resize(0));
            QVERIFY_THROWS_EXCEPTION(Failure, difHora());
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(bytes), bytes.size());
            file.close();
            const qint64 ms = msUntil(difHora, QStringLiteral("3"), 5000);
            QVERIFY2(ms >= 0 && ms < 2000, qPrintable(QString::number(ms)));
        }
        QVERIFY(boxes.shown().isEmpty());
    }

    void resultsAreSnapshotsThatCanBeOpenTogether() {
        Fixture fixture;
        test::schedule(fixture,
                       {QStringLiteral("1, '10:00', 1, NULL, NULL, 'Latino A', 'Final', NULL"),
                        QStringLiteral("1, '10:30', 2, NULL, NULL, 'Standard B', 'Semifinal'")});
        Database db;
        db.open(fixture.path(), false);
        Recordset groups = db.openRecordset(QStringLiteral("SELECT * FROM tarvelo ORDER BY hora"));
        Recordset settings = db.openRecordset(QStringLiteral("SELECT variable FROM cfg"));
        QVERIFY(!groups.eof());
        QCOMPARE(groups.field(u"GRUPO").toString(), QStringLiteral("Latino A"));
        QVERIFY(groups.field(u"inicio_sesion").isNull());
        QVERIFY(!settings.eof());
        settings.moveNext();
        groups.moveNext();
        QCOMPARE(groups.field(u"grupo").toString(), QStringLiteral("Standard B"));
        groups.moveNext();
        QVERIFY(groups.eof());
        QVERIFY(!settings.eof());
        QVERIFY_THROWS_EXCEPTION(Failure, groups.field(0));
        QVERIFY_THROWS_EXCEPTION(Failure, settings.field(u"no_such_column"));
        QVERIFY(db.openRecordset(QStringLiteral("SELECT * FROM tarvelo WHERE 0")).eof());
    }

    void anOpenResultHoldsNoLockOnTheFile() {
        Fixture fixture;
        useRollbackJournal(fixture);
        fixture.exec(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca) "
                                    "VALUES (1, 1, 0)"));
        Database db;
        db.open(fixture.path(), false);
        Recordset scores = db.openRecordset(QStringLiteral("SELECT * FROM puntuaciones"));
        QVERIFY(!scores.eof());
        ImpatientConnection scoring(fixture.path());
        QVERIFY2(scoring.exec(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, "
                                             "repesca) VALUES (1, 1, 0)")),
                 "the scoring program could not write while the board walked a result");
    }

    void aMomentaryWriteLockMakesAReadWaitNotFail() {
        Fixture fixture;
        useRollbackJournal(fixture);
        Database db;
        db.open(fixture.path(), false);
        QCOMPARE(db.openRecordset(QStringLiteral("PRAGMA busy_timeout")).field(0).toInt(), 200);

        auto holdLock = [&](int milliseconds) {
            std::atomic<bool> locked{false};
            std::thread writer([&] {
                {
                    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                                   QStringLiteral("writer"));
                    other.setDatabaseName(fixture.path());
                    other.open();
                    QSqlQuery query(other);
                    query.exec(QStringLiteral("BEGIN EXCLUSIVE"));
                    locked = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                    query.exec(QStringLiteral("COMMIT"));
                    query.finish();
                    other.close();
                }
                QSqlDatabase::removeDatabase(QStringLiteral("writer"));
            });
            while (!locked)
                std::this_thread::yield();
            return writer;
        };

        // A write of 30 ms: the read waits for it and succeeds.
        std::thread shortWrite = holdLock(30);
        QVERIFY(!db.openRecordset(QStringLiteral("SELECT * FROM cfg")).eof());
        shortWrite.join();

        // A lock held for seconds: the read gives up (after its short wait) and says why.
        std::thread longWrite = holdLock(2000);
        try {
            db.openRecordset(QStringLiteral("SELECT * FROM cfg"));
            longWrite.join();
            QFAIL("the read waited for the whole lock");
        } catch (const Failure& failure) {
            longWrite.join();
            QCOMPARE(failure.source(), QStringLiteral("QSQLITE"));
            QVERIFY(failure.description().contains(QStringLiteral("locked")));
        }
    }

    void theBoardLeavesTheJournalModeAlone() {
        Fixture rollback;
        useRollbackJournal(rollback);
        Fixture wal;
        for (Fixture* fixture : {&rollback, &wal}) {
            const QString before =
                fixture->scalar(QStringLiteral("PRAGMA journal_mode")).toString();
            Database db(QStringLiteral("journal"));
            db.open(fixture->path(), false);
            db.openRecordset(QStringLiteral("SELECT * FROM tarvelo"));
            db.execute(QStringLiteral("UPDATE cfg SET valor = '3' WHERE variable = 'dif_hora'"));
            db.close();
            QCOMPARE(fixture->scalar(QStringLiteral("PRAGMA journal_mode")).toString(), before);
        }
        QCOMPARE(rollback.scalar(QStringLiteral("PRAGMA journal_mode")).toString(),
                 QStringLiteral("delete"));
    }

    void executeWritesToTheSharedFileAndFailuresCarryTheDriverText() {
        Fixture fixture;
        Database db;
        db.open(fixture.path(), false);
        db.execute(QStringLiteral("UPDATE cfg SET valor = '-28' WHERE variable = 'dif_hora'"));
        QCOMPARE(fixture
                     .scalar(QStringLiteral("SELECT valor FROM cfg WHERE variable = "
                                            "'dif_hora'"))
                     .toString(),
                 QStringLiteral("-28"));
        try {
            db.openRecordset(QStringLiteral("SELECT * FROM no_such_table"));
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QVERIFY(failure.number() != 0);
            QCOMPARE(failure.source(), QStringLiteral("QSQLITE"));
            QVERIFY(failure.description().contains(QStringLiteral("no_such_table")));
        }
        QVERIFY_THROWS_EXCEPTION(Failure, db.execute(QStringLiteral("UPDATE nada SET x = 1")));
    }

    void exclusiveUseKeepsOtherProgramsOut() {
        Fixture fixture;
        useRollbackJournal(fixture);
        {
            Database shared;
            shared.open(fixture.path(), false);
            shared.openRecordset(QStringLiteral("SELECT * FROM cfg"));
            ImpatientConnection other(fixture.path());
            QVERIFY(other.exec(QStringLiteral("UPDATE cfg SET valor = '1' WHERE 0")));
        }
        Database exclusive;
        exclusive.open(fixture.path(), true);
        exclusive.openRecordset(QStringLiteral("SELECT * FROM cfg"));
        ImpatientConnection other(fixture.path());
        QVERIFY(!other.exec(QStringLiteral("UPDATE cfg SET valor = '1' WHERE 0")));
    }

    void anUnchangedDatabaseGivesTheRowsAlreadyRead() {
        Fixture fixture;
        Database db;
        db.open(fixture.path(), false);
        // random() tells a query that ran from rows given again.
        const QString sql = QStringLiteral("SELECT random() AS r, COUNT(*) AS n FROM puntuaciones");
        auto read = [&] {
            const Recordset rs = db.openRecordsetUnlessUnchanged(sql);
            return std::pair{rs.field(u"r").toLongLong(), rs.field(u"n").toInt()};
        };
        const auto first = read();
        QCOMPARE(read(), first);
        QVERIFY(db.openRecordset(sql).field(u"r").toLongLong() != first.first); // plain reads run

        // Another program commits a score: the next read runs the query and sees it.
        fixture.exec(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca) "
                                    "VALUES (1, 1, 0)"));
        const auto afterScore = read();
        QCOMPARE(afterScore.second, 1);
        QVERIFY(afterScore.first != first.first);
        QCOMPARE(read(), afterScore);

        // A write of the board's own, or another text, reads again too.
        db.execute(QStringLiteral("UPDATE cfg SET valor = '4' WHERE variable = 'dif_hora'"));
        const auto afterWrite = read();
        QVERIFY(afterWrite.first != afterScore.first);
        const QString other = sql + QStringLiteral(" WHERE fase = 1");
        QVERIFY(db.openRecordsetUnlessUnchanged(other).field(u"r").toLongLong() !=
                afterWrite.first);
    }

    void dataBaseValueSelectsTheBackend_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<BackendKind>("kind");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("databaseName");
        QTest::addColumn<QString>("options");
        QTest::newRow("file path")
            << QStringLiteral("/srv/competicion.db") << BackendKind::Sqlite
            << QStringLiteral("QSQLITE") << QStringLiteral("/srv/competicion.db") << QString();
        QTest::newRow("odbc")
            << QStringLiteral("odbc:Driver={Microsoft Access Driver (*.mdb)};DBQ=C:\\c.mdb;"
                              "PWD=s3cret")
            << BackendKind::Odbc << QStringLiteral("QODBC")
            << QStringLiteral("Driver={Microsoft Access Driver (*.mdb)};DBQ=C:\\c.mdb;PWD=s3cret")
            << QString();
        QTest::newRow("odbc, any case")
            << QStringLiteral("ODBC:competicion") << BackendKind::Odbc << QStringLiteral("QODBC")
            << QStringLiteral("competicion") << QString();
        QTest::newRow("postgresql")
            << QStringLiteral("postgresql://tablero:s3cret@db.local:5433/comp?sslmode=require")
            << BackendKind::Postgresql << QStringLiteral("QPSQL") << QStringLiteral("comp")
            << QStringLiteral("sslmode='require';connect_timeout=5;keepalives=1;"
                              "keepalives_idle=4;keepalives_interval=2;keepalives_count=2;"
                              "tcp_user_timeout=9000");
        QTest::newRow("postgres alias, own timeouts")
            << QStringLiteral("postgres://db.local/comp?connect_timeout=2&keepalives_idle=9&"
                              "tcp_user_timeout=20000")
            << BackendKind::Postgresql << QStringLiteral("QPSQL") << QStringLiteral("comp")
            << QStringLiteral("connect_timeout='2';keepalives_idle='9';tcp_user_timeout='20000';"
                              "keepalives=1;keepalives_interval=2;keepalives_count=2");
        // A value cannot start another option of the connection.
        QTest::newRow("postgresql, option value with a blank")
            << QStringLiteral("postgresql://db.local/comp?application_name=a%20host%3Devil")
            << BackendKind::Postgresql << QStringLiteral("QPSQL") << QStringLiteral("comp")
            << QStringLiteral("application_name='a host=evil';connect_timeout=5;keepalives=1;"
                              "keepalives_idle=4;keepalives_interval=2;keepalives_count=2;"
                              "tcp_user_timeout=9000");
        // QODBC adds "DSN=" in front of a string without DRIVER= or SERVER=: the data source
        // goes first without its key, so that the driver gets the string as written.
        QTest::newRow("odbc, DSN= with UID and PWD")
            << QStringLiteral("odbc:UID=tablero;DSN=competicion;PWD=s3cret") << BackendKind::Odbc
            << QStringLiteral("QODBC") << QStringLiteral("competicion;UID=tablero;PWD=s3cret")
            << QString();
        QTest::newRow("odbc, bare data source name")
            << QStringLiteral("odbc:competicion") << BackendKind::Odbc << QStringLiteral("QODBC")
            << QStringLiteral("competicion") << QString();
        QTest::newRow("odbc, braced value with a semicolon")
            << QStringLiteral("odbc:DSN={comp;a};PWD={s3;cret}") << BackendKind::Odbc
            << QStringLiteral("QODBC") << QStringLiteral("{comp;a};PWD={s3;cret}") << QString();
    }
    void dataBaseValueSelectsTheBackend() {
        QFETCH(QString, value);
        QFETCH(BackendKind, kind);
        QFETCH(QString, driver);
        QFETCH(QString, databaseName);
        QFETCH(QString, options);
        const std::unique_ptr<Backend> backend = backendFor(value);
        QCOMPARE(backend->kind(), kind);
        QCOMPARE(backend->driver(), driver);
        QCOMPARE(backend->target().databaseName, databaseName);
        QCOMPARE(backend->target().options, options);
        QVERIFY2(!backend->shownAs().contains(QStringLiteral("s3cret")),
                 qPrintable(backend->shownAs()));
        if (kind == BackendKind::Postgresql && value.contains(QStringLiteral("tablero"))) {
            QCOMPARE(backend->target().host, QStringLiteral("db.local"));
            QCOMPARE(backend->target().port, 5433);
            QCOMPARE(backend->target().user, QStringLiteral("tablero"));
            QCOMPARE(backend->target().password, QStringLiteral("s3cret"));
        }
    }

    // What each backend gives the connection for each way of opening, whether it watches a
    // file and whether it can tell that others committed. (A SQLite file is checked to be there;
    // the servers' own answers are in tests/servers.)
    void eachBackendAnswersForItself_data() {
        QTest::addColumn<QString>("value"); // %FILE%: a competition file
        QTest::addColumn<bool>("exclusive");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("databaseName");
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("watchesFile");
        QTest::addColumn<bool>("probes");
        const QString sqliteOptions = QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=200");
        QTest::newRow("SQLite, shared")
            << QStringLiteral("%FILE%") << false << false << QStringLiteral("%FILEURI%?mode=rw")
            << sqliteOptions << true << true;
        QTest::newRow("SQLite, read-only")
            << QStringLiteral("%FILE%") << true << true << QStringLiteral("%FILEURI%?mode=ro")
            << sqliteOptions << true << true;
        QTest::newRow("PostgreSQL, exclusive and read-only")
            << QStringLiteral("postgresql://db.local/comp") << true << true
            << QStringLiteral("comp")
            << QStringLiteral("connect_timeout=5;keepalives=1;keepalives_idle=4;"
                              "keepalives_interval=2;keepalives_count=2;tcp_user_timeout=9000")
            << false << true;
        QTest::newRow("ODBC, shared")
            << QStringLiteral("odbc:DRIVER={Tarvelo Other};Database=x") << false << false
            << QStringLiteral("DRIVER={Tarvelo Other};Database=x")
            << QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5") << false << false;
        QTest::newRow("ODBC, exclusive and read-only")
            << QStringLiteral("odbc:DRIVER={Tarvelo Other};Database=x") << true << true
            << QStringLiteral("DRIVER={Tarvelo Other};Database=x;Exclusive=1")
            << QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5;SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY")
            << false << false;
    }
    void eachBackendAnswersForItself() {
        QFETCH(QString, value);
        QFETCH(bool, exclusive);
        QFETCH(bool, readOnly);
        QFETCH(QString, databaseName);
        QFETCH(QString, options);
        QFETCH(bool, watchesFile);
        QFETCH(bool, probes);
        Fixture fixture;
        const auto expand = [&](QString text) {
            // A file URI names a Windows path after a third slash: file:///C:/...
            const QString path = fixture.path();
            const QString uri = QStringLiteral("file://") +
                                (path.startsWith(QLatin1Char('/')) ? path : u'/' + path);
            return text.replace(QLatin1String("%FILEURI%"), uri)
                .replace(QLatin1String("%FILE%"), path);
        };
        const std::unique_ptr<Backend> backend = backendFor(expand(value));
        const ConnectionSettings settings = backend->settingsFor(OpenMode{exclusive, readOnly});
        QCOMPARE(settings.databaseName, expand(databaseName));
        QCOMPARE(settings.options, options);
        QCOMPARE(backend->watchedFile(), watchesFile ? fixture.path() : QString());
        if (backend->kind() == BackendKind::Postgresql)
            return; // its probe asks the server which one it has
        QSqlDatabase none;
        QCOMPARE(!backend->changeProbe(none).isEmpty(), probes);
    }

    void aMissingDriverNamesItsPackage() {
        const std::unique_ptr<Backend> backend =
            backendFor(QStringLiteral("postgresql://tablero:s3cret@db/comp"));
#ifdef Q_OS_WIN
        // Tarvelo for Windows brings the drivers it was built with, and no package names them.
        const QString where = QStringLiteral("Tarvelo para Windows trae los de SQLite y ODBC");
#else
        requireDriver(*backend); // installed by the project's set-up
        const QString where = QStringLiteral("paquete libqt6sql6-ibase");
#endif
        try {
            requireDriver(QStringLiteral("QIBASE"), backend->shownAs());
            QFAIL("no failure for a driver that is not installed");
        } catch (const Failure& failure) {
            QCOMPARE(failure.number(), FailureNumber::DriverMissing);
            QCOMPARE(failure.description(),
                     QStringLiteral("El controlador QIBASE de Qt SQL no está instalado (%1); no "
                                    "se puede abrir PostgreSQL db/comp")
                         .arg(where));
        }
    }

    void otherBackendsFailClearlyWithoutShowingSecrets_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("postgresql, nothing listening")
            << QStringLiteral("postgresql://tablero:s3cret@127.0.0.1:1/comp");
        QTest::newRow("odbc, no such data source")
            << QStringLiteral("odbc:DSN=tarvelo_no_such_dsn;PWD=s3cret");
        QTest::newRow("odbc, .dsn outside FILEDSN=")
            << QStringLiteral("odbc:DRIVER=x;Database=/srv/c.dsn;PWD=s3cret");
        QTest::newRow("odbc, no such file DSN")
            << QStringLiteral("odbc:FILEDSN=/nonexistent/c.dsn;PWD=s3cret");
    }
    void otherBackendsFailClearlyWithoutShowingSecrets() {
        QFETCH(QString, value);
        Database db;
        try {
            db.open(value, false);
            QFAIL("opened");
        } catch (const Failure& failure) {
            QVERIFY(failure.number() != 0);
            QVERIFY(!failure.description().isEmpty());
            QVERIFY2(!failure.description().contains(QStringLiteral("s3cret")),
                     qPrintable(failure.description()));
        }
        QVERIFY(!db.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"

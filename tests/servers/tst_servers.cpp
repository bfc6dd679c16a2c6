// The board's data layer against a real PostgreSQL server, reached through QPSQL and through the
// PostgreSQL ODBC driver, and against a SQLite file reached through the SQLite ODBC driver.
#include "data/check.h"
#include "data/config.h"
#include "data/database.h"
#include "data/queries.h"
#include "data/timeofday.h"
#include "delay/banner.h"
#include "delay/delaycomputation.h"
#include "demo/copier.h"
#include "demo/generator.h"
#include "demo/simulator.h"
#include "support/fixture.h"
#include "support/pgserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvelo;
namespace pg = tarvelo::test::pgserver;

namespace {

// A demo competition as a SQLite file and, copied from it, in a database of its own on the
// server, reached as the row's backend says.
struct Competition {
    Competition(const QString& backend, const QString& name) : server(name) {
        demo::generateDemo(file(), 11, *demo::demoSize(QStringLiteral("demo")), QTime(12, 0));
        demo::CopyOptions options;
        options.horaAsTime = backend == QLatin1String("postgresql, hora as time");
        demo::copyCompetition(file(), pg::uri(name), options);
        value = backend == QLatin1String("odbc") ? QStringLiteral("odbc:") + pg::odbc(name)
                                                 : pg::uri(name);
    }
    QString file() const { return QDir(dir.path()).filePath(QStringLiteral("competicion.db")); }

    QTemporaryDir dir;
    pg::ScratchDatabase server;
    QString value;
};

struct Group {
    QTime hora;
    qint16 categoria = 0;
    qint16 fase = 0;
    qint16 repesca = 0;
    QString grupo;
};

Group firstScoredRound(Recordset rs) {
    for (; !rs.eof(); rs.moveNext()) {
        if (rs.field(u"numfase").toInt() < 99)
            return {timeofday::parse(rs.field(u"hora")).value_or(QTime()),
                    qint16(rs.field(u"cod_categoria").toInt()),
                    qint16(rs.field(u"numfase").toInt()), qint16(rs.field(u"repesca").toInt()),
                    rs.field(u"grupo").toString()};
    }
    return {};
}

// What one board refresh after the first score of the round on the floor stores, and which round
// that was.
std::pair<QString, QString> delayAfterAScore(const QString& dataBase, const QString& logDir) {
    Database db;
    db.open(dataBase, false);
    RecordingMessageBoxes boxes;
    Config cfg(db, boxes);
    FixedClock clock(QTime(12, 31, 40));
    RecordingDelayBanner banner;
    DelayComputation delay(db, cfg, clock, banner, QDir(logDir).filePath(QStringLiteral("x.log")));

    const QString sql = sConsultaPendientes(cfg);
    const Group onFloor = firstScoredRound(db.openRecordsetUnlessUnchanged(sql));
    db.execute(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, "
                              "juez, baile, puntuacion) VALUES (%1, %2, %3, 1, 'A', 'Vals', 1)")
                   .arg(onFloor.categoria)
                   .arg(onFloor.fase)
                   .arg(onFloor.repesca));
    const Group next = firstScoredRound(db.openRecordsetUnlessUnchanged(sql));
    if (next.grupo == onFloor.grupo && next.fase == onFloor.fase)
        return {QStringLiteral("the scored round is still pending"), onFloor.grupo};
    delay.CalcularRetraso(onFloor.hora, onFloor.categoria, onFloor.fase, onFloor.repesca);
    if (!boxes.shown().isEmpty())
        return {QStringLiteral("a box: ") + boxes.shown().constFirst().text, onFloor.grupo};
    return {cfg.sValorCfg(QStringLiteral("dif_hora")), onFloor.grupo};
}

void addBackends() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("QPSQL") << QStringLiteral("postgresql");
    QTest::newRow("QPSQL, hora as time") << QStringLiteral("postgresql, hora as time");
    QTest::newRow("QODBC to PostgreSQL") << QStringLiteral("odbc");
}

QString expand(QString value) {
    return value.replace(QLatin1String("%PORT%"), QString::number(pg::port()))
        .replace(QLatin1String("%DIR%"), pg::dir())
        .replace(QLatin1String("%PW%"), pg::password());
}

} // namespace

class TestServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyFormOfConnectionStringOpens_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("opens");
        QTest::newRow("odbc: data source name") << QStringLiteral("odbc:tarvelo_pg") << true;
        QTest::newRow("odbc: DSN=") << QStringLiteral("odbc:DSN=tarvelo_pg") << true;
        QTest::newRow("odbc: DSN= with UID and PWD")
            << QStringLiteral("odbc:DSN=tarvelo_pg;UID=tarvelo;PWD=%PW%") << true;
        QTest::newRow("odbc: DSN= with a wrong PWD")
            << QStringLiteral("odbc:DSN=tarvelo_pg;UID=tarvelo;PWD=no%PW%") << false;
        QTest::newRow("odbc: DRIVER= braced, UID and PWD")
            << QStringLiteral("odbc:DRIVER={Tarvelo PostgreSQL};Servername=127.0.0.1;"
                              "Port=%PORT%;Database=tarvelo_texto;UID=tarvelo;PWD=%PW%")
            << true;
        QTest::newRow("odbc: Driver = unbraced, blanks around")
            << QStringLiteral("odbc: Driver = Tarvelo PostgreSQL ; Servername=127.0.0.1;"
                              "Port=%PORT%;Database=tarvelo_texto;UID=tarvelo;")
            << true;
        QTest::newRow("odbc: FILEDSN= with UID and PWD")
            << QStringLiteral("odbc:FILEDSN=%DIR%/tarvelo_pg.dsn;UID=tarvelo;PWD=%PW%") << true;
        QTest::newRow("postgresql URI")
            << QStringLiteral("postgresql://tarvelo@127.0.0.1:%PORT%/tarvelo_texto") << true;
        QTest::newRow("postgresql URI, wrong password")
            << QStringLiteral("postgresql://tarvelo:no%PW%@127.0.0.1:%PORT%/tarvelo_texto")
            << false;
    }
    void everyFormOfConnectionStringOpens() {
        TARVELO_REQUIRE_PG_SERVER();
        QFETCH(QString, value);
        QFETCH(bool, opens);
        Database db;
        try {
            db.open(expand(value), false);
            QVERIFY2(opens, "opened with a wrong password");
            QVERIFY(
                db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM tarvelo")).field(0).toInt() >
                0);
            // The board's own session never compiles its queries (PostgreSQL's JIT costs more
            // than the pending-groups query gains from it).
            if (db.driverName() == QLatin1String("QPSQL"))
                QCOMPARE(db.openRecordset(QStringLiteral("SHOW jit")).field(0).toString(),
                         QStringLiteral("off"));
        } catch (const Failure& failure) {
            QVERIFY2(!opens, qPrintable(failure.description()));
            QVERIFY2(failure.description().contains(QLatin1String("password")),
                     qPrintable(failure.description()));
            QVERIFY(!failure.description().contains(pg::password()));
        }
    }

    void aScoreStoresTheSameDelayAsOnSqlite_data() { addBackends(); }
    void aScoreStoresTheSameDelayAsOnSqlite() {
        TARVELO_REQUIRE_PG_SERVER();
        QFETCH(QString, backend);
        Competition competition(backend, QStringLiteral("tst_delay"));
        const auto onSqlite = delayAfterAScore(competition.file(), competition.dir.path());
        const auto onServer = delayAfterAScore(competition.value, competition.dir.path());
        QCOMPARE(onServer.second, onSqlite.second);
        QCOMPARE(onServer.first, onSqlite.first);
        QVERIFY2(onSqlite.first != QLatin1String("0"), "the score changed nothing");
    }

    void groupsAtTheSameTimeKeepTheirOrder_data() { addBackends(); }
    void groupsAtTheSameTimeKeepTheirOrder() {
        TARVELO_REQUIRE_PG_SERVER();
        QFETCH(QString, backend);
        Competition competition(backend, QStringLiteral("tst_ties"));
        // Two pending rounds at the same time, with no index to read them by.
        pg::exec(competition.server.name(),
                 QStringLiteral("DROP INDEX idx_tarvelo_competicion;"
                                "UPDATE tarvelo SET hora = (SELECT MAX(hora) FROM tarvelo WHERE "
                                "numfase < 99) WHERE id IN (SELECT id FROM tarvelo WHERE "
                                "numfase < 99 ORDER BY hora DESC LIMIT 2)"));
        Database db;
        db.open(competition.value, false);
        RecordingMessageBoxes boxes;
        Config cfg(db, boxes);
        const ListQuery list = pendingGroupsQuery(cfg);
        const QString sql = list.sql;
        const auto order = [&] {
            QList<qint64> ids;
            for (Recordset rs = readList(db, list); !rs.eof(); rs.moveNext())
                ids << rs.field(u"id").toLongLong();
            return ids;
        };
        const QList<qint64> before = order();
        const Recordset tied = db.openRecordset(
            QStringLiteral("SELECT id FROM tarvelo WHERE numfase < 99 AND hora = (SELECT "
                           "MAX(hora) FROM tarvelo WHERE numfase < 99) ORDER BY id"));
        QCOMPARE(tied.rowCount(), 2);
        const qint64 a = tied.field(0).toLongLong();
        Recordset second = tied;
        second.moveNext();
        const qint64 b = second.field(0).toLongLong();
        QVERIFY(before.contains(a) && before.contains(b));
        // An unrelated update moves the first of them to the end of the table's storage, so that
        // the server reads them the other way round.
        pg::exec(competition.server.name(),
                 QStringLiteral("UPDATE tarvelo SET fase = fase WHERE id = %1")
                     .arg(before.indexOf(a) < before.indexOf(b) ? a : b));
        QCOMPARE(order(), before);
        // The quicker form of the rule, as the web service asks it: the same rows, in order.
        QList<qint64> quick;
        for (Recordset rs = readList(db, pendingGroupsQueryByExistence(cfg)); !rs.eof();
             rs.moveNext())
            quick << rs.field(u"id").toLongLong();
        QCOMPARE(quick, before);
    }

    // Names that PostgreSQL keeps as quoted: the check finds the table and the column whatever
    // their case, and must still say that the board's own statements fail on them.
    void theCheckRunsTheBoardsOwnStatements_data() { addBackends(); }
    void theCheckRunsTheBoardsOwnStatements() {
        TARVELO_REQUIRE_PG_SERVER();
        QFETCH(QString, backend);
        Competition competition(backend, QStringLiteral("tst_check"));
        const auto findings = [&] {
            Database db;
            db.open(competition.value, false);
            QStringList texts;
            for (const Finding& finding :
                 checkCompetitionDatabase(db, std::chrono::milliseconds(10000)))
                texts << (finding.kind == Finding::Kind::Problem ? QStringLiteral("ERROR ")
                                                                 : QStringLiteral("CONSEJO ")) +
                             finding.text;
            return texts;
        };
        const QStringList clean = findings();
        QVERIFY2(clean.filter(QStringLiteral("ERROR")).isEmpty(),
                 qPrintable(clean.join(QLatin1Char('\n'))));
        QVERIFY2(clean.filter(QStringLiteral("índice")).isEmpty(),
                 qPrintable(clean.join(QLatin1Char('\n'))));

        Database first;
        first.open(competition.value, false);
        const QString letter =
            first.openRecordset(QStringLiteral("SELECT MIN(id_categoria) FROM categorias"))
                .field(0)
                .toString();
        first.close();
        pg::exec(competition.server.name(),
                 QStringLiteral("ALTER TABLE tarvelogenerado RENAME TO \"TarveloGenerado\";"
                                "ALTER TABLE competiciones RENAME COLUMN final%1 TO \"Final%2\";"
                                "UPDATE cfg SET valor = 'N' WHERE variable = 'generar_tarvelo';"
                                "UPDATE cfg SET valor = 'S' WHERE variable = 'tarvelo_generado';"
                                "DROP INDEX idx_puntuaciones_clave")
                     .arg(letter.toLower(), letter));
        const QStringList found = findings();
        const QString all = found.join(QLatin1Char('\n'));
        QVERIFY2(
            found.filter(QStringLiteral("ERROR La lectura de minutos de la categoría ") + letter)
                    .filter(QStringLiteral("does not exist"))
                    .size() == 1,
            qPrintable(all));
        // Through QODBC the driver's own list of columns misses them already.
        QVERIFY2(found.filter(QStringLiteral("ERROR"))
                         .filter(QStringLiteral("TarveloGenerado"))
                         .size() >= 1,
                 qPrintable(all));
        QVERIFY2(found.filter(QStringLiteral("idx_puntuaciones_clave")).size() == 1,
                 qPrintable(all));
    }

    void theConnectionComesBackAfterARestart_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("QPSQL") << QStringLiteral("postgresql://tarvelo@127.0.0.1:%PORT%/"
                                                 "tarvelo_texto");
        QTest::newRow("QODBC to PostgreSQL") << QStringLiteral("odbc:DSN=tarvelo_pg");
    }
    void theConnectionComesBackAfterARestart() {
        TARVELO_REQUIRE_PG_SERVER();
        QFETCH(QString, value);
        Database db;
        db.open(expand(value), false);
        RecordingMessageBoxes boxes;
        Config cfg(db, boxes);
        const QString sql = sConsultaPendientes(cfg); // the prepared configuration read is in use
        const qsizetype rows = db.openRecordsetUnlessUnchanged(sql).rowCount();

        QVERIFY(pg::stopServer());
        bool failed = false;
        try {
            db.openRecordsetUnlessUnchanged(sql);
        } catch (const Failure& failure) {
            failed = !failure.description().isEmpty();
        }
        QVERIFY2(failed, "a stopped server gave no failure");
        QVERIFY(pg::startServer());

        QElapsedTimer back;
        back.start();
        QString lastFailure;
        while (back.elapsed() < 10000) {
            try {
                if (cfg.text(QStringLiteral("Control_tarvelo")) == QLatin1String("Auto") &&
                    db.openRecordsetUnlessUnchanged(sql).rowCount() == rows)
                    break;
            } catch (const Failure& failure) {
                lastFailure = failure.description();
            }
            QTest::qWait(100); // a refresh every 100 ms
        }
        QVERIFY2(back.elapsed() <= 2000,
                 qPrintable(QStringLiteral("back after %1 ms; last failure: %2")
                                .arg(back.elapsed())
                                .arg(lastFailure)));
        QVERIFY(boxes.shown().isEmpty());
    }

    void aRefreshAsksTheServerAgainOnlyAfterACommit_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("probed"); // whether the backend has a sound change probe
        QTest::newRow("QPSQL") << QStringLiteral("postgresql://tarvelo@127.0.0.1:%PORT%/"
                                                 "tarvelo_texto")
                               << true;
        QTest::newRow("QODBC to PostgreSQL") << QStringLiteral("odbc:DSN=tarvelo_pg") << false;
    }
    void aRefreshAsksTheServerAgainOnlyAfterACommit() {
        TARVELO_REQUIRE_PG_SERVER();
        QFETCH(QString, value);
        QFETCH(bool, probed);
        Database db;
        db.open(expand(value), false);
        // A text whose rows change at every run shows whether it ran again.
        const QString sql = QStringLiteral("SELECT clock_timestamp()::text AS t");
        const auto read = [&] {
            return db.openRecordsetUnlessUnchanged(sql).field(0).toString();
        };

        // Nothing committed in between: the rows already read. (Another test may commit on
        // the same server meanwhile, which rightly reads again: a few tries.)
        bool reused = false;
        for (int attempt = 0; attempt < 10 && !reused; ++attempt) {
            const QString first = read();
            QTest::qWait(2);
            reused = read() == first;
        }
        QCOMPARE(reused, probed);

        // Another connection's reading moves nothing; its commit makes the next refresh read.
        Database other;
        other.open(expand(value), false);
        const QString before = read();
        other.openRecordset(QStringLiteral("SELECT count(*) FROM tarvelo"));
        QTest::qWait(2);
        if (probed) {
            bool stillReused = false;
            for (int attempt = 0; attempt < 10 && !stillReused; ++attempt)
                stillReused = read() == before;
            QVERIFY(stillReused);
        }
        other.execute(QStringLiteral("UPDATE cfg SET valor = valor WHERE variable = 'dif_hora'"));
        QVERIFY(read() != before);
    }

    void theSimulatorSurvivesARestart() {
        TARVELO_REQUIRE_PG_SERVER();
        Competition competition(QStringLiteral("postgresql"), QStringLiteral("tst_simulator"));
        demo::SimulatorOptions options;
        options.scoresPerSecond = 20;
        demo::Simulator simulator(competition.value, options);
        QTime now(12, 0);
        simulator.advance(now);
        now = now.addSecs(1);
        QVERIFY(simulator.advance(now).scores > 0);

        QVERIFY(pg::stopServer());
        now = now.addSecs(1);
        QCOMPARE(simulator.advance(now).scores, 0);
        QVERIFY(pg::startServer());
        qint64 written = 0;
        for (int i = 0; i < 30 && written == 0; ++i) {
            QTest::qWait(100);
            now = now.addMSecs(100);
            written = simulator.advance(now).scores;
        }
        QVERIFY2(written > 0, qPrintable(simulator.stats().lastError));
    }

    void anUnansweringServerFailsAtStartUp_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("QPSQL") << QStringLiteral("postgresql://tarvelo@127.0.0.1:%1/x");
        QTest::newRow("QODBC to PostgreSQL")
            << QStringLiteral("odbc:DRIVER={Tarvelo PostgreSQL};Servername=127.0.0.1;Port=%1;"
                              "Database=x;UID=tarvelo");
    }
    void anUnansweringServerFailsAtStartUp() {
        TARVELO_REQUIRE_PG_SERVER(); // the ODBC set-up
        QFETCH(QString, value);
        // It listens, and the system accepts connections for it, but nothing ever answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QElapsedTimer waited;
        waited.start();
        Database db;
        try {
            db.open(value.arg(silent.serverPort()), false);
            QFAIL("opened");
        } catch (const Failure& failure) {
            QVERIFY2(failure.description().contains(QLatin1String("timeout")),
                     qPrintable(failure.description()));
        }
        QVERIFY2(waited.elapsed() < 10000, qPrintable(QString::number(waited.elapsed())));
    }

    void sqliteThroughOdbcNeverCreatesAFile() {
        TARVELO_REQUIRE_PG_SERVER(); // the ODBC set-up
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("missing.db"));
        // The file named in the string, and named only in the data source, where the driver
        // alone sees it.
        QFile odbcIni(QDir(dir.path()).filePath(QStringLiteral("odbc.ini")));
        QVERIFY(odbcIni.open(QIODevice::WriteOnly));
        odbcIni.write(QStringLiteral("[tst_sqlite]\nDriver=Tarvelo SQLite3\nDatabase=%1\n")
                          .arg(path)
                          .toUtf8());
        odbcIni.close();
        const QByteArray previousOdbcIni = qgetenv("ODBCINI");
        qputenv("ODBCINI", QFile::encodeName(odbcIni.fileName()));
        for (const QString& value :
             {QStringLiteral("odbc:DRIVER={Tarvelo SQLite3};Database=") + path,
              QStringLiteral("odbc:DSN=tst_sqlite")}) {
            Database db;
            QVERIFY_THROWS_EXCEPTION(Failure, db.open(value, false));
            QVERIFY2(!QFile::exists(path), qPrintable(value));
        }
        qputenv("ODBCINI", previousOdbcIni);
    }

    void sqliteThroughOdbcFailsSoonOnAWriteLock() {
        TARVELO_REQUIRE_PG_SERVER(); // the ODBC set-up
        test::Fixture fixture;
        fixture.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        Database db;
        db.open(QStringLiteral("odbc:DRIVER={Tarvelo SQLite3};Database=") + fixture.path(), false);
        QCOMPARE(db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM cfg")).rowCount(), 1);

        fixture.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        QElapsedTimer waited;
        waited.start();
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM cfg")));
        // The driver's own default is 100 s.
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
        fixture.exec(QStringLiteral("COMMIT"));
        QTest::qWait(1000); // the next use opens the connection afresh
        QCOMPARE(db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM cfg")).rowCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestServers)
#include "tst_servers.moc"

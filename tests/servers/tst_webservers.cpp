// tarvelo-web against the real servers: its watcher opens the database the profile names on a
// read-only connection, through QPSQL and through the ODBC drivers, shows the board's list as it
// does on the SQLite original, and nothing written through that connection reaches the data.
#include "data/database.h"
#include "delay/clock.h"
#include "demo/copier.h"
#include "demo/generator.h"
#include "httpclient.h"
#include "support/fixture.h"
#include "support/pgserver.h"
#include "web/watcher.h"
#include "web/webservice.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace tarvelo;
namespace pg = tarvelo::test::pgserver;

namespace {

// A demo competition as a SQLite file and, when the value names the server (%DB%), copied to a
// database of its own there. %FILE% stands for the file, %DB% for the server's database.
struct Competition {
    Competition(const QString& pattern, const QString& name) {
        demo::generateDemo(file(), 11, *demo::demoSize(QStringLiteral("demo")), QTime(12, 0));
        if (pattern.contains(QLatin1String("%DB%"))) {
            server.emplace(name);
            demo::copyCompetition(file(), pg::uri(name), {});
        }
        value = QString(pattern)
                    .replace(QLatin1String("%DB%"), name)
                    .replace(QLatin1String("%FILE%"), file());
    }
    QString file() const { return QDir(dir.path()).filePath(QStringLiteral("competicion.db")); }

    QTemporaryDir dir;
    std::optional<pg::ScratchDatabase> server;
    QString value;
};

// The watcher of tarvelo-web on the database a profile names, at a fixed time of day.
struct Web {
    Web(const QString& dir, const QString& name, const QString& dataBase)
        : profile(profileIn(QDir(dir).filePath(name), dataBase)) {}

    static QString profileIn(const QString& dir, const QString& dataBase) {
        QDir().mkpath(dir);
        return test::writeProfile(dir, QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(dataBase));
    }

    // One poll: empty when it read the database, or why it could not.
    QString poll() {
        QSignalSpy checked(&watcher, &web::Watcher::checked);
        watcher.check();
        if (checked.size() != 1)
            return QStringLiteral("%1 reports of one poll").arg(checked.size());
        return checked.constFirst().at(0).toBool() ? QString()
                                                   : checked.constFirst().at(2).toString();
    }
    QList<BoardEntry> list() const {
        return watcher.answers() ? watcher.answers()->estado.entries : QList<BoardEntry>();
    }

    FixedClock clock{QTime(12, 31, 40)};
    QString profile;
    web::Watcher watcher{clock, profile};
};

// What the write attempts would change, read through a connection of the board's own kind.
QStringList contents(const QString& dataBase) {
    Database db;
    db.open(dataBase, false);
    const auto scalar = [&db](const char* sql) {
        return db.openRecordset(QString::fromLatin1(sql)).field(0).toString();
    };
    bool intruder = true;
    try {
        db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM intruso"));
    } catch (const Failure&) {
        intruder = false;
    }
    return {scalar("SELECT valor FROM cfg WHERE variable = 'dif_hora'"),
            scalar("SELECT COUNT(*) FROM puntuaciones"), scalar("SELECT COUNT(*) FROM tarvelo"),
            intruder ? QStringLiteral("a table intruso") : QStringLiteral("no table intruso")};
}

// Writes of every shape: plain statements, and those that a driver looking only at the first
// word of a statement takes for queries or lets pass.
const QStringList writes = {
    QStringLiteral("UPDATE cfg SET valor = '99' WHERE variable = 'dif_hora'"),
    QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, juez, baile, "
                   "puntuacion) VALUES (1, 1, 0, 1, 'A', 'Vals', 1)"),
    QStringLiteral("CREATE TABLE intruso (x INTEGER)"),
    QStringLiteral("/* first a comment */ DELETE FROM puntuaciones"),
    QStringLiteral("WITH borradas AS (DELETE FROM puntuaciones RETURNING 1) "
                   "SELECT COUNT(*) FROM borradas"),
};

// The write that succeeded, or empty when every one failed.
QString firstWriteThatWorked(Database& db) {
    for (const QString& sql : writes) {
        try {
            db.execute(sql);
            return sql;
        } catch (const Failure&) {
        }
    }
    return {};
}

} // namespace

class TestWebServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWebShowsTheBoardsListAndCannotWrite_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("QPSQL") << QStringLiteral("postgresql://tarvelo@127.0.0.1:%PORT%/%DB%");
        QTest::newRow("QODBC to PostgreSQL")
            << QStringLiteral("odbc:DRIVER={Tarvelo PostgreSQL};Servername=127.0.0.1;"
                              "Port=%PORT%;Database=%DB%;UID=tarvelo");
        QTest::newRow("QODBC to PostgreSQL, the string says ReadOnly=0")
            << QStringLiteral("odbc:DRIVER={Tarvelo PostgreSQL};Servername=127.0.0.1;"
                              "Port=%PORT%;Database=%DB%;UID=tarvelo;ReadOnly=0");
        QTest::newRow("QODBC to SQLite")
            << QStringLiteral("odbc:DRIVER={Tarvelo SQLite3};Database=%FILE%");
    }
    void theWebShowsTheBoardsListAndCannotWrite() {
        TARVELO_REQUIRE_PG_SERVER(); // the server and the ODBC set-up
        QFETCH(QString, value);
        Competition competition(value.replace(QLatin1String("%PORT%"), QString::number(pg::port())),
                                QStringLiteral("tst_web"));
        const QStringList before = contents(competition.value);

        Web original(competition.dir.path(), QStringLiteral("original"), competition.file());
        QCOMPARE(original.poll(), QString());
        const QList<BoardEntry> expected = original.list();
        QVERIFY(expected.size() > 3);

        Web web(competition.dir.path(), QStringLiteral("web"), competition.value);
        QCOMPARE(web.poll(), QString());
        QCOMPARE(web.list(), expected);
        Database* db = web.watcher.database();
        QVERIFY(db && db->isReadOnly());
        QCOMPARE(firstWriteThatWorked(*db), QString());

        // Every failure opens the connection afresh at the next use (at most once a second): the
        // new one is read-only too.
        const quint64 generation = db->generation();
        QTest::qWait(1100);
        QCOMPARE(web.poll(), QString());
        QCOMPARE(web.list(), expected);
        QCOMPARE(web.watcher.database(), db);
        QVERIFY(db->generation() > generation);
        QCOMPARE(firstWriteThatWorked(*db), QString());

        QCOMPARE(contents(competition.value), before);
    }

    // Through the PostgreSQL ODBC driver the driver's own read-only option is on as well: the
    // session cannot be talked back into writing.
    void theOdbcSessionCannotBeSwitchedBackToWriting_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("data source") << QStringLiteral("odbc:tarvelo_pg");
        QTest::newRow("data source, the string says ReadOnly=0")
            << QStringLiteral("odbc:DSN=tarvelo_pg;ReadOnly=0");
    }
    void theOdbcSessionCannotBeSwitchedBackToWriting() {
        TARVELO_REQUIRE_PG_SERVER();
        QFETCH(QString, value);
        Database db;
        db.setReadOnly(true);
        db.open(value, false);
        for (const char* sql : {"SET default_transaction_read_only = off",
                                "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE",
                                "RESET ALL", "START TRANSACTION READ WRITE"}) {
            try {
                db.execute(QString::fromLatin1(sql));
                QFAIL(sql);
            } catch (const Failure&) {
            }
        }
        QCOMPARE(db.openRecordset(QStringLiteral("SHOW transaction_read_only")).field(0),
                 QVariant(QStringLiteral("on")));
        // Gone with the session, should it ever be made.
        QVERIFY_THROWS_EXCEPTION(
            Failure, db.execute(QStringLiteral("CREATE TEMPORARY TABLE intruso (x INTEGER)")));
    }

    // Through ODBC there is no change probe, and the day is read at every poll. The forecast,
    // made from the time to the second, moved some row by a minute every few seconds, and each
    // move sent the whole day to every page: while nothing changes, nothing goes out until the
    // minute turns (the board's clock).
    void withoutAProbeNothingGoesOutUntilTheMinuteTurns() {
        TARVELO_REQUIRE_PG_SERVER(); // the ODBC set-up
        Competition competition(QStringLiteral("odbc:DRIVER={Tarvelo SQLite3};Database=%FILE%"),
                                QStringLiteral("tst_web_idle"));
        Web web(competition.dir.path(), QStringLiteral("web"), competition.value);
        web.clock.set(QTime(12, 31, 0));
        QCOMPARE(web.poll(), QString());
        QVERIFY(web.watcher.answers());
        int forecasts = 0;
        for (const auto& row : web.watcher.answers()->programme.rows)
            forecasts += row.prevision.has_value();
        QVERIFY(forecasts > 3);

        QSignalSpy computed(&web.watcher, &web::Watcher::computed);
        for (int second = 1; second < 60; ++second) {
            web.clock.set(QTime(12, 31, second));
            QCOMPARE(web.poll(), QString());
        }
        QCOMPARE(computed.size(), 0);
        web.clock.set(QTime(12, 32, 0));
        QCOMPARE(web.poll(), QString());
        QVERIFY(computed.size() > 0);
    }

    // A hall with a floor on the server and one on a SQLite file: the server stopped shows on its
    // floor only, the other goes on, and the floor comes back with the server.
    void aStoppedServerShowsOnItsFloorOnly() {
        TARVELO_REQUIRE_PG_SERVER();
        Competition onServer(
            QStringLiteral("postgresql://tarvelo@127.0.0.1:%1/%DB%").arg(pg::port()),
            QStringLiteral("tst_web_hall"));
        Web file(onServer.dir.path(), QStringLiteral("A"), onServer.file());
        Web server(onServer.dir.path(), QStringLiteral("B"), onServer.value);
        web::WebOptions options;
        options.address = QHostAddress::LocalHost;
        options.port = 0;
        options.floors = {QStringLiteral("A"), QStringLiteral("B")};
        web::WebService service(options, file.clock);
        for (auto [name, floor] :
             {std::pair{QStringLiteral("A"), &file}, {QStringLiteral("B"), &server}}) {
            QObject::connect(&floor->watcher, &web::Watcher::computed, &service,
                             [&service, name](std::shared_ptr<const web::Answers> answers) {
                                 service.setFloorAnswers(name, std::move(answers));
                             });
            QObject::connect(&floor->watcher, &web::Watcher::checked, &service,
                             [&service, name](bool ok, QTime lastGood, const QString& why) {
                                 service.setFloorHealth(name, ok, lastGood, why);
                             });
        }
        QString error;
        QVERIFY2(service.listen(&error), qPrintable(error));
        const auto readable = [&] {
            QStringList out;
            const QJsonObject hall =
                QJsonDocument::fromJson(test::get(service.port(), "/api/pabellon").body).object();
            for (const QJsonValue& floor : hall.value(QStringLiteral("pistas")).toArray())
                out << floor[QStringLiteral("nombre")].toString() + u'=' +
                           (floor[QStringLiteral("bd")].toBool() ? u'1' : u'0');
            return out;
        };
        QCOMPARE(file.poll(), QString());
        QCOMPARE(server.poll(), QString());
        QCOMPARE(readable(), QStringList({QStringLiteral("A=1"), QStringLiteral("B=1")}));

        QVERIFY(pg::stopServer());
        const QString why = server.poll();
        QCOMPARE(file.poll(), QString());
        QVERIFY(pg::startServer()); // before anything can fail: the other tests need it
        QVERIFY(!why.isEmpty());
        QCOMPARE(readable(), QStringList({QStringLiteral("A=1"), QStringLiteral("B=0")}));
        QVERIFY(
            test::get(service.port(), "/pista/B/api/programa").header("Warning").startsWith("110"));
        QVERIFY(test::get(service.port(), "/pista/A/api/programa").header("Warning").isEmpty());

        QVERIFY(QTest::qWaitFor([&] { return server.poll().isEmpty(); }, 10000));
        QCOMPARE(readable(), QStringList({QStringLiteral("A=1"), QStringLiteral("B=1")}));
    }
};

QTEST_GUILESS_MAIN(TestWebServers)
#include "tst_webservers.moc"

/*
 * Runs a web service in the test's own process, with one generated competition database per floor,
 * and checks what it answers over HTTP and WebSocket. Hall wires each floor's watcher to the
 * service; a test changes a database through Writer, calls check() on the watchers, and then reads
 * the result with get or with a Page. Because everything shares one thread, the server answers
 * only while the client's wait runs the event loop. The first tests need no server: they check how
 * floor lists are parsed and how journal files are named.
 */
#include "demo/generator.h"
#include "httpclient.h"
#include "support/fixture.h"
#include "web/hall.h"
#include "web/language.h"
#include "web/watcher.h"
#include "web/webservice.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>
#include <vector>

using namespace tarvelo;
using test::get;

namespace {

// Bytes that are not a JSON object give an empty object, so a wrong answer shows up as missing
// values in the comparisons that follow.
QJsonObject jsonOf(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

// Runs statements on a SQLite file through a connection of its own, as the scoring program would.
class Writer {
public:
    // Qt keeps its connections in a registry by name, and adding a name again replaces the old
    // connection. The counter gives each writer a name of its own (writer-1, writer-2), so two can
    // be open at once.
    explicit Writer(const QString& path) : m_name(QStringLiteral("writer-%1").arg(++s_count)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
    }
    ~Writer() {
        // The handle is a temporary that is gone when this statement ends, so none is in use when
        // removeDatabase runs. Closing also rolls back a transaction still open, which is how the
        // lock in aFaultOnOneFloorStaysThere is released.
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // Gives the first column of the first row, or an invalid QVariant when the statement returns
    // no rows. A failing statement ends the whole test program, so callers have no error to check.
    QVariant exec(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return query.next() ? query.value(0) : QVariant();
    }

private:
    static inline int s_count = 0;
    QString m_name;
};

// One floor: a demo competition of its own in its own directory, and its watcher, which runs in
// the test's thread and reads only when the test says so.
struct TestFloor {
    // The initialisers depend on each other: the database path needs the directory, and the
    // profile needs the database path. They run in the order the members are declared, so that
    // order must stay.
    TestFloor(const QString& floorName, quint32 seed, Clock& clock, bool rollback)
        : name(floorName), database(dir.filePath(QStringLiteral("competicion.db"))),
          profile(test::writeProfile(dir.path(),
                                     QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(database))) {
        // The 12:00 given here is also where Hall's clock starts.
        demo::generateDemo(database, seed, *demo::demoSize(QStringLiteral("demo")), QTime(12, 0));
        // The Writer is a temporary: its connection is closed again at the end of the statement,
        // before the watcher is made.
        if (rollback) // a writer's lock then keeps every reader out
            Writer(database).exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        watcher = std::make_unique<web::Watcher>(clock, profile);
    }

    QString name;
    QTemporaryDir dir;
    QString database;
    QString profile;
    // Declared last, so it is destroyed first, before the temporary directory with its database is
    // removed.
    std::unique_ptr<web::Watcher> watcher;
};

// A hall of floors "A", "B", ... served on a free loopback port.
struct Hall {
    // `rollback`: the floor (by index) whose database keeps a rollback journal.
    explicit Hall(int count, int rollback = -1) {
        web::WebOptions options;
        options.address = QHostAddress::LocalHost;
        // Port 0 lets the system pick a free port; port() tells which one it became, so test
        // programs can run side by side.
        options.port = 0;
        // Differs from the loopback address the tests connect to, so a page that contains it took
        // its link from this option and not from the request.
        options.publicUrl = QStringLiteral("http://192.0.2.7:8080/");
        options.live.heartbeatMs = 60000; // only the beats that events send
        for (int i = 0; i < count; ++i) {
            // Index 0 is "A", 1 is "B", 2 is "C". Tests use both forms, floor(1) and "B", for the
            // same floor.
            const QString name = QString(QChar(u'A' + i));
            options.floors.append(name);
            // The seeds follow the index (A 2026, B 2027, C 2028), so the floors hold different
            // competitions that are the same in each run. The default rollback of -1 matches no
            // index.
            this->floors.push_back(
                std::make_unique<TestFloor>(name, 2026 + i, clock, i == rollback));
        }
        web = std::make_unique<web::WebService>(options, clock);
        for (auto& floor : this->floors) {
            web::WebService* service = web.get();
            const QString name = floor->name;
            // The service is the context object, so Qt drops the connection when the service is
            // destroyed. The lambda copies the name because it outlives this turn of the loop.
            // Both connections are made before the first check(), or its results would reach
            // nobody.
            QObject::connect(floor->watcher.get(), &web::Watcher::computed, service,
                             [service, name](std::shared_ptr<const web::Answers> answers) {
                                 service->setFloorAnswers(name, std::move(answers));
                             });
            QObject::connect(floor->watcher.get(), &web::Watcher::checked, service,
                             [service, name](bool ok, QTime lastGood, const QString& why) {
                                 service->setFloorHealth(name, ok, lastGood, why);
                             });
            floor->watcher->check();
        }
        QString error;
        if (!web->listen(&error))
            qFatal("cannot listen: %s", qPrintable(error));
    }
    quint16 port() const { return web->port(); }
    // The index is not checked; it must be below the count given to the constructor.
    TestFloor& floor(int i) { return *floors[size_t(i)]; }
    QJsonObject json(const QByteArray& target) { return jsonOf(get(port(), target).body); }
    // The pending groups of a floor, as its own API gives them.
    QJsonArray pending(const QString& name) {
        // Asks the server anew on each call, so the result is the state of that moment. A test
        // that needs the state before a change must call this before making it. The groups keep
        // the order of the API.
        QJsonArray out;
        const QJsonObject programa = json("/pista/" + name.toLatin1() + "/api/programa");
        for (const QJsonValue& g : programa.value(QStringLiteral("grupos")).toArray()) {
            if (g[QStringLiteral("estado")].toString() == QStringLiteral("pendiente"))
                out.append(g);
        }
        return out;
    }
    // An unknown name gives an empty object, in which "bd" reads as false and texts read as empty.
    QJsonObject floorInHall(const QString& name) {
        for (const QJsonValue& p :
             json("/api/pabellon").value(QStringLiteral("pistas")).toArray()) {
            if (p[QStringLiteral("nombre")].toString() == name)
                return p.toObject();
        }
        return {};
    }

    // The watchers and the service are given this clock by reference, so it stands first and is
    // destroyed last. The service, declared last, goes before the floors whose signals it
    // receives.
    FixedClock clock{QTime(12, 0)};
    std::vector<std::unique_ptr<TestFloor>> floors;
    std::unique_ptr<web::WebService> web;
};

// What a page receives on a WebSocket: the compressed pushes and the beats.
struct Page {
    // The spies listen before the socket is opened, so the first message cannot slip past them.
    // The constructor does not wait for the connection: the handshake goes on while next() runs
    // the event loop.
    Page(quint16 port, const QString& path)
        : text(&socket, &QWebSocket::textMessageReceived),
          binary(&socket, &QWebSocket::binaryMessageReceived) {
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }
    // Waits for the next message of a kind ("programa", "pabellon", "latido").
    QJsonObject next(const QString& kind, int timeoutMs = 5000) {
        // Stays empty when the time runs out. Tests use that both ways: an empty result is a
        // failure where a message is due, and the proof where there must be silence.
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                // Text messages are taken before binary ones, so the list keeps the order of
                // arrival within each sort but not between the two.
                while (!text.isEmpty())
                    received << jsonOf(text.takeFirst().at(0).toString().toUtf8());
                // qUncompress expects a four-byte big-endian size ahead of the zlib data, and the
                // pushes come without one. The prefix 00a00000 supplies it, as 10485760 bytes (10
                // MiB).
                while (!binary.isEmpty())
                    received << jsonOf(qUncompress(QByteArray::fromHex("00a00000") +
                                                   binary.takeFirst().at(0).toByteArray()));
                // Takes the oldest message of the wanted kind and leaves the others in the list,
                // so a beat that arrives during a wait for "pabellon" is still there for a later
                // call.
                for (qsizetype k = 0; k < received.size(); ++k) {
                    if (received[k].value(QStringLiteral("tipo")).toString() == kind) {
                        found = received.takeAt(k);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    QWebSocket socket;
    QSignalSpy text;
    QSignalSpy binary;
    QList<QJsonObject> received;
};

// Joins the name and the corrected time, so two groups with the same name at different times stay
// different. A missing group gives just "|".
QString groupName(const QJsonValue& group) {
    return group[QStringLiteral("grupo")].toString() + u'|' +
           group[QStringLiteral("corregida")].toString();
}

} // namespace

// The tests that change a database or the clock build a Hall of their own, so none sees another's
// changes. m_shared serves only the table of bad addresses, which just reads.
class TestHall : public QObject {
    Q_OBJECT
    std::unique_ptr<Hall> m_shared;

private Q_SLOTS:
    // QtTest calls this once, after the last test. It also works when the table of bad addresses
    // was not run and there is no shared hall.
    void cleanupTestCase() { m_shared.reset(); }

    void floorNamesAreChecked_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("two floors") << QStringLiteral("A=/srv/a\npista-2=/srv/b") << true;
        // The blanks around the equals sign in the last line belong to the case: they are
        // accepted, while a blank inside a name is not.
        QTest::newRow("comments and blank lines")
            << QStringLiteral("# pabellón\n\nA=/srv/a\n  # otra\nB = /srv/b\n") << true;
        QTest::newRow("a path as name") << QStringLiteral("../x=/srv/a") << false;
        QTest::newRow("a slash in the name") << QStringLiteral("a/b=/srv/a") << false;
        QTest::newRow("empty name") << QStringLiteral("=/srv/a") << false;
        QTest::newRow("accented letter") << QStringLiteral("á=/srv/a") << false;
        QTest::newRow("a blank in the name") << QStringLiteral("pista 1=/srv/a") << false;
        QTest::newRow("too long") << QString(33, u'x') + QStringLiteral("=/srv/a") << false;
        QTest::newRow("no directory") << QStringLiteral("A=") << false;
        QTest::newRow("no equals sign") << QStringLiteral("A") << false;
        // "A" and "a" count as the same name here, although the addresses do tell them apart:
        // badAddressesAre404 expects /pista/a to be unknown when the floor is "A".
        QTest::newRow("named twice") << QStringLiteral("A=/srv/a\nB=/srv/b\na=/srv/c") << false;
        QTest::newRow("none") << QStringLiteral("# nada\n") << false;
    }
    // The same rules whether the floors come one by one (--pista) or in a list (--pistas).
    void floorNamesAreChecked() {
        QFETCH(QString, list);
        QFETCH(bool, accepted);
        QString why;
        const auto floors = web::parseFloorList(list, QStringLiteral("pistas.txt"), &why);
        // checkFloors runs only on a list that could be parsed. A row is accepted when both steps
        // agree, and either one may give the reason for a refusal.
        const bool fine = floors && web::checkFloors(*floors, &why);
        QCOMPARE(fine, accepted);
        QCOMPARE(why.isEmpty(), accepted); // a refusal always says why
        for (const QString& line : list.split(u'\n')) {
            if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
                continue;
            QString one;
            // A line refused alone must belong to a refused list. The reverse does not hold: each
            // line of "named twice" is fine by itself, and only the whole list shows the clash.
            if (!web::parseFloor(line, &one))
                QVERIFY(!accepted && !one.isEmpty());
        }
    }

    void eachFloorKeepsItsOwnJournal() {
        QCOMPARE(
            web::floorJournal(QStringLiteral("tarvelo-web-diario.sqlite"), QStringLiteral("A")),
            QStringLiteral("tarvelo-web-diario-A.sqlite"));
        // The dot in the directory x.y is not taken for the start of an extension, so the floor's
        // name goes at the very end.
        QCOMPARE(web::floorJournal(QStringLiteral("/var/lib/x.y/diario"), QStringLiteral("B")),
                 QStringLiteral("/var/lib/x.y/diario-B"));
        // An empty path stays empty and does not turn into a file called "-A".
        QCOMPARE(web::floorJournal(QString(), QStringLiteral("A")), QString());
    }

    void badAddressesAre404_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("negative dorsal") << QByteArray("/pareja/-1");
        QTest::newRow("not a number") << QByteArray("/api/pareja/abc");
        // Read as a floating-point number this would be 1000; the row asks that only plain digits
        // pass. The next row has a number too large for 64 bits.
        QTest::newRow("exponent") << QByteArray("/cartel/pareja/1e3");
        QTest::newRow("huge") << QByteArray("/pareja/99999999999999999999");
        QTest::newRow("zero") << QByteArray("/api/pareja/0");
        QTest::newRow("nobody has it") << QByteArray("/pareja/77777777");
        QTest::newRow("unknown floor") << QByteArray("/pista/Z/");
        QTest::newRow("unknown floor's API") << QByteArray("/pista/Z/api/programa");
        // The test client sends the target exactly as written, so the dots reach the server, where
        // a browser would have resolved them first.
        QTest::newRow("a path as floor") << QByteArray("/pista/../api/pabellon");
        QTest::newRow("a floor's name, other case") << QByteArray("/pista/a/api/programa");
    }
    void badAddressesAre404() {
        QFETCH(QByteArray, target);
        // Generating the databases for each row would be slow. The hall is made by the first row
        // that runs, so a single row can also be run alone.
        if (!m_shared)
            m_shared = std::make_unique<Hall>(2); // one hall for the whole table
        const auto answer = get(m_shared->port(), target);
        QCOMPARE(answer.status, 404);
        // The error comes as JSON with a text in it, for the page addresses as well as for the API
        // ones.
        QVERIFY(!jsonOf(answer.body).value(QStringLiteral("error")).toString().isEmpty());
    }

    // The hall's answer is made of the floors' own: their banners, the group on each floor and
    // the two after it. Each floor's page and API live under its name.
    void theHallShowsEveryFloor() {
        Hall hall(3);
        const QJsonArray pistas =
            hall.json("/api/pabellon").value(QStringLiteral("pistas")).toArray();
        QCOMPARE(pistas.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QString name = hall.floor(i).name;
            const QJsonObject p = pistas[i].toObject();
            QCOMPARE(p.value(QStringLiteral("nombre")).toString(), name);
            QCOMPARE(p.value(QStringLiteral("bd")).toBool(), true);
            const QJsonObject estado = hall.json("/pista/" + name.toLatin1() + "/api/estado");
            QCOMPARE(p.value(QStringLiteral("banner")).toString(),
                     estado.value(QStringLiteral("banner")).toString());
            // Two missing values would compare equal in the next check, so this one first makes
            // sure that the delay is there and is a number.
            QVERIFY(p.value(QStringLiteral("retraso")).isDouble());
            QCOMPARE(p.value(QStringLiteral("retraso")), estado.value(QStringLiteral("retraso")));
            const QJsonArray pending = hall.pending(name);
            // The checks below read pending groups 0, 1 and 2: the first is the group on the
            // floor, the other two are those that follow it.
            QVERIFY(pending.size() >= 3);
            QCOMPARE(groupName(p.value(QStringLiteral("en_pista"))), groupName(pending[0]));
            const QJsonArray next = p.value(QStringLiteral("siguientes")).toArray();
            QCOMPARE(next.size(), 2);
            QCOMPARE(groupName(next[0]), groupName(pending[1]));
            QCOMPARE(groupName(next[1]), groupName(pending[2]));
        }
        // Three different competitions, each on its own floor.
        QVERIFY(hall.pending(QStringLiteral("A")) != hall.pending(QStringLiteral("B")));

        QFile page(QStringLiteral(":/tarvelo-web/index.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        // The floors' live page, in the visitor's language (Spanish when nothing says).
        QCOMPARE(get(hall.port(), "/pista/B/").body,
                 web::Catalogues().fill(page.readAll(), QStringLiteral("es")));
        // The client does not follow redirects, so the 301 itself can be checked. A browser would
        // go on to the address with the final slash.
        const auto bare = get(hall.port(), "/pista/B");
        QCOMPARE(bare.status, 301);
        QCOMPARE(bare.header("Location"), QByteArray("/pista/B/"));
        QVERIFY(get(hall.port(), "/").body.contains("/pabellon.js"));
        // The live link the pages share, served in a hall too (the couple's page: below).
        for (const char* path : {"/", "/pista/A/"})
            QVERIFY2(get(hall.port(), path).body.contains("<script src=\"/directo.js\" defer>"),
                     path);
        QCOMPARE(get(hall.port(), "/directo.js").status, 200);
        QVERIFY(
            get(hall.port(), "/pista/C/cartel").body.contains("http://192.0.2.7:8080/pista/C/"));
        // A plain GET without the upgrade headers: 426 (Upgrade Required) shows that the WebSocket
        // address exists on this floor.
        QCOMPARE(get(hall.port(), "/pista/C/ws").status, 426);
    }

    // A first score on one floor reaches that floor's pages and the hall's, and no other floor's.
    void aScoreIsPushedToItsFloorAndTheHall() {
        Hall hall(2);
        Page hallPage(hall.port(), QStringLiteral("/ws"));
        Page floorA(hall.port(), QStringLiteral("/pista/A/ws"));
        Page floorB(hall.port(), QStringLiteral("/pista/B/ws"));
        // Each page gets the present state when it connects. These first messages are taken out
        // here, so that what next() finds later was caused by the score.
        QVERIFY(!hallPage.next(QStringLiteral("pabellon")).isEmpty());
        QVERIFY(!floorA.next(QStringLiteral("programa")).isEmpty());
        const QJsonObject firstB = floorB.next(QStringLiteral("programa"));
        // The header carries the tag in quotes and the JSON carries it bare, so abc in the message
        // must match "abc" in the header.
        QCOMPARE('"' + firstB.value(QStringLiteral("etag")).toString().toLatin1() + '"',
                 get(hall.port(), "/pista/B/api/programa").header("ETag"));

        // Read before the score is written: the last checks compare the floor's new group with
        // this one.
        const QJsonValue onFloor =
            hall.floorInHall(QStringLiteral("B")).value(QStringLiteral("en_pista"));
        // The score is entered for the very round that is on the floor, found by its category,
        // round and repesca flag, which the table takes as 1 or 0. The temporary Writer is closed
        // before the watchers look.
        Writer(hall.floor(1).database)
            .exec(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca, dorsal, "
                                 "juez, baile, puntuacion) VALUES (%1, %2, %3, 1, 'A', 'W', 1)")
                      .arg(onFloor[QStringLiteral("categoria")].toInt())
                      .arg(onFloor[QStringLiteral("ronda")].toInt())
                      .arg(onFloor[QStringLiteral("repesca")].toBool() ? 1 : 0));
        // Floor A is checked too. Its silence below then means that unchanged data is not pushed,
        // and not merely that nobody looked.
        for (auto& floor : hall.floors)
            floor->watcher->check();

        const QJsonObject pushed = hallPage.next(QStringLiteral("pabellon"));
        QJsonObject b;
        for (const QJsonValue& p :
             pushed[QStringLiteral("pabellon")][QStringLiteral("pistas")].toArray()) {
            if (p[QStringLiteral("nombre")].toString() == QStringLiteral("B"))
                b = p.toObject();
        }
        QVERIFY(!b.isEmpty());
        // The first score moves the floor on, so the hall must now show another group there.
        QVERIFY(groupName(b.value(QStringLiteral("en_pista"))) != groupName(onFloor));
        QVERIFY(!floorB.next(QStringLiteral("programa")).isEmpty());
        // This wait is expected to run out, hence 300 ms and not the usual 5 seconds.
        QVERIFY2(floorA.next(QStringLiteral("programa"), 300).isEmpty(), "floor A did not change");
    }

    void aFaultOnOneFloorStaysThere_data() {
        QTest::addColumn<bool>("removed"); // else locked by a writer
        QTest::newRow("database removed") << true;
        QTest::newRow("database locked") << false;
    }
    void aFaultOnOneFloorStaysThere() {
        QFETCH(bool, removed);
#ifdef Q_OS_WIN
        if (removed)
            QSKIP("Windows does not remove a file another program holds open");
#endif
        // Floor 1 is "B". Only the locked case needs the rollback journal: with a write-ahead log,
        // readers would carry on beside the writer and there would be no fault to see.
        Hall hall(3, removed ? -1 : 1);
        Page hallPage(hall.port(), QStringLiteral("/ws"));
        // Takes the first beat out of the way; otherwise the wait for a beat after the fault could
        // return this one.
        QVERIFY(!hallPage.next(QStringLiteral("latido")).isEmpty());
        const QByteArray before = get(hall.port(), "/pista/B/api/programa").body;
        std::unique_ptr<Writer> locker;
        if (removed) {
            QVERIFY(QFile::remove(hall.floor(1).database));
        } else {
            // A writer that holds the whole file: no reader gets in while it does.
            locker = std::make_unique<Writer>(hall.floor(1).database);
            locker->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            // Writes each value back as it was, so there is a real write under the lock but the
            // data stays the same.
            locker->exec(
                QStringLiteral("UPDATE cfg SET valor = valor WHERE variable = 'dif_hora'"));
        }
        // The last good check was at 12:00. Moving the clock on before the failing one lets the
        // test tell the two times apart: "desde" must still say 12:00, not 12:01.
        hall.clock.set(QTime(12, 1));
        QTest::qWait(250); // the database's own look at its file (every 200 ms)
        for (auto& floor : hall.floors)
            floor->watcher->check();

        const QJsonObject b = hall.floorInHall(QStringLiteral("B"));
        QCOMPARE(b.value(QStringLiteral("bd")).toBool(), false);
        QCOMPARE(b.value(QStringLiteral("desde")).toString(), QStringLiteral("12:00"));
        QCOMPARE(hall.floorInHall(QStringLiteral("A")).value(QStringLiteral("bd")).toBool(), true);
        QCOMPARE(hall.floorInHall(QStringLiteral("C")).value(QStringLiteral("bd")).toBool(), true);
        // The floor's last answers stay, said to be stale; the others are fresh.
        const auto stale = get(hall.port(), "/pista/B/api/programa");
        QCOMPARE(stale.status, 200);
        QCOMPARE(stale.body, before);
        // 110 is HTTP's warning code for a stale response. The answer keeps status 200 and its old
        // body, so this header is what marks it.
        QVERIFY(stale.header("Warning").startsWith("110"));
        for (const QByteArray floor : {"A", "C"}) {
            const auto fresh = get(hall.port(), "/pista/" + floor + "/api/programa");
            QCOMPARE(fresh.status, 200);
            QVERIFY(fresh.header("Warning").isEmpty());
        }
        // The hall's pages learn it at once.
        const QJsonObject beat = hallPage.next(QStringLiteral("latido"));
        // In a beat "pistas" is an object with the floor names as keys, while in /api/pabellon it
        // is an array; hence no search through floorInHall here.
        const QJsonObject health = beat.value(QStringLiteral("pistas")).toObject();
        QCOMPARE(health.value(QStringLiteral("B"))[QStringLiteral("bd")].toBool(), false);
        QCOMPARE(health.value(QStringLiteral("A"))[QStringLiteral("bd")].toBool(), true);
        QCOMPARE(health.value(QStringLiteral("C"))[QStringLiteral("bd")].toBool(), true);

        // The floor comes back by itself.
        locker.reset();
        // Seed 2027 is the one Hall gave to floor B, so the file returns with the same
        // competition. In the locked case, releasing the writer was enough.
        if (removed)
            demo::generateDemo(hall.floor(1).database, 2027,
                               *demo::demoSize(QStringLiteral("demo")), QTime(12, 0));
        hall.floor(1).watcher->check();
        QCOMPARE(hall.floorInHall(QStringLiteral("B")).value(QStringLiteral("bd")).toBool(), true);
        QVERIFY(get(hall.port(), "/pista/B/api/programa").header("Warning").isEmpty());
    }

    // A couple dancing on two floors: its rounds from both, each with its floor, in the order of
    // their corrected times, whatever the order of the floors.
    void aCoupleOnTwoFloors() {
        Hall hall(3);
        const QJsonArray pendingA = hall.pending(QStringLiteral("A"));
        const QJsonArray pendingB = hall.pending(QStringLiteral("B"));
        // A late round on A, an early one on B: floor order and time order disagree.
        QJsonValue late;
        // There is no break, so this ends with the last round that fits, while the loop for B
        // stops at the first. Both leave out rounds numbered 99 and above.
        for (const QJsonValue& g : pendingA) {
            if (g[QStringLiteral("ronda")].toInt() < 99)
                late = g;
        }
        QJsonValue early;
        for (const QJsonValue& g : pendingB) {
            if (g[QStringLiteral("ronda")].toInt() < 99) {
                early = g;
                break;
            }
        }
        // The test rests on this order. If the round on A came first, sorting by floor and sorting
        // by time would give the same list, and the check below could not tell them apart.
        QVERIFY(early[QStringLiteral("corregida")].toString() <
                late[QStringLiteral("corregida")].toString());
        const int dorsal = 9876;
        // Enters the couple in a round of one floor, writing straight to that floor's database.
        // The server knows nothing of it until the watchers check again.
        const auto enter = [&](int floor, const QJsonValue& g) {
            Writer(hall.floor(floor).database)
                .exec(QStringLiteral("INSERT INTO dorsales (cod_categoria, fase, repesca, dorsal) "
                                     "VALUES (%1, %2, %3, %4)")
                          .arg(g[QStringLiteral("categoria")].toInt())
                          .arg(g[QStringLiteral("ronda")].toInt())
                          .arg(g[QStringLiteral("repesca")].toBool() ? 1 : 0)
                          .arg(dorsal));
        };
        enter(0, late);
        enter(1, early);
        hall.clock.set(QTime(12, 1));
        for (auto& floor : hall.floors)
            floor->watcher->check();

        const auto answer = get(hall.port(), "/api/pareja/9876");
        QCOMPARE(answer.status, 200);
        const QJsonArray rondas = jsonOf(answer.body).value(QStringLiteral("rondas")).toArray();
        QCOMPARE(rondas.size(), 2);
        // B comes first although A is the first floor: the list is ordered by time.
        QCOMPARE(rondas[0][QStringLiteral("pista")].toString(), QStringLiteral("B"));
        QCOMPARE(groupName(rondas[0]), groupName(early));
        QCOMPARE(rondas[1][QStringLiteral("pista")].toString(), QStringLiteral("A"));
        QCOMPARE(groupName(rondas[1]), groupName(late));
        QVERIFY(rondas[1].toObject().contains(QStringLiteral("prevision")));

        // Its page, the page's manifest and the card to print, made for its number.
        const auto page = get(hall.port(), "/pareja/9876");
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("data-dorsal=\"9876\""));
        // The page is made from a template, and no placeholder may be left in what the visitor
        // gets.
        QVERIFY(!page.body.contains("@DORSAL@"));
        QVERIFY(page.body.contains("<script src=\"/directo.js\" defer>"));
        const QJsonObject manifest =
            jsonOf(get(hall.port(), "/pareja/9876/manifest.webmanifest").body);
        QCOMPARE(manifest.value(QStringLiteral("start_url")).toString(),
                 QStringLiteral("/pareja/9876"));
        const QJsonArray icons = manifest.value(QStringLiteral("icons")).toArray();
        QCOMPARE(icons.size(), 3);
        // The icon addresses are paths on this server, so each can be requested as it stands in
        // the manifest.
        for (const QJsonValue& icon : icons)
            QCOMPARE(get(hall.port(), icon[QStringLiteral("src")].toString().toLatin1()).status,
                     200);
        const auto card = get(hall.port(), "/cartel/pareja/9876");
        QCOMPARE(card.status, 200);
        QVERIFY(card.body.contains("src=\"/pareja/9876/qr.svg\""));
        QVERIFY(card.body.contains("http://192.0.2.7:8080/pareja/9876"));
        QVERIFY(get(hall.port(), "/pareja/9876/qr.svg").body.startsWith("<svg"));
        // The next number, which nobody was given, is still unknown: the answers above came from
        // the entries and not from the form of the address.
        QCOMPARE(get(hall.port(), "/api/pareja/9877").status, 404);
    }
};

// Makes a QCoreApplication without any GUI, which gives the sockets their event loop and lets the
// tests run without a display. The moc file is included because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestHall)
#include "tst_hall.moc"

#include "cycle/refreshcycle.h"
#include "cycle/windowsystem.h"
#include "demo/simulator.h"
#include "replay/replay.h"
#include "support/boardfixture.h"
#include "support/generateddatabase.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace tarvelo;
using test::GeneratedDatabase;

namespace {

// A realistic day's first scores on a generated competition (played on a copy, so the database
// itself keeps its scores as generated: the replay removes them on its own copy).
QList<replay::FirstScore> playedDay(GeneratedDatabase& generated, quint32 seed) {
    const QString copy = QDir(generated.dir()).filePath(QStringLiteral("played.db"));
    QFile::remove(copy);
    QFile::copy(generated.path(), copy);
    QList<replay::FirstScore> scores;
    {
        Database db(QStringLiteral("played"));
        db.open(copy, false);
        db.execute(QStringLiteral("DELETE FROM puntuaciones"));
        db.close();
    }
    demo::SimulatorOptions options;
    options.timing = demo::Timing::Realistic;
    options.seed = seed;
    demo::Simulator simulator(copy, options);
    const auto floor = simulator.roundOnFloor();
    const QTime from = floor->hora.addSecs(-qint64(floor->breakMinutes * 60));
    for (const demo::FirstScore& s : demo::playDay(simulator, from))
        scores.append({s.hora, s.round.categoria, s.round.fase, s.round.repesca});
    return scores;
}

QByteArray replayed(const QString& path, const QList<replay::FirstScore>& scores,
                    const replay::Options& options = {}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    replay::replayDay(path, scores, options, buffer);
    return bytes;
}

QList<QByteArray> linesBefore(const QByteArray& csv, const QByteArray& hhmm) {
    QList<QByteArray> out;
    for (const QByteArray& line : csv.split('\n').mid(1)) {
        if (!line.isEmpty() && line.left(5) < hhmm)
            out << line;
    }
    return out;
}

} // namespace

class TestReplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsBothKindsOfScoreFiles_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("error");
        QTest::newRow("first scores") << QByteArray("hora,cod_categoria,fase,repesca\r\n"
                                                    "10:05:30,4,3,1\r\n")
                                      << QString();
        QTest::newRow("the report's CSV")
            << QByteArray("competicion,fecha,categoria,fase,repesca,grupo,primera_puntuacion\r\n"
                          "7,2026-05-09,4,3,1,\"Latino, \"\"A\"\"\",2026-05-09T10:05:30\r\n")
            << QString();
        QTest::newRow("a column missing") << QByteArray("hora,fase,repesca\r\n10:05:30,3,1\r\n")
                                          << QStringLiteral("faltan columnas");
        QTest::newRow("a bad time") << QByteArray("hora,cod_categoria,fase,repesca\r\n"
                                                  "25:05:30,4,3,1\r\n")
                                    << QStringLiteral("línea 2");
    }
    void readsBothKindsOfScoreFiles() {
        QFETCH(QByteArray, csv);
        QFETCH(QString, error);
        QBuffer buffer(&csv);
        buffer.open(QIODevice::ReadOnly);
        QString why;
        const auto scores = replay::readScores(buffer, &why);
        if (!error.isEmpty()) {
            QVERIFY(!scores);
            QVERIFY2(why.contains(error), qPrintable(why));
            return;
        }
        QVERIFY2(scores, qPrintable(why));
        QCOMPARE(scores->size(), 1);
        QCOMPARE(scores->first().hora, QTime(10, 5, 30));
        QCOMPARE(scores->first().categoria, qint16(4));
        QCOMPARE(scores->first().fase, qint16(3));
        QCOMPARE(scores->first().repesca, qint16(1));
    }

    // A forecast written at t depends on nothing scored after t: the same day with every later
    // score moved leaves every row before t as it was, and the rows after it do change.
    void neverReadsAhead() {
        GeneratedDatabase generated(11, QTime(12, 0));
        const QList<replay::FirstScore> day = playedDay(generated, 3);
        QVERIFY(day.size() > 20);
        const QTime cut = day[day.size() / 2].hora;
        QList<replay::FirstScore> changed = day;
        for (replay::FirstScore& s : changed) {
            if (s.hora > cut)
                s.hora = s.hora.addSecs(13 * 60 + 7);
        }
        const QByteArray original = replayed(generated.path(), day);
        const QByteArray other = replayed(generated.path(), changed);
        const QByteArray hhmm = cut.toString(u"HH:mm").toLatin1();
        const QList<QByteArray> before = linesBefore(original, hhmm);
        QVERIFY(before.size() > 50);
        QCOMPARE(linesBefore(other, hhmm), before);
        QVERIFY(original != other);
        // The replay's database is a copy: the original keeps its scores.
        QCOMPARE(generated.scalar(QStringLiteral("SELECT COUNT(*) FROM puntuaciones")).toLongLong(),
                 generated.summary.scores);
    }

    // The official times in the rows are the board's own: a board run on the same database with
    // the same scores at the same moments shows the same corrected time for every group it paints.
    void officialTimesAreTheBoards() {
        GeneratedDatabase generated(12, QTime(12, 0));
        const QList<replay::FirstScore> day = playedDay(generated, 4);
        // Every tick of the board refreshes.
        generated.db().execute(
            QStringLiteral("UPDATE cfg SET valor = '1' WHERE variable = 'retraso_letrero'"));

        // The board on its own copy, set up as the replay sets up its copy.
        const QString boardCopy = QDir(generated.dir()).filePath(QStringLiteral("board.db"));
        QFile::copy(generated.path(), boardCopy);
        Database db(QStringLiteral("board"));
        db.open(boardCopy, false);
        db.execute(QStringLiteral("DELETE FROM puntuaciones"));
        db.execute(QStringLiteral("UPDATE cfg SET valor = '0' WHERE variable = 'dif_hora'"));
        db.execute(QStringLiteral("UPDATE cfg SET valor = '1' WHERE variable = 'retraso_letrero'"));
        const QString profile = test::writeProfile(
            generated.dir(), QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(boardCopy));
        // The scores come from another program, as the scoring program writes them.
        Database scorer(QStringLiteral("scorer"));
        scorer.open(boardCopy, false);
        test::ProbeBoxes boxes;
        FaultReports reports{boxes};
        Config cfg{db, reports};
        FixedClock clock;
        test::RecordingView view;
        RecordingWindowSystem windowSystem;
        RefreshCycle cycle{db,
                           cfg,
                           reports,
                           clock,
                           view,
                           windowSystem,
                           {QString(), true, nullptr, test::databaseMode()}};

        QHash<QString, QStringList> shown; // what the board showed at each output moment
        bool started = false;
        replay::Options options;
        options.afterRefresh = [&](const replay::Moment& m) {
            clock.set(m.at.time());
            if (m.kind == replay::Moment::Score) {
                const replay::FirstScore& s = day[m.score];
                scorer.execute(
                    QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, "
                                   "repesca, dorsal, juez, baile, puntuacion) VALUES (%1, "
                                   "%2, %3, 0, 'A', '', 1)")
                        .arg(s.categoria)
                        .arg(s.fase)
                        .arg(s.repesca));
            }
            if (!started) {
                cycle.start(profile);
                cycle.runKeyCommand(u'c');
                started = true;
            } else {
                cycle.tick();
            }
            if (m.kind == replay::Moment::Output) {
                QStringList lines;
                for (const BoardEntry& entry : cycle.state().entries)
                    lines << entry.line1 + u'|' + entry.line2.left(5);
                shown.insert(m.at.toString(u"HH:mm"), lines);
            }
        };
        const QByteArray csv = replayed(generated.path(), day, options);

        QHash<QString, QStringList> rows; // grupo|oficial at each moment, in order
        for (const QByteArray& line : csv.split('\n').mid(1)) {
            const QStringList f = QString::fromUtf8(line.trimmed()).split(u',');
            if (f.size() == 10)
                rows[f[0]] << f[4] + u'|' + f[6];
        }
        QVERIFY(shown.size() > 40);
        int compared = 0;
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            const QStringList& board = it.value();
            const QStringList ours = rows.value(it.key()).mid(0, board.size());
            QCOMPARE(ours, board);
            compared += int(board.size());
        }
        QVERIFY(compared > 200);
    }
};

QTEST_GUILESS_MAIN(TestReplay)
#include "tst_replay.moc"

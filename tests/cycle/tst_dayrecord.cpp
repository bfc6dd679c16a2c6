#include "data/settings.h"
#include "journal/journal.h"
#include "support/boardfixture.h"
#include "support/stderrcapture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

using namespace tarvelo;
using test::Competition;
using test::kDay;
using test::LiveCycle;

namespace {

// Category 1 is letter A: its final ("Latino A", 10:00) lasts the competition's FinalA, 10 min.
// Every tick refreshes.
void withCategoryA(Competition& day) {
    day.schedule(kDay);
    day.file.setCfg(settings::kRetrasoLetrero, QStringLiteral("1"));
    day.file.exec(QStringLiteral(
        "INSERT INTO categorias (codigo, id_categoria, dorsales_tanda) VALUES (1, 'A', 12)"));
}

journal::Section lastSection(const QString& path) {
    QString error;
    const auto contents = journal::readJournal(path, &error);
    if (!contents || contents->sections.isEmpty()) {
        qWarning("%s", qUtf8Printable(error));
        return {};
    }
    return contents->sections.constLast();
}

QStringList roundsOf(const journal::Section& section) {
    QStringList rounds;
    for (const journal::RoundRecord& r : section.rounds)
        rounds << QStringLiteral("%1/%2/%3 %4 %5→%6")
                      .arg(r.round.categoria)
                      .arg(r.round.fase)
                      .arg(r.round.repesca)
                      .arg(r.round.grupo)
                      .arg(r.delayBefore)
                      .arg(r.delayAfter);
    return rounds;
}

QStringList eventsOf(const journal::Section& section) {
    QStringList events;
    for (const journal::EventRecord& e : section.events)
        events << journal::kindName(e.kind);
    return events;
}

} // namespace

// The journal of the day as the board keeps it from its refreshes, and what a board started
// again learns from it.
class TestDayRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRoundLeavingTheListIsRecordedWithItsDelay() {
        Competition day;
        withCategoryA(day);
        const QString path = QDir(day.file.dir()).filePath(QStringLiteral("diario.sqlite"));
        {
            LiveCycle live(day, path);
            live.startAndShowList(QTime(9, 0));
            live.clock.set(QTime(10, 12));
            day.score(1, 1);
            live.cycle.tick();
            QCOMPARE(day.file.difHora(), QStringLiteral("1")); // 10:12 - 10 min - 1 - 10:00
            live.cycle.tick();                                 // nothing new: nothing more recorded
        }
        const journal::Section section = lastSection(path);
        QCOMPARE(section.competition, QStringLiteral("1"));
        QCOMPARE(roundsOf(section), QStringList{QStringLiteral("1/1/0 Latino A 0→1")});
        const journal::RoundSeen& round = section.rounds.constFirst().round;
        QCOMPARE(round.hora, QTime(10, 0));
        QCOMPARE(round.faseTexto, QStringLiteral("Final"));
        QCOMPARE(round.letter, QStringLiteral("A"));
        QCOMPARE(round.minutes, qint16(10));
        QCOMPARE(section.rounds.constFirst().seen.at.time(), QTime(10, 12));
        // The refresh before it was at 09:00: the first score came within those 72 minutes.
        QCOMPARE(section.rounds.constFirst().seen.resolutionMs, qint64(72 * 60 * 1000));
        QCOMPARE(section.delays.size(), 2);
        QCOMPARE(section.delays[0].cause, journal::DelayCause::FirstReading);
        QCOMPARE(section.delays[1].cause, journal::DelayCause::RoundFinished);
        QCOMPARE(section.delays[1].after, qint16(1));
        QCOMPARE(eventsOf(section),
                 (QStringList{QStringLiteral("arranque"), QStringLiteral("origen"),
                              QStringLiteral("parada")}));
    }

    void aDelayRecomputedWithoutARoundLeavingIsNoFinishedRound() {
        // Another program changes the delay: the first group's key moves, and the board works
        // its delay out again. No round finished: the journal says the change came from outside.
        Competition day;
        withCategoryA(day);
        const QString path = QDir(day.file.dir()).filePath(QStringLiteral("diario.sqlite"));
        {
            LiveCycle live(day, path);
            live.startAndShowList(QTime(9, 0));
            day.file.setCfg(settings::kDifHora, QStringLiteral("7"));
            live.cycle.tick();
            QCOMPARE(day.file.difHora(), QStringLiteral("-71"));
        }
        const journal::Section section = lastSection(path);
        QVERIFY(section.rounds.isEmpty());
        QCOMPARE(section.delays.size(), 3);
        QCOMPARE(section.delays[1].cause, journal::DelayCause::Outside); // 0 → 7, by hand
        QCOMPARE(section.delays[2].cause, journal::DelayCause::Outside); // 7 → -71, recomputed
        QCOMPARE(section.delays[2].after, qint16(-71));
    }

    void aFailedRefreshLosesNoRound() {
        // The refresh that sees the round leave fails further on (a group without a name): the
        // next one that goes through records the round.
        Competition day;
        withCategoryA(day);
        const QString path = QDir(day.file.dir()).filePath(QStringLiteral("diario.sqlite"));
        {
            LiveCycle live(day, path);
            live.startAndShowList(QTime(9, 0));
            live.clock.set(QTime(10, 12));
            day.score(1, 1);
            day.file.exec(
                QStringLiteral("UPDATE tarvelo SET grupo = NULL WHERE grupo = 'Standard B'"));
            const test::StderrCapture quiet;
            live.cycle.tick();
            QVERIFY(lastSection(path).rounds.isEmpty());
            day.file.exec(
                QStringLiteral("UPDATE tarvelo SET grupo = 'Standard B' WHERE grupo IS NULL"));
            live.cycle.tick();
        }
        QCOMPARE(roundsOf(lastSection(path)).size(), 1);
        QVERIFY(roundsOf(lastSection(path)).constFirst().startsWith(QStringLiteral("1/1/0")));
    }

    // A board started again the same day: the round it finds on the floor (the last with scores
    // before the first pending group) is followed when the journal has not seen it leave, so the
    // first refresh stores the delay an undisturbed board stores. What the journal has seen is
    // not worked out again, and a first start of the day learns nothing from yesterday.
    void aBoardStartedAgainWorksOutTheDelayItMissed_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("journal");
        QTest::addColumn<QString>("expected");
        // Undisturbed, the board stores 1 at 10:12 (see above), and keeps it.
        QTest::newRow("stopped before the first score was seen")
            << QStringLiteral("stopped") << true << QStringLiteral("1");
        QTest::newRow("the journal saw it: not worked out again at 10:30")
            << QStringLiteral("seen") << true << QStringLiteral("1");
        QTest::newRow("a first start of the day")
            << QStringLiteral("none") << true << QStringLiteral("0");
        QTest::newRow("yesterday's journal")
            << QStringLiteral("yesterday") << true << QStringLiteral("0");
        QTest::newRow("no journal: the board cannot tell")
            << QStringLiteral("stopped") << false << QStringLiteral("0");
    }
    void aBoardStartedAgainWorksOutTheDelayItMissed() {
        QFETCH(QString, before);
        QFETCH(bool, journal);
        QFETCH(QString, expected);
        Competition day;
        withCategoryA(day);
        const QString path =
            journal ? QDir(day.file.dir()).filePath(QStringLiteral("diario.sqlite")) : QString();
        if (before != QLatin1String("none")) {
            LiveCycle first(day, path);
            if (before == QLatin1String("yesterday"))
                first.clock.setDateTime(QDateTime(QDate::currentDate().addDays(-1), QTime(9, 0)));
            first.startAndShowList(QTime(9, 0));
            if (before == QLatin1String("seen")) {
                first.clock.set(QTime(10, 12));
                day.score(1, 1);
                first.cycle.tick();
                QCOMPARE(day.file.difHora(), QStringLiteral("1"));
            }
        }
        if (before != QLatin1String("seen"))
            day.score(1, 1); // while no board was running, or just before it stopped
        LiveCycle again(day, path);
        const QTime restart = before == QLatin1String("seen") ? QTime(10, 30) : QTime(10, 12);
        again.clock.setDateTime(QDateTime(QDate::currentDate(), restart));
        again.startAndShowList(restart);
        QCOMPARE(day.file.difHora(), expected);
        QCOMPARE(again.lines().value(0), QStringLiteral("Standard B"));
        if (journal) {
            const journal::Section section = lastSection(path);
            const int recorded = before == QLatin1String("seen") || expected != QLatin1String("0");
            QCOMPARE(roundsOf(section).size(), recorded);
        }
    }

    void anOutageIsRecordedOnceAtEachEdge() {
#ifdef Q_OS_WIN
        QSKIP("Windows does not rename a file another program holds open: no outage this way");
#endif
        Competition day;
        withCategoryA(day);
        const QString path = QDir(day.file.dir()).filePath(QStringLiteral("diario.sqlite"));
        const QString aside = day.file.path() + QStringLiteral(".aside");
        {
            LiveCycle live(day, path);
            live.startAndShowList(QTime(9, 0));
            QVERIFY(QFile::rename(day.file.path(), aside));
            const test::StderrCapture quiet;
            // The file is looked for once in a while: the board reports it gone soon after.
            live.clock.set(QTime(9, 1));
            QTRY_VERIFY_WITH_TIMEOUT((live.cycle.tick(), !live.state().report.isEmpty()), 5000);
            live.clock.set(QTime(9, 2));
            live.cycle.tick();
            QVERIFY(QFile::rename(aside, day.file.path()));
            live.clock.set(QTime(9, 3));
            // The database is opened afresh no sooner than its reopening interval allows.
            QTRY_VERIFY_WITH_TIMEOUT((live.cycle.tick(), live.state().report.isEmpty()), 5000);
        }
        const journal::Section section = lastSection(path);
        QStringList outages;
        for (const journal::EventRecord& e : section.events) {
            if (e.kind == journal::EventKind::OutageStart ||
                e.kind == journal::EventKind::OutageEnd)
                outages << journal::kindName(e.kind) + e.seen.at.time().toString(u"HH:mm");
        }
        QCOMPARE(outages, (QStringList{QStringLiteral("corte-inicio09:01"),
                                       QStringLiteral("corte-fin09:03")}));
    }

    void aJournalThatCannotBeOpenedStopsNothing() {
        Competition day;
        withCategoryA(day);
        const QString path = QDir(day.file.dir()).filePath(QStringLiteral("no/such/folder/diario"));
        test::StderrCapture captured;
        LiveCycle live(day, path);
        live.startAndShowList(QTime(9, 0));
        QCOMPARE(live.lines().value(0), QStringLiteral("Latino A"));
        QVERIFY2(captured.text().contains(QDir::toNativeSeparators(path)),
                 qUtf8Printable(captured.text()));
        QCOMPARE(captured.text().count(QLatin1Char('\n')), 1);
    }
};

QTEST_GUILESS_MAIN(TestDayRecord)
#include "tst_dayrecord.moc"

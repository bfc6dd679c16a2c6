// The demo at any hour: a demo made late in the evening or just after midnight has most of its
// day ahead, running past midnight, and the board, the phones' programme and the simulator take
// it in the order of the night. Everything runs on a fixed clock.
#include "data/config.h"
#include "data/queries.h"
#include "data/schema.h"
#include "data/timeofday.h"
#include "demo/generator.h"
#include "demo/simulator.h"
#include "replay/replay.h"
#include "support/boardfixture.h"
#include "support/generateddatabase.h"
#include "web/programme.h"

#include <QBuffer>
#include <QDir>
#include <QTest>

using namespace tarvelo;

namespace {

constexpr int kDay = 24 * 60;

// Minutes from `from` forward to `to`, going round the clock.
int forward(QTime from, QTime to) {
    const int minutes = timeofday::minutesBetween(from, to);
    return (minutes % kDay + kDay) % kDay;
}

// A list of "hh:mm" times counted on from the first: each at or after the one before, the whole
// list within one day. False when one goes back.
bool inTheOrderOfTheNight(const QStringList& times) {
    int total = 0;
    for (qsizetype i = 1; i < times.size(); ++i) {
        const auto before = timeofday::parseText(times[i - 1]);
        const auto here = timeofday::parseText(times[i]);
        if (!before || !here)
            return false;
        const int step = forward(*before, *here);
        if (step > 12 * 60) // going back, or a jump round the clock
            return false;
        total += step;
    }
    return total < kDay;
}

// The scheduled rounds of the configured competition (round-99 entries passed over) that have
// no scores yet, by their keys, in the order of the day from the generator's first time.
QStringList pendingRoundsInDayOrder(test::GeneratedDatabase& generated) {
    const QString code = generated.cfg(QStringLiteral("tarvelo_codcompeticion"));
    Recordset rs = generated.db().openRecordset(
        QStringLiteral("SELECT hora, grupo, cod_categoria, numfase, repesca FROM tarvelo h WHERE "
                       "cod_competicion = %1 AND numfase < 99 AND NOT EXISTS (SELECT 1 FROM "
                       "puntuaciones p WHERE p.cod_categoria = h.cod_categoria AND p.fase = "
                       "h.numfase AND p.repesca = h.repesca)")
            .arg(code));
    QList<QPair<int, QString>> rounds;
    for (; !rs.eof(); rs.moveNext()) {
        const QTime hora = *timeofday::parse(rs.field(u"hora"));
        rounds.append({forward(generated.summary.firstTime, hora),
                       rs.field(u"grupo").toString() + QLatin1Char('/') +
                           rs.field(u"numfase").toString() + rs.field(u"repesca").toString()});
    }
    std::stable_sort(rounds.begin(), rounds.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList keys;
    for (const auto& round : rounds)
        keys << round.second;
    return keys;
}

} // namespace

class TestDemoAtAnyHour : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDayHasMostOfItAhead_data() {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<bool>("endsTomorrow");
        QTest::addColumn<bool>("beganYesterday");
        QTest::newRow("noon") << QTime(12, 0) << false << false;
        QTest::newRow("23:00") << QTime(23, 0) << true << false;
        QTest::newRow("00:30") << QTime(0, 30) << false << true;
    }
    // About two fifths of the day behind, at any hour, the day crossing midnight when it must.
    void theDayHasMostOfItAhead() {
        QFETCH(QTime, now);
        QFETCH(bool, endsTomorrow);
        QFETCH(bool, beganYesterday);
        test::GeneratedDatabase generated(2026, now);
        const demo::DemoSummary& day = generated.summary;
        const int behind = forward(day.firstTime, now);
        const int span = forward(day.firstTime, day.lastTime);
        QVERIFY2(span > 4 * 60, qPrintable(QString::number(span)));
        QVERIFY2(behind > span * 3 / 10 && behind < span / 2,
                 qPrintable(QStringLiteral("%1 of %2 minutes behind").arg(behind).arg(span)));
        QCOMPARE(day.lastTime < now, endsTomorrow);
        QCOMPARE(day.firstTime > now, beganYesterday);
        QVERIFY(day.pendingRounds > day.scoredRounds);
    }

    void theBoardAndThePhonesListTheNightInOrder_data() {
        QTest::addColumn<QTime>("now");
        QTest::newRow("23:00") << QTime(23, 0);
        QTest::newRow("00:30") << QTime(0, 30);
    }
    void theBoardAndThePhonesListTheNightInOrder() {
        QFETCH(QTime, now);
        test::LiveCycle live;
        const QString path = QDir(live.day.file.dir()).filePath(QStringLiteral("demo.db"));
        const demo::DemoSummary day =
            demo::generateDemo(path, 2026, *demo::demoSize(QStringLiteral("demo")), now);
        test::writeProfile(live.day.file.dir(),
                           QStringLiteral("[Sarmelanto]\nDataBase=%1\n").arg(path));
        live.startAndShowList(now);
        QVERIFY(live.boxTexts().isEmpty());

        // The board: the night in order, past midnight, beginning with what is on the floor now
        // (a round, or a break that began before now and lasts until the round after it).
        test::GeneratedDatabase same(2026, now);
        const QStringList pending = pendingRoundsInDayOrder(same);
        QVERIFY(!pending.isEmpty());
        QCOMPARE(day.pendingRounds, int(pending.size()));
        QVERIFY(!live.state().messageScreen);
        const QStringList lines = live.lines();
        QVERIFY(lines.size() >= 4);
        const int fromNow = forward(day.firstTime, now);
        QVERIFY(std::abs(forward(day.firstTime, live.grupo().dHora) - fromNow) < 60);
        QStringList boardGroups, boardTimes;
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
            boardGroups << lines[i];
            boardTimes << lines[i + 1].left(5);
        }
        QVERIFY2(inTheOrderOfTheNight(boardTimes), qPrintable(boardTimes.join(u' ')));
        const qsizetype firstRound = boardGroups.first() == u"Descanso" ? 1 : 0;
        QCOMPARE(boardGroups.value(firstRound), pending.first().section(QLatin1Char('/'), 0, 0));

        // The phones: the whole day in the order of the night, the next group the board's first,
        // every round before it scored and every round from it on pending.
        Database db(QStringLiteral("phones"));
        db.setReadOnly(true);
        db.open(path, false);
        RecordingMessageBoxes boxes;
        Config cfg(db, boxes);
        const web::Programme programme = web::readProgramme(db, cfg);
        QStringList times;
        QStringList pendingOnPhones, listedOnPhones;
        for (const web::ScheduleRow& row : programme.rows) {
            times << row.hora;
            if (row.pendiente)
                listedOnPhones << row.grupo;
            if (row.pendiente && row.hasRound && row.round.ronda < schema::kRonda99)
                pendingOnPhones << row.grupo + QLatin1Char('/') + QString::number(row.round.ronda) +
                                       QString::number(row.round.repesca);
        }
        QCOMPARE(listedOnPhones.mid(0, boardGroups.size()), boardGroups);
        QVERIFY2(inTheOrderOfTheNight(times), qPrintable(times.join(u' ')));
        QCOMPARE(times.first(), day.firstTime.toString(u"HH:mm"));
        QCOMPARE(times.last(), day.lastTime.toString(u"HH:mm"));
        QVERIFY(programme.siguiente >= 0);
        QCOMPARE(programme.rows[programme.siguiente].grupo, boardGroups.first());
        QCOMPARE(pendingOnPhones, pending);
        for (qsizetype i = 0; i < programme.siguiente; ++i)
            QVERIFY(forward(day.firstTime, *timeofday::parseText(programme.rows[i].hora)) <=
                    forward(day.firstTime, now));
    }

    void theSimulatorPlaysOnPastMidnight_data() {
        QTest::addColumn<QTime>("now");
        QTest::newRow("23:00") << QTime(23, 0);
        QTest::newRow("00:30") << QTime(0, 30);
    }
    // Played at once from now, every pending round gets its first score in the order of the
    // night, and at 23:00 the day ends after midnight.
    void theSimulatorPlaysOnPastMidnight() {
        QFETCH(QTime, now);
        test::GeneratedDatabase generated(2026, now);
        const QStringList pending = pendingRoundsInDayOrder(generated);
        demo::Simulator simulator(generated.path());
        const QList<demo::FirstScore> scores = demo::playDay(simulator, now, 60);
        QStringList played;
        QStringList times;
        for (const demo::FirstScore& score : scores) {
            played << score.round.grupo + QLatin1Char('/') + QString::number(score.round.fase) +
                          QString::number(score.round.repesca);
            times << score.hora.toString(u"HH:mm");
        }
        QCOMPARE(played, pending);
        QVERIFY2(inTheOrderOfTheNight(times), qPrintable(times.join(u' ')));
        QVERIFY(forward(now, scores.first().hora) < 60);
        if (now.hour() == 23)
            QVERIFY(scores.last().hora < now);
        QVERIFY(!simulator.roundOnFloor());
    }

    // The night made at 23:00 played whole by the simulator, then replayed: the replay's moments
    // go on past midnight in order, and at each output the group going out next is in the order
    // of the night.
    void theReplayGoesOnPastMidnight() {
        test::GeneratedDatabase generated(2026, QTime(23, 0));
        generated.db().execute(QStringLiteral("DELETE FROM puntuaciones"));
        QList<replay::FirstScore> scores;
        {
            demo::Simulator simulator(generated.path());
            for (const demo::FirstScore& s :
                 demo::playDay(simulator, generated.summary.firstTime, 60))
                scores.append({s.hora, s.round.categoria, s.round.fase, s.round.repesca});
        }
        QVERIFY(scores.size() > 20);
        QVERIFY(scores.last().hora < QTime(12, 0)); // the last round after midnight

        QList<QDateTime> moments;
        replay::Options options;
        options.afterRefresh = [&](const replay::Moment& m) {
            moments << m.at;
        };
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        replay::replayDay(generated.path(), scores, options, out);
        QVERIFY(std::is_sorted(moments.begin(), moments.end()));
        QCOMPARE(moments.first().time(), generated.summary.firstTime);
        QCOMPARE(moments.last().date(), moments.first().date().addDays(1));

        // The first pending row of each output: its scheduled time never goes back in the night.
        QStringList nextGroupTimes;
        QString lastMoment;
        const QList<QByteArray> lines = out.data().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].trimmed().split(',');
            if (fields.size() < 6 || fields[0] == lastMoment.toUtf8())
                continue;
            lastMoment = QString::fromUtf8(fields[0]);
            nextGroupTimes << QString::fromUtf8(fields[5]);
        }
        QVERIFY(nextGroupTimes.size() > 10);
        QVERIFY2(inTheOrderOfTheNight(nextGroupTimes), qPrintable(nextGroupTimes.join(u' ')));
        QVERIFY(nextGroupTimes.last() < QStringLiteral("12:00"));
    }
};

QTEST_GUILESS_MAIN(TestDemoAtAnyHour)
#include "tst_demoatanyhour.moc"

#include "forecast/forecast.h"
#include "forecast/pending.h"
#include "support/delayfixture.h"

#include <QTest>

using namespace tarvelo;
using namespace tarvelo::forecast;
using namespace Qt::Literals::StringLiterals;

namespace {

const QDate kDay(2026, 5, 9);

QDateTime at(const QString& hhmm, int dayOffset = 0) {
    return QDateTime(kDay.addDays(dayOffset), QTime::fromString(hhmm, u"HH:mm"), Qt::UTC);
}

// Competition 7: letter A (categories 1 to 3) dances a final in 10 minutes and a semi-final in
// 5, letter B (categories 4 to 6) in 8 and 4.
void competition(test::Fixture& f) {
    f.exec(QStringLiteral("INSERT INTO competiciones (codigo, descripcion, FinalA, ElimA, FinalB, "
                          "ElimB) VALUES (7, 'Open', 10, 5, 8, 4)"));
    for (int c = 1; c <= 6; ++c)
        f.exec(QStringLiteral("INSERT INTO categorias (codigo, descripcion, id_categoria, "
                              "dorsales_tanda) VALUES (%1, 'Cat %1', '%2', 12)")
                   .arg(c)
                   .arg(c <= 3 ? QLatin1Char('A') : QLatin1Char('B')));
    f.setCfg(QStringLiteral("tarvelo_codcompeticion"), QStringLiteral("7"));
}

// "hh:mm categoria fase [S]": a schedule row of competition 7; S opens a session.
void scheduleRows(test::Fixture& f, const QStringList& rows) {
    QStringList tuples;
    for (const QString& row : rows) {
        const QStringList p = row.split(QLatin1Char(' '));
        tuples << QStringLiteral("7, '%1', %3, 0, %2, 'G%2', 'R%3', %4")
                      .arg(p[0], p[1], p[2])
                      .arg(p.size() > 3 && p[3] == u"S" ? 1 : 0);
    }
    test::schedule(f, tuples);
}

// `count` rounds of a letter and kind that each took `ratio` times their figure.
QList<Observed> rounds(int count, const QString& letter, bool isFinal, qint16 minutes,
                       double ratio) {
    QList<Observed> out;
    for (int i = 0; i < count; ++i)
        out << Observed{letter, isFinal, minutes, minutes * ratio + 1};
    return out;
}

using Day = QList<Observed>;

} // namespace

Q_DECLARE_METATYPE(QList<tarvelo::forecast::Observed>)

class TestForecast : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // How far a letter's pace moves with what was measured: a little after one round, most of
    // the way after ten; a letter not seen yet moves with the day.
    void learnedPace_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("minPace");
        QTest::addColumn<double>("maxPace");
        QTest::newRow("nothing measured") << 0 << 1.0 << 1.0;
        QTest::newRow("one round at twice") << 1 << 1.2 << 1.7;
        QTest::newRow("ten rounds at twice") << 10 << 1.85 << 2.0;
        QTest::newRow("forty rounds at twice") << 40 << 1.97 << 2.0;
    }
    void learnedPace() {
        QFETCH(int, count);
        QFETCH(double, minPace);
        QFETCH(double, maxPace);
        const Lengths l = Lengths::learn(rounds(count, QStringLiteral("A"), false, 5, 2.0));
        const double pace = l.paceOf(QStringLiteral("ElimA"));
        QVERIFY2(pace >= minPace && pace <= maxPace, qPrintable(QString::number(pace)));
        // Another letter follows the day, never further than the letter seen.
        const double other = l.paceOf(QStringLiteral("ElimB"));
        QVERIFY(other >= 1.0 && other <= pace);
        QCOMPARE(other, l.dayPace());
        QCOMPARE(l.priorShare(QStringLiteral("ElimB")), 1.0);
        // The final of the same letter is a column of its own, which starts from its letter.
        const double final = l.paceOf(QStringLiteral("FinalA"));
        QVERIFY(final >= other && final <= pace);
        if (count > 0)
            QVERIFY(final > other && l.priorShare(QStringLiteral("FinalA")) < 1.0);
    }

    // One long incident hardly moves the pace nor the ordinary spread; it is counted as an
    // incident, which widens the band above.
    void incidentMovesLittle() {
        Day day = rounds(8, QStringLiteral("A"), false, 5, 1.0);
        day << Observed{QStringLiteral("A"), false, 5, 30};
        const Lengths l = Lengths::learn(day);
        QVERIFY(std::abs(l.paceOf(QStringLiteral("ElimA")) - 1.0) < 0.01);
        const Lengths calm = Lengths::learn(rounds(8, QStringLiteral("A"), false, 5, 1.0));
        QCOMPARE(l.longer(), calm.longer());
        QCOMPARE(l.shorter(), calm.shorter());
        QVERIFY(l.incidentRate() > calm.incidentRate());
        QVERIFY(l.incidentExtra() > kPriorIncidentExtra);
    }

    // The incidents the rounds ahead have at 10 %, 50 % and 90 % (a Poisson count).
    void incidentCounts() {
        QCOMPARE(incidentsAt(0, 0.9), 0);
        QCOMPARE(incidentsAt(0.1, 0.9), 0); // P(0) = 0.905
        QCOMPARE(incidentsAt(0.2, 0.9), 1); // P(0) = 0.819
        QCOMPARE(incidentsAt(1, 0.5), 1);   // P(0) = 0.368, P(<=1) = 0.736
        QCOMPARE(incidentsAt(1, 0.9), 2);   // P(<=2) = 0.920
        QCOMPARE(incidentsAt(4, 0.1), 2);   // P(<=1) = 0.092, P(<=2) = 0.238
    }

    // The forecast of the pending list read from a competition file, against the day as it then
    // went: each start within a minute of what happened, and what happened inside the band.
    void forecast_data() {
        QTest::addColumn<QStringList>("schedule");
        QTest::addColumn<Day>("observed");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("floorStart");
        // What happened, in the list's order: "hh:mm" of each start ("+" for the next day).
        QTest::addColumn<QStringList>("actual");
        QTest::addColumn<QStringList>("fixedBands"); // starts that must have no band at all

        const QStringList list{u"10:00 1 2"_s, u"10:06 2 2"_s, u"10:12 4 2"_s, u"10:17 1 1"_s,
                               u"10:28 5 1"_s};
        auto day = [](double ratio) {
            return rounds(6, u"A"_s, false, 5, ratio) + rounds(6, u"B"_s, false, 4, ratio) +
                   rounds(2, u"A"_s, true, 10, ratio) + rounds(2, u"B"_s, true, 8, ratio);
        };
        // 20 % slow: 7, 7, 5.8 and 13 minutes.
        QTest::newRow("a day running 20 % slow")
            << list << day(1.2) << u"10:02"_s << u"10:00"_s
            << QStringList{u"10:00"_s, u"10:07"_s, u"10:14"_s, u"10:20"_s, u"10:33"_s}
            << QStringList{};
        // 20 % fast: 5, 5, 4.2 and 9 minutes.
        QTest::newRow("a day running fast")
            << list << day(0.8) << u"10:02"_s << u"10:00"_s
            << QStringList{u"10:00"_s, u"10:05"_s, u"10:10"_s, u"10:14"_s, u"10:23"_s}
            << QStringList{};
        // Ten minutes early; the break keeps its 30 minutes and the session after it waits.
        QTest::newRow("a break absorbs the advance")
            << QStringList{u"11:00 1 2"_s, u"11:06 0 99"_s, u"11:36 2 2 S"_s, u"11:42 4 2"_s}
            << day(0.8) << u"10:52"_s << u"10:50"_s
            << QStringList{u"10:50"_s, u"10:55"_s, u"11:36"_s, u"11:41"_s}
            << QStringList{u"11:36"_s};
        // The first session of the day waits for its time; the day goes by the timetable.
        QTest::newRow("a session opener waits")
            << QStringList{u"09:00 1 2 S"_s, u"09:06 2 2"_s, u"09:12 4 1"_s} << Day{} << u"08:30"_s
            << u"08:30"_s << QStringList{u"09:00"_s, u"09:06"_s, u"09:12"_s}
            << QStringList{u"09:00"_s};
        // Late, the same opener goes out late.
        QTest::newRow("a late session opener")
            << QStringList{u"09:00 1 2"_s, u"09:06 2 2 S"_s, u"09:12 4 1"_s} << day(1.0)
            << u"09:20"_s << u"09:20"_s << QStringList{u"09:20"_s, u"09:26"_s, u"09:32"_s}
            << QStringList{};
        // One incident among rounds on time: the forecast stays on the timetable's lengths.
        QTest::newRow("one long incident")
            << list << rounds(10, u"A"_s, false, 5, 1.0) + Day{{u"A"_s, false, 5, 40}} << u"10:00"_s
            << u"10:00"_s << QStringList{u"10:00"_s, u"10:06"_s, u"10:12"_s, u"10:17"_s, u"10:28"_s}
            << QStringList{};
        // Slow rounds, but the opening and the trophies keep their scheduled 15 and 20 minutes.
        QTest::newRow("round 99 entries")
            << QStringList{u"10:00 0 99 S"_s, u"10:15 1 2"_s, u"10:21 2 2"_s, u"10:27 0 99"_s,
                           u"10:47 4 2"_s}
            << day(1.2) << u"09:58"_s << u"10:00"_s
            << QStringList{u"10:00"_s, u"10:15"_s, u"10:22"_s, u"10:29"_s, u"10:49"_s}
            << QStringList{u"10:00"_s};
        // Past midnight: the list is ordered by time of day, 00:03 first; the forecast orders
        // it by the night. The round on the floor started 5 minutes ago.
        QTest::newRow("midnight wrap")
            << QStringList{u"23:45 1 2"_s, u"23:51 2 2"_s, u"23:57 4 2"_s, u"00:03 1 1"_s} << Day{}
            << u"23:53"_s << u"23:48"_s
            << QStringList{u"23:48"_s, u"23:54"_s, u"00:00+"_s, u"00:05+"_s} << QStringList{};
    }
    void forecast() {
        QFETCH(QStringList, schedule);
        QFETCH(Day, observed);
        QFETCH(QString, now);
        QFETCH(QString, floorStart);
        QFETCH(QStringList, actual);
        QFETCH(QStringList, fixedBands);

        test::DelayFixture f;
        competition(f.file);
        scheduleRows(f.file, schedule);
        const QDateTime clock = at(now);
        PendingReader reader(f.db);
        const QList<Entry> pending = reader.read(f.cfg, clock);
        QCOMPARE(pending.size(), actual.size());
        const QList<Prevision> out =
            forecastAll(Lengths::learn(observed), pending, clock, at(floorStart));
        QCOMPARE(out.size(), actual.size());
        for (qsizetype i = 0; i < out.size(); ++i) {
            QString text = actual[i];
            const bool nextDay = text.endsWith(QLatin1Char('+'));
            text.chop(nextDay ? 1 : 0);
            const QDateTime happened = at(text, nextDay ? 1 : 0);
            const Prevision& p = out[i];
            const QString where =
                QStringLiteral("entry %1: %2 [%3, %4], happened %5")
                    .arg(i)
                    .arg(p.hora.toString(u"dd HH:mm:ss"), p.desde.toString(u"HH:mm:ss"),
                         p.hasta.toString(u"HH:mm:ss"), happened.toString(u"dd HH:mm"));
            QVERIFY2(std::abs(p.hora.secsTo(happened)) <= 60, qPrintable(where));
            QVERIFY2(p.desde <= p.hora && p.hora <= p.hasta, qPrintable(where));
            QVERIFY2(p.desde.addSecs(-60) <= happened && happened <= p.hasta.addSecs(60),
                     qPrintable(where));
            if (fixedBands.contains(actual[i])) {
                QVERIFY2(p.desde == p.hasta, qPrintable(where));
                QCOMPARE(p.hora, happened);
            }
        }
        // The band widens with the distance ahead.
        if (out.size() >= 3 && fixedBands.isEmpty())
            QVERIFY(out.last().desde.secsTo(out.last().hasta) > out[1].desde.secsTo(out[1].hasta));
    }
};

QTEST_GUILESS_MAIN(TestForecast)
#include "tst_forecast.moc"

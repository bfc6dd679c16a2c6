/*
 * Pins down how timeofday turns database values into times of day and back into text, and how it
 * reckons with them. Reading is strict: a value is a complete time or no time. Adding minutes goes
 * round the clock at midnight, while minutesBetween keeps its sign. dayBegins takes optional
 * times, as parseText gives them, and finds where a schedule that may run past midnight starts.
 */
#include "data/timeofday.h"

#include <QDateTime>
#include <QTest>

using namespace tarvelo;
using namespace Qt::Literals::StringLiterals;

class TestTimeOfDay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTheFormsTheDatabaseHolds_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected"); // "hh:mm:ss", or empty when not a time
        QTest::newRow("HH:MM") << QVariant(QStringLiteral("10:05")) << QStringLiteral("10:05:00");
        QTest::newRow("H:MM") << QVariant(QStringLiteral("9:05")) << QStringLiteral("09:05:00");
        QTest::newRow("HH:MM:SS") << QVariant(QStringLiteral("23:59:59"))
                                  << QStringLiteral("23:59:59");
        QTest::newRow("fractions")
            << QVariant(QStringLiteral("10:00:01.5")) << QStringLiteral("10:00:01");
        QTest::newRow("date and time")
            << QVariant(QStringLiteral("2026-12-13 18:20")) << QStringLiteral("18:20:00");
        QTest::newRow("ISO date-time")
            << QVariant(QStringLiteral("1899-12-30T07:45:10")) << QStringLiteral("07:45:10");
        QTest::newRow("blanks around")
            << QVariant(QStringLiteral(" 10:05 ")) << QStringLiteral("10:05:00");
        QTest::newRow("Qt time") << QVariant(QTime(18, 20)) << QStringLiteral("18:20:00");
        QTest::newRow("Qt date-time")
            << QVariant(QDateTime(QDate(1899, 12, 30), QTime(8, 1))) << QStringLiteral("08:01:00");
        QTest::newRow("empty") << QVariant(QString()) << QString();
        QTest::newRow("Null") << QVariant(QMetaType(QMetaType::QString)) << QString();
        QTest::newRow("letters") << QVariant(QStringLiteral("pronto")) << QString();
        // Hours end at 23 and minutes at 59; values beyond are refused, not carried over.
        QTest::newRow("hour 24") << QVariant(QStringLiteral("24:00")) << QString();
        QTest::newRow("minute 60") << QVariant(QStringLiteral("10:60")) << QString();
        QTest::newRow("one minute digit") << QVariant(QStringLiteral("10:5")) << QString();
        QTest::newRow("trailing text") << QVariant(QStringLiteral("10:05h")) << QString();
        // The date is checked although only the time is used.
        QTest::newRow("impossible date")
            << QVariant(QStringLiteral("2026-02-30 10:00")) << QString();
        QTest::newRow("date alone") << QVariant(QStringLiteral("2026-12-13")) << QString();
        // A bare number is no time, even where its digits could be read as 10:05.
        QTest::newRow("a number") << QVariant(1005) << QString();
    }
    void readsTheFormsTheDatabaseHolds() {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        const auto time = timeofday::parse(value);
        // A null and an empty QString compare equal, so an empty expected text means that parse
        // gave nothing.
        QCOMPARE(time ? time->toString(QStringLiteral("HH:mm:ss")) : QString(), expected);
    }

    void formatsFieldsAsHoursAndMinutes_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("seconds dropped")
            << QVariant(QStringLiteral("7:05:59")) << QStringLiteral("07:05");
        QTest::newRow("date dropped")
            << QVariant(QStringLiteral("2026-12-13 23:50:00")) << QStringLiteral("23:50");
        // Text that cannot be read as a time is passed through, so what was entered still appears.
        QTest::newRow("not a time is its own text")
            << QVariant(QStringLiteral("a las diez")) << QStringLiteral("a las diez");
        QTest::newRow("Null is empty") << QVariant(QMetaType(QMetaType::QTime)) << QString();
    }
    void formatsFieldsAsHoursAndMinutes() {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(timeofday::formatField(value), expected);
    }

    // In minutes of the day, 23:50 is 1430; plus 20 is 1450, less 1440 is 10, or 00:10. Backwards,
    // 10:00 less 4321 minutes is -3721; C++ gives -3721 % 1440 = -841, so a plain remainder is not
    // enough and 1440 must be added to reach 599, or 09:59.
    void minuteArithmeticWrapsAtMidnight_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("forward over midnight") << QTime(23, 50) << 20 << QStringLiteral("00:10");
        QTest::newRow("back over midnight") << QTime(0, 5) << -10 << QStringLiteral("23:55");
        QTest::newRow("zero") << QTime(10, 30) << 0 << QStringLiteral("10:30");
        QTest::newRow("several days") << QTime(10, 0) << 3 * 1440 + 1 << QStringLiteral("10:01");
        QTest::newRow("several days back")
            << QTime(10, 0) << -3 * 1440 - 1 << QStringLiteral("09:59");
    }
    void minuteArithmeticWrapsAtMidnight() {
        QFETCH(QTime, time);
        QFETCH(int, minutes);
        QFETCH(QString, expected);
        QCOMPARE(timeofday::format(timeofday::addMinutes(time, minutes)), expected);
    }

    // Every minute of the day as Qt's own format gives it; no time, no text.
    void formatsEveryMinuteOfTheDay() {
        for (int minute = 0; minute < 1440; ++minute) {
            // The seconds run from 0 to 59 as well, so rounding to the nearest minute would show:
            // 00:31:31 must stay 00:31.
            const QTime time = QTime(0, 0).addSecs(minute * 60 + minute % 60);
            QCOMPARE(timeofday::format(time), time.toString(QStringLiteral("HH:mm")));
        }
        QCOMPARE(timeofday::format(QTime()), QString());
    }

    // Where the day begins in a list in order of the time of day: after the longest time without
    // an entry, going round the clock; "-" stands for an entry without a time.
    void theDayBeginsAfterTheLongestGap_data() {
        // The gap from the last entry round to the first counts too. In the day it is 5 hours,
        // 23:00 to 04:00, against at most 4 inside, so index 0 is kept; in the night 01:00 to
        // 22:00 is 21 hours, so the day begins at index 2.
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<int>("first");
        QTest::newRow("empty") << QStringList{} << 0;
        QTest::newRow("one") << QStringList{u"10:00"_s} << 0;
        QTest::newRow("a day") << QStringList{u"04:00"_s, u"08:00"_s, u"12:00"_s,
                                              u"16:00"_s, u"20:00"_s, u"23:00"_s}
                               << 0;
        QTest::newRow("a night") << QStringList{u"00:05"_s, u"01:00"_s, u"22:00"_s, u"23:50"_s}
                                 << 2;
        // Both gaps are 12 hours; the list is then left as it is.
        QTest::newRow("a tie keeps the order") << QStringList{u"00:00"_s, u"12:00"_s} << 0;
        // An entry without a time bounds no gap but keeps its index: in the night below, 22:00 is
        // number 2 because the dash is counted.
        QTest::newRow("no time first, a day") << QStringList{u"-"_s, u"09:00"_s, u"10:00"_s} << 0;
        QTest::newRow("no time first, a night")
            << QStringList{u"-"_s, u"00:05"_s, u"22:00"_s, u"23:00"_s} << 2;
    }
    void theDayBeginsAfterTheLongestGap() {
        QFETCH(QStringList, times);
        QFETCH(int, first);
        QList<std::optional<QTime>> parsed;
        for (const QString& text : times)
            parsed << timeofday::parseText(text);
        QCOMPARE(timeofday::dayBegins(parsed), qsizetype(first));
    }

    void minutesBetweenIgnoresSeconds() {
        // Seconds are cut before subtracting: 16 minutes and 1 second count as 17.
        QCOMPARE(timeofday::minutesBetween(QTime(10, 0, 59), QTime(10, 17, 0)), 17);
        // Second time minus first, without wrapping: -28, not 1412.
        QCOMPARE(timeofday::minutesBetween(QTime(10, 45), QTime(10, 17, 30)), -28);
    }
};

QTEST_GUILESS_MAIN(TestTimeOfDay)
#include "tst_timeofday.moc"

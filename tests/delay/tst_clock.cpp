#include "delay/clock.h"

#include <QDateTime>
#include <QTest>

#include <ctime>

using namespace tarvelo;

namespace {

// The process's zone, as the system clock reads it; put back at the end of each test.
class Zone {
public:
    explicit Zone(const QByteArray& zone)
        : m_was(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
        set(zone);
    }
    ~Zone() {
        if (m_had)
            set(m_was);
        else
            qunsetenv("TZ");
        tzset();
    }
    static void set(const QByteArray& zone) {
        qputenv("TZ", zone);
        tzset();
    }
    // Zones named as TZ names them (the tz database's names) are what the tests walk through.
    static bool byName() {
#ifdef Q_OS_UNIX
        return true;
#else
        return false;
#endif
    }

private:
    QByteArray m_was;
    bool m_had;
};

qint64 utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}

} // namespace

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theLocalTimeFollowsEveryChangeOfOffset_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("around");
        QTest::newRow("Madrid, clocks forward")
            << QByteArray("Europe/Madrid") << utc("2026-03-29T01:00:00Z");
        QTest::newRow("Madrid, clocks back")
            << QByteArray("Europe/Madrid") << utc("2026-10-25T01:00:00Z");
        QTest::newRow("half-hour zone over midnight UTC")
            << QByteArray("Asia/Kolkata") << utc("2026-06-01T00:00:00Z");
        QTest::newRow("behind UTC over local midnight")
            << QByteArray("America/St_Johns") << utc("2026-06-01T02:30:00Z");
        QTest::newRow("UTC") << QByteArray("UTC") << utc("2026-12-31T23:59:30Z");
    }
    // One clock read as the time goes by, every 7 seconds for ten minutes around the moment:
    // always the zone's own local time and date, the minute after a change of offset and local
    // midnight included.
    void theLocalTimeFollowsEveryChangeOfOffset() {
        if (!Zone::byName())
            QSKIP("the zone is set by its tz database name, a Unix way");
        QFETCH(QByteArray, zone);
        QFETCH(qint64, around);
        const Zone inZone(zone);
        const SystemClock clock;
        for (qint64 t = around - 5 * 60000; t <= around + 5 * 60000; t += 7000) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(t, Qt::LocalTime);
            QCOMPARE(clock.timeOfDayAt(t), local.time());
            // The date with it, from the same offset: a record of the day needs both.
            const QDateTime read = clock.localAt(t);
            QCOMPARE(read.date(), local.date());
            QCOMPARE(read.time(), local.time());
        }
    }

    // The organiser corrects the machine's zone while the board runs: the next minute shows it.
    void aNewZoneIsFollowedFromTheNextMinute() {
        if (!Zone::byName())
            QSKIP("the zone is set by its tz database name, a Unix way");
        const Zone inZone("UTC");
        const SystemClock clock;
        const qint64 noon = utc("2026-06-01T12:00:10Z");
        QCOMPARE(clock.timeOfDayAt(noon), QTime(12, 0, 10));
        Zone::set("Europe/Madrid");
        QCOMPARE(clock.timeOfDayAt(noon + 60000), QTime(14, 1, 10));
    }

    void theNowIsTheSystemsNow() {
        const SystemClock clock;
        const QTime before = QTime::currentTime();
        const QTime read = clock.timeOfDay();
        const QTime after = QTime::currentTime();
        // Near midnight the three may straddle it; otherwise the read lies between the others.
        if (before <= after)
            QVERIFY2(before <= read && read <= after, qPrintable(read.toString()));
    }

    // The demo's clock runs F times as fast from its origin, in local time, and reads only what
    // "F@S" says.
    void aDemoClockRunsFTimesAsFast() {
        Zone utc("UTC");
        const qint64 origin =
            QDateTime(QDate(2026, 5, 9), QTime(10, 0), Qt::UTC).toSecsSinceEpoch();
        const auto clock = DemoClock::fromText(QStringLiteral("30@%1").arg(origin));
        QVERIFY(clock);
        QCOMPARE(clock->timeOfDayAt(origin * 1000), QTime(10, 0));
        // Two real minutes are an hour; 48 real minutes a whole day.
        QCOMPARE(clock->timeOfDayAt((origin + 120) * 1000), QTime(11, 0));
        QCOMPARE(clock->timeOfDayAt((origin + 48 * 60) * 1000), QTime(10, 0));
        QCOMPARE(DemoClock::fromText(QStringLiteral("1@%1").arg(origin))
                     ->timeOfDayAt((origin + 90) * 1000),
                 QTime(10, 1, 30));
        for (const char* wrong : {"30", "0@1", "-2@1", "x@1", "30@", "30@1.5", "nan@1"})
            QVERIFY2(!DemoClock::fromText(QString::fromLatin1(wrong)), wrong);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"

/*
 * Checks how the delay stored as text in the dif_hora setting reaches two outputs: a scheduled
 * time shifted by sHoraCorregida and the banner caption set by ComprobarRetraso. A test that needs
 * the setting builds its own DelayFixture, writes or removes the row through fx.file, makes the
 * call through fx.cfg, and then compares the returned text, the captions kept by fx.banner or the
 * boxes kept by fx.boxes. captionFor and delayOfCaption need no fixture and are tested as a pair
 * that undo each other. The expected wording is spelled out here, so a change of caption text has
 * to be made in this file too.
 */
#include "data/settings.h"
#include "delay/banner.h"
#include "delay/correctedtime.h"
#include "diag/failure.h"
#include "support/delayfixture.h"

#include <QTest>

using namespace tarvelo;
using tarvelo::test::DelayFixture;

namespace {

// Expected for a delay of 0, and also for stored values that hold no number: empty, Null or
// letters.
const QString kOnTime = QStringLiteral("Se está cumpliendo el tarvelo oficial");

QString behind(int minutes) {
    return QStringLiteral("Retraso de %1' sobre el tarvelo oficial").arg(minutes);
}

// Takes the size of the advance without its sign, because the wording carries the direction: a
// delay of -7 is expected as ahead(7).
QString ahead(int minutes) {
    return QStringLiteral("Adelanto de %1' sobre el tarvelo oficial").arg(minutes);
}

} // namespace

class TestDelayDisplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The delay is a count of minutes added round the clock, so 23:50 plus 20 gives 00:10. The
    // expected result has the form HH:mm with a two-digit hour, whatever form the scheduled text
    // had.
    void correctedTime_data() {
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("scheduled");
        QTest::addColumn<QString>("corrected");
        QTest::newRow("forward past midnight") << "20"
                                               << "23:50"
                                               << "00:10";
        QTest::newRow("back past midnight") << "-10"
                                            << "00:05"
                                            << "23:55";
        QTest::newRow("on time") << "0"
                                 << "10:30"
                                 << "10:30";
        QTest::newRow("one-digit hour") << "15"
                                        << "9:05"
                                        << "09:20";
        // 1500 minutes are one whole day (1440) and 60 more, so 23:00 moves to 00:00 and the extra
        // day leaves no trace.
        QTest::newRow("more than a day") << "1500"
                                         << "23:00"
                                         << "00:00";
        QTest::newRow("date dropped") << "5"
                                      << "2024-05-11 23:58"
                                      << "00:03";
        // 10:00:45 plus one minute is 10:01:45. The seconds are cut off, since rounding would give
        // 10:02.
        QTest::newRow("seconds dropped") << "1"
                                         << "10:00:45"
                                         << "10:01";
        // The number at the start of the text counts and the rest is ignored, so this is a delay
        // of 12.
        QTest::newRow("digits then letters") << "12abc"
                                             << "10:00"
                                             << "10:12";
        QTest::newRow("blank then digits") << " 5"
                                           << "10:00"
                                           << "10:05";
        QTest::newRow("empty delay") << ""
                                     << "10:00"
                                     << "10:00";
        // A half goes to the even neighbour. Both this row and the next are needed: rounding
        // halves down would also pass 2.5, and rounding them up would also pass 3.5.
        QTest::newRow("2.5 rounds to even") << "2.5"
                                            << "10:00"
                                            << "10:02";
        QTest::newRow("3.5 rounds to even") << "3.5"
                                            << "10:00"
                                            << "10:04";
    }
    void correctedTime() {
        QFETCH(QString, delay);
        QFETCH(QString, scheduled);
        QFETCH(QString, corrected);
        DelayFixture fx;
        fx.file.setCfg(settings::kDifHora, delay);
        QCOMPARE(sHoraCorregida(fx.cfg, scheduled), corrected);
    }

    // Without a dif_hora row, any read of the delay would show the missing-variable box.
    void textThatIsNoTimeComesBackUnread_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("letters") << "Descanso";
        // Has the shape of a time but no valid hour, so it must be handed back like any other
        // text.
        QTest::newRow("hour out of range") << "25:00";
        QTest::newRow("no colon") << "10h30";
    }
    void textThatIsNoTimeComesBackUnread() {
        QFETCH(QString, text);
        DelayFixture fx;
        fx.file.removeCfg(settings::kDifHora);
        QCOMPARE(sHoraCorregida(fx.cfg, text), text);
        // The unchanged text alone would not prove that the delay was left unread; a read without
        // the row would have left a box here.
        QVERIFY(fx.boxes.shown().isEmpty());
    }

    void caption_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("caption");
        QTest::newRow("0") << 0 << kOnTime;
        QTest::newRow("15") << 15 << behind(15);
        QTest::newRow("1") << 1 << behind(1);
        QTest::newRow("-7") << -7 << ahead(7);
        QTest::newRow("-1") << -1 << ahead(1);
        QTest::newRow("largest") << 32767 << behind(32767);
        // -32768 is not in this table because its size, 32768, does not fit in 16 bits.
        // bannerOutOfRangeFailsBeforeCaption covers it.
        QTest::newRow("smallest with a 16-bit size") << -32767 << ahead(32767);
    }
    void caption() {
        QFETCH(int, delay);
        QFETCH(QString, caption);
        // The rows hold int to match the column type, and the narrowing loses nothing because they
        // stay within -32767 to 32767.
        QCOMPARE(captionFor(qint16(delay)), caption);
    }

    // The web pages word the banner again from the number read back: every caption the board
    // can show gives its delay, and no other text gives one.
    void delayReadBackFromEveryCaption() {
        // The counter must be wider than 16 bits: a qint16 could not pass 32767, so the loop
        // condition would hold for ever.
        for (int delay = -32767; delay <= 32767; ++delay)
            QCOMPARE(delayOfCaption(captionFor(qint16(delay))), std::optional<qint16>(delay));
        // Near misses that a loose parser would accept: a 0 worded as a delay, a leading zero, a
        // sign beside the word, a number one above the 16-bit maximum and a trailing blank.
        for (const QString& other :
             {QString(), QStringLiteral("Retraso de 0' sobre el tarvelo oficial"),
              QStringLiteral("Retraso de 07' sobre el tarvelo oficial"),
              QStringLiteral("Retraso de -7' sobre el tarvelo oficial"),
              QStringLiteral("Adelanto de 32768' sobre el tarvelo oficial"),
              QStringLiteral("Retraso de 7' sobre el tarvelo oficial "), QStringLiteral("Trofeos")})
            QCOMPARE(delayOfCaption(other), std::nullopt);
    }

    void bannerReadsStoredDelay_data() {
        QTest::addColumn<QString>("stored"); // a null text stores Null
        QTest::addColumn<QString>("caption");
        QTest::newRow("15") << "15" << behind(15);
        QTest::newRow("-7") << "-7" << ahead(7);
        QTest::newRow("0") << "0" << kOnTime;
        // Not a null string, so the row stores empty text; the QString() of the next row is null
        // and stores Null.
        QTest::newRow("empty") << QStringLiteral("") << kOnTime;
        QTest::newRow("Null") << QString() << kOnTime;
        QTest::newRow("letters") << "abc" << kOnTime;
        QTest::newRow("digits then letters") << "12abc" << behind(12);
        QTest::newRow("blank then digits") << " 5" << behind(5);
        QTest::newRow("2.5 shows 2") << "2.5" << behind(2);
        QTest::newRow("3.5 shows 4") << "3.5" << behind(4);
    }
    void bannerReadsStoredDelay() {
        QFETCH(QString, stored);
        QFETCH(QString, caption);
        DelayFixture fx;
        fx.file.setCfg(settings::kDifHora, stored);
        ComprobarRetraso(fx.cfg, fx.banner);
        // Compares the whole list, so a second caption set by the same call would fail the test as
        // well.
        QCOMPARE(fx.banner.captions(), QStringList{caption});
    }

    void bannerOutOfRangeFailsBeforeCaption_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("above 16 bits") << "40000";
        // Halfway between 32767 and 32768; the even neighbour is 32768, one more than 16 bits can
        // hold.
        QTest::newRow("rounds above 16 bits") << "32767.5";
        // The value itself fits in 16 bits, but the caption needs its size without the sign, and
        // 32768 does not fit.
        QTest::newRow("no 16-bit absolute value") << "-32768";
    }
    void bannerOutOfRangeFailsBeforeCaption() {
        QFETCH(QString, stored);
        DelayFixture fx;
        fx.file.setCfg(settings::kDifHora, stored);
        // The catch is written out because the number of the failure is checked as well as its
        // type.
        try {
            ComprobarRetraso(fx.cfg, fx.banner);
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QCOMPARE(failure.number(), FailureNumber::Overflow);
        }
        // The failure has to come before the banner is touched, so that no half-made or wrong
        // caption stays on show.
        QVERIFY(fx.banner.captions().isEmpty());
    }

    // Each call reads the stored value again; a missing row reads as 0 after the box.
    void delayIsReadAtEveryCall() {
        DelayFixture fx;
        fx.file.setCfg(settings::kDifHora, QStringLiteral("15"));
        ComprobarRetraso(fx.cfg, fx.banner);
        QCOMPARE(sHoraCorregida(fx.cfg, QStringLiteral("10:00")), QStringLiteral("10:15"));

        // The same fixture goes on without the row, so a delay of 15 remembered from the first
        // calls would show up in the next two results.
        fx.file.removeCfg(settings::kDifHora);
        ComprobarRetraso(fx.cfg, fx.banner);
        QCOMPARE(sHoraCorregida(fx.cfg, QStringLiteral("10:00")), QStringLiteral("10:00"));

        QCOMPARE(fx.banner.captions(), (QStringList{behind(15), kOnTime}));
        // Two reads follow the removal, one for the banner and one for the corrected time, and
        // each shows its own box.
        QCOMPARE(fx.boxes.shown().size(), 2);
        for (const MessageBox& box : fx.boxes.shown()) {
            QCOMPARE(box.text, QStringLiteral("Campo dif_hora no encontrado en la configuración"));
            QCOMPARE(box.icon, BoxIcon::Critical);
        }
    }
};

// Runs on a QCoreApplication, so code reached from these tests must not create widgets.
QTEST_GUILESS_MAIN(TestDelayDisplay)
#include "tst_delaydisplay.moc"

/*
 * Pins down how stored text and database fields become numbers, times and flags. Text is read in
 * two ways: leadingNumber is lenient, takes what it can from the start and gives 0 when there is
 * nothing to take, while integerText16 and competitionCode refuse a text that is not wholly a
 * number. wholeNumber16 and wholeNumber32 round first and then check the range. Refusals arrive as
 * a Failure whose number tells a text of the wrong form from a number that is too large.
 */
#include "data/values.h"
#include "diag/failure.h"

#include <QTest>
#include <QTime>

using namespace tarvelo;
using namespace tarvelo::values;

class TestValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Blanks, tabs and line feeds are dropped before reading, so digits on both sides join: 1 5 is
    // 15. The first other character that cannot continue the number ends it without a failure.
    void leadingNumberOfText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("plain") << QStringLiteral("20") << 20.0;
        QTest::newRow("digits then letters") << QStringLiteral("12abc") << 12.0;
        QTest::newRow("blanks inside ignored") << QStringLiteral("1 5") << 15.0;
        QTest::newRow("tabs and line feeds ignored") << QStringLiteral("\t1\n2 ") << 12.0;
        // Unlike a line feed, a carriage return is not dropped.
        QTest::newRow("carriage return stops") << QStringLiteral("1\r2") << 1.0;
        QTest::newRow("comma ends the number") << QStringLiteral("1,5") << 1.0;
        QTest::newRow("letters only") << QStringLiteral("abc") << 0.0;
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("negative") << QStringLiteral("-28") << -28.0;
        QTest::newRow("plus sign") << QStringLiteral("+7") << 7.0;
        QTest::newRow("blank then sign") << QStringLiteral(" - 5") << -5.0;
        QTest::newRow("decimal") << QStringLiteral("2.5") << 2.5;
        QTest::newRow("second period ends") << QStringLiteral("1.2.3") << 1.2;
        QTest::newRow("leading period") << QStringLiteral(".5") << 0.5;
        QTest::newRow("sign alone") << QStringLiteral("-") << 0.0;
        QTest::newRow("exponent") << QStringLiteral("1.5e2x") << 150.0;
        // D marks an exponent just as E does: 2 times 10 to the power -1.
        QTest::newRow("D exponent") << QStringLiteral("2D-1") << 0.2;
        QTest::newRow("exponent without digits") << QStringLiteral("3e") << 3.0;
        QTest::newRow("hexadecimal") << QStringLiteral("&H1F") << 31.0;
        // Four F digits set all 16 bits, and a value of that width is taken as signed, so it is
        // -1; &H10000 needs 17 bits and is read as 65536.
        QTest::newRow("hexadecimal 16-bit is signed") << QStringLiteral("&HFFFF") << -1.0;
        QTest::newRow("hexadecimal 32-bit") << QStringLiteral("&H10000") << 65536.0;
        // 8 is no octal digit, so 17 is left: 8 + 7 = 15.
        QTest::newRow("octal stops at 8") << QStringLiteral("&o178") << 15.0;
        QTest::newRow("ampersand alone") << QStringLiteral("&") << 0.0;
        QTest::newRow("hexadecimal without a digit") << QStringLiteral("&Hz") << 0.0;
        // Below the smallest double the result is 0, not a failure; 1e-310, further down, is still
        // representable as a subnormal.
        QTest::newRow("too small for a double") << QStringLiteral("1e-400") << 0.0;
        QTest::newRow("negative and too small") << QStringLiteral("-1e-400") << 0.0;
        QTest::newRow("too small by its zeros")
            << QStringLiteral("0.") + QString(400, QLatin1Char('0')) + QStringLiteral("1") << 0.0;
        QTest::newRow("tiny but a double") << QStringLiteral("1e-310") << 1e-310;
        QTest::newRow("too large for a double") << QStringLiteral("1e400") << qInf();
        QTest::newRow("negative and too large") << QStringLiteral("-1e400") << -qInf();
        // 400 nines are about 1e400 and e-50 brings that to 1e350, still above the largest double
        // of about 1.8e308.
        QTest::newRow("large by its digits, small exponent")
            << QString(400, QLatin1Char('9')) + QStringLiteral("e-50") << qInf();
        // A 1 behind 400 zeros is 1e-401; times 1e500 gives 1e99. Neither the digits nor the
        // exponent alone may decide that a value is too large or too small.
        QTest::newRow("small by its zeros, large exponent")
            << QStringLiteral("0.") + QString(400, QLatin1Char('0')) + QStringLiteral("1e500")
            << 1e99;
        // The exponent does not fit 64 bits and must still count as very small.
        QTest::newRow("exponent beyond any integer")
            << QStringLiteral("1e-99999999999999999999999") << 0.0;
    }
    void leadingNumberOfText() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(leadingNumber(text), expected);
        // A text that reads as a non-zero number begins with one.
        if (expected != 0.0)
            QVERIFY(values::startsWithNumber(text));
    }

    // leadingNumber gives 0 both for a zero and for no number at all. startsWithNumber separates
    // the two: 0, &H0 and 1e-400 begin with a number, cero does not.
    void textsThatBeginWithANumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::newRow("zero") << QStringLiteral("0") << true;
        QTest::newRow("blanks, sign, point") << QStringLiteral(" - .5") << true;
        QTest::newRow("too small") << QStringLiteral("1e-400") << true;
        QTest::newRow("hexadecimal zero") << QStringLiteral("&H0") << true;
        // Too long for 32 bits, but what counts here is only that a digit follows &H.
        QTest::newRow("hexadecimal beyond 32 bits") << QStringLiteral("&H1FFFFFFFF") << true;
        QTest::newRow("letters") << QStringLiteral("cero") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("sign alone") << QStringLiteral("+") << false;
        QTest::newRow("point alone") << QStringLiteral(".") << false;
        QTest::newRow("hexadecimal without a digit") << QStringLiteral("&H") << false;
        QTest::newRow("octal with a 9") << QStringLiteral("&O9") << false;
        QTest::newRow("exponent first") << QStringLiteral("e5") << false;
    }
    void textsThatBeginWithANumber() {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QCOMPARE(values::startsWithNumber(text), number);
    }

    // A half goes to the even neighbour: 2.5 to 2, but 3.5 to 4. Adding 0.5 and cutting would give
    // 3 for 2.5.
    void wholeNumbersRoundHalfToEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("3.5") << 3.5 << 4;
        QTest::newRow("-2.5") << -2.5 << -2;
        QTest::newRow("7.5") << 7.5 << 8;
        QTest::newRow("6.5") << 6.5 << 6;
        QTest::newRow("2.6") << 2.6 << 3;
        // The range is checked after rounding, so 32767.4 still fits 16 bits.
        QTest::newRow("top of range") << 32767.4 << 32767;
        QTest::newRow("bottom of range") << -32768.0 << -32768;
    }
    void wholeNumbersRoundHalfToEven() {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(int(wholeNumber16(value)), expected);
        QCOMPARE(wholeNumber32(value), expected);
    }

    void outOfRangeIsAnOverflowFailure_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("fits32");
        // Halfway between 32767 and 32768, and the even one is out of range for 16 bits; 32 bits
        // hold it.
        QTest::newRow("32767.5 rounds to 32768") << 32767.5 << true;
        QTest::newRow("-32769") << -32769.0 << true;
        QTest::newRow("2^31") << 2147483648.0 << false;
        QTest::newRow("infinity") << qInf() << false;
        // NaN compares false with both limits, so a check written as below the minimum or above
        // the maximum would let it through.
        QTest::newRow("not a number") << qQNaN() << false;
    }
    void outOfRangeIsAnOverflowFailure() {
        QFETCH(double, value);
        QFETCH(bool, fits32);
        try {
            wholeNumber16(value);
            QFAIL("no failure for a 16-bit target");
        } catch (const Failure& failure) {
            QCOMPARE(failure.number(), FailureNumber::Overflow);
        }
        if (fits32) {
            wholeNumber32(value);
        } else {
            QVERIFY_THROWS_EXCEPTION(Failure, wholeNumber32(value));
        }
    }

    // -99999 lies outside the 16-bit range, so it cannot be confused with a real result.
    void integerText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -99999: a type mismatch
        QTest::newRow("plain") << QStringLiteral("7") << 7;
        QTest::newRow("blanks around") << QStringLiteral(" 7 ") << 7;
        QTest::newRow("half to even") << QStringLiteral("2.5") << 2;
        QTest::newRow("negative") << QStringLiteral("-3") << -3;
        QTest::newRow("hexadecimal") << QStringLiteral("&H10") << 16;
        QTest::newRow("empty") << QString() << -99999;
        QTest::newRow("letters") << QStringLiteral("abc") << -99999;
        QTest::newRow("trailing letters") << QStringLiteral("12abc") << -99999;
        QTest::newRow("injection") << QStringLiteral("7 OR 1=1") << -99999;
        // leadingNumber reads the same text as 15; here a blank is allowed only around the number.
        QTest::newRow("blank inside") << QStringLiteral("1 5") << -99999;
        QTest::newRow("hexadecimal without a digit") << QStringLiteral("&H") << -99999;
    }
    void integerText() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        if (expected == -99999) {
            try {
                integerText16(text);
                QFAIL("no failure");
            } catch (const Failure& failure) {
                QCOMPARE(failure.number(), FailureNumber::TypeMismatch);
            }
        } else {
            QCOMPARE(int(integerText16(text)), expected);
        }
    }

    void integerTextOutOfRangeOverflows() {
        QVERIFY_THROWS_EXCEPTION(Failure, integerText16(QStringLiteral("40000")));
    }

    // No trimming and no folding of case: a text that only resembles S does not count as S.
    void flagsCompareExactly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isS");
        QTest::newRow("S") << QStringLiteral("S") << true;
        QTest::newRow("lower-case s") << QStringLiteral("s") << false;
        QTest::newRow("blank before") << QStringLiteral(" S") << false;
        QTest::newRow("blank after") << QStringLiteral("S ") << false;
        QTest::newRow("longer text") << QStringLiteral("Si") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void flagsCompareExactly() {
        QFETCH(QString, text);
        QFETCH(bool, isS);
        QCOMPARE(isExactly(text, u"S"), isS);
        QVERIFY(!isExactly(QStringLiteral("auto"), u"Auto"));
    }

    // The accepted form is an optional sign directly followed by decimal digits, with blanks or
    // tabs around.
    void plainWholeNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        QTest::newRow("7") << QStringLiteral("7") << true;
        QTest::newRow("-12") << QStringLiteral("-12") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("minus alone") << QStringLiteral("-") << false;
        QTest::newRow("blank before") << QStringLiteral(" 7") << true;
        QTest::newRow("blanks and tabs around") << QStringLiteral(" \t-7 \t") << true;
        QTest::newRow("plus sign") << QStringLiteral("+7") << true;
        QTest::newRow("blank after the sign") << QStringLiteral("- 7") << false;
        QTest::newRow("blank inside") << QStringLiteral("1 5") << false;
        QTest::newRow("blanks only") << QStringLiteral("  ") << false;
        QTest::newRow("line feed") << QStringLiteral("7\n") << false;
        QTest::newRow("two signs") << QStringLiteral("--7") << false;
        QTest::newRow("decimal") << QStringLiteral("7.0") << false;
        QTest::newRow("hexadecimal") << QStringLiteral("&H7") << false;
        QTest::newRow("or") << QStringLiteral("7 OR 1=1") << false;
        QTest::newRow("statement") << QStringLiteral("7; DROP TABLE tarvelo") << false;
        // An Arabic-Indic seven. Unicode counts it as a digit, but it is not one of 0 to 9 and is
        // refused.
        QTest::newRow("other digits") << QStringLiteral("٧") << false;
    }
    void plainWholeNumbers() {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        QCOMPARE(isPlainWholeNumber(text), plain);
        // The code read as a number agrees: a code is a number, anything else a type mismatch.
        try {
            // Both ways out are checked: a return must mean plain, a throw must mean not plain. It
            // holds because the plain texts here fit 16 bits; 40000 would throw as well, with
            // Overflow.
            competitionCode(text);
            QVERIFY(plain);
        } catch (const Failure& failure) {
            QVERIFY(!plain);
            QCOMPARE(failure.number(), FailureNumber::TypeMismatch);
        }
    }

    void fieldsAsTheBoardReadsThem_data() {
        QTest::addColumn<QVariant>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("one");
        QTest::addColumn<QVariant>("whole"); // invalid: no whole number
        QTest::newRow("Null") << QVariant() << QString() << false << QVariant();
        QTest::newRow("typed Null")
            << QVariant(QMetaType::fromType<qint64>()) << QString() << false << QVariant();
        // The integer, real and text forms of 1 give the same three results.
        QTest::newRow("integer 1") << QVariant(1) << QStringLiteral("1") << true << QVariant(1);
        QTest::newRow("real 1.0") << QVariant(1.0) << QStringLiteral("1") << true << QVariant(1);
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << QStringLiteral("1") << true
                                << QVariant(1);
        QTest::newRow("fraction") << QVariant(2.5) << QStringLiteral("2.5") << false << QVariant();
        // 2 to the power 40: the text is complete, but there is no 32-bit whole number for it.
        QTest::newRow("beyond 32 bits")
            << QVariant(qint64(1) << 40) << QStringLiteral("1099511627776") << false << QVariant();
        QTest::newRow("negative") << QVariant(-99) << QStringLiteral("-99") << false
                                  << QVariant(-99);
        QTest::newRow("text that is no number")
            << QVariant(QStringLiteral("uno")) << QStringLiteral("uno") << false << QVariant();
    }
    void fieldsAsTheBoardReadsThem() {
        QFETCH(QVariant, field);
        QFETCH(QString, text);
        QFETCH(bool, one);
        QFETCH(QVariant, whole);
        QCOMPARE(textOf(field), text);
        // QCOMPARE treats a null and an empty QString as equal, so the line above cannot tell
        // whether a Null field stayed null.
        QCOMPARE(textOf(field).isNull(), field.isNull());
        QCOMPARE(isOne(field), one);
        const std::optional<qint32> read = wholeOf(field);
        // An empty optional stands for no whole number; it is not a failure.
        QCOMPARE(read.has_value(), whole.isValid());
        if (read)
            QCOMPARE(*read, whole.toInt());
    }

    // A failure of 0 means that none is expected. Null and text that is no time are told apart by
    // their numbers.
    void scheduledTimes_data() {
        QTest::addColumn<QVariant>("field");
        QTest::addColumn<QTime>("time"); // invalid: a failure
        QTest::addColumn<int>("failure");
        QTest::newRow("text") << QVariant(QStringLiteral("9:05")) << QTime(9, 5) << 0;
        QTest::newRow("time value") << QVariant(QTime(23, 59, 30)) << QTime(23, 59, 30) << 0;
        QTest::newRow("Null") << QVariant() << QTime() << int(FailureNumber::InvalidUseOfNull);
        QTest::newRow("no time") << QVariant(QStringLiteral("las diez")) << QTime()
                                 << int(FailureNumber::TypeMismatch);
    }
    void scheduledTimes() {
        QFETCH(QVariant, field);
        QFETCH(QTime, time);
        QFETCH(int, failure);
        try {
            QCOMPARE(timeOf(field), time);
            // Catches a call that returned where a failure was due: for those rows the expected
            // time is invalid, so the comparison above would accept an invalid result.
            QCOMPARE(failure, 0);
        } catch (const Failure& thrown) {
            QCOMPARE(thrown.number(), failure);
        }
    }

    void competitionCodeValues() {
        QCOMPARE(competitionCode(u" +12\t"), qint16(12));
        QCOMPARE(competitionCode(u"-7 "), qint16(-7));
        try {
            // Right in form, so not a type mismatch: 40000 exceeds 32767 and is an overflow.
            competitionCode(u"40000");
            QFAIL("no failure beyond 16 bits");
        } catch (const Failure& failure) {
            QCOMPARE(failure.number(), FailureNumber::Overflow);
        }
    }
};

QTEST_GUILESS_MAIN(TestValues)
#include "tst_values.moc"

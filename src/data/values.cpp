/*
 * Turns configuration texts and database fields into numbers, whole numbers, flags and times,
 * failing with numbered failures where a value cannot be taken. The text readers for numbers share
 * one scanner, readNumber, which reports through `used` how far the number reached. The lenient
 * callers strip blanks first and accept a number followed by other text, while the strict one
 * demands that the scan end with the text. Conversions to 16 and 32 bits pass through one rounding
 * template that checks the range after rounding.
 */
#include "data/values.h"

#include "data/timeofday.h"
#include "diag/failure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tarvelo::values {

namespace {

// A carriage return is not in this set, so it ends a number: "1", carriage return, "2" reads as 1,
// while "1", line feed, "2" reads as 12.
bool isIgnoredBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Only the ASCII digits count. QChar::isDigit would also accept digits of other scripts, which the
// subtraction of u'0' and the copies into Latin-1 text could not handle.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The value of one digit in the base, or -1 when the character is no digit of it.
int digitValue(QChar c, int base) {
    int value = -1;
    if (isDigit(c))
        value = c.unicode() - u'0';
    else if (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'))
        value = c.toUpper().unicode() - u'A' + 10;
    // A digit too big for the base is refused here: "8" has the value 8, which is not below 8, so
    // it ends an octal number.
    return value < base ? value : -1;
}

// For a decimal number that a double cannot hold (sign, digits, point, digits, "e" exponent):
// whether it is too large rather than too small. Its order of magnitude is decided by the
// position of the first significant digit and the exponent.
bool isTooLarge(const std::string& ascii) {
    const std::size_t e = ascii.find('e');
    const std::string mantissa = ascii.substr(0, e);
    qint64 exponent = 0;
    if (e != std::string::npos) {
        std::size_t i = e + 1;
        const bool negative = i < ascii.size() && ascii[i] == '-';
        if (i < ascii.size() && (ascii[i] == '-' || ascii[i] == '+'))
            ++i;
        // The cap is applied after each digit, so the next multiplication by ten starts from at
        // most 2^40 and cannot overflow 64 bits.
        for (; i < ascii.size(); ++i) // saturates: far beyond any double either way
            exponent = std::min<qint64>(exponent * 10 + (ascii[i] - '0'), qint64{1} << 40);
        if (negative)
            exponent = -exponent;
    }
    const std::size_t point = mantissa.find('.');
    const std::size_t firstSignificant = mantissa.find_first_of("123456789");
    if (firstSignificant == std::string::npos)
        return false; // all zeros: never out of range, but 0 is the safe side
    // A leading sign shifts this position and that of the first significant digit alike, so their
    // difference holds. For "-1e400" they are 2 and 1, which gives one digit before the point,
    // power 0, and 0 + 400 is too large.
    const qint64 pointAt = qint64(point == std::string::npos ? mantissa.size() : point);
    // Digits before the point: 123 has 3, so its power of ten is 2. After it: 0.01 gives -2.
    const qint64 digitsBefore = pointAt - qint64(firstSignificant);
    const qint64 power = digitsBefore > 0 ? digitsBefore - 1 : digitsBefore;
    return power + exponent >= 0;
}

// Reads a number at the start of `s` (no blanks in it). On return `used` holds how many
// characters belong to the number (0 when it does not begin with one).
double readNumber(QStringView s, qsizetype& used) {
    used = 0;
    if (s.size() >= 2 && s[0] == QLatin1Char('&')) {
        const QChar kind = s[1].toUpper();
        const int base = kind == QLatin1Char('H') ? 16 : kind == QLatin1Char('O') ? 8 : 0;
        if (base != 0) {
            quint64 value = 0;
            qsizetype i = 2;
            // `used` is still 0 on this return, which is how callers tell "&H" or "&HG" from a
            // real zero such as "&H0".
            if (i == s.size() || digitValue(s[i], base) < 0)
                return 0; // "&H" without a digit is no number
            for (; i < s.size(); ++i) {
                const int digit = digitValue(s[i], base);
                if (digit < 0)
                    break;
                value = value * static_cast<quint64>(base) + static_cast<quint64>(digit);
                // Testing after each digit keeps `value` within 32 bits before the next
                // multiplication, so the 64-bit arithmetic cannot wrap however long the text is.
                if (value > 0xFFFFFFFFull)
                    throw ownFailure(FailureNumber::Overflow, QStringLiteral("Desbordamiento"));
            }
            used = i;
            // The size of the value picks the width and so the sign: &H8000 is -32768, &H10000 is
            // 65536 and &HFFFFFFFF is -1.
            if (value <= 0xFFFF)
                return static_cast<qint16>(static_cast<quint16>(value));
            return static_cast<qint32>(static_cast<quint32>(value));
        }
        return 0;
    }

    std::string ascii;
    qsizetype i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        ascii.push_back(s[i++].toLatin1());
    bool anyDigit = false;
    while (i < s.size() && isDigit(s[i])) {
        ascii.push_back(s[i++].toLatin1());
        anyDigit = true;
    }
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        ascii.push_back('.');
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            ascii.push_back(s[i++].toLatin1());
            anyDigit = true;
        }
    }
    // A lone sign or point ends here with `used` at 0, whereas "5." and ".5" each have a digit and
    // go on.
    if (!anyDigit)
        return 0;
    // The mantissa is claimed before the exponent is tried. An "E" or "D" without digits after it
    // is left unread, so "5E" is 5 with one character used, while "5D3" uses all three and gives
    // 5000.
    used = i;
    if (i < s.size()) {
        const QChar e = s[i].toUpper();
        if (e == QLatin1Char('E') || e == QLatin1Char('D')) {
            qsizetype j = i + 1;
            std::string exponent = "e";
            if (j < s.size() && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
                exponent.push_back(s[j++].toLatin1());
            if (j < s.size() && isDigit(s[j])) {
                while (j < s.size() && isDigit(s[j]))
                    exponent.push_back(s[j++].toLatin1());
                ascii += exponent;
                used = j;
            }
        }
    }
    const char* first = ascii.data();
    // std::from_chars accepts a leading minus but not a plus, so the plus is stepped over.
    if (*first == '+')
        ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, ascii.data() + ascii.size(), value);
    (void)end;
    // std::from_chars reports the same error for too large and too small and leaves `value`
    // untouched, so the text itself has to decide between infinity and 0.
    if (ec == std::errc::result_out_of_range) {
        if (!isTooLarge(ascii))
            return 0; // too small for a double: what is left of it is 0
        return (ascii.front() == '-' ? -1.0 : 1.0) * std::numeric_limits<double>::infinity();
    }
    return value;
}

// Rounds first and checks the range second, because casting a double outside the target's range is
// undefined. For 16 bits 2.5 gives 2, 3.5 gives 4, and 32767.5 rounds to 32768 and fails; an
// infinity from readNumber fails here too.
template <typename T>
T roundToWhole(double value) {
    const double rounded = std::nearbyint(value); // the default mode sends halves to even
    if (!std::isfinite(rounded) || rounded < static_cast<double>(std::numeric_limits<T>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<T>::max())) {
        throw ownFailure(FailureNumber::Overflow, QStringLiteral("Desbordamiento"));
    }
    return static_cast<T>(rounded);
}

} // namespace

// Removing the blanks before the scan joins digits they separated: "1 2 min" becomes "12min" and
// reads as 12. How much was used is dropped, so 0 may mean either a zero or no number.
double leadingNumber(QStringView text) {
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!isIgnoredBlank(c))
            compact.append(c);
    }
    qsizetype used = 0;
    return readNumber(compact, used);
}

qint16 wholeNumber16(double value) {
    return roundToWhole<qint16>(value);
}

qint32 wholeNumber32(double value) {
    return roundToWhole<qint32>(value);
}

// Only the ends are trimmed, so a blank inside stops the scan: "1 2" uses one of three characters
// and is a type mismatch. "2.5" is a number as a whole and rounds to 2, "&H10" gives 16, and
// "1e400" passes this test as an infinity and then overflows.
qint16 integerText16(QStringView text) {
    const QStringView trimmed = text.trimmed();
    qsizetype used = 0;
    const double value = trimmed.isEmpty() ? 0 : readNumber(trimmed, used);
    if (trimmed.isEmpty() || used != trimmed.size()) {
        throw ownFailure(
            FailureNumber::TypeMismatch,
            QStringLiteral("No coinciden los tipos: «%1» no es un número").arg(text.toString()));
    }
    return wholeNumber16(value);
}

qint16 wholeNumber16(const QVariant& field) {
    if (field.isNull())
        throw ownFailure(FailureNumber::InvalidUseOfNull, QStringLiteral("Uso no válido de Null"));
    if (field.typeId() == QMetaType::QString || field.typeId() == QMetaType::QByteArray)
        return integerText16(field.toString());
    bool ok = false;
    const double number = field.toDouble(&ok);
    if (!ok)
        throw ownFailure(FailureNumber::TypeMismatch, QStringLiteral("No coinciden los tipos"));
    return wholeNumber16(number);
}

// Strips the same blanks as leadingNumber and uses the same scanner, so both agree on where a
// number begins. Change the two together.
bool startsWithNumber(QStringView text) {
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!isIgnoredBlank(c))
            compact.append(c);
    }
    qsizetype used = 0;
    try {
        readNumber(compact, used);
    } catch (const Failure&) {
        // readNumber throws before it sets `used`, so the count below would wrongly say there is
        // no number.
        return true; // a hexadecimal number too large for 32 bits is still a number
    }
    return used > 0;
}

// Tests the form only, not the size: "99999" passes here and overflows later in competitionCode. A
// sign alone or a blank after the sign fails.
bool isPlainWholeNumber(QStringView text) {
    const auto isBlank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t');
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    if (begin < end && (text[begin] == QLatin1Char('-') || text[begin] == QLatin1Char('+')))
        ++begin;
    if (begin == end)
        return false;
    for (qsizetype i = begin; i < end; ++i) {
        if (!isDigit(text[i]))
            return false;
    }
    return true;
}

// The form is checked first because integerText16 by itself would take "7.5" as 8 and "&H7" as 7.
// What passes can then fail only on its range, as "40000" does.
qint16 competitionCode(QStringView text) {
    if (!isPlainWholeNumber(text)) {
        throw ownFailure(FailureNumber::TypeMismatch,
                         QStringLiteral("No coinciden los tipos: el código de competición «%1» "
                                        "(tarvelo_codcompeticion) no es un número entero")
                             .arg(text.toString()));
    }
    return integerText16(text);
}

bool isOne(const QVariant& field) {
    bool ok = false;
    return !field.isNull() && field.toDouble(&ok) == 1.0 && ok;
}

// Unlike the wholeNumber functions it neither rounds nor throws: 3.0 gives 3, 3.5 gives nothing.
std::optional<qint32> wholeOf(const QVariant& field) {
    if (field.isNull())
        return std::nullopt;
    bool ok = false;
    const double value = field.toDouble(&ok);
    // The range test is written as a negated "inside" so that a NaN, for which every ordering
    // comparison is false, is refused before the cast.
    if (!ok ||
        !(value >= std::numeric_limits<qint32>::min() &&
          value <= std::numeric_limits<qint32>::max()) ||
        value != std::trunc(value))
        return std::nullopt;
    return qint32(value);
}

// Null is tested before parsing because a failed parse gives the same empty result for any cause,
// and the two cases carry different failure numbers.
QTime timeOf(const QVariant& field) {
    if (field.isNull())
        throw ownFailure(FailureNumber::InvalidUseOfNull, QStringLiteral("Uso no válido de Null"));
    const auto time = timeofday::parse(field);
    if (!time)
        throw ownFailure(
            FailureNumber::TypeMismatch,
            QStringLiteral("No coinciden los tipos: «%1» no es una hora").arg(field.toString()));
    return *time;
}

} // namespace tarvelo::values

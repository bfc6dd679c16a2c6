#pragma once

#include <QString>
#include <QStringView>
#include <QTime>
#include <QVariant>

#include <optional>

// The rules by which the board turns the text of a configuration value (or a field) into a
// number, a whole number or a flag.
namespace tarvelo::values {

// The leading number of a text. Blanks, tabs and line feeds are ignored wherever they stand;
// then an optional sign, digits with at most one "." and an optional exponent (E or D) are read
// up to the first other character. "&H" and "&O" start a hexadecimal or octal number (4 digits
// or fewer are a 16-bit value, so &HFFFF is -1). A text that does not begin with a number is 0.
// A number too large for a double is an infinity; one too small (1e-400) is 0. A hexadecimal or
// octal number beyond 32 bits is an overflow failure.
double leadingNumber(QStringView text);

// Whether the text begins with a number by the rule above (rather than reading as 0 for want
// of one).
bool startsWithNumber(QStringView text);

// The number rounded to the nearest whole number, a half going to the even neighbour; a result
// outside the target's range (or not a number at all) is an overflow failure.
qint16 wholeNumber16(double value);
qint32 wholeNumber32(double value);

// The whole text, blanks around it aside, read as a number and rounded as above. An empty text,
// or one that is not a number as a whole, is a type-mismatch failure rather than 0.
qint16 integerText16(QStringView text);

// A field read as a 16-bit whole number: numbers rounded half to even, texts only when they are
// a number as a whole; Null is an invalid-use-of-Null failure.
qint16 wholeNumber16(const QVariant& field);

// Exact comparison of a setting with its word ("S", "Auto", "N"): case included, no trimming.
inline bool isExactly(const QString& text, QStringView word) {
    return text == word;
}

// The competition code rule: blanks or tabs, an optional sign, decimal digits, blanks or tabs,
// and nothing else. It is the only form in which outside text is spliced into an SQL text, and
// it is spliced exactly as stored ("7 " and " 7" are codes; "7.0", "&H7" and "7 OR 1=1" are not).
bool isPlainWholeNumber(QStringView text);

// The competition code as a 16-bit whole number, for the queries that compare it as a number: a
// text that is no code by the rule above is a type-mismatch failure, one beyond 16 bits an
// overflow.
qint16 competitionCode(QStringView text);

// A field as text: Null is the empty text.
inline QString textOf(const QVariant& field) {
    return field.isNull() ? QString() : field.toString();
}

// Whether a field holds the number 1 (Null, text that is no number, other numbers: no).
bool isOne(const QVariant& field);

// A field as a 32-bit whole number when it holds exactly one; nothing for Null, a fraction, a
// value out of range or text that is no number.
std::optional<qint32> wholeOf(const QVariant& field);

// A scheduled time as the board converts it to a time of day: Null is an invalid-use-of-Null
// failure, text that is no time a type-mismatch failure.
QTime timeOf(const QVariant& field);

} // namespace tarvelo::values

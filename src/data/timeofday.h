#pragma once

#include <QList>
#include <QString>
#include <QTime>
#include <QVariant>

#include <optional>

// Times of day as the board sees them: the one place that reads database values and texts as
// times and writes them back as "hh:mm".
namespace tarvelo::timeofday {

// A time of day from a database value: a time or date-time value of a Qt driver, or a text
// "H:MM", "HH:MM", "HH:MM:SS" (with optional fractions), optionally preceded by a date
// "YYYY-MM-DD" and a blank or "T". The date, if any, is dropped. Anything else gives nothing.
std::optional<QTime> parse(const QVariant& value);
std::optional<QTime> parseText(QStringView text);

// "hh:mm", hours 00 to 23.
QString format(QTime time);

// A field formatted as "hh:mm" when it reads as a time; otherwise its own text unchanged
// (Null gives the empty text).
QString formatField(const QVariant& value);

// The time of day that lies the given number of minutes later (earlier when negative),
// wrapping at midnight in both directions; seconds are kept.
QTime addMinutes(QTime time, qint64 minutes);

// Whole minutes from `from` to `to` within one day, seconds ignored (negative when `to` is
// earlier).
int minutesBetween(QTime from, QTime to);

// Where the day begins in a list of times of day in the order of the time of day (the board's
// order, 00:00 first): after the longest time without an entry, going round the clock. A night
// from 22:00 to 02:00 begins at 22:00, a day from 04:00 to 23:00 at 04:00. Entries without a
// time (nothing) are passed over, and stay first when the day begins at the first entry with a
// time. The index of the first entry of the day; 0 for an empty list or a list already in order.
qsizetype dayBegins(const QList<std::optional<QTime>>& times);

} // namespace tarvelo::timeofday

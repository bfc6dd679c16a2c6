#include "data/timeofday.h"

#include "data/values.h"

#include <QDate>
#include <QDateTime>

namespace tarvelo::timeofday {

namespace {

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads exactly `count` digits at `pos`; -1 when they are not there.
int digits(QStringView s, qsizetype pos, qsizetype count) {
    if (pos + count > s.size())
        return -1;
    int value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        if (!isDigit(s[i]))
            return -1;
        value = value * 10 + (s[i].unicode() - u'0');
    }
    return value;
}

} // namespace

std::optional<QTime> parseText(QStringView text) {
    QStringView s = text.trimmed();
    // An optional calendar date in front: it must be a real date, and is then dropped.
    if (s.size() >= 11 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-') &&
        (s[10] == QLatin1Char(' ') || s[10] == QLatin1Char('T'))) {
        const int year = digits(s, 0, 4);
        const int month = digits(s, 5, 2);
        const int day = digits(s, 8, 2);
        if (year < 0 || month < 0 || day < 0 || !QDate::isValid(year, month, day))
            return std::nullopt;
        s = s.sliced(11).trimmed();
    }
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    if (colon < 1 || colon > 2)
        return std::nullopt;
    const int hour = digits(s, 0, colon);
    const int minute = digits(s, colon + 1, 2);
    qsizetype end = colon + 3;
    int second = 0;
    int msec = 0;
    if (end < s.size() && s[end] == QLatin1Char(':')) {
        second = digits(s, end + 1, 2);
        end += 3;
        if (second >= 0 && end < s.size() && s[end] == QLatin1Char('.')) {
            qsizetype i = end + 1;
            int scale = 100;
            while (i < s.size() && isDigit(s[i])) {
                msec += (s[i].unicode() - u'0') * scale;
                scale /= 10;
                ++i;
            }
            if (i == end + 1)
                return std::nullopt;
            end = i;
        }
    }
    if (hour < 0 || minute < 0 || second < 0 || end != s.size() ||
        !QTime::isValid(hour, minute, second, msec))
        return std::nullopt;
    return QTime(hour, minute, second, msec);
}

std::optional<QTime> parse(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QTime:
        return value.toTime();
    case QMetaType::QDateTime:
        return value.toDateTime().time();
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return parseText(value.toString());
    default:
        return std::nullopt;
    }
}

QString format(QTime time) {
    // As toString("HH:mm") gives it, without reading a format at every tick of the clock.
    if (!time.isValid())
        return {};
    const int hour = time.hour();
    const int minute = time.minute();
    const QChar text[] = {QChar(u'0' + hour / 10), QChar(u'0' + hour % 10), QChar(u':'),
                          QChar(u'0' + minute / 10), QChar(u'0' + minute % 10)};
    return QString(text, 5);
}

QString formatField(const QVariant& value) {
    if (const auto time = parse(value))
        return format(*time);
    return values::textOf(value);
}

QTime addMinutes(QTime time, qint64 minutes) {
    constexpr qint64 kDay = 24 * 60;
    const qint64 wrapped = ((minutes % kDay) + kDay) % kDay;
    return time.addSecs(static_cast<int>(wrapped * 60));
}

int minutesBetween(QTime from, QTime to) {
    return (to.hour() * 60 + to.minute()) - (from.hour() * 60 + from.minute());
}

qsizetype dayBegins(const QList<std::optional<QTime>>& times) {
    constexpr qint64 kDaySecs = 24 * 3600;
    QList<qsizetype> timed;
    for (qsizetype i = 0; i < times.size(); ++i) {
        if (times[i])
            timed << i;
    }
    // The time from the last entry round to the first is looked at first, so that a tie keeps
    // the order as it is.
    const qsizetype n = timed.size();
    qsizetype first = 0;
    qint64 longest = -1;
    for (qsizetype j = 0; j < n; ++j) {
        const qsizetype k = (j + n - 1) % n;
        const qint64 here = times[timed[k]]->msecsSinceStartOfDay() / 1000;
        const qint64 next = times[timed[(k + 1) % n]]->msecsSinceStartOfDay() / 1000;
        const qint64 gap = ((next - here) % kDaySecs + kDaySecs) % kDaySecs;
        if (gap > longest) {
            longest = gap;
            first = timed[(k + 1) % n];
        }
    }
    // Entries without a time before the first with one stay where they are.
    return n > 0 && first == timed.first() ? 0 : first;
}

} // namespace tarvelo::timeofday

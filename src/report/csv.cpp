/*
 * Writes the finished rounds of a journal as a comma-separated table. writeCsv sends the header
 * from csvColumns, then has roundRows infer the rows of each section and writes one line per row
 * straight to the device. Free text goes through field for quoting, while dates, numbers and flags
 * are formatted so that they need none. A value that is not known becomes an empty cell, which
 * keeps the columns aligned.
 */
#include "report/csv.h"

#include "report/analysis.h"

namespace tarvelo::report {

namespace {

QString field(const QString& text) {
    QString value = text;
    // The apostrophe goes in before the quoting so that it ends up inside the quotes, next to the
    // text it protects. Numbers do not pass through here, so a delay of -5 stays a number.
    if (!value.isEmpty() && QStringView(u"=+-@").contains(value.front()))
        value.prepend(QLatin1Char('\''));
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
        value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added; the other way round, the outer
        // pair would be doubled too.
        value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        value = QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

QString moment(const QDateTime& at) {
    // The wall-clock time, without a zone: the board's day is local time.
    return at.isValid() ? at.toString(u"yyyy-MM-dd'T'HH:mm:ss") : QString();
}

// Only the time of day is kept, so a corrected time past midnight reads 00:10 with no sign of the
// next day.
QString clock(const std::optional<QDateTime>& at) {
    return at ? at->toString(u"HH:mm") : QString();
}

QString minutes(double value) {
    return QString::number(value, 'f', 1);
}

} // namespace

// The order must match the field list in writeCsv, which is built by position; a column added here
// needs its value at the same place there. The suffixes 15, 30 and 60 follow kAheadMinutes.
QStringList csvColumns() {
    return {QStringLiteral("competicion"),     QStringLiteral("fecha"),
            QStringLiteral("categoria"),       QStringLiteral("fase"),
            QStringLiteral("repesca"),         QStringLiteral("grupo"),
            QStringLiteral("ronda"),           QStringLiteral("hora_programada"),
            QStringLiteral("inicio_sesion"),   QStringLiteral("tras_descanso"),
            QStringLiteral("letra"),           QStringLiteral("minutos_columna"),
            QStringLiteral("parejas"),         QStringLiteral("parejas_tanda"),
            QStringLiteral("tandas"),          QStringLiteral("minutos_estimados"),
            QStringLiteral("estimacion_fija"), QStringLiteral("retraso_antes"),
            QStringLiteral("retraso_despues"), QStringLiteral("primera_puntuacion"),
            QStringLiteral("resolucion_s"),    QStringLiteral("inicio_real"),
            QStringLiteral("duracion_real"),   QStringLiteral("medida"),
            QStringLiteral("corregida_15"),    QStringLiteral("corregida_30"),
            QStringLiteral("corregida_60"),    QStringLiteral("prevision_15"),
            QStringLiteral("prevision_30"),    QStringLiteral("prevision_60")};
}

void writeCsv(const journal::Contents& contents, QIODevice& out) {
    // The device must already be open for writing. A journal without rounds still yields this
    // header line.
    out.write(csvColumns().join(QLatin1Char(',')).toUtf8() + "\r\n");
    for (const journal::Section& section : contents.sections) {
        for (const RoundRow& row : roundRows(section)) {
            const journal::RoundSeen& r = row.record.round;
            // Here hora is the time as recorded, not the dated one in row.scheduled. A negative
            // number of couples becomes an empty cell; couples per heat is left empty only when
            // both counts are negative. The length is written for unmeasured rounds as well, so a
            // reader has to look at the medida column before using it.
            const QStringList fields{field(section.competition),
                                     section.date.toString(Qt::ISODate),
                                     QString::number(r.categoria),
                                     QString::number(r.fase),
                                     QString::number(r.repesca),
                                     field(r.grupo),
                                     field(r.faseTexto),
                                     r.hora.isValid() ? r.hora.toString(u"HH:mm") : QString(),
                                     QString::number(int(r.opensSession)),
                                     QString::number(int(r.followsBreak)),
                                     field(r.letter),
                                     QString::number(r.columnMinutes),
                                     r.couples < 0 ? QString() : QString::number(r.couples),
                                     r.couplesPerHeat < 0 && r.couples < 0
                                         ? QString()
                                         : QString::number(r.couplesPerHeat),
                                     QString::number(r.heats),
                                     QString::number(r.minutes),
                                     QString::number(int(r.estimateFellBack)),
                                     QString::number(row.record.delayBefore),
                                     QString::number(row.record.delayAfter),
                                     moment(row.firstScore),
                                     minutes(double(row.record.seen.resolutionMs) / 1000.0),
                                     moment(row.start),
                                     minutes(row.lengthMinutes),
                                     QString::number(int(row.measured)),
                                     clock(row.corrected[0]),
                                     clock(row.corrected[1]),
                                     clock(row.corrected[2]),
                                     clock(row.forecast[0]),
                                     clock(row.forecast[1]),
                                     clock(row.forecast[2])};
            out.write(fields.join(QLatin1Char(',')).toUtf8() + "\r\n");
        }
    }
}

} // namespace tarvelo::report

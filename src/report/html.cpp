/*
 * Builds the day's report as one self-contained HTML page in Spanish, with inline styles and SVG
 * charts. htmlReport writes the page frame and calls chapter for each section; chapter has
 * roundRows infer the rows once and hands the same list to the summary, both charts, their
 * descriptions in words and the tables. The two charts share one time span from axisFor, and each
 * sets its own horizontal limits on its copy. The small helpers at the top fix how numbers, times
 * and delays read, and text from the journal is escaped where it enters the markup.
 */
#include "report/html.h"

#include "report/analysis.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tarvelo::report {

namespace {

// Built once, on first use. It gives the decimal comma and the Spanish date names meant for
// readers; coordinates must not go through it.
const QLocale& spanish() {
    static const QLocale locale(QLocale::Spanish, QLocale::Spain);
    return locale;
}

QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

QString num(double value, int decimals = 1) {
    // Rounding by hand first lets the next line catch a negative zero: -0.04 at one decimal
    // becomes -0.0, which equals 0 and is replaced by a plain 0.0, so the text is 0,0.
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return spanish().toString(rounded == 0 ? 0.0 : rounded, 'f', decimals); // never "-0"
}

// A difference with its sign, so that more and less read apart without their colours.
QString signedNum(double value, int decimals = 1) {
    // The comparison is made on the rounded text, not on the value: 0.04 prints as 0,0 and gets no
    // plus, 3.26 becomes +3,3, and -1.2 already carries its sign.
    const QString text = num(value, decimals);
    return text.startsWith(QLatin1Char('-')) || text == num(0.0, decimals)
               ? text
               : QLatin1Char('+') + text;
}

// SVG needs a decimal point, and in a path a comma separates two numbers, so this uses the
// locale-independent conversion instead of num.
QString px(double value) {
    return QString::number(value, 'f', 1);
}

QString hhmm(const QDateTime& at) {
    return at.isValid() ? at.toString(u"HH:mm") : QStringLiteral("—");
}

QString minutesText(qint16 minutes) {
    return QString::number(minutes) + QLatin1Char('\'');
}

QString delayText(qint16 delay) {
    if (delay == 0)
        return QStringLiteral("en hora");
    return delay > 0 ? QStringLiteral("%1' de retraso").arg(delay)
                     : QStringLiteral("%1' de adelanto").arg(-delay);
}

// The result is raw journal text. Callers escape it themselves, after any shortening.
QString roundName(const journal::RoundSeen& r) {
    QString name = r.grupo + QStringLiteral(" · ") + r.faseTexto;
    if (r.repesca == 1)
        name += QStringLiteral(" (Rep)");
    return name;
}

// The kind of a round's bar: " perdida" more than 2' over its estimate, " ganada" more than 2'
// under it, nothing otherwise or unmeasured.
QString barKind(const RoundRow& r) {
    // Both limits are strict. With an estimate of 10, a round of 13.5 minutes lost 2.5 and is
    // marked, while one of 13 lost exactly 2 and is not. The leading space lets the result be
    // appended to the bar's class name. The same strings are compared in roundsSentence and styled
    // in kStyle, so a change has to be made in all three.
    const double lost = r.lostMinutes();
    return !r.measured ? QString()
           : lost > 2  ? QStringLiteral(" perdida")
           : lost < -2 ? QStringLiteral(" ganada")
                       : QString();
}

// The colours read apart in grey too (a black-and-white print): the plan light, the real bars
// mid, those that lost time near black, those that gained time hollow; an outage hatched, a break
// plain light. The legend's samples are drawn like the charts (a background would not print).
constexpr char kStyle[] = R"css(
:root { --tinta: #1d2430; --suave: #5b6577; --linea: #d5dae3; --plan: #b9c6dc; --real: #3d7cc9;
  --perdida: #7f1d14; --ganada: #1d6e3f; --corte: #c0392b; --descanso: #e3e8f0; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 1100px; padding: 16px; color: var(--tinta);
  font: 15px/1.45 system-ui, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
h1 { font-size: 1.6em; margin: 0 0 4px; }
h2 { font-size: 1.3em; border-bottom: 2px solid var(--tinta); padding-bottom: 4px; margin-top: 32px; }
h3 { font-size: 1.05em; margin: 22px 0 8px; }
.pie, .nota { color: var(--suave); font-size: .9em; }
.resumen { display: flex; flex-wrap: wrap; gap: 12px; }
.tarjeta { flex: 1 1 300px; border: 1px solid var(--linea); border-radius: 6px; padding: 8px 12px; }
.tarjeta h3 { margin-top: 4px; }
.tarjeta ol, .tarjeta ul { margin: 0; padding-left: 20px; }
figure { margin: 12px 0; }
figcaption { font-weight: 600; margin-bottom: 4px; }
svg { width: 100%; height: auto; display: block; font-size: 11px; }
svg text { fill: var(--suave); }
svg .eje { stroke: var(--linea); stroke-width: 1; }
svg .cero { stroke: var(--suave); stroke-width: 1; stroke-dasharray: 3 3; }
svg .retraso { fill: none; stroke: var(--real); stroke-width: 2.5; }
svg .marca-ronda, svg .muestra-ronda { fill: #fff; stroke: var(--real); stroke-width: 1.5; }
svg .sesion { stroke: var(--tinta); stroke-width: 1; stroke-dasharray: 5 3; }
svg .corte { fill: url(#rayado-corte); }
svg .descanso { fill: var(--descanso); }
svg .plan { fill: var(--plan); }
svg .barra-real { fill: var(--real); }
svg .barra-real.perdida { fill: var(--perdida); }
svg .barra-real.ganada { fill: #fff; stroke: var(--ganada); stroke-width: 1.2; }
svg.motivos { position: absolute; width: 0; height: 0; }
.leyenda { display: flex; flex-wrap: wrap; gap: 14px; font-size: .85em; color: var(--suave); }
.leyenda svg { display: inline-block; width: 22px; height: 12px; margin-right: 4px; vertical-align: -2px; }
.alternativa { font-size: .9em; margin: 6px 0 0; }
table { border-collapse: collapse; width: 100%; font-size: .9em; }
th, td { border-bottom: 1px solid var(--linea); padding: 3px 6px; text-align: right; }
th:first-child, td:first-child, td.texto, th.texto { text-align: left; }
thead th { background: #f2f4f8; }
td.mas { color: #b03224; } td.menos { color: var(--ganada); }
pre.sql { background: #f2f4f8; border: 1px solid var(--linea); padding: 8px; white-space: pre-wrap; }
@media print {
  @page { size: A4; margin: 12mm; }
  body { max-width: none; padding: 0; font-size: 10pt; }
  section.jornada + section.jornada { break-before: page; }
  figure, .tarjeta, pre.sql, tr { break-inside: avoid; }
  thead { display: table-header-group; }
}
)css";

// The horizontal axis of a chart: the moments of the day on [left, right].
struct TimeAxis {
    // Both stay invalid when the section holds no moment to show; chapter tests from before it
    // draws the delay chart.
    QDateTime from;
    QDateTime to;
    // Set by each chart on its own copy of the axis, in units of its viewBox.
    double left = 0;
    double right = 0;

    double x(const QDateTime& at) const {
        // At least one millisecond, so that an axis whose ends coincide does not divide by zero.
        // From 09:00 to 17:00 on 48 to 888, 11:00 falls at 48 + 840 * 2 / 8 = 258. A moment
        // outside the range is not clamped and lands outside the chart.
        const double span = double(std::max<qint64>(1, from.msecsTo(to)));
        return left + (right - left) * double(from.msecsTo(at)) / span;
    }
    // Whole-hour ticks (every two hours on a long day) with their labels, from y0 down to y1.
    QString ticks(double y0, double y1) const {
        QString out;
        const qint64 hours = from.secsTo(to) / 3600;
        const int step = hours > 14 ? 2 : 1;
        // Starts from the whole hour at or before the axis and moves on one if that lies to the
        // left of it: an axis from 09:15 has its first tick at 10:00. With a step of two, the even
        // hours of the clock are kept, wherever the axis begins.
        QDateTime t(from.date(), QTime(from.time().hour(), 0), from.timeSpec());
        if (t < from)
            t = t.addSecs(3600);
        for (; t <= to; t = t.addSecs(3600)) {
            if (t.time().hour() % step != 0)
                continue;
            const double xt = x(t);
            out += QStringLiteral("<line class=\"eje\" x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\"/>"
                                  "<text x=\"%1\" y=\"%4\" text-anchor=\"middle\">%5</text>")
                       .arg(px(xt), px(y0), px(y1), px(y1 + 14), t.toString(u"HH:mm"));
        }
        return out;
    }
};

// Takes in every moment the charts place by itself, including scheduled times, so a day that ran
// early or late still fits. A program stop is left out: the charts do not draw it, and one long
// after the last round would squeeze the rest.
TimeAxis axisFor(const journal::Section& section, const QList<RoundRow>& rows) {
    QList<QDateTime> moments;
    for (const RoundRow& r : rows) {
        moments << r.start << r.firstScore << r.scheduled;
    }
    for (const journal::DelayRecord& d : section.delays)
        moments << d.seen.at;
    for (const journal::EventRecord& e : section.events) {
        if (e.kind != journal::EventKind::ProgramStop)
            moments << e.seen.at;
    }
    TimeAxis axis;
    // The minimum and maximum below are dereferenced, which an empty list does not allow.
    if (moments.isEmpty())
        return axis;
    const auto [lo, hi] = std::minmax_element(moments.cbegin(), moments.cend());
    // Whole quarter hours either side.
    axis.from = lo->addSecs(-(lo->time().minute() % 15) * 60 - lo->time().second());
    // The end gets a quarter of an hour of room without rounding: 18:07 gives 18:22. The start is
    // rounded down instead, so 09:52:30 gives 09:45:00.
    axis.to = hi->addSecs(15 * 60);
    return axis;
}

QString delayChart(const journal::Section& section, const QList<RoundRow>& rows, TimeAxis axis,
                   const QString& describedBy) {
    // The 30 units under kBottom leave room for the hour labels, which ticks writes 14 below the
    // plot.
    constexpr double kWidth = 900, kHeight = 240, kTop = 10, kBottom = 210;
    axis.left = 48;
    axis.right = kWidth - 12;

    // Starting from 0 and 5 keeps zero on the scale for the dashed line and keeps hi above lo, so
    // y never divides by zero, even on a day without a single delay.
    int lo = 0, hi = 5;
    for (const journal::DelayRecord& d : section.delays) {
        lo = std::min<int>(lo, d.after);
        hi = std::max<int>(hi, d.after);
    }
    // At most about eight labels, on multiples of five minutes, however large the delay grew.
    const int step = std::max(5, int(std::ceil(double(hi - lo) / 8 / 5)) * 5);
    // Widening both ends to multiples of the step makes the last label fall exactly on hi. Delays
    // from -3 to 47 span 50, which gives a step of 10 and a scale from -10 to 50; y(0) is then 210
    // - 200 * 10 / 60, about 176.7.
    lo = int(std::floor(double(lo) / step)) * step;
    hi = int(std::ceil(double(hi) / step)) * step;
    auto y = [&](double minutes) {
        return kBottom - (kBottom - kTop) * (minutes - lo) / double(hi - lo);
    };

    QString svg =
        QStringLiteral("<svg class=\"grafico-retraso\" viewBox=\"0 0 %1 %2\" role=\"img\" "
                       "aria-label=\"Retraso oficial a lo largo del día\" aria-describedby=\"%3\">")
            .arg(px(kWidth), px(kHeight), describedBy);
    // Outages and breaks under everything else.
    std::optional<QDateTime> down;
    // Pairs each outage start with the next end. A second start while one is open is ignored, so
    // the band runs from the first, and an end without a start draws nothing. delaySentence pairs
    // them in the same way; the two must stay alike for the picture and the words to agree.
    for (const journal::EventRecord& e : section.events) {
        if (e.kind == journal::EventKind::OutageStart && !down) {
            down = e.seen.at;
        } else if (e.kind == journal::EventKind::OutageEnd && down) {
            svg += QStringLiteral("<rect class=\"corte\" x=\"%1\" y=\"%2\" width=\"%3\" "
                                  "height=\"%4\"><title>Sin base de datos %5–%6</title></rect>")
                       .arg(px(axis.x(*down)), px(kTop),
                            px(std::max(2.0, axis.x(e.seen.at) - axis.x(*down))),
                            px(kBottom - kTop), hhmm(*down), hhmm(e.seen.at));
            down.reset();
        }
    }
    // An outage still open when the events run out is drawn to the right edge, with no title
    // because it has no end to state.
    if (down) {
        svg +=
            QStringLiteral("<rect class=\"corte\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>")
                .arg(px(axis.x(*down)), px(kTop), px(axis.right - axis.x(*down)),
                     px(kBottom - kTop));
    }
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const RoundRow& r = rows[i];
        // roundRows sets start later than the previous score only when the round waited for its
        // scheduled time, so the band covers a real wait. A break that was over before that score
        // leaves no band.
        if (r.record.round.followsBreak && r.start > rows[i - 1].firstScore) {
            const double x0 = axis.x(rows[i - 1].firstScore);
            svg += QStringLiteral("<rect class=\"descanso\" x=\"%1\" y=\"%2\" width=\"%3\" "
                                  "height=\"%4\"><title>Descanso hasta las %5</title></rect>")
                       .arg(px(x0), px(kTop), px(axis.x(r.start) - x0), px(kBottom - kTop),
                            hhmm(r.start));
        }
    }
    // SVG paints in document order, so the hour lines come after the shaded bands to stay visible
    // and before the delay line and the circles, which go on top of them.
    svg += axis.ticks(kTop, kBottom);
    for (int m = lo; m <= hi; m += step) {
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3'</text>")
                   .arg(px(axis.left - 6), px(y(m) + 4))
                   .arg(m);
    }
    svg += QStringLiteral("<line class=\"cero\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\"/>")
               .arg(px(axis.left), px(y(0)), px(axis.right));
    for (const RoundRow& r : rows) {
        if (r.record.round.opensSession) {
            svg += QStringLiteral("<line class=\"sesion\" x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\">"
                                  "<title>Empieza una sesión: %4</title></line>")
                       .arg(px(axis.x(r.start)), px(kTop), px(kBottom), hhmm(r.start));
        }
    }
    // The official delay as the board held it: a step at every change.
    if (!section.delays.isEmpty()) {
        // The first change is a move to its point; each later one runs level to its moment and
        // then goes straight up or down, because a delay holds until the next change. With 0 at
        // 10:00 and 5 at 10:30, the line stays at 0 for the half hour and then jumps to 5.
        QString path;
        for (const journal::DelayRecord& d : section.delays) {
            const double xd = axis.x(d.seen.at);
            path += path.isEmpty() ? QStringLiteral("M%1 %2").arg(px(xd), px(y(d.after)))
                                   : QStringLiteral(" H%1 V%2").arg(px(xd), px(y(d.after)));
        }
        // The last delay is taken to hold until the end of the axis.
        path += QStringLiteral(" H%1").arg(px(axis.right));
        svg += QStringLiteral("<path class=\"retraso\" d=\"%1\"/>").arg(path);
    }
    for (const RoundRow& r : rows) {
        // One call with several strings fills the markers in a single pass, so a percent sign
        // followed by a digit in a round's name is not taken for a marker.
        svg += QStringLiteral("<circle class=\"marca-ronda\" cx=\"%1\" cy=\"%2\" r=\"3.5\">"
                              "<title>%3 %4: %5</title></circle>")
                   .arg(px(axis.x(r.firstScore)), px(y(r.record.delayAfter)), hhmm(r.firstScore),
                        esc(roundName(r.record.round)), delayText(r.record.delayAfter));
    }
    svg += QStringLiteral("</svg>");
    return svg;
}

QString roundsChart(const QList<RoundRow>& rows, TimeAxis axis, const QString& describedBy) {
    // The height grows with the number of rounds, 13 units for each, while the width stays fixed.
    // The first 230 units are kept for the labels, so the hours lie elsewhere than on the delay
    // chart although both cover the same span.
    constexpr double kWidth = 900, kRow = 13, kTop = 6, kLabel = 230;
    axis.left = kLabel;
    axis.right = kWidth - 12;
    const double bottom = kTop + kRow * double(rows.size());
    QString svg = QStringLiteral("<svg class=\"grafico-rondas\" viewBox=\"0 0 %1 %2\" role=\"img\" "
                                 "aria-label=\"Comienzo y duración de cada ronda\" "
                                 "aria-describedby=\"%3\">")
                      .arg(px(kWidth), px(bottom + 22), describedBy);
    svg += axis.ticks(kTop, bottom);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const RoundRow& r = rows[i];
        const double top = kTop + kRow * double(i);
        QString label =
            r.record.round.hora.toString(u"HH:mm") + QLatin1Char(' ') + roundName(r.record.round);
        // The cut comes before the escaping below; cutting escaped text could split an entity such
        // as &amp;. Labels end up at 38 characters at most, ellipsis included.
        if (label.size() > 38)
            label = label.left(37) + QStringLiteral("…");
        const double planX = axis.x(r.scheduled);
        const double planW =
            axis.x(r.scheduled.addSecs(60 * qint64{r.record.round.minutes})) - planX;
        const double realX = axis.x(r.start);
        // A round seen leaving together with the one before it has start equal to firstScore, and
        // without a least width its bar would vanish.
        const double realW = std::max(1.5, axis.x(r.firstScore) - realX);
        const QString kind = barKind(r);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>")
                   .arg(px(kLabel - 6), px(top + kRow - 3), esc(label));
        svg += QStringLiteral("<rect class=\"plan\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>")
                   .arg(px(planX), px(top + 1), px(std::max(1.0, planW)), px(kRow - 2));
        // Drawn after the plan bar and thinner, 5 units high against 11, so the plan stays visible
        // above and below where the two overlap.
        svg +=
            QStringLiteral("<rect class=\"barra-real%1\" x=\"%2\" y=\"%3\" width=\"%4\" "
                           "height=\"%5\"><title>%6: %7–%8, %9 min (estimado %10)</title></rect>")
                .arg(kind, px(realX), px(top + 4), px(realW), px(kRow - 8),
                     esc(roundName(r.record.round)), hhmm(r.start), hhmm(r.firstScore),
                     num(r.lengthMinutes), QString::number(r.record.round.minutes));
    }
    svg += QStringLiteral("</svg>");
    return svg;
}

// A small sample of a chart's mark for its legend, drawn as the chart draws it.
QString sample(const QString& shape) {
    // The viewBox has the proportions that kStyle gives to legend images. The shapes take their
    // look from the same classes as the charts, so a change of style reaches both.
    return QStringLiteral("<svg viewBox=\"0 0 22 12\" aria-hidden=\"true\">") + shape +
           QStringLiteral("</svg>");
}

// What the delay chart shows, in words: for a reader who cannot see it, and beside it on paper.
QString delaySentence(const journal::Section& section, const QList<RoundRow>& rows) {
    // Besides giving the reader an answer, this guards the calls to first() and last() below,
    // which need a non-empty list.
    if (section.delays.isEmpty())
        return QStringLiteral("El diario no vio el retraso oficial en esta jornada.");
    const journal::DelayRecord& first = section.delays.first();
    const journal::DelayRecord& last = section.delays.last();
    const auto phrase = [](qint16 delay) {
        return delay == 0 ? delayText(delay) : QStringLiteral("con ") + delayText(delay);
    };
    QString out =
        QStringLiteral("El retraso oficial empezó %1 (%2) y terminó %3 (%4)")
            .arg(phrase(first.after), hhmm(first.seen.at), phrase(last.after), hhmm(last.seen.at));
    // Among equal delays, minmax_element returns the first smallest and the last largest. A peak
    // of 20 reached at 11:00 and again at 17:00 is therefore reported at 17:00, while a repeated
    // lowest value gets its earliest time.
    const auto [least, most] =
        std::minmax_element(section.delays.cbegin(), section.delays.cend(),
                            [](const journal::DelayRecord& a, const journal::DelayRecord& b) {
                                return a.after < b.after;
                            });
    if (most->after > 0)
        out += QStringLiteral("; el mayor retraso, %1' a las %2")
                   .arg(most->after)
                   .arg(hhmm(most->seen.at));
    if (least->after < 0)
        out += QStringLiteral("; el mayor adelanto, %1' a las %2")
                   .arg(-least->after)
                   .arg(hhmm(least->seen.at));
    // The first record gives the starting delay and is not counted as a change, so two records
    // mean one change and take the singular.
    out += QStringLiteral("; cambió %1 %2")
               .arg(section.delays.size() - 1)
               .arg(section.delays.size() == 2 ? QStringLiteral("vez") : QStringLiteral("veces"));
    QStringList outages;
    std::optional<QDateTime> down;
    for (const journal::EventRecord& e : section.events) {
        if (e.kind == journal::EventKind::OutageStart && !down) {
            down = e.seen.at;
        } else if (e.kind == journal::EventKind::OutageEnd && down) {
            outages << QStringLiteral("de %1 a %2").arg(hhmm(*down), hhmm(e.seen.at));
            down.reset();
        }
    }
    if (down)
        outages << QStringLiteral("desde las %1").arg(hhmm(*down));
    if (!outages.isEmpty())
        out +=
            QStringLiteral("; la base de datos no respondió ") + outages.join(QStringLiteral(", "));
    // Counts the flagged rounds, as many as the dashed session lines on the delay chart.
    const qsizetype sessions = std::count_if(
        rows.cbegin(), rows.cend(), [](const RoundRow& r) { return r.record.round.opensSession; });
    if (sessions > 0)
        out += QStringLiteral("; %1 %2 de sesión")
                   .arg(sessions)
                   .arg(sessions == 1 ? QStringLiteral("comienzo") : QStringLiteral("comienzos"));
    out += QStringLiteral(". El retraso después de cada ronda está en la tabla «Rondas».");
    return out;
}

// What the rounds chart shows, in words.
QString roundsSentence(const QList<RoundRow>& rows) {
    // Counts through barKind, so the numbers in the sentence match the coloured bars and
    // unmeasured rounds fall in neither group. The kinds are passed with their leading space, as
    // barKind returns them. The list must not be empty, since its first and last rows are read
    // below; chapter sees to that.
    const auto count = [&](const QString& kind) {
        return std::count_if(rows.cbegin(), rows.cend(),
                             [&](const RoundRow& r) { return barKind(r) == kind; });
    };
    return QStringLiteral("%1 rondas, la primera a las %2 y la última a las %3: %4 duraron más de "
                          "2' sobre lo estimado y %5 más de 2' bajo lo estimado. Las horas y "
                          "duraciones de cada una están en la tabla «Rondas».")
        .arg(rows.size())
        .arg(hhmm(rows.first().start), hhmm(rows.last().start))
        .arg(count(QStringLiteral(" perdida")))
        .arg(count(QStringLiteral(" ganada")));
}

QString summary(const QList<RoundRow>& rows) {
    QString out = QStringLiteral("<div class=\"resumen\"><div class=\"tarjeta\"><h3>Retraso al "
                                 "final de cada sesión</h3><ul>");
    const QList<SessionRow> sessions = sessionRows(rows);
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const SessionRow& s = sessions[i];
        out += QStringLiteral("<li>Sesión %1 (%2–%3, %4 rondas): <strong>%5</strong></li>")
                   .arg(i + 1)
                   .arg(hhmm(s.start), hhmm(s.end))
                   .arg(s.rounds)
                   .arg(delayText(s.delayAtEnd));
    }
    out += QStringLiteral("</ul></div><div class=\"tarjeta\"><h3>Las rondas que más tiempo "
                          "perdieron</h3><ol>");
    // Pointers spare copying whole rows; they stay valid because the caller's list outlives them
    // and is not changed here.
    QList<const RoundRow*> measured;
    for (const RoundRow& r : rows) {
        if (r.measured)
            measured << &r;
    }
    // A stable sort keeps rounds that lost the same time in the order of the day, so the three
    // shown do not depend on how the sort treats ties.
    std::stable_sort(measured.begin(), measured.end(), [](const RoundRow* a, const RoundRow* b) {
        return a->lostMinutes() > b->lostMinutes();
    });
    int shown = 0;
    for (const RoundRow* r : measured) {
        // The list is in descending order, so the first round that lost nothing ends it: losses of
        // 4, 1.5 and -1 show two entries.
        if (shown == 3 || r->lostMinutes() <= 0)
            break;
        ++shown;
        out += QStringLiteral("<li>%1 (%2): %3 min de más</li>")
                   .arg(esc(roundName(r->record.round)), hhmm(r->start), num(r->lostMinutes()));
    }
    if (shown == 0)
        out += QStringLiteral("<li>Ninguna ronda medida duró más de lo estimado.</li>");
    out += QStringLiteral("</ol></div></div>");
    return out;
}

QString roundsTable(const QList<RoundRow>& rows) {
    QString out = QStringLiteral(
        "<table class=\"rondas\"><thead><tr><th class=\"texto\">Grupo</th><th "
        "class=\"texto\">Ronda</th><th>Programada</th><th>Comienzo real</th><th>Diferencia</th>"
        "<th>Estimado</th><th>Real</th><th>Diferencia</th><th>Retraso después</th></tr></thead>"
        "<tbody>");
    for (const RoundRow& r : rows) {
        const journal::RoundSeen& s = r.record.round;
        // Positive when the round began after its scheduled time: 10:00 planned and 10:07 real is
        // 7, shown as +7 and coloured as more. It is worked out for unmeasured rounds as well,
        // because it needs the start and not the length.
        const double late = double(r.scheduled.msecsTo(r.start)) / 60000.0;
        // The same figure as lostMinutes, so a round of 12 minutes with an estimate of 10 shows
        // +1,0. For an unmeasured round, the cells that depend on the length get a dash and no
        // colour.
        const double longer = r.lengthMinutes - s.minutes - 1;
        auto cls = [](double v) {
            return v > 0.5    ? QStringLiteral(" class=\"mas\"")
                   : v < -0.5 ? QStringLiteral(" class=\"menos\"")
                              : QString();
        };
        out += QStringLiteral("<tr><td>%1</td><td class=\"texto\">%2</td><td>%3</td><td>%4</td>"
                              "<td%5>%6</td><td>%7</td><td>%8</td><td%9>%10</td><td>%11</td></tr>")
                   .arg(esc(s.grupo),
                        esc(s.faseTexto + (s.repesca == 1 ? QStringLiteral(" (Rep)") : QString())),
                        hhmm(r.scheduled), hhmm(r.start), cls(late), signedNum(late, 0),
                        minutesText(s.minutes) +
                            (s.estimateFellBack ? QStringLiteral("*") : QString()),
                        r.measured ? num(r.lengthMinutes) + QLatin1Char('\'') : QStringLiteral("—"),
                        r.measured ? cls(longer) : QString())
                   .arg(r.measured ? signedNum(longer) : QStringLiteral("—"),
                        minutesText(r.record.delayAfter));
    }
    out += QStringLiteral("</tbody></table><p class=\"nota\">Comienzo real: la primera puntuación "
                          "de la ronda anterior, o la hora programada cuando la ronda abre una "
                          "sesión o sigue a un descanso que terminó después. La duración real va "
                          "hasta la primera puntuación e incluye el minuto que el tablero da para "
                          "anotarla. — sin medida: la ronda se vio salir junto con la anterior o "
                          "el tablero no miraba. * estimación fija de 7' por un fallo al "
                          "estimar.</p>");
    return out;
}

QString columnsTable(const QList<RoundRow>& rows, const QString& competition,
                     const CompetitionInfo* info) {
    const QList<ColumnRow> columns = columnRows(rows);
    if (columns.isEmpty())
        return QStringLiteral("<p class=\"nota\">No hay rondas medidas para proponer tiempos.</p>");
    QString out = QStringLiteral(
        "<table class=\"columnas\"><thead><tr><th class=\"texto\">Columna</th><th "
        "class=\"texto\">Tipo</th><th>En el horario</th><th>Mediana medida</th><th>Intercuartil"
        "</th><th>Mín.–máx.</th><th>Rondas</th><th>Propuesta</th></tr></thead><tbody>");
    QStringList sets;
    for (const ColumnRow& c : columns) {
        QStringList timetable;
        for (qint16 v : c.timetable)
            timetable << QString::number(v);
        // A figure supplied with the competition takes the place of those recorded in the journal.
        // Without one, the cell lists each distinct value the journal saw, in ascending order.
        if (info && info->timing.contains(c.column))
            timetable = QStringList{info->timing.value(c.column).toString()};
        out += QStringLiteral("<tr><td>%1</td><td class=\"texto\">%2</td><td>%3</td><td>%4</td>"
                              "<td>%5–%6</td><td>%7–%8</td><td>%9</td><td><strong>%10</strong>"
                              "</td></tr>")
                   .arg(c.column,
                        c.column.startsWith(u"Final") ? QStringLiteral("final")
                                                      : QStringLiteral("tanda de eliminatoria"),
                        timetable.join(QStringLiteral(", ")), num(c.measured.median),
                        num(c.measured.p25), num(c.measured.p75), num(c.measured.min),
                        num(c.measured.max), QString::number(c.measured.count))
                   .arg(c.suggested);
        // Only columns of the nine letters ever reach the statement.
        const QChar letter = c.column.back();
        // Columns outside that range still have their row in the table, with a suggested figure,
        // but are left out of the proposed update.
        if (letter >= QLatin1Char('A') && letter <= QLatin1Char('I'))
            sets << QStringLiteral("%1 = %2").arg(c.column).arg(c.suggested);
    }
    out += QStringLiteral("</tbody></table><p class=\"nota\">Minutos por ronda (una final) o por "
                          "tanda (las demás rondas), sin el minuto de anotar la primera "
                          "puntuación, como los usa el tablero.</p>");
    // The statement needs a numeric code, so a competition whose text is not a whole number gets
    // the table alone. The parsed number is what goes into the text, not the original string: " 42
    // " ends up as codigo = 42. The assignments follow the table's order, as in ElimB = 3, FinalB
    // = 4.
    bool plain = false;
    const int code = competition.trimmed().toInt(&plain);
    if (plain && !sets.isEmpty()) {
        out += QStringLiteral("<h3>Propuesta para la próxima competición</h3><pre class=\"sql\">"
                              "-- Revísela antes de ejecutarla: medianas de las rondas medidas.\n"
                              "UPDATE competiciones SET %1 WHERE codigo = %2;</pre>")
                   .arg(sets.join(QStringLiteral(", ")))
                   .arg(code);
    }
    return out;
}

QString trustTable(const QList<RoundRow>& rows) {
    QString out = QStringLiteral(
        "<table class=\"confianza\"><thead><tr><th class=\"texto\">Antelación</th><th>Error "
        "mediano</th><th>Error absoluto mediano</th><th>Percentil 90 del error absoluto</th>"
        "<th>Rondas</th><th>Previsión: error absoluto mediano</th><th>Previsión: percentil 90"
        "</th></tr></thead><tbody>");
    for (int i = 0; i < 3; ++i) {
        // The signed median shows a lean to one side, the absolute one the usual size of the miss:
        // errors of -4 and +4 give 0 and 4. With no rounds to judge, a spread is all zeros, so a
        // row of 0,0' has to be read together with its count. That count belongs to the corrected
        // times; the forecasts may cover a different number of rounds.
        const Spread signedError = trustOf(rows, i, false);
        const Spread size = trustOf(rows, i, true);
        const Spread forecastSize = forecastTrustOf(rows, i, true);
        out += QStringLiteral("<tr><td>%1 minutos antes</td><td>%2'</td><td>%3'</td><td>%4'</td>"
                              "<td>%5</td><td>%6'</td><td>%7'</td></tr>")
                   .arg(kAheadMinutes[i])
                   .arg(num(signedError.median), num(size.median), num(size.p90))
                   .arg(size.count)
                   .arg(num(forecastSize.median), num(forecastSize.p90));
    }
    out += QStringLiteral("</tbody></table><p class=\"nota\">Error: la hora corregida que mostraba "
                          "el tablero menos el comienzo real; positivo cuando anunciaba la ronda "
                          "más tarde de lo que empezó. Previsión: la que se habría hecho entonces "
                          "con lo que el diario tenía (docs/forecast.md).</p>");
    return out;
}

QString chapter(const journal::Section& section, const HtmlOptions& options, qsizetype index) {
    // Asks for the forecasts too, which trustTable needs; without them its last two columns would
    // be zero.
    const QList<RoundRow> rows = roundRows(section);
    const auto info = options.competitions.constFind(section.competition);
    // Null when the caller supplied nothing about this competition. Otherwise it points into
    // options, which must stay unchanged while the chapter is written.
    const CompetitionInfo* competition =
        info == options.competitions.cend() ? nullptr : &info.value();
    QString title = QStringLiteral("Competición ") + esc(section.competition);
    if (competition && !competition->description.isEmpty())
        title += QStringLiteral(" · ") + esc(competition->description);

    QString out = QStringLiteral("<section class=\"jornada\"><h2>%1 · %2</h2>")
                      .arg(title, spanish().toString(section.date, QLocale::LongFormat));
    if (rows.isEmpty()) {
        out +=
            QStringLiteral("<p class=\"vacia\">No se terminó ninguna ronda en esta jornada.</p>");
    } else {
        out += summary(rows);
    }
    const TimeAxis axis = axisFor(section, rows);
    // The position in the journal makes the ids differ between chapters of one page. Each chart
    // names its paragraph by this id in aria-describedby, so both places must receive the same
    // string.
    const QString delayId = QStringLiteral("retraso-en-palabras-%1").arg(index + 1);
    const QString roundsId = QStringLiteral("rondas-en-palabras-%1").arg(index + 1);
    const QString bar = QStringLiteral("<rect class=\"%1\" x=\"1\" y=\"2\" width=\"20\" "
                                       "height=\"8\"/>");
    // Delays or events are enough for this chart, so a day on which no round finished can still
    // show one. The rounds chart and the tables below need rows.
    if (axis.from.isValid()) {
        // Each arg call belongs to the literal directly before it, not to the whole sum, so the
        // finished chart's markup is not searched for markers.
        out += QStringLiteral("<figure><figcaption>El retraso a lo largo del día</figcaption>") +
               delayChart(section, rows, axis, delayId) +
               QStringLiteral("<div class=\"leyenda\"><span>%1retraso oficial (círculo: una ronda "
                              "terminada)</span><span>%2descanso</span><span>%3base de datos "
                              "sin responder</span><span>%4comienzo de sesión</span></div>")
                   .arg(sample(QStringLiteral("<path class=\"retraso\" d=\"M1 9 H11 V4 H21\"/>"
                                              "<circle class=\"muestra-ronda\" cx=\"11\" "
                                              "cy=\"4\" r=\"3\"/>")),
                        sample(bar.arg(QStringLiteral("descanso"))),
                        sample(bar.arg(QStringLiteral("corte"))),
                        sample(QStringLiteral("<line class=\"sesion\" x1=\"11\" y1=\"0\" "
                                              "x2=\"11\" y2=\"12\"/>"))) +
               QStringLiteral("<p class=\"alternativa\" id=\"%1\">%2</p></figure>")
                   .arg(delayId, esc(delaySentence(section, rows)));
    }
    if (!rows.isEmpty()) {
        out += QStringLiteral("<figure><figcaption>Cada ronda: lo programado y lo "
                              "real</figcaption>") +
               roundsChart(rows, axis, roundsId) +
               QStringLiteral("<div class=\"leyenda\"><span>%1hora y duración del horario</span>"
                              "<span>%2comienzo y duración reales</span><span>%3más de 2' sobre "
                              "lo estimado</span><span>%4más de 2' bajo lo estimado</span></div>")
                   .arg(sample(bar.arg(QStringLiteral("plan"))),
                        sample(bar.arg(QStringLiteral("barra-real"))),
                        sample(bar.arg(QStringLiteral("barra-real perdida"))),
                        sample(bar.arg(QStringLiteral("barra-real ganada")))) +
               QStringLiteral("<p class=\"alternativa\" id=\"%1\">%2</p></figure>")
                   .arg(roundsId, esc(roundsSentence(rows)));
        out += QStringLiteral("<h3>Rondas</h3>") + roundsTable(rows);
        out += QStringLiteral("<h3>Minutos por letra de categoría y tipo de ronda</h3>") +
               columnsTable(rows, section.competition, competition);
        out += QStringLiteral("<h3>¿Con cuánta antelación se podía fiar de las horas "
                              "corregidas?</h3>") +
               trustTable(rows);
    }
    out += QStringLiteral("</section>");
    return out;
}

} // namespace

QByteArray htmlReport(const journal::Contents& contents, const HtmlOptions& options) {
    // The policy in the head lets the page use its inline styles and load nothing else. A script,
    // a web font or an external image added to the report would be blocked until the policy is
    // changed with it.
    QString out = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'\"><meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1\"><title>Informe de la jornada</title><style>");
    out += QString::fromUtf8(kStyle);
    // The time of writing is text handed in by the caller, like the journal's name, and both are
    // escaped. TARVELO_VERSION has to be a string literal, as QStringLiteral accepts nothing else.
    out += QStringLiteral("</style></head><body><header><h1>Informe de la jornada</h1><p "
                          "class=\"pie\">Diario %1 · hecho el %2 por tarvelo-report %3</p>"
                          "</header>")
               .arg(esc(options.journalName), esc(options.generatedAt),
                    QStringLiteral(TARVELO_VERSION));
    if (contents.sections.isEmpty())
        out += QStringLiteral("<p class=\"vacia\">El diario no tiene ninguna jornada.</p>");
    // The patterns the charts fill with, once for the whole report.
    out += QStringLiteral(
        "<svg class=\"motivos\" aria-hidden=\"true\"><defs><pattern id=\"rayado-corte\" "
        "width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
        "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#fbe4e1\"/>"
        "<line x1=\"1\" y1=\"0\" x2=\"1\" y2=\"6\" stroke=\"#c0392b\" "
        "stroke-width=\"2\"/></pattern></defs></svg>");
    for (qsizetype i = 0; i < contents.sections.size(); ++i)
        out += chapter(contents.sections[i], options, i);
    out += QStringLiteral("</body></html>\n");
    // The encoding has to agree with the charset declared in the head, or the accents would come
    // out wrong.
    return out.toUtf8();
}

} // namespace tarvelo::report

// tarvelo-demo-day: plays a competition day on a demo database and records it in a journal, as
// the board would, for trying the report out and for its figures.
#include "demo/recordedday.h"
#include "diag/failure.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>

#include <cstdio>

namespace {

// Gathers the command line into one RecordedDayOptions and hands it, with the database and journal
// paths, to recordDay. Each HH:MM text becomes a moment through at(), which joins it to the day of
// --date and gives nothing when the text is no time of day. A single ok flag runs through the
// parsing: once it is false the remaining options are skipped, and one message with status 2
// stands for whichever was wrong. A Failure from recordDay gives status 1.
std::optional<QDateTime> at(const QDate& date, const QString& text) {
    const QTime time = QTime::fromString(text, u"HH:mm");
    if (!time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-demo-day"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Juega una jornada sobre una base de datos de demostración (primeras "
                       "puntuaciones verosímiles) y la anota en un diario, como el tablero."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("base"), QStringLiteral("La base de datos."));
    parser.addPositionalArgument(QStringLiteral("diario"), QStringLiteral("El diario."));
    const QCommandLineOption dateOption(QStringLiteral("date"),
                                        QStringLiteral("Fecha de la jornada (por defecto, hoy)."),
                                        QStringLiteral("AAAA-MM-DD"));
    const QCommandLineOption fromOption(QStringLiteral("from"),
                                        QStringLiteral("Primera actualización (08:00)."),
                                        QStringLiteral("HH:MM"), QStringLiteral("08:00"));
    const QCommandLineOption toOption(QStringLiteral("to"),
                                      QStringLiteral("Última actualización (23:59)."),
                                      QStringLiteral("HH:MM"), QStringLiteral("23:59"));
    const QCommandLineOption refreshOption(QStringLiteral("refresh"),
                                           QStringLiteral("Segundos entre actualizaciones (15)."),
                                           QStringLiteral("s"), QStringLiteral("15"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Semilla (1)."),
                                        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption outageOption(
        QStringLiteral("outage"), QStringLiteral("La base de datos no responde en ese intervalo."),
        QStringLiteral("HH:MM-HH:MM"));
    const QCommandLineOption restartOption(
        QStringLiteral("restart"), QStringLiteral("El programa se para y vuelve a arrancar."),
        QStringLiteral("HH:MM"));
    parser.addOptions(
        {dateOption, fromOption, toOption, refreshOption, seedOption, outageOption, restartOption});
    // process() ends the program by itself for --help, --version and unknown options, so what
    // follows sees only a command line that parsed.
    parser.process(app);
    if (parser.positionalArguments().size() != 2)
        parser.showHelp(2);

    // The date comes first because the times below are all joined to it. A text that is no ISO
    // date, or a day such as 2023-02-30, gives an invalid QDate, which is tested further down.
    const QDate date = parser.isSet(dateOption)
                           ? QDate::fromString(parser.value(dateOption), Qt::ISODate)
                           : QDate::currentDate();
    tarvelo::demo::RecordedDayOptions options;
    const auto from = at(date, parser.value(fromOption));
    const auto to = at(date, parser.value(toOption));
    // at() checks only the time, so the date needs its own test here.
    bool ok = date.isValid() && from && to;
    if (ok) {
        options.from = *from;
        // An end earlier than the start belongs to the next day: --from 20:00 --to 02:00 runs for
        // six hours past midnight. Equal times stay the same moment.
        options.to = *to < *from ? to->addDays(1) : *to;
        // toInt sets ok for "0" and "-5" too, so the next line also asks for a positive number of
        // seconds between refreshes.
        options.refreshSeconds = parser.value(refreshOption).toInt(&ok);
        ok = ok && options.refreshSeconds > 0;
    }
    if (ok)
        options.seed = parser.value(seedOption).toUInt(&ok);
    if (ok && parser.isSet(outageOption)) {
        const QStringList parts = parser.value(outageOption).split(QLatin1Char('-'));
        // The number of parts is checked before either is indexed. "10:30-10:45" gives two parts,
        // while "10:30" gives one, leaves both ends empty and is refused.
        const auto start = parts.size() == 2 ? at(date, parts[0]) : std::nullopt;
        const auto end = parts.size() == 2 ? at(date, parts[1]) : std::nullopt;
        ok = start && end;
        if (ok)
            options.outage = qMakePair(*start, *end);
    }
    if (ok && parser.isSet(restartOption)) {
        // Without --restart the field is left as the options were created. With it, an unreadable
        // time leaves it empty, and the next line turns that into an error.
        options.restart = at(date, parser.value(restartOption));
        ok = options.restart.has_value();
    }
    if (!ok) {
        std::fprintf(stderr, "tarvelo-demo-day: opciones no válidas\n");
        return 2;
    }
    try {
        // The order of the arguments matters: the database first, the journal second.
        const auto summary = tarvelo::demo::recordDay(parser.positionalArguments().at(0),
                                                      parser.positionalArguments().at(1), options);
        std::printf("%d actualizaciones, %d rondas puntuadas, retraso final %d'\n",
                    summary.refreshes, summary.roundsScored, int(summary.finalDelay));
    } catch (const tarvelo::Failure& failure) {
        std::fprintf(stderr, "tarvelo-demo-day: %s\n", qUtf8Printable(failure.description()));
        return 1;
    }
    return 0;
}

// tarvelo-demo: creates a competition database filled with a realistic competition laid out
// around a time of day, for trying the board out and for the benchmarks.
#include "demo/copier.h"
#include "demo/generator.h"
#include "diag/failure.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Turns the command line into one call to generateDemo and, when --copy-to is given, a second call
// to copyCompetition with the path just generated. The seed, size and time of day are all parsed
// before the first of these calls, so a bad option ends the program before a database is created.
// Status 2 stands for a bad command line and 1 for a Failure thrown by either call. The figures go
// to standard output and the errors to standard error.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-demo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Crea una base de datos de competición de demostración: categorías, "
                       "horario, parejas y puntuaciones de las rondas ya bailadas."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("fichero"),
        QStringLiteral("Ruta de la nueva base de datos (no debe existir)."));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Semilla del generador (por defecto 1)."),
                                        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption sizeOption(
        QStringLiteral("size"), QStringLiteral("Tamaño: demo (por defecto), competition o season."),
        QStringLiteral("tamaño"), QStringLiteral("demo"));
    const QCommandLineOption nowOption(
        QStringLiteral("now"),
        QStringLiteral("Hora del día de referencia (por defecto, la actual)."),
        QStringLiteral("HH:MM"));
    const QCommandLineOption copyOption(
        QStringLiteral("copy-to"),
        QStringLiteral("Copia además la competición a otra base de datos vacía (un valor "
                       "DataBase: postgresql://... u odbc:...)."),
        QStringLiteral("DataBase"));
    const QCommandLineOption horaTimeOption(
        QStringLiteral("hora-time"),
        QStringLiteral("Con --copy-to, la columna hora del horario como tipo time."));
    parser.addOptions({seedOption, sizeOption, nowOption, copyOption, horaTimeOption});
    parser.process(app);
    // showHelp(2) prints the help and ends the process, so the code below can count on exactly one
    // path.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    bool ok = false;
    // toUInt clears ok for text that is no number, for negatives and for values past 32 bits: "-1"
    // and "4294967296" are refused, "0" passes.
    const quint32 seed = parser.value(seedOption).toUInt(&ok);
    if (!ok) {
        std::fprintf(stderr, "tarvelo-demo: semilla no válida: %s\n",
                     qUtf8Printable(parser.value(seedOption)));
        return 2;
    }
    const auto size = tarvelo::demo::demoSize(parser.value(sizeOption));
    if (!size) {
        std::fprintf(stderr, "tarvelo-demo: tamaño desconocido: %s\n",
                     qUtf8Printable(parser.value(sizeOption)));
        return 2;
    }
    // The default moves with the clock, so two runs get the same inputs only if --now is given as
    // well as the seed.
    QTime now = QTime::currentTime();
    if (parser.isSet(nowOption)) {
        // In the format, "mm" means minutes and "MM" would mean the month. A text such as "25:00"
        // gives an invalid QTime, caught just below.
        now = QTime::fromString(parser.value(nowOption), QStringLiteral("HH:mm"));
        if (!now.isValid()) {
            std::fprintf(stderr, "tarvelo-demo: hora no válida (HH:MM): %s\n",
                         qUtf8Printable(parser.value(nowOption)));
            return 2;
        }
    }

    const QString path = parser.positionalArguments().constFirst();
    // One handler serves both the generation and the copy. When the copy fails, the figures of the
    // generated database have already been printed, and nothing here removes that file.
    try {
        const tarvelo::demo::DemoSummary summary =
            tarvelo::demo::generateDemo(path, seed, *size, now);
        std::printf("%s\n", qUtf8Printable(path));
        std::printf("competiciones: %d (configurada: %d, de %s a %s)\n", summary.competitions,
                    summary.configuredCompetition,
                    qUtf8Printable(summary.firstTime.toString(QStringLiteral("HH:mm"))),
                    qUtf8Printable(summary.lastTime.toString(QStringLiteral("HH:mm"))));
        std::printf("categorías: %d\nfilas de horario: %d (ronda 99: %d)\n", summary.categories,
                    summary.scheduleRows, summary.round99Rows);
        std::printf("rondas de la configurada: %d puntuadas antes de las %s, %d pendientes\n",
                    summary.scoredRounds, qUtf8Printable(now.toString(QStringLiteral("HH:mm"))),
                    summary.pendingRounds);
        // The casts make the arguments match %lld whatever integer type the summary uses for these
        // two counts.
        std::printf("parejas (dorsales): %lld\npuntuaciones: %lld\n",
                    static_cast<long long>(summary.couples),
                    static_cast<long long>(summary.scores));
        if (parser.isSet(copyOption)) {
            tarvelo::demo::CopyOptions options;
            // The flag is read only in this branch, as it shapes the copy and not the generated
            // file.
            options.horaAsTime = parser.isSet(horaTimeOption);
            tarvelo::demo::copyCompetition(path, parser.value(copyOption), options);
            std::printf("copiada a la base de datos de --copy-to%s\n",
                        options.horaAsTime ? " (hora como time)" : "");
        }
    } catch (const tarvelo::Failure& failure) {
        std::fprintf(stderr, "tarvelo-demo: %s\n", qUtf8Printable(failure.description()));
        return 1;
    }
    return 0;
}

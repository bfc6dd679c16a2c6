// tarvelo-replay: replays a competition day on a copy of its database under a simulated clock
// and writes, every few minutes of that clock, the official corrected time and the forecast of
// every pending group.
#include "diag/failure.h"
#include "replay/replay.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

// Checks the options, loads the scores and lets replayDay write its forecasts into a QSaveFile.
// The output gets its final name only at the commit, the last step, so a run that fails earlier
// leaves an existing file of that name as it was. Status 2 means missing or bad options, and 1 a
// file that could not be read or written or a Failure from the replay.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-replay"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Repite una jornada sobre una copia de su base de datos con un reloj "
                       "simulado y escribe la hora oficial corregida y la previsión de cada grupo "
                       "pendiente."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption databaseOption(QStringLiteral("database"),
                                            QStringLiteral("Base de datos de la competición."),
                                            QStringLiteral("DB"));
    const QCommandLineOption scoresOption(
        QStringLiteral("scores"),
        QStringLiteral("CSV de primeras puntuaciones: hora,cod_categoria,fase,repesca (o el CSV "
                       "del informe)."),
        QStringLiteral("SCORES.csv"));
    const QCommandLineOption everyOption(QStringLiteral("every"),
                                         QStringLiteral("Minutos entre dos previsiones (5)."),
                                         QStringLiteral("MINUTES"), QStringLiteral("5"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("CSV de salida."),
                                       QStringLiteral("FORECASTS.csv"));
    parser.addOptions({databaseOption, scoresOption, everyOption, outOption});
    parser.process(app);
    bool ok = false;
    tarvelo::replay::Options options;
    options.everyMinutes = parser.value(everyOption).toInt(&ok);
    // The parser does not enforce required options, so the three without a default are tested
    // here. For --every, "2.5" fails to parse, while "0" parses and is stopped by the lower bound.
    if (!parser.isSet(databaseOption) || !parser.isSet(scoresOption) || !parser.isSet(outOption) ||
        !ok || options.everyMinutes < 1) {
        std::fprintf(stderr, "tarvelo-replay: hacen falta --database, --scores, --out y "
                             "--every de al menos 1\n");
        return 2;
    }
    QFile scoresFile(parser.value(scoresOption));
    if (!scoresFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tarvelo-replay: %s: %s\n", qUtf8Printable(scoresFile.fileName()),
                     qUtf8Printable(scoresFile.errorString()));
        return 1;
    }
    QString error;
    // An empty result means the scores could not be read, and error then holds the text to show.
    // The check below must come before *scores is used.
    const auto scores = tarvelo::replay::readScores(scoresFile, &error);
    if (!scores) {
        std::fprintf(stderr, "tarvelo-replay: %s: %s\n", qUtf8Printable(scoresFile.fileName()),
                     qUtf8Printable(error));
        return 1;
    }
    // Opened before the replay starts, so an output path that cannot be written is reported
    // without waiting for the whole day to be replayed.
    QSaveFile out(parser.value(outOption));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "tarvelo-replay: %s: %s\n", qUtf8Printable(out.fileName()),
                     qUtf8Printable(out.errorString()));
        return 1;
    }
    try {
        tarvelo::replay::replayDay(parser.value(databaseOption), *scores, options, out);
    } catch (const tarvelo::Failure& failure) {
        // Returning from here destroys out without a commit, which discards what had been written
        // so far.
        std::fprintf(stderr, "tarvelo-replay: %s\n", qUtf8Printable(failure.description()));
        return 1;
    }
    // A write that failed during the replay, on a full disk for example, also makes commit()
    // return false, so this test covers the writing as well as the final rename.
    if (!out.commit()) {
        std::fprintf(stderr, "tarvelo-replay: %s: %s\n", qUtf8Printable(out.fileName()),
                     qUtf8Printable(out.errorString()));
        return 1;
    }
    return 0;
}

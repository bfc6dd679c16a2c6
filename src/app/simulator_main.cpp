// tarvelo-simulator: scores the rounds of the configured competition as the scoring program
// would while the board runs, or writes scores at a steady rate for soak tests.
#include "delay/clock.h"
#include "demo/simulator.h"
#include "diag/failure.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

// Written by onSignal and read by the loop in main. The language lets a signal handler write a
// volatile sig_atomic_t.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onSignal(int) {
    g_stop = 1;
}

// Seconds are included in spite of the name: five past nine in the morning comes out as 09:05:00.
QString hhmm(QTime time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

// The rest of the day at once, from the time the first pending entry (a break or the opening
// before the round on the floor included) is scheduled.
int playDay(tarvelo::demo::Simulator& simulator, const QString& csvPath) {
    const auto floor = simulator.roundOnFloor();
    // A day with nothing pending is a normal end: the status is 0 and no CSV is created or
    // replaced.
    if (!floor) {
        std::printf("no queda ninguna ronda pendiente\n");
        return 0;
    }
    // The start goes back by the break before the round: hora 10:00 with breakMinutes 15 gives
    // 09:45.
    const QTime from = floor->hora.addSecs(-qint64(floor->breakMinutes * 60));
    const QList<tarvelo::demo::FirstScore> scores = tarvelo::demo::playDay(simulator, from);
    // QSaveFile writes to a temporary file and puts it in the place of csvPath only on commit, so
    // a return before that leaves an earlier CSV as it was.
    QSaveFile file(csvPath);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "tarvelo-simulator: %s: %s\n", qUtf8Printable(csvPath),
                     qUtf8Printable(file.errorString()));
        return 1;
    }
    // The column order must stay the same here, in the rows below and in the help text of --day.
    file.write("hora,cod_categoria,fase,repesca\r\n");
    for (const auto& s : scores)
        file.write(QStringLiteral("%1,%2,%3,%4\r\n")
                       .arg(hhmm(s.hora))
                       .arg(s.round.categoria)
                       .arg(s.round.fase)
                       .arg(s.round.repesca)
                       .toUtf8());
    // The writes above are not checked one by one: QSaveFile remembers an error and commit then
    // returns false.
    if (!file.commit()) {
        std::fprintf(stderr, "tarvelo-simulator: %s: %s\n", qUtf8Printable(csvPath),
                     qUtf8Printable(file.errorString()));
        return 1;
    }
    // last() must not be called on an empty list, hence the dash when no round was scored.
    std::printf("%lld rondas puntuadas, de %s a %s\n", static_cast<long long>(scores.size()),
                qUtf8Printable(hhmm(from)),
                scores.isEmpty() ? "-" : qUtf8Printable(hhmm(scores.last().hora)));
    // The CSV is in place by now, yet a write failure counted by the simulator still makes the
    // exit status 1.
    return simulator.stats().writeFailures == 0 ? 0 : 1;
}

} // namespace

// Checks the command line before the simulator is created and returns 2 for a value it refuses.
// Then it either plays the day at once (--day) or keeps calling advance with the time of the
// chosen clock until a signal or the end of --duration. The loop ends by printing the statistics;
// the status is 1 if a write failed or a Failure reached the outer catch.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-simulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simula el programa de puntuación: registra la primera puntuación de la "
                       "ronda en pista cuando acaba su tiempo estimado."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("fichero"),
                                 QStringLiteral("Base de datos de la competición."));
    const QCommandLineOption speedOption(
        QStringLiteral("speed"), QStringLiteral("Divide las esperas por F (por defecto 1)."),
        QStringLiteral("F"), QStringLiteral("1"));
    const QCommandLineOption rateOption(
        QStringLiteral("scores-per-second"),
        QStringLiteral("Escribe N puntuaciones por segundo de forma continua."),
        QStringLiteral("N"));
    const QCommandLineOption durationOption(
        QStringLiteral("duration"),
        QStringLiteral("Segundos que dura (por defecto, hasta Ctrl+C)."), QStringLiteral("S"));
    const QCommandLineOption timingOption(
        QStringLiteral("timing"),
        QStringLiteral("exacta (por defecto): cada ronda dura su estimación; realista: cada letra "
                       "a su ritmo, cada ronda distinta, algún incidente."),
        QStringLiteral("modo"), QStringLiteral("exacta"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Semilla del ritmo realista (1)."),
                                        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption dayOption(
        QStringLiteral("day"),
        QStringLiteral(
            "Juega de una vez el resto del día con un reloj simulado y escribe la "
            "primera puntuación de cada ronda en CSV (hora,cod_categoria,fase,repesca)."),
        QStringLiteral("CSV"));
    const QCommandLineOption demoClockOption(
        QStringLiteral("demo-clock"),
        QStringLiteral("Solo para demostraciones: el reloj corre F veces más deprisa desde el "
                       "instante S (segundos desde 1970), el mismo para el tablero y "
                       "tarvelo-web; las esperas son de ese reloj."),
        QStringLiteral("F@S"));
    parser.addOptions({speedOption, rateOption, durationOption, timingOption, seedOption, dayOption,
                       demoClockOption});
    parser.process(app);
    // showHelp ends the process, with status 2 here, so the code below can count on exactly one
    // database name.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    tarvelo::demo::SimulatorOptions options;
    bool ok = false;
    options.speed = parser.value(speedOption).toDouble(&ok);
    if (!ok || !(options.speed > 0)) {
        std::fprintf(stderr, "tarvelo-simulator: --speed no válido\n");
        return 2;
    }
    if (parser.isSet(rateOption)) {
        options.scoresPerSecond = parser.value(rateOption).toInt(&ok);
        // An explicit 0 is refused because the loop below takes scoresPerSecond 0 to mean that
        // rounds are scored at their own time.
        if (!ok || options.scoresPerSecond < 1) {
            std::fprintf(stderr, "tarvelo-simulator: --scores-per-second no válido\n");
            return 2;
        }
    }
    const QString timing = parser.value(timingOption);
    // "exacta" changes nothing and leaves options.timing as SimulatorOptions sets it; any word
    // other than the two is an error.
    if (timing == QLatin1String("realista")) {
        options.timing = tarvelo::demo::Timing::Realistic;
    } else if (timing != QLatin1String("exacta")) {
        std::fprintf(stderr, "tarvelo-simulator: --timing no válido (exacta o realista)\n");
        return 2;
    }
    options.seed = parser.value(seedOption).toUInt(&ok);
    if (!ok) {
        std::fprintf(stderr, "tarvelo-simulator: --seed no válido\n");
        return 2;
    }
    std::optional<tarvelo::DemoClock> demoClock;
    if (parser.isSet(demoClockOption)) {
        demoClock = tarvelo::DemoClock::fromText(parser.value(demoClockOption));
        if (!demoClock) {
            std::fprintf(stderr, "tarvelo-simulator: --demo-clock necesita F@S\n");
            return 2;
        }
    }
    tarvelo::SystemClock systemClock;
    // The cast gives both branches a common type, as DemoClock and SystemClock have none of their
    // own. The reference points at one of the two locals above, which must live as long as the
    // loop.
    const tarvelo::Clock& clock =
        demoClock ? static_cast<const tarvelo::Clock&>(*demoClock) : systemClock;
    // -1 stands for no limit, and the loop tests it with durationMs < 0. With a duration of 0 the
    // loop body never runs and only the statistics are printed.
    qint64 durationMs = -1;
    if (parser.isSet(durationOption)) {
        const double seconds = parser.value(durationOption).toDouble(&ok);
        if (!ok || seconds < 0) {
            std::fprintf(stderr, "tarvelo-simulator: --duration no válido\n");
            return 2;
        }
        // Fractions of a second count: 2.5 becomes 2500 ms.
        durationMs = static_cast<qint64>(seconds * 1000);
    }

    // The handler only sets the flag, so Ctrl+C lets the current turn of the loop finish and the
    // statistics are still printed.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    try {
        tarvelo::demo::Simulator simulator(parser.positionalArguments().constFirst(), options);
        // The whole day is played in this one call; --duration and the clock chosen above play no
        // part in it.
        if (parser.isSet(dayOption))
            return playDay(simulator, parser.value(dayOption));
        // Measures real time, so --duration is not shortened when --demo-clock makes the other
        // clock run faster.
        QElapsedTimer running;
        running.start();
        std::optional<tarvelo::demo::SimRound> announced;
        bool nothingLeft = false;
        while (!g_stop && (durationMs < 0 || running.elapsed() < durationMs)) {
            // Read once per turn, so that the time printed for a scored round is the very time
            // given to advance.
            const QTime now = clock.timeOfDay();
            const tarvelo::demo::SimStep step = simulator.advance(now);
            if (options.scoresPerSecond == 0) {
                for (const auto& round : step.scoredRounds)
                    std::printf("%s puntuada: %s - %s%s (categoría %d, fase %d)\n",
                                qUtf8Printable(hhmm(now)), qUtf8Printable(round.grupo),
                                qUtf8Printable(round.faseTexto), round.repesca ? "(Rep)" : "",
                                round.categoria, round.fase);
                // Declared outside the try because the announcement below needs it after the query
                // has succeeded.
                std::optional<tarvelo::demo::SimRound> onFloor;
                try {
                    onFloor = simulator.roundOnFloor();
                } catch (const tarvelo::Failure& failure) {
                    // The database is away for now (a server restarting): try again later.
                    std::fprintf(stderr, "tarvelo-simulator: %s\n",
                                 qUtf8Printable(failure.description()));
                    // The continue skips the updates of announced and nothingLeft, so a round
                    // already announced is not announced again when the database comes back. The
                    // wait keeps the retries from spinning.
                    QThread::msleep(250);
                    continue;
                }
                // The loop sees the same round about four times a second; comparing with the last
                // one announced prints it once, when it changes.
                if (onFloor && (!announced || !announced->sameRound(*onFloor))) {
                    std::printf("en pista: %s - %s%s, prevista %s, %d min; primera puntuación "
                                "a las %s\n",
                                qUtf8Printable(onFloor->grupo), qUtf8Printable(onFloor->faseTexto),
                                onFloor->repesca ? "(Rep)" : "",
                                qUtf8Printable(onFloor->hora.toString(QStringLiteral("HH:mm"))),
                                onFloor->minutes,
                                qUtf8Printable(hhmm(simulator.dueTime(*onFloor))));
                } else if (!onFloor && !nothingLeft) {
                    std::printf("no queda ninguna ronda pendiente\n");
                }
                // Remembers that the end was reported, so the message is not repeated each turn.
                // If a round turns up later this goes back to false, and the next end is reported
                // again.
                nothingLeft = !onFloor;
                announced = onFloor;
                // Output to a pipe or a file is buffered in blocks; without the flush the lines
                // would show up late.
                std::fflush(stdout);
                QThread::msleep(250);
            } else {
                // Much shorter than the 250 ms above, so that advance is called often enough for a
                // steady rate. Nothing is printed in this mode until the loop ends.
                QThread::msleep(10);
            }
        }
        const tarvelo::demo::SimulatorStats& stats = simulator.stats();
        std::printf("puntuaciones escritas: %lld\n", static_cast<long long>(stats.scoresWritten));
        std::printf("fallos de escritura: %lld\n", static_cast<long long>(stats.writeFailures));
        std::printf("espera más larga de una escritura: %lld ms\n",
                    static_cast<long long>(stats.longestWaitMs));
        // The number of long waits comes first and the waits follow on the same line: three of
        // them could read "3 61 75 120".
        std::printf("esperas de más de 50 ms: %lld",
                    static_cast<long long>(stats.longWaitsMs.size()));
        for (qint64 wait : stats.longWaitsMs)
            std::printf(" %lld", static_cast<long long>(wait));
        std::printf("\n");
        if (!stats.lastError.isEmpty())
            std::printf("último error: %s\n", qUtf8Printable(stats.lastError));
        return stats.writeFailures == 0 ? 0 : 1;
    } catch (const tarvelo::Failure& failure) {
        std::fprintf(stderr, "tarvelo-simulator: %s\n", qUtf8Printable(failure.description()));
        return 1;
    }
}

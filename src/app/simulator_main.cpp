// tarvelo-simulator: scores the rounds of the configured competition as the scoring program
// would while the board runs, or writes scores at a steady rate for soak tests.
#include "demo/simulator.h"
#include "diag/failure.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void onSignal(int) {
    g_stop = 1;
}

QString hhmm(QTime time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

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
    parser.addOptions({speedOption, rateOption, durationOption});
    parser.process(app);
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
        if (!ok || options.scoresPerSecond < 1) {
            std::fprintf(stderr, "tarvelo-simulator: --scores-per-second no válido\n");
            return 2;
        }
    }
    qint64 durationMs = -1;
    if (parser.isSet(durationOption)) {
        const double seconds = parser.value(durationOption).toDouble(&ok);
        if (!ok || seconds < 0) {
            std::fprintf(stderr, "tarvelo-simulator: --duration no válido\n");
            return 2;
        }
        durationMs = static_cast<qint64>(seconds * 1000);
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    try {
        tarvelo::demo::Simulator simulator(parser.positionalArguments().constFirst(), options);
        QElapsedTimer running;
        running.start();
        std::optional<tarvelo::demo::SimRound> announced;
        bool nothingLeft = false;
        while (!g_stop && (durationMs < 0 || running.elapsed() < durationMs)) {
            const QTime now = QTime::currentTime();
            const tarvelo::demo::SimStep step = simulator.advance(now);
            if (options.scoresPerSecond == 0) {
                for (const auto& round : step.scoredRounds)
                    std::printf("%s puntuada: %s - %s%s (categoría %d, fase %d)\n",
                                qUtf8Printable(hhmm(now)), qUtf8Printable(round.grupo),
                                qUtf8Printable(round.faseTexto), round.repesca ? "(Rep)" : "",
                                round.categoria, round.fase);
                std::optional<tarvelo::demo::SimRound> onFloor;
                try {
                    onFloor = simulator.roundOnFloor();
                } catch (const tarvelo::Failure& failure) {
                    // The database is away for now (a server restarting): try again later.
                    std::fprintf(stderr, "tarvelo-simulator: %s\n",
                                 qUtf8Printable(failure.description()));
                    QThread::msleep(250);
                    continue;
                }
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
                nothingLeft = !onFloor;
                announced = onFloor;
                std::fflush(stdout);
                QThread::msleep(250);
            } else {
                QThread::msleep(10);
            }
        }
        const tarvelo::demo::SimulatorStats& stats = simulator.stats();
        std::printf("puntuaciones escritas: %lld\n", static_cast<long long>(stats.scoresWritten));
        std::printf("fallos de escritura: %lld\n", static_cast<long long>(stats.writeFailures));
        std::printf("espera más larga de una escritura: %lld ms\n",
                    static_cast<long long>(stats.longestWaitMs));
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

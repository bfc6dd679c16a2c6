// tarvelo: the schedule board of the competition hall.
#include "app/checkcommand.h"
#include "app/parentconsole.h"
#include "board/boardlook.h"
#include "board/boardparts.h"
#include "board/processend.h"
#include "board/qtmessagebox.h"
#include "board/qtwindowsystem.h"
#include "board/snapshot.h"
#include "data/profile.h"
#include "diag/errorreport.h"
#include "journal/journal.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace tarvelo;

namespace {

// How often an unattended board leaves its picture, and the bounds of how often it may describe
// what it shows (--watch-interval): a script that follows the board closely asks for less.
constexpr int kPictureIntervalMs = 5000;
// How long a box of an unattended board stays up before it closes by itself.
constexpr int kUnattendedBoxMs = 30000;
constexpr int kShortestWatchIntervalMs = 10;
// How often the board looks whether it was asked to stop by a signal.
constexpr int kStopWatchMs = 200;

volatile std::sig_atomic_t g_stopSignal = 0;

void onStopSignal(int) {
    g_stopSignal = 1;
}

// Whether argv names an option, before any Qt application exists: the kind of application
// depends on it (the check needs no screen; the snapshot runs on the offscreen platform).
bool hasOption(int argc, char* argv[], const char* option) {
    const std::size_t length = std::strlen(option);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], option, length) == 0 &&
            (argv[i][length] == '\0' || argv[i][length] == '='))
            return true;
    }
    return false;
}

// In the snapshot mode nobody is there to close a box: each is only written to standard error,
// and counted.
class CountingMessageBoxes : public MessageBoxes {
public:
    int count() const { return m_count; }

protected:
    void present(const MessageBox&) override { ++m_count; }

private:
    int m_count = 0;
};

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Tablero de horarios para competiciones de baile.\n"
                       "Lee la ruta de la base de datos de la entrada DataBase de Sarmelanto.ini "
                       "(en /etc o en el directorio de SARMELANTO_INI_DIR). En la misma sección, "
                       "Pantalla=completa llena la pantalla y Contraste=alto da el aspecto de alto "
                       "contraste."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(
        {QStringLiteral("snapshot"),
         QStringLiteral("Arranca sin pantalla, pasa el mensaje de bienvenida, hace una "
                        "actualización y escribe PREFIJO.png y PREFIJO.json."),
         QStringLiteral("PREFIJO")});
    parser.addOption({QStringLiteral("check"),
                      QStringLiteral("Revisa la base de datos de la competición y dice, línea a "
                                     "línea, todo lo que fallaría; no cambia nada.")});
    parser.addOption({QStringLiteral("create-indexes"),
                      QStringLiteral("Crea los índices recomendados que faltan (nada más).")});
    parser.addOption({QStringLiteral("fullscreen"),
                      QStringLiteral("Llena la pantalla: todo el tablero a escala, con sus "
                                     "proporciones (como Pantalla=completa). Un doble clic en el "
                                     "mensaje vuelve a la ventana de 800 x 600.")});
    parser.addOption({QStringLiteral("screen-size"),
                      QStringLiteral("Llena una pantalla de ANCHOxALTO píxeles (p. ej. 3840x2160) "
                                     "en vez de la real; con --snapshot, la imagen tiene ese "
                                     "tamaño."),
                      QStringLiteral("ANCHOxALTO")});
    parser.addOption({QStringLiteral("high-contrast"),
                      QStringLiteral("Alto contraste para proyectores desvaídos: negro sobre "
                                     "blanco, y el puesto de cada grupo marcado con una franja "
                                     "negra, gris o ninguna en vez de con colores (como "
                                     "Contraste=alto).")});
    parser.addOption({QStringLiteral("unattended"),
                      QStringLiteral("Sin nadie delante (un quiosco): cada aviso se cierra solo a "
                                     "los 30 segundos, y un fallo al arrancar termina el programa "
                                     "con un estado distinto de cero para que el servicio lo "
                                     "vuelva a arrancar.")});
    parser.addOption(
        {QStringLiteral("journal"),
         QStringLiteral("El diario del día (un fichero SQLite propio) en FICHERO; \"\" "
                        "no lleva diario. Por omisión, Diario= de Sarmelanto.ini "
                        "(no: sin diario) o Tarvelo-diario.sqlite junto a "
                        "Tarvelo.log. Con --snapshot, solo si se pide."),
         QStringLiteral("FICHERO")});
    parser.addOption({QStringLiteral("watch"),
                      QStringLiteral("Sin operador: pasa el mensaje de bienvenida y escribe "
                                     "PREFIJO.png y PREFIJO.json cada 5 segundos."),
                      QStringLiteral("PREFIJO")});
    parser.addOption({QStringLiteral("watch-interval"),
                      QStringLiteral("Con --watch: milisegundos entre dos escrituras de "
                                     "PREFIJO.json, de 10 a 5000 (por omisión 5000); PREFIJO.png "
                                     "se sigue escribiendo cada 5 segundos."),
                      QStringLiteral("MS")});
    parser.addOption({QStringLiteral("demo-clock"),
                      QStringLiteral("Solo para demostraciones: el reloj corre F veces más deprisa "
                                     "desde el instante S (segundos desde 1970), el mismo para el "
                                     "simulador y tarvelo-web."),
                      QStringLiteral("F@S")});
}

// PREFIX.json alone, replaced whole: a reader that polls it never sees half of it.
void writeDescription(const BoardState& state, const QString& prefix) {
    QSaveFile json(prefix + QStringLiteral(".json"));
    if (!json.open(QIODevice::WriteOnly) ||
        json.write(QJsonDocument(state.toJson()).toJson()) < 0 || !json.commit())
        std::fprintf(stderr, "tarvelo: no se pudo escribir %s\n", qUtf8Printable(json.fileName()));
}

// Runs the board: start-up, then the window until the program ends. In the snapshot mode, one
// refresh past the welcome message, the picture and the description, and the end.
int runBoard(const BoardParts::Places& places, const BoardLook& look, const QString& snapshotPrefix,
             const QString& watchPrefix, int watchIntervalMs, bool unattended,
             const std::optional<DemoClock>& demoClock) {
    const bool snapshot = !snapshotPrefix.isEmpty();
    std::unique_ptr<MessageBoxes> boxes;
    if (snapshot)
        boxes = std::make_unique<CountingMessageBoxes>();
    else if (unattended)
        boxes = std::make_unique<QtMessageBoxes>(kUnattendedBoxMs);
    else
        boxes = std::make_unique<QtMessageBoxes>();
    SystemClock systemClock;
    std::optional<DemoClock> fastClock = demoClock;
    Clock& clock = fastClock ? static_cast<Clock&>(*fastClock) : systemClock;
    QtWindowSystem windowSystem;
    // The window's thread never waits on the database; a snapshot waits for each step.
    // (TARVELO_DATABASE_INLINE=1 runs the database work on the window's thread, as the board did
    // before it had a thread for it: for the scripts that compare both.)
    DatabaseThread::Mode database = DatabaseThread::Mode::Concurrent;
    if (snapshot)
        database = DatabaseThread::Mode::Awaited;
    else if (qEnvironmentVariableIntValue("TARVELO_DATABASE_INLINE") == 1)
        database = DatabaseThread::Mode::Inline;
    BoardParts board(*boxes, clock, windowSystem, places, database);
    board.window.setHighContrast(look.highContrast);
    try {
        board.start();
    } catch (const EndProgram& end) {
        // Unattended, the service that started the board starts it again: not a clean end.
        return unattended && end.status() == 0 ? 1 : end.status();
    } catch (const Failure& failure) {
        // Start-up goes no further: the failure is reported and the program ends unseen.
        MostrarError(QString(), failure, *boxes);
        return 1;
    }
    showBoard(board.window, look);
    // Stopped by the service manager or with Ctrl+C: ended as "Q" ends it, so that the database
    // is closed and the journal records the stop.
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    QTimer* stopWatch = new QTimer(&board.window);
    QObject::connect(stopWatch, &QTimer::timeout, &board.window, [&board] {
        if (g_stopSignal)
            board.cycle.close();
    });
    stopWatch->start(kStopWatchMs);
    if (!watchPrefix.isEmpty()) {
        // Nobody is in front of this board: show the list, and leave a picture of it now and
        // then for whoever looks from afar, with the description of what it shows as often as
        // asked.
        board.cycle.runKeyCommand(u'c');
        // The first picture shows the list, unless the database does not answer in time.
        board.cycle.waitForDatabase(RefreshCycle::kOutageMs);
        auto lastPicture = std::make_shared<QElapsedTimer>();
        const auto takePicture = [&board, watchPrefix, lastPicture] {
            if (lastPicture->isValid() && lastPicture->elapsed() < kPictureIntervalMs) {
                writeDescription(board.cycle.state(), watchPrefix);
                return;
            }
            lastPicture->start();
            QString error;
            if (!writeSnapshot(board.window, board.cycle.state(), watchPrefix, &error))
                std::fprintf(stderr, "tarvelo: %s\n", qUtf8Printable(error));
        };
        QTimer* pictures = new QTimer(&board.window);
        QObject::connect(pictures, &QTimer::timeout, &board.window, takePicture);
        pictures->start(watchIntervalMs);
        takePicture();
    }
    if (!snapshot)
        return QApplication::exec();

    board.window.setTimerEnabled(false); // one refresh, the operator's "c"
    board.cycle.runKeyCommand(u'c');
    QString error;
    if (!writeSnapshot(board.window, board.cycle.state(), snapshotPrefix, &error)) {
        std::fprintf(stderr, "tarvelo: %s\n", qUtf8Printable(error));
        return 1;
    }
    return static_cast<CountingMessageBoxes&>(*boxes).count() == 0 ? 0 : 1;
}

// The program, from its arguments to its exit status, with everything it opened closed again.
int runProgram(int argc, char* argv[]) {
    const bool snapshot = hasOption(argc, argv, "--snapshot");
    const bool board = !snapshot && !hasOption(argc, argv, "--check") &&
                       !hasOption(argc, argv, "--create-indexes") &&
                       !hasOption(argc, argv, "--help") && !hasOption(argc, argv, "-h") &&
                       !hasOption(argc, argv, "--version") && !hasOption(argc, argv, "-v");
    if (snapshot)
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_WIN
    // Windows' offscreen platform reads its fonts from a folder of font files, by default one
    // beside Qt's libraries that no installation has (every letter was an empty box): the
    // system's own fonts, which the board's window uses.
    if (snapshot && qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
        const QString windows = profile::platformDirectory().path();
        if (!windows.isEmpty())
            qputenv("QT_QPA_FONTDIR",
                    QDir::toNativeSeparators(windows + QStringLiteral("/Fonts")).toUtf8());
    }
#endif
    std::unique_ptr<QCoreApplication> app;
    if (snapshot || board)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));

    QCommandLineParser parser;
    describe(parser);
    parser.process(*app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "tarvelo: argumento desconocido: %s\n",
                     qUtf8Printable(parser.positionalArguments().constFirst()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("check")) || parser.isSet(QStringLiteral("create-indexes"))) {
        QTextStream out(stdout);
        return parser.isSet(QStringLiteral("check")) ? runCheck(out, profile::filePath())
                                                     : runCreateIndexes(out, profile::filePath());
    }
    if (snapshot && parser.value(QStringLiteral("snapshot")).isEmpty()) {
        std::fprintf(stderr, "tarvelo: --snapshot necesita un prefijo\n");
        return 2;
    }
    int watchIntervalMs = kPictureIntervalMs;
    if (parser.isSet(QStringLiteral("watch-interval"))) {
        bool ok = false;
        watchIntervalMs = parser.value(QStringLiteral("watch-interval")).toInt(&ok);
        if (!parser.isSet(QStringLiteral("watch")) || !ok ||
            watchIntervalMs < kShortestWatchIntervalMs || watchIntervalMs > kPictureIntervalMs) {
            std::fprintf(stderr,
                         "tarvelo: --watch-interval necesita --watch y de %d a %d "
                         "milisegundos\n",
                         kShortestWatchIntervalMs, kPictureIntervalMs);
            return 2;
        }
    }
    // Where the profile and the log are, decided once here and handed down: the profile in the
    // system directory (or SARMELANTO_INI_DIR), the log in the working directory.
    // TARVELO_SCROLL_TRACE names a file for the moment of every scroll step (the measuring
    // scripts read it).
    BoardParts::Places places{profile::filePath(),
                              QDir::current().absoluteFilePath(QString::fromLatin1(kLogFile)),
                              qEnvironmentVariable("TARVELO_SCROLL_TRACE")};
    // The journal beside the log, unless the command line or the profile say otherwise; a
    // snapshot keeps none unless asked.
    std::optional<QString> journalOption;
    if (parser.isSet(QStringLiteral("journal")))
        journalOption = parser.value(QStringLiteral("journal"));
    else if (snapshot)
        journalOption = QString();
    places.journalFile = journal::chooseJournalPath(
        journalOption,
        profile::readString(places.profileFile, profile::kSection, profile::kJournalKey),
        QFileInfo(places.logFile).dir().absoluteFilePath(QStringLiteral("Tarvelo-diario.sqlite")));
    QStringList problems;
    BoardLook look = BoardLook::fromProfile(places.profileFile, &problems);
    for (const QString& problem : std::as_const(problems))
        std::fprintf(stderr, "tarvelo: %s\n", qUtf8Printable(problem));
    look.fillScreen = look.fillScreen || parser.isSet(QStringLiteral("fullscreen"));
    look.highContrast = look.highContrast || parser.isSet(QStringLiteral("high-contrast"));
    if (parser.isSet(QStringLiteral("screen-size"))) {
        look.screenSize = screenSizeFrom(parser.value(QStringLiteral("screen-size")));
        if (!look.screenSize.isValid()) {
            std::fprintf(stderr, "tarvelo: --screen-size necesita ANCHOxALTO, p. ej. 1920x1080\n");
            return 2;
        }
        look.fillScreen = true;
    }
    std::optional<DemoClock> demoClock;
    if (parser.isSet(QStringLiteral("demo-clock"))) {
        demoClock = DemoClock::fromText(parser.value(QStringLiteral("demo-clock")));
        if (!demoClock) {
            std::fprintf(stderr, "tarvelo: --demo-clock necesita F@S, p. ej. 30@1765700000\n");
            return 2;
        }
    }
    return runBoard(places, look, parser.value(QStringLiteral("snapshot")),
                    parser.value(QStringLiteral("watch")), watchIntervalMs,
                    parser.isSet(QStringLiteral("unattended")), demoClock);
}

} // namespace

int main(int argc, char* argv[]) {
    useParentConsole();
    return endProcess(runProgram(argc, argv));
}

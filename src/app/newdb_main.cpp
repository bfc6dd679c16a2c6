// tarvelo-newdb: creates a new, empty competition database with every table, index and setting
// the board reads.
#include "data/schema.h"
#include "diag/failure.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Takes exactly one path, hands it to createCompetitionDatabase and prints it back once that call
// returns. Any other number of arguments shows the help and ends with status 2, and a Failure is
// written to standard error with status 1.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-newdb"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Crea una base de datos de competición vacía (SQLite) con todas las "
                       "tablas, índices y variables de configuración del tablero."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("fichero"),
        QStringLiteral("Ruta de la nueva base de datos (no debe existir)."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const QString path = parser.positionalArguments().constFirst();
    try {
        tarvelo::schema::createCompetitionDatabase(path);
    } catch (const tarvelo::Failure& failure) {
        std::fprintf(stderr, "tarvelo-newdb: %s\n", qUtf8Printable(failure.description()));
        return 1;
    }
    // Reached only when no Failure was thrown, so a script can take the path on standard output as
    // the sign that the database was created.
    std::printf("%s\n", qUtf8Printable(path));
    return 0;
}

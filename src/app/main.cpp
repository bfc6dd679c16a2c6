// tarvelo: the schedule board of the competition hall.
#include "board/frmtarvelo.h"
#include "board/qtmessagebox.h"
#include "data/config.h"
#include "data/database.h"
#include "diag/errorreport.h"

#include <QApplication>
#include <QCommandLineParser>

using namespace tarvelo;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvelo"));
    QApplication::setApplicationVersion(QStringLiteral(TARVELO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tablero de horarios para competiciones de baile.\n"
                       "Lee la ruta de la base de datos de la entrada DataBase de Sarmelanto.ini "
                       "(en /etc o en el directorio de SARMELANTO_INI_DIR)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    QtMessageBoxes boxes;
    Database dbCompeticion;
    Config cfg(dbCompeticion, boxes);
    SystemClock clock;
    FrmTarvelo frmTarvelo(dbCompeticion, cfg, boxes, clock);
    try {
        frmTarvelo.Arrancar();
    } catch (const EndProgram& end) {
        return end.status();
    } catch (const Failure& failure) {
        // Start-up goes no further: the failure is reported and the program ends unseen.
        MostrarError(QString(), failure, boxes);
        return 1;
    }
    frmTarvelo.show();
    return QApplication::exec();
}

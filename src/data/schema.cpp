#include "data/schema.h"

#include "diag/failure.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace tarvelo::schema {

const QList<ConfigVariable>& configVariables() {
    static const QList<ConfigVariable> variables = {
        {"Control_tarvelo", "Auto", "Modo del tablero: Auto lo actualiza, otro texto lo detiene"},
        {"num_grupos_letrero", "10", "Grupos que se muestran en cada actualización"},
        {"retraso_letrero", "25", "Ticks del temporizador por cada actualización de la lista"},
        {"avance_letrero", "1", "Píxeles que sube la lista en cada tick"},
        {"lineas_letrero", "20", "Líneas de texto de cada superficie de la lista"},
        {"tam_fuente_letrero", "16", "Tamaño en puntos de la letra de la lista"},
        {"avanzar_grupo", "N", "S: se salta el primer grupo cuya hora corregida ya ha pasado"},
        {"intervalo_letrero", "20", "Milisegundos entre ticks del temporizador (0 a 65535)"},
        {"contador_prox_grupos", "10", "Actualizaciones que se ve la cabecera tras un cambio"},
        {"generar_tarvelo", "S", "S: la lista sale de la consulta de grupos pendientes"},
        {"tarvelo_generado", "N", "S: la lista se lee de la tabla TarveloGenerado"},
        {"tarvelo_codcompeticion", "1", "Código de la competición que se muestra"},
        {"msg_bienvenida", "", "Texto de bienvenida; vacío muestra la descripción"},
        {"dif_hora", "0", "Retraso actual en minutos (positivo: retraso; negativo: adelanto)"},
        {"act_tarvelo_auto", "S", "N desactiva el cálculo automático del retraso"},
        {"retraso_auto", "N", "S: al empezar tarde una sesión se suma retraso_defecto"},
        {"retraso_defecto", "5", "Minutos que se suman al empezar tarde una sesión"},
    };
    return variables;
}

const QList<Index>& recommendedIndexes() {
    static const QList<Index> indexes = {
        {"idx_puntuaciones_ronda", "puntuaciones",
         "CREATE INDEX idx_puntuaciones_ronda ON puntuaciones (cod_categoria, fase, repesca)",
         "primera puntuación de una ronda (grupos pendientes)"},
        {"idx_puntuaciones_clave", "puntuaciones",
         "CREATE INDEX idx_puntuaciones_clave ON puntuaciones "
         "((cod_categoria*100+fase*10+repesca))",
         "entradas de ronda 99 de la consulta de grupos pendientes"},
        {"idx_tarvelo_competicion", "tarvelo",
         "CREATE INDEX idx_tarvelo_competicion ON tarvelo (cod_competicion, hora)",
         "horario de una competición por hora"},
        {"idx_dorsales_ronda", "dorsales",
         "CREATE INDEX idx_dorsales_ronda ON dorsales (cod_categoria, fase, repesca)",
         "parejas de una ronda (duración de la ronda)"},
        {"idx_tarvelogenerado_posicion", "TarveloGenerado",
         "CREATE INDEX idx_tarvelogenerado_posicion ON TarveloGenerado (posicion)",
         "horario generado en orden de posición"},
        {"idx_cfg_variable", "cfg", "CREATE INDEX idx_cfg_variable ON cfg (variable)",
         "lectura de la configuración en cada tick"},
    };
    return indexes;
}

QStringList timingColumns() {
    QStringList columns;
    for (const char* prefix : {"Final", "Elim"}) {
        for (char letter = 'A'; letter <= 'I'; ++letter)
            columns << QString::fromLatin1(prefix) + QLatin1Char(letter);
    }
    return columns;
}

namespace {

QStringList tableStatements() {
    QString competiciones =
        QStringLiteral("CREATE TABLE competiciones (codigo INTEGER PRIMARY KEY, descripcion TEXT");
    for (const QString& column : timingColumns())
        competiciones += QStringLiteral(", ") + column + QStringLiteral(" INTEGER");
    competiciones += QLatin1Char(')');
    return {
        competiciones,
        QStringLiteral("CREATE TABLE categorias (codigo INTEGER PRIMARY KEY, descripcion TEXT, "
                       "id_categoria TEXT, dorsales_tanda INTEGER, rec_parcial_bailes INTEGER)"),
        // Scheduled times are time-of-day text ("HH:MM"): through ODBC a date-time column
        // loses values that carry no date.
        QStringLiteral("CREATE TABLE tarvelo (id INTEGER PRIMARY KEY, cod_competicion INTEGER "
                       "NOT NULL, hora TEXT, numfase INTEGER, repesca INTEGER, cod_categoria "
                       "INTEGER, grupo TEXT, fase TEXT, inicio_sesion INTEGER)"),
        QStringLiteral("CREATE TABLE TarveloGenerado (posicion INTEGER, hora TEXT, numfase "
                       "INTEGER, repesca INTEGER, cod_categoria INTEGER, grupo TEXT, fase TEXT, "
                       "inicio_sesion INTEGER)"),
        QStringLiteral("CREATE TABLE puntuaciones (id INTEGER PRIMARY KEY, cod_categoria "
                       "INTEGER, fase INTEGER, repesca INTEGER, dorsal INTEGER, juez TEXT, "
                       "baile TEXT, puntuacion INTEGER)"),
        QStringLiteral("CREATE TABLE dorsales (id INTEGER PRIMARY KEY, cod_categoria INTEGER, "
                       "fase INTEGER, repesca INTEGER, dorsal INTEGER)"),
        QStringLiteral("CREATE TABLE cfg (variable TEXT, valor TEXT, descripcion TEXT, "
                       "defecto TEXT)"),
    };
}

Failure creationFailure(const QString& path, const QString& why) {
    return ownFailure(FailureNumber::DatabaseError,
                      QStringLiteral("No se pudo crear la base de datos %1: %2").arg(path, why));
}

} // namespace

void createCompetitionDatabase(const QString& path) {
    if (QFileInfo::exists(path))
        throw creationFailure(path, QStringLiteral("ya existe un fichero en esa ruta"));

    const QString connection = QStringLiteral("create-") + QUuid::createUuid().toString();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            auto run = [&](const QString& sql) {
                if (error.isEmpty() && !query.exec(sql))
                    error =
                        query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
            };
            run(QStringLiteral("PRAGMA journal_mode = WAL"));
            run(QStringLiteral("BEGIN"));
            for (const QString& sql : tableStatements())
                run(sql);
            for (const Index& index : recommendedIndexes())
                run(QString::fromLatin1(index.createSql));
            if (error.isEmpty() &&
                !query.prepare(QStringLiteral("INSERT INTO cfg VALUES (?, ?, ?, ?)")))
                error = query.lastError().text();
            for (const ConfigVariable& variable : configVariables()) {
                if (!error.isEmpty())
                    break;
                query.addBindValue(QString::fromUtf8(variable.name));
                query.addBindValue(QString::fromUtf8(variable.value));
                query.addBindValue(QString::fromUtf8(variable.description));
                query.addBindValue(QString::fromUtf8(variable.value));
                if (!query.exec())
                    error = query.lastError().text();
            }
            run(QStringLiteral("COMMIT"));
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!error.isEmpty()) {
        // A half-made file would pass for a competition database later.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        throw creationFailure(path, error);
    }
}

} // namespace tarvelo::schema

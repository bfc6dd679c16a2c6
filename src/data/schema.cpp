#include "data/schema.h"

#include "data/settings.h"
#include "diag/failure.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace tarvelo::schema {

namespace {

Column read(const char* name, const char* type) {
    return {QString::fromLatin1(name), QString::fromLatin1(type), ColumnUse::Read};
}

Column kept(const char* name, const char* type) {
    return {QString::fromLatin1(name), QString::fromLatin1(type), ColumnUse::Kept};
}

QList<Column> competitionColumns() {
    QList<Column> columns{read("codigo", "INTEGER PRIMARY KEY"), read("descripcion", "TEXT")};
    for (const QString& column : timingColumns())
        columns << Column{column, QStringLiteral("INTEGER"), ColumnUse::Timing};
    return columns;
}

} // namespace

QStringList Table::columnsOf(ColumnUse use) const {
    QStringList names;
    for (const Column& column : columns) {
        if (column.use == use)
            names << column.name;
    }
    return names;
}

const QList<Table>& tables() {
    // Scheduled times are time-of-day text ("HH:MM"): through ODBC a date-time column loses
    // values that carry no date.
    static const QList<Table> all = {
        {kTarvelo,
         {kept("id", "INTEGER PRIMARY KEY"), read("cod_competicion", "INTEGER NOT NULL"),
          read("hora", "TEXT"), read("numfase", "INTEGER"), read("repesca", "INTEGER"),
          read("cod_categoria", "INTEGER"), read("grupo", "TEXT"), read("fase", "TEXT"),
          read("inicio_sesion", "INTEGER")}},
        {kTarveloGenerado,
         {read("posicion", "INTEGER"), read("hora", "TEXT"), read("numfase", "INTEGER"),
          read("repesca", "INTEGER"), read("cod_categoria", "INTEGER"), read("grupo", "TEXT"),
          read("fase", "TEXT"), read("inicio_sesion", "INTEGER")}},
        {kPuntuaciones,
         {kept("id", "INTEGER PRIMARY KEY"), read("cod_categoria", "INTEGER"),
          read("fase", "INTEGER"), read("repesca", "INTEGER"), kept("dorsal", "INTEGER"),
          kept("juez", "TEXT"), kept("baile", "TEXT"), kept("puntuacion", "INTEGER")}},
        {kDorsales,
         {kept("id", "INTEGER PRIMARY KEY"), read("cod_categoria", "INTEGER"),
          read("fase", "INTEGER"), read("repesca", "INTEGER"), kept("dorsal", "INTEGER")}},
        {kCategorias,
         {read("codigo", "INTEGER PRIMARY KEY"), kept("descripcion", "TEXT"),
          read("id_categoria", "TEXT"), read("dorsales_tanda", "INTEGER"),
          read("rec_parcial_bailes", "INTEGER")}},
        {kCompeticiones, competitionColumns()},
        {kCfg,
         {read("variable", "TEXT"), read("valor", "TEXT"), kept("descripcion", "TEXT"),
          kept("defecto", "TEXT")}},
    };
    return all;
}

const Table& table(QLatin1StringView name) {
    for (const Table& candidate : tables()) {
        if (candidate.name == name)
            return candidate;
    }
    throw ownFailure(FailureNumber::DatabaseError,
                     QStringLiteral("La tabla %1 no está en el esquema").arg(name));
}

QString createTableSql(const Table& table) {
    QStringList columns;
    for (const Column& column : table.columns)
        columns << column.name + QLatin1Char(' ') + column.type;
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(table.name, columns.join(QStringLiteral(", ")));
}

QString insertSql(QLatin1StringView tableName, const QStringList& columns) {
    const Table& wanted = table(tableName);
    QStringList known;
    for (const Column& column : wanted.columns)
        known << column.name;
    for (const QString& column : columns) {
        if (!known.contains(column))
            throw ownFailure(FailureNumber::ItemNotFound,
                             QStringLiteral("La columna %1 no está en la tabla %2 del esquema")
                                 .arg(column, tableName));
    }
    QStringList placeholders;
    placeholders.fill(QStringLiteral("?"), columns.size());
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(tableName, columns.join(QStringLiteral(", ")),
             placeholders.join(QStringLiteral(", ")));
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
            for (const Table& table : tables())
                run(createTableSql(table));
            for (const Index& index : recommendedIndexes())
                run(QString::fromLatin1(index.createSql));
            if (error.isEmpty() &&
                !query.prepare(QStringLiteral("INSERT INTO cfg VALUES (?, ?, ?, ?)")))
                error = query.lastError().text();
            for (const settings::Setting& setting : settings::all()) {
                if (!error.isEmpty())
                    break;
                query.addBindValue(QString(setting.name));
                query.addBindValue(setting.typicalValue());
                query.addBindValue(setting.descriptionText());
                query.addBindValue(setting.typicalValue());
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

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

using namespace Qt::StringLiterals;

namespace {

Column read(QLatin1StringView name, const char* type) {
    return {name, QString::fromLatin1(type), ColumnUse::Read};
}

Column kept(QLatin1StringView name, const char* type) {
    return {name, QString::fromLatin1(type), ColumnUse::Kept};
}

// Compared by the pending-groups query.
Column pending(Column column) {
    column.inPendingQuery = true;
    return column;
}

Column labelled(Column column, const char* label) {
    column.label = QString::fromUtf8(label);
    return column;
}

QList<Column> competitionColumns() {
    QList<Column> columns{read(kCodigo, "INTEGER PRIMARY KEY"), read("descripcion"_L1, "TEXT")};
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

QStringList Table::pendingQueryColumns() const {
    QStringList names;
    for (const Column& column : columns) {
        if (column.inPendingQuery)
            names << column.name;
    }
    return names;
}

QList<Column> Table::labelledColumns() const {
    QList<Column> labelled;
    for (const Column& column : columns) {
        if (!column.label.isEmpty())
            labelled << column;
    }
    return labelled;
}

const QList<Table>& tables() {
    // Scheduled times are time-of-day text ("HH:MM"): through ODBC a date-time column loses
    // values that carry no date.
    static const QList<Table> all = {
        {kTarvelo,
         {labelled(kept("id"_L1, "INTEGER PRIMARY KEY"), "id"),
          pending(read(kCodCompeticion, "INTEGER NOT NULL")),
          labelled(pending(read(kHora, "TEXT")), "hora"),
          labelled(pending(read("numfase"_L1, "INTEGER")), "ronda"),
          pending(read("repesca"_L1, "INTEGER")),
          labelled(pending(read("cod_categoria"_L1, "INTEGER")), "categoría"),
          labelled(read(kGrupo, "TEXT"), "grupo"), read("fase"_L1, "TEXT"),
          read("inicio_sesion"_L1, "INTEGER")}},
        {kTarveloGenerado,
         {labelled(read("posicion"_L1, "INTEGER"), "posición"),
          labelled(read(kHora, "TEXT"), "hora"), labelled(read("numfase"_L1, "INTEGER"), "ronda"),
          read("repesca"_L1, "INTEGER"), labelled(read("cod_categoria"_L1, "INTEGER"), "categoría"),
          labelled(read(kGrupo, "TEXT"), "grupo"), read("fase"_L1, "TEXT"),
          read("inicio_sesion"_L1, "INTEGER")}},
        {kPuntuaciones,
         {kept("id"_L1, "INTEGER PRIMARY KEY"), pending(read("cod_categoria"_L1, "INTEGER")),
          pending(read("fase"_L1, "INTEGER")), pending(read("repesca"_L1, "INTEGER")),
          kept("dorsal"_L1, "INTEGER"), kept("juez"_L1, "TEXT"), kept("baile"_L1, "TEXT"),
          kept("puntuacion"_L1, "INTEGER")}},
        {kDorsales,
         {kept("id"_L1, "INTEGER PRIMARY KEY"), read("cod_categoria"_L1, "INTEGER"),
          read("fase"_L1, "INTEGER"), read("repesca"_L1, "INTEGER"), kept("dorsal"_L1, "INTEGER")}},
        {kCategorias,
         {read(kCodigo, "INTEGER PRIMARY KEY"), kept("descripcion"_L1, "TEXT"),
          read(kIdCategoria, "TEXT"), read("dorsales_tanda"_L1, "INTEGER"),
          read("rec_parcial_bailes"_L1, "INTEGER")}},
        {kCompeticiones, competitionColumns()},
        {kCfg,
         {read("variable"_L1, "TEXT"), read("valor"_L1, "TEXT"), kept("descripcion"_L1, "TEXT"),
          kept("defecto"_L1, "TEXT")}},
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

std::optional<QChar> categoryLetter(QStringView idCategoria) {
    if (idCategoria.size() != 1)
        return std::nullopt;
    const QChar letter = idCategoria.front().toUpper();
    if (letter < QLatin1Char(kFirstCategoryLetter) || letter > QLatin1Char(kLastCategoryLetter))
        return std::nullopt;
    return letter;
}

QString timingColumn(TimingRound round, QChar letter) {
    return (round == TimingRound::Final ? QStringLiteral("Final") : QStringLiteral("Elim")) +
           letter;
}

QStringList timingColumns() {
    QStringList columns;
    for (const TimingRound round : {TimingRound::Final, TimingRound::Elim}) {
        for (char letter = kFirstCategoryLetter; letter <= kLastCategoryLetter; ++letter)
            columns << timingColumn(round, QLatin1Char(letter));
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

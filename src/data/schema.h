#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvelo::schema {

// The tables of the competition database and their columns, written once: a new database is
// created from them, the check looks for the columns the board reads, and the demo generator
// fills them.
inline constexpr QLatin1StringView kTarvelo{"tarvelo"};
inline constexpr QLatin1StringView kTarveloGenerado{"TarveloGenerado"};
inline constexpr QLatin1StringView kPuntuaciones{"puntuaciones"};
inline constexpr QLatin1StringView kDorsales{"dorsales"};
inline constexpr QLatin1StringView kCategorias{"categorias"};
inline constexpr QLatin1StringView kCompeticiones{"competiciones"};
inline constexpr QLatin1StringView kCfg{"cfg"};

// The round number of a schedule entry that receives no scores of its own (an opening, a break,
// the trophies): it stays pending until a later appearance has a score.
inline constexpr qint16 kRonda99 = 99;

enum class ColumnUse {
    Read,   // the board reads it: without it the board fails
    Timing, // a timing column of `competiciones`: without it a round counts 7 minutes
    Kept    // made in a new database for the scoring program's sake; the board never reads it
};

// Columns that the board's statements and the check name on their own.
inline constexpr QLatin1StringView kHora{"hora"};   // a schedule row's time
inline constexpr QLatin1StringView kGrupo{"grupo"}; // the group's name, what the board shows
inline constexpr QLatin1StringView kCodCompeticion{
    "cod_competicion"};                               // a schedule row's competition
inline constexpr QLatin1StringView kCodigo{"codigo"}; // the key of competitions and categories
inline constexpr QLatin1StringView kIdCategoria{"id_categoria"}; // a category's letter

struct Column {
    QString name;
    QString type; // SQLite column definition
    ColumnUse use;
    bool inPendingQuery = false; // compared by the pending-groups query
    QString label = {};          // how the check's findings name it when they point at a row
};

struct Table {
    QLatin1StringView name;
    QList<Column> columns;

    // The columns of one use, in table order.
    QStringList columnsOf(ColumnUse use) const;
    // The columns the pending-groups query compares, in table order.
    QStringList pendingQueryColumns() const;
    // The columns that have a label, in table order.
    QList<Column> labelledColumns() const;
};

// Every table the board reads, the schedule first.
const QList<Table>& tables();

// The table of that name in the catalogue; a name outside it is a programming error (failure).
const Table& table(QLatin1StringView name);

// "CREATE TABLE name (column type, ...)".
QString createTableSql(const Table& table);

// "INSERT INTO name (a, b) VALUES (?, ?)" for columns of the catalogue's table; a column the
// catalogue does not hold is a failure, so that a fill and the schema cannot drift apart.
QString insertSql(QLatin1StringView table, const QStringList& columns);

struct Index {
    const char* name;
    const char* table;
    const char* createSql;
    const char* purpose;
};

// The indexes the board's queries need. Without the one on the packed round number of the
// scores, the round-99 test of the pending-groups query scans every score for every entry.
const QList<Index>& recommendedIndexes();

// The category-letter scheme of the timing columns. A category's letter (`id_categoria`, A to
// I) names two columns of `competiciones`: the minutes of its final ("Final" and the letter) and
// of one heat of its elimination rounds ("Elim" and the letter).
enum class TimingRound { Final, Elim };
inline constexpr char kFirstCategoryLetter = 'A';
inline constexpr char kLastCategoryLetter = 'I';

// The letter of an `id_categoria`: the text upper-cased when it is one of A to I; nothing
// otherwise. Only these nine letters ever reach a column name.
std::optional<QChar> categoryLetter(QStringView idCategoria);

// "FinalA", "ElimI", ...
QString timingColumn(TimingRound round, QChar letter);

// The eighteen timing columns of `competiciones`: every Final column, then every Elim column.
QStringList timingColumns();

// Creates a new, empty competition database file (SQLite, WAL journal) with every table and
// column of the catalogue, the recommended indexes and one `cfg` row per setting, holding its
// typical value. An existing
// file is never touched: creating over it is a failure.
void createCompetitionDatabase(const QString& path);

} // namespace tarvelo::schema

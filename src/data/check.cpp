/*
 * Examines a competition database and reports what would stop or mislead the board, as Spanish
 * findings that are either problems or advice; it can also create recommended indexes that are
 * absent from a SQLite database. The check is one pass over shared state: the list of table names
 * comes first, then the `cfg` values, from which come the competition code and the choice of
 * schedule. The later steps (tables, competition, schedule rows, the board's statements, query
 * time and indexes) read that state, so they must follow. A failure inside one step becomes a
 * finding and the next step still runs. Index creation stands apart: it takes nothing from the
 * check and returns an outcome for each index it found absent.
 */
#include "data/check.h"

#include "data/database.h"
#include "data/queries.h"
#include "data/schema.h"
#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "diag/failure.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace tarvelo {

namespace {

using Kind = Finding::Kind;
using schema::ColumnUse;
using settings::ReadAs;

// The marks make stray spaces visible in a message: a value of space and S shows as « S».
QString quoted(const QString& text) {
    return QStringLiteral("«") + text + QStringLiteral("»");
}

// Good for one run: the steps fill the members as they go and nothing resets them, so a second
// `run` would list the earlier findings again.
class Checker {
public:
    Checker(Database& db, std::chrono::milliseconds slowQuery) : m_db(db), m_slowQuery(slowQuery) {}

    QList<Finding> run() {
        guarded(QStringLiteral("las tablas"), [this] { readTables(); });
        // The configuration decides whether the generated schedule is read, so it is read
        // first; its findings are listed after those of the tables.
        guarded(QStringLiteral("la tabla cfg"), [this] { checkConfiguration(); });
        // Takes out what has been found so far and leaves the list empty, so that `checkTables`
        // writes at the front; the saved findings are appended right after it. A failure while
        // reading the table names is among those saved, so it too is listed after the tables.
        QList<Finding> configuration = std::exchange(m_findings, {});
        guarded(QStringLiteral("las tablas"), [this] { checkTables(); });
        m_findings += configuration;
        guarded(QStringLiteral("la competición"), [this] { checkCompetition(); });
        guarded(QStringLiteral("la programación"), [this] { checkSchedule(); });
        guarded(QStringLiteral("las consultas del tablero"), [this] { checkBoardStatements(); });
        guarded(QStringLiteral("los índices"), [this] { checkQueryAndIndexes(); });
        return m_findings;
    }

private:
    // Both append in the order of the calls, which is the order the caller sees. A lack that the
    // present configuration does not feel, such as an unused generated schedule, goes to `advice`
    // instead.
    void problem(const QString& text) { m_findings.append({Kind::Problem, text}); }
    void advice(const QString& text) { m_findings.append({Kind::Advice, text}); }

    // Turns a `Failure` into one problem so that the remaining steps still run; findings the step
    // made before it failed are kept. Exceptions of other types pass through. `what` is set in the
    // middle of a Spanish sentence, so it brings its own article.
    template <typename F>
    void guarded(const QString& what, F&& step) {
        try {
            step();
        } catch (const Failure& failure) {
            // The three texts go in one `arg` call, which replaces the markers in a single pass: a
            // "%1" inside the driver's text is left as it is. Chained calls would replace it.
            problem(QStringLiteral("No se pudo comprobar %1: %2 (%3). Revise la base de datos.")
                        .arg(what, failure.description(), QString::number(failure.number())));
        }
    }

    // Views count as tables here, since the board can read from either. `table` and `hasColumns`
    // search this list, so it must be filled before any other step.
    void readTables() {
        const QSqlDatabase connection = m_db.connection();
        m_tables = connection.tables(QSql::Tables) + connection.tables(QSql::Views);
    }

    // The table's name as the database spells it, or a null text when there is none.
    QString table(const QString& wanted) const {
        // The first match wins when two names differ only in case. Callers test the result with
        // `isNull` and put the returned spelling, not the wanted one, in their lookups.
        for (const QString& name : m_tables) {
            if (name.compare(wanted, Qt::CaseInsensitive) == 0)
                return name;
        }
        return {};
    }

    // False for a missing table as well as for a missing column, so callers need no separate test.
    // Column names are matched without regard to case, as `QSqlRecord` does.
    bool hasColumns(const QString& wanted, const QStringList& columns) const {
        const QString name = table(wanted);
        if (name.isNull())
            return false;
        const QSqlRecord record = m_db.connection().record(name);
        for (const QString& column : columns) {
            if (!record.contains(column))
                return false;
        }
        return true;
    }

    // The value of a variable as the board reads it (the first row of its query, Null as the
    // empty text) and how many rows carry the name; nothing when there is no row.
    std::optional<QString> cfgValue(const QString& name, qsizetype* rows = nullptr) {
        // The name is bound rather than written into the text. There is no ORDER BY, so with
        // repeated rows the one that counts is whichever the database returns first.
        QSqlQuery query = m_db.prepare(QStringLiteral("SELECT valor FROM cfg WHERE variable = ?"));
        query.addBindValue(name);
        const Recordset result = m_db.openRecordset(query);
        if (rows != nullptr)
            *rows = result.rowCount();
        if (result.eof())
            return std::nullopt;
        return values::textOf(result.field(0));
    }

    // Goes through the settings catalogue, not the rows of `cfg`, so variables that the catalogue
    // does not list go unmentioned. When it returns early, `m_values` and the code stay empty: the
    // generated schedule counts as not selected and the rows of `tarvelo` are not filtered.
    void checkConfiguration() {
        if (!hasColumns(schema::kCfg, schema::table(schema::kCfg).columnsOf(ColumnUse::Read)))
            return; // the table check says what is missing
        for (const settings::Setting& setting : settings::all()) {
            const QString name = setting.name;
            qsizetype rows = 0;
            const std::optional<QString> value = cfgValue(name, &rows);
            if (!value) {
                problem(QStringLiteral("Falta la variable %1 en la tabla cfg (%2): añada la fila "
                                       "con variable = '%1' y valor = '%3'.")
                            .arg(name, setting.descriptionText(), setting.typicalValue()));
                continue;
            }
            // Only advice, because the first row still gives a usable value; that value is then
            // checked like any other.
            if (rows > 1) {
                advice(QStringLiteral("La variable %1 aparece %2 veces en cfg y solo cuenta la "
                                      "primera (valor %3): borre las filas repetidas.")
                           .arg(name, QString::number(rows), quoted(*value)));
            }
            // Stored before it is checked, and as written: `readsGeneratedSchedule` compares the
            // raw text, so a flag reported as badly written must still read there as not set.
            m_values.insert(name, *value);
            checkValue(setting, *value);
        }
    }

    // The number passed to `checkNumber` is the width in bits, and 0 asks only for a finite
    // number. A setting read as text accepts anything.
    void checkValue(const settings::Setting& setting, const QString& value) {
        const QString name = setting.name;
        switch (setting.readAs) {
        case ReadAs::Text:
            break;
        case ReadAs::Flag:
            checkWord(name, value, setting.word);
            break;
        case ReadAs::Whole16:
            checkNumber(setting, value, 16);
            break;
        case ReadAs::Whole32:
            checkNumber(setting, value, 32);
            break;
        case ReadAs::Number:
            checkNumber(setting, value, 0);
            break;
        case ReadAs::Code:
            checkCode(name, value);
            break;
        }
    }

    // A flag or mode is compared exactly; a value that was plainly meant as the word but is
    // written otherwise ("s", " S", "si", "auto", "n", "No") silently reads as the opposite.
    // Other texts are the legitimate "no" (manual mode for Control_tarvelo).
    void checkWord(const QString& name, const QString& value, const QString& word) {
        if (values::isExactly(value, word))
            return;
        const QString trimmed = value.trimmed();
        // A one-letter word is matched by its first letter, a longer one as a whole. With the word
        // "S", the value "si " is trimmed to "si", starts with that letter and is reported; "N"
        // does not and passes as a deliberate no. Trimming is for this guess only, as the exact
        // comparison above has already failed.
        const bool meantAsWord = word.size() == 1 ? trimmed.startsWith(word, Qt::CaseInsensitive)
                                                  : trimmed.compare(word, Qt::CaseInsensitive) == 0;
        if (!meantAsWord)
            return;
        problem(QStringLiteral("%1 vale %2, que el tablero no lee como \"%3\" (lo compara "
                               "exactamente, con mayúsculas y sin espacios): escriba %3.")
                    .arg(name, quoted(value), word));
    }

    // The leading number of the text as a whole number of `bits` (0: a number of any size),
    // within the range the setting accepts.
    void checkNumber(const settings::Setting& setting, const QString& value, int bits) {
        const QString name = setting.name;
        const QString example = setting.typicalValue();
        // Has to come before the conversion: such a text reads as 0, which could fit the range and
        // hide the mistake.
        if (!values::startsWithNumber(value)) {
            problem(QStringLiteral("%1 vale %2, que no empieza por un número y el tablero lo lee "
                                   "como 0: escriba un número, por ejemplo %3.")
                        .arg(name, quoted(value), example));
            return;
        }
        // Stays empty when `bits` is 0, and so the range test at the end is skipped for numbers of
        // any size.
        std::optional<qint64> whole;
        // All three ways of not fitting end in the same catch. With 16 bits, "40000" exceeds 32767
        // and is reported with the 16-bit range. For `bits` 0 there is no conversion that could
        // fail, so an infinite value raises the failure by hand; its text is not used.
        try {
            const double number = values::leadingNumber(value);
            if (bits == 16)
                whole = values::wholeNumber16(number);
            else if (bits == 32)
                whole = values::wholeNumber32(number);
            else if (!std::isfinite(number))
                throw ownFailure(FailureNumber::Overflow, QString());
        } catch (const Failure&) {
            const QString range = bits == 16   ? QStringLiteral("un entero de 16 bits, de -32768 "
                                                                  "a 32767")
                                  : bits == 32 ? QStringLiteral("un entero de 32 bits, de "
                                                                "-2147483648 a 2147483647")
                                               : QStringLiteral("un número");
            problem(QStringLiteral("%1 vale %2, que no cabe en %3 y hace fallar al tablero: "
                                   "escriba un número menor, por ejemplo %4.")
                        .arg(name, quoted(value), range, example));
            return;
        }
        // Reached only by a value that fits its width. Both ends of the interval are accepted: a
        // value equal to `lowest` or `highest` passes.
        if (whole && setting.accepted &&
            (*whole < setting.accepted->lowest || *whole > setting.accepted->highest)) {
            problem(QStringLiteral("%1 vale %2: %3; escriba un valor en ese intervalo, por "
                                   "ejemplo %4.")
                        .arg(name, quoted(value), QString::fromUtf8(setting.accepted->outside),
                             example));
        }
    }

    // Sets two members with different demands. "12" fills both `m_codeText` and `m_code`. "40000"
    // is a plain whole number but exceeds 32767, so only `m_codeText` is filled. "12a" fills
    // neither. Later steps test the member that matches what they need.
    void checkCode(const QString& name, const QString& value) {
        if (!values::isPlainWholeNumber(value)) {
            problem(QStringLiteral("%1 vale %2, que no es un número entero: la consulta de grupos "
                                   "pendientes fallará; escriba el código de la competición, "
                                   "solo cifras.")
                        .arg(name, quoted(value)));
            return;
        }
        try {
            m_code = values::competitionCode(value);
        } catch (const Failure&) {
            problem(QStringLiteral("%1 vale %2, que no cabe en un entero de 16 bits: el retraso "
                                   "no se calculará; use un código de -32768 a 32767.")
                        .arg(name, quoted(value)));
        }
        // Kept even when the 16-bit conversion failed, because the pending-groups query is built
        // from the text and can still be run and timed.
        m_codeText = value;
    }

    // The generated schedule is read only when the configuration selects it.
    bool readsGeneratedSchedule() const {
        return !values::isExactly(m_values.value(settings::kGenerarTarvelo), u"S") &&
               values::isExactly(m_values.value(settings::kTarveloGenerado), u"S");
    }

    void checkTables() {
        for (const schema::Table& wanted : schema::tables()) {
            const QString wantedName = wanted.name;
            // The generated schedule is the one table whose absence can be harmless. While the
            // configuration does not select it, its missing table or columns are listed as advice.
            const bool optional =
                wanted.name == schema::kTarveloGenerado && !readsGeneratedSchedule();
            const QString name = table(wantedName);
            if (name.isNull()) {
                const QString text =
                    QStringLiteral("Falta la tabla %1, que lee el tablero: use la base de datos "
                                   "completa de la competición o cree la tabla.")
                        .arg(wantedName);
                if (optional)
                    advice(text + QStringLiteral(" Ahora no hace falta: la configuración no "
                                                 "pide la programación generada."));
                else
                    problem(text);
                // Without the table there are no columns to look up, and listing them all would
                // bury the one finding that matters.
                continue;
            }
            const QSqlRecord record = m_db.connection().record(name);
            // Covers just the columns marked `Read`. The timing columns are left to
            // `checkCompetition`, which can say what their absence does to the delay.
            for (const QString& column : wanted.columnsOf(ColumnUse::Read)) {
                if (record.contains(column))
                    continue;
                const QString text = QStringLiteral("Falta la columna %1 en la tabla %2, que lee "
                                                    "el tablero: añádala a la tabla.")
                                         .arg(column, name);
                if (optional)
                    advice(text);
                else
                    problem(text);
            }
        }
    }

    void checkCompetition() {
        const QString name = table(schema::kCompeticiones);
        if (name.isNull())
            return;
        const QSqlRecord record = m_db.connection().record(name);
        // A missing timing column does not stop the board: the rounds count 7 minutes instead, so
        // the delay is wrong without any error. The last character of the column's name is the
        // category letter shown in the message.
        for (const QString& column :
             schema::table(schema::kCompeticiones).columnsOf(ColumnUse::Timing)) {
            if (!record.contains(column)) {
                problem(QStringLiteral("Falta la columna de tiempos %1 en competiciones: las "
                                       "rondas de las categorías %2 contarán 7 minutos al "
                                       "calcular el retraso; añada la columna con sus minutos.")
                            .arg(column, column.right(1)));
            }
        }
        // The code is compared as a 16-bit number, so one that did not fit has been reported
        // already and is not looked up.
        if (!m_code || !record.contains(schema::kCodigo))
            return;
        // Table and column names cannot be bound as parameters, so they are written into the text;
        // the code is bound.
        QSqlQuery query = m_db.prepare(
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(name, schema::kCodigo));
        query.addBindValue(static_cast<int>(*m_code));
        // COUNT(*) returns one row even when nothing matches, which is why the field is read
        // without asking for `eof` first.
        if (m_db.openRecordset(query).field(0).toLongLong() == 0) {
            problem(QStringLiteral("No hay ninguna competición con codigo = %1 en competiciones "
                                   "(tarvelo_codcompeticion): corrija el código o dé de alta la "
                                   "competición.")
                        .arg(m_codeText));
        }
    }

    void checkSchedule() {
        checkScheduleRows(schema::kTarvelo, true);
        if (readsGeneratedSchedule())
            checkScheduleRows(schema::kTarveloGenerado, false);
    }

    // Scheduled times that are not times of day and rows without a group: in `tarvelo` those of
    // the competition shown (all rows when the code is unusable), in `TarveloGenerado` all.
    void checkScheduleRows(QLatin1StringView wanted, bool byCompetition) {
        const QString name = table(wanted);
        if (name.isNull() || !hasColumns(wanted, {schema::kHora, schema::kGrupo}))
            return;
        // All columns are fetched because `describeRow` picks whichever labelled columns the table
        // happens to have.
        QString sql = QStringLiteral("SELECT * FROM %1").arg(name);
        // Tests whether there is a code, not its value, so a code of 0 still filters. If the code
        // or its column is missing, the rows of every competition are examined.
        const bool filter =
            byCompetition && m_code && hasColumns(wanted, {schema::kCodCompeticion});
        if (filter)
            sql += QStringLiteral(" WHERE %1 = ?").arg(schema::kCodCompeticion);
        QSqlQuery query = m_db.prepare(sql);
        if (filter)
            query.addBindValue(static_cast<int>(*m_code));
        Recordset rows = m_db.openRecordset(query);

        // Keeps a badly filled schedule from flooding the list. With 13 bad times, 10 are
        // described one by one and the closing line speaks of the other 3.
        constexpr int kShown = 10; // per kind; the rest are counted in one line
        int badTimes = 0;
        int noGroup = 0;
        for (; !rows.eof(); rows.moveNext()) {
            const QVariant& hora = rows.field(QString(schema::kHora));
            const QVariant& grupo = rows.field(QString(schema::kGrupo));
            // The two tests are independent, so a row with a bad time and no group gives two
            // findings. The counters keep rising past the limit, since the closing lines need the
            // full totals.
            if (!timeofday::parse(hora)) {
                if (++badTimes <= kShown) {
                    problem(
                        QStringLiteral("%1: la hora %2 de %3 no es una hora del día: escriba "
                                       "la hora como HH:MM.")
                            .arg(name, quoted(hora.toString()), describeRow(wanted, rows, false)));
                }
            }
            // A group of nothing but spaces counts as none, because the board would show a blank.
            if (grupo.isNull() || grupo.toString().trimmed().isEmpty()) {
                if (++noGroup <= kShown) {
                    problem(QStringLiteral("%1: %2 no tiene grupo: escriba el nombre del grupo, "
                                           "que es lo que muestra el tablero.")
                                .arg(name, describeRow(wanted, rows, true)));
                }
            }
        }
        if (badTimes > kShown) {
            problem(QStringLiteral("%1: otras %2 filas tienen una hora que no es una hora del "
                                   "día: escríbalas como HH:MM.")
                        .arg(name, QString::number(badTimes - kShown)));
        }
        if (noGroup > kShown) {
            problem(QStringLiteral("%1: otras %2 filas no tienen grupo: escriba su nombre.")
                        .arg(name, QString::number(noGroup - kShown)));
        }
    }

    // The row named by the columns that tell it apart (those the catalogue labels); the time
    // only when it is not the fault.
    static QString describeRow(QLatin1StringView wanted, const Recordset& rows, bool withTime) {
        QStringList parts;
        for (const schema::Column& column : schema::table(wanted).labelledColumns()) {
            if ((!withTime && column.name == schema::kHora) ||
                !rows.columns().contains(column.name, Qt::CaseInsensitive))
                continue;
            const QVariant& value = rows.field(column.name);
            if (!value.isNull() && !value.toString().isEmpty())
                parts << column.label + QLatin1Char(' ') + value.toString();
        }
        return parts.isEmpty() ? QStringLiteral("una fila")
                               : QStringLiteral("la fila (") + parts.join(QStringLiteral(", ")) +
                                     QLatin1Char(')');
    }

    // The board's own statements, as it writes them: a name that the database does not fold as
    // the board writes it (a table or column created with quotes on PostgreSQL, "FinalE") is
    // found above whatever its case, but fails here with the server's message.
    void checkBoardStatements() {
        if (m_code && !table(schema::kCompeticiones).isNull() &&
            !table(schema::kCategorias).isNull()) {
            // The letters the board reads columns for, each once.
            QList<QChar> letters;
            // Identifiers that yield no letter are skipped, and different identifiers can yield
            // the same one, so DISTINCT alone does not prevent repeats.
            for (Recordset rs =
                     m_db.openRecordset(QStringLiteral("SELECT DISTINCT %1 FROM %2")
                                            .arg(schema::kIdCategoria, schema::kCategorias));
                 !rs.eof(); rs.moveNext()) {
                const std::optional<QChar> letter =
                    schema::categoryLetter(values::textOf(rs.field(0)));
                if (letter && !letters.contains(*letter))
                    letters << *letter;
            }
            // Puts the findings in letter order, whatever order the database returned the
            // categories in.
            std::sort(letters.begin(), letters.end());
            const QSqlRecord record = m_db.connection().record(table(schema::kCompeticiones));
            for (const QChar letter : letters) {
                for (const auto round : {schema::TimingRound::Final, schema::TimingRound::Elim}) {
                    const QString column = schema::timingColumn(round, letter);
                    if (!record.contains(column))
                        continue; // already reported as missing
                    // As the board writes it (the round's duration).
                    const QString sql = QStringLiteral("SELECT ") + column +
                                        QStringLiteral(" FROM competiciones WHERE codigo = ") +
                                        QString::number(*m_code);
                    try {
                        m_db.openRecordset(sql);
                    } catch (const Failure& failure) {
                        // The letter goes in first, by itself; the next call fills the lowest
                        // markers left, so %2 takes the statement and %3 the description.
                        problem(QStringLiteral("La lectura de minutos de la categoría %1 falla "
                                               "(%2): %3. Las rondas contarán 7 minutos; "
                                               "revise el nombre de la columna.")
                                    .arg(letter)
                                    .arg(sql, failure.description()));
                    }
                }
            }
        }
        // A missing table or column is reported above, once.
        if (hasColumns(schema::kTarveloGenerado,
                       schema::table(schema::kTarveloGenerado).columnsOf(ColumnUse::Read))) {
            const QString sql = QString::fromLatin1(kConsultaGenerada);
            try {
                m_db.openRecordset(sql);
            } catch (const Failure& failure) {
                const QString text = QStringLiteral("La consulta de la programación generada "
                                                    "falla (%1): %2. Revise el nombre de la tabla "
                                                    "y sus columnas.")
                                         .arg(sql, failure.description());
                if (readsGeneratedSchedule())
                    problem(text);
                else
                    advice(text);
            }
        }
    }

    // The names of the indexes of the database, when it can tell: SQLite's own list, or
    // PostgreSQL's `pg_indexes` (through QPSQL or ODBC); nothing otherwise.
    std::optional<QStringList> indexNames() {
        const QString sql =
            m_db.is(BackendKind::Sqlite)
                ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'")
                : QStringLiteral("SELECT indexname FROM pg_indexes");
        QStringList present;
        try {
            for (Recordset names = m_db.openRecordset(sql); !names.eof(); names.moveNext())
                present << names.field(0).toString();
        } catch (const Failure&) {
            // On SQLite the list should be readable, so a failure there is a real one and goes on
            // to `guarded`, which ends the index step with a problem.
            if (m_db.is(BackendKind::Sqlite))
                throw;
            return std::nullopt; // not PostgreSQL
        }
        return present;
    }

    // The recommended indexes that the database lacks (by name: an index with the name counts
    // as present, whatever its columns), on tables that exist.
    QList<schema::Index> missingIndexes(const QStringList& present) {
        // Names are compared without regard to case because PostgreSQL folds unquoted names to
        // lower case. Indexes on absent tables are left out, as they could not be created.
        QList<schema::Index> missing;
        for (const schema::Index& index : schema::recommendedIndexes()) {
            if (!table(QString::fromLatin1(index.table)).isNull() &&
                !present.contains(QString::fromLatin1(index.name), Qt::CaseInsensitive))
                missing << index;
        }
        return missing;
    }

    // Times the query before listing the missing indexes, so that an index that may explain a slow
    // query is named as part of that problem and not repeated as advice.
    void checkQueryAndIndexes() {
        const std::optional<QStringList> present = indexNames();
        // Also empty when the indexes cannot be listed, so `present` has to be consulted before
        // saying that nothing is missing.
        const QList<schema::Index> missing =
            present ? missingIndexes(*present) : QList<schema::Index>();

        // The indexes that serve the pending-groups query are those on its two tables.
        QStringList fixers;
        for (const schema::Index& index : missing) {
            const QString indexTable = QString::fromLatin1(index.table);
            if (indexTable == schema::kPuntuaciones || indexTable == schema::kTarvelo)
                fixers << QString::fromLatin1(index.name);
        }

        bool slow = false;
        // The query is run only if it has a code and all its columns; otherwise it would fail for
        // a reason that the earlier steps look for. A code too large for 16 bits does not prevent
        // it.
        const bool runnable =
            !m_codeText.isEmpty() &&
            hasColumns(schema::kTarvelo, schema::table(schema::kTarvelo).pendingQueryColumns()) &&
            hasColumns(schema::kPuntuaciones,
                       schema::table(schema::kPuntuaciones).pendingQueryColumns());
        if (runnable) {
            const QString sql = sConsultaPendientes(m_codeText, m_codeText);
            // The best of three runs: the board runs the query at every refresh, so what counts
            // is a warm run, not the first one (on PostgreSQL its JIT compilation alone can take
            // tens of milliseconds).
            std::optional<Recordset> result;
            // Starts at the largest value so that the first run always replaces it.
            qint64 elapsed = std::numeric_limits<qint64>::max();
            try {
                for (int run = 0; run < 3; ++run) {
                    QElapsedTimer timer;
                    timer.start();
                    result = m_db.openRecordset(sql);
                    elapsed = std::min(elapsed, timer.nsecsElapsed());
                }
            } catch (const Failure& failure) {
                // An earlier run may have succeeded before this one failed. Clearing its result
                // keeps the failing query from being reported as slow too.
                result.reset();
                problem(QStringLiteral("La consulta de grupos pendientes falla: %1. Corrija las "
                                       "tablas tarvelo y puntuaciones.")
                            .arg(failure.description()));
            }
            // Compared in nanoseconds, and only more than the limit counts as slow. With a limit
            // of 50 ms (50000000 ns) and runs of 90, 62.34 and 65 ms, the smallest, 62340000 ns,
            // exceeds it and the message says 62.3 ms.
            const qint64 limit =
                std::chrono::duration_cast<std::chrono::nanoseconds>(m_slowQuery).count();
            if (result && elapsed > limit) {
                slow = true;
                const QString took =
                    QStringLiteral("La consulta de grupos pendientes tarda %1 ms (más de %2 ms, "
                                   "con %3 grupos pendientes)")
                        .arg(QString::number(static_cast<double>(elapsed) / 1e6, 'f', 1),
                             QString::number(m_slowQuery.count()),
                             QString::number(result->rowCount()));
                // The order of the cases matters: `fixers` is empty both when nothing is missing
                // and when the indexes could not be listed, so the second must be told apart
                // before the load or the network is blamed.
                if (!fixers.isEmpty())
                    problem(took + QStringLiteral(": falta el índice %1; créelo con tarvelo "
                                                  "--create-indexes.")
                                       .arg(fixers.join(QStringLiteral(", "))));
                else if (!present)
                    problem(took + QStringLiteral(": no se puede saber si falta algún índice "
                                                  "recomendado en %1; pida al administrador que "
                                                  "lo compruebe (tarvelo --create-indexes "
                                                  "muestra las sentencias).")
                                       .arg(m_db.shownAs()));
                else
                    problem(took + QStringLiteral(": no falta ningún índice recomendado; revise "
                                                  "la carga del equipo o la red hasta la base de "
                                                  "datos."));
            }
        }

        // One advice stands for the whole list here, since no index can be named as missing.
        if (!present) {
            advice(QStringLiteral("Los índices no se pueden comprobar en %1: pida al "
                                  "administrador que cree los recomendados (tarvelo "
                                  "--create-indexes muestra las sentencias).")
                       .arg(m_db.shownAs()));
            return;
        }
        for (const schema::Index& index : missing) {
            const QString indexName = QString::fromLatin1(index.name);
            // Applies only to indexes on the query's two tables; one missing elsewhere still gets
            // its own advice after a slow query.
            if (slow && fixers.contains(indexName))
                continue; // already named in the slow-query finding
            advice(QStringLiteral("Falta el índice recomendado %1 en %2 (%3): créelo con "
                                  "tarvelo --create-indexes.")
                       .arg(indexName, QString::fromLatin1(index.table),
                            QString::fromUtf8(index.purpose)));
        }
    }

    // A reference, not owned: the database must outlive the checker.
    Database& m_db;
    std::chrono::milliseconds m_slowQuery;
    QList<Finding> m_findings;
    // Tables and views, in the database's own spelling.
    QStringList m_tables;
    // The first `cfg` value for each variable found, unchecked and as written. Variables without a
    // row are absent.
    QHash<QString, QString> m_values;
    QString m_codeText;           // the code when it is a plain whole number
    std::optional<qint16> m_code; // the same, when it also fits 16 bits
};

} // namespace

// A `Failure` raised within a step comes back as a finding, so the caller learns of an unreadable
// table from the list and not from an exception.
QList<Finding> checkCompetitionDatabase(Database& db, std::chrono::milliseconds slowQuery) {
    return Checker(db, slowQuery).run();
}

// For SQLite only, as it reads `sqlite_master`. That read has no guard, so its failure reaches the
// caller. Indexes already present leave no entry: an empty result means that there was nothing to
// create.
QList<IndexCreation> createMissingIndexes(Database& db) {
    // Real tables only, unlike the checker's list: SQLite cannot index a view, so a view under a
    // table's name gives `TableMissing`.
    const QStringList tables = db.connection().tables(QSql::Tables);
    QStringList present;
    Recordset names =
        db.openRecordset(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    for (; !names.eof(); names.moveNext())
        present << names.field(0).toString();

    QList<IndexCreation> outcomes;
    for (const schema::Index& index : schema::recommendedIndexes()) {
        if (present.contains(QString::fromLatin1(index.name), Qt::CaseInsensitive))
            continue;
        if (!tables.contains(QString::fromLatin1(index.table), Qt::CaseInsensitive)) {
            outcomes.append({index, IndexCreation::Outcome::TableMissing, {}});
            continue;
        }
        // Caught for each index, so that one refused statement is recorded with its reason and the
        // rest are still attempted.
        try {
            db.execute(QString::fromLatin1(index.createSql));
            outcomes.append({index, IndexCreation::Outcome::Created, {}});
        } catch (const Failure& failure) {
            outcomes.append({index, IndexCreation::Outcome::Failed, failure.description()});
        }
    }
    return outcomes;
}

} // namespace tarvelo

#include "data/check.h"

#include "data/database.h"
#include "data/profile.h"
#include "data/queries.h"
#include "data/schema.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "diag/failure.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlRecord>

#include <optional>
#include <utility>

namespace tarvelo {

namespace {

using Kind = Finding::Kind;

// The columns the board reads, table by table. The timing columns of `competiciones` are
// checked on their own, with a message that says what their absence costs.
struct TableColumns {
    const char* table;
    QStringList columns;
};

const QList<TableColumns>& tablesTheBoardReads() {
    static const QList<TableColumns> tables = {
        {"tarvelo",
         {"cod_competicion", "hora", "numfase", "repesca", "cod_categoria", "grupo", "fase",
          "inicio_sesion"}},
        {"TarveloGenerado",
         {"posicion", "hora", "numfase", "repesca", "cod_categoria", "grupo", "fase",
          "inicio_sesion"}},
        {"puntuaciones", {"cod_categoria", "fase", "repesca"}},
        {"dorsales", {"cod_categoria", "fase", "repesca"}},
        {"categorias", {"codigo", "id_categoria", "dorsales_tanda", "rec_parcial_bailes"}},
        {"competiciones", {"codigo", "descripcion"}},
        {"cfg", {"variable", "valor"}},
    };
    return tables;
}

// How the board reads each configuration variable.
enum class Rule { Text, Word, Whole16, Whole32, Interval, Number, Number16, Code };

struct VariableRule {
    Rule rule;
    QString word; // for Rule::Word: the exact word the board compares with
};

VariableRule ruleFor(const QString& name) {
    static const QHash<QString, VariableRule> rules = {
        {QStringLiteral("Control_tarvelo"), {Rule::Word, QStringLiteral("Auto")}},
        {QStringLiteral("num_grupos_letrero"), {Rule::Whole16, {}}},
        {QStringLiteral("retraso_letrero"), {Rule::Whole16, {}}},
        {QStringLiteral("avance_letrero"), {Rule::Whole16, {}}},
        {QStringLiteral("lineas_letrero"), {Rule::Whole16, {}}},
        {QStringLiteral("tam_fuente_letrero"), {Rule::Whole16, {}}},
        {QStringLiteral("avanzar_grupo"), {Rule::Word, QStringLiteral("S")}},
        {QStringLiteral("intervalo_letrero"), {Rule::Interval, {}}},
        {QStringLiteral("contador_prox_grupos"), {Rule::Whole32, {}}},
        {QStringLiteral("generar_tarvelo"), {Rule::Word, QStringLiteral("S")}},
        {QStringLiteral("tarvelo_generado"), {Rule::Word, QStringLiteral("S")}},
        {QStringLiteral("tarvelo_codcompeticion"), {Rule::Code, {}}},
        {QStringLiteral("msg_bienvenida"), {Rule::Text, {}}},
        {QStringLiteral("dif_hora"), {Rule::Number16, {}}},
        {QStringLiteral("act_tarvelo_auto"), {Rule::Word, QStringLiteral("N")}},
        {QStringLiteral("retraso_auto"), {Rule::Word, QStringLiteral("S")}},
        {QStringLiteral("retraso_defecto"), {Rule::Number, {}}},
    };
    return rules.value(name, VariableRule{Rule::Text, {}});
}

// True when the text begins with a number as the board reads numbers: blanks, tabs and line
// feeds aside, an optional sign and a digit (or a point and a digit), or &H / &O and a digit.
bool startsWithNumber(QStringView text) {
    QString compact;
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            compact.append(c);
    }
    auto isDigitOf = [](QChar c, int base) {
        const int value = c.isDigit() ? c.digitValue()
                          : (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'))
                              ? c.toUpper().unicode() - u'A' + 10
                              : -1;
        return value >= 0 && value < base && (c.unicode() < 128);
    };
    if (compact.size() >= 3 && compact[0] == QLatin1Char('&')) {
        const QChar kind = compact[1].toUpper();
        const int base = kind == QLatin1Char('H') ? 16 : kind == QLatin1Char('O') ? 8 : 0;
        return base != 0 && isDigitOf(compact[2], base);
    }
    qsizetype i = 0;
    if (i < compact.size() && (compact[i] == QLatin1Char('+') || compact[i] == QLatin1Char('-')))
        ++i;
    if (i < compact.size() && compact[i] == QLatin1Char('.'))
        ++i;
    return i < compact.size() && isDigitOf(compact[i], 10);
}

QString quoted(const QString& text) {
    return QStringLiteral("«") + text + QStringLiteral("»");
}

class Checker {
public:
    Checker(Database& db, std::chrono::milliseconds slowQuery) : m_db(db), m_slowQuery(slowQuery) {}

    QList<Finding> run() {
        guarded(QStringLiteral("las tablas"), [this] { readTables(); });
        // The configuration decides whether the generated schedule is read, so it is read
        // first; its findings are listed after those of the tables.
        guarded(QStringLiteral("la tabla cfg"), [this] { checkConfiguration(); });
        QList<Finding> configuration = std::exchange(m_findings, {});
        guarded(QStringLiteral("las tablas"), [this] { checkTables(); });
        m_findings += configuration;
        guarded(QStringLiteral("la competición"), [this] { checkCompetition(); });
        guarded(QStringLiteral("la programación"), [this] { checkSchedule(); });
        guarded(QStringLiteral("los índices"), [this] { checkQueryAndIndexes(); });
        return m_findings;
    }

private:
    void problem(const QString& text) { m_findings.append({Kind::Problem, text}); }
    void advice(const QString& text) { m_findings.append({Kind::Advice, text}); }

    template <typename F>
    void guarded(const QString& what, F&& step) {
        try {
            step();
        } catch (const Failure& failure) {
            problem(QStringLiteral("No se pudo comprobar %1: %2 (%3). Revise la base de datos.")
                        .arg(what, failure.description(), QString::number(failure.number())));
        }
    }

    void readTables() {
        const QSqlDatabase connection = m_db.connection();
        m_tables = connection.tables(QSql::Tables) + connection.tables(QSql::Views);
    }

    // The table's name as the database spells it, or a null text when there is none.
    QString table(QStringView wanted) const {
        for (const QString& name : m_tables) {
            if (name.compare(wanted, Qt::CaseInsensitive) == 0)
                return name;
        }
        return {};
    }

    bool hasColumns(QStringView wanted, const QStringList& columns) const {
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
        QSqlQuery query = m_db.prepare(QStringLiteral("SELECT valor FROM cfg WHERE variable = ?"));
        query.addBindValue(name);
        const Recordset result = m_db.openRecordset(query);
        if (rows != nullptr)
            *rows = result.rowCount();
        if (result.eof())
            return std::nullopt;
        const QVariant& value = result.field(0);
        return value.isNull() ? QString() : value.toString();
    }

    void checkConfiguration() {
        if (!hasColumns(u"cfg", {QStringLiteral("variable"), QStringLiteral("valor")}))
            return; // the table check says what is missing
        for (const schema::ConfigVariable& variable : schema::configVariables()) {
            const QString name = QString::fromUtf8(variable.name);
            const QString example = QString::fromUtf8(variable.value);
            qsizetype rows = 0;
            const std::optional<QString> value = cfgValue(name, &rows);
            if (!value) {
                problem(QStringLiteral("Falta la variable %1 en la tabla cfg (%2): añada la fila "
                                       "con variable = '%1' y valor = '%3'.")
                            .arg(name, QString::fromUtf8(variable.description), example));
                continue;
            }
            if (rows > 1) {
                advice(QStringLiteral("La variable %1 aparece %2 veces en cfg y solo cuenta la "
                                      "primera (valor %3): borre las filas repetidas.")
                           .arg(name, QString::number(rows), quoted(*value)));
            }
            m_values.insert(name, *value);
            checkValue(name, *value, example);
        }
    }

    void checkValue(const QString& name, const QString& value, const QString& example) {
        const VariableRule rule = ruleFor(name);
        switch (rule.rule) {
        case Rule::Text:
            break;
        case Rule::Word:
            checkWord(name, value, rule.word);
            break;
        case Rule::Whole16:
        case Rule::Number16:
            checkNumber(name, value, example, 16);
            break;
        case Rule::Whole32:
            checkNumber(name, value, example, 32);
            break;
        case Rule::Number:
            checkNumber(name, value, example, 0);
            break;
        case Rule::Interval:
            checkInterval(name, value, example);
            break;
        case Rule::Code:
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
        const bool meantAsWord = word.size() == 1 ? trimmed.startsWith(word, Qt::CaseInsensitive)
                                                  : trimmed.compare(word, Qt::CaseInsensitive) == 0;
        if (!meantAsWord)
            return;
        problem(QStringLiteral("%1 vale %2, que el tablero no lee como \"%3\" (lo compara "
                               "exactamente, con mayúsculas y sin espacios): escriba %3.")
                    .arg(name, quoted(value), word));
    }

    // The leading number of the text as a whole number of `bits` (0: a number of any size).
    void checkNumber(const QString& name, const QString& value, const QString& example, int bits) {
        if (!startsWithNumber(value)) {
            problem(QStringLiteral("%1 vale %2, que no empieza por un número y el tablero lo lee "
                                   "como 0: escriba un número, por ejemplo %3.")
                        .arg(name, quoted(value), example));
            return;
        }
        try {
            const double number = values::leadingNumber(value);
            if (bits == 16)
                values::wholeNumber16(number);
            else if (bits == 32)
                values::wholeNumber32(number);
        } catch (const Failure&) {
            const QString range = bits == 16 ? QStringLiteral("-32768 a 32767")
                                             : QStringLiteral("-2147483648 a 2147483647");
            problem(QStringLiteral("%1 vale %2, que no cabe en un entero de %3 bits (%4) y hace "
                                   "fallar al tablero: escriba un número menor, por ejemplo %5.")
                        .arg(name, quoted(value), QString::number(bits), range, example));
        }
    }

    void checkInterval(const QString& name, const QString& value, const QString& example) {
        const auto findingCountBefore = m_findings.size();
        checkNumber(name, value, example, 32);
        if (m_findings.size() != findingCountBefore)
            return;
        const qint32 interval = values::wholeNumber32(values::leadingNumber(value));
        if (interval < 0 || interval > 65535) {
            problem(QStringLiteral("%1 vale %2: el temporizador del tablero solo acepta de 0 a "
                                   "65535 milisegundos y el tablero no arrancará; escriba un "
                                   "valor en ese intervalo, por ejemplo %3.")
                        .arg(name, quoted(value), example));
        }
    }

    void checkCode(const QString& name, const QString& value) {
        if (!values::isPlainWholeNumber(value)) {
            problem(QStringLiteral("%1 vale %2, que no es un número entero: la consulta de grupos "
                                   "pendientes fallará; escriba el código de la competición, "
                                   "solo cifras y sin espacios.")
                        .arg(name, quoted(value)));
            return;
        }
        try {
            m_code = values::integerText16(value);
        } catch (const Failure&) {
            problem(QStringLiteral("%1 vale %2, que no cabe en un entero de 16 bits: el retraso "
                                   "no se calculará; use un código de -32768 a 32767.")
                        .arg(name, quoted(value)));
        }
        m_codeText = value;
    }

    // The generated schedule is read only when the configuration selects it.
    bool readsGeneratedSchedule() const {
        return m_values.value(QStringLiteral("generar_tarvelo")) != QLatin1String("S") &&
               m_values.value(QStringLiteral("tarvelo_generado")) == QLatin1String("S");
    }

    void checkTables() {
        for (const TableColumns& wanted : tablesTheBoardReads()) {
            const QString wantedName = QString::fromLatin1(wanted.table);
            const bool optional =
                wantedName == QLatin1String("TarveloGenerado") && !readsGeneratedSchedule();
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
                continue;
            }
            const QSqlRecord record = m_db.connection().record(name);
            for (const QString& column : wanted.columns) {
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
        const QString name = table(u"competiciones");
        if (name.isNull())
            return;
        const QSqlRecord record = m_db.connection().record(name);
        for (const QString& column : schema::timingColumns()) {
            if (!record.contains(column)) {
                problem(QStringLiteral("Falta la columna de tiempos %1 en competiciones: las "
                                       "rondas de las categorías %2 contarán 7 minutos al "
                                       "calcular el retraso; añada la columna con sus minutos.")
                            .arg(column, column.right(1)));
            }
        }
        if (!m_code || !record.contains(QStringLiteral("codigo")))
            return;
        QSqlQuery query =
            m_db.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE codigo = ?").arg(name));
        query.addBindValue(static_cast<int>(*m_code));
        if (m_db.openRecordset(query).field(0).toLongLong() == 0) {
            problem(QStringLiteral("No hay ninguna competición con codigo = %1 en competiciones "
                                   "(tarvelo_codcompeticion): corrija el código o dé de alta la "
                                   "competición.")
                        .arg(m_codeText));
        }
    }

    void checkSchedule() {
        checkScheduleRows(u"tarvelo", true);
        if (readsGeneratedSchedule())
            checkScheduleRows(u"TarveloGenerado", false);
    }

    // Scheduled times that are not times of day and rows without a group: in `tarvelo` those of
    // the competition shown (all rows when the code is unusable), in `TarveloGenerado` all.
    void checkScheduleRows(QStringView wanted, bool byCompetition) {
        const QString name = table(wanted);
        if (name.isNull() || !hasColumns(wanted, {QStringLiteral("hora"), QStringLiteral("grupo")}))
            return;
        QString sql = QStringLiteral("SELECT * FROM %1").arg(name);
        const bool filter =
            byCompetition && m_code && hasColumns(wanted, {QStringLiteral("cod_competicion")});
        if (filter)
            sql += QStringLiteral(" WHERE cod_competicion = ?");
        QSqlQuery query = m_db.prepare(sql);
        if (filter)
            query.addBindValue(static_cast<int>(*m_code));
        Recordset rows = m_db.openRecordset(query);

        constexpr int kShown = 10; // per kind; the rest are counted in one line
        int badTimes = 0;
        int noGroup = 0;
        for (; !rows.eof(); rows.moveNext()) {
            const QVariant& hora = rows.field(u"hora");
            const QVariant& grupo = rows.field(u"grupo");
            if (!timeofday::parse(hora)) {
                if (++badTimes <= kShown) {
                    problem(QStringLiteral("%1: la hora %2 de %3 no es una hora del día: escriba "
                                           "la hora como HH:MM.")
                                .arg(name, quoted(hora.toString()), describeRow(rows, false)));
                }
            }
            if (grupo.isNull() || grupo.toString().trimmed().isEmpty()) {
                if (++noGroup <= kShown) {
                    problem(QStringLiteral("%1: %2 no tiene grupo: escriba el nombre del grupo, "
                                           "que es lo que muestra el tablero.")
                                .arg(name, describeRow(rows, true)));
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

    // The row named by the columns that tell it apart; the time only when it is not the fault.
    static QString describeRow(const Recordset& rows, bool withTime) {
        QStringList parts;
        auto add = [&](const char* column, const QString& label) {
            if (rows.columns().contains(QLatin1String(column), Qt::CaseInsensitive)) {
                const QVariant& value = rows.field(QString::fromLatin1(column));
                if (!value.isNull() && !value.toString().isEmpty())
                    parts << label + QLatin1Char(' ') + value.toString();
            }
        };
        add("id", QStringLiteral("id"));
        add("posicion", QStringLiteral("posición"));
        add("cod_categoria", QStringLiteral("categoría"));
        add("numfase", QStringLiteral("ronda"));
        add("grupo", QStringLiteral("grupo"));
        if (withTime)
            add("hora", QStringLiteral("hora"));
        return parts.isEmpty() ? QStringLiteral("una fila")
                               : QStringLiteral("la fila (") + parts.join(QStringLiteral(", ")) +
                                     QLatin1Char(')');
    }

    // The recommended indexes that an SQLite database lacks (by name: an index with the name
    // counts as present, whatever its columns), on tables that exist.
    QList<schema::Index> missingIndexes() {
        QStringList present;
        Recordset names = m_db.openRecordset(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
        for (; !names.eof(); names.moveNext())
            present << names.field(0).toString();
        QList<schema::Index> missing;
        for (const schema::Index& index : schema::recommendedIndexes()) {
            if (!table(QString::fromLatin1(index.table)).isNull() &&
                !present.contains(QString::fromLatin1(index.name), Qt::CaseInsensitive))
                missing << index;
        }
        return missing;
    }

    void checkQueryAndIndexes() {
        const bool sqlite = m_db.driverName() == QLatin1String("QSQLITE");
        const QList<schema::Index> missing = sqlite ? missingIndexes() : QList<schema::Index>();

        // The indexes that serve the pending-groups query are those on its two tables.
        QStringList fixers;
        for (const schema::Index& index : missing) {
            const QString indexTable = QString::fromLatin1(index.table);
            if (indexTable == QLatin1String("puntuaciones") ||
                indexTable == QLatin1String("tarvelo"))
                fixers << QString::fromLatin1(index.name);
        }

        bool slow = false;
        const bool runnable =
            !m_codeText.isEmpty() &&
            hasColumns(u"tarvelo", {QStringLiteral("cod_competicion"), QStringLiteral("hora"),
                                    QStringLiteral("numfase"), QStringLiteral("repesca"),
                                    QStringLiteral("cod_categoria")}) &&
            hasColumns(u"puntuaciones", {QStringLiteral("cod_categoria"), QStringLiteral("fase"),
                                         QStringLiteral("repesca")});
        if (runnable) {
            const QString sql = sConsultaPendientes(m_codeText, m_codeText);
            QElapsedTimer timer;
            timer.start();
            std::optional<Recordset> result;
            try {
                result = m_db.openRecordset(sql);
            } catch (const Failure& failure) {
                problem(QStringLiteral("La consulta de grupos pendientes falla: %1. Corrija las "
                                       "tablas tarvelo y puntuaciones.")
                            .arg(failure.description()));
            }
            const qint64 elapsed = timer.nsecsElapsed();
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
                if (!fixers.isEmpty())
                    problem(took + QStringLiteral(": falta el índice %1; créelo con tarvelo "
                                                  "--create-indexes.")
                                       .arg(fixers.join(QStringLiteral(", "))));
                else
                    problem(took + QStringLiteral(": no falta ningún índice recomendado; revise "
                                                  "la carga del equipo o la red hasta la base de "
                                                  "datos."));
            }
        }

        if (!sqlite) {
            advice(QStringLiteral("Los índices no se pueden comprobar en %1: pida al "
                                  "administrador que cree los recomendados (tarvelo "
                                  "--create-indexes muestra las sentencias).")
                       .arg(m_db.shownAs()));
            return;
        }
        for (const schema::Index& index : missing) {
            const QString indexName = QString::fromLatin1(index.name);
            if (slow && fixers.contains(indexName))
                continue; // already named in the slow-query finding
            advice(QStringLiteral("Falta el índice recomendado %1 en %2 (%3): créelo con "
                                  "tarvelo --create-indexes.")
                       .arg(indexName, QString::fromLatin1(index.table),
                            QString::fromLatin1(index.purpose)));
        }
    }

    Database& m_db;
    std::chrono::milliseconds m_slowQuery;
    QList<Finding> m_findings;
    QStringList m_tables;
    QHash<QString, QString> m_values;
    QString m_codeText;           // the code when it is a plain whole number
    std::optional<qint16> m_code; // the same, when it also fits 16 bits
};

// Opens the database named in the profile. On failure prints what to do and gives the exit
// status; nothing when the database is open.
std::optional<int> openFromProfile(Database& db, QTextStream& out, const QString& file) {
    const QString path = profile::readString(file, profile::kSection, profile::kKey);
    if (path.isEmpty()) {
        out << QStringLiteral("ERROR: Falta la entrada DataBase en la sección [Sarmelanto] de "
                              "%1: añádala con la ruta de la base de datos de la competición "
                              "(DataBase=ruta).")
                   .arg(file)
            << '\n';
        out.flush();
        return 1;
    }
    try {
        db.open(path, false);
    } catch (const Failure& failure) {
        out << QStringLiteral("ERROR: No se puede abrir la base de datos %1: %2. Compruebe la "
                              "entrada DataBase de %3 y que la base de datos exista.")
                   .arg(backendFor(path).shownAs, failure.description(), file)
            << '\n';
        out.flush();
        return 1;
    }
    return std::nullopt;
}

QString counted(qsizetype count, const char* one, const char* many) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(count == 1 ? one : many);
}

} // namespace

QList<Finding> checkCompetitionDatabase(Database& db, std::chrono::milliseconds slowQuery) {
    return Checker(db, slowQuery).run();
}

int runCheck(QTextStream& out, const QString& profileFile) {
    Database db;
    if (const std::optional<int> status = openFromProfile(db, out, profileFile))
        return *status;
    const QList<Finding> findings = checkCompetitionDatabase(db);
    db.close();
    qsizetype problems = 0;
    for (const Finding& finding : findings) {
        const bool isProblem = finding.kind == Kind::Problem;
        problems += isProblem ? 1 : 0;
        out << (isProblem ? QStringLiteral("ERROR: ") : QStringLiteral("Consejo: ")) << finding.text
            << '\n';
    }
    const qsizetype advices = findings.size() - problems;
    if (problems > 0)
        out << QStringLiteral("Resultado: %1 y %2; corrija los errores antes de la competición.")
                   .arg(counted(problems, "error", "errores"),
                        counted(advices, "consejo", "consejos"))
            << '\n';
    else
        out << QStringLiteral("Resultado: ningún error (%1); el tablero puede funcionar.")
                   .arg(counted(advices, "consejo", "consejos"))
            << '\n';
    out.flush();
    return problems > 0 ? 1 : 0;
}

int runCreateIndexes(QTextStream& out, const QString& profileFile) {
    Database db;
    if (const std::optional<int> status = openFromProfile(db, out, profileFile))
        return *status;

    if (db.driverName() != QLatin1String("QSQLITE")) {
        out << QStringLiteral("En %1 (%2) los índices no se crean desde aquí: pida al "
                              "administrador de la base de datos que cree los que falten con "
                              "estas sentencias:")
                   .arg(db.shownAs(), db.driverName())
            << '\n';
        for (const schema::Index& index : schema::recommendedIndexes())
            out << QString::fromLatin1(index.createSql) << ";\n";
        out.flush();
        return 0;
    }

    const QStringList tables = db.connection().tables(QSql::Tables);
    QStringList present;
    bool failed = false;
    try {
        Recordset names =
            db.openRecordset(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
        for (; !names.eof(); names.moveNext())
            present << names.field(0).toString();
    } catch (const Failure& failure) {
        out << QStringLiteral("ERROR: No se pueden leer los índices de %1: %2.")
                   .arg(db.shownAs(), failure.description())
            << '\n';
        out.flush();
        return 1;
    }

    int created = 0;
    for (const schema::Index& index : schema::recommendedIndexes()) {
        const QString name = QString::fromLatin1(index.name);
        const QString indexTable = QString::fromLatin1(index.table);
        if (present.contains(name, Qt::CaseInsensitive))
            continue;
        if (!tables.contains(indexTable, Qt::CaseInsensitive)) {
            out << QStringLiteral("ERROR: No se puede crear el índice %1: falta la tabla %2.")
                       .arg(name, indexTable)
                << '\n';
            failed = true;
            continue;
        }
        try {
            db.execute(QString::fromLatin1(index.createSql));
            out << QStringLiteral("Creado índice %1 (%2)")
                       .arg(name, QString::fromLatin1(index.purpose))
                << '\n';
            ++created;
        } catch (const Failure& failure) {
            out << QStringLiteral("ERROR: No se pudo crear el índice %1: %2.")
                       .arg(name, failure.description())
                << '\n';
            failed = true;
        }
    }
    if (created == 0 && !failed)
        out << QStringLiteral("No falta ningún índice recomendado: no se ha creado ninguno.")
            << '\n';
    else
        out << QStringLiteral("Creados %1.").arg(counted(created, "índice", "índices")) << '\n';
    out.flush();
    return failed ? 1 : 0;
}

} // namespace tarvelo

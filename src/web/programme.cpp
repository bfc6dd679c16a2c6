#include "web/programme.h"

#include "data/queries.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "delay/correctedtime.h"
#include "diag/failure.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace tarvelo::web {

namespace {

// Every appearance of one competition and whether it is pending, by the board's own rule (asked
// by existence). The code is bound twice, never spliced.
QString wholeDaySql() {
    return QStringLiteral("SELECT h.hora, h.numfase, h.repesca, h.cod_categoria, h.grupo, h.fase, "
                          "CASE WHEN ") +
           pendingGroupsRuleByExistence(QStringLiteral("?")) +
           QStringLiteral(" THEN 1 ELSE 0 END AS pendiente FROM tarvelo AS h WHERE "
                          "h.cod_competicion = ? ORDER BY h.hora");
}

constexpr char kGenerated[] = "SELECT hora, numfase, repesca, cod_categoria, grupo, fase "
                              "FROM TarveloGenerado ORDER BY posicion";

// The couples entered in the rounds of one competition: from its schedule to the couples of
// each round, along the indexes of both.
constexpr char kCouples[] =
    "SELECT d.dorsal, d.cod_categoria, d.fase, d.repesca FROM tarvelo t JOIN dorsales d ON "
    "d.cod_categoria = t.cod_categoria AND d.fase = t.numfase AND d.repesca = t.repesca "
    "WHERE t.cod_competicion = ?";

constexpr char kName[] = "SELECT descripcion FROM competiciones WHERE codigo = ?";

using values::textOf;
using values::wholeOf;

Recordset select(Database& db, const QString& sql, const QVariantList& values) {
    QSqlQuery query = db.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    return db.openRecordset(query);
}

// The delay, read once for the whole day at the first time that needs it (one read instead of
// one per row: a third of the day's reading went to them), so every row of one answer is
// corrected by the same delay.
class Delay {
public:
    explicit Delay(Config& cfg) : m_cfg(cfg) {}
    QString corrected(const QString& hora) {
        if (!timeofday::parseText(hora))
            return hora;
        if (!m_minutes)
            m_minutes = storedDelayMinutes(m_cfg);
        return sHoraCorregida(*m_minutes, hora);
    }

private:
    Config& m_cfg;
    std::optional<qint32> m_minutes;
};

ScheduleRow rowOf(Delay& delay, const Recordset& rs) {
    ScheduleRow row;
    row.hora = timeofday::formatField(rs.field(u"hora"));
    row.corregida = delay.corrected(row.hora);
    row.grupo = textOf(rs.field(u"grupo"));
    row.fase = textOf(rs.field(u"fase"));
    const auto ronda = wholeOf(rs.field(u"numfase"));
    const auto categoria = wholeOf(rs.field(u"cod_categoria"));
    const auto repesca = wholeOf(rs.field(u"repesca"));
    row.hasRound = ronda && categoria;
    row.round = RoundKey{categoria.value_or(0), ronda.value_or(0), repesca.value_or(0)};
    return row;
}

} // namespace

qint64 competitionCode(const QString& stored) {
    const QString code = stored.trimmed();
    if (!values::isPlainWholeNumber(code))
        throw ownFailure(FailureNumber::TypeMismatch,
                         QStringLiteral("El código de competición «%1» (tarvelo_codcompeticion) "
                                        "no es un número entero")
                             .arg(stored));
    bool ok = false;
    const qint64 value = code.toLongLong(&ok);
    if (!ok)
        throw ownFailure(FailureNumber::Overflow, QStringLiteral("Desbordamiento"));
    return value;
}

Programme readProgramme(Database& db, Config& cfg) {
    Programme programme;
    programme.codigo = cfg.text(QStringLiteral("tarvelo_codcompeticion"));
    const qint64 code = competitionCode(programme.codigo);

    Recordset name = select(db, QString::fromLatin1(kName), {code});
    if (!name.eof())
        programme.competicion = textOf(name.field(0));

    Delay delay(cfg);
    const bool generated = !cfg.isExactly(QStringLiteral("generar_tarvelo"), u"S") &&
                           cfg.isExactly(QStringLiteral("tarvelo_generado"), u"S");
    if (generated) {
        for (Recordset rs = db.openRecordset(QString::fromLatin1(kGenerated)); !rs.eof();
             rs.moveNext()) {
            ScheduleRow row = rowOf(delay, rs);
            row.pendiente = true;
            programme.rows << row;
        }
    } else {
        static const QString wholeDay = wholeDaySql();
        for (Recordset rs = select(db, wholeDay, {code, code}); !rs.eof(); rs.moveNext()) {
            ScheduleRow row = rowOf(delay, rs);
            row.pendiente = values::isOne(rs.field(u"pendiente"));
            programme.rows << row;
        }
        // In the order of the day, as the board lists it: a night past midnight keeps its order.
        QList<std::optional<QTime>> times;
        for (const ScheduleRow& row : std::as_const(programme.rows))
            times << timeofday::parseText(row.hora);
        const qsizetype first = timeofday::dayBegins(times);
        std::rotate(programme.rows.begin(), programme.rows.begin() + first, programme.rows.end());
    }
    for (qsizetype i = 0; i < programme.rows.size(); ++i) {
        if (programme.rows[i].pendiente) {
            programme.siguiente = i;
            break;
        }
    }

    for (Recordset rs = select(db, QString::fromLatin1(kCouples), {code}); !rs.eof();
         rs.moveNext()) {
        const auto dorsal = wholeOf(rs.field(0));
        const auto categoria = wholeOf(rs.field(1));
        const auto ronda = wholeOf(rs.field(2));
        if (!dorsal || !categoria || !ronda)
            continue;
        QList<RoundKey>& rounds = programme.parejas[*dorsal];
        const RoundKey key{*categoria, *ronda, wholeOf(rs.field(3)).value_or(0)};
        if (!rounds.contains(key))
            rounds << key;
    }
    return programme;
}

} // namespace tarvelo::web

#include "web/programme.h"

#include "data/schema.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "delay/correctedtime.h"
#include "diag/failure.h"

#include <QSet>

namespace tarvelo::web {

namespace {

// Every appearance of one competition, with what decides whether it is pending: for a scored
// round, its scores; for a round-99 entry, the scores of every appearance of the competition
// scheduled after it (numbers packed as the pending-groups query packs them). The code is bound
// twice, never spliced.
constexpr char kWholeDay[] =
    "SELECT h.hora, h.numfase, h.repesca, h.cod_categoria, h.grupo, h.fase, "
    "(SELECT COUNT(*) FROM puntuaciones WHERE h.numfase < 99 AND fase = h.numfase AND "
    "repesca = h.repesca AND cod_categoria = h.cod_categoria) AS puntuadas, "
    "(SELECT COUNT(*) FROM puntuaciones p WHERE h.numfase = 99 AND "
    "p.cod_categoria*100+p.fase*10+p.repesca IN (SELECT cod_categoria*100+numfase*10+repesca "
    "FROM tarvelo h1 WHERE h1.hora > h.hora AND h1.cod_competicion = ?)) AS despues "
    "FROM tarvelo AS h WHERE h.cod_competicion = ? ORDER BY h.hora";

constexpr char kGenerated[] = "SELECT hora, numfase, repesca, cod_categoria, grupo, fase "
                              "FROM TarveloGenerado ORDER BY posicion";

// The couples entered in the rounds of one competition: from its schedule to the couples of
// each round, along the indexes of both.
constexpr char kCouples[] =
    "SELECT d.dorsal, d.cod_categoria, d.fase, d.repesca FROM tarvelo t JOIN dorsales d ON "
    "d.cod_categoria = t.cod_categoria AND d.fase = t.numfase AND d.repesca = t.repesca "
    "WHERE t.cod_competicion = ?";

constexpr char kName[] = "SELECT descripcion FROM competiciones WHERE codigo = ?";

QString textOf(const QVariant& field) {
    return field.isNull() ? QString() : field.toString();
}

std::optional<qint32> wholeOf(const QVariant& field) {
    if (field.isNull())
        return std::nullopt;
    bool ok = false;
    const double value = field.toDouble(&ok);
    if (!ok || value != double(qint32(value)))
        return std::nullopt;
    return qint32(value);
}

Recordset select(Database& db, const char* sql, const QVariantList& values) {
    QSqlQuery query = db.prepare(QString::fromLatin1(sql));
    for (const QVariant& value : values)
        query.addBindValue(value);
    return db.openRecordset(query);
}

ScheduleRow rowOf(Config& cfg, const Recordset& rs) {
    ScheduleRow row;
    row.hora = timeofday::formatField(rs.field(u"hora"));
    row.corregida = sHoraCorregida(cfg, row.hora);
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

    Recordset name = select(db, kName, {code});
    if (!name.eof())
        programme.competicion = textOf(name.field(0));

    const bool generated = !cfg.isExactly(QStringLiteral("generar_tarvelo"), u"S") &&
                           cfg.isExactly(QStringLiteral("tarvelo_generado"), u"S");
    if (generated) {
        for (Recordset rs = db.openRecordset(QString::fromLatin1(kGenerated)); !rs.eof();
             rs.moveNext()) {
            ScheduleRow row = rowOf(cfg, rs);
            row.pendiente = true;
            programme.rows << row;
        }
    } else {
        for (Recordset rs = select(db, kWholeDay, {code, code}); !rs.eof(); rs.moveNext()) {
            ScheduleRow row = rowOf(cfg, rs);
            const auto puntuadas = wholeOf(rs.field(u"puntuadas")).value_or(0);
            const auto despues = wholeOf(rs.field(u"despues")).value_or(0);
            const auto ronda = wholeOf(rs.field(u"numfase"));
            row.pendiente = ronda && ((*ronda < schema::kRonda99 && puntuadas == 0) ||
                                      (*ronda == schema::kRonda99 && despues == 0));
            programme.rows << row;
        }
    }
    for (qsizetype i = 0; i < programme.rows.size(); ++i) {
        if (programme.rows[i].pendiente) {
            programme.siguiente = i;
            break;
        }
    }

    for (Recordset rs = select(db, kCouples, {code}); !rs.eof(); rs.moveNext()) {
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

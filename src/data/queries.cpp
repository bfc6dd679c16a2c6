#include "data/queries.h"

#include "data/config.h"
#include "data/database.h"
#include "data/schema.h"
#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "diag/failure.h"

namespace tarvelo {

namespace {

// The pieces of the pending-groups query around its rule, blanks included: the log shows the
// text, and other tools of the competition expect it as it is.
constexpr QLatin1StringView kPendingHead{"SELECT * FROM tarvelo AS h WHERE cod_competicion ="};
constexpr QLatin1StringView kPendingTail{" ORDER BY hora;"};
constexpr QLatin1StringView kPendingOrder{"hora"};
constexpr QLatin1StringView kGeneratedOrder{"posicion"};

// The pending-groups query around a rule, the code (checked) spliced exactly as stored, blanks
// included.
QString pendingQueryText(const QString& codigo, const QString& rule) {
    return kPendingHead + codigo + QStringLiteral(" AND ") + rule + kPendingTail;
}

} // namespace

void checkCompetitionCode(const QString& code) {
    if (!values::isPlainWholeNumber(code)) {
        throw ownFailure(FailureNumber::TypeMismatch,
                         QStringLiteral("El código de competición «%1» (tarvelo_codcompeticion) "
                                        "no es un número entero")
                             .arg(code));
    }
}

QString pendingGroupsRule(const QString& laterCode) {
    // Rounds are packed as category*100 + round*10 + repechage to compare them in one IN.
    const QString ronda99 = QString::number(schema::kRonda99);
    return QStringLiteral("((h.numfase < ") + ronda99 +
           QStringLiteral(" AND (SELECT COUNT(*) FROM puntuaciones WHERE fase = h.numfase AND "
                          "repesca = h.repesca AND cod_categoria = h.cod_categoria)=0) OR ") +
           QStringLiteral(" (h.numfase = ") + ronda99 +
           QStringLiteral(" AND (SELECT COUNT(*) FROM puntuaciones p WHERE "
                          "p.cod_categoria*100+p.fase*10+p.repesca IN (SELECT "
                          "cod_categoria*100+numfase*10+repesca FROM tarvelo h1 WHERE h1.hora "
                          ">h.hora and h1.cod_competicion = ") +
           laterCode + QStringLiteral(")) = 0) ") + QStringLiteral(")");
}

QString pendingGroupsRuleByExistence(const QString& laterCode) {
    // A round-99 entry: no later appearance whose packed round some score has. Asked from the
    // later appearances (a few hundred rows) to the scores' index on the packed round, so that no
    // plan of the server's can compare every score with every appearance (PostgreSQL's generic
    // plan of "packed IN (SELECT ...)" did: seconds a read).
    const QString ronda99 = QString::number(schema::kRonda99);
    return QStringLiteral("((h.numfase < ") + ronda99 +
           QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM puntuaciones WHERE fase = h.numfase AND "
                          "repesca = h.repesca AND cod_categoria = h.cod_categoria)) OR "
                          "(h.numfase = ") +
           ronda99 +
           QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM tarvelo h1 WHERE h1.hora >h.hora and "
                          "h1.cod_competicion = ") +
           laterCode +
           QStringLiteral(" AND EXISTS (SELECT 1 FROM puntuaciones p WHERE "
                          "p.cod_categoria*100+p.fase*10+p.repesca = "
                          "h1.cod_categoria*100+h1.numfase*10+h1.repesca))))");
}

QString sConsultaPendientes(const QString& codigo, const QString& codigoOtraVez) {
    checkCompetitionCode(codigo);
    checkCompetitionCode(codigoOtraVez);
    return pendingQueryText(codigo, pendingGroupsRule(codigoOtraVez));
}

QString sConsultaPendientes(Config& cfg) {
    const QString codigo = cfg.text(settings::kTarveloCodCompeticion);
    const QString codigoOtraVez = cfg.text(settings::kTarveloCodCompeticion);
    return sConsultaPendientes(codigo, codigoOtraVez);
}

void ListQuery::orderTies(Recordset& rows) const {
    rows.orderTies(QString(orderedBy));
    if (orderedBy != kPendingOrder)
        return;
    // A night past midnight: the server lists 00:05 before 23:50; the day begins where the
    // longest time without a group ends.
    QList<std::optional<QTime>> times;
    for (const QVariant& hora : rows.columnValues(QString(orderedBy)))
        times << timeofday::parse(hora);
    rows.beginAt(timeofday::dayBegins(times));
}

ListQuery pendingGroupsQuery(const QString& codigo, const QString& codigoOtraVez) {
    return {sConsultaPendientes(codigo, codigoOtraVez), kPendingOrder};
}

ListQuery pendingGroupsQuery(Config& cfg) {
    return {sConsultaPendientes(cfg), kPendingOrder};
}

ListQuery pendingGroupsQueryByExistence(const QString& codigo) {
    checkCompetitionCode(codigo);
    return {pendingQueryText(codigo, pendingGroupsRuleByExistence(codigo)), kPendingOrder};
}

ListQuery pendingGroupsQueryByExistence(Config& cfg) {
    return pendingGroupsQueryByExistence(cfg.text(settings::kTarveloCodCompeticion));
}

ListQuery generatedScheduleQuery() {
    return {QString::fromLatin1(kConsultaGenerada), kGeneratedOrder};
}

Recordset readList(Database& db, const ListQuery& query) {
    return db.openRecordsetUnlessUnchanged(query.sql,
                                           [&query](Recordset& rows) { query.orderTies(rows); });
}

} // namespace tarvelo

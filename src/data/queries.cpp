#include "data/queries.h"

#include "data/config.h"
#include "data/settings.h"
#include "data/values.h"
#include "diag/failure.h"

namespace tarvelo {

void checkCompetitionCode(const QString& code) {
    if (!values::isPlainWholeNumber(code)) {
        throw ownFailure(FailureNumber::TypeMismatch,
                         QStringLiteral("El código de competición «%1» (tarvelo_codcompeticion) "
                                        "no es un número entero")
                             .arg(code));
    }
}

QString sConsultaPendientes(const QString& codigo, const QString& codigoOtraVez) {
    // Spliced exactly as stored, blanks included.
    checkCompetitionCode(codigo);
    checkCompetitionCode(codigoOtraVez);
    // A scored round is pending until its first score; a round-99 entry until any later
    // appearance of the competition has a score. The pieces, blanks included, are the query
    // text that the log shows and that other tools of the competition expect.
    return QStringLiteral("SELECT * FROM tarvelo AS h WHERE cod_competicion =") + codigo +
           QStringLiteral(" AND ") + QStringLiteral("((h.numfase < ") + QStringLiteral("99") +
           QStringLiteral(" AND (SELECT COUNT(*) FROM puntuaciones WHERE fase = h.numfase AND "
                          "repesca = h.repesca AND cod_categoria = h.cod_categoria)=0) OR ") +
           QStringLiteral(" (h.numfase = ") + QStringLiteral("99") +
           QStringLiteral(" AND (SELECT COUNT(*) FROM puntuaciones p WHERE "
                          "p.cod_categoria*100+p.fase*10+p.repesca IN (SELECT "
                          "cod_categoria*100+numfase*10+repesca FROM tarvelo h1 WHERE h1.hora "
                          ">h.hora and h1.cod_competicion = ") +
           codigoOtraVez + QStringLiteral(")) = 0) ") + QStringLiteral(") ORDER BY hora;");
}

QString sConsultaPendientes(Config& cfg) {
    const QString codigo = cfg.text(settings::kTarveloCodCompeticion);
    const QString codigoOtraVez = cfg.text(settings::kTarveloCodCompeticion);
    return sConsultaPendientes(codigo, codigoOtraVez);
}

} // namespace tarvelo

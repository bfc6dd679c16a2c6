/*
 * Multiplies one timing figure of the competition by the number of heats to estimate a round's
 * minutes. roundEstimate picks the column from the category's letter and the round, then counts
 * couples and reads the heat size only from round 3 on. A `Failure` raised inside it becomes the
 * fixed 7 minutes, so it does not reach callers; iDuracionFase keeps just the minutes.
 */
#include "delay/roundduration.h"

#include "data/schema.h"
#include "data/values.h"
#include "diag/failure.h"

#include <cmath>

namespace tarvelo {

namespace {

constexpr qint16 kDuracionPorDefecto = 7;
constexpr qint16 kDorsalesTandaPorDefecto = 12;

} // namespace

QString sLetraCategoria(const QString& sIdCategoria) {
    return schema::categoryLetter(sIdCategoria).value_or(QLatin1Char(schema::kFirstCategoryLetter));
}

qint16 iValorCompeticion(Database& db, const QString& sCampo, qint16 iCodCompeticion) {
    // sCampo goes into the statement as an identifier, unquoted and unchecked, so callers must
    // pass a known column name.
    const Recordset rs = db.openRecordset(QStringLiteral("SELECT ") + sCampo +
                                          QStringLiteral(" FROM competiciones WHERE codigo = ") +
                                          QString::number(iCodCompeticion));
    // The eof test comes first because a missing row has no field to read. The 0 is an ordinary
    // figure: it makes the estimate 0 minutes, not 7.
    if (rs.eof() || rs.field(0).isNull())
        return 0;
    return values::wholeNumber16(rs.field(0));
}

qint16 iDorsalesTanda(Database& db, qint16 iCateg) {
    const Recordset rs =
        db.openRecordset(QStringLiteral("SELECT dorsales_tanda FROM categorias WHERE codigo = ") +
                         QString::number(iCateg));
    if (rs.eof())
        return kDorsalesTandaPorDefecto;
    return values::wholeNumber16(rs.field(u"dorsales_tanda"));
}

RoundEstimate roundEstimate(Database& db, qint16 iFase, const QString& sIdCategoria,
                            qint16 iCodCompeticion, qint16 iRepesca, qint16 iCateg) {
    RoundEstimate estimate;
    try {
        estimate.letter = sLetraCategoria(sIdCategoria);
        if (iFase == 1) {
            estimate.columnMinutes = iValorCompeticion(
                db, schema::timingColumn(schema::TimingRound::Final, estimate.letter[0]),
                iCodCompeticion);
            estimate.minutes = estimate.columnMinutes;
            return estimate;
        }
        estimate.columnMinutes = iValorCompeticion(
            db, schema::timingColumn(schema::TimingRound::Elim, estimate.letter[0]),
            iCodCompeticion);
        if (iFase < 3) {
            estimate.minutes = estimate.columnMinutes;
            return estimate;
        }

        const Recordset rs = db.openRecordset(
            QStringLiteral("SELECT COUNT(*) FROM dorsales WHERE cod_categoria = ") +
            QString::number(iCateg) + QStringLiteral(" AND fase = ") + QString::number(iFase) +
            QStringLiteral(" AND repesca = ") + QString::number(iRepesca));
        estimate.couples = rs.field(0).toLongLong();
        estimate.couplesPerHeat = iDorsalesTanda(db, iCateg);
        // One couple more than the heat size still fits one heat: the divisor is t + 1.
        const qint64 lDivisor = qint64{estimate.couplesPerHeat} + 1;
        // A heat size of -1 gives 0 here. Floating-point division would not raise a `Failure` by
        // itself, so the throw is what leads to the fallback.
        if (lDivisor == 0)
            throw ownFailure(FailureNumber::DivisionByZero, QStringLiteral("División por cero"));
        // With 30 couples and 12 per heat, 30 / 13 rounds down to 2, plus 1 is 3 heats; a column
        // figure of 4 then gives 12 minutes. No couples still count as one heat.
        const double dTandas =
            std::floor(static_cast<double>(estimate.couples) / static_cast<double>(lDivisor)) + 1;
        estimate.minutes = values::wholeNumber16(estimate.columnMinutes * dTandas);
        estimate.heats = values::wholeNumber16(dTandas);
    } catch (const Failure&) {
        // Parts read before the failure stay in the estimate.
        estimate.minutes = kDuracionPorDefecto;
        estimate.fellBack = true;
    }
    return estimate;
}

qint16 iDuracionFase(Database& db, qint16 iFase, const QString& sIdCategoria,
                     qint16 iCodCompeticion, qint16 iRepesca, qint16 iCateg) {
    return roundEstimate(db, iFase, sIdCategoria, iCodCompeticion, iRepesca, iCateg).minutes;
}

} // namespace tarvelo

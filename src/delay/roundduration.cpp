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
    const Recordset rs = db.openRecordset(QStringLiteral("SELECT ") + sCampo +
                                          QStringLiteral(" FROM competiciones WHERE codigo = ") +
                                          QString::number(iCodCompeticion));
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

qint16 iDuracionFase(Database& db, qint16 iFase, const QString& sIdCategoria,
                     qint16 iCodCompeticion, qint16 iRepesca, qint16 iCateg) {
    try {
        const QString sLetra = sLetraCategoria(sIdCategoria);
        if (iFase == 1)
            return iValorCompeticion(
                db, schema::timingColumn(schema::TimingRound::Final, sLetra[0]), iCodCompeticion);
        const qint16 iValor = iValorCompeticion(
            db, schema::timingColumn(schema::TimingRound::Elim, sLetra[0]), iCodCompeticion);
        if (iFase < 3)
            return iValor;

        const Recordset rs = db.openRecordset(
            QStringLiteral("SELECT COUNT(*) FROM dorsales WHERE cod_categoria = ") +
            QString::number(iCateg) + QStringLiteral(" AND fase = ") + QString::number(iFase) +
            QStringLiteral(" AND repesca = ") + QString::number(iRepesca));
        const qint64 lParejas = rs.field(0).toLongLong();
        // One couple more than the heat size still fits one heat: the divisor is t + 1.
        const qint64 lDivisor = qint64{iDorsalesTanda(db, iCateg)} + 1;
        if (lDivisor == 0)
            throw ownFailure(FailureNumber::DivisionByZero, QStringLiteral("División por cero"));
        const double dTandas =
            std::floor(static_cast<double>(lParejas) / static_cast<double>(lDivisor)) + 1;
        return values::wholeNumber16(iValor * dTandas);
    } catch (const Failure&) {
        return kDuracionPorDefecto;
    }
}

} // namespace tarvelo

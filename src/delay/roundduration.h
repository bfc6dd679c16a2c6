#pragma once

#include "data/database.h"

#include <QString>

// How long a round lasts, in whole minutes, from the competition's timing figures for the
// category's letter and, for the early elimination rounds, the number of heats. Reads only;
// nothing here is logged.
namespace tarvelo {

// What one estimate was made of, for whoever keeps a record of the day.
struct RoundEstimate {
    QString letter;             // the category's letter, "A" to "I"
    qint16 columnMinutes = 0;   // the "Final" or "Elim" figure of that letter
    qint64 couples = -1;        // couples in the round; -1: not counted (rounds 1 and 2)
    qint16 couplesPerHeat = -1; // `dorsales_tanda`; -1: not read (rounds 1 and 2)
    qint16 heats = 1;           // the figure counts once per heat
    qint16 minutes = 7;         // the estimate
    bool fellBack = false;      // a failure on the way: the estimate is the fixed 7 minutes
};

// The estimate with its parts; iDuracionFase is its minutes.
RoundEstimate roundEstimate(Database& db, qint16 iFase, const QString& sIdCategoria,
                            qint16 iCodCompeticion, qint16 iRepesca, qint16 iCateg);

// Minutes the round lasts: the "Final" figure of the letter for round 1, the "Elim" figure for
// round 2, and the "Elim" figure once per heat for rounds 3 and above, where a heat holds
// couples-per-heat + 1 couples. Any failure on the way makes the whole estimate 7 minutes.
qint16 iDuracionFase(Database& db, qint16 iFase, const QString& sIdCategoria,
                     qint16 iCodCompeticion, qint16 iRepesca, qint16 iCateg);

// The timing column `sCampo` of the competition, rounded to a 16-bit whole number (half to
// even); 0 when the competition has no row or the value is Null. Failures go to the caller.
qint16 iValorCompeticion(Database& db, const QString& sCampo, qint16 iCodCompeticion);

// Couples per heat of the category (`dorsales_tanda`); 12 when the category has no row.
// Null, or a value that is not a 16-bit whole number, is a failure for the caller.
qint16 iDorsalesTanda(Database& db, qint16 iCateg);

// The category's letter for the timing columns: the text upper-cased when it is one of "A" to
// "I", otherwise "A". Only these nine letters ever reach a column name.
QString sLetraCategoria(const QString& sIdCategoria);

} // namespace tarvelo

#pragma once

#include "data/config.h"
#include "data/database.h"
#include "delay/banner.h"
#include "delay/clock.h"
#include "diag/querylog.h"

#include <QString>
#include <QTime>

namespace tarvelo {

// True when the category is left out of the delay computation (`rec_parcial_bailes` is 1);
// false without a row, for Null or any other value. Not logged; failures go to the caller.
bool bRecParcialBailes(Database& db, qint16 iCateg);

// Computes the competition's delay and stores it in `dif_hora`, the only writer of that value.
class DelayComputation {
public:
    // The UPDATE is logged to logFile; empty: not logged.
    DelayComputation(Database& db, Config& cfg, const Clock& clock, DelayBanner& banner,
                     QString logFile);

    // Called when a group leaves the head of the board (iCateg > 0: its scheduled time,
    // category, round and repechage flag) or when a session start is overdue (iCateg <= 0,
    // round 1). For a finished group the delay is the moment its round began (now, seconds
    // dropped, less the estimated duration and one minute) less dHora, in minutes of the day
    // within (-720, 720], so a round that ends after midnight counts as late, not 23 hours
    // early. A session start adds `retraso_defecto` to the stored delay. The new delay is
    // stored, the UPDATE logged after it ran, and the banner refreshed. Nothing is stored when
    // `act_tarvelo_auto` is "N" or the category is flagged (0, banner untouched), for a round
    // outside 1 to 98 (0, banner refreshed), or for a session start without `retraso_auto` "S"
    // (the stored delay, banner untouched). Every failure ends the call quietly, returning the
    // delay computed so far.
    qint16 CalcularRetraso(QTime dHora, qint16 iCateg, qint16 iFase, qint16 iRepesca);

private:
    qint16 delayAfterFinishedGroup(QTime dHora, qint16 iCateg, qint16 iFase, qint16 iRepesca);

    Database& m_db;
    Config& m_cfg;
    const Clock& m_clock;
    DelayBanner& m_banner;
    QString m_logFile;
};

} // namespace tarvelo

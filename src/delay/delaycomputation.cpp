/*
 * Works out how late the competition runs once a group has finished, stores that delay and
 * refreshes the banner. The start of the round is estimated by counting back from the clock by the
 * phase's duration, and its distance from the scheduled time is the delay. The order is compute,
 * store, log, banner, and a Failure at any step ends the chain silently. Without a category, the
 * delay instead grows by a default step if the settings allow it.
 */
#include "delay/delaycomputation.h"

#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"
#include "delay/roundduration.h"
#include "diag/failure.h"
#include "diag/trace.h"

namespace tarvelo {

namespace {

constexpr int kMinutosDia = 24 * 60;
constexpr int kMedioDia = kMinutosDia / 2;

// Minutes from the scheduled time to the moment the round began, both times of day, brought
// into (-720, 720]: a group scheduled at 23:50 that began at 00:09 is 19 minutes late.
qint16 retrasoEntre(QTime dProgramada, QTime dInicio) {
    // From 23:50 to 00:09 this is -1421, which the next line turns into 19. From 00:05 to 23:55 it
    // is 1430, beyond half a day, and becomes -10, ten minutes early.
    const int difference = timeofday::minutesBetween(dProgramada, dInicio);
    int retraso = ((difference % kMinutosDia) + kMinutosDia) % kMinutosDia;
    if (retraso > kMedioDia)
        retraso -= kMinutosDia;
    return static_cast<qint16>(retraso);
}

} // namespace

// A missing category, a Null and a text that is no number all count as not excluded.
bool bRecParcialBailes(Database& db, qint16 iCateg) {
    const Recordset rs = db.openRecordset(
        QStringLiteral("SELECT rec_parcial_bailes FROM categorias WHERE codigo = ") +
        QString::number(iCateg));
    if (rs.eof() || rs.field(0).isNull())
        return false;
    bool ok = false;
    const double valor = rs.field(0).toDouble(&ok);
    return ok && valor == 1.0;
}

DelayComputation::DelayComputation(Database& db, Config& cfg, const Clock& clock,
                                   DelayBanner& banner, QString logFile)
    : m_db(db), m_cfg(cfg), m_clock(clock), m_banner(banner), m_logFile(std::move(logFile)) {}

qint16 DelayComputation::CalcularRetraso(QTime dHora, qint16 iCateg, qint16 iFase,
                                         qint16 iRepesca) {
    qint16 iRetraso = 0;
    try {
        const bool switchedOff = m_cfg.isExactly(settings::kActTarveloAuto, u"N");
        const bool excluded = bRecParcialBailes(m_db, iCateg);
        // Leaves before the store and the banner, so the earlier delay and caption stay in place.
        if (switchedOff || excluded)
            return 0;

        // Other phases skip the computation and the store: the banner is refreshed from the stored
        // delay and the result is 0.
        if (iFase >= 1 && iFase <= 98) {
            if (iCateg <= 0) {
                if (!m_cfg.isExactly(settings::kRetrasoAuto, u"S"))
                    return m_cfg.whole16(settings::kDifHora);
                const double dDefecto = m_cfg.number(settings::kRetrasoDefecto);
                // The sum is rounded once, not each part: 2.5 and 2.5 give 5, where rounding them
                // apart would give 4.
                iRetraso = values::wholeNumber16(dDefecto + m_cfg.number(settings::kDifHora));
            } else {
                iRetraso = delayAfterFinishedGroup(dHora, iCateg, iFase, iRepesca);
            }
            const QString sSQL = QStringLiteral("UPDATE cfg SET valor = '") +
                                 QString::number(iRetraso) +
                                 QStringLiteral("' WHERE variable = 'dif_hora'");
            try {
                m_db.execute(sSQL);
            } catch (const Failure& failure) {
                // The computation stays silent, but a delay that was lost leaves a trace.
                traceLine(QStringLiteral("tarvelo: no se pudo guardar el retraso (%1'): %2")
                              .arg(iRetraso)
                              .arg(failure.description()));
                // Rethrown so that the outer handler skips the log and the banner, which would
                // otherwise go on after a delay that was not stored.
                throw;
            }
            if (!m_logFile.isEmpty())
                EscribirFichero(sSQL, m_logFile);
        }
        ComprobarRetraso(m_cfg, m_banner);
    } catch (const Failure&) {
        // Cleared without a word; whatever had not happened yet (store, log, banner) does not.
    }
    // After a failed store this is still the computed delay, so a result does not prove that it
    // was saved; a failure before the computation ended gives 0.
    return iRetraso;
}

qint16 DelayComputation::delayAfterFinishedGroup(QTime dHora, qint16 iCateg, qint16 iFase,
                                                 qint16 iRepesca) {
    const QString sSQL = QStringLiteral("SELECT id_categoria FROM categorias WHERE codigo = ") +
                         QString::number(iCateg);
    if (!m_logFile.isEmpty())
        EscribirFichero(sSQL, m_logFile);
    const Recordset rs = m_db.openRecordset(sSQL);
    if (rs.eof())
        return 0; // no such category: stored as on time

    const qint16 iCodCompeticion =
        values::competitionCode(m_cfg.text(settings::kTarveloCodCompeticion));
    const QVariant& vIdCategoria = rs.field(u"id_categoria");
    if (vIdCategoria.isNull())
        throw ownFailure(FailureNumber::InvalidUseOfNull, QStringLiteral("Uso no válido de Null"));
    const qint16 duration =
        iDuracionFase(m_db, iFase, vIdCategoria.toString(), iCodCompeticion, iRepesca, iCateg);

    const QTime dAhora = m_clock.timeOfDay();
    if (!dHora.isValid() || !dAhora.isValid())
        throw ownFailure(FailureNumber::TypeMismatch, QStringLiteral("No coinciden los tipos"));
    // Seconds are dropped and one minute is added to the duration: at 10:30:45 with a duration of
    // 20 the start is 10:09, so a group scheduled at 10:00 is 9 minutes late.
    const QTime dInicio =
        timeofday::addMinutes(QTime(dAhora.hour(), dAhora.minute()), -(qint64{duration} + 1));
    return retrasoEntre(dHora, dInicio);
}

} // namespace tarvelo

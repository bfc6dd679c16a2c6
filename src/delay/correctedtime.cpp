/*
 * Shifts a scheduled time by the delay and formats it, handing back unreadable text as it came.
 * The setting is read only after the text has parsed.
 */
#include "delay/correctedtime.h"

#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"

namespace tarvelo {

QString sHoraCorregida(Config& cfg, const QString& sHora) {
    const std::optional<QTime> hora = timeofday::parseText(sHora);
    if (!hora)
        return sHora;
    return timeofday::format(timeofday::addMinutes(*hora, storedDelayMinutes(cfg)));
}

QString sHoraCorregida(qint32 delayMinutes, const QString& sHora) {
    const std::optional<QTime> hora = timeofday::parseText(sHora);
    if (!hora)
        return sHora;
    return timeofday::format(timeofday::addMinutes(*hora, delayMinutes));
}

// Rounds to 32 bits, so a delay of 40000 is still usable here.
qint32 storedDelayMinutes(Config& cfg) {
    return values::wholeNumber32(cfg.number(settings::kDifHora));
}

} // namespace tarvelo

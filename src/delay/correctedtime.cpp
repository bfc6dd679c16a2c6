#include "delay/correctedtime.h"

#include "data/settings.h"
#include "data/timeofday.h"
#include "data/values.h"

namespace tarvelo {

QString sHoraCorregida(Config& cfg, const QString& sHora) {
    const std::optional<QTime> hora = timeofday::parseText(sHora);
    if (!hora)
        return sHora;
    const qint32 minutes = values::wholeNumber32(cfg.number(settings::kDifHora));
    return timeofday::format(timeofday::addMinutes(*hora, minutes));
}

} // namespace tarvelo

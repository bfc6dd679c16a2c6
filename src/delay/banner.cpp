#include "delay/banner.h"

#include "data/settings.h"
#include "data/values.h"
#include "diag/failure.h"

#include <limits>

namespace tarvelo {

QString captionFor(qint16 iRetraso) {
    if (iRetraso == 0)
        return QStringLiteral("Se está cumpliendo el tarvelo oficial");
    if (iRetraso == std::numeric_limits<qint16>::min())
        throw ownFailure(FailureNumber::Overflow, QStringLiteral("Desbordamiento"));
    const QString minutesText = QString::number(iRetraso > 0 ? iRetraso : -iRetraso);
    return (iRetraso > 0 ? QStringLiteral("Retraso de ") : QStringLiteral("Adelanto de ")) +
           minutesText + QStringLiteral("' sobre el tarvelo oficial");
}

qint16 ComprobarRetraso(Config& cfg, DelayBanner& banner) {
    const qint16 delay = cfg.whole16(settings::kDifHora);
    banner.setCaption(captionFor(delay));
    return delay;
}

} // namespace tarvelo

/*
 * Words the delay as the banner's caption and reads that caption back into the signed number of
 * minutes. ComprobarRetraso ties this to the stored setting, building the whole caption before it
 * touches the banner.
 */
#include "delay/banner.h"

#include "data/settings.h"
#include "data/values.h"
#include "diag/failure.h"

#include <QRegularExpression>

#include <limits>

namespace tarvelo {

QString captionFor(qint16 iRetraso) {
    if (iRetraso == 0)
        return QStringLiteral("Se está cumpliendo el tarvelo oficial");
    // The negation below is done in int and would yield 32768, so this test alone keeps out a
    // number that delayOfCaption would refuse.
    if (iRetraso == std::numeric_limits<qint16>::min())
        throw ownFailure(FailureNumber::Overflow, QStringLiteral("Desbordamiento"));
    const QString minutesText = QString::number(iRetraso > 0 ? iRetraso : -iRetraso);
    return (iRetraso > 0 ? QStringLiteral("Retraso de ") : QStringLiteral("Adelanto de ")) +
           minutesText + QStringLiteral("' sobre el tarvelo oficial");
}

std::optional<qint16> delayOfCaption(const QString& caption) {
    if (caption == captionFor(0))
        return qint16{0};
    // Must match the wording of captionFor. Five digits at most keep toInt in range.
    static const QRegularExpression words(
        QStringLiteral("^(Retraso|Adelanto) de ([1-9][0-9]{0,4})' sobre el tarvelo oficial$"));
    const QRegularExpressionMatch match = words.match(caption);
    if (!match.hasMatch())
        return std::nullopt;
    const int minutes = match.captured(2).toInt();
    if (minutes > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return qint16(match.captured(1) == u"Retraso" ? minutes : -minutes);
}

qint16 ComprobarRetraso(Config& cfg, DelayBanner& banner) {
    const qint16 delay = cfg.whole16(settings::kDifHora);
    banner.setCaption(captionFor(delay));
    return delay;
}

} // namespace tarvelo

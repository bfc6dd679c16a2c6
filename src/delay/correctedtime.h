#pragma once

#include "data/config.h"

#include <QString>

namespace tarvelo {

// A scheduled time shifted by the stored delay (`dif_hora`), as "hh:mm", wrapping at midnight
// both ways. A delay with a decimal part is rounded to the nearest minute, half to even, as the
// banner shows it. A text that is not a time (or a date with a time) comes back unchanged, and
// then the delay is not read at all.
QString sHoraCorregida(Config& cfg, const QString& sHora);

// The same with the delay already read, in whole minutes: for a reader that corrects a whole
// day's times from one read of the delay (the web service), rather than the board's one read
// per time.
QString sHoraCorregida(qint32 delayMinutes, const QString& sHora);

// The stored delay in whole minutes, read and rounded as sHoraCorregida reads it.
qint32 storedDelayMinutes(Config& cfg);

} // namespace tarvelo

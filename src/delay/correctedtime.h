#pragma once

#include "data/config.h"

#include <QString>

namespace tarvelo {

// A scheduled time shifted by the stored delay (`dif_hora`), as "hh:mm", wrapping at midnight
// both ways. A delay with a decimal part is rounded to the nearest minute, half to even, as the
// banner shows it. A text that is not a time (or a date with a time) comes back unchanged, and
// then the delay is not read at all.
QString sHoraCorregida(Config& cfg, const QString& sHora);

} // namespace tarvelo

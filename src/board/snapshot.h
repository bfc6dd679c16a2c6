#pragma once

#include <QJsonObject>
#include <QString>

namespace tarvelo {

class FrmTarvelo;

// What the board shows, in words: the clock, the banner, whether the message screen and the
// header strip are up, the message caption, and each painted entry with its two lines and its
// colour (a 24-bit value with red in the low byte, and as "#rrggbb").
QJsonObject describeBoard(FrmTarvelo& window);

// Writes PREFIX.png (the whole window) and PREFIX.json (describeBoard). False, with the reason,
// when a file cannot be written.
bool writeSnapshot(FrmTarvelo& window, const QString& prefix, QString* error);

} // namespace tarvelo

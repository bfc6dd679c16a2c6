#pragma once

#include <QFont>

namespace tarvelo {

// The board's faces. "Arial" is found through fontconfig's metric-compatible alias (Liberation
// Sans). "Impact" rarely exists on the machines the board runs on: when it is missing, a
// condensed sans face (DejaVu Sans Condensed) stands in, drawn bold so it keeps Impact's weight;
// on Windows, where Impact nearly always is, Arial Narrow or Arial after it.
inline constexpr char kImpactSubstitute[] = "DejaVu Sans Condensed";

// Registers the stand-ins for Impact (and on Windows Arial's); harmless to call more than once.
void registerBoardFonts();

QFont arialFont(double points, bool bold);
QFont impactFont(double points);

} // namespace tarvelo

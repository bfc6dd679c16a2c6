#pragma once

#include <QString>

namespace tarvelo {

class FrmTarvelo;
struct BoardState;

// Writes PREFIX.png (the whole window) and PREFIX.json (what the board shows, from its state).
// False, with the reason, when a file cannot be written.
bool writeSnapshot(FrmTarvelo& window, const BoardState& state, const QString& prefix,
                   QString* error);

} // namespace tarvelo

#pragma once

namespace tarvelo {

// On Windows the board is a window program (no console opens beside it), so what the check and
// --help print would be lost when it is started from a console: its output goes to the console it
// was started from, unless it already goes somewhere (a file, a pipe). Nothing elsewhere.
void useParentConsole();

} // namespace tarvelo

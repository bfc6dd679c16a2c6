#pragma once

#include <QString>

namespace tarvelo {

// The text as it may reach a terminal: controls (escape sequences clear or redraw a terminal),
// line and paragraph separators and the bidirectional overrides (which reorder what follows
// them) are written as \xNN or \uNNNN. Tabs stay; line feeds stay only when asked for.
QString forTerminal(const QString& text, bool keepLineFeeds);

// Writes one line to standard error, for whoever started the board from a terminal or reads a
// service's journal, escaped by forTerminal so that it stays one line.
void traceLine(const QString& line);

} // namespace tarvelo

#pragma once

#include <QString>

namespace tarvelo {

// Writes one line to standard error, for whoever started the board from a terminal or reads a
// service's journal. Control characters (which could clear the terminal or start a line that
// looks like another trace) are written as \xNN.
void traceLine(const QString& line);

// The text with its control characters written as \xNN (line breaks included).
QString escapeControls(const QString& text);

} // namespace tarvelo

#pragma once

#include "journal/journal.h"

#include <QIODevice>
#include <QStringList>

namespace tarvelo::report {

// The columns of the export, in order (README, "El informe de la jornada").
QStringList csvColumns();

// One row per finished round of every section, oldest first: comma-separated, UTF-8, a header
// row, fields quoted when they hold a comma, a quote or a line break. Times of day "hh:mm",
// moments "yyyy-MM-ddThh:mm:ss" in local time, minutes with one decimal and a point. A text that
// a spreadsheet would take for a formula (=, +, -, @ first) starts with an apostrophe.
void writeCsv(const journal::Contents& contents, QIODevice& out);

} // namespace tarvelo::report

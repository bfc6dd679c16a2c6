#pragma once

#include <QStringList>
#include <QTextStream>

namespace tarvelo::report {

// tarvelo-report's command line, without the program name:
//   --csv FILE JOURNAL, --html FILE JOURNAL [--database DB] (both may be given at once).
// Every file is written to a temporary file beside it and renamed into place, so a failure never
// leaves half a report. Returns the exit code: 0 done, 1 the journal (missing, another version,
// damaged) or the database could not be read, 2 a wrong command line, 3 a report could not be
// written. Messages, in Spanish, go to `err`; --help and --version answer on `out`.
int runReport(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tarvelo::report

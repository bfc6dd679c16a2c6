#pragma once

#include <QString>
#include <QTextStream>

// The commands that look at the competition database instead of showing the board: they open
// the database named in the profile file, say what they found line by line, and give the exit
// status.
namespace tarvelo {

// `tarvelo --check`: one line per finding ("ERROR: " or "Consejo: ") and a summary line. 0 when
// the board will run cleanly, else 1.
int runCheck(QTextStream& out, const QString& profileFile);

// `tarvelo --create-indexes`: creates the missing recommended indexes (SQLite) and names each;
// on any other backend prints the statements for the database's administrator instead.
// 0 on success, 1 on failure.
int runCreateIndexes(QTextStream& out, const QString& profileFile);

} // namespace tarvelo

#pragma once

#include <QList>
#include <QString>
#include <QTextStream>

#include <chrono>

namespace tarvelo {

class Database;

// One thing the configuration check found. A problem will go wrong on the night; advice makes
// the board better (an index) but does not stop it running cleanly.
struct Finding {
    enum class Kind { Problem, Advice };
    Kind kind;
    QString text; // Spanish, one line: what is wrong and what to do about it
};

// Reads the open competition database and reports everything the board would trip over: tables
// and columns it reads, every `cfg` variable and how its value reads, the competition code and
// its row, the timing columns, the schedule rows of the competition, and the recommended
// indexes. Runs the pending-groups query once: slower than `slowQuery` is a problem naming the
// missing indexes that would fix it. Only reads (SELECT and PRAGMA); never changes anything.
QList<Finding>
checkCompetitionDatabase(Database& db,
                         std::chrono::milliseconds slowQuery = std::chrono::milliseconds(100));

// `tarvelo --check`: opens the database of the profile, prints one line per finding
// ("ERROR: " or "Consejo: ") and a summary line. 0 when the board will run cleanly, else 1.
int runCheck(QTextStream& out, const QString& profileFile);

// `tarvelo --create-indexes`: creates the missing recommended indexes (SQLite) and names each;
// on any other backend prints the statements for the database's administrator instead.
// 0 on success, 1 on failure.
int runCreateIndexes(QTextStream& out, const QString& profileFile);

} // namespace tarvelo

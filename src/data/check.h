#pragma once

#include "data/schema.h"

#include <QList>
#include <QString>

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

// What became of one recommended index that the database lacked.
struct IndexCreation {
    enum class Outcome { Created, TableMissing, Failed };
    schema::Index index;
    Outcome outcome;
    QString error; // Outcome::Failed: the database's description
};

// Creates the recommended indexes that an SQLite database lacks (by name), each on its own; an
// index whose table is missing is not created. Nothing else is changed. A failure to read the
// present indexes is thrown.
QList<IndexCreation> createMissingIndexes(Database& db);

} // namespace tarvelo

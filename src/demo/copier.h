#pragma once

#include <QString>

// Copies a competition database kept as a SQLite file into another database (a PostgreSQL server
// or an ODBC data source), so that the board can be tried and tested on a server with the same
// competition it shows from the file.
namespace tarvelo::demo {

struct CopyOptions {
    // `hora` of the schedule tables as a time-of-day column instead of the file's "HH:MM" text.
    bool horaAsTime = false;
};

// Creates each table of the file in the target (`DataBase` value: a "postgresql://" URI or
// "odbc:" and a connection string), copies every row in one transaction, creates the
// recommended indexes and updates the planner's statistics. Table and column names are written
// unquoted, as the board's own statements name them. The target must not hold the tables yet.
// Failures are `tarvelo::Failure`.
void copyCompetition(const QString& sqlitePath, const QString& target,
                     const CopyOptions& options = {});

} // namespace tarvelo::demo

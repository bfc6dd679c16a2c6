#pragma once

#include <QList>
#include <QString>

namespace tarvelo::schema {

struct ConfigVariable {
    const char* name;
    const char* value; // the default stored in a new database
    const char* description;
};

// Every configuration variable the board reads or writes, with a sensible default.
const QList<ConfigVariable>& configVariables();

struct Index {
    const char* name;
    const char* table;
    const char* createSql;
    const char* purpose;
};

// The indexes the board's queries need. Without the one on the packed round number of the
// scores, the round-99 test of the pending-groups query scans every score for every entry.
const QList<Index>& recommendedIndexes();

// The eighteen timing columns of `competiciones`: "Final" and "Elim" followed by A to I.
QStringList timingColumns();

// Creates a new, empty competition database file (SQLite, WAL journal) with every table and
// column the board reads, the recommended indexes and one `cfg` row per variable. An existing
// file is never touched: creating over it is a failure.
void createCompetitionDatabase(const QString& path);

} // namespace tarvelo::schema

#pragma once

#include "diag/messagebox.h"

#include <QString>

#include <optional>

namespace tarvelo {

class Database;

// The `DataBase` entry of the profile file as the classic profile reader keeps it: at most
// `profile::kMaxValueLength` characters, and whether the file held more.
struct ProfileDataBase {
    QString value;
    bool cut = false;
};

// Reads the entry from the profile file (the path of `Sarmelanto.ini`, resolved once by the
// program); nothing when the file, the section or the key is missing or the value is empty.
std::optional<ProfileDataBase> readProfileDataBase(const QString& profileFile);

// Reads the database named in the profile file and opens it (shared unless bExclusivo).
// Returns at once when the database is already open. A missing or empty profile entry shows the
// critical box and ends the program (EndProgram); a database that cannot be opened is a Failure,
// which says so when the value was cut.
void AbrirBaseDatos(Database& db, bool bExclusivo, MessageBoxes& boxes, const QString& profileFile);

} // namespace tarvelo

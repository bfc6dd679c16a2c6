/*
 * Opens the competition database named in the profile: the entry is read and cut to length, a
 * missing one ends in a message box and an EndProgram exception, and a usable one goes to
 * Database::open with a note on any cut.
 */
#include "data/profiledatabase.h"

#include "data/database.h"
#include "data/profile.h"

namespace tarvelo {

std::optional<ProfileDataBase> readProfileDataBase(const QString& profileFile) {
    // One character more than the reader keeps tells whether the value was cut.
    const QString value = profile::readString(profileFile, profile::kSection, profile::kKey,
                                              profile::kMaxValueLength + 1);
    if (value.isEmpty())
        return std::nullopt;
    // With the limit at 254, a 300-character value arrives as 255, keeps its first 254 and is
    // marked cut; one of exactly 254 stays whole and unmarked.
    return ProfileDataBase{value.first(std::min(value.size(), profile::kMaxValueLength)),
                           value.size() > profile::kMaxValueLength};
}

void AbrirBaseDatos(Database& db, bool bExclusivo, MessageBoxes& boxes,
                    const QString& profileFile) {
    if (db.isOpen())
        return;
    const std::optional<ProfileDataBase> entry = readProfileDataBase(profileFile);
    // A file that cannot be opened also lands here, as readString gives empty text for it.
    if (!entry) {
        boxes.show(QStringLiteral("Falta la entrada DataBase en el Fichero Sarmelanto.ini"),
                   QStringLiteral("ERROR"), BoxIcon::Critical);
        throw EndProgram(1);
    }
    const QString note =
        entry->cut ? QStringLiteral("(el valor DataBase de Sarmelanto.ini tiene más de %1 "
                                    "caracteres y se ha cortado)")
                         .arg(profile::kMaxValueLength)
                   : QString();
    db.open(entry->value, bExclusivo, note);
}

// The handle's own spelling, kept for its callers.
void Database::AbrirBaseDatos(bool bExclusivo, MessageBoxes& boxes, const QString& profileFile) {
    // The qualification is needed: the bare name would find this member, which takes no Database
    // argument, and hide the free function.
    tarvelo::AbrirBaseDatos(*this, bExclusivo, boxes, profileFile);
}

} // namespace tarvelo

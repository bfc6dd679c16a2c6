#pragma once

#include <QString>
#include <QStringView>

// The profile file that names the competition database: `Sarmelanto.ini`, section `Sarmelanto`,
// key `DataBase`, looked up in one fixed system directory and never in the working directory.
namespace tarvelo::profile {

inline constexpr QStringView kFileName = u"Sarmelanto.ini";
inline constexpr QStringView kSection = u"Sarmelanto";
inline constexpr QStringView kKey = u"DataBase";
// How the board is shown, in the same section: `Pantalla=completa` fills the screen,
// `Contraste=alto` is the high-contrast look.
inline constexpr QStringView kScreenKey = u"Pantalla";
inline constexpr QStringView kContrastKey = u"Contraste";
inline constexpr char kDirectoryVariable[] = "SARMELANTO_INI_DIR";
inline constexpr qsizetype kMaxValueLength = 254;

// `/etc`, or the directory named by SARMELANTO_INI_DIR when it is set and not empty. The program
// asks once, at its start, and hands the path down.
QString directory();
// The same rule for a given value of that variable (empty: not set).
QString directoryFor(const QString& variable);

// The full path of the profile file in that directory.
QString filePath();

// Reads one value as the classic profile reader does: section and key matched whatever their
// case, the first matching key of the first matching section, blanks around the value dropped,
// one pair of enclosing double quotes removed, at most `maxLength` characters kept. A missing
// file, section or key gives the empty text; so does an empty value.
QString readString(const QString& path, QStringView section, QStringView key,
                   qsizetype maxLength = kMaxValueLength);

// The same, from the bytes of a profile file: UTF-8, UTF-16 with its byte-order mark, or a
// single-byte code page; lines ended by CR LF, LF or CR.
QString readStringFrom(const QByteArray& bytes, QStringView section, QStringView key,
                       qsizetype maxLength = kMaxValueLength);

} // namespace tarvelo::profile

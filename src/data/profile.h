#pragma once

#include <QString>
#include <QStringView>

#include <functional>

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
// The screen the board goes on, on a computer with several: its number (1 the first) or its name.
inline constexpr QStringView kMonitorKey = u"Monitor";
// Where the board keeps its journal of the day: a path, `no` for none, empty for the default.
inline constexpr QStringView kJournalKey = u"Diario";
inline constexpr char kDirectoryVariable[] = "SARMELANTO_INI_DIR";
inline constexpr qsizetype kMaxValueLength = 254;

// The system directory that holds the profile when SARMELANTO_INI_DIR names none: `/etc`, or on
// Windows the Windows directory as the system gives it (GetWindowsDirectoryW, where the classic
// profile reader looks: `C:\Windows`, or the user's own one on a terminal server).
class SystemDirectory {
public:
    virtual ~SystemDirectory() = default;
    // Empty when the system cannot tell.
    virtual QString path() const = 0;
};
// The one of the platform the program runs on.
const SystemDirectory& platformDirectory();

// Windows' way of answering into a buffer, as GetWindowsDirectoryW does: the length written
// (without the ending zero) when the buffer is big enough, the size needed (with it) when not,
// 0 on failure.
using WideDirectoryCall = std::function<unsigned(wchar_t* buffer, unsigned size)>;
// The path such a call gives, with `/` separators; empty on failure.
QString directoryFromCall(const WideDirectoryCall& call);

// The directory named by SARMELANTO_INI_DIR when it is set and not empty, else the system
// directory; never the working directory. The program asks once, at its start, and hands the
// path down.
QString directory();
// The same rule for a given value of that variable (empty: not set).
QString directoryFor(const QString& variable, const SystemDirectory& system = platformDirectory());

// The full path of the profile file in that directory; empty when there is no directory (a bare
// file name would be looked for in the working directory).
QString filePath();
QString filePathIn(const QString& directory);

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

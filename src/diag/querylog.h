#pragma once

#include <QByteArray>
#include <QString>

namespace tarvelo {

// The log of query texts, in the working directory.
inline constexpr char kLogFile[] = "Tarvelo.log";

// Appends sTexto followed by CR LF and CR LF to sFichero, creating it when missing. The file is
// opened and closed for every entry so other programs can read it while the board runs. Never
// fails: an entry that cannot be written is lost without a word.
void EscribirFichero(const QString& sTexto, const QString& sFichero) noexcept;

// Deletes the log at start-up; every failure (no file, no right to delete) is ignored.
void deleteLog(const QString& sFichero = QString::fromLatin1(kLogFile)) noexcept;

// The single-byte code page of the log: ASCII stays, other characters become their
// Windows-1252 byte, and characters that code page lacks become '?'.
QByteArray toWindows1252(const QString& text);

} // namespace tarvelo

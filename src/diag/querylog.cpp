#include "diag/querylog.h"

#include <QFile>

#include <array>

namespace tarvelo {

namespace {

// Code points of the bytes 0x80 to 0x9F in Windows-1252; 0 marks a byte with no character.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char encodeOne(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] != 0 && kHighControls[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray toWindows1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character outside the 16-bit plane is one '?', not two.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        out.append(encodeOne(c.unicode()));
    }
    return out;
}

void EscribirFichero(const QString& sTexto, const QString& sFichero) noexcept {
    try {
        QFile file(sFichero);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        QByteArray entry = toWindows1252(sTexto);
        entry.append("\r\n\r\n");
        file.write(entry);
        file.close();
    } catch (...) {
        // The entry is lost; the caller goes on as if it had been written.
    }
}

void deleteLog(const QString& sFichero) noexcept {
    try {
        QFile::remove(sFichero);
    } catch (...) {
    }
}

} // namespace tarvelo

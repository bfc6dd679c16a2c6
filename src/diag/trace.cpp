/*
 * Escapes the characters that would control or reorder a terminal's output, and writes single
 * lines to standard error, flushed at once.
 */
#include "diag/trace.h"

#include <cstdio>

namespace tarvelo {

namespace {

QString hex(char16_t u, int digits) {
    return QString::number(u, 16).rightJustified(digits, QLatin1Char('0')).toUpper();
}

} // namespace

QString forTerminal(const QString& text, bool keepLineFeeds) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool kept = u == u'\t' || (keepLineFeeds && u == u'\n');
        const bool unsafe = (c.category() == QChar::Other_Control && !kept) || u == 0x2028 ||
                            u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
                            (u >= 0x2066 && u <= 0x2069);
        if (!unsafe)
            shown += c;
        else if (u < 0x100)
            shown += QStringLiteral("\\x") + hex(u, 2);
        else
            shown += QStringLiteral("\\u") + hex(u, 4);
    }
    return shown;
}

void traceLine(const QString& line) {
    // The closing line feed is added after the escaping, which would otherwise turn it into \x0A.
    const QByteArray bytes = (forTerminal(line, false) + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace tarvelo

#include "diag/messagebox.h"

#include <cstdio>

namespace tarvelo {

namespace {

QString hex(char16_t u, int digits) {
    return QString::number(u, 16).rightJustified(digits, QLatin1Char('0')).toUpper();
}

// Controls (escape sequences clear or redraw a terminal), line and paragraph separators and the
// bidirectional overrides (which reorder what follows them) are shown escaped; line feeds and
// tabs stay.
QString forTerminal(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool unsafe = (c.category() == QChar::Other_Control && u != u'\n' && u != u'\t') ||
                            u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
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

} // namespace

void MessageBoxes::show(const MessageBox& box) {
    writeBoxTrace(box);
    present(box);
}

void MessageBoxes::show(const QString& text, const QString& title, BoxIcon icon) {
    show(MessageBox{text, title, icon, {}, 0});
}

void writeBoxTrace(const MessageBox& box) {
    QString text = box.text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Every line after the first is indented: only the first line of a box starts with "[",
    // whatever the texts from the database hold.
    text = forTerminal(text).replace(QLatin1Char('\n'), QLatin1String("\n  "));
    const QByteArray line = QStringLiteral("[%1] %2\n").arg(forTerminal(box.title), text).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace tarvelo

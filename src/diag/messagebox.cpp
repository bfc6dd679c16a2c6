#include "diag/messagebox.h"

#include "diag/trace.h"

#include <cstdio>

namespace tarvelo {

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
    text = forTerminal(text, true).replace(QLatin1Char('\n'), QLatin1String("\n  "));
    const QByteArray line =
        QStringLiteral("[%1] %2\n").arg(forTerminal(box.title, true), text).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace tarvelo

#include "diag/messagebox.h"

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
    const QByteArray line = QStringLiteral("[%1] %2\n").arg(box.title, text).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace tarvelo

#include "data/profile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace tarvelo::profile {

QString directoryFor(const QString& variable) {
    return variable.isEmpty() ? QStringLiteral("/etc") : variable;
}

QString directory() {
    return directoryFor(qEnvironmentVariable(kDirectoryVariable));
}

QString filePath() {
    return QDir(directory()).filePath(kFileName.toString());
}

QString readString(const QString& path, QStringView section, QStringView key, qsizetype maxLength) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readStringFrom(file.readAll(), section, key, maxLength);
}

QString readStringFrom(const QByteArray& bytes, QStringView section, QStringView key,
                       qsizetype maxLength) {
    // Profiles written on Linux are UTF-8; one carried over from Windows may be in its
    // single-byte code page, which Latin-1 reads well enough for a path, or in UTF-16 with its
    // byte-order mark (what Notepad saves as "Unicode").
    QString text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                          : QStringDecoder::Utf16BE);
        text = utf16.decode(bytes.sliced(2));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = QString::fromLatin1(bytes);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Lines may end in CR LF, LF or a lone CR (old Mac editors).
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));

    bool inSection = false;
    const auto lines = QStringView(text).split(QLatin1Char('\n'));
    for (QStringView line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QStringView name = line.sliced(1, (close < 0 ? line.size() : close) - 1);
            if (inSection)
                return {}; // the key is looked for in the first matching section only
            inSection = name.trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.first(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QStringView value = line.sliced(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
            value.endsWith(QLatin1Char('"')))
            value = value.sliced(1, value.size() - 2);
        return value.first(qMin(value.size(), maxLength)).toString();
    }
    return {};
}

} // namespace tarvelo::profile

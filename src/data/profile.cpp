#include "data/profile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tarvelo::profile {

namespace {

class PlatformDirectory final : public SystemDirectory {
public:
    QString path() const override {
#ifdef Q_OS_WIN
        return directoryFromCall(
            [](wchar_t* buffer, unsigned size) { return ::GetWindowsDirectoryW(buffer, size); });
#else
        return QStringLiteral("/etc");
#endif
    }
};

} // namespace

const SystemDirectory& platformDirectory() {
    static const PlatformDirectory directory;
    return directory;
}

QString directoryFromCall(const WideDirectoryCall& call) {
    // MAX_PATH is enough for the Windows directory in practice, but the call says when it is not;
    // a directory that keeps growing between calls is given up after a few tries.
    std::vector<wchar_t> buffer(260);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const unsigned size = static_cast<unsigned>(buffer.size());
        const unsigned length = call(buffer.data(), size);
        if (length == 0)
            return {};
        // Qt's own separator; spelled out because the call's answer is a Windows path whatever
        // the platform this runs on.
        if (length < size)
            return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(length))
                .replace(QLatin1Char('\\'), QLatin1Char('/'));
        buffer.assign(length, L'\0');
    }
    return {};
}

QString directoryFor(const QString& variable, const SystemDirectory& system) {
    return variable.isEmpty() ? system.path() : variable;
}

QString directory() {
    return directoryFor(qEnvironmentVariable(kDirectoryVariable));
}

QString filePathIn(const QString& directory) {
    if (directory.isEmpty())
        return {};
    return QDir(directory).filePath(kFileName.toString());
}

QString filePath() {
    return filePathIn(directory());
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

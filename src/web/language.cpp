/*
 * Chooses a visitor's language and puts the page texts into it. pageLanguages is the shared list:
 * negotiateLanguage picks only from it, and the Catalogues constructor loads one resource for each
 * entry. After that the catalogues are only read; fill scans a page for markers and gets each
 * translated one from text.
 */
#include "web/language.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <optional>

namespace tarvelo::web {

namespace {

// A q-value as HTTP writes it (0, 1, 0.8, 0.125...); nothing when it is not one.
std::optional<double> qValue(const QByteArray& text) {
    static const QRegularExpression form(QStringLiteral("^(0(\\.[0-9]{0,3})?|1(\\.0{0,3})?)$"));
    const QString value = QString::fromLatin1(text).trimmed();
    if (!form.match(value).hasMatch())
        return std::nullopt;
    return value.toDouble();
}

} // namespace

const QStringList& pageLanguages() {
    static const QStringList languages{QStringLiteral("es"), QStringLiteral("en"),
                                       QStringLiteral("ca")};
    return languages;
}

QString negotiateLanguage(const QByteArray& cookieHeader, const QByteArray& acceptLanguage) {
    const QStringList& languages = pageLanguages();
    for (const QByteArray& pair : cookieHeader.split(';')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0 || pair.left(equals).trimmed() != "idioma")
            continue;
        const QString value = QString::fromLatin1(pair.mid(equals + 1).trimmed());
        // The match is exact and case-sensitive. An unknown value isn't final: the remaining
        // cookies and then the header still decide.
        if (languages.contains(value))
            return value;
    }
    QString best = languages.first();
    double bestQ = 0;
    for (const QByteArray& item : acceptLanguage.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QString range = QString::fromLatin1(parts.first().trimmed()).toLower();
        double q = 1;
        bool valid = !range.isEmpty();
        for (qsizetype i = 1; i < parts.size() && valid; ++i) {
            const QByteArray parameter = parts[i].trimmed();
            if (!parameter.startsWith("q=") && !parameter.startsWith("Q="))
                continue;
            const std::optional<double> value = qValue(parameter.mid(2));
            // A malformed q drops the whole item instead of counting as 1. An item without any q
            // keeps 1.
            valid = value.has_value();
            q = value.value_or(0);
        }
        if (!valid || q <= 0)
            continue;
        const QString primary = range == u'*' ? languages.first() : range.section(u'-', 0, 0);
        // The strict comparison lets the first of equal items win. With "fr, en-GB;q=0.8,
        // ca;q=0.9", fr isn't in the list, en leads at 0.8 and ca replaces it at 0.9.
        if (languages.contains(primary) && q > bestQ) {
            best = primary;
            bestQ = q;
        }
    }
    return best;
}

Catalogues::Catalogues() {
    for (const QString& language : pageLanguages()) {
        QFile file(QStringLiteral(":/tarvelo-web/i18n/%1.json").arg(language));
        // qFatal ends the program, so a constructed object has a catalogue for every page
        // language. A language added to the list needs its resource file too.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing catalogue %s", qPrintable(file.fileName()));
        const QByteArray bytes = file.readAll();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (!document.isObject())
            qFatal("catalogue %s: %s", qPrintable(file.fileName()),
                   qPrintable(error.errorString()));
        m_json.insert(language, bytes);
        m_texts.insert(language, document.object());
    }
}

QString Catalogues::text(const QString& language, const QString& key,
                         const QHash<QString, QString>& vars) const {
    const QJsonValue value = m_texts.value(language).value(key);
    // An unknown language ends here as well, since its catalogue is an empty object. A marker
    // without a matching variable stays in the text as it is.
    if (!value.isString())
        return key;
    QString text = value.toString();
    for (auto it = vars.cbegin(); it != vars.cend(); ++it)
        text.replace(u'{' + it.key() + u'}', it.value());
    return text;
}

QByteArray Catalogues::fill(const QByteArray& html, const QString& language,
                            const QHash<QString, QString>& vars) const {
    static const QRegularExpression marker(QStringLiteral("\\{\\{(=?)([a-z0-9_]+)\\}\\}"));
    const QString page = QString::fromUtf8(html);
    QString out;
    qsizetype from = 0;
    // The matches come from the original page, so markers inside inserted text aren't expanded
    // again. Names outside lower-case letters, digits and underscores don't match and stay in the
    // page.
    for (const QRegularExpressionMatch& match : marker.globalMatch(page)) {
        out += QStringView(page).mid(from, match.capturedStart() - from);
        const QString name = match.captured(2);
        // Escaping comes last, after text() has put the variables in, so it covers their values
        // too. An unknown variable becomes empty, whereas an unknown key shows as itself.
        out += (match.captured(1).isEmpty() ? text(language, name, vars) : vars.value(name))
                   .toHtmlEscaped();
        from = match.capturedEnd();
    }
    out += QStringView(page).mid(from);
    return out.toUtf8();
}

} // namespace tarvelo::web

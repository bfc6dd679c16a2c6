#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace tarvelo::web {

// The languages of the web pages, the first the default. The board itself speaks only Spanish.
const QStringList& pageLanguages();

// The language a visitor gets: the `idioma` cookie when it names one of the page languages, else
// the best of the Accept-Language header among them (q-values honoured, a region ignored, q=0
// never chosen, `*` standing for the default, the first of equal ones), else the default.
// Takes the raw Cookie and Accept-Language headers; nothing of them is ever echoed.
QString negotiateLanguage(const QByteArray& cookieHeader, const QByteArray& acceptLanguage);

// The texts of the web pages, one catalogue per language (flat JSON objects, `{name}` markers),
// read from the service's resources.
class Catalogues {
public:
    Catalogues();

    // The catalogue's bytes as served (`/i18n/LANG.json`).
    QByteArray json(const QString& language) const { return m_json.value(language); }
    // The text of a key with its `{name}` markers replaced; the key itself when missing.
    QString text(const QString& language, const QString& key,
                 const QHash<QString, QString>& vars = {}) const;
    // A page in the language: every `{{key}}` becomes the key's text, every `{{=name}}` the
    // variable, both HTML-escaped (the markers inside texts from `vars` too).
    QByteArray fill(const QByteArray& html, const QString& language,
                    const QHash<QString, QString>& vars = {}) const;

private:
    QHash<QString, QByteArray> m_json;
    QHash<QString, QJsonObject> m_texts;
};

} // namespace tarvelo::web

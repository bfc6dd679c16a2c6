// The web pages in the visitor's language: the choice between the cookie and Accept-Language,
// the catalogues that hold every text, and the server's answers in the chosen language.
#include "delay/banner.h"
#include "httpclient.h"
#include "web/language.h"
#include "web/webservice.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

using namespace tarvelo;
using test::get;

namespace {

// A name that is not among the resources gives empty bytes instead of a failure, so callers have
// to check for emptiness themselves.
QByteArray resource(const QString& name) {
    QFile file(QStringLiteral(":/tarvelo-web/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing or malformed catalogue comes back as an empty object. Tests that loop over one check
// its size first, or they would pass without having compared anything.
QJsonObject catalogue(const QString& language) {
    return QJsonDocument::fromJson(resource(QStringLiteral("i18n/%1.json").arg(language))).object();
}

// Every match of the pattern's first group in the text.
QSet<QString> captured(const QString& pattern, const QByteArray& text) {
    // A set, so a key used ten times is looked up once, and two texts compare equal whatever order
    // their markers come in. The pattern must have a group, since captured(1) is what gets stored.
    QSet<QString> found;
    const QRegularExpression expression(pattern);
    for (const QRegularExpressionMatch& match : expression.globalMatch(QString::fromUtf8(text)))
        found.insert(match.captured(1));
    return found;
}

// The {name} markers of a text.
QSet<QString> markers(const QString& text) {
    // A marker repeated within a text counts once. Names are matched in lower-case letters and
    // underscores only.
    return captured(QStringLiteral("\\{([a-z_]+)\\}"), text.toUtf8());
}

} // namespace

// The tests share no state: the class has no fields, and each test loads the catalogues or starts
// the service it needs. Those on negotiation and on the catalogues need no network; the ones that
// start a WebService send it real HTTP requests. A slot ending in _data fills the table for the
// slot of the same name, which then runs once for each row.
class TestLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the raw value of the two headers and the language they must lead to. An empty
    // value stands for a header that was not sent, and "es" is what remains when neither header
    // names a language the pages have.
    void theLanguageIsNegotiated_data() {
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<QByteArray>("acceptLanguage");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing") << QByteArray() << QByteArray() << "es";
        QTest::newRow("Catalan first")
            << QByteArray() << QByteArray("ca-ES,ca;q=0.9,en;q=0.8") << "ca";
        // The region is cut off before the comparison, so en-GB finds en.
        QTest::newRow("a region") << QByteArray() << QByteArray("en-GB") << "en";
        QTest::newRow("case of the tag") << QByteArray() << QByteArray("EN-us") << "en";
        QTest::newRow("none we have") << QByteArray() << QByteArray("fr, de") << "es";
        // Languages without a catalogue are passed over and do not end the search: fr and de weigh
        // more, yet ca at 0.5 is taken.
        QTest::newRow("one we have after others")
            << QByteArray() << QByteArray("fr, de;q=0.9, ca;q=0.5") << "ca";
        // The weights are 0.3, 0.7 and 0.5, so en wins from the middle of the list.
        QTest::newRow("q-values, not the order")
            << QByteArray() << QByteArray("es;q=0.3, en;q=0.7, ca;q=0.5") << "en";
        QTest::newRow("equal q: the first")
            << QByteArray() << QByteArray("ca;q=0.8, en;q=0.8") << "ca";
        // A weight of 0 means refused, so even 0.1 for ca beats it.
        QTest::newRow("q=0 is never chosen")
            << QByteArray() << QByteArray("en;q=0, ca;q=0.1") << "ca";
        QTest::newRow("q=0 alone leaves the default")
            << QByteArray() << QByteArray("en;q=0.000") << "es";
        // The whole item is dropped. If an unreadable q fell back to 1, the usual weight of an
        // item without one, en would beat ca at 0.2.
        QTest::newRow("a broken q is dropped")
            << QByteArray() << QByteArray("en;q=abc, ca;q=0.2") << "ca";
        // The same goes for a number out of range: it is not cut down to 1, or en would win here
        // too.
        QTest::newRow("q above 1 is dropped")
            << QByteArray() << QByteArray("en;q=2, ca;q=0.2") << "ca";
        // The asterisk would fit any language; it is answered with the default.
        QTest::newRow("the wildcard is the default")
            << QByteArray() << QByteArray("fr, *;q=0.5") << "es";
        // The blank before the semicolon is trimmed and the empty items between commas are
        // skipped, so en is still recognised.
        QTest::newRow("blanks and empty items")
            << QByteArray() << QByteArray(" , en-US ;q=0.9 ,,") << "en";
        // "cat" and "eng" begin with ca and en, but the tag has to match as a whole up to its
        // hyphen.
        QTest::newRow("a prefix is not a language")
            << QByteArray() << QByteArray("cat, eng") << "es";
        QTest::newRow("the cookie first")
            << QByteArray("idioma=ca") << QByteArray("en-GB,en;q=0.9") << "ca";
        QTest::newRow("the cookie among others")
            << QByteArray("sesion=x; idioma=en; otra=1") << QByteArray("ca") << "en";
        // A cookie with an unknown language falls through to Accept-Language and not straight to
        // the default, which would give es.
        QTest::newRow("a bad cookie is ignored")
            << QByteArray("idioma=fr") << QByteArray("ca-ES") << "ca";
        // The cookie's value must be a language code as a whole. Here en is followed by a line
        // break and more text, so it is not en, and with no Accept-Language the default remains.
        QTest::newRow("a cookie that tries more")
            << QByteArray("idioma=en\r\nSet-Cookie: x") << QByteArray() << "es";
        // The cookie's name is compared whole as well: one of these ends in idioma and the other
        // begins with it.
        QTest::newRow("a cookie only like it")
            << QByteArray("xidioma=en; idiomas=ca") << QByteArray() << "es";
    }
    void theLanguageIsNegotiated() {
        QFETCH(QByteArray, cookie);
        QFETCH(QByteArray, acceptLanguage);
        QFETCH(QString, expected);
        QCOMPARE(web::negotiateLanguage(cookie, acceptLanguage), expected);
    }

    // The catalogues hold the same keys, each a text with the same markers in every language.
    void theCataloguesAgree() {
        const QJsonObject spanish = catalogue(QStringLiteral("es"));
        // Without this, a Spanish catalogue that failed to load would be empty and could agree
        // with others that failed as well.
        QVERIFY(spanish.size() > 20);
        for (const QString& language : web::pageLanguages()) {
            const QJsonObject texts = catalogue(language);
            // QJsonObject returns its keys sorted, so the lists can be compared directly, whatever
            // the order in the files.
            QCOMPARE(texts.keys(), spanish.keys());
            // Each catalogue carries its own language code as a text, which catches a file saved
            // under another language's name.
            QCOMPARE(texts.value(QStringLiteral("idioma")).toString(), language);
            for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
                QVERIFY2(it.value().isString() && !it.value().toString().trimmed().isEmpty(),
                         qPrintable(language + u' ' + it.key()));
                // Comparing each language with Spanish is enough to make them all agree with one
                // another.
                QVERIFY2(markers(it.value().toString()) ==
                             markers(spanish.value(it.key()).toString()),
                         qPrintable(language + u' ' + it.key()));
            }
        }
    }

    // The pages word the delay banner from its number in the visitor's language; in Spanish it
    // is the board's own text for every delay the board can show, and the other languages have
    // their own words for each of the three cases.
    void theBannerIsWordedFromTheDelay() {
        // The sign picks the key and the absolute value fills {min}: 7 gives banner_retraso with
        // 7, -12 gives banner_adelanto with 12, and 0 gives banner_en_hora.
        const auto worded = [](const QJsonObject& texts, qint16 delay) {
            const QString key = delay == 0  ? QStringLiteral("banner_en_hora")
                                : delay > 0 ? QStringLiteral("banner_retraso")
                                            : QStringLiteral("banner_adelanto");
            return texts.value(key).toString().replace(QStringLiteral("{min}"),
                                                       QString::number(delay < 0 ? -delay : delay));
        };
        const QJsonObject spanish = catalogue(QStringLiteral("es"));
        // Counted in an int because a qint16 can never exceed 32767, so the loop's condition would
        // always hold and it would not end.
        for (int delay = -32767; delay <= 32767; ++delay)
            QCOMPARE(worded(spanish, qint16(delay)), captionFor(qint16(delay)));
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ca")}) {
            const QJsonObject texts = catalogue(language);
            // One delay on time, two late and two early; 1 and -1 are there because a single
            // minute is where wording tends to differ.
            for (const qint16 delay : {qint16(0), qint16(1), qint16(7), qint16(-1), qint16(-12)}) {
                const QString text = worded(texts, delay);
                QVERIFY2(text != captionFor(delay), qPrintable(language + u' ' + text));
                QVERIFY2(!text.contains(u'{'), qPrintable(text));
                // The text for 0 needs no number, so only the late and early ones are searched for
                // it.
                if (delay != 0)
                    QVERIFY2(text.contains(QString::number(delay < 0 ? -delay : delay)),
                             qPrintable(text));
            }
        }
    }

    // No two keys say the same thing in every language: one of them would be a leftover that
    // drifts apart from the other the next time a text is reworded.
    void noTwoKeysSayTheSame() {
        const QStringList keys = catalogue(QStringLiteral("es")).keys();
        QList<QJsonObject> catalogues;
        for (const QString& language : web::pageLanguages())
            catalogues.append(catalogue(language));
        QVERIFY(keys.size() > 20);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            for (qsizetype j = i + 1; j < keys.size(); ++j) {
                // A pair counts as the same only if it matches in every catalogue: two Spanish
                // texts may share one English translation and still need two keys. all_of is true
                // for an empty list, so having no catalogues at all fails the test instead of
                // passing it.
                const bool same = std::all_of(
                    catalogues.cbegin(), catalogues.cend(), [&](const QJsonObject& texts) {
                        return texts.value(keys[i]) == texts.value(keys[j]);
                    });
                QVERIFY2(!same, qPrintable(keys[i] + QStringLiteral(" = ") + keys[j]));
            }
        }
    }

    // Every key the pages use is in the catalogues: those the pages name in their markup and
    // those their scripts ask for.
    void everyKeyThePagesUseIsThere() {
        // Spanish alone is enough here, since theCataloguesAgree holds the other languages to the
        // same keys.
        const QJsonObject texts = catalogue(QStringLiteral("es"));
        QSet<QString> used;
        for (const char* page :
             {"index.html", "cartel.html", "pabellon.html", "pareja.html", "tarjeta.html"}) {
            const QByteArray html = resource(QString::fromLatin1(page));
            QVERIFY(!html.isEmpty());
            // Pages name keys in three forms: between double braces, in a data-t attribute, and in
            // lists that pair an attribute with a key.
            used += captured(QStringLiteral("\\{\\{([a-z0-9_]+)\\}\\}"), html);
            used += captured(QStringLiteral("data-t=\"([a-z0-9_]+)\""), html);
            // From "title:uno, aria-label:dos" this takes uno and dos: a quote or comma, a name, a
            // colon, then the key. Anything else of that shape counts too, so an inline style
            // written as "color:red" would be looked up as the key red.
            used += captured(QStringLiteral("[\"',]\\s*[a-z-]+:([a-z0-9_]+)"), html);
        }
        for (const char* name : {"app.js", "directo.js", "i18n.js", "pabellon.js", "pareja.js"}) {
            const QByteArray script = resource(QString::fromLatin1(name));
            QVERIFY(!script.isEmpty());
            // The word boundary keeps out calls to functions whose names merely end in t, such as
            // get('x').
            used += captured(QStringLiteral("\\bt\\('([a-z0-9_]+)'"), script);
            // Catches keys kept in a variable or table before they reach t(). The underscore is
            // what marks them as keys, so any single-quoted lower-case literal with one inside,
            // such as 'uno_dos', has to be in the catalogues.
            used += captured(QStringLiteral("'([a-z0-9]+_[a-z0-9_]+)'"), script); // keys held first
        }
        // Guards the patterns: if the pages changed their notation and the patterns stopped
        // matching, the loop below would have little or nothing to check.
        QVERIFY(used.size() > 60);
        // as_const keeps the loop from detaching the shared set.
        for (const QString& key : std::as_const(used))
            QVERIFY2(texts.contains(key), qPrintable(key));
    }

    // The server answers each visitor in its language, and says so to caches.
    void theServerAnswersInTheVisitorsLanguage_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("hall"); // a hall of two floors, A and B

        const QByteArray english = "Accept-Language: en-GB,en;q=0.9";
        QTest::newRow("page, browser") << QByteArray("/") << QByteArrayList{english} << "en"
                                       << QByteArray("When do I dance?") << false;
        QTest::newRow("page, default")
            << QByteArray("/") << QByteArrayList{} << "es" << QByteArray("¿Cuándo bailo?") << false;
        QTest::newRow("page, cookie")
            << QByteArray("/") << QByteArrayList{english, "Cookie: idioma=ca"} << "ca"
            << QByteArray("Quan ballo?") << false;
        // This address serves a different catalogue to each visitor, unlike /i18n/ca.json. The
        // expected bytes include the blank after the colon, while the manifest row further down
        // expects compact JSON.
        QTest::newRow("texts, browser")
            << QByteArray("/i18n/textos.json") << QByteArrayList{"Accept-Language: ca"} << "ca"
            << QByteArray("\"idioma\": \"ca\"") << false;
        QTest::newRow("poster, browser") << QByteArray("/cartel") << QByteArrayList{english} << "en"
                                         << QByteArray("scan the code with your phone") << false;
        // A hall: its page, a floor's page and poster, a couple's page, card and manifest.
        QTest::newRow("hall, browser")
            << QByteArray("/") << QByteArrayList{english} << "en" << QByteArray("Floors") << true;
        QTest::newRow("hall, cookie")
            << QByteArray("/") << QByteArrayList{english, "Cookie: idioma=ca"} << "ca"
            << QByteArray("Horari del pavelló") << true;
        QTest::newRow("hall floor, browser") << QByteArray("/pista/B/") << QByteArrayList{english}
                                             << "en" << QByteArray("See every floor") << true;
        // The expected text is not a translation: it shows that the poster points to its own
        // floor's code. The language is still checked through Content-Language.
        QTest::newRow("hall floor poster, browser")
            << QByteArray("/pista/B/cartel") << QByteArrayList{english} << "en"
            << QByteArray("src=\"/pista/B/qr.svg\"") << true;
        QTest::newRow("couple, browser") << QByteArray("/pareja/7") << QByteArrayList{english}
                                         << "en" << QByteArray("Your rounds") << true;
        QTest::newRow("couple card, cookie")
            << QByteArray("/cartel/pareja/7") << QByteArrayList{"Cookie: idioma=ca"} << "ca"
            << QByteArray("Les teves rondes a totes les pistes") << true;
        QTest::newRow("couple manifest, browser")
            << QByteArray("/pareja/7/manifest.webmanifest") << QByteArrayList{english} << "en"
            << QByteArray("\"name\":\"Number 7\"") << true;
    }
    void theServerAnswersInTheVisitorsLanguage() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArrayList, headers);
        QFETCH(QString, language);
        QFETCH(QByteArray, expected);
        QFETCH(bool, hall);
        FixedClock clock{QTime(10, 0)};
        web::WebOptions options;
        options.address = QHostAddress::LocalHost;
        // Port 0 lets the system pick a free one; service.port() tells which, once listen has
        // succeeded.
        options.port = 0;
        // Holds angle brackets on purpose, for the poster's escaping check below.
        options.publicUrl = QStringLiteral("http://192.0.2.7:8080/?a=<b>");
        if (hall) // no floor read yet: the couple's pages are served all the same
            options.floors = QStringList{QStringLiteral("A"), QStringLiteral("B")};
        web::WebService service(options, clock);
        QString error;
        QVERIFY2(service.listen(&error), qPrintable(error));

        const test::HttpResponse answer = get(service.port(), path, headers);
        QCOMPARE(answer.status, 200);
        QVERIFY2(answer.body.contains(expected), answer.body.constData());
        // Leftover braces would mean a template text that was never filled in, even if the
        // expected phrase is there.
        QVERIFY(!answer.body.contains("{{"));
        QVERIFY(!answer.body.contains("@DORSAL@"));
        QCOMPARE(answer.header("Content-Language"), language.toLatin1());
        QVERIFY(answer.header("Vary").contains("Accept-Language, Cookie"));
        // Only the row for the plain /cartel path gets this check; the floor's poster has a path
        // of its own.
        if (path == "/cartel") // the address as text, never as markup
            QVERIFY(answer.body.contains("http://192.0.2.7:8080/?a=&lt;b&gt;"));
        // The same tag again: nothing to send.
        const test::HttpResponse again =
            get(service.port(), path,
                headers + QByteArrayList{"If-None-Match: " + answer.header("ETag")});
        // The request repeats the first one's headers, so it negotiates the same language and the
        // tag still matches.
        QCOMPARE(again.status, 304);
        // Another language, another tag.
        const test::HttpResponse other =
            get(service.port(), path,
                {"Cookie: idioma=" + QByteArray(language == u"en" ? "es" : "en"),
                 "If-None-Match: " + answer.header("ETag")});
        // A visitor in en asks for es, and one in es or ca asks for en, so the language always
        // changes; the cookie decides it even when an Accept-Language is sent. If both languages
        // shared a tag, a browser would get 304 here and keep showing the old language.
        QCOMPARE(other.status, 200);
        QVERIFY(other.header("ETag") != answer.header("ETag"));
    }

    // Each catalogue at its own address, whatever the visitor's language.
    void eachCatalogueHasItsAddress() {
        FixedClock clock{QTime(10, 0)};
        web::WebOptions options;
        options.address = QHostAddress::LocalHost;
        options.port = 0;
        web::WebService service(options, clock);
        QString error;
        QVERIFY2(service.listen(&error), qPrintable(error));
        // Header and cookie both ask for Spanish, so getting another catalogue proves that the
        // address alone decides.
        for (const QString& language : web::pageLanguages()) {
            const test::HttpResponse answer =
                get(service.port(), "/i18n/" + language.toLatin1() + ".json",
                    {"Accept-Language: es", "Cookie: idioma=es"});
            QCOMPARE(answer.status, 200);
            QCOMPARE(QJsonDocument::fromJson(answer.body).object(), catalogue(language));
            QCOMPARE(answer.header("Content-Language"), language.toLatin1());
        }
        // An unknown language is not found; it does not fall back to Spanish as negotiation does.
        QCOMPARE(get(service.port(), "/i18n/fr.json").status, 404);
        // The script's name begins like the catalogues' folder, and it must still be served as a
        // file of its own.
        QCOMPARE(get(service.port(), "/i18n.js").status, 200);
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"

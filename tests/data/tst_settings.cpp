/*
 * Holds the settings table in README.md to the catalogue. rowOf renders a Setting as a Markdown
 * row, and the rows rendered from all() must equal those found in the file, in the same order and
 * to the character. A change to a setting's name, reading, meaning or typical value therefore
 * needs the same change in the README.
 */
#include "data/settings.h"

#include <QFile>
#include <QTest>

using namespace tarvelo;
using namespace tarvelo::settings;

namespace {

QString readingShown(const Setting& setting) {
    switch (setting.readAs) {
    case ReadAs::Text:
        return QStringLiteral("text");
    case ReadAs::Flag:
        return QStringLiteral("compared with `%1`").arg(setting.word);
    case ReadAs::Number:
        return QStringLiteral("number");
    case ReadAs::Whole16:
        return QStringLiteral("whole number, 16-bit");
    case ReadAs::Whole32:
        return QStringLiteral("whole number, 32-bit");
    case ReadAs::Code:
        return QStringLiteral("competition code");
    }
    return {};
}

// The README's row of a setting, as the catalogue says it.
QString rowOf(const Setting& setting) {
    const QString typical = setting.typicalValue();
    // One arg call with several strings replaces the markers in a single pass, so a %1 inside a
    // meaning stays as it is.
    return QStringLiteral("| `%1` | %2 | %3%4 | %5 |")
        .arg(setting.name, readingShown(setting),
             setting.when == ReadWhen::AtStart ? QStringLiteral("*start* — ") : QString(),
             QString::fromUtf8(setting.meaning),
             typical.isEmpty() ? QStringLiteral("empty")
                               : QLatin1Char('`') + typical + QLatin1Char('`'));
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The organiser's table of settings is the catalogue's, row for row.
    void theReadmeTableIsTheCatalogue() {
        QFile readme(QStringLiteral(TARVELO_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
        const qsizetype header =
            lines.indexOf(QStringLiteral("| Variable | Read as | Meaning | Typical value |"));
        QVERIFY2(header >= 0, "no settings table in README.md");
        QStringList table;
        // Adding 2 skips the heading and the separator line below it; the table ends at the first
        // line without a leading bar.
        for (qsizetype i = header + 2; i < lines.size() && lines[i].startsWith(QLatin1Char('|'));
             ++i)
            table << lines[i];

        QStringList expected;
        for (const Setting& setting : all())
            expected << rowOf(setting);
        // A failed list comparison reports only the first difference, so the full table is printed
        // first, ready to be copied.
        if (table != expected)
            qInfo().noquote() << "README.md should hold:\n" + expected.join(QLatin1Char('\n'));
        QCOMPARE(table, expected);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"

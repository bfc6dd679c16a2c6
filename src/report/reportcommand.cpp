/*
 * Turns a command line into a CSV file, an HTML page or both, all drawn from one reading of a
 * journal. Arguments are checked first, then the journal is read, then the reports asked for are
 * built in memory, and only at the end is anything saved. That order means a bad argument, journal
 * or database stops the run before any report file is touched.
 */
#include "report/reportcommand.h"

#include "data/database.h"
#include "journal/journal.h"
#include "report/csv.h"
#include "report/html.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace tarvelo::report {

namespace {

constexpr char kUsage[] =
    "Uso: tarvelo-report [--csv ARCHIVO] [--html ARCHIVO [--database BASE]] DIARIO\n"
    "  --csv ARCHIVO     una fila por ronda terminada (columnas en el README)\n"
    "  --html ARCHIVO    el informe de la jornada, una página para ver o imprimir\n"
    "  --database BASE   la base de datos de la competición: su nombre y sus tiempos actuales\n";

// The three steps short-circuit, so commit() runs only after a complete write. Without a commit
// QSaveFile drops its temporary file, and whatever stood at the path stays as it was.
bool save(const QString& path, const QByteArray& bytes, QTextStream& err) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        err << QStringLiteral("tarvelo-report: no se pudo escribir «%1»: %2\n")
                   .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

// The name and timing columns of each competition the journal names, read-only.
bool readCompetitions(const QString& dataBase, const journal::Contents& contents,
                      QHash<QString, CompetitionInfo>& out, QTextStream& err) {
    // Database errors arrive as Failure exceptions from anywhere in this block; they become one
    // message and false, and the caller then abandons the partly filled map.
    try {
        Database db(QStringLiteral("tarvelo-report"));
        db.setReadOnly(true);
        db.open(dataBase, false);
        for (const journal::Section& section : contents.sections) {
            // A blank or non-numeric code is skipped, as is one already read for an earlier
            // section. Only the parsed integer enters the SQL, while the map key stays the
            // section's own untrimmed text: " 12 " queries 12 but is stored under " 12 ".
            bool plain = false;
            const int code = section.competition.trimmed().toInt(&plain);
            if (!plain || out.contains(section.competition))
                continue;
            const Recordset rs =
                db.openRecordset(QStringLiteral("SELECT * FROM competiciones WHERE codigo = ") +
                                 QString::number(code));
            // A code with no row is not an error: the competition just gets no entry.
            if (rs.eof())
                continue;
            CompetitionInfo info;
            for (const QString& column : rs.columns()) {
                if (column.compare(u"descripcion", Qt::CaseInsensitive) == 0)
                    info.description = rs.field(column).toString();
                else if (column.startsWith(u"Final") || column.startsWith(u"Elim"))
                    info.timing.insert(column, rs.field(column));
            }
            out.insert(section.competition, info);
        }
        db.close();
        return true;
    } catch (const Failure& failure) {
        err << QStringLiteral("tarvelo-report: no se pudo leer la base de datos «%1»: %2\n")
                   .arg(dataBase, failure.description());
        return false;
    }
}

} // namespace

int runReport(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.contains(u"--help")) {
        out << kUsage;
        return 0;
    }
    if (arguments.contains(u"--version")) {
        out << QStringLiteral("tarvelo-report %1\n").arg(QStringLiteral(TARVELO_VERSION));
        return 0;
    }
    QString csvPath, htmlPath, dataBase, journalPath;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        QString* target = a == u"--csv"        ? &csvPath
                          : a == u"--html"     ? &htmlPath
                          : a == u"--database" ? &dataBase
                                               : nullptr;
        // An option takes the next argument whatever it looks like, and a repeated option keeps
        // the last value. With --csv r.csv d.log, the first pass consumes two arguments and the
        // second sets the journal. Empty values are refused because an empty path later means the
        // option was not given.
        if (target) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                err << QStringLiteral("tarvelo-report: falta el archivo de %1\n").arg(a) << kUsage;
                return 2;
            }
            *target = arguments[++i];
        } else if (a.startsWith(u"--") || !journalPath.isEmpty()) {
            err << QStringLiteral("tarvelo-report: no se entiende «%1»\n").arg(a) << kUsage;
            return 2;
        } else {
            journalPath = a;
        }
    }
    // The database only feeds the HTML report, so giving it without --html is a usage error.
    if (journalPath.isEmpty() || (csvPath.isEmpty() && htmlPath.isEmpty()) ||
        (!dataBase.isEmpty() && htmlPath.isEmpty())) {
        err << kUsage;
        return 2;
    }

    QString error;
    const auto contents = journal::readJournal(journalPath, &error);
    if (!contents) {
        err << QStringLiteral("tarvelo-report: ") << error << '\n';
        return 1;
    }

    QByteArray csv;
    if (!csvPath.isEmpty()) {
        QBuffer buffer(&csv);
        buffer.open(QIODevice::WriteOnly);
        writeCsv(*contents, buffer);
    }
    QByteArray html;
    if (!htmlPath.isEmpty()) {
        HtmlOptions options;
        options.journalName = QFileInfo(journalPath).fileName();
        options.generatedAt = QDateTime::currentDateTime().toString(u"dd/MM/yyyy HH:mm");
        if (!dataBase.isEmpty() &&
            !readCompetitions(dataBase, *contents, options.competitions, err))
            return 1;
        html = htmlReport(*contents, options);
    }
    // Each file is saved on its own: if the HTML fails here, the new CSV is already in place and
    // the result is still 3.
    if (!csvPath.isEmpty() && !save(csvPath, csv, err))
        return 3;
    if (!htmlPath.isEmpty() && !save(htmlPath, html, err))
        return 3;
    return 0;
}

} // namespace tarvelo::report

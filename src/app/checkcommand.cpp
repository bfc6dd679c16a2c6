/*
 * Carries out two console commands on the competition database named in a profile: one reports
 * what the database check finds, the other creates the recommended indexes that are missing. Both
 * first go through openFromProfile(), which either leaves the database open or has already printed
 * the reason and supplies the exit status. Results are written to the given stream as Spanish text
 * for the operator, flushed before each return, and summed up in a status of 0 or 1.
 */
#include "app/checkcommand.h"

#include "data/check.h"
#include "data/database.h"
#include "data/profile.h"
#include "data/schema.h"
#include "diag/failure.h"

#include <optional>

namespace tarvelo {

namespace {

// Opens the database named in the profile. On failure prints what to do and gives the exit
// status; nothing when the database is open.
std::optional<int> openFromProfile(Database& db, QTextStream& out, const QString& file) {
    const QString path = profile::readString(file, profile::kSection, profile::kKey);
    // A missing entry and an entry with an empty value get the same message.
    if (path.isEmpty()) {
        out << QStringLiteral("ERROR: Falta la entrada DataBase en la sección [Sarmelanto] de "
                              "%1: añádala con la ruta de la base de datos de la competición "
                              "(DataBase=ruta).")
                   .arg(file)
            << '\n';
        out.flush();
        return 1;
    }
    try {
        db.open(path, false);
    } catch (const Failure& failure) {
        // Empty when the value itself could not be read; the value may hold a password.
        const QString shownAs = db.shownAs().isEmpty() ? QStringLiteral("indicada") : db.shownAs();
        // The three texts are filled in by one arg() call, so a "%1" inside a path or an error
        // message is not taken for a placeholder.
        out << QStringLiteral("ERROR: No se puede abrir la base de datos %1: %2. Compruebe la "
                              "entrada DataBase de %3 y que la base de datos exista.")
                   .arg(shownAs, failure.description(), file)
            << '\n';
        out.flush();
        return 1;
    }
    return std::nullopt;
}

// Only exactly 1 takes the singular: "1 error", but "0 errores" and "2 errores".
QString counted(qsizetype count, const char* one, const char* many) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(count == 1 ? one : many);
}

} // namespace

int runCheck(QTextStream& out, const QString& profileFile) {
    Database db;
    if (const std::optional<int> status = openFromProfile(db, out, profileFile))
        return *status;
    const QList<Finding> findings = checkCompetitionDatabase(db);
    db.close();
    qsizetype problems = 0;
    for (const Finding& finding : findings) {
        const bool isProblem = finding.kind == Finding::Kind::Problem;
        problems += isProblem ? 1 : 0;
        out << (isProblem ? QStringLiteral("ERROR: ") : QStringLiteral("Consejo: ")) << finding.text
            << '\n';
    }
    // Whatever is not a problem counts as advice: 5 findings with 2 problems give "2 errores y 3
    // consejos".
    const qsizetype advices = findings.size() - problems;
    if (problems > 0)
        out << QStringLiteral("Resultado: %1 y %2; corrija los errores antes de la competición.")
                   .arg(counted(problems, "error", "errores"),
                        counted(advices, "consejo", "consejos"))
            << '\n';
    else
        out << QStringLiteral("Resultado: ningún error (%1); el tablero puede funcionar.")
                   .arg(counted(advices, "consejo", "consejos"))
            << '\n';
    out.flush();
    // Advice alone keeps the status at 0, so a caller can use the status to tell whether the board
    // can run.
    return problems > 0 ? 1 : 0;
}

int runCreateIndexes(QTextStream& out, const QString& profileFile) {
    Database db;
    if (const std::optional<int> status = openFromProfile(db, out, profileFile))
        return *status;

    // On other backends nothing is changed: the statements are only printed, and the status is 0.
    if (!db.is(BackendKind::Sqlite)) {
        // An SQL comment: the output can be given to the server's own client as it is.
        out << QStringLiteral("-- En %1 (%2) los índices no se crean desde aquí: pida al "
                              "administrador de la base de datos que cree los que falten con "
                              "estas sentencias:")
                   .arg(db.shownAs(), db.driverName())
            << '\n';
        // Lists every recommended index without looking up which ones the server already has,
        // hence the wording "los que falten" above.
        for (const schema::Index& index : schema::recommendedIndexes())
            out << QString::fromLatin1(index.createSql) << ";\n";
        out.flush();
        return 0;
    }

    QList<IndexCreation> outcomes;
    try {
        // A Failure caught here ends the command before any outcome is listed; trouble with a
        // single index arrives as its outcome instead.
        outcomes = createMissingIndexes(db);
    } catch (const Failure& failure) {
        out << QStringLiteral("ERROR: No se pueden leer los índices de %1: %2.")
                   .arg(db.shownAs(), failure.description())
            << '\n';
        out.flush();
        return 1;
    }

    int created = 0;
    bool failed = false;
    // One index that could not be created does not stop the report on the others, but it makes the
    // final status 1.
    for (const IndexCreation& outcome : outcomes) {
        const QString name = QString::fromLatin1(outcome.index.name);
        switch (outcome.outcome) {
        case IndexCreation::Outcome::Created:
            out << QStringLiteral("Creado índice %1 (%2)")
                       .arg(name, QString::fromUtf8(outcome.index.purpose))
                << '\n';
            ++created;
            break;
        case IndexCreation::Outcome::TableMissing:
            out << QStringLiteral("ERROR: No se puede crear el índice %1: falta la tabla %2.")
                       .arg(name, QString::fromLatin1(outcome.index.table))
                << '\n';
            failed = true;
            break;
        case IndexCreation::Outcome::Failed:
            out << QStringLiteral("ERROR: No se pudo crear el índice %1: %2.")
                       .arg(name, outcome.error)
                << '\n';
            failed = true;
            break;
        }
    }
    // "None missing" is claimed only if nothing failed either. With 0 created and one failure the
    // summary reads "Creados 0 índices." after the error line.
    if (created == 0 && !failed)
        out << QStringLiteral("No falta ningún índice recomendado: no se ha creado ninguno.")
            << '\n';
    else
        out << QStringLiteral("Creados %1.").arg(counted(created, "índice", "índices")) << '\n';
    out.flush();
    return failed ? 1 : 0;
}

} // namespace tarvelo

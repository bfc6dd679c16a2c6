/*
 * Creates a temporary SQLite database, keeps a uniquely named connection to it, and offers helpers
 * that write settings, schedule rows and scores through that connection. SQL failures are thrown
 * as std::runtime_error, so a broken set-up stops a test at once. The free functions schedule and
 * score build one INSERT per row and pass it to Fixture::exec, while logEntries and writeProfile
 * work on plain files.
 */
#include "support/fixture.h"

#include "data/schema.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <stdexcept>

namespace tarvelo::test {

Fixture::Fixture(Schema schema)
    : m_path(QDir(m_dir.path()).filePath(QStringLiteral("competicion.db"))),
      m_connection(QStringLiteral("fixture-") + QUuid::createUuid().toString()) {
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary directory");
    // The schema is created before this connection is opened; with Schema::Empty the file is left
    // for SQLite to create.
    if (schema == Schema::Competition)
        schema::createCompetitionDatabase(m_path);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    // Wait up to 5000 ms for a lock held by another connection before a statement fails as busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
}

Fixture::~Fixture() {
    {
        // The handle lives in an inner block because Qt wants no QSqlDatabase copy left when
        // removeDatabase runs. The temporary directory is a member, so it is deleted after this
        // body, once the connection is closed.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase Fixture::connection() const {
    return QSqlDatabase::database(m_connection, false);
}

void Fixture::exec(const QString& sql) {
    QSqlQuery query(connection());
    // The split takes no account of quotes, so a text value must not contain a semicolon.
    // Statements that ran before a failing one are not rolled back here.
    for (const QString& statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (statement.trimmed().isEmpty())
            continue;
        if (!query.exec(statement))
            throw std::runtime_error(
                (query.lastError().text() + QStringLiteral(" in: ") + statement).toStdString());
    }
}

QVariant Fixture::scalar(const QString& sql) {
    QSqlQuery query(connection());
    if (!query.exec(sql))
        throw std::runtime_error(query.lastError().text().toStdString());
    return query.next() ? query.value(0) : QVariant();
}

void Fixture::setCfg(const QString& variable, const QString& value) {
    // Deleting first leaves one row for the variable, whether or not it was there before.
    removeCfg(variable);
    QSqlQuery query(connection());
    query.prepare(QStringLiteral("INSERT INTO cfg (variable, valor) VALUES (?, ?)"));
    query.addBindValue(variable);
    // A null QString is bound as SQL NULL, while an empty but non-null one is stored as empty
    // text.
    query.addBindValue(value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value));
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

void Fixture::removeCfg(const QString& variable) {
    QSqlQuery query(connection());
    query.prepare(QStringLiteral("DELETE FROM cfg WHERE variable = ?"));
    query.addBindValue(variable);
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

QString Fixture::difHora() {
    return scalar(QStringLiteral("SELECT valor FROM cfg WHERE variable = 'dif_hora'")).toString();
}

namespace {

// The values of a tuple, commas inside quotes not counted.
int valuesIn(const QString& tuple) {
    // Starts at 1 because n separators part n + 1 values: "1, 'A, B', 0" has two commas outside
    // quotes and gives 3. A doubled quote inside a text flips the flag twice and so changes
    // nothing.
    int values = 1;
    bool quoted = false;
    for (const QChar c : tuple) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (c == QLatin1Char(',') && !quoted)
            ++values;
    }
    return values;
}

} // namespace

void schedule(Fixture& fixture, const QStringList& rows) {
    for (const QString& row : rows)
        fixture.exec(QStringLiteral("INSERT INTO tarvelo (cod_competicion, hora, numfase, "
                                    "repesca, cod_categoria, grupo, fase, inicio_sesion) VALUES "
                                    "(%1%2)")
                         .arg(row, valuesIn(row) == 8 ? QString() : QStringLiteral(", 0")));
}

QStringList logEntries(const QString& logFile) {
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file is opened without the Text flag, so the CR LF pairs survive, and a blank line ends
    // an entry.
    return QString::fromLatin1(file.readAll())
        .split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts);
}

void score(Fixture& fixture, const QStringList& scores) {
    for (const QString& s : scores)
        fixture.exec(QStringLiteral("INSERT INTO puntuaciones (cod_categoria, fase, repesca) "
                                    "VALUES (%1)")
                         .arg(s));
}

QString writeProfile(const QString& dir, const QString& contents) {
    const QString path = QDir(dir).filePath(QStringLiteral("Sarmelanto.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the profile");
    file.write(contents.toUtf8());
    // The QFile closes on return, which flushes the contents before the caller can use the path. A
    // second call for the same directory replaces the profile.
    return path;
}

} // namespace tarvelo::test

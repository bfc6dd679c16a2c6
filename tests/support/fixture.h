#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

namespace tarvelo::test {

// A real SQLite competition database in a temporary directory. SQL runs through a connection
// of its own, as the scoring program's would, so what the board reads is what is on disk.
class Fixture {
public:
    enum class Schema { Competition, Empty };

    explicit Fixture(Schema schema = Schema::Competition);
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    const QString& path() const { return m_path; }
    QString dir() const { return m_dir.path(); }

    // Runs statements separated by ";" (one per call of the driver); throws on failure.
    void exec(const QString& sql);
    // The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql);
    // Sets (or adds) a cfg row; a null QString stores Null. The one way tests write a setting,
    // the delay (`dif_hora`) included.
    void setCfg(const QString& variable, const QString& value);
    void removeCfg(const QString& variable);
    // The stored delay (`dif_hora`) as its text; the empty text when it is Null or missing.
    QString difHora();

    // The fixture's own connection, for tests that hold locks or transactions.
    QSqlDatabase connection() const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_connection;
};

// Schedule rows, the one way tests write them: "competition, 'hh:mm', round, repechage,
// category, 'group', 'round name'" tuples, none of them opening a session; an eighth value is
// `inicio_sesion` (1 opens a session; NULL as any value may be).
void schedule(Fixture& fixture, const QStringList& rows);
// Scores as "category,round,repechage" tuples.
void score(Fixture& fixture, const QStringList& scores);

// The entries of the board's query log at `logFile`, in the order written; none when there is no
// log.
QStringList logEntries(const QString& logFile);

// Writes a profile file into `dir` and returns its path.
QString writeProfile(const QString& dir, const QString& contents);

} // namespace tarvelo::test

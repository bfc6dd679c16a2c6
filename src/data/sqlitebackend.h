#pragma once

#include "data/backend.h"

namespace tarvelo {

// A SQLite file, opened by its path: never created when it is missing, read-only through a
// `mode=ro` URI, with the short busy wait, and watched so that a replaced file is reopened.
class SqliteBackend final : public Backend {
public:
    explicit SqliteBackend(const QString& path);

    BackendKind kind() const override { return BackendKind::Sqlite; }
    QString driver() const override { return QStringLiteral("QSQLITE"); }
    ConnectionSettings settingsFor(const OpenMode& mode) override;
    void startSession(QSqlDatabase& db, const OpenMode& mode) override;
    QString changeProbe(QSqlDatabase& db) const override;
    QString watchedFile() const override { return m_absolutePath; }

private:
    QString m_absolutePath; // as of the last open
};

} // namespace tarvelo

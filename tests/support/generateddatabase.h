#pragma once

#include "data/database.h"
#include "demo/generator.h"

#include <QTemporaryDir>

namespace tarvelo::test {

// A generated competition database in a temporary directory, with a connection of its own for
// the checks (as another program would read it).
class GeneratedDatabase {
public:
    GeneratedDatabase(quint32 seed, QTime now,
                      const demo::DemoSize& size = *demo::demoSize(QStringLiteral("demo")))
        : m_path(m_dir.filePath(QStringLiteral("demo.db"))) {
        summary = demo::generateDemo(m_path, seed, size, now);
        m_db.open(m_path, false);
    }

    const QString& path() const { return m_path; }
    QString dir() const { return m_dir.path(); }
    Database& db() { return m_db; }

    QVariant scalar(const QString& sql) {
        const Recordset rs = m_db.openRecordset(sql);
        return rs.eof() ? QVariant() : rs.field(0);
    }
    QString cfg(const QString& variable) {
        return scalar(QStringLiteral("SELECT valor FROM cfg WHERE variable = '%1'").arg(variable))
            .toString();
    }

    demo::DemoSummary summary;

private:
    QTemporaryDir m_dir;
    QString m_path;
    Database m_db;
};

} // namespace tarvelo::test

/*
 * Reads settings from cfg one row at a time and turns their text into typed values. The readers go
 * through sValorCfg, the whole-number ones by way of number(). Conversions to numbers run in a
 * wrapper that adds the setting's name to a failure; a database failure passes without it.
 */
#include "data/config.h"

#include "data/values.h"
#include "diag/failure.h"

namespace tarvelo {

Config::Config(Database& db, MessageBoxes& boxes) : m_db(db), m_boxes(boxes) {}

QString Config::sValorCfg(const QString& sVariable, const QString& sDefecto,
                          const QString& sDescripcion) {
    // Prepared once on the connection and reused: the mode is read at every timer tick.
    QSqlQuery& read = m_db.prepared(QStringLiteral("SELECT valor FROM cfg WHERE variable = ?"));
    read.bindValue(0, sVariable);
    // After a read that succeeds, no value means no row; a Null still counts as found.
    std::optional<QString> value;
    bool ok = read.exec();
    if (ok && read.next())
        value = values::textOf(read.value(0));
    // next() also returns false on an error, so a failed read is told here from a missing row,
    // which would insert the default.
    ok = ok && !read.lastError().isValid();
    if (!ok)
        throw m_db.failureOf(read.lastError()); // the connection is opened afresh at next use
    read.finish();
    if (value)
        return *value;

    if (!sDefecto.isEmpty()) {
        // prepare() may reopen the connection and drop the cached statement, so read must not be
        // used from here on.
        QSqlQuery insert = m_db.prepare(QStringLiteral("INSERT INTO cfg VALUES (?, ?, ?, ?)"));
        insert.addBindValue(sVariable);
        insert.addBindValue(sDefecto);
        insert.addBindValue(sDescripcion);
        insert.addBindValue(sDefecto);
        m_db.execute(insert);
        return sDefecto;
    }
    m_boxes.show(QStringLiteral("Campo ") + sVariable +
                     QStringLiteral(" no encontrado en la configuración"),
                 QStringLiteral("ERROR"), BoxIcon::Critical);
    return {};
}

bool Config::isExactly(const QString& name, QStringView word) {
    return values::isExactly(sValorCfg(name), word);
}

namespace {

// A conversion failure names the setting it came from: at start-up it is all the organiser sees.
template <typename Read>
auto namingTheSetting(const QString& name, Read read) {
    try {
        return read();
    } catch (const Failure& failure) {
        throw Failure(failure.number(), failure.source(),
                      failure.description() + QStringLiteral(" (") + name + QLatin1Char(')'),
                      failure.helpFile(), failure.helpContext());
    }
}

} // namespace

double Config::number(const QString& name) {
    const QString text = sValorCfg(name);
    return namingTheSetting(name, [&] { return values::leadingNumber(text); });
}

qint16 Config::whole16(const QString& name) {
    // number() has already named the setting in its own failures; wrapping only the narrowing
    // keeps the name from appearing twice.
    const double value = number(name);
    return namingTheSetting(name, [&] { return values::wholeNumber16(value); });
}

qint32 Config::whole32(const QString& name) {
    const double value = number(name);
    return namingTheSetting(name, [&] { return values::wholeNumber32(value); });
}

} // namespace tarvelo
